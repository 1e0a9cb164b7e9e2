/*
 * Checks the element values, time stepping, core saturation and output filter of
 * OutputTransformer. designWith supplies a common design and the tests vary its speakers or filter
 * settings; prepare derives the elements, all referred to the primary, and one set of step
 * matrices for each configuration. The stepping tests carry the state vector themselves,
 * multiplying it by the matrices, and compare the outcome with derivatives or with the expected
 * steady state.
 */
#include "ampsim/amps/OutputTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quarn::ampsim;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The tests repeat 3400, 40, 470 and 96000 as literals in their expected values, so a change
    // here has to be made there too.
    TransformerDesign designWith (std::vector<SpeakerLoad> loads)
    {
        TransformerDesign d;
        d.plateLoadOhms = 3400.0;
        d.lowHz = 40.0;
        d.highHz = 9000.0;
        d.plateVolts = 470.0;
        d.sampleRate = 96000.0;
        d.loads = std::move (loads);
        return d;
    }

    // The leading 6.5 is the resistance that re is derived from, and the closing 8.0 is the
    // nominal impedance used to reflect the load.
    const SpeakerLoad eightOhm { 6.5, 6e-4, 100.0, 8.0, 0.8, 8.0 };
}

TEST (CoupledTransformer, ElementValuesReferToThePrimary)
{
    struct Case
    {
        std::vector<SpeakerLoad> loads;
        double ratioOfReflected;
    };
    const SpeakerLoad sixteen { 12.0, 8e-4, 80.0, 5.0, 0.6, 16.0 };
    // Each ratio is the sum of 1 / nominal impedance, as the speakers are in parallel: 1/8, then
    // 1/8 + 1/8, then 1/8 + 1/16 = 0.1875.
    for (const auto& c : { Case { { eightOhm }, 0.125 }, Case { { eightOhm, eightOhm }, 0.25 }, Case { { eightOhm, sixteen }, 0.125 + 0.0625 } })
    {
        OutputTransformer t;
        t.prepare (designWith (c.loads));
        EXPECT_EQ (t.loadCount(), (int) c.loads.size());
        // Three states belong to the transformer itself and each speaker adds three more, so two
        // speakers make nine.
        EXPECT_EQ (t.stateCount(), 3 + 3 * (int) c.loads.size());
        EXPECT_NEAR (t.impedanceRatio(), t.reflectedOhms() * c.ratioOfReflected, 1e-9);

        // The core loss across the primary in parallel with the winding and the reflected
        // load in series is the plate load.
        const double series = t.windingOhms() + t.reflectedOhms();
        // Worked through: a core loss of 340000 ohms leaves 3400 / 0.99 = 3434.3 for the series
        // branch; less the winding's 170 that reflects 3264.3 ohms, or a ratio of 408.04 for a
        // single 8 ohm speaker.
        EXPECT_NEAR (1.0 / (1.0 / series + 1.0 / t.coreLossOhms()), 3400.0, 1e-6);
        EXPECT_NEAR (t.windingOhms(), 0.05 * 3400.0, 1e-9);
        EXPECT_NEAR (t.coreLossOhms(), 100.0 * 3400.0, 1e-6);
        EXPECT_NEAR (t.magnetisingHenry(), 3400.0 / (2.0 * pi * 40.0), 1e-9);
        EXPECT_NEAR (t.windingCapacitance(), 4e-6 / 3400.0, 1e-18);
        // The leakage follows from the capacitance and the reflected load, L = C R² / 4, which
        // comes to about 3.13 mH here.
        EXPECT_NEAR (t.leakageInductance(), t.windingCapacitance() * 0.25 * t.reflectedOhms() * t.reflectedOhms(), 1e-12);
        EXPECT_NEAR (t.loadElements (0).re, 6.5 * t.impedanceRatio(), 1e-9);
        EXPECT_NEAR (t.loadElements (0).eddy, 5.0 * 6.5 * t.impedanceRatio(), 1e-6);
    }
}

