/*
 * Exercises what surrounds the circuit solver in a pedal: the flip-flop divider, the control-rate
 * arithmetic, the delay, control and divider blocks, and the exchange of runtimes while audio
 * plays. The tests that play audio build small records, give them to a CircuitPedalModule, attach
 * that to a ParameterHost and call prepare, after which publishedRuntime shows the runtime in use.
 * Audio then passes through process in place, in blocks of the length announced to prepare.
 * Expected values come from hand calculation on the records' few resistors and sources.
 */
#include <gtest/gtest.h>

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

// The first flip-flop toggles when the trigger rises, the second when the first one falls, so they
// run at a half and a quarter of the trigger rate. In the table the rises at steps 2, 4, 6 and 8
// give q1 = 1, 0, 1, 0 and q2 = 0, 1, 1, 0, which is one full cycle of four. A restart counts the
// previous trigger as high, so a high first step is no edge.
TEST (DividerFlipFlops, RippleChainHalvesAndQuartersTheTrigger)
{
    // Probe above the threshold: the trigger follows the detector output.
    DividerFlipFlops bits;
    struct Step { bool above; bool q1; bool q2; };
    const Step steps[] = {
        { true, false, false },  // already high after a restart: no toggle
        { false, false, false }, { true, true, false },  { false, true, false }, { true, false, true },
        { false, false, true },  { true, true, true },   { false, true, true },  { true, false, false },
        { true, false, false },  { false, false, false }, { true, true, false },
    };
    for (size_t n = 0; n < std::size (steps); ++n)
    {
        bits.step (steps[n].above, true);
        EXPECT_EQ (bits.q1, steps[n].q1) << n;
        EXPECT_EQ (bits.q2, steps[n].q2) << n;
    }

    // Probe low: a high output clears the latch and the trigger stays high until
    // the probe takes over again.
    bits.restart();
    bits.step (false, false);
    EXPECT_FALSE (bits.q1) << "latch clear, trigger high, but the previous trigger was high too";
    // With the probe back above its threshold the low detector output pulls the trigger down. A
    // fall toggles nothing, but without it the next step would have no rising edge to count.
    bits.step (false, true);
    EXPECT_FALSE (bits.q1);
    bits.step (true, false);
    EXPECT_TRUE (bits.q1) << "the trigger rose";
    bits.step (false, false);
    EXPECT_TRUE (bits.q1) << "latch clear: the trigger stays high";
}

TEST (CircuitRuntime, ControlRatio)
{
    // The quotient of the two rates becomes a whole number of samples that is at least 1: 96000 /
    // 7000 = 13.7 gives 14 and 96000 / 64000 = 1.5 gives 2. A control rate above the audio rate
    // gives 1, and so does a zero, negative or NaN rate, so the ratio can be used as a counter's
    // period.
    const std::tuple<double, double, int> cases[] = {
        { 96000.0, 12000.0, 8 }, { 96000.0, 7000.0, 14 }, { 96000.0, 64000.0, 2 }, { 96000.0, 150000.0, 1 },
        { 96000.0, 192000.0, 1 }, { 96000.0, 192001.0, 1 }, { 96000.0, 0.0, 1 }, { 96000.0, -5.0, 1 },
        { 96000.0, std::nan (""), 1 }, { 48000.0, 12000.0, 4 },
    };
    for (const auto& [rate, control, ratio] : cases)
        EXPECT_EQ (controlRatio (rate, control), ratio) << rate << " " << control;
}

TEST (CircuitRuntime, CountsOnlyExternallyBiasedTransconductanceAmplifiers)
{
    CircuitNetlist net;
    net.otas.resize (2);
    net.otas[1].externalBias = true;
    NetlistBuilder b (4, 3);
    // Two of the five amplifiers use model 1, the externally biased one. Model 0 is not external,
    // and -1 and 2 lie outside the two models, so they must be passed over without reading the
    // array.
    for (int model : { 1, 0, 1, -1, 2 })
        b.ota (1, 2, 3, 0, model);
    net.elements = b.net.elements;
    EXPECT_EQ (externallyBiasedOtaCount (net), 2);
}

