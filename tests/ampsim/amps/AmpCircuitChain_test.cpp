/*
 * Exercises the operations that edit an amp as one cabled chain of blocks: asking where a block
 * may stand, then inserting, moving or removing it, and reading sections and summaries back from
 * the nodes. A test builds a document, applies an edit and compares the block types in chain
 * order, often together with the cables and positions. Refused edits are checked by comparing the
 * document's JSON text before and after, so a partial change would show. The last test chains
 * random edits and ties success to what was offered beforehand.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/AmpCircuitChain.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "support/AmpCircuitTestSupport.h"

#include <random>
#include <set>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::EdgeRef;
using plugins::graph::GraphDocument;

juce::StringArray split (const char* commaSeparated)
{
    return juce::StringArray::fromTokens (commaSeparated, ",", "");
}

// Turns a list of places into text such as "1,2" so it can be compared with a table entry. No
// places gives an empty text, which is how the tables write "nothing offered".
juce::String placesText (const std::vector<int>& places)
{
    juce::StringArray parts;
    for (auto p : places)
        parts.add (juce::String (p));
    return parts.joinIntoString (",");
}

/** The chain nodes stand in one column, cabled neighbour to neighbour and nowhere else. */
void expectOneCabledColumn (const GraphDocument& doc)
{
    // The emptiness check must come before the edge count, because size() is unsigned and
    // subtracting 1 from an empty chain would wrap to a huge number. A fatal failure here leaves
    // this helper alone; the calling test goes on.
    const auto chain = ampChainNodes (doc);
    const auto edges = doc.edges();
    ASSERT_FALSE (chain.empty());
    // The right number of cables together with a cable found for each neighbouring pair below
    // means that no extra cable is left over from an edit. Comparing the chain with all nodes
    // catches a block that has lost its cable.
    EXPECT_EQ (edges.size(), chain.size() - 1);
    EXPECT_EQ (chain.size(), doc.nodes().size()) << "every node stays on the chain";

    for (size_t i = 0; i < chain.size(); ++i)
    {
        // Positions follow from the place in the chain: the third block, i = 2, stands at y = 30 +
        // 240 = 270. An edit therefore has to lay out the blocks behind it again.
        EXPECT_EQ (chain[i].x, 60.0f) << i;
        EXPECT_EQ (chain[i].y, 30.0f + 120.0f * (float) i) << i;

        if (i > 0)
            EXPECT_NE (std::find (edges.begin(), edges.end(), EdgeRef { chain[i - 1].id, "out", chain[i].id, "in" }), edges.end()) << i;
    }
}

TEST (AmpCircuitChain, BlockOrders)
{
    // The refused rows mostly differ from a good order by one step. A cathode follower needs a
    // tube stage directly in front, the gain and tone controls need a stage somewhere before them,
    // and a divider needs one somewhere after it. That is why "divider,tone-stack,triode" passes
    // while "divider,output" does not. No stage may follow the master. A type the rule does not
    // know is tolerated between the two ends.
    const std::pair<const char*, bool> orders[] = {
        { "input,output", true },
        { "input,triode,output", true },
        { "input,divider,triode,cathode-follower,tone-stack,gain-pot,triode,master,phase-inverter,power-amp,output-transformer,output", true },
        { "input,triode,unknown-block,output", true },
        { "input", false },
        { "output,input", false },
        { "triode,output", false },
        { "input,triode", false },
        { "input,input,output", false },
        { "input,output,output", false },
        { "input,triode,master,master,output", false },
        { "input,triode,master,triode,output", false },
        { "input,cathode-follower,output", false },
        { "input,triode,gain-pot,cathode-follower,output", false },
        { "input,gain-pot,triode,output", false },
        { "input,tone-stack,triode,output", false },
        { "input,triode,gain-pot,triode,gain-pot,output", false },
        { "input,divider,divider,triode,output", false },
        { "input,triode,divider,output", false },
        { "input,triode,divider,master,output", false },
        { "input,triode,divider,tone-stack,triode,output", true },
        { "input,triode,power-amp,phase-inverter,output", false },
    };

    for (auto& [order, valid] : orders)
        EXPECT_EQ (isValidAmpBlockOrder (split (order)), valid) << order;

    // An empty list has neither input nor output, so it is refused rather than passing as a chain
    // without mistakes.
    EXPECT_FALSE (isValidAmpBlockOrder ({}));
}