TEST (CoupledTransformer, LowQualityFactorsAreRaisedToTheirFloors)
{
    auto low = eightOhm;
    low.mechanicalQ = 0.05;
    low.electricalQ = 0.01;
    auto floor = eightOhm;
    floor.mechanicalQ = 0.2;
    floor.electricalQ = 0.05;

    OutputTransformer a, b;
    a.prepare (designWith ({ low }));
    b.prepare (designWith ({ floor }));
    EXPECT_DOUBLE_EQ (a.loadElements (0).res, b.loadElements (0).res);
    EXPECT_DOUBLE_EQ (a.loadElements (0).lces, b.loadElements (0).lces);
    EXPECT_DOUBLE_EQ (a.loadElements (0).cmes, b.loadElements (0).cmes);
    // The floors 0.2 and 0.05 give 6.5 * 4 = 26 ohms before the impedance ratio is applied.
    EXPECT_NEAR (b.loadElements (0).res, 6.5 * 0.2 / 0.05 * b.impedanceRatio(), 1e-6);
}

TEST (CoupledTransformer, EveryStepSizeFollowsTheTrapezoidalRule)
{
    // x_new = Ad x + Bd (I_prev + I) must satisfy (x_new - x) / h = (f (x_new, I) + f (x, I_prev)) / 2.
    OutputTransformer t;
    // The second speaker differs from the first, so a mix-up between their blocks of three states
    // would show.
    t.prepare (designWith ({ eightOhm, { 7.0, 1e-3, 75.0, 4.0, 0.4, 8.0 } }));
    const int n = t.stateCount();
    ASSERT_EQ (n, 9);

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    // Rough magnitudes for the states, the three common ones and then three per speaker, so that
    // large and small ones both weigh in the check.
    const double scale[9] = { 100.0, 0.05, 0.05, 0.01, 1.0, 0.01, 0.01, 1.0, 0.01 };

    for (int c = 0; c < OutputTransformer::configurationCount; ++c)
    {
        const auto& cfg = t.configuration (c);
        // Each configuration halves the step of the one before: c = 0 steps at 96 kHz, c = 1 at
        // 192 kHz.
        EXPECT_DOUBLE_EQ (cfg.h, 1.0 / 96000.0 / (1 << c));
        EXPECT_DOUBLE_EQ (cfg.z, cfg.bd[0]);

        double x[9], xn[9], f0[9], f1[9];
        for (int i = 0; i < n; ++i)
            x[i] = dist (rng) * scale[i];
        const double iPrev = 0.02 * dist (rng), iNow = 0.02 * dist (rng);

        for (int r = 0; r < n; ++r)
        {
            double acc = cfg.bd[(size_t) r] * (iPrev + iNow);
            // ad is stored row by row with a stride of maxStates, not n, so the offset stays the
            // same however many speakers are connected.
            for (int k = 0; k < n; ++k)
                acc += cfg.ad[(size_t) (r * OutputTransformer::maxStates + k)] * x[k];
            xn[r] = acc;
        }
        t.derivatives (x, iPrev, f0);
        t.derivatives (xn, iNow, f1);
        for (int r = 0; r < n; ++r)
        {
            const double lhs = (xn[r] - x[r]) / cfg.h;
            const double rhs = 0.5 * (f0[r] + f1[r]);
            EXPECT_NEAR (lhs, rhs, 1e-6 * (std::abs (rhs) + std::abs (f0[r]) + 1.0)) << "configuration " << c << " state " << r;
        }

        double gy = 0.0;
        for (int r = 0; r < n; ++r)
            gy += cfg.c[(size_t) r] * cfg.bd[(size_t) r];
        // gy is how far the output moves per ampere of I_prev + I, the product of the output row
        // and bd.
        EXPECT_NEAR (cfg.gy, gy, 1e-12 * (1.0 + std::abs (gy)));
    }
}

