/*
 * Holds the tone stack to its circuit at two levels: the analogue transfer function computed from
 * component values and knobs, and the digital filter that runs sample by sample. The analogue side
 * is first pinned to fixed decibel values, then serves as the reference for sines rendered through
 * the filter. Later tests cover knob clamping, clearing of state and allocation. A stack needs
 * prepare before it passes signal; reset clears its signal history but keeps rate, values and
 * knobs.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/ToneStack.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace quarn::ampsim;

namespace
{
/** Level in dB of a sine rendered through the stack, measured over whole periods after it settled. */
double renderedGainDb (ToneStack& stack, double hz, double rate)
{
    stack.reset();
    const std::size_t settle = static_cast<std::size_t> (rate * 0.25);
    // At 48 kHz this is 4800 samples, 5 periods of 50 Hz; over whole periods DC and the
    // double-frequency term cancel in the sum.
    const std::size_t window = static_cast<std::size_t> (rate * 0.1); // whole periods for multiples of 10 Hz
    std::complex<double> sum;
    for (std::size_t i = 0; i < settle + window; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate;
        const float y = stack.processSample (static_cast<float> (0.5 * std::sin (phase)));
        if (i >= settle)
            sum += static_cast<double> (y) * std::polar (1.0, -phase);
    }
    // A sine of amplitude A sums to A * window / 2, so unity gain gives 1200 for 4800 samples: 2 *
    // 1200 / 4800 / 0.5 = 1, or 0 dB.
    return 20.0 * std::log10 (2.0 * std::abs (sum) / static_cast<double> (window) / 0.5);
}

/** The analogue frequency that the bilinear transform maps to hz. */
double warped (double hz, double rate)
{
    // Needs hz below rate / 2, where the tangent diverges. 10 kHz at 48 kHz maps to about 11.7
    // kHz.
    return rate / std::numbers::pi * std::tan (std::numbers::pi * hz / rate);
}
} // namespace

TEST (ToneStack, TweedResponseAtMidKnobs)
{
    const auto c = toneStackAnalogCoefficients (toneStackTweed(), 0.5, 0.5, 0.5);
    EXPECT_EQ (c.b0, 0.0);
    EXPECT_EQ (c.a0, 1.0);
    EXPECT_NEAR (toneStackMagnitudeDb (c, 100.0), -2.80, 0.01);
    EXPECT_NEAR (toneStackMagnitudeDb (c, 1000.0), -11.75, 0.01);
    EXPECT_NEAR (toneStackMagnitudeDb (c, 5000.0), -5.29, 0.01);
    // The response at 0 Hz is zero, whose logarithm is minus infinity; the function returns a
    // finite -120 instead.
    EXPECT_EQ (toneStackMagnitudeDb (c, 0.0), -120.0);
}

TEST (ToneStack, PresetSets)
{
    EXPECT_EQ (toneStackTweed(), ToneStackValues {});
    const ToneStackValues british = toneStackBritish();
    EXPECT_EQ (british.r1, 220e3);
    EXPECT_EQ (british.r4, 33e3);
    EXPECT_EQ (british.c1, 470e-12);
    EXPECT_EQ (toneStackClassA().r1, 1e6);
    EXPECT_EQ (toneStackClassA().c1, 50e-12);
    EXPECT_EQ (toneStackBoutique().c2, 100e-9);
    EXPECT_EQ (toneStackBoutique().c3, 47e-9);
}

