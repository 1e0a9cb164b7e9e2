/*
 * Exercises changing part values of a circuit pedal while it is playing. setPart checks a value
 * before storing it, whereas setEdits and changes made during factory compare are stored without
 * the stability test. Stored edits belong to a record and are heard once a rebuilt runtime has
 * been published, so the tests alternate playing blocks with rebuildNow or messageThreadUpdate. A
 * circuit that then runs away is muted until a new runtime replaces it. The stress tests repeat
 * this against a running audio thread and a host thread that prepares.
 */
#include <gtest/gtest.h>

#include "ampsim/schematic/PartValueText.h"
#include "ampsim/pedals/CircuitDescription.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/ParameterHost.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace quarn::ampsim
{
namespace
{
using test::NetlistBuilder;

// The tests compare whole messages, so these texts have to match the module's word for word. The
// refusal test also uses unstableText to tell which case got as far as the stability test.
const juce::String unsolvableText = "With this value the circuit can no longer be solved.";
const juce::String unstableText = "With this value the circuit becomes unstable (it oscillates or cannot be computed in real time).";
const juce::String runawayNotice = "This circuit ran away and is muted. Change or reset the modified parts.";

// The samples are taken by value, processed in place and returned as the output. The last block
// may be shorter: 4800 samples in blocks of 128 make 37 full blocks and one of 64.
std::vector<float> play (CircuitPedalModule& device, std::vector<float> samples, int blockSize = 128)
{
    for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
    {
        const auto n = std::min ((size_t) blockSize, samples.size() - start);
        float* channel = samples.data() + start;
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, n));
    }
    return samples;
}

std::vector<float> sine (double frequency, double amplitude, int count, double rate = 48000.0)
{
    std::vector<float> s ((size_t) count);
    for (int n = 0; n < count; ++n)
        s[(size_t) n] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * n / rate));
    return s;
}

// The start index lets callers skip the settling of the circuit; 4800 is the first 0.1 s at 48
// kHz.
float peakOf (const std::vector<float>& y, size_t from)
{
    float peak = 0.0f;
    for (size_t n = from; n < y.size(); ++n)
        peak = std::max (peak, std::abs (y[n]));
    return peak;
}

// Muting means samples of exactly zero, so there is no tolerance.
bool silent (const std::vector<float>& y)
{
    return std::all_of (y.begin(), y.end(), [] (float x) { return x == 0.0f; });
}

/** An op-amp of gain 2 with the guitar on its minus input and a divider from its
    output to its plus input: 30 kOhm (e2) over 10 kOhm (e1), loop gain 1/2. With e2
    below 10 kOhm the loop gain exceeds 1 and, through the op-amp's bandwidth, the
    output grows without bound. */
CircuitRecord feedbackRecord (const juce::String& id)
{
    auto r = test::namedRecord (id);
    // Part ids follow the order of this list: e0 is the input resistor, e1 and e2 the divider, e3
    // the op-amp and e4 the load. The tests address elements by the same positions. The loop gain
    // is 2 * 10 / (10 + 30) = 1/2.
    r.netlist = NetlistBuilder (4, 3).resistor (1, 0, 1e4).resistor (2, 0, 1e4).resistor (3, 2, 3e4).opAmp (2, 1, 3).resistor (3, 0, 1e4).net;
    r.netlist.opAmps.push_back ({ 2.0, false, 9.0, 0.0, 1000.0, 0.0 });
    return r;
}

// The order of the members matters: host is given the addresses of quality and device, so it is
// declared last, constructed after them and destroyed before them.
struct Rig
{
    explicit Rig (std::vector<CircuitRecord> records)
        : device (test::testSetup(), 0, std::move (records)), host ({ &quality, &device })
    {
    }

    // Writes the raw parameter value directly. Later calls such as setPart and describeCircuit
    // then refer to this record.
    void selectRecord (int index) { host.parameters().getRawParameterValue ("test-pedal.model")->store ((float) index); }

    test::QualityParameter quality;
    CircuitPedalModule device;
    quarn::test::ParameterHost host;
};

