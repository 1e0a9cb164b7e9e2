/*
 * Tests the input stage and the feed that carries its signal to the tuner. `InputFixture` joins a
 * module with a parameter host, and its `run` sends one channel through `process`, so filter and
 * meter state carry over between runs of one fixture. The tests compare the output with the first
 * step of a 25 Hz high-pass, then look at meter, mute, bad samples and allocation. The last test
 * drives a `TunerFeed` alone, through filling, wrapping and preparing again.
 */
#include <gtest/gtest.h>

#include "ampsim/input/InputModule.h"
#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"
#include "support/StateHost.h"

#include <cmath>
#include <vector>

namespace quarn::ampsim
{
namespace
{
struct InputFixture
{
    // Must be declared before `host`, whose initializer refers to it: members are constructed in
    // this order and destroyed in reverse.
    InputModule input;
    test::StateHost host { [this] (auto& layout) { input.addParameters (layout); } };

    explicit InputFixture (bool attach = true, double rate = 48000.0)
    {
        // Attaching comes before `prepare`. Without it the host still exists, but the module is
        // never given its parameters.
        if (attach)
            input.attachParameters (host.parameters());
        input.prepare (rate, 512);
    }

    // Takes the samples by value and processes that copy in place, so the caller's vector stays as
    // it was. The block only points at the samples, and runs here stay within the 512 given to
    // `prepare`.
    std::vector<float> run (std::vector<float> samples)
    {
        float* channels[] = { samples.data() };
        input.process (juce::dsp::AudioBlock<float> (channels, 1, samples.size()));
        return samples;
    }
};

// Share of a step that the one-pole low-pass takes up in its first sample; the high-pass passes
// the rest. At 48 kHz it is about 0.00163, so an impulse of 1 comes out as about 0.99837.
float dcCoefficient (double rate)
{
    const double g = std::tan (juce::MathConstants<double>::pi * 25.0 / rate);
    return static_cast<float> (g / (1.0 + g));
}

TEST (InputModule, DescribesItselfAndItsParameters)
{
    InputFixture f;
    const auto& info = f.input.info();
    EXPECT_EQ (info.id, "input");
    EXPECT_TRUE (info.type.isEmpty());
    EXPECT_EQ (info.instance, 0);
    EXPECT_EQ (info.name, "Input");
    EXPECT_EQ (info.description, "Input level, tuner and mute for tuning");
    EXPECT_EQ (info.kind, ModuleInfo::input);
    EXPECT_FALSE (info.stereo);
    EXPECT_EQ (f.input.latencySamples(), 0);

    auto* gain = dynamic_cast<juce::AudioParameterFloat*> (f.host.parameters().getParameter ("input.gain"));
    // The cast also yields null for a parameter of another type, so this stops the test before the
    // pointer is used.
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName (100), "Input");
    EXPECT_FLOAT_EQ (gain->range.start, -24.0f);
    EXPECT_FLOAT_EQ (gain->range.end, 24.0f);
    EXPECT_FLOAT_EQ (gain->range.interval, 0.1f);
    EXPECT_FLOAT_EQ (gain->get(), 0.0f);
    EXPECT_EQ (gain->getLabel(), "dB");

    auto* mute = dynamic_cast<juce::AudioParameterBool*> (f.host.parameters().getParameter ("input.mute"));
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->getName (100), "Mute (tuning)");
    EXPECT_FALSE (mute->get());
    EXPECT_EQ (f.host.parameters().getParameter ("input.bypass"), nullptr);