TEST (AmpCircuitChain, InsertPlaces)
{
    // A place is the index the new block would have afterwards, so in "input,output" the one gap
    // is place 1. The places are expected in rising order.
    struct Case
    {
        const char* chain;
        const char* type;
        const char* places;
    };

    // Two rows show how the order rule shapes the offer. In "input,triode,output" a divider fits
    // at 1, where the triode follows it, but not at 2, where no stage would. With a gain-pot
    // already present, a second one gets no place at all. The last row has no output, and a chain
    // that is already broken offers nothing, even for a triode.
    const Case cases[] = {
        { "input,output", "triode", "1" },
        { "input,output", "cold-clipper", "1" },
        { "input,output", "gain-pot", "" },
        { "input,output", "tone-stack", "" },
        { "input,output", "cathode-follower", "" },
        { "input,output", "divider", "" },
        { "input,output", "master", "1" },
        { "input,output", "input", "" },
        { "input,output", "output", "" },
        { "input,output", "psu", "" },
        { "input,triode,output", "cathode-follower", "2" },
        { "input,triode,output", "master", "2" },
        { "input,triode,output", "triode", "1,2" },
        { "input,triode,output", "divider", "1" },
        { "input,triode,output", "gain-pot", "2" },
        { "input,triode,gain-pot,triode,output", "gain-pot", "" },
        { "input,triode,gain-pot,triode,output", "triode", "1,2,3,4" },
        { "input,triode,gain-pot,triode,output", "tone-stack", "2,3,4" },
        { "input,triode,cathode-follower,triode,master,output", "phase-inverter", "5" },
        { "input,triode,phase-inverter", "triode", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.chain) + " + " + c.type);
        test::AmpDocument amp;
        const auto types = split (c.chain);

        for (auto& t : types)
            amp.chain ({ t.toRawUTF8() }); // not cabled: relink below

        // The blocks were added in the order of the table's text, so their ids taken in document
        // order are the chain order wanted. Without the relink they would stay separate blocks and
        // no place could be offered.
        juce::StringArray ids;
        for (auto& n : amp.doc.nodes())
            ids.add (n.id);
        relinkAmpChain (amp.doc, ids);

        EXPECT_EQ (placesText (ampInsertPlaces (amp.doc, c.type)), c.places);
    }
}

TEST (AmpCircuitChain, InsertPutsANewBlockAtAnOfferedPlaceOnly)
{
    test::AmpDocument amp;
    // The reset leaves an input cabled to an output, a default name and no undo history, so a user
    // cannot undo back into the document that was there before.
    resetToEmptyAmp (amp.doc);
    EXPECT_EQ (amp.doc.getName(), "My amp");
    EXPECT_FALSE (amp.undo.canUndo());
    expectOneCabledColumn (amp.doc);

    // Four different reasons to refuse: place 2 lies behind the output, place 0 in front of the
    // input, a gain-pot has no stage before it here, and the last type does not exist. Each
    // returns an empty id, and the unchanged text shows that none left a node or a cut cable
    // behind.
    const auto before = amp.doc.toJson();
    EXPECT_EQ (insertAmpBlock (amp.doc, "triode", 2), "");
    EXPECT_EQ (insertAmpBlock (amp.doc, "triode", 0), "");
    EXPECT_EQ (insertAmpBlock (amp.doc, "gain-pot", 1), "");
    EXPECT_EQ (insertAmpBlock (amp.doc, "nonsense", 1), "");
    EXPECT_EQ (amp.doc.toJson(), before);

    // The returned id is the handle for later edits. A new block arrives with its display name and
    // default parameters already readable.
    const auto triode = insertAmpBlock (amp.doc, "triode", 1);
    ASSERT_TRUE (triode.isNotEmpty());
    EXPECT_EQ (amp.doc.findNode (triode)->name, "Triode stage");
    EXPECT_EQ (amp.doc.parameter (triode, "cathodeResistorOhms"), 1500.0);

    // The order of these calls matters: the follower can go to place 2 because the triode now
    // stands at 1, and the master goes to 3, behind both.
    const auto follower = insertAmpBlock (amp.doc, "cathode-follower", 2);
    const auto master = insertAmpBlock (amp.doc, "master", 3);
    EXPECT_TRUE (follower.isNotEmpty() && master.isNotEmpty());
    EXPECT_EQ (amp.chainTypes().joinIntoString (","), "input,triode,cathode-follower,master,output");
    expectOneCabledColumn (amp.doc);

    // An undo step groups what the caller groups.
    amp.undo.beginNewTransaction();
    // The transaction opened just before this insert separates it from the earlier ones, so one
    // undo takes back this triode alone. It must also bring back the cable that was cut and the
    // positions of the blocks that were pushed down, which the column check covers.
    ASSERT_TRUE (insertAmpBlock (amp.doc, "triode", 1).isNotEmpty());
    amp.undo.undo();
    EXPECT_EQ (amp.chainTypes().joinIntoString (","), "input,triode,cathode-follower,master,output");
    expectOneCabledColumn (amp.doc);
}

