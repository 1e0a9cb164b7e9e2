/*
 * Applies built amplifiers, built pedals and part edits to a real processor and checks what it
 * writes to its state and takes back from it. The root properties "ampCircuit", "pedalCircuit" and
 * "circuitEdits" hold them as text: the apply calls and saveCircuitEdits() write these, and
 * replacing the state reads them. Applying by hand also selects the built device, while loading a
 * state leaves parameters and stomps as the state has them. Compile counters show when a text was
 * recognised as already in use. The later tests play audio to compare results, and the stress test
 * restores from a second thread.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "support/SettledPlay.h"
#include "support/SinePlayer.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <latch>
#include <thread>

namespace quarn::ampsim
{
namespace
{
// These three helpers dereference the cast directly, so they are meant for a chain that holds the
// device under that id and type.
AmpModule& firstAmp (AmpSimProcessor& p) { return *dynamic_cast<AmpModule*> (p.ampModule()); }
AmpModule& secondAmp (AmpSimProcessor& p) { return *dynamic_cast<AmpModule*> (p.rigChain().findModule ("amp2")); }
CustomPedalModule& pedalOf (AmpSimProcessor& p) { return *dynamic_cast<CustomPedalModule*> (p.customPedal()); }

// A missing property reads as an empty string here. Tests that have to know whether it exists ask
// hasProperty() instead.
juce::String rootText (AmpSimProcessor& p, const char* property)
{
    return p.valueTreeState().state.getProperty (property).toString();
}

/** Replaces the whole state, as loading a preset or a project does. */
void loadState (AmpSimProcessor& p, const juce::ValueTree& tree)
{
    // A ValueTree is a handle to shared data and replaceState() adopts the tree it is given.
    // Without the copy, later parameter changes would write into the test's saved tree, and
    // loading it again would no longer load the same state.
    p.valueTreeState().replaceState (tree.createCopy());
}

// Gives the value in the parameter's own range, not 0 to 1. The id must exist, as the lookup
// returns null for an unknown one.
float parameterValue (AmpSimProcessor& p, const juce::String& id)
{
    return p.valueTreeState().getRawParameterValue (id)->load();
}

void setParameter (AmpSimProcessor& p, const juce::String& id, float value)
{
    // The host-side setter takes 0 to 1, so the plain value is converted first: a knob set to 7 on
    // a range of 0 to 10 with no skew is passed as 0.7.
    auto* parameter = p.valueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Makes the processor's amp document a built amp of its own: a hotter first stage. */
void buildAmp (AmpSimProcessor& p, const juce::String& name, double plateOhms)
{
    auto& doc = p.ampCircuit();
    for (auto& n : doc.nodes())
        if (n.type == "triode")
        {
            // Only the first triode is changed, then the loop ends: later stages keep their
            // resistors, and the node list is not walked on after the document has changed.
            doc.setParameter (n.id, "plateResistorOhms", plateOhms);
            break;
        }
    // The name becomes that of the model in both amplifiers' lists, so tests use it to tell which
    // document was installed.
    doc.setName (name);
}

// The properties are absent, not empty, as long as nothing has been built or edited.
TEST (CircuitState, AFreshStateHoldsNoCircuits)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    EXPECT_FALSE (processor.valueTreeState().state.hasProperty ("pedalCircuit"));
    EXPECT_FALSE (processor.valueTreeState().state.hasProperty ("ampCircuit"));
    EXPECT_FALSE (processor.valueTreeState().state.hasProperty ("circuitEdits"));
}