//==============================================================================
TEST (CircuitPartEditing, FactoryValuesRemoveTheEditAndChangedPartsAreMarked)
{
    CircuitPedalModule device (fuzzSetup(), 0);
    ASSERT_FALSE (device.circuitRecords().empty());
    // The ids and factory values below belong to this record, so the test stops if another one
    // comes first.
    ASSERT_EQ (device.circuitRecords()[0].id, "round-fuzz");
    quarn::test::ParameterHost host ({ &device });
    EXPECT_FALSE (device.hasEdits());

    ASSERT_TRUE (device.setPart ("e3", 47000.0));
    ASSERT_TRUE (device.setPart ("e2.hfe", 120.0));
    EXPECT_TRUE (device.hasEdits());
    auto d = device.describeCircuit();
    EXPECT_TRUE (d.note.isEmpty());
    // Checks both directions: the two edited parts are marked, and the others are not.
    for (const auto& part : d.parts)
        EXPECT_EQ (part.changed, part.id == "e3" || part.id == "e2.hfe") << part.id;
    EXPECT_EQ (d.findPart ("e3")->value, 47000.0);
    EXPECT_EQ (d.findPart ("e3")->factoryValue, 33000.0);
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.elements[3].value, 47000.0);

    // Within a relative 1e-9 of the factory value counts as the factory value.
    ASSERT_TRUE (device.setPart ("e3", 33000.0 * (1.0 + 9e-10)));
    ASSERT_TRUE (device.setPart ("e2.hfe", 80.0));
    EXPECT_FALSE (device.hasEdits());
    EXPECT_TRUE (device.edits().empty());
    for (const auto& part : device.describeCircuit().parts)
        EXPECT_FALSE (part.changed) << part.id;
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.elements[3].value, 33000.0);
    // Taking back the hfe edit must leave no additional transistor model in the record.
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.transistors.size(), 2u);

    ASSERT_TRUE (device.setPart ("e3", 33000.0 * (1.0 + 2e-9)));
    EXPECT_TRUE (device.hasEdits());
}

TEST (CircuitPartEditing, RefusalsKeepEditsAndRecordsAsTheyWere)
{
    // No value in a part's range makes a solvable record unsolvable (every node has a
    // small leak to ground), so the unsolvable case is a record with two supplies in parallel.
    auto twoSupplies = test::namedRecord ("two-supplies");
    // Supplies of 1 V and 2 V across the same two nodes contradict each other, so no value of a
    // resistor can make this record solvable.
    twoSupplies.netlist = NetlistBuilder (3, 2).resistor (1, 0, 1e4).supply (2, 0, 1.0).supply (2, 0, 2.0).resistor (2, 0, 1e4).net;
    Rig rig ({ feedbackRecord ("oscillator"), twoSupplies });
    auto& device = rig.device;
    device.prepare (48000.0, 128);
    ASSERT_TRUE (device.setPart ("e1", 12000.0)); // loop gain 0.57
    // Holds the accepted e1 edit, so the loop also shows that a refusal does not drop earlier
    // edits.
    const auto before = device.edits();

    struct Case { int record; const char* id; double value; int code; juce::String message; };
    // The cases go through the reasons for a refusal: no such part, a part without an editable
    // value (the op-amp), not a number, unstable, out of range and unsolvable. The range of e2
    // reaches from a fiftieth to fifty times its factory 30 kOhm, which gives 600 Ohm and 1.5
    // MOhm.
    const Case cases[] = {
        { 0, "e5", 1.0, notFound, "This circuit has no such part" },
        { 0, "e3", 1.0, notFound, "This part cannot be changed" },
        { 0, "e2", std::nan (""), invalidInput, "Not a number" },
        { 0, "e2", 2000.0, invalidInput, unstableText }, // loop gain 1.7: the output grows without bound
        { 0, "e2", 2e6, invalidInput, "R3 must be between " + schematic::formatValue (600.0, schematic::ohmUnit()) + " and "
                                          + schematic::formatValue (1.5e6, schematic::ohmUnit()) },
        { 1, "e0", 2e4, invalidInput, unsolvableText },
        { 1, "e1", 1.5, invalidInput, unsolvableText },
    };
    for (const auto& c : cases)
    {
        // setPart works on the selected record, so the record has to be chosen first.
        rig.selectRecord (c.record);
        // Read anew for each case, because the unstable one moves the counter by 2.
        const int count = device.editChangeCount();
        const auto result = device.setPart (c.id, c.value);
        ASSERT_FALSE (result) << c.id;
        EXPECT_EQ (result.code(), c.code) << c.id;
        EXPECT_EQ (juce::String (result.message()), c.message) << c.id;
        EXPECT_TRUE (device.edits() == before) << c.id;
        // Only the stability test has stored and rolled back an edit by then.
        EXPECT_EQ (device.editChangeCount(), count + (c.message == unstableText ? 2 : 0)) << c.id;
    }
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.elements[2].value, 3e4);
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.elements[1].value, 12000.0);
    EXPECT_EQ (device.editedCircuitRecords()[1].netlist.elements[0].value, 1e4);
    rig.selectRecord (0);
    EXPECT_FALSE (device.describeCircuit().findPart ("e2")->changed);
    EXPECT_TRUE (device.describeCircuit().findPart ("e1")->changed);
}

