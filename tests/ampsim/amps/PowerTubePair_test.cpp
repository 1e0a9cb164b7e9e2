/*
 * Checks a power tube model at three levels: the seeded spread of tube data, the current formulas
 * for a single tube, and the pair built from them. A pair has to be prepared first, which settles
 * the bias and the scale; after that solve gives the unscaled output, while transfer gives it
 * relative to full drive. Both also write a second result through their last argument, so that
 * variable holds the value of the latest call.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/PowerTubePair.h"

#include <cmath>
#include <limits>

namespace quarn::ampsim
{
namespace
{
TEST (TubeSpreadGenerator, ReproducesReferenceDeviations)
{
    // Generated numbers are pinned per seed, so a stored seed keeps giving the same tubes. The
    // expected values have six decimals, hence the tolerance of 2e-6. In class 1 the current width
    // is 0.05: the third tube's 0.938364 is 0.0616 below 1, about 1.23 widths.
    const struct
    {
        std::uint64_t seed;
        std::vector<TubeSpread> expected;
    } cases[] = {
        { 1, { { 0.998588, -0.227920, 1.002062 }, { 0.974690, 0.432143, 0.978771 }, { 0.938364, 0.641695, 1.007472 }, { 1.032709, 2.033328, 1.016948 } } },
        { 2, { { 0.999726, 0.098467, 0.982576 }, { 0.997261, -0.233310, 0.972816 } } },
    };
    for (const auto& c : cases)
    {
        const auto spread = makeTubeSpread (c.seed, static_cast<int> (c.expected.size()), 1);
        ASSERT_EQ (spread.size(), c.expected.size());
        for (size_t i = 0; i < spread.size(); ++i)
        {
            EXPECT_NEAR (spread[i].currentScale, c.expected[i].currentScale, 2e-6) << c.seed << "/" << i;
            EXPECT_NEAR (spread[i].biasOffsetVolts, c.expected[i].biasOffsetVolts, 2e-6) << c.seed << "/" << i;
            EXPECT_NEAR (spread[i].muScale, c.expected[i].muScale, 2e-6) << c.seed << "/" << i;
        }
    }

    EXPECT_TRUE (makeTubeSpread (1, 0, 1).empty());
    EXPECT_TRUE (makeTubeSpread (1, -3, 2).empty());
    EXPECT_EQ (makeTubeSpread (99, 6, 2), makeTubeSpread (99, 6, 2));
}

TEST (TubeSpreadGenerator, DeviatesStayInsideTheirBoundsForEveryClass)
{
    std::uint64_t state = 0xfeedfaceull;
    for (int i = 0; i < 100000; ++i)
    {
        const double g = gaussianDeviate (state);
        ASSERT_GE (g, -2.5);
        ASSERT_LE (g, 2.5);
    }

    // Each row holds the class and its widths for current, bias and mu; class 17 is beyond the
    // last and behaves as class 2.
    const struct
    {
        int matchingClass;
        double current, bias, mu;
    } classes[] = { { 0, 0.02, 0.3, 0.01 }, { 1, 0.05, 1.0, 0.02 }, { 2, 0.12, 3.0, 0.05 }, { 17, 0.12, 3.0, 0.05 } };
    for (const auto& c : classes)
    {
        double largestCurrent = 0.0;
        for (const auto& t : makeTubeSpread (12345, 4000, c.matchingClass))
        {
            ASSERT_LE (std::abs (t.currentScale - 1.0), 2.5 * c.current + 1e-12);
            ASSERT_LE (std::abs (t.biasOffsetVolts), 2.5 * c.bias + 1e-12);
            ASSERT_LE (std::abs (t.muScale - 1.0), 2.5 * c.mu + 1e-12);
            largestCurrent = std::max (largestCurrent, std::abs (t.currentScale - 1.0));
        }
        // Out of 4000 tubes one must reach past 1.5 widths, which tells the classes apart: class 1
        // has to exceed 0.075, more than the 0.05 that class 0 can reach, and stays within 0.125,
        // less than the 0.18 that class 2 has to exceed.
        EXPECT_GT (largestCurrent, 1.5 * c.current) << "class " << c.matchingClass; // the class sets the width
    }
}

PentodeConstants sixL6() { return PentodeConstants::of (ampsim::PowerTubeSettings {}); }

TEST (PentodeLaw, PlateCurrentFollowsItsLimits)
{
    const auto t = sixL6();
    const TubeSpread nominal;
    EXPECT_EQ (korenPentodePlateCurrent (-20.0, 0.0, 450.0, t, nominal), 0.0);
    EXPECT_EQ (korenPentodePlateCurrent (-20.0, -5.0, 450.0, t, nominal), 0.0);
    EXPECT_EQ (korenPentodePlateCurrent (-20.0, 450.0, 0.0, t, nominal), 0.0);
    EXPECT_EQ (korenScreenCurrent (-100.0, 450.0, t, nominal), 0.0);

    // The plate dependence is atan(Vpk / kvb): at Vpk = kvb half of the saturated current.
    const double high = korenPentodePlateCurrent (-20.0, 1.0e12, 450.0, t, nominal);
    // high is taken at 1e12 V, where atan is practically pi/2; at kvb it is atan(1) = pi/4.
    EXPECT_NEAR (korenPentodePlateCurrent (-20.0, t.kvb, 450.0, t, nominal), 0.5 * high, 1e-9 * high);

    // The spread scales the current, shifts the grid and scales mu.
    const double base = korenPentodePlateCurrent (-30.0, 400.0, 450.0, t, nominal);
    EXPECT_NEAR (korenPentodePlateCurrent (-30.0, 400.0, 450.0, t, { 1.1, 0.0, 1.0 }), 1.1 * base, 1e-12);
    // A positive bias offset adds to the grid voltage: -32 V with an offset of 2 V acts like -30
    // V, so the current equals base.
    EXPECT_NEAR (korenPentodePlateCurrent (-32.0, 400.0, 450.0, t, { 1.0, 2.0, 1.0 }), base, 1e-12);
    EXPECT_LT (korenPentodePlateCurrent (-30.0, 400.0, 450.0, t, { 1.0, 0.0, 1.05 }), base); // 1 / (muScale mu) shrinks
}

TEST (PowerTubePair, FindsTheBiasForTheIdleCurrent)
{
    ampsim::PowerTubeSettings s;
    s.plateVolts = 450.0;
    s.screenVolts = 450.0;
    s.idleAmps = 0.035;
    PowerTubePair pair;
    pair.prepare (s);
    EXPECT_NEAR (pair.biasVolts(), 49.17, 0.01);

    const auto t = sixL6();
    // The idle current covers plate and screen together: 0.0342 + 0.00079 is about the 0.035 A
    // asked for. biasVolts is a positive size and is negated to get the grid voltage.
    EXPECT_NEAR (korenPentodePlateCurrent (-pair.biasVolts(), 450.0, 450.0, t, {}), 0.0342, 0.0001);
    EXPECT_NEAR (korenScreenCurrent (-pair.biasVolts(), 450.0, t, {}), 0.00079, 0.00001);

    // With no idle current given, the bias is taken from biasVolts but raised to at least 1 V, so
    // 0.3 becomes 1.0.
    s.idleAmps = 0.0;
    s.biasVolts = 0.3;
    pair.prepare (s);
    EXPECT_DOUBLE_EQ (pair.biasVolts(), 1.0);
    EXPECT_FLOAT_EQ (pair.shiftMaximum(), 0.6f);
}

TEST (PowerTubePair, PushPullIsSymmetricAndNormalised)
{
    ampsim::PowerTubeSettings s; // 6L6GC pair, 450 V, 45 V bias
    PowerTubePair pair;
    pair.prepare (s);
    const double bias = pair.biasVolts();
    EXPECT_DOUBLE_EQ (bias, 45.0);

    double supply = 0.0;
    EXPECT_NEAR (pair.solve (0.0, 0.0, supply), 0.0, 1e-9);
    EXPECT_NEAR (supply, pair.idleSupplyCurrent(), 1e-12);
    EXPECT_NEAR (pair.idleSupplyCurrentPerTube(), pair.idleSupplyCurrent() / 4.0, 1e-15);
    EXPECT_NEAR (pair.solve (bias, 0.0, supply), pair.normalisation(), 1e-9);
    EXPECT_NEAR (pair.solve (-bias, 0.0, supply), -pair.normalisation(), 1e-9);

    float slope = 0.0f;
    // transfer is scaled by the normalisation, so a drive as large as the bias gives 1. Its
    // tolerance is wider than that of solve because the values come from a table.
    EXPECT_NEAR (pair.transfer (static_cast<float> (bias), 0.0f, slope), 1.0f, 2e-3f);
    EXPECT_NEAR (pair.transfer (static_cast<float> (-bias), 0.0f, slope), -1.0f, 2e-3f);
    EXPECT_NEAR (pair.transfer (0.0f, 0.0f, slope), 0.0f, 1e-3f);
    EXPECT_GT (slope, 0.0f);
    // supplyCurrent counts from idle and is 0 without drive, whereas solve reports the full
    // current, idle part included.
    EXPECT_NEAR (pair.supplyCurrent (0.0f, 0.0f), 0.0f, 1e-3f);
    EXPECT_GT (pair.supplyCurrent (static_cast<float> (bias), 0.0f), 0.0f); // drive draws more current

    // More bias shift means less output for the same drive.
    EXPECT_LT (pair.transfer (10.0f, pair.shiftMaximum(), slope), pair.transfer (10.0f, 0.0f, slope));
}

TEST (PowerTubePair, SingleEndedOutputIsPlateCurrentAboveIdle)
{
    ampsim::PowerTubeSettings s;
    s.topology = 1;
    s.tubesPerSide = 2;
    s.idleAmps = 0.04;
    s.spread = makeTubeSpread (7, 2, 2);
    PowerTubePair pair;
    pair.prepare (s);

    double supply = 0.0;
    EXPECT_NEAR (pair.solve (0.0, 0.0, supply), 0.0, 1e-7);
    EXPECT_GT (pair.solve (10.0, 0.0, supply), 0.0);
    EXPECT_LT (pair.solve (-10.0, 0.0, supply), 0.0);
    // A single-ended stage has one side, so two tubes share the current, not four, and the spread
    // needs two entries.
    EXPECT_NEAR (pair.idleSupplyCurrentPerTube(), pair.idleSupplyCurrent() / 2.0, 1e-15);
    float slope = 0.0f;
    EXPECT_NEAR (pair.transfer (static_cast<float> (pair.biasVolts()), 0.0f, slope), 1.0f, 2e-3f);
}

TEST (PowerTubePair, MismatchedTubesLeaveAnIdleImbalance)
{
    ampsim::PowerTubeSettings s;
    // The first two entries belong to side A and the last two to side B. 1.1 against 0.9 leaves a
    // positive difference with no drive.
    s.spread = { { 1.1, 0.0, 1.0 }, { 1.1, 0.0, 1.0 }, { 0.9, 0.0, 1.0 }, { 0.9, 0.0, 1.0 } };
    PowerTubePair pair;
    pair.prepare (s);
    double supply = 0.0;
    EXPECT_GT (pair.solve (0.0, 0.0, supply), 1e-4); // side A draws more
}

TEST (PowerTubePair, TableLookupsAreSafeForAnyInput)
{
    PowerTubePair unprepared;
    float slope = 1.0f;
    EXPECT_EQ (unprepared.transfer (1.0f, 0.0f, slope), 0.0f);
    EXPECT_EQ (slope, 0.0f);

    PowerTubePair pair;
    pair.prepare ({});
    // NaN compares false with everything, so a limit built from comparisons alone can pass it on
    // to a table index. The loops try the 36 pairings of drive and shift.
    const float inputs[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f };
    for (float drive : inputs)
        for (float shift : inputs)
        {
            const float out = pair.transfer (drive, shift, slope);
            EXPECT_TRUE (std::isfinite (out)) << drive << " " << shift;
            EXPECT_TRUE (std::isfinite (slope));
            EXPECT_LE (std::abs (out), 4.0f);
            EXPECT_TRUE (std::isfinite (pair.supplyCurrent (drive, shift)));
        }
}
} // namespace
} // namespace quarn::ampsim