// Applying compiles the document, stores its text and selects it in the first amplifier. The
// second one gets the new model in its list but keeps its own choice.
TEST (CircuitState, PlayingABuiltAmpCompilesOnceAndSwitchesTheFirstAmp)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    buildAmp (processor, "Hot one", 220000.0);

    ASSERT_TRUE (processor.applyAmpCircuit());
    EXPECT_EQ (processor.ampCircuitCompiles(), 1); // the listener saw its own text
    EXPECT_EQ (rootText (processor, "ampCircuit"), processor.ampCircuit().toJson());

    auto& amp = firstAmp (processor);
    // The model parameter holds an index as a float, so it is cast before it is compared.
    EXPECT_EQ ((int) parameterValue (processor, "amp.model"), amp.customModelIndex());
    EXPECT_EQ ((int) parameterValue (processor, "amp2.model"), 0);
    for (auto* device : { &amp, &secondAmp (processor) })
    {
        // The built amp is the last entry of each model list, under the fixed id "custom" whatever
        // its name.
        EXPECT_EQ (device->models().back().id, "custom");
        EXPECT_EQ (device->models().back().name, "Hot one");
    }

    // A document that does not compile changes nothing and says why.
    const auto applied = rootText (processor, "ampCircuit");
    // An empty document cannot compile. The stored text and the installed model must both stay, so
    // a failed attempt leaves the last working amp playing.
    processor.ampCircuit().clear();
    const auto failed = processor.applyAmpCircuit();
    ASSERT_FALSE (failed);
    EXPECT_EQ (failed.code(), ErrorCode::invalidInput);
    EXPECT_EQ (rootText (processor, "ampCircuit"), applied);
    EXPECT_EQ (amp.models().back().name, "Hot one");
}

TEST (CircuitState, LoadedStatesRebuildTheAmpOnlyForANewText)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    buildAmp (processor, "First", 220000.0);
    ASSERT_TRUE (processor.applyAmpCircuit());
    // copyState() returns a separate tree, which later changes to the processor do not touch.
    const auto saved = processor.valueTreeState().copyState();

    // The same text again: nothing is rebuilt.
    loadState (processor, saved);
    EXPECT_EQ (processor.ampCircuitCompiles(), 1);

    // Without "ampCircuit" the built amp stays.
    auto without = saved.createCopy();
    without.removeProperty ("ampCircuit", nullptr);
    loadState (processor, without);
    EXPECT_EQ (processor.ampCircuitCompiles(), 1);
    EXPECT_EQ (firstAmp (processor).models().back().name, "First");

    // A new text is compiled once and installed; "amp.model" stays as the state has it.
    buildAmp (processor, "Second", 150000.0);
    // The text of "Second" is put into a tree without having been applied, so only loading that
    // tree can compile it.
    auto other = saved.createCopy();
    other.setProperty ("ampCircuit", processor.ampCircuit().toJson(), nullptr);
    loadState (processor, without); // the document is "Second", the state's text is "First"
    // Each parameter is a child tree with an "id" and a "value". Changing the child is the same as
    // having saved the project with another setting.
    for (auto child : other)
        if (child.getProperty ("id").toString() == "amp.model")
            child.setProperty ("value", 3, nullptr);
    loadState (processor, other);
    // One compile for "First" and one for "Second". The load in between had no text and added
    // none, although the document had changed by then.
    EXPECT_EQ (processor.ampCircuitCompiles(), 2);
    EXPECT_EQ (firstAmp (processor).models().back().name, "Second");
    EXPECT_EQ (secondAmp (processor).models().back().name, "Second");
    // The state asks for model 3, so the built amp is installed without being selected.
    // applyAmpCircuit() would have switched to it.
    EXPECT_EQ ((int) parameterValue (processor, "amp.model"), 3);

    // A text that does not load is dropped, and not tried again.
    auto broken = saved.createCopy();
    broken.setProperty ("ampCircuit", "{ not json", nullptr);
    loadState (processor, broken);
    loadState (processor, broken);
    // The damaged text does not count as a compile on either load, and the amp installed before
    // stays in place.
    EXPECT_EQ (processor.ampCircuitCompiles(), 2);
    EXPECT_EQ (firstAmp (processor).models().back().name, "Second");
}

