/*
 * Drives the output stage with short stereo buffers and checks its gain, limiter, delay and two
 * meter readings. A fixture registers the module's parameters with a host, optionally attaches
 * them, then prepares the module; each run processes in place and leaves the result in the fixture
 * for inspection. Module state carries over from run to run, so several tests feed a loud block
 * first and then watch the limiter recover.
 */
#include <gtest/gtest.h>

#include "ampsim/output/OutputModule.h"
#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"
#include "support/StateHost.h"

#include <cmath>
#include <vector>

namespace quarn::ampsim
{
namespace
{
struct OutputFixture
{
    // Must stay declared before host: members are constructed in declaration order, and the host's
    // callback calls into output.
    OutputModule output;
    test::StateHost host { [this] (auto& layout) { output.addParameters (layout); } };
    std::vector<float> left, right;

    explicit OutputFixture (bool attach = true, double rate = 48000.0)
    {
        // Without attaching, the module has no parameter values to read and runs on its built-in
        // defaults.
        if (attach)
            output.attachParameters (host.parameters());
        output.prepare (rate, 512);
    }

    // Takes the buffers by value and keeps them in left and right, which the module overwrites.
    // The block length comes from l, so r must be at least as long.
    void run (std::vector<float> l, std::vector<float> r)
    {
        left = std::move (l);
        right = std::move (r);
        float* channels[] = { left.data(), right.data() };
        output.process (juce::dsp::AudioBlock<float> (channels, 2, left.size()));
    }

    void runConstant (float value, size_t n) { run (std::vector<float> (n, value), std::vector<float> (n, value)); }
};

TEST (OutputModule, DescribesItselfAndItsParameters)
{
    OutputFixture f;
    const auto& info = f.output.info();
    EXPECT_EQ (info.id, "output");
    EXPECT_TRUE (info.type.isEmpty());
    EXPECT_EQ (info.name, "Output");
    EXPECT_EQ (info.description, "Output level and limiter");
    EXPECT_EQ (info.kind, ModuleInfo::output);
    EXPECT_FALSE (info.stereo);

    auto* gain = dynamic_cast<juce::AudioParameterFloat*> (f.host.parameters().getParameter ("output.gain"));
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName (100), "Output");
    EXPECT_FLOAT_EQ (gain->range.start, -36.0f);
    EXPECT_FLOAT_EQ (gain->range.end, 12.0f);
    EXPECT_FLOAT_EQ (gain->range.interval, 0.1f);
    EXPECT_FLOAT_EQ (gain->get(), -3.0f);
    EXPECT_EQ (gain->getLabel(), "dB");

    auto* limiter = dynamic_cast<juce::AudioParameterBool*> (f.host.parameters().getParameter ("output.limiter"));
    ASSERT_NE (limiter, nullptr);
    EXPECT_EQ (limiter->getName (100), "Limiter");
    EXPECT_TRUE (limiter->get());

