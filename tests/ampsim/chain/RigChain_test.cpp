/*
 * Checks how the chain keeps three things in step: the stored properties "routing", "stomps" and
 * "post", the routing document, and the compiled program. Tests enter from either side, by editing
 * through the chain or its document, or by writing properties before or after attaching, and then
 * compare the other representations. Most work on the plain row of stomps, amp, cab and post
 * devices; others turn it into a free graph or break it on purpose. No audio is run here: the
 * program is inspected through its order, generation and address.
 */
#include <gtest/gtest.h>

#include "ChainTestSupport.h"

namespace quarn::ampsim
{
namespace
{
using test::ChainRig;

// Flattens the items to their ids in display order, so that a whole row can be compared in one
// expectation.
juce::StringArray itemIds (const std::vector<plugins::ui::ChainItem>& items)
{
    juce::StringArray ids;
    for (auto& i : items)
        ids.add (i.id);
    return ids;
}

TEST (RigChain, AttachWritesAndPlaysTheDefaultRow)
{
    ChainRig rig;
    EXPECT_EQ (rig.property ("stomps"), "gate,overdrive,delay,reverb");
    // Checked apart from the value, because a missing property would also read as an empty string.
    EXPECT_TRUE (rig.stateTree().hasProperty ("post"));
    EXPECT_EQ (rig.property ("post"), "");
    const auto routing = juce::JSON::parse (rig.property ("routing"));
    EXPECT_EQ (routing["schema"].toString(), "quarn-rig-routing");
    EXPECT_TRUE (rig.chain->isRow());
    EXPECT_EQ (rig.order(), juce::StringArray ({ "input", "gate", "overdrive", "delay", "reverb", "amp", "cab", "output" }));
    // Attaching compiles exactly once; a second compile would already show as 2.
    EXPECT_EQ (rig.generation(), 1);
    EXPECT_EQ (rig.chain->selectedDevice(), "amp");

    const auto items = rig.chain->getChainItems();
    // The insertion points "+stomps" and "+post" take places in the list, so the amp is item 6
    // although it is the sixth device from the input.
    EXPECT_EQ (itemIds (items), juce::StringArray ({ "input", "gate", "overdrive", "delay", "reverb", "+stomps", "amp", "cab", "+post", "output" }));
    EXPECT_TRUE (items[5].insertionPoint && items[8].insertionPoint);
    EXPECT_EQ (items[0].bypass, nullptr);
    EXPECT_EQ (items[9].bypass, nullptr);
    // Must stop the test on failure, since the next line dereferences the pointer.
    ASSERT_NE (items[1].bypass, nullptr);
    EXPECT_EQ (items[1].bypass->getName (100), "Gate bypass");
    EXPECT_TRUE (items[1].removable && items[1].movable);
    EXPECT_FALSE (items[6].removable || items[6].movable);
    EXPECT_TRUE (items[6].selected);
    EXPECT_FALSE (items[1].paintPicture);

    EXPECT_EQ (rig.chain->bypassParameter ("mix"), nullptr);
    EXPECT_EQ (rig.chain->bypassParameter ("input"), nullptr);
    // "cab2" is in the pool but not in the row: bypass parameters belong to the devices, whether
    // or not they are placed.
    EXPECT_NE (rig.chain->bypassParameter ("cab2"), nullptr);
    EXPECT_EQ (rig.chain->ampFeedingCab (&rig["cab"]), &rig["amp"]);
    EXPECT_EQ (rig.chain->cabsFedBy (&rig["amp"]), std::vector<Module*> { &rig["cab"] });
}

TEST (RigChain, StoredListsAreFiltered)
{
    struct Case
    {
        const char* stomps;
        const char* post;
        juce::StringArray wantStomps, wantPost;
    };
    // In order: an entry with a leading space is not trimmed and so matches no device; duplicates
    // and blanks are dropped; ten stomps are cut to the first eight; five post devices are cut to
    // the first four; second instances, an amplifier, an unknown id and a mono effect in the post
    // list are all refused.
    const Case cases[] {
        { "gate, overdrive", "", { "gate" }, {} },
        { "gate,gate", "delay,,  ,delay", { "gate" }, { "delay" } },
        { "gate,overdrive,compressor,wah,fuzz,muff,tremolo,eq,chorus,phaser", "", { "gate", "overdrive", "compressor", "wah", "fuzz", "muff", "tremolo", "eq" }, {} },
        { "", "eq,chorus,phaser,delay,reverb", {}, { "eq", "chorus", "phaser", "delay" } },
        { "gate2,amp,nothing", "gate2,gate,delay2", {}, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stomps);
        // These properties are planted before attaching, so this rig filters them while loading.
        ChainRig rig ([&] (juce::ValueTree& s) {
            s.setProperty ("stomps", c.stomps, nullptr);
            s.setProperty ("post", c.post, nullptr);
        });
        EXPECT_EQ (rig.chain->stompIds(), c.wantStomps);
        EXPECT_EQ (rig.chain->postIds(), c.wantPost);

        // The same through a change of the properties while the rig runs.
        ChainRig live;
        // Written one at a time to an attached rig, so the chain has to follow each change by
        // itself and reach the same lists.
        live.stateTree().setProperty ("post", c.post, nullptr);
        live.stateTree().setProperty ("stomps", c.stomps, nullptr);
        EXPECT_EQ (live.chain->stompIds(), c.wantStomps);
        EXPECT_EQ (live.chain->postIds(), c.wantPost);
    }
}

TEST (RigChain, RowEditsThroughTheChainModel)
{
    ChainRig rig;
    int rebuilds = 0, selections = 0;
    rig.chain->onRebuilt = [&] { ++rebuilds; };
    rig.chain->onSelectionChanged = [&] { ++selections; };

    // Move a stomp past the end and a post device to the front.
    rig.chain->setPost ({ "eq", "chorus" });
    // A position past the end means the end: "gate" goes from first to fourth of four.
    rig.chain->moveDevice ("gate", 99);
    EXPECT_EQ (rig.chain->stompIds(), juce::StringArray ({ "overdrive", "delay", "reverb", "gate" }));
    // Positions count within the device's own list, so 0 is the front of the post devices and not
    // of the whole row.
    rig.chain->moveDevice ("chorus", 0);
    EXPECT_EQ (rig.chain->postIds(), juce::StringArray ({ "chorus", "eq" }));
    // The amp has a fixed place, so the call leaves both lists alone.
    rig.chain->moveDevice ("amp", 0);
    EXPECT_EQ (rig.chain->stompIds(), juce::StringArray ({ "overdrive", "delay", "reverb", "gate" }));
    EXPECT_EQ (rig.property ("post"), "chorus,eq");

    // Inserting a device already in the row changes nothing but selects and recompiles.
    rebuilds = 0;
    selections = 0;
    rig.chain->insertDevice ("+stomps", "delay");
    EXPECT_EQ (rig.chain->stompIds(), juce::StringArray ({ "overdrive", "delay", "reverb", "gate" }));
    EXPECT_EQ (rebuilds, 1);
    EXPECT_EQ (rig.chain->selectedDevice(), "delay");
    EXPECT_EQ (selections, 1);

    // Removing the selected device selects the amp, once; one save and rebuild.
    rebuilds = 0;
    selections = 0;
    // The insertion above left "delay" selected, so this removal also has to move the selection.
    rig.chain->removeDevice ("delay");
    EXPECT_EQ (rig.chain->stompIds(), juce::StringArray ({ "overdrive", "reverb", "gate" }));
    EXPECT_EQ (rig.chain->selectedDevice(), "amp");
    EXPECT_EQ (selections, 1);
    EXPECT_EQ (rebuilds, 1);
    // Neither an unknown id nor the device already selected counts as a change, so the counter
    // stays at 1.
    rig.chain->selectDevice ("nothing");
    rig.chain->selectDevice ("amp");
    EXPECT_EQ (selections, 1);

    // Addable devices: kind 1 at the stomps, stereo at the post, nothing twice.
    juce::StringArray atPost;
    // Of the five stereo effects, "eq" and "chorus" are already in the post list and "reverb" is
    // among the stomps, which leaves "phaser" and "delay".
    for (auto& c : rig.chain->addableDevices ("+post"))
        atPost.add (c.id);
    EXPECT_EQ (atPost, juce::StringArray ({ "phaser", "delay" }));
    juce::StringArray atStomps;
    for (auto& c : rig.chain->addableDevices ("+stomps"))
        atStomps.add (c.id);
    // "delay" is on offer again because it was removed above. "gate" is in use, "gate2" is a
    // second instance, "amp" is no effect and "eq" sits in the post list.
    EXPECT_TRUE (atStomps.contains ("delay") && atStomps.contains ("compressor"));
    EXPECT_FALSE (atStomps.contains ("gate") || atStomps.contains ("gate2") || atStomps.contains ("amp") || atStomps.contains ("eq"));

    rig.chain->insertDevice ("+post", "delay");
    EXPECT_EQ (rig.chain->postIds(), juce::StringArray ({ "chorus", "eq", "delay" }));
    rig.chain->resetRouting();
    EXPECT_EQ (rig.chain->stompIds(), RigChain::defaultRow());
    EXPECT_TRUE (rig.chain->postIds().isEmpty());
}

TEST (RigChain, FreeGraphsAreNotRowsAndKeepTheirOrder)
{
    ChainRig rig;
    auto& doc = rig.chain->routingDocument();
    // A single unconnected node is enough to make the graph stop being a row.
    const auto pan = rig.chain->addDeviceNode ("pan", { 0, 0 });
    ASSERT_TRUE (pan.isNotEmpty());
    EXPECT_FALSE (rig.chain->isRow());

    {
        // Both connections belong to one edit, so the chain does not have to judge the graph with
        // the panner only half wired.
        RigChain::EditBatch batch (*rig.chain);
        const auto out = rig.chain->nodeOfDevice ("output");
        const auto cab = rig.chain->nodeOfDevice ("cab");
        doc.connect ({ cab, "out", pan, "in" });
        doc.connect ({ pan, "out", out, "in" });
    }
    EXPECT_TRUE (rig.chain->routingErrors().empty());
    EXPECT_EQ (rig.order(), juce::StringArray ({ "input", "gate", "overdrive", "delay", "reverb", "amp", "cab", "pan", "output" }));
    for (auto& item : rig.chain->getChainItems())
        EXPECT_FALSE (item.insertionPoint || item.removable || item.movable) << item.id;

    // Row operations do nothing on a free graph; "stomps" and "post" keep their last values.
    rig.chain->setStomps ({ "gate" });
    rig.chain->removeDevice ("gate");
    // Eight devices of the default row plus the panner: "gate" is still there.
    EXPECT_EQ (rig.order().size(), 9);
    EXPECT_EQ (rig.property ("stomps"), "gate,overdrive,delay,reverb");
    EXPECT_EQ (rig.chain->moduleOfNode (pan), rig.chain->findModule ("pan"));
}

TEST (RigChain, DeviceNodesTakeTheLowestFreeInstance)
{
    ChainRig rig;
    rig.chain->resetRouting();
    // The row already holds "gate": the first free instance is 1.
    const auto a = rig.chain->addDeviceNode ("fx:gate", { 10, 10 });
    EXPECT_EQ (rig.chain->moduleOfNode (a), rig.chain->findModule ("gate2"));
    EXPECT_EQ (rig.chain->routingDocument().findNode (a)->name, "Gate B");
    EXPECT_TRUE (rig.chain->addDeviceNode ("fx:gate", { 10, 10 }).isEmpty());

    // Frees instance 0 while "gate2" stays in use, so the next node must take "gate" again and not
    // simply count upwards.
    rig.chain->routingDocument().removeNode (rig.chain->nodeOfDevice ("gate"));
    const auto b = rig.chain->addDeviceNode ("fx:gate", { 10, 10 });
    EXPECT_EQ (rig.chain->moduleOfNode (b), rig.chain->findModule ("gate"));
    EXPECT_TRUE (rig.chain->addDeviceNode ("fx:nothing", { 0, 0 }).isEmpty());
    // A split needs no device from the pool, so it can be added without a free instance.
    EXPECT_TRUE (rig.chain->addDeviceNode ("split", { 0, 0 }).isNotEmpty());
}

TEST (RigChain, DuplicatedNodesCopyTheDeviceValues)
{
    ChainRig rig;
    rig.host->set ("overdrive.level", 7.3f);
    rig.host->set ("overdrive.bypass", 1.0f);
    const auto source = rig.chain->nodeOfDevice ("overdrive");
    const auto copy = rig.chain->duplicateDeviceNode (source);
    ASSERT_TRUE (copy.isNotEmpty());

    // Copies of the nodes, not references into the document. The duplicate keeps x and sits 130
    // lower, so it does not cover its source.
    const auto a = *rig.chain->routingDocument().findNode (source);
    const auto b = *rig.chain->routingDocument().findNode (copy);
    EXPECT_FLOAT_EQ (b.x, a.x);
    EXPECT_FLOAT_EQ (b.y, a.y + 130.0f);
    EXPECT_EQ (rig.chain->moduleOfNode (copy), rig.chain->findModule ("overdrive2"));
    // The values go to the parameters of the second instance, with bypass among them, since the
    // two nodes play different devices.
    EXPECT_NEAR (rig.host->parameters().getRawParameterValue ("overdrive2.level")->load(), 7.3f, 1e-4f);
    EXPECT_FLOAT_EQ (rig.host->parameters().getRawParameterValue ("overdrive2.bypass")->load(), 1.0f);
    // An unknown node id gives an empty id back.
    EXPECT_TRUE (rig.chain->duplicateDeviceNode ("n999").isEmpty());
}

TEST (RigChain, MovingANodeSavesWithoutRecompiling)
{
    ChainRig rig;
    const auto before = rig.generation();
    int rebuilds = 0;
    rig.chain->onRebuilt = [&] { ++rebuilds; };
    const auto node = rig.chain->nodeOfDevice ("amp");
    rig.chain->routingDocument().moveNode (node, { 500, 321 });
    // Positions have no effect on the sound, so a move leaves the program alone, yet the new y of
    // 321 must already be in the stored text.
    EXPECT_EQ (rebuilds, 0);
    EXPECT_EQ (rig.generation(), before);
    EXPECT_TRUE (rig.property ("routing").contains ("321"));

    // Undo of the move goes through a batch: saved and compiled once.
    rig.chain->undoEdit();
    EXPECT_EQ (rebuilds, 1);
}

TEST (RigChain, ReplacedStateReloadsAndResetsTheSelection)
{
    ChainRig rig;
    // Selects the inserted device, which gives the replacement below a selection to reset.
    rig.chain->insertDevice ("+post", "chorus");
    EXPECT_EQ (rig.chain->selectedDevice(), "chorus");

    ChainRig other;
    other.chain->setStomps ({ "fuzz" });
    // Replaced with a copy, because `other` is still attached to its own tree and the two rigs
    // must not share one.
    rig.host->parameters().replaceState (other.stateTree().createCopy());
    EXPECT_EQ (rig.chain->stompIds(), juce::StringArray ({ "fuzz" }));
    EXPECT_TRUE (rig.chain->postIds().isEmpty());
    EXPECT_EQ (rig.chain->selectedDevice(), "amp");

    // A "routing" written by someone else reloads the document.
    rig.stateTree().setProperty ("routing", rig.property ("routing").replace ("\"fx:fuzz\"", "\"fx:wah\""), nullptr);
    EXPECT_EQ (rig.chain->stompIds(), juce::StringArray ({ "wah" }));
}

TEST (RigChain, UnloadableRoutingPlaysTheRowAndStaysStoredUntilEdited)
{
    // Valid JSON with the right schema but a version the chain does not load, so the row is built
    // from "stomps" instead.
    const juce::String future = R"({"schema":"quarn-rig-routing","version":7,"nodes":[]})";
    ChainRig rig ([&] (juce::ValueTree& s) {
        s.setProperty ("routing", future, nullptr);
        s.setProperty ("stomps", "compressor", nullptr);
    });

    EXPECT_EQ (rig.order(), juce::StringArray ({ "input", "compressor", "amp", "cab", "output" }));
    EXPECT_NE (rig.chain->currentProgram(), nullptr);
    EXPECT_TRUE (rig.chain->keepsUnloadableRouting());
    EXPECT_EQ (rig.property ("routing"), future);
    EXPECT_EQ (rig.property ("post"), "");

    // A tick is not an edit, so the stored text must survive it unchanged.
    rig.chain->messageThreadTick();
    EXPECT_EQ (rig.property ("routing"), future);

    // The first real edit gives up the kept text: the routing is saved as version 1, built from
    // the row that was playing with "gate" appended.
    rig.chain->insertDevice ("+stomps", "gate");
    EXPECT_FALSE (rig.chain->keepsUnloadableRouting());
    EXPECT_EQ (juce::JSON::parse (rig.property ("routing"))["version"].toString(), "1");
    EXPECT_EQ (rig.property ("stomps"), "compressor,gate");
}

TEST (RigChain, AFailedCompileKeepsTheRunningProgram)
{
    ChainRig rig;
    // Kept for comparing addresses: the same pointer later means that no new program was put in
    // place.
    const auto* program = rig.chain->currentProgram();
    const auto pairs = rig.chain->ampFeedingCab (&rig["cab"]);
    const auto latency = rig.chain->latencySamples();

    // A second node for the amp, in one edit.
    auto& doc = rig.chain->routingDocument();
    juce::String extra;
    {
        // Closing the batch triggers the compile, which fails because two nodes claim the one amp
        // device.
        RigChain::EditBatch batch (*rig.chain);
        extra = doc.addNode ("amp", { 0, 0 });
    }
    EXPECT_FALSE (rig.chain->routingErrors().empty());
    // The error names the added node, not the amp node that was there first.
    EXPECT_EQ (rig.chain->routingErrors()[0].first, extra);
    // Program, amp and cab pairing and latency must all still describe the last graph that
    // compiled, so that they agree with each other while the document holds an error.
    EXPECT_EQ (rig.chain->currentProgram(), program);
    EXPECT_EQ (rig.chain->ampFeedingCab (&rig["cab"]), pairs);
    EXPECT_EQ (rig.chain->latencySamples(), latency);

    // Made outside a batch, so this edit compiles at once; it clears the errors and brings in a
    // new program.
    doc.removeNode (extra);
    EXPECT_TRUE (rig.chain->routingErrors().empty());
    EXPECT_NE (rig.chain->currentProgram(), program);
}
} // namespace
} // namespace quarn::ampsim