// Edits live in the device until saveCircuitEdits() turns them into text. The text is nested by
// device id, then model id, then a list of entries with "id" and "value".
TEST (CircuitState, PartEditsAreWrittenAsOneLineAndRemovedWhenReset)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;

    // An amplifier part and a part of the first fuzz pedal: each device on its own.
    const std::pair<const char*, std::pair<const char*, double>> cases[] = {
        { "amp", { "ch0.s0.ra", 150000.0 } },
        { "fuzz", { "e3", 47000.0 } },
    };
    // Both devices belong to one processor, so the second pass finds a single device in the text
    // only because the first pass has reset its edit.
    for (const auto& [deviceId, edit] : cases)
    {
        SCOPED_TRACE (deviceId);
        auto* device = processor.editableCircuit (deviceId);
        ASSERT_NE (device, nullptr);
        ASSERT_TRUE (device->setPart (edit.first, edit.second));
        processor.saveCircuitEdits();
        const auto text = rootText (processor, "circuitEdits");
        // The text has to stay on one line, without carriage returns or line feeds.
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));

        const auto parsed = juce::JSON::parse (text);
        EXPECT_EQ (parsed["schema"].toString(), "quarn-rig-circuit-edits");
        EXPECT_EQ ((int) parsed["version"], 1);
        auto* devices = parsed["devices"].getDynamicObject();
        ASSERT_NE (devices, nullptr);
        ASSERT_EQ (devices->getProperties().size(), 1);
        EXPECT_EQ (devices->getProperties().getName (0).toString(), deviceId);
        auto* models = parsed["devices"][deviceId].getDynamicObject();
        ASSERT_NE (models, nullptr);
        // The model's name is read back from the only key present, so the test need not know which
        // model the device is playing.
        ASSERT_EQ (models->getProperties().size(), 1);
        EXPECT_EQ (parsed["devices"][deviceId][models->getProperties().getName (0)][0]["id"].toString(), edit.first);
        EXPECT_EQ ((double) parsed["devices"][deviceId][models->getProperties().getName (0)][0]["value"], edit.second);

        // The listener recognises its own text: the edits stay as they are.
        EXPECT_TRUE (device->hasEdits());

        device->resetPart (edit.first);
        processor.saveCircuitEdits();
        // With the last edit gone the property is removed. An empty document left behind would
        // make the state differ from one that was never edited.
        EXPECT_FALSE (processor.valueTreeState().state.hasProperty ("circuitEdits"));
    }
}

TEST (CircuitState, StoredEditsCountOnlyInTheirOwnSchemaAndVersion)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    auto& amp = firstAmp (processor);
    // Edits are filed under a model's id. The one being played is taken, as setPart() further down
    // changes that model.
    const auto model = amp.models()[(std::size_t) amp.playingModelIndex()].id;
    const auto base = processor.valueTreeState().copyState();

    // The version is passed as a whole JSON fragment with its leading comma, so an empty string
    // leaves the member out altogether.
    const auto documentWith = [&model] (const juce::String& schema, const juce::String& version, const juce::String& edits)
    {
        return "{\"schema\": \"" + schema + "\"" + version + ", \"devices\": {\"amp\": {\"" + model + "\": [" + edits + "]}}}";
    };
    const auto loadEdits = [&] (const juce::String& text)
    {
        // Each load starts from the same untouched tree, so the text is the only thing that
        // differs between loads.
        auto tree = base.createCopy();
        tree.setProperty ("circuitEdits", text, nullptr);
        loadState (processor, tree);
    };
    const juce::String oneEdit = "{\"id\": \"ch0.s0.ra\", \"value\": 150000}";

    // Text or boolean values are skipped; a number is taken.
    loadEdits (documentWith ("quarn-rig-circuit-edits", ", \"version\": 1",
                             "{\"id\": \"ch0.s0.ra\", \"value\": \"150000\"}, {\"id\": \"ch0.s0.ck\", \"value\": true}, "
                             "{\"id\": \"ch0.s0.rk\", \"value\": 4700}"));
    // Kept in a variable of its own because the list taken from it is a reference into it.
    const auto stored = amp.edits();
    const auto& taken = stored.editsOf (model);
    ASSERT_EQ (taken.size(), 1u);
    EXPECT_EQ (taken[0].id, "ch0.s0.rk");
    EXPECT_EQ (taken[0].value, 4700.0);

    // A case with kept = false must leave the amplifier without any edits, not with those it had
    // before.
    struct Case { const char* what; juce::String text; bool kept; };
    const Case cases[] = {
        { "version 1", documentWith ("quarn-rig-circuit-edits", ", \"version\": 1", oneEdit), true },
        { "no version", documentWith ("quarn-rig-circuit-edits", "", oneEdit), true },
        { "version 2", documentWith ("quarn-rig-circuit-edits", ", \"version\": 2", oneEdit), false },
        { "another program's", documentWith ("other-program-edits", ", \"version\": 1", oneEdit), false },
        { "not JSON", "{ \"schema\": ", false },
        { "absent", {}, false },
    };
    for (const auto& c : cases)
    {
        // This edit is set on the device but never saved. If it is still there after a load, the
        // load has merged instead of replacing.
        ASSERT_TRUE (amp.setPart ("ch0.s0.rk", 3300.0)); // an edit that every case replaces
        // An empty text stands for a state without the property, which clears the edits like a
        // rejected document does.
        if (c.text.isEmpty())
            loadState (processor, base); // without the property
        else
            loadEdits (c.text);
        EXPECT_EQ (amp.hasEdits(), c.kept) << c.what;
        if (c.kept)
        {
            // The edit from the text is there and the one set by hand is gone, which shows a full
            // replacement and not just a non-empty list.
            EXPECT_TRUE (amp.edits().contains (model, "ch0.s0.ra")) << c.what;
            EXPECT_FALSE (amp.edits().contains (model, "ch0.s0.rk")) << c.what;
        }
        // The document names only "amp", so the second amplifier must stay unedited even when it
        // plays the same model.
        EXPECT_FALSE (secondAmp (processor).hasEdits()) << c.what;
        loadEdits (documentWith ("quarn-rig-circuit-edits", ", \"version\": 1", "")); // back to a known text
    }
}