    const auto panel = f.output.describe();
    EXPECT_EQ (panel.title, "Output");
    ASSERT_EQ (panel.sections.size(), 1u);
    EXPECT_EQ (panel.sections[0].title, "Output");
    const auto& c = panel.sections[0].controls;
    ASSERT_EQ (c.size(), 4u);
    EXPECT_EQ (c[0].kind, plugins::ui::ControlKind::parameter);
    EXPECT_EQ (c[0].id, "output.gain");
    EXPECT_EQ (c[1].kind, plugins::ui::ControlKind::parameter);
    EXPECT_EQ (c[1].id, "output.limiter");
    EXPECT_EQ (c[2].kind, plugins::ui::ControlKind::reductionMeter);
    EXPECT_EQ (c[2].label, "GR");
    // The level function is called on the next line, so an empty one has to end the test here.
    ASSERT_TRUE (c[2].level);
    EXPECT_FLOAT_EQ (c[2].level(), 0.0f);
    EXPECT_EQ (c[3].kind, plugins::ui::ControlKind::levelMeter);
    EXPECT_EQ (c[3].label, "Level");
    ASSERT_TRUE (c[3].level);
    EXPECT_FLOAT_EQ (c[3].level(), -100.0f);
}

TEST (OutputModule, LatencyIsTheLookAheadAtEveryRate)
{
    // The look-ahead is 2 ms rounded up to whole samples: 44100 * 0.002 = 88.2 gives 89, and 22050
    // * 0.002 = 44.1 gives 45.
    const std::pair<double, int> cases[] { { 48000.0, 96 }, { 44100.0, 89 }, { 96000.0, 192 }, { 22050.0, 45 } };
    for (auto [rate, samples] : cases)
    {
        OutputFixture f (true, rate);
        EXPECT_EQ (f.output.latencySamples(), samples) << rate;
    }
}

TEST (OutputModule, LimiterOffDelaysExactlyAsOnAndReducesNothing)
{
    for (bool on : { false, true })
    {
        OutputFixture f;
        f.host.set ("output.gain", 0.0f);
        f.host.set ("output.limiter", on ? 1.0f : 0.0f);

        std::vector<float> l (300, 0.0f), r (300, 0.0f);
        // Different sizes and signs per channel, so swapped or mixed channels would show. The
        // impulse at 10 comes out at 10 + 96 = 106.
        l[10] = 0.5f;
        r[10] = -0.25f;
        f.run (l, r);

        for (size_t i = 0; i < 300; ++i)
        {
            const float wantL = i == 106 ? 0.5f : 0.0f;
            const float wantR = i == 106 ? -0.25f : 0.0f;
            ASSERT_NEAR (f.left[i], wantL, 1e-6f) << on << " " << i;
            ASSERT_NEAR (f.right[i], wantR, 1e-6f) << on << " " << i;
        }
        EXPECT_FLOAT_EQ (f.output.gainReductionDb(), 0.0f);
    }
}

TEST (OutputModule, FullScaleIsLimitedAndTheReductionReturnsWhenSwitchedOff)
{
    OutputFixture f;
    f.host.set ("output.gain", 6.0f);
    // 6 dB of gain lifts 1.0 to about 1.995. Bringing that down to the -0.3 dB ceiling, about
    // 0.966, takes roughly 6.3 dB of reduction.
    f.runConstant (1.0f, 4800);
    EXPECT_LT (f.output.gainReductionDb(), -5.0f);
    for (size_t i = 200; i < f.left.size(); ++i)
        ASSERT_LE (std::abs (f.left[i]), std::pow (10.0f, -0.3f / 20.0f) + 1e-4f) << i;
    EXPECT_NEAR (f.output.levelDb(), -0.3f, 0.05f);

    f.host.set ("output.limiter", 0.0f);
    // Ten blocks are one second at 48 kHz, time for the reduction to fade. It nears 0 from below,
    // hence the two bounds.
    for (int i = 0; i < 10; ++i)
        f.runConstant (1.0f, 4800);
    EXPECT_GT (f.output.gainReductionDb(), -0.001f);
    EXPECT_LE (f.output.gainReductionDb(), 0.0f);
    EXPECT_NEAR (f.left.back(), std::pow (10.0f, 6.0f / 20.0f), 1e-3f);

    f.output.reset();
    EXPECT_FLOAT_EQ (f.output.gainReductionDb(), 0.0f);
    EXPECT_FLOAT_EQ (f.output.levelDb(), -100.0f);
}

TEST (OutputModule, GainDefaultsToMinus3AndUnattachedToUnity)
{
    OutputFixture f;
    f.runConstant (0.25f, 400);
    EXPECT_NEAR (f.left.back(), 0.25f * std::pow (10.0f, -0.15f), 1e-5f);
    EXPECT_NEAR (f.output.levelDb(), 20.0f * std::log10 (0.25f) - 3.0f, 0.01f);

    OutputFixture unattached (false);
    // At unity gain 2.0 needs about 6.3 dB of reduction. The attached default of -3 dB would need
    // only about 3.3 and miss the bound.
    unattached.runConstant (2.0f, 4800); // limiter on without a parameter
    EXPECT_LT (unattached.output.gainReductionDb(), -5.0f);
    unattached.runConstant (0.25f, 48000);
    EXPECT_NEAR (unattached.left.back(), 0.25f, 1e-3f);
}

TEST (OutputModule, SilenceReadsMinus100AndBadSamplesDoNotLeave)
{
    OutputFixture f;
    f.runConstant (0.0f, 256);
    EXPECT_FLOAT_EQ (f.output.levelDb(), -100.0f);
    EXPECT_FLOAT_EQ (f.output.gainReductionDb(), 0.0f);

    std::vector<float> l (256, 0.1f), r (256, 0.1f);
    l[5] = std::numeric_limits<float>::quiet_NaN();
    r[7] = -std::numeric_limits<float>::infinity();
    f.run (l, r);
    // This run replaces left and right, so the checks below see only the second block: they prove
    // that no bad value stays behind in the module's state.
    f.runConstant (0.1f, 256);
    EXPECT_EQ (test::firstUncleanSample (f.left), -1);
    EXPECT_EQ (test::firstUncleanSample (f.right), -1);
    EXPECT_NEAR (f.left.back(), 0.1f * std::pow (10.0f, -0.15f), 1e-5f);
}

TEST (OutputModule, ProcessDoesNotAllocate)
{
    OutputFixture f;
    auto l = test::fullScaleNoise (512, 1), r = test::fullScaleNoise (512, 2);
    float* channels[] = { l.data(), r.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, l.size());
    // One call before counting starts keeps any first-call allocation out of the result.
    f.output.process (block);

    test::AllocationScope scope;
    for (int i = 0; i < 50; ++i)
        f.output.process (block);
    const auto n = scope.allocations();
    EXPECT_EQ (n, 0u);
}
} // namespace
} // namespace quarn::ampsim