TEST (AmpCircuitChain, MoveTakesACathodeFollowerWithItsStage)
{
    test::AmpDocument amp;
    // Three stages with a follower on the first and the gain control after the second, stage index
    // 1. The tone stack is switched off to keep the places below easy to count.
    writeAmpCircuit (amp.doc, [] {
        AmpModel m;
        AmpModel::Channel ch;
        ch.stages.resize (3);
        ch.stages[0].followerHeadroomVolts = 40.0;
        ch.gainAfterStage = 1;
        ch.hasToneStack = false;
        m.channels.push_back (ch);
        return m;
    }(), 0);
    ASSERT_EQ (amp.chainTypes().joinIntoString (","),
               "input,triode,cathode-follower,triode,gain-pot,triode,master,phase-inverter,power-amp,output-transformer,output");

    // The ids are noted before any edit because indices shift with a move while ids stay with
    // their blocks.
    const auto chain = ampChainNodes (amp.doc);
    const auto first = chain[1].id;
    const auto follower = chain[2].id;

    // The group holds the stage and the follower behind it, index is where the group starts in the
    // whole chain, and rest is the chain without the group: 11 blocks minus 2 leaves 9.
    const auto group = ampStageGroup (amp.doc, first);
    ASSERT_EQ (group.group.size(), 2u);
    EXPECT_EQ (group.group[1].id, follower);
    EXPECT_EQ (group.index, 1);
    EXPECT_EQ (group.rest.size(), chain.size() - 2);

    // The two ends are fixed. They answer with an empty group, index -1 and the complete chain as
    // rest, and so they have no places to move to.
    for (auto* end : { "input", "output" })
    {
        const auto g = ampStageGroup (amp.doc, amp.firstOfType (end));
        EXPECT_TRUE (g.group.empty());
        EXPECT_EQ (g.index, -1);
        EXPECT_EQ (g.rest.size(), chain.size());
        EXPECT_TRUE (ampMovePlaces (amp.doc, amp.firstOfType (end)).empty());
    }

    // rest: input, triode, gain-pot, triode, master, ...; the pair may not go in front of the gain control's only stage? It may:
    // the gain control still has a stage before it.
    EXPECT_EQ (placesText (ampMovePlaces (amp.doc, first)), "2,3,4");
    // Places for a move count in the rest, not in the full chain. Place 1 is where the pair
    // already stands, so it is not offered and moving there reports false. Place 5 would put a
    // stage behind the master, which the order rule forbids.
    const auto before = amp.doc.toJson();
    EXPECT_FALSE (moveAmpStage (amp.doc, first, 1));
    EXPECT_FALSE (moveAmpStage (amp.doc, first, 5));
    EXPECT_EQ (amp.doc.toJson(), before);

    // Place 4 in the rest lies directly in front of the master. The pair lands at indices 4 and 5
    // of the full chain with its ids intact, so the blocks were moved and not created again.
    ASSERT_TRUE (moveAmpStage (amp.doc, first, 4));
    EXPECT_EQ (amp.chainTypes().joinIntoString (","),
               "input,triode,gain-pot,triode,triode,cathode-follower,master,phase-inverter,power-amp,output-transformer,output");
    EXPECT_EQ (ampChainNodes (amp.doc)[4].id, first);
    EXPECT_EQ (ampChainNodes (amp.doc)[5].id, follower);
    expectOneCabledColumn (amp.doc);

    // The follower alone only goes directly behind another tube stage.
    EXPECT_EQ (placesText (ampMovePlaces (amp.doc, follower)), "2,4");
    // Without the follower, the triodes stand at 1, 3 and 4. Behind them are places 2, 4 and 5,
    // and 5 is the follower's present place, which leaves 2 and 4. Place 3 would put it behind the
    // gain-pot.
    ASSERT_TRUE (moveAmpStage (amp.doc, follower, 2));
    EXPECT_EQ (amp.chainTypes().joinIntoString (","),
               "input,triode,cathode-follower,gain-pot,triode,triode,master,phase-inverter,power-amp,output-transformer,output");
    expectOneCabledColumn (amp.doc);

    EXPECT_TRUE (ampStageGroup (amp.doc, "n999").group.empty());
    EXPECT_FALSE (moveAmpStage (amp.doc, "n999", 1));
}