TEST (CircuitState, PlayingABuiltPedalJoinsTheStompsOnce)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    auto& pedal = pedalOf (processor);
    auto& doc = processor.pedalCircuit();
    // Taken before the pedal is applied, so the expected list can be built from it with the pedal
    // added at the end.
    const auto stompsBefore = processor.rigChain().stompIds();
    ASSERT_FALSE (stompsBefore.contains ("custom-pedal"));

    ASSERT_TRUE (processor.applyPedalCircuit());
    EXPECT_EQ (processor.pedalCircuitCompiles(), 1);
    EXPECT_EQ (rootText (processor, "pedalCircuit"), doc.toJson());
    EXPECT_EQ (pedal.program().name, "Green overdrive");
    EXPECT_EQ (pedal.program().colour, pedalColour (1));

    auto stomps = stompsBefore;
    stomps.add ("custom-pedal");
    EXPECT_EQ (processor.rigChain().stompIds(), stomps);

    // Knobs jump to the program's defaults.
    const auto compiled = compilePedalGraph (doc);
    // The test compiles the same document itself to learn the knobs' defaults, and so needs no
    // fixed numbers for the template.
    ASSERT_TRUE (compiled);
    ASSERT_FALSE (compiled.value().knobs.empty());
    // A default position runs from 0 to 1 and the parameter from 0 to 10: a default of 0.5 has to
    // read 5.0. The tolerance of 0.05 allows for the parameter's steps.
    for (std::size_t k = 0; k < compiled.value().knobs.size(); ++k)
        EXPECT_NEAR (parameterValue (processor, CustomPedalModule::knobParameterId ((int) k)),
                     10.0 * compiled.value().knobs[k].defaultPosition, 0.05) << k;

    // Played again: the stomp list stays as it is.
    loadPedalTemplate (doc, 7);
    // The pedal is already in the list by now. A second entry, or a move to another place, would
    // make the comparison fail.
    ASSERT_TRUE (processor.applyPedalCircuit());
    EXPECT_EQ (processor.rigChain().stompIds(), stomps);
    EXPECT_EQ (pedal.program().name, "Tremolo");

    // A document that does not compile changes nothing.
    const auto applied = rootText (processor, "pedalCircuit");
    doc.clear();
    // Applying the emptied document fails before anything is stored, so the text, the program and
    // its name remain those of the tremolo.
    const auto failed = processor.applyPedalCircuit();
    ASSERT_FALSE (failed);
    EXPECT_EQ (failed.code(), ErrorCode::invalidInput);
    // An empty document has no input buffer at all, which breaks the rule of exactly one.
    EXPECT_EQ (juce::String::fromUTF8 (failed.message().c_str()), "The pedal needs exactly one input buffer.");
    EXPECT_EQ (rootText (processor, "pedalCircuit"), applied);
    EXPECT_EQ (pedal.program().name, "Tremolo");
}

