#include "ampsim/pedals/OpAmpStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{

/** Gain of the amplified part (output minus input) at a frequency, relative to its
    gain at a frequency far below, from small sines so the rails stay linear. */
double amplifiedPartDb (OpAmpStage stage, double rate, double hz)
{
    const int n = (int) rate; // one second
    double sum = 0.0;
    int counted = 0;
    stage.reset();
    for (int i = 0; i < n; ++i)
    {
        const auto x = static_cast<float> (1.0e-6 * std::sin (2.0 * std::numbers::pi * hz * i / rate));
        const double part = (double) stage.processSample (x) - x;
        if (i >= n / 2)
        {
            sum += part * part;
            ++counted;
        }
    }
    return 10.0 * std::log10 (sum / counted / (0.5 * 1.0e-12));
}

TEST (OpAmpStage, BandwidthFallsWithGain)
{
    constexpr double rate = 96000.0;
    struct Case { double gainDb, gbw, cutoffHz; };
    const Case cases[] = { { 60.0, 1.0e6, 1000.0 }, { 40.0, 1.0e6, 10000.0 }, { 6.0, 1.0e7, 0.45 * rate } };
    for (const auto& c : cases)
    {
        OpAmpSettings s;
        s.gainDb = c.gainDb;
        s.gainBandwidthHz = c.gbw;
        s.railVolts = 15.0;
        OpAmpStage stage;
        stage.configure (rate, s);
        const double a = std::pow (10.0, c.gainDb / 20.0) - 1.0;
        const double pass = amplifiedPartDb (stage, rate, c.cutoffHz / 50.0);
        EXPECT_NEAR (pass, 20.0 * std::log10 (a), 0.05) << c.gainDb;
        EXPECT_NEAR (amplifiedPartDb (stage, rate, c.cutoffHz) - pass, -3.01, 0.05) << c.gainDb;
    }
}

TEST (OpAmpStage, UnityGainIsTheRailLimiterAlone)
{
    OpAmpSettings s;
    s.gainDb = 0.0;
    s.railVolts = 4.5;
    OpAmpStage stage;
    stage.configure (96000.0, s);
    for (float x : { 0.0f, 0.3f, -1.0f, 4.0f, -20.0f, 1000.0f })
        EXPECT_NEAR (stage.processSample (x), 4.5f * std::tanh (x / 4.5f), 1.0e-6f) << x;
}

TEST (OpAmpStage, FeedbackDiodesLimitTheAmplifiedPart)
{
    OpAmpSettings s;
    s.gainDb = 60.0;
    s.railVolts = 15.0;
    s.feedbackDiodes = true;
    s.clipper = setupClipperStage (0, 0, 10000.0);
    OpAmpStage stage;
    stage.configure (96000.0, s);
    float peak = 0.0f;
    for (int i = 0; i < 9600; ++i)
    {
        const auto x = static_cast<float> (0.1 * std::sin (2.0 * std::numbers::pi * 200.0 * i / 96000.0));
        peak = std::max (peak, std::abs (stage.processSample (x) - x));
    }
    // The amplified part alone would reach about 15 V; silicon diodes hold it
    // below their end value behind 10 kilohm.
    ClipperTable t;
    t.build (s.clipper);
    EXPECT_GT (peak, 0.5f);
    EXPECT_LE (peak, t.lookup (12.0f) + 0.02f);

    // A gain change keeps the filter state and moves the bandwidth.
    stage.setGainDb (20.0);
    EXPECT_NEAR (stage.linearGain(), 10.0f, 1.0e-5f);
}

} // namespace
} // namespace quarn::ampsim