// The digital filter is the analogue one under the bilinear transform: its
// rendered level at f equals the analogue level at the warped frequency.
TEST (ToneStack, DigitalFilterFollowsAnalogueResponse)
{
    struct Knobs { float bass, mid, treble; };
    for (const auto& values : { toneStackTweed(), toneStackBritish(), toneStackClassA(), toneStackBoutique() })
        for (const auto& k : { Knobs { 0.5f, 0.5f, 0.5f }, Knobs { 0.1f, 0.9f, 0.3f }, Knobs { 1.0f, 1.0f, 1.0f } })
        {
            ToneStack stack;
            stack.prepare (48000.0, values);
            stack.setKnobs (k.bass, k.mid, k.treble);
            const auto c = toneStackAnalogCoefficients (values, k.bass, k.mid, k.treble);

            // Multiples of 10 Hz, as the measuring window requires.
            for (const double hz : { 50.0, 100.0, 300.0, 1000.0, 3000.0, 6000.0, 10000.0 })
                EXPECT_NEAR (renderedGainDb (stack, hz, 48000.0), toneStackMagnitudeDb (c, warped (hz, 48000.0)), 0.01)
                    << hz << " Hz, r1 " << values.r1 << ", knobs " << k.bass << " " << k.mid << " " << k.treble;
        }
}

TEST (ToneStack, WarpingStaysSmallInTheBand)
{
    const auto c = toneStackAnalogCoefficients (toneStackTweed(), 0.5, 0.5, 0.5);
    ToneStack stack;

    // Without a setKnobs call, matching c also relies on the knobs starting at 0.5.
    stack.prepare (96000.0, toneStackTweed());
    EXPECT_NEAR (renderedGainDb (stack, 1000.0, 96000.0), toneStackMagnitudeDb (c, 1000.0), 0.01);

    stack.prepare (44100.0, toneStackTweed());
    const double offAt5k = renderedGainDb (stack, 5000.0, 44100.0) - toneStackMagnitudeDb (c, 5000.0);
    // 5 kHz lands near 5.22 kHz here. The lower bound of 0.04 dB matters too: a prewarped filter
    // would fail.
    EXPECT_NEAR (std::abs (offAt5k), 0.07, 0.03);
}

TEST (ToneStack, BlocksDcAndClampsKnobs)
{
    ToneStack stack;
    stack.prepare (48000.0, toneStackTweed());
    // Starts away from zero so that the filter has to bring it down.
    float y = 1.0f;
    for (int i = 0; i < 48000; ++i)
        y = stack.processSample (1.0f);
    EXPECT_NEAR (y, 0.0f, 1e-6f);

    ToneStack clamped, edges;
    clamped.prepare (48000.0, toneStackBritish());
    edges.prepare (48000.0, toneStackBritish());
    // NaN counts as 0, like a value below the range.
    clamped.setKnobs (-1.0f, 2.0f, std::nanf (""));
    edges.setKnobs (0.0f, 1.0f, 0.0f);
    EXPECT_EQ (clamped.bass, 0.0);
    EXPECT_EQ (clamped.mid, 1.0);
    EXPECT_EQ (clamped.treble, 0.0);
    // Exact equality of outputs shows that the clamped values reach the filter coefficients, not
    // just the fields.
    for (int i = 0; i < 256; ++i)
    {
        const float x = std::sin (0.1f * static_cast<float> (i));
        ASSERT_EQ (clamped.processSample (x), edges.processSample (x));
    }
}

TEST (ToneStack, SilentUntilPreparedAndResetClearsState)
{
    ToneStack stack;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (stack.processSample (1.0f), 0.0f);

    stack.prepare (48000.0, toneStackTweed());
    ToneStack fresh;
    fresh.prepare (48000.0, toneStackTweed());
    for (int i = 0; i < 100; ++i)
        stack.processSample (10.0f);
    stack.reset();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (stack.processSample (0.25f), fresh.processSample (0.25f));
}

TEST (ToneStack, KnobMovesAndProcessingAllocateNothing)
{
    ToneStack stack;
    stack.prepare (48000.0, toneStackTweed());
    // Opened after prepare, which is therefore free to allocate.
    quarn::test::AllocationScope scope;
    float sum = 0.0f;
    for (int i = 0; i < 1000; ++i)
    {
        stack.setKnobs (0.001f * static_cast<float> (i), 0.5f, 0.3f);
        sum += stack.processSample (0.1f);
    }
    stack.reset();
    // Read before the expectations, whose own allocations would otherwise count.
    const auto allocations = scope.allocations();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