// A delay record: a buffer into the line, a mixer of the delayed and the dry signal.
CircuitRecord delayRecord()
{
    auto r = test::followerRecord ("bbd");
    DelayBlockSpec d;
    d.send = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).resistor (2, 0, 1e6).net;
    // With one input driven and the other held at 0 V, node 3 sees 10k above 10k || 10k = 5k, a
    // gain of 5 / 15 = 1/3. The two inputs have equal weight, which is why the echo can be
    // compared with the dry peak.
    d.mixer = NetlistBuilder (4, 3).input (1).input (2).resistor (1, 3, 1e4).resistor (2, 3, 1e4).resistor (3, 0, 1e4).net;
    d.sendRectifier = RectifierProbe {};
    r.delay = d;
    return r;
}

TEST (CircuitRuntime, BucketBrigadeDelayEchoesAfterCellsOverClock)
{
    CircuitPedalModule device (test::testSetup(), 0, { delayRecord() });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    const auto* rt = device.publishedRuntime();
    ASSERT_NE (rt, nullptr);
    // Without oversampling, sample distances in the output convert to seconds at 48 kHz directly.
    ASSERT_EQ (rt->factor, 1);
    ASSERT_NE (rt->delays[0], nullptr);
    EXPECT_EQ (rt->delays[0]->line.cellCount(), 512);
    // 1 - exp (-1 / (48000 x 0.0022)).
    EXPECT_NEAR (rt->delays[0]->sendState.coefficient, 1.0 - std::exp (-1.0 / 105.6), 1e-12);
    EXPECT_EQ (rt->delays[0]->feedback, 0.0) << "no post circuit, no feedback";

    std::vector<float> in (2048, 0.0f);
    // A smooth 16-sample pulse that peaks at 1.0 in sample 108; it has far less energy near half
    // the sample rate than a single-sample impulse.
    for (int n = 0; n < 16; ++n)
        in[(size_t) (100 + n)] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * n / 16.0));
    auto out = in;
    for (size_t start = 0; start < out.size(); start += 128)
    {
        float* channel = out.data() + start;
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, 128));
    }
    const auto dry = std::max_element (out.begin() + 90, out.begin() + 140) - out.begin();
    const auto wet = std::max_element (out.begin() + 200, out.begin() + 700) - out.begin();
    const double clock = clockFrequency (ClockSpec {}, 0.0);
    // Taking the distance between the two peaks cancels any latency common to both paths. A clock
    // of 100 kHz, for example, would put them 512 / 100000 x 48000 = 245.8 samples apart. Peaks
    // are found at whole samples, hence the tolerance of a few samples.
    EXPECT_NEAR ((double) (wet - dry), 512.0 / clock * 48000.0, 3.0);
    EXPECT_NEAR (out[(size_t) wet], out[(size_t) dry], 0.2 * out[(size_t) dry]);
    EXPECT_NEAR (out[(size_t) dry], 1.0f / 3.0f, 0.05f);
}

TEST (CircuitRuntime, ControlCircuitRunsAtItsOwnRate)
{
    // A control circuit whose output is a fixed 0.3 V drives the bias of the main
    // circuit's externally biased gain cells.
    auto r = test::followerRecord ("lfo");
    ControlBlockSpec control;
    control.netlist = NetlistBuilder (3, 2).supply (2, 0, 0.3).resistor (2, 0, 1e4).net;
    r.control = control;
    r.netlist.otas.resize (1);
    r.netlist.otas[0].externalBias = true;
    // Both the output and the bias pin of this amplifier go to ground, so it makes the record
    // count as externally biased without disturbing the follower's signal.
    r.netlist.elements.push_back (NetlistBuilder (2, 1).ota (1, 0, 0, 0).net.elements[0]);

    CircuitPedalModule device (vintageChorusSetup(), 0, { r });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    const auto* rt = device.publishedRuntime();
    ASSERT_EQ (rt->factor, 2);
    const auto* unit = rt->controls[0].get();
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->ratio, 8) << "12000 Hz in 96000 Hz";
    EXPECT_EQ (unit->externalBiasCount, 1);
    // About 1.22e-13 for 0.3 V. The comparisons below scale their tolerance with this value, since
    // a fixed one such as 1e-9 would accept zero as well.
    const double drive = 3.7e-16 * std::expm1 (0.3 / (0.025852 * 2.0));
    EXPECT_NEAR (unit->startingDrive, drive, 1e-9 * drive);
    EXPECT_NEAR (device.controlDrive (0, 0.3), drive, 1e-9 * drive);
    // The exponential law alone would give -3.7e-16 here, so the result has to be clamped at zero.
    EXPECT_EQ (device.controlDrive (0, -100.0), 0.0) << "no negative bias";

    std::vector<float> block (128, 0.1f);
    float* channel = block.data();
    device.process (juce::dsp::AudioBlock<float> (&channel, 1, 128));
    EXPECT_EQ (unit->countdown, 0) << "256 oversampled samples are 32 control periods";
    // The control output is constant, so the drive after a block must still be the one it started
    // with.
    EXPECT_NEAR (unit->currentDrive, drive, 1e-6 * drive);
    EXPECT_TRUE (std::all_of (block.begin(), block.end(), [] (float x) { return std::isfinite (x); }));

    // A clock-driving control circuit without a delay drives nothing.
    auto clockOnly = r;
    clockOnly.control->drivesClock = true;
    CircuitPedalModule clockDevice (vintageChorusSetup(), 0, { clockOnly });
    EXPECT_EQ (clockDevice.controlDrive (0, 0.3), 0.0);
}