TEST (CoupledTransformer, DirectCurrentSettlesInTheMagnetisingInductance)
{
    OutputTransformer t;
    t.prepare (designWith ({ eightOhm }));
    const auto& cfg = t.configuration (0);
    const int n = t.stateCount();
    double x[9] {};
    const double current = 0.01;
    double load = 0.0;
    for (int step = 0; step < 96000 * 2; ++step)
    {
        double next[9];
        for (int r = 0; r < n; ++r)
        {
            // bd multiplies the sum of the previous and the present current; both are the same
            // constant here, hence the 2.0.
            double acc = cfg.bd[(size_t) r] * 2.0 * current;
            for (int k = 0; k < n; ++k)
                acc += cfg.ad[(size_t) (r * OutputTransformer::maxStates + k)] * x[k];
            next[r] = acc;
        }
        // The new state is collected in next first, because each row still needs the old values of
        // all the others.
        std::copy (next, next + n, x);
        load = t.loadVoltage (x);
    }
    // At steady state the magnetising branch carries the whole current, so the primary voltage and
    // the speaker voltage have died away to zero.
    EXPECT_NEAR (x[1], current, 1e-6);
    EXPECT_NEAR (x[0], 0.0, 1e-4);
    EXPECT_NEAR (load, 0.0, 1e-4);
}

TEST (CoupledTransformer, SaturationAndOutputFilter)
{
    auto d = designWith ({ eightOhm });
    d.saturationHz = 0.0;
    OutputTransformer none;
    none.prepare (d);
    for (double im : { 0.0, 0.01, 1.0, 100.0, -50.0 })
        EXPECT_EQ (none.saturationCurrent (im), 0.0) << im;

    d.saturationHz = 60.0;
    OutputTransformer sat;
    sat.prepare (d);
    EXPECT_NEAR (sat.saturationFlux(), 1.8 * 470.0 / (2.0 * pi * 60.0), 1e-9);
    const double small = sat.saturationCurrent (0.001), large = sat.saturationCurrent (0.01);
    EXPECT_GT (small, 0.0);
    EXPECT_NEAR (large / small, 1.0e5, 1.0); // grows with the fifth power until the cap
    EXPECT_EQ (sat.saturationCurrent (-0.01), -large);
    const double beyond = 10.0 * sat.saturationFlux() / sat.magnetisingHenry();
    // Ten times the saturation flux is beyond the cap: the flux ratio is held at 2.5, so the
    // current is 2.5^4 = 39.06 times the magnetising current and grows linearly from there.
    EXPECT_NEAR (sat.saturationCurrent (beyond), beyond * std::pow (2.5, 4.0), 1e-9 * beyond);

    struct Case
    {
        double highHz;
        bool antiAliasing;
        double expectedHz; // 0: from the formula
    };
    // 40000 Hz lies above the interpolation's own corner of about 21600 Hz, where the formula has
    // no real root, so the upper limit of 43200 Hz is expected. 100 Hz is first raised to 500 Hz.
    for (const auto& c : { Case { 9000.0, false, 0.0 }, Case { 9000.0, true, 0.0 }, Case { 40000.0, false, 0.45 * 96000.0 },
                           Case { 100.0, false, 0.0 } })
    {
        d.highHz = c.highHz;
        d.antiAliasing = c.antiAliasing;
        OutputTransformer f;
        f.prepare (d);
        ASSERT_TRUE (f.hasOutputFilter());
        double expected = c.expectedHz;
        if (expected == 0.0)
        {
            const double corner = std::clamp (c.highHz, 500.0, 0.45 * 96000.0);
            const double bq = 96000.0 / (std::sqrt (c.antiAliasing ? 3.0 : 2.0) * pi);
            // For 9000 Hz this gives about 9900 Hz, or about 10460 Hz with anti-aliasing, whose
            // interpolation corner is lower.
            expected = 1.0 / std::sqrt (1.0 / (corner * corner) - 1.0 / (bq * bq));
            EXPECT_GT (expected, corner); // pre-compensates the sub-step interpolation
        }
        EXPECT_NEAR (f.outputFilterHz(), expected, 1e-6 * expected) << c.highHz;
        // The filter adds B times the present and the previous input to A times its last output,
        // so its gain at DC is 2B / (1 - A), which is 1 when 2B + A = 1.
        EXPECT_NEAR (f.outputFilterB() * 2.0 + f.outputFilterA(), 1.0, 1e-12); // unity at DC
    }

    d.outputFilter = false;
    OutputTransformer off;
    off.prepare (d);
    EXPECT_FALSE (off.hasOutputFilter());
}