TEST (AmpCircuitChain, RemoveKeepsTheOrderOrRefuses)
{
    test::AmpDocument amp;
    const auto ids = amp.chain ({ "input", "triode", "gain-pot", "phase-inverter", "power-amp", "output-transformer", "output" });
    const auto before = amp.doc.toJson();

    // Removing the single triode would leave the gain-pot without a stage before it, the input and
    // output cannot go at all, and the last id belongs to no block.
    for (auto& id : { ids[1], ids[0], ids[6], juce::String ("n404") })
        EXPECT_FALSE (removeAmpBlock (amp.doc, id)) << id;

    EXPECT_EQ (amp.doc.toJson(), before);

    // With a second stage in front, the first may go, and takes its follower with it.
    const auto second = insertAmpBlock (amp.doc, "triode", 1);
    // The chain now starts input, second, follower, original triode. The original triode still
    // supports the gain-pot once the new pair is gone, so the removal that was refused above
    // becomes possible for the new stage.
    const auto follower = insertAmpBlock (amp.doc, "cathode-follower", 2);
    ASSERT_TRUE (second.isNotEmpty() && follower.isNotEmpty());
    ASSERT_TRUE (removeAmpBlock (amp.doc, second));
    EXPECT_FALSE (amp.doc.findNode (second).has_value());
    EXPECT_FALSE (amp.doc.findNode (follower).has_value());
    // Searching the whole text also finds an id left in a cable, which looking up the node would
    // miss. The quotes keep a short id from matching inside a longer one, as n1 would in n12.
    EXPECT_EQ (amp.doc.toJson().contains ("\"" + follower + "\""), false);
    EXPECT_EQ (amp.chainTypes().joinIntoString (","), "input,triode,gain-pot,phase-inverter,power-amp,output-transformer,output");
    expectOneCabledColumn (amp.doc);

    // The gain-pot and the phase inverter can go one by one. The chain order does not demand an
    // inverter before a power-amp; that is a matter for circuit validation, so an edit may leave
    // an amp that cannot play yet.
    ASSERT_TRUE (removeAmpBlock (amp.doc, ids[2]));
    ASSERT_TRUE (removeAmpBlock (amp.doc, ids[3]));
    EXPECT_EQ (amp.chainTypes().joinIntoString (","), "input,triode,power-amp,output-transformer,output");
    expectOneCabledColumn (amp.doc);
}

