/*
 * Follows part edits of a pedal and the amplifier through a save and a restore. One processor
 * takes the edits, writes them as JSON text into its state tree and serialises that state; a
 * second one loads the bytes and must show the same text, edits and circuit values.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
// The reference points into the processor's chain, so it must not be used after that processor is
// gone.
CircuitPedalModule& fuzzOf (AmpSimProcessor& p)
{
    auto* device = dynamic_cast<CircuitPedalModule*> (p.rigChain().findModule (makeInstanceId ("fuzz", 0)));
    EXPECT_NE (device, nullptr);
    return *device;
}

TEST (CircuitPedalEditsState, PedalEditsRoundTripThroughTheState)
{
    test::CleanSettings clean;
    // Only these two outlive the first processor, so whatever the second one knows must come from
    // the saved bytes.
    juce::MemoryBlock saved;
    juce::String text;
    {
        AmpSimProcessor processor;
        auto& fuzz = fuzzOf (processor);
        EXPECT_EQ (processor.editableCircuit (fuzz.deviceId()), &fuzz);
        ASSERT_TRUE (fuzz.setPart ("e3", 47000.0));
        ASSERT_TRUE (fuzz.setPart ("e2.hfe", 150.0));
        ASSERT_TRUE (dynamic_cast<AmpModule*> (processor.ampModule())->setPart ("ch0.s0.ra", 150000.0));
        processor.saveCircuitEdits();
        text = processor.valueTreeState().state.getProperty ("circuitEdits").toString();
        const auto parsed = juce::JSON::parse (text);
        // Edits keep the order in which they were set, so "e2.hfe" is at index 1.
        EXPECT_EQ ((double) parsed["devices"][juce::Identifier (fuzz.deviceId())]["round-fuzz"][1]["value"], 150.0);
        processor.getStateInformation (saved);
    }

    AmpSimProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& fuzz = fuzzOf (restored);
    EXPECT_EQ (restored.valueTreeState().state.getProperty ("circuitEdits").toString(), text);
    // Kept in a local so that the reference taken from it below stays valid.
    const auto stored = fuzz.edits();
    const auto& edits = stored.editsOf ("round-fuzz");
    ASSERT_EQ (edits.size(), 2u);
    EXPECT_EQ (edits[0].id, "e3");
    EXPECT_EQ (edits[0].value, 47000.0);
    EXPECT_EQ (edits[1].id, "e2.hfe");
    EXPECT_TRUE (fuzz.hasEdits());
    // The edit must reach the netlist itself, not just the list of edits.
    EXPECT_EQ (fuzz.editedCircuitRecords()[0].netlist.elements[3].value, 47000.0);
    EXPECT_EQ (fuzz.describeCircuit().findPart ("e2.hfe")->value, 150.0);
    EXPECT_TRUE (dynamic_cast<AmpModule*> (restored.ampModule())->hasEdits());

    // Resetting the pedal's parts leaves only the amplifier's edits in the state.
    fuzz.resetAllParts();
    // Saved after the reset and before the property is read; the pedal must then have no key at
    // all.
    restored.saveCircuitEdits();
    const auto after = juce::JSON::parse (restored.valueTreeState().state.getProperty ("circuitEdits").toString());
    EXPECT_FALSE (after["devices"].hasProperty (juce::Identifier (fuzz.deviceId())));
    EXPECT_TRUE (after["devices"].hasProperty ("amp"));
}
} // namespace
} // namespace quarn::ampsim