TEST (CircuitState, ThePlayedPedalAddsItsLatencyToTheRig)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    // The layout, rate and block size are set before the prepare, as a host does it.
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    // The latency without the built pedal. The pedal joins while the rig is prepared, so the total
    // has to grow without a second prepare.
    const int before = processor.getLatencySamples();

    ASSERT_TRUE (processor.applyPedalCircuit());
    EXPECT_EQ (processor.rigChain().latencySamples(), before + pedalOf (processor).latencySamples());
    // Pinned to 30 samples, or 0.625 ms at 48 kHz. Without this the sum above would also hold for
    // a pedal that reports no latency.
    EXPECT_EQ (pedalOf (processor).latencySamples(), 30);
    processor.releaseResources();
}

TEST (CircuitState, RestoredPedalKeepsTheStatesKnobsAndStomps)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    auto& pedal = pedalOf (processor);

    // Declared before the document that gets its address, so that it outlives it.
    juce::UndoManager undo;
    // A document separate from the processor's own: a name found in the processor later can only
    // have come through the state.
    plugins::graph::GraphDocument other ("quarn.pedal-circuit", pedalNodeTypes(), &undo);
    loadPedalTemplate (other, 3);

    auto tree = processor.valueTreeState().copyState();
    tree.setProperty ("pedalCircuit", other.toJson(), nullptr);
    // A value that differs from what applying the pedal would set, if the knobs jumped to their
    // defaults on a load.
    for (auto child : tree)
        if (child.getProperty ("id").toString() == "custom-pedal.knob1")
            child.setProperty ("value", 3.0, nullptr);
    const auto stomps = processor.rigChain().stompIds();

    loadState (processor, tree);
    EXPECT_EQ (pedal.program().name, "Opto compressor");
    EXPECT_EQ (processor.pedalCircuit().getName(), "Opto compressor");
    // Unlike applyPedalCircuit(), a restore neither resets the knobs nor adds the pedal to the
    // stomps, because the state already says what both should be.
    EXPECT_FLOAT_EQ (parameterValue (processor, "custom-pedal.knob1"), 3.0f);
    EXPECT_EQ (processor.rigChain().stompIds(), stomps);
    EXPECT_EQ (processor.pedalCircuitCompiles(), 1);

    // Without "pedalCircuit" the built pedal stays; the same text is not compiled again.
    auto without = tree.createCopy();
    without.removeProperty ("pedalCircuit", nullptr);
    // The text goes away and then comes back. The last compiled text is still remembered, so its
    // return costs no second compile.
    loadState (processor, without);
    loadState (processor, tree);
    EXPECT_EQ (pedal.program().name, "Opto compressor");
    EXPECT_EQ (processor.pedalCircuitCompiles(), 1);
}