TEST (AmpCircuitChain, BrokenChainOffersNothing)
{
    test::AmpDocument amp;
    const auto ids = amp.chain ({ "input", "triode", "phase-inverter" });
    // The output is added without a cable, so the chain ends at the phase inverter. Edits that
    // would be fine in a complete chain are refused as well, since their result would still not be
    // a valid order.
    amp.doc.addNode ("output", {});
    const auto before = amp.doc.toJson();

    EXPECT_TRUE (ampInsertPlaces (amp.doc, "triode").empty());
    EXPECT_TRUE (ampMovePlaces (amp.doc, ids[1]).empty());
    EXPECT_FALSE (removeAmpBlock (amp.doc, ids[1]));
    EXPECT_FALSE (removeAmpBlock (amp.doc, ids[2]));
    EXPECT_EQ (insertAmpBlock (amp.doc, "triode", 1), "");
    EXPECT_EQ (amp.doc.toJson(), before);
}

TEST (AmpCircuitChain, SectionsOfNodesAndNodesOfSections)
{
    test::AmpDocument amp;
    const auto ids = amp.chain ({ "input", "divider", "triode", "cathode-follower", "tone-stack", "divider", "triode", "gain-pot", "master",
                                  "phase-inverter", "power-amp", "output-transformer", "output" });
    // Expected section for the block at the same index. A divider belongs to the stage after it
    // and a follower to the stage before it, so blocks 1 to 3 share ch0.s0. The divider at 5
    // stands behind the tone stack but counts towards the next stage, ch0.s1.
    const char* const sections[] = { "in", "ch0.s0", "ch0.s0", "ch0.s0", "ch0.tone", "ch0.s1", "ch0.s1",
                                     "ch0.gain", "master", "pi", "pa", "ot", "load" };

    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (sectionIdOfNode (amp.doc, ids[i]), sections[i]) << i;

    EXPECT_EQ (sectionIdOfNode (amp.doc, "n999"), "");
    // The way back is not an exact inverse. A stage section leads to the tube stage itself, not to
    // its divider or follower, and "psu" leads to the power-amp although no block in the list
    // above reports that section. Sections that do not exist give an empty id.
    EXPECT_EQ (nodeOfSection (amp.doc, "ch0.s1"), ids[6]);
    EXPECT_EQ (nodeOfSection (amp.doc, "ch0.s0"), ids[2]);
    EXPECT_EQ (nodeOfSection (amp.doc, "psu"), ids[10]);
    EXPECT_EQ (nodeOfSection (amp.doc, "pa"), ids[10]);
    EXPECT_EQ (nodeOfSection (amp.doc, "load"), ids[12]);
    EXPECT_EQ (nodeOfSection (amp.doc, "ch0.s2"), "");
    EXPECT_EQ (nodeOfSection (amp.doc, ""), "");

    // Translates the attached nodes into their indices in the chain, so the expectations do not
    // depend on how ids are formed.
    const auto attachedIds = [&] (const juce::String& id)
    {
        juce::StringArray out;
        for (auto& n : attachedBlocks (amp.doc, id))
            out.add (juce::String (ids.indexOf (n.id)));
        return out.joinIntoString (",");
    };

    EXPECT_EQ (attachedIds (ids[2]), "1,3");
    EXPECT_EQ (attachedIds (ids[6]), "5");
    EXPECT_EQ (attachedIds (ids[10]), "");
    EXPECT_EQ (attachedIds ("n999"), "");

    // A follower with no stage before it and a divider with none after have no section.
    test::AmpDocument loose;
    const auto l = loose.chain ({ "input", "cathode-follower", "triode", "divider", "output" });
    // A follower behind the input and a divider before the output are not counted as stages, so
    // the triode between them is still stage 0.
    EXPECT_EQ (sectionIdOfNode (loose.doc, l[1]), "");
    EXPECT_EQ (sectionIdOfNode (loose.doc, l[3]), "");
    EXPECT_EQ (sectionIdOfNode (loose.doc, l[2]), "ch0.s0");
}