TEST (CircuitPartEditing, AcceptedEditsPlayAfterTheNextUpdate)
{
    Rig rig ({ test::lowPassRecord ("low-pass", 1e-8) });
    auto& device = rig.device;
    device.prepare (48000.0, 128);
    const auto tone = sine (1000.0, 0.2, 9600);
    const float dull = peakOf (play (device, tone), 4800);
    // The address identifies the runtime: while it stays the same, no rebuild has been published.
    const auto* playing = device.publishedRuntime();

    ASSERT_TRUE (device.setPart ("e1", 5e-10)); // corner from 160 Hz to 3.2 kHz
    // Storing the edit changes neither the runtime nor the sound; it takes the rebuild below.
    EXPECT_EQ (device.publishedRuntime(), playing);
    EXPECT_NEAR (peakOf (play (device, tone), 4800), dull, 1e-4f);

    device.rebuildNow();
    EXPECT_NE (device.publishedRuntime(), playing);
    const float bright = peakOf (play (device, tone), 4800);
    // At 1 kHz a corner of 160 Hz passes about 0.16 of the 0.2 amplitude, or 0.03. A corner of 3.2
    // kHz passes about 0.95, or 0.19. The limits lie between the two.
    EXPECT_LT (dull, 0.04f);
    EXPECT_GT (bright, 0.17f);

    device.resetPart ("e1");
    EXPECT_FALSE (device.hasEdits());
    // A rebuild may have to wait until the audio side has taken the previous runtime, so blocks
    // and updates alternate for a few rounds.
    for (int i = 0; i < 3; ++i)
    {
        play (device, tone);
        device.messageThreadUpdate();
    }
    EXPECT_NEAR (peakOf (play (device, tone), 4800), dull, 1e-3f);
}

TEST (CircuitPartEditing, FactoryCompareStoresUntestedEditsThatPlayOnceItEnds)
{
    Rig rig ({ feedbackRecord ("oscillator") });
    auto& device = rig.device;
    device.prepare (48000.0, 128);
    const auto tone = sine (200.0, 0.1, 4800);

    const int count = device.editChangeCount();
    device.setFactoryCompare (true);
    // Repeating the current state must not count as a change, hence count + 1 after two calls.
    device.setFactoryCompare (true);
    EXPECT_TRUE (device.isFactoryCompare());
    EXPECT_EQ (device.editChangeCount(), count + 1);

    // The refusal test shows this value being turned down as unstable. It is accepted here because
    // factory values are playing and the stability test is left out.
    ASSERT_TRUE (device.setPart ("e2", 2000.0));
    EXPECT_TRUE (device.hasEdits());
    device.rebuildNow();
    auto out = play (device, tone);
    // The rebuilt runtime still plays the factory values, so the stored edit can do no harm yet.
    EXPECT_FALSE (device.ranAway());
    EXPECT_GT (peakOf (out, 2400), 0.1f);

    device.setFactoryCompare (false);
    // Three changes so far: compare on, the edit of e2 and compare off.
    EXPECT_EQ (device.editChangeCount(), count + 3);
    // Bounded, so that a rebuild which does not arrive fails the assertion below instead of
    // hanging the test.
    for (int i = 0; i < 3 && device.publishedRuntime()->playsEdited == false; ++i)
    {
        play (device, tone);
        device.rebuildNow();
    }
    ASSERT_TRUE (device.publishedRuntime()->playsEdited);
    // The output grows during this pass until the runaway is detected, so silence is expected from
    // the following pass on.
    play (device, tone);
    EXPECT_TRUE (device.ranAway());
    EXPECT_TRUE (silent (play (device, tone)));
    EXPECT_EQ (device.describeCircuit().note, runawayNotice);

    // Resetting the part brings a new runtime, which unmutes.
    device.resetPart ("e2");
    for (int i = 0; i < 3 && device.ranAway(); ++i)
    {
        play (device, tone);
        device.rebuildNow();
    }
    EXPECT_FALSE (device.ranAway());
    EXPECT_TRUE (device.describeCircuit().note.isEmpty());
    // The factory circuit amplifies the 0.1 sine, so a peak above 0.1 shows that it is heard
    // again.
    EXPECT_GT (peakOf (play (device, tone), 2400), 0.1f);
}