    const auto panel = f.input.describe();
    EXPECT_EQ (panel.title, "Input");
    ASSERT_EQ (panel.sections.size(), 1u);
    EXPECT_EQ (panel.sections[0].title, "Input");
    EXPECT_FALSE (panel.sections[0].makeComponent);
    const auto& c = panel.sections[0].controls;
    ASSERT_EQ (c.size(), 3u);
    EXPECT_EQ (c[0].kind, plugins::ui::ControlKind::parameter);
    EXPECT_EQ (c[0].id, "input.gain");
    EXPECT_TRUE (c[0].label.isEmpty() && c[0].help.isEmpty());
    EXPECT_EQ (c[1].kind, plugins::ui::ControlKind::levelMeter);
    EXPECT_EQ (c[1].label, "Level");
    ASSERT_TRUE (c[1].level);
    // Nothing has been processed yet, so the meter rests at its floor of -100 dB.
    EXPECT_FLOAT_EQ (c[1].level(), -100.0f);
    EXPECT_EQ (c[2].kind, plugins::ui::ControlKind::parameter);
    EXPECT_EQ (c[2].id, "input.mute");
}

TEST (InputModule, GainAppliesBeforeTheDcFilter)
{
    const float c = dcCoefficient (48000.0);

    for (float db : { 24.0f, -24.0f, 0.0f })
    {
        InputFixture f;
        // Set before the first block, so the very first sample must already carry the full gain,
        // with no ramp towards it.
        f.host.set ("input.gain", db);
        const auto out = f.run ({ 1.0f, 0.0f, 0.0f });
        const float gain = std::pow (10.0f, db / 20.0f);
        // First sample of an impulse through the high-pass: gain x (1 - coefficient).
        EXPECT_NEAR (out[0], gain * (1.0f - c), 1e-4f * gain) << db;
        EXPECT_NEAR (out[0] / (1.0f - c), db > 0 ? 15.849f : (db < 0 ? 0.0631f : 1.0f), 0.001f) << db;
    }
}

TEST (InputModule, ConstantInputDecaysToSilenceAndTheMeterFollows)
{
    InputFixture f;
    const auto first = f.run (std::vector<float> (512, 0.5f));
    // The step's first sample is its largest, about 0.4992, so the meter must show the block's
    // peak after the filter, about -6.03 dB.
    EXPECT_NEAR (f.input.levelDb(), 20.0f * std::log10 (first[0]), 1e-3f);
    EXPECT_GT (f.input.levelDb(), -7.0f);

    std::vector<float> out;
    // 94 blocks of 512 are 48128 samples, some 157 time constants of a 25 Hz filter.
    for (int block = 0; block < 94; ++block) // about one second
        out = f.run (std::vector<float> (512, 0.5f));

    // Single-precision state: what is left sits below -90 dB.
    for (float x : out)
        ASSERT_LT (std::abs (x), 3e-5f);
    EXPECT_LT (f.input.levelDb(), -90.0f); // meter of the filtered signal
    EXPECT_EQ (test::firstUncleanSample (out), -1);

    // Silence after it: the filter state decays without reaching subnormals.
    for (int block = 0; block < 400; ++block)
        out = f.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (test::firstUncleanSample (out), -1);
    EXPECT_FLOAT_EQ (f.input.levelDb(), -100.0f);
}

TEST (InputModule, MuteSilencesTheRigWhileTheTunerStillHearsTheGuitar)
{
    InputFixture f;
    f.host.set ("input.mute", 1.0f);

    std::vector<float> note (480);
    for (size_t i = 0; i < note.size(); ++i)
        note[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f);

    const auto out = f.run (note);
    for (float x : out)
        EXPECT_EQ (x, 0.0f);

    // An unmuted module fed the same note gives the reference: the tuner must get the filtered
    // signal from ahead of the mute.
    InputFixture unmuted;
    const auto expected = unmuted.run (note);

    std::vector<float> heard;
    // The callback may be called more than once per read, so the pieces are appended.
    f.input.tunerFeed().readReady ([&] (const float* data, int n) { heard.insert (heard.end(), data, data + n); });
    ASSERT_EQ (heard.size(), note.size());
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_FLOAT_EQ (heard[i], expected[i]);
    EXPECT_GT (f.input.levelDb(), -7.0f); // the meter still shows the input
}

TEST (InputModule, UnattachedParametersMeanUnityGainAndNoMute)
{
    InputFixture f (false);
    const auto out = f.run ({ 1.0f, 0.0f });
    EXPECT_NEAR (out[0], 1.0f - dcCoefficient (48000.0), 1e-6f);
}