TEST (AmpCircuitChain, NodeSummaries)
{
    test::AmpDocument amp;
    const auto ids = amp.chain ({ "input", "triode", "cathode-follower", "divider", "cold-clipper", "phase-inverter", "power-amp", "output" });
    // The choices are indices: tube 2 on the cold-clipper reads 12AU7, and count 1 on the
    // power-amp means two tubes, not one. The chain is not a playable amp, which does not matter
    // here because a summary reads one node at a time.
    amp.doc.setParameter (ids[4], "tube", 2);
    amp.doc.setParameter (ids[6], "topology", 1);
    amp.doc.setParameter (ids[6], "count", 1);
    amp.doc.setParameter (ids[6], "tube", 3);

    const std::pair<int, const char*> summaries[] = {
        { 1, "12AX7 · 100 kΩ\n1.50 kΩ · 300 V" },
        { 2, "40.0 V" },
        { 3, "470 kΩ → 470 kΩ" },
        { 4, "12AU7 · 100 kΩ\n39.0 kΩ · 300 V" },
        { 6, "2 × 6V6\nSingle-ended · 6.00 dB" },
        { 0, "" },
        { 5, "" },
        { 7, "" },
    };

    // The expected texts hold characters outside ASCII, so they must be decoded as UTF-8; the
    // plain constructor from a char pointer is meant for ASCII text. Blocks without a summary give
    // an empty string.
    for (auto& [index, text] : summaries)
        EXPECT_EQ (ampNodeSummary (amp.doc, ids[index]), juce::String::fromUTF8 (text)) << index;

    amp.doc.setParameter (ids[6], "topology", 0);
    EXPECT_EQ (ampNodeSummary (amp.doc, ids[6]), juce::String::fromUTF8 ("2 × 6V6\nPush-pull · 6.00 dB"));
    EXPECT_EQ (ampNodeSummary (amp.doc, "n999"), "");
}