TEST (CircuitState, AbsurdPedalValuesInAStatePlayFinite)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;

    // Every value of two drive pedals' worth of blocks far outside its range, as a
    // damaged or hand-made state could hold them.
    juce::UndoManager undo;
    plugins::graph::GraphDocument doc ("quarn.pedal-circuit", pedalNodeTypes(), &undo);
    loadPedalTemplate (doc, 1);
    double sign = 1.0;
    for (auto& n : doc.nodes())
    {
        // Written straight into the node's parameter tree and not through setParameter(), as a
        // state read from outside would carry such values.
        auto values = doc.nodeTree (n.id).getChildWithName (plugins::graph::GraphDocument::Ids::parameters);
        for (auto& parameter : plugins::graph::findNodeInfo (pedalNodeTypes(), n.type)->parameters)
        {
            // The value fits a double but lies far beyond the largest float, about 3.4e38.
            // Alternating signs put both extremes into the circuit, for instance 1e300 on one
            // parameter and -1e300 on the next.
            values.setProperty (parameter.id, sign * 1.0e300, nullptr);
            sign = -sign;
        }
    }

    auto tree = processor.valueTreeState().copyState();
    tree.setProperty ("pedalCircuit", doc.toJson(), nullptr);
    for (auto child : tree)
        if (child.getProperty ("id").toString().startsWith ("custom-pedal.knob"))
            child.setProperty ("value", 1.0e9, nullptr);
    loadState (processor, tree);
    // Shows that the state was accepted. Had it been dropped, the pedal would play some other
    // program and the test would prove nothing.
    ASSERT_EQ (pedalOf (processor).program().name, "Op-amp distortion");
    // The program still carries the full value, so the playing below really meets it.
    EXPECT_EQ (std::abs (pedalOf (processor).program().blocks[1].values.begin()->second), 1.0e300);
    // A restore does not put the pedal into the stomps, so it is added here; otherwise the signal
    // would not pass through it.
    processor.rigChain().setStomps ({ "custom-pedal" });
    ASSERT_TRUE (processor.rigChain().stompIds().contains ("custom-pedal"));

    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    // An ordinary level, one far above full scale and then silence, which would reveal a NaN or
    // infinity left in a filter's memory. Each is played for 32 * 256 = 8192 samples on the same
    // processor.
    for (float amplitude : { 0.25f, 100.0f, 0.0f })
    {
        const auto played = test::playSine (processor, 48000.0, blockSize, 32 * blockSize, 0, amplitude);
        EXPECT_TRUE (played.finite) << amplitude;
    }
    processor.releaseResources();
}

/** Everything a rig state holds of built circuits, played after a prepare. */
using test::playSettled;

TEST (CircuitState, ARestoredInstancePlaysBitIdentically)
{
    test::CleanSettings clean;
    // These outlive the first processor, which is gone before the second is made. The restored one
    // can therefore only draw on the saved bytes.
    juce::MemoryBlock saved;
    std::vector<float> original;
    juce::String ampText, pedalText, editsText;
    {
        AmpSimProcessor processor;
        buildAmp (processor, "Built", 270000.0);
        ASSERT_TRUE (processor.applyAmpCircuit());
        auto& doc = processor.pedalCircuit();
        doc.setParameter ("n2", "gainDb", 40.0);
        ASSERT_TRUE (processor.applyPedalCircuit());
        // Set after the pedal is applied, because applying moves the knobs to their defaults.
        setParameter (processor, "custom-pedal.knob2", 7.0f);
        // Also after the amp is applied: edits belong to the model being played, which is now
        // "custom".
        ASSERT_TRUE (firstAmp (processor).setPart ("ch0.s0.rk", 2700.0));
        processor.saveCircuitEdits();
        // The cabinet renders on its own thread: out of the comparison.
        setParameter (processor, "cab.bypass", 1.0f);

        ampText = rootText (processor, "ampCircuit");
        pedalText = rootText (processor, "pedalCircuit");
        editsText = rootText (processor, "circuitEdits");
        // Saved before anything is played, so both processors start from the same state and have
        // not yet run any audio.
        processor.getStateInformation (saved);
        original = playSettled (processor);
        processor.releaseResources();
    }

    AmpSimProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (rootText (restored, "ampCircuit"), ampText);
    EXPECT_EQ (rootText (restored, "pedalCircuit"), pedalText);
    EXPECT_EQ (rootText (restored, "circuitEdits"), editsText);
    EXPECT_EQ (firstAmp (restored).models().back().name, "Built");
    // The saved model index points at the built amp, so that amp has to be in the list by the time
    // the restored rig plays.
    EXPECT_EQ ((int) parameterValue (restored, "amp.model"), firstAmp (restored).customModelIndex());
    EXPECT_TRUE (firstAmp (restored).edits().contains ("custom", "ch0.s0.rk"));
    // The changed gain sits in the second block of the compiled program, which shows that the
    // pedal was compiled from the restored text and not from the default document.
    EXPECT_EQ (pedalOf (restored).program().blocks[1].values.at ("gainDb"), 40.0);
    EXPECT_FLOAT_EQ (parameterValue (restored, "custom-pedal.knob2"), 7.0f);
    EXPECT_TRUE (restored.rigChain().stompIds().contains ("custom-pedal"));

    const auto replayed = playSettled (restored);
    ASSERT_EQ (replayed.size(), original.size());
    // Compared sample by sample without a tolerance: even a rounding difference in a restored
    // value would be found.
    EXPECT_EQ (test::differingSamples (original, replayed), 0u);
    // Two silent results would be equal as well, so the output must have a level. The second half
    // leaves out the start of the signal.
    EXPECT_GT (test::rmsOfSecondHalf (replayed), 1.0e-3);

    // The circuits matter: a fresh instance with the cabinet bypassed plays otherwise.
    AmpSimProcessor fresh;
    setParameter (fresh, "cab.bypass", 1.0f);
    const auto plain = playSettled (fresh);
    std::size_t same = 0;
    // Counts samples that are exactly equal. A few may match by chance, such as zeros, so fewer
    // than a tenth is enough to call the two results different.
    for (std::size_t i = 0; i < plain.size(); ++i)
        same += plain[i] == original[i] ? 1u : 0u;
    EXPECT_LT (same, plain.size() / 10);
    restored.releaseResources();
    fresh.releaseResources();
}