TEST (InputModule, SilenceReadsMinus100AndBadSamplesDoNotLeave)
{
    InputFixture f;
    f.run (std::vector<float> (256, 0.0f));
    EXPECT_FLOAT_EQ (f.input.levelDb(), -100.0f);

    std::vector<float> bad (64, 0.25f);
    bad[3] = std::numeric_limits<float>::quiet_NaN();
    bad[9] = std::numeric_limits<float>::infinity();
    // Finite on its own, but 24 dB multiplies it by about 15.85, which goes past the float maximum
    // of about 3.4e38 to infinity.
    bad[20] = 3.0e38f;
    f.host.set ("input.gain", 24.0f);
    auto out = f.run (bad);
    EXPECT_EQ (test::firstUncleanSample (out), -1);
    // Clean input after the bad block shows that no NaN or infinity stayed behind in the filter
    // state.
    out = f.run (std::vector<float> (64, 0.1f));
    EXPECT_EQ (test::firstUncleanSample (out), -1);

    f.input.reset();
    EXPECT_FLOAT_EQ (f.input.levelDb(), -100.0f);
}

TEST (InputModule, ProcessDoesNotAllocate)
{
    InputFixture f;
    std::vector<float> samples = test::fullScaleNoise (512);
    float* channels[] = { samples.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, samples.size());
    // One block runs before counting starts, so only steady processing is measured.
    f.input.process (block);

    test::AllocationScope scope;
    for (int i = 0; i < 50; ++i)
        f.input.process (block);
    const auto n = scope.allocations();
    EXPECT_EQ (n, 0u);
}

TEST (TunerFeed, KeepsWhatFitsDropsTheRestAndWrapsAroundTheRing)
{
    TunerFeed feed;
    feed.prepare (44100.0);
    EXPECT_DOUBLE_EQ (feed.sampleRate(), 44100.0);
    const int capacity = feed.freeSpace();
    EXPECT_GE (capacity, TunerFeed::fifoSize - 1);

    std::vector<float> ramp (20000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    // More than fits: the oldest samples are kept and the end of the ramp is dropped, as the
    // values read back show.
    feed.push (ramp.data(), (int) ramp.size());
    EXPECT_EQ (feed.numReady(), capacity);
    feed.push (ramp.data(), 10); // full: dropped
    EXPECT_EQ (feed.numReady(), capacity);

    std::vector<float> got;
    auto collect = [&] (const float* d, int n) { got.insert (got.end(), d, d + n); };
    EXPECT_EQ (feed.readReady (collect), capacity);
    ASSERT_EQ ((int) got.size(), capacity);
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ (got[(size_t) i], (float) i);

    // The next push runs over the end of the ring and reads back in order.
    got.clear();
    // The full write and read left the position close to the end of the ring, so 500 samples reach
    // the callback in two pieces, still in order.
    int pieces = 0;
    feed.push (ramp.data() + 100, 500);
    feed.readReady ([&] (const float* d, int n) { ++pieces; collect (d, n); });
    ASSERT_EQ (got.size(), 500u);
    EXPECT_EQ (pieces, 2);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (got[(size_t) i], (float) (100 + i));

    // A count of zero and a null pointer both add nothing.
    feed.push (ramp.data(), 0);
    feed.push (nullptr, 10);
    EXPECT_EQ (feed.numReady(), 0);

    feed.push (ramp.data(), 30);
    // Preparing again discards the 30 waiting samples and restores the full free space.
    feed.prepare (48000.0);
    EXPECT_EQ (feed.numReady(), 0);
    EXPECT_EQ (feed.freeSpace(), capacity);

    test::AllocationScope scope;
    feed.push (ramp.data(), 4000);
    // Read before the EXPECT, so that the check itself stays out of the count.
    const auto allocations = scope.allocations();
    EXPECT_EQ (allocations, 0u);
}
} // namespace
} // namespace quarn::ampsim