TEST (CircuitRuntime, RecordWithDividerAndDelayPlaysTheDividerOnly)
{
    auto r = delayRecord();
    DividerBlockSpec divider;
    divider.detector = NetlistBuilder (2, 1).input (1).net;
    divider.voice = NetlistBuilder (2, 1).input (1).resistor (1, 0, 1e4).net;
    r.divider = divider;
    CircuitPedalModule device (test::testSetup(), 0, { r });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    std::vector<float> in (2048, 0.0f);
    // A 33-sample pulse with its peak of 0.5 at sample 116, low enough in frequency to pass
    // unchanged.
    for (int n = 0; n <= 32; ++n)
        in[(size_t) (100 + n)] = (float) (0.25 - 0.25 * std::cos (2.0 * std::numbers::pi * n / 32.0));
    auto out = in;
    for (size_t start = 0; start < out.size(); start += 128)
    {
        float* channel = out.data() + start;
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, 128));
    }
    // The voice circuit passes its first input: the dry impulse, and no echo.
    EXPECT_NEAR (out[116], 0.5f, 0.02f);
    // Had the delay played, its mixer would leave an echo of about 0.5 / 3 = 0.17 in this range.
    EXPECT_LT (*std::max_element (out.begin() + 200, out.end()), 0.01f);
}

//==============================================================================
TEST (CircuitStress, RuntimeSwapsWhileAudioRuns)
{
    CircuitPedalModule device (fuzzSetup(), 0, { test::lowPassRecord ("a", 1e-8), test::followerRecord ("b") });
    test::QualityParameter amp;
    quarn::test::ParameterHost host ({ &amp, &device });
    device.prepare (48000.0, 64);
    auto& model = *host.parameters().getRawParameterValue ("fuzz.model");
    auto& quality = *host.parameters().getRawParameterValue (qualityParameterId());

    test::AudioThreadPlayer audio (device, 2.0f);

    for (int round = 0; round < 60; ++round)
    {
        // Quality changes every round and the model every second round, so updates meet a change
        // of oversampling, of record, or of both. The offline flag is set in rounds 3, 10, 17 and
        // so on, on top of these.
        quality.store ((float) (round % 3));
        model.store ((float) ((round / 2) % 2));
        device.setNonRealtime (round % 7 == 3);
        device.messageThreadUpdate();
        device.latencySamples();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // From here this thread calls process itself, so the player must have stopped first: the
    // device has one audio thread at a time.
    audio.stop();
    EXPECT_EQ (audio.bad.load(), 0);
    // Guards against a pass in which the audio thread hardly ran.
    EXPECT_GT (audio.blocks.load(), 10);
    // Once the audio thread has caught up, the retired runtime goes; a rebuild still
    // pending for the last settings follows at the next update and goes the same way.
    std::vector<float> buffer (64, 0.0f);
    float* channel = buffer.data();
    for (int update = 0; update < 3; ++update)
    {
        // These blocks stand in for the audio thread, which has to move on to the new runtime
        // before the update that follows can drop the old one.
        for (int n = 0; n < 20; ++n)
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, 64));
        device.messageThreadUpdate();
    }
    EXPECT_FALSE (device.hasRetiredRuntime());
    EXPECT_EQ (device.publishedRuntime()->factor, device.oversamplingFactor());
}
} // namespace
} // namespace quarn::ampsim