// Random edits through the chain operations keep one valid, cabled column; an edit
// happens exactly when its place is offered.
TEST (AmpCircuitChainProperty, RandomInsertMoveAndRemoveKeepTheChainValid)
{
    const auto models = loadFactoryAmps();
    ASSERT_FALSE (models.empty());
    const auto& catalogue = ampCircuitCatalogue();
    // The fixed seed and plain remainders instead of a distribution object give the same edits on
    // each platform, so a failing run and step can be reproduced. Adding or dropping a call to
    // random() changes the whole sequence after it.
    std::mt19937 random (20261222);
    int inserted = 0, moved = 0, removed = 0;

    for (int run = 0; run < 40; ++run)
    {
        test::AmpDocument amp;

        // Even runs start from the empty amp and odd ones from a factory amp. The channel index
        // run / 2 may exceed the model's channels; the writer then takes the last one.
        if (run % 2 == 0)
            resetToEmptyAmp (amp.doc);
        else
            writeAmpCircuit (amp.doc, models[(size_t) run % models.size()], run / 2);

        for (int step = 0; step < 60; ++step)
        {
            SCOPED_TRACE ("run " + std::to_string (run) + " step " + std::to_string (step));
            // This copy is the state before the edit. node refers into it and so stays usable
            // after the document has changed.
            const auto chain = ampChainNodes (amp.doc);
            const int length = (int) chain.size();
            const auto& node = chain[(size_t) (random() % (unsigned) length)];
            // Yields -1 up to length, so both sides beyond the chain are tried: with 2 blocks the
            // remainder is 0 to 3 and the position -1 to 2.
            const int anyPosition = (int) (random() % (unsigned) (length + 2)) - 1;
            const bool pickOffered = random() % 2 == 0;

            // Half of the edits aim at an offered place, the others anywhere.
            const auto choose = [&] (const std::vector<int>& offered)
            {
                return pickOffered && ! offered.empty() ? offered[(size_t) (random() % offered.size())] : anyPosition;
            };
            const auto beforeText = amp.doc.toJson();

            // Of four equally likely values two insert, one moves and one removes.
            switch (random() % 4)
            {
                case 0:
                case 1:
                {
                    const auto& type = catalogue[(size_t) (random() % catalogue.size())].type;
                    // The offer has to be read before the insert, because the edit changes which
                    // places are valid. A random position may happen to be an offered one, so the
                    // test looks it up instead of relying on how it was chosen.
                    const auto offered = ampInsertPlaces (amp.doc, type);
                    const int position = choose (offered);
                    const bool isOffered = std::find (offered.begin(), offered.end(), position) != offered.end();
                    const auto id = insertAmpBlock (amp.doc, type, position);
                    EXPECT_EQ (id.isNotEmpty(), isOffered) << type << " at " << position;

                    inserted += id.isNotEmpty() ? 1 : 0;

                    if (id.isNotEmpty())
                        EXPECT_EQ (ampChainNodes (amp.doc)[(size_t) position].id, id);

                    break;
                }
                case 2:
                {
                    // These positions count in the chain without the moved group, so the new index
                    // is not checked directly here; the shared checks after the switch cover the
                    // result.
                    const auto offered = ampMovePlaces (amp.doc, node.id);
                    const int position = choose (offered);
                    const bool isOffered = std::find (offered.begin(), offered.end(), position) != offered.end();
                    const bool done = moveAmpStage (amp.doc, node.id, position);
                    EXPECT_EQ (done, isOffered) << node.type << " to " << position;
                    moved += done ? 1 : 0;
                    break;
                }
                default:
                {
                    // Taken before the removal, since the node is gone afterwards. It allows a
                    // prediction: removal succeeds exactly when the block is movable and the rest
                    // alone is a valid order. The group size also tells how many nodes must
                    // vanish, two for a stage with one follower.
                    const auto group = ampStageGroup (amp.doc, node.id);
                    const bool wasRemoved = removeAmpBlock (amp.doc, node.id);
                    removed += wasRemoved ? 1 : 0;

                    juce::StringArray restTypes;
                    for (auto& n : group.rest)
                        restTypes.add (n.type);

                    EXPECT_EQ (wasRemoved, ! group.group.empty() && isValidAmpBlockOrder (restTypes));

                    if (wasRemoved)
                        EXPECT_EQ (amp.doc.nodes().size(), chain.size() - group.group.size());

                    break;
                }
            }

            const auto afterChain = ampChainNodes (amp.doc);

            // An insert makes the chain longer and a removal makes it shorter, so equal length
            // with changed text means a move. Sets ignore the order, which is the one thing a move
            // may change.
            if (afterChain.size() == chain.size() && amp.doc.toJson() != beforeText)
            {
                // A successful move keeps the same nodes.
                std::set<juce::String> a, b;
                for (auto& n : chain) a.insert (n.id);
                for (auto& n : afterChain) b.insert (n.id);
                EXPECT_EQ (a, b);
            }

            EXPECT_TRUE (isValidAmpBlockOrder (amp.chainTypes())) << amp.chainTypes().joinIntoString (",");
            expectOneCabledColumn (amp.doc);

            // insert() reports false in second when the key is already present, so two cables into
            // the same port of the same node fail here.
            std::set<juce::String> fedInputs;
            for (auto& e : amp.doc.edges())
                EXPECT_TRUE (fedInputs.insert (e.to + "." + e.toPort).second) << "one cable per input";

            for (auto& type : catalogue)
                if (type.maxCount >= 0)
                    EXPECT_LE (amp.doc.countNodesOfType (type.type), type.maxCount);

            // Stops at the first bad step, whose trace names the run and step. Later edits on a
            // damaged document would bury it under follow-up failures.
            if (::testing::Test::HasFailure())
                return;
        }

        // Whatever the edits, the power stage and the number of stages are all that can keep it from playing.
        for (auto& p : validateAmpCircuit (amp.doc))
            EXPECT_TRUE (p.message == "The amp needs exactly one power stage." || p.message == "The preamp needs at least one tube stage."
                         || p.message == "A push-pull stage needs a phase inverter before it."
                         || p.message == "A single-ended stage has no phase inverter: remove it.")
                << p.message;
    }

    // The sequences reach every kind of edit often enough to mean something.
    EXPECT_GT (inserted, 100);
    EXPECT_GT (moved, 100);
    EXPECT_GT (removed, 100);
}

} // namespace
} // namespace quarn::ampsim