// A host restores projects on a thread of its own, again and again, while the
// message thread goes on dispatching the reloads that the restores post.
TEST (CircuitStateStress, StateRestoredOnAHostThreadIsAppliedOnTheMessageThread)
{
    test::CleanSettings clean;
    // Each state comes from a processor that is gone when the lambda returns. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    auto savedWith = [] (int pedalTemplate, const juce::String& ampName, double plateOhms, double cathodeOhms)
    {
        AmpSimProcessor processor;
        loadPedalTemplate (processor.pedalCircuit(), pedalTemplate);
        EXPECT_TRUE (processor.applyPedalCircuit());
        buildAmp (processor, ampName, plateOhms);
        EXPECT_TRUE (processor.applyAmpCircuit());
        // Applied after the amp, so that the edit is filed under "custom", where the end of the
        // test looks for it.
        EXPECT_TRUE (firstAmp (processor).setPart ("ch0.s0.rk", cathodeOhms));
        processor.saveCircuitEdits();
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return saved;
    };
    // The two states differ in pedal, amp name, resistor and edit, so a mixture of both would show
    // in the final checks.
    const juce::MemoryBlock states[] = { savedWith (3, "Other", 100000.0, 1500.0), savedWith (5, "Hosted", 180000.0, 2700.0) };

    AmpSimProcessor restored;
    // Both threads wait here for each other, so the restores do not begin before the message
    // thread is ready to dispatch.
    std::latch start (2);
    std::atomic<bool> restoring { true };
    std::thread host ([&]
    {
        start.arrive_and_wait();
        for (int i = 0; i < 40; ++i)
        {
            // The last round is i = 39 and 39 % 2 = 1, so the "Hosted" state has to win. An older
            // reload carried out late would bring back "Other".
            const auto& state = states[i % 2]; // ends with the second
            restored.setStateInformation (state.getData(), (int) state.getSize());
        }
        restoring = false;
    });
    start.arrive_and_wait();
    int turns = 0;
    while (restoring.load())
    {
        // Short turns of 1 ms let reloads run between and during the restores, and let the loop
        // notice the end soon.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        ++turns;
    }
    // After the join no restore is running, and the processor is used by this thread alone.
    host.join();
    // Makes sure that the two threads did overlap. With hardly any turns the restores would have
    // finished before the message thread did anything.
    EXPECT_GT (turns, 10);

    // The last restore may have posted a reload after the loop ended, so messages run once more
    // before the results are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // Template 5, the amp "Hosted" and 2700 ohms all belong to the second state, so pedal, amp and
    // edits have arrived together.
    EXPECT_EQ (pedalOf (restored).program().name, "Analog delay");
    EXPECT_EQ (firstAmp (restored).models().back().name, "Hosted");
    EXPECT_TRUE (firstAmp (restored).edits().contains ("custom", "ch0.s0.rk"));
    EXPECT_NEAR (firstAmp (restored).edits().editsOf ("custom").front().value, 2700.0, 1e-9);
}

} // namespace
} // namespace quarn::ampsim