TEST (CircuitPartEditing, RestoredEditsSkipTheTestAndARunawayIsMuted)
{
    Rig rig ({ test::followerRecord(), feedbackRecord ("oscillator") });
    auto& device = rig.device;
    device.prepare (48000.0, 128);
    rig.selectRecord (1);

    CircuitEdits restored;
    // Too low a value for a stable loop, 2 * 10 / (10 + 2) = 1.7; setPart would refuse it, but
    // setEdits stores it untested.
    restored.set ("oscillator", "e2", 2000.0);
    restored.set ("oscillator", "e1", 1e9); // out of range: skipped, the others still apply
    restored.set ("follower", "e0", 2e6);
    const int count = device.editChangeCount();
    device.setEdits (restored);
    EXPECT_EQ (device.editChangeCount(), count + 2);
    // The stored map keeps the out-of-range entry as given. It is left out when the records are
    // built, where e1 stays at its factory 1e4.
    EXPECT_TRUE (device.edits() == restored);
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.elements[0].value, 2e6);
    EXPECT_EQ (device.editedCircuitRecords()[1].netlist.elements[2].value, 2000.0);
    EXPECT_EQ (device.editedCircuitRecords()[1].netlist.elements[1].value, 1e4);

    const auto tone = sine (200.0, 0.1, 4800);
    // Ends when the published runtime was built from the latest edits, which the matching counters
    // show.
    for (int i = 0; i < 3 && device.publishedRuntime()->editCount != device.editChangeCount(); ++i)
    {
        play (device, tone);
        device.rebuildNow();
    }
    play (device, tone);
    EXPECT_TRUE (device.ranAway());
    EXPECT_TRUE (silent (play (device, tone)));
    EXPECT_EQ (device.describeCircuit().note, runawayNotice);
    EXPECT_TRUE (device.describeCircuit().findPart ("e2")->changed);

    // An equal map changes nothing and brings no rebuild.
    const auto* published = device.publishedRuntime();
    device.setEdits (restored);
    EXPECT_EQ (device.editChangeCount(), count + 2);
    device.messageThreadUpdate();
    EXPECT_EQ (device.publishedRuntime(), published);
    // Since no new runtime has come, the mute stays in place too.
    EXPECT_TRUE (device.ranAway());
}

TEST (CircuitPartEditing, EditsBelongToTheirRecord)
{
    Rig rig ({ test::lowPassRecord ("first"), test::lowPassRecord ("second") });
    auto& device = rig.device;
    ASSERT_TRUE (device.setPart ("e0", 2e5));
    rig.selectRecord (1);
    // hasEdits speaks for the selected record, so the edit made in the first record does not show
    // here.
    EXPECT_FALSE (device.hasEdits());
    EXPECT_EQ (device.describeCircuit().findPart ("e0")->value, 1e5);
    ASSERT_TRUE (device.setPart ("e0", 3e5));
    ASSERT_TRUE (device.setPart ("e1", 2e-6));
    EXPECT_EQ (device.edits().editsOf ("second").size(), 2u);

    // Clears the edits of the selected record; the one in the first record is still there when it
    // is selected again.
    device.resetAllParts();
    EXPECT_FALSE (device.hasEdits());
    EXPECT_EQ (device.editedCircuitRecords()[1].netlist.elements[1].value, 1e-6);
    rig.selectRecord (0);
    EXPECT_TRUE (device.hasEdits());
    EXPECT_EQ (device.editedCircuitRecords()[0].netlist.elements[0].value, 2e5);
    device.resetPart ("e1"); // not edited: nothing changes
    EXPECT_TRUE (device.hasEdits());
}

TEST (CircuitPartEditing, TheTimeLimitRefusesCircuitsTooSlowToPlay)
{
    Rig rig ({ test::lowPassRecord() });
    auto& device = rig.device;
    device.prepare (48000.0, 8);
    // Any measured time exceeds a negative limit, so the refusal does not depend on the speed of
    // the machine. A circuit that is too slow gets the same message as an unstable one.
    device.setStabilityTimeLimit (-1.0);
    const auto result = device.setPart ("e0", 2e5);
    ASSERT_FALSE (result);
    EXPECT_EQ (juce::String (result.message()), unstableText);
    EXPECT_FALSE (device.hasEdits());

    device.setStabilityTimeLimit (CircuitPedalModule::defaultStabilityTimeLimitMs);
    EXPECT_TRUE (device.setPart ("e0", 2e5));
}

TEST (CircuitPartEditing, AFamilyWithoutRecords)
{
    Rig rig ({});
    auto& device = rig.device;
    const auto result = device.setPart ("e0", 1.0);
    ASSERT_FALSE (result);
    EXPECT_EQ (result.code(), notFound);
    EXPECT_EQ (juce::String (result.message()), "This circuit has no such part");
    const auto d = device.describeCircuit();
    EXPECT_TRUE (d.sections.empty() && d.parts.empty() && d.title.isEmpty() && d.note.isEmpty());
    EXPECT_FALSE (device.hasEdits());
    // With no record to act on, the resets must simply return.
    device.resetPart ("e0");
    device.resetAllParts();
    CircuitEdits some;
    some.set ("nothing", "e0", 1.0);
    device.setEdits (some);
    // Edits for an unknown record are kept as given, although no circuit here can use them.
    EXPECT_TRUE (device.edits() == some);
    EXPECT_FALSE (device.hasEdits());
    EXPECT_TRUE (device.probeLevels().empty());
}

//==============================================================================
// Runs under the thread sanitizer too (suite name ends in Stress).
TEST (CircuitPartEditingStress, EditsTestsAndRebuildsWhileAudioRuns)
{
    Rig rig ({ test::lowPassRecord ("a", 1e-8), test::lowPassRecord ("b", 1e-7) });
    auto& device = rig.device;
    device.prepare (48000.0, 64);
    // The parameter is atomic, so this thread can switch records while the audio thread is
    // processing.
    auto& model = *rig.host.parameters().getRawParameterValue ("test-pedal.model");

    test::AudioThreadPlayer audio (device, 1.0f);

    int refused = 0;
    for (int round = 0; round < 24; ++round)
    {
        model.store ((float) (round % 2));
        // The values run from 1e5 to 1.4e5, all acceptable. Every fifth round gives the factory
        // 1e5, which removes the edit instead of storing one.
        if (! device.setPart ("e0", 1e5 * (1.0 + 0.1 * (round % 5))))
            ++refused;
        if (round % 4 == 1)
            device.setFactoryCompare (! device.isFactoryCompare());
        if (round % 6 == 5)
            device.resetAllParts();
        // Mixes both ways of rebuilding, so that they meet edits, record changes and compare
        // switches in different orders.
        if (round % 3 == 0)
            device.rebuildNow();
        else
            device.messageThreadUpdate();
        EXPECT_FALSE (device.describeCircuit().parts.empty());
    }
    // The audio thread is stopped before its counters are read.
    audio.stop();
    EXPECT_EQ (refused, 0);
    EXPECT_EQ (audio.bad.load(), 0);
    // Without this check the test would also pass if the audio thread had hardly run.
    EXPECT_GT (audio.blocks.load(), 10);
    EXPECT_FALSE (device.ranAway());
}

// A host may prepare from its own thread while the message thread edits parts.
TEST (CircuitPartEditingStress, HostThreadPreparesWhilePartsAreEdited)
{
    Rig rig ({ test::lowPassRecord ("a", 1e-8) });
    auto& device = rig.device;
    device.prepare (48000.0, 64);

    std::atomic<bool> done { false };
    std::atomic<int> prepares { 0 };
    std::thread host ([&]
    {
        // Rate and block size change on every pass, so each prepare brings a different setup from
        // the one before.
        for (int i = 0; ! done.load(); ++i, ++prepares)
            device.prepare (i % 2 == 0 ? 44100.0 : 48000.0, i % 2 == 0 ? 128 : 64);
    });

    // Goes on after 12 edits until the host thread has prepared twice; otherwise a thread that
    // starts late might not overlap with the edits at all.
    for (int edit = 0; edit < 12 || prepares.load() < 2; ++edit)
    {
        // From 1.2e5 to 1.6e5, so the factory 1e5 does not occur and an edit remains for the
        // checks at the end.
        EXPECT_TRUE (device.setPart ("e0", 1.2e5 + 1e4 * (edit % 5)));
        if (edit % 3 == 2)
            device.setFactoryCompare (! device.isFactoryCompare());
        device.messageThreadUpdate();
    }
    // Has to come before join, because the host thread loops until it sees this flag.
    done = true;
    host.join();

    // Without an audio thread a rebuild waits for its acknowledgement; the next
    // prepare builds from the edits as they stand.
    device.setFactoryCompare (false);
    device.prepare (48000.0, 64);
    EXPECT_TRUE (device.hasEdits());
    ASSERT_NE (device.publishedRuntime(), nullptr);
    // Equal counters mean that the runtime contains the last edit made, with none lost between the
    // two threads.
    EXPECT_EQ (device.publishedRuntime()->editCount, device.editChangeCount());
    EXPECT_TRUE (device.publishedRuntime()->playsEdited);
}

} // namespace
} // namespace quarn::ampsim
