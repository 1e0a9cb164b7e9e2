#include <gtest/gtest.h>

#include "ampsim/amps/TriodeStage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quarn::ampsim
{
namespace
{
constexpr double twoPi = 6.283185307179586;

StageParameters twelveAX7Stage()
{
    StageParameters p; // 300 V, 100 k, 1.5 k bypassed
    return p;
}

TEST (TriodeLaw, KorenCurrentReferenceValues)
{
    const TubeConstants t;
    EXPECT_NEAR (korenTriodeCurrent (0.0, 250.0, t), 6.81e-3, 0.01e-3);
    EXPECT_NEAR (korenTriodeCurrent (-2.0, 250.0, t), 0.952e-3, 0.001e-3);
    EXPECT_EQ (korenTriodeCurrent (0.0, 0.0, t), 0.0);
    EXPECT_EQ (korenTriodeCurrent (0.0, -10.0, t), 0.0);
    EXPECT_LT (korenTriodeCurrent (-50.0, 250.0, t), 1e-30); // far beyond cutoff
}

TEST (TriodeLaw, GridCurrentOnlyNearAndAboveZero)
{
    EXPECT_EQ (gridCurrent (-3.381).current, 0.0);
    EXPECT_EQ (gridCurrent (-3.381).derivative, 0.0);
    EXPECT_EQ (gridCurrent (-10.0).current, 0.0);
    EXPECT_GT (gridCurrent (-3.37).current, 0.0);
    EXPECT_LT (gridCurrent (-1.5).current, 1e-9);

    // The derivative is the slope of the current, on both sides of the v = 30 switch.
    for (double vgk : { -0.8, -0.3, 0.0, 1.0, 1.9, 2.5 })
    {
        const double h = 1e-6;
        const double numeric = (gridCurrent (vgk + h).current - gridCurrent (vgk - h).current) / (2 * h);
        EXPECT_NEAR (gridCurrent (vgk).derivative, numeric, 1e-6 * std::max (1.0, numeric) + 1e-9) << vgk;
    }
    EXPECT_NEAR (gridCurrent (2.5).current, 6e-4 * std::pow (3.0, 1.5), 1e-12);
}

TEST (TriodeStage, TwelveAX7OperatingPointAndGain)
{
    const auto p = twelveAX7Stage();
    const TubeConstants t;
    const double vk = solveCathodeVoltage (0.0, p, t, 0.0);
    const double vp = solvePlateVoltage (0.0, vk, p, t, 0.0);
    EXPECT_NEAR (vk, 1.463, 0.001);
    EXPECT_NEAR (vp, 202.45, 0.01);
    EXPECT_NEAR ((300.0 - vp) / 100000.0, 0.976e-3, 0.001e-3);
    EXPECT_NEAR (smallSignalGain (p, t, true, 0.0), 61.4, 0.05);
    EXPECT_NEAR (smallSignalGain (p, t, false, 0.0), 32.0, 0.05);

    TriodeStage stage;
    stage.prepare (96000.0, p, t);
    EXPECT_NEAR (stage.idleCathodeVolts(), 1.463, 0.001);
    EXPECT_NEAR (stage.restPlateVolts(), 202.45, 0.01);
    EXPECT_NEAR (stage.gain(), 61.4, 0.05);
    EXPECT_DOUBLE_EQ (stage.outputOhms(), 100000.0);
    EXPECT_NEAR (stage.transferAt (0.0f), 202.45f, 0.05f);
    EXPECT_LT (stage.cutoffGridVolts(), -1.5);
    EXPECT_GT (stage.cutoffGridVolts(), -6.0);
    EXPECT_GE (stage.transferAt (static_cast<float> (stage.cutoffGridVolts()) - 1.0f), 0.99f * 300.0f);
}

TEST (LongTailedPair, ReferenceOperatingPoint)
{
    LongTailedPairDesign d; // 300 V, 100 k, other 0, 1 k, 47 k, 220 k
    const auto point = longTailedPairOperatingPoint (d, TubeConstants {});
    EXPECT_NEAR (point.current, 0.656e-3, 0.001e-3);
    EXPECT_NEAR (point.gainA, 25.03, 0.01);
    EXPECT_NEAR (point.gainB, 24.32, 0.01);
    EXPECT_NEAR (0.5 * (point.gainA + point.gainB), 24.67, 0.01);
    EXPECT_NEAR (point.plateVolts, 300.0 - point.current * 100000.0, 1e-9);
    EXPECT_NEAR (point.tailVolts, 2.0 * point.current * 48000.0, 1e-9);
    EXPECT_NEAR (point.mu, 100.0, 10.0);
    EXPECT_GT (point.rp, 30000.0);
}

//==============================================================================
// Offline renders.

struct Tone
{
    double amplitude = 0.0; // of the fundamental
    double distortion = 0.0; // harmonics 2..6 over the fundamental
    double mean = 0.0;
    bool finite = true;
};

double amplitudeAt (const std::vector<float>& y, size_t start, double cyclesPerSample, int harmonic)
{
    double re = 0.0, im = 0.0;
    for (size_t n = start; n < y.size(); ++n)
    {
        const double phase = twoPi * cyclesPerSample * harmonic * static_cast<double> (n);
        re += y[n] * std::cos (phase);
        im += y[n] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / static_cast<double> (y.size() - start);
}

// Plays a sine (plus an optional DC offset) for one second, measures the last half.
Tone render (TriodeStage& stage, double rate, double amplitude, double hz, double offset = 0.0)
{
    stage.reset();
    const auto length = static_cast<size_t> (rate);
    std::vector<float> y (length);
    for (size_t n = 0; n < length; ++n)
        y[n] = stage.processSample (static_cast<float> (offset + amplitude * std::sin (twoPi * hz * static_cast<double> (n) / rate)));

    Tone tone;
    const size_t start = length / 2; // a whole number of periods for the frequencies used
    for (size_t n = start; n < length; ++n)
        tone.finite = tone.finite && std::isfinite (y[n]);
    tone.mean = std::accumulate (y.begin() + static_cast<long> (start), y.end(), 0.0) / static_cast<double> (length - start);
    tone.amplitude = amplitudeAt (y, start, hz / rate, 1);
    double harmonics = 0.0;
    for (int h = 2; h <= 6; ++h)
        harmonics += std::pow (amplitudeAt (y, start, hz / rate, h), 2.0);
    tone.distortion = std::sqrt (harmonics) / std::max (tone.amplitude, 1e-30);
    return tone;
}

TEST (TriodeStageRender, SmallSignalGainMatchesTheOperatingPoint)
{
    // A first stage (no coupling capacitor in front) driven from a stiff source: at
    // 3 kHz the cathode capacitor's reactance and the anti-aliasing average cost well
    // under 1 % of gain. (Behind a coupling capacitor, that capacitor and the Miller
    // capacitance divide the signal as in the circuit.)
    for (double rate : { 96000.0, 192000.0, 384000.0 })
    {
        TriodeStage stage;
        stage.prepare (rate, twelveAX7Stage(), TubeConstants {});
        const auto tone = render (stage, rate, 0.001, 3000.0);
        EXPECT_NEAR (tone.amplitude / 0.001, 61.4, 0.01 * 61.4) << rate;
        EXPECT_LT (tone.distortion, 0.01);
    }
}

TEST (TriodeStageRender, SweepDistortsMoreWithLevelStaysFiniteAndBlocksDc)
{
    const double rate = 192000.0;
    TriodeStage stage;
    auto p = twelveAX7Stage();
    p.inputCouplingHz = 20.0;
    stage.prepare (rate, p, TubeConstants {});
    stage.setSourceOhms (10000.0);

    double lastDistortion = -1.0;
    for (double level : { 0.01, 0.03, 0.1, 0.3, 1.0, 3.0, 10.0 })
    {
        const auto tone = render (stage, rate, level, 500.0);
        ASSERT_TRUE (tone.finite) << level;
        EXPECT_GT (tone.distortion, lastDistortion) << level;
        lastDistortion = tone.distortion;

        // The plate swings at most from cutoff (the supply) to near 0 V.
        EXPECT_LT (tone.amplitude, 300.0) << level;

        // A DC offset at the input is blocked by the coupling capacitor.
        const auto shifted = render (stage, rate, level, 500.0, 2.0);
        EXPECT_NEAR (shifted.amplitude, tone.amplitude, 0.01 * tone.amplitude + 1e-4) << level;
        EXPECT_NEAR (shifted.mean, tone.mean, 0.02 * tone.amplitude + 1e-3) << level;
    }
    EXPECT_GT (lastDistortion, 0.2); // 10 V drives the stage hard into both limits
}

TEST (TriodeStageRender, ConstantInputSettlesToZeroWhenCoupled)
{
    TriodeStage stage;
    auto p = twelveAX7Stage();
    p.inputCouplingHz = 20.0;
    stage.prepare (96000.0, p, TubeConstants {});
    float y = 0.0f;
    for (int n = 0; n < 96000; ++n)
        y = stage.processSample (0.5f);
    EXPECT_NEAR (y, 0.0f, 0.01f);
}

TEST (TriodeStageRender, SteadyDriveUsesTheTableNotATinyDifference)
{
    // Uncoupled: a constant grid drive is held, consecutive drives are equal.
    TriodeStage stage;
    stage.prepare (96000.0, twelveAX7Stage(), TubeConstants {});
    float y = 0.0f;
    for (int n = 0; n < 20000; ++n)
        y = stage.processSample (-0.5f);
    EXPECT_TRUE (std::isfinite (y));
    const float expected = stage.transferAt (stage.gridVolts()) - stage.transferAt (0.0f);
    EXPECT_NEAR (y, expected, 0.05f);
    // The cathode capacitor is open for DC: the plate rises by the unbypassed gain.
    EXPECT_NEAR (y, 0.5 * smallSignalGain (twelveAX7Stage(), TubeConstants {}, false, 0.0), 1.0);
}

TEST (TriodeStageRender, FollowerLimitsTheUpwardSwingToAtLeastOneVolt)
{
    auto p = twelveAX7Stage();
    p.followerHeadroomVolts = 500.0; // leaves no swing: the limit floors at 1 V
    TriodeStage stage;
    stage.prepare (96000.0, p, TubeConstants {});
    float largest = 0.0f;
    for (int n = 0; n < 4000; ++n)
        largest = std::max (largest, stage.processSample (-10.0f));
    EXPECT_GT (largest, 0.5f);
    EXPECT_LE (largest, 1.0f);
}

TEST (TriodeStageRender, PartialCathodeBypassShelvesTheGain)
{
    const double rate = 96000.0;
    auto p = twelveAX7Stage();
    p.cathodeBypassHz = 300.0;
    TriodeStage stage;
    stage.prepare (rate, p, TubeConstants {});
    const double low = render (stage, rate, 0.001, 20.0).amplitude / 0.001;
    const double high = render (stage, rate, 0.001, 6000.0).amplitude / 0.001;
    const TubeConstants t;
    EXPECT_NEAR (low, smallSignalGain (p, t, false, 0.0), 0.1 * low);
    EXPECT_NEAR (high, smallSignalGain (p, t, true, 0.0), 0.05 * high);
}

TEST (TriodeStageRender, PlateBypassCapacitorRollsOffTheTop)
{
    const double rate = 384000.0; // keeps the anti-aliasing average out of the measurement
    auto p = twelveAX7Stage();
    p.plateBypassFarads = 100e-12; // 15.9 kHz with 100 k
    TriodeStage stage;
    stage.prepare (rate, p, TubeConstants {});
    const double at1k = render (stage, rate, 0.001, 1000.0).amplitude;
    const double at16k = render (stage, rate, 0.001, 16000.0).amplitude;
    EXPECT_NEAR (at16k / at1k, 1.0 / std::sqrt (2.0), 0.05);
}

TEST (TriodeStage, PentodeStageWithScreenResistor)
{
    auto p = twelveAX7Stage();
    p.plateResistorOhms = 100000.0;
    p.cathodeResistorOhms = 2200.0;
    p.screenResistorOhms = 1000000.0;
    const auto ef86 = ampsim::preampTubeConstants ("EF86");
    TriodeStage stage;
    stage.prepare (96000.0, p, ef86);
    EXPECT_GT (stage.screenVolts(), 10.0);
    EXPECT_LT (stage.screenVolts(), 300.0);
    EXPECT_GT (stage.restPlateVolts(), 10.0);
    EXPECT_LT (stage.restPlateVolts(), 300.0);
    EXPECT_GT (stage.gain(), 20.0);
    EXPECT_GT (pentodeScreenCurrent (-1.0, 100.0, ef86, stage.screenVolts()), 0.0);
    EXPECT_EQ (pentodeScreenCurrent (-1.0, 100.0, TubeConstants {}, 300.0), 0.0);
}

TEST (TriodeStage, NonFiniteAndHugeInputsNeverLeaveTheTables)
{
    TriodeStage unprepared;
    EXPECT_EQ (unprepared.processSample (1.0f), 0.0f);

    auto p = twelveAX7Stage();
    p.inputCouplingHz = 20.0;
    p.plateBypassFarads = 1e-9;
    p.cathodeBypassHz = 200.0;
    TriodeStage stage;
    stage.prepare (96000.0, p, TubeConstants {});
    const float inputs[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f, -1e30f };
    for (float x : inputs)
    {
        for (int n = 0; n < 64; ++n)
            (void) stage.processSample (x);
        (void) stage.transferAt (x);

        // After a reset the stage plays normally again.
        stage.reset();
        float y = 0.0f;
        for (int n = 0; n < 64; ++n)
            y = stage.processSample (0.0f);
        EXPECT_NEAR (y, 0.0f, 1e-3f) << x;
    }
}

TEST (TriodeStageRender, ResetPlaysLikeAFreshStageAfterTheSourceChanged)
{
    // The engine moves the source resistance of a stage every block; a reset must leave
    // nothing of the last solve behind, whatever the source was then. Both renders start
    // into grid current at once.
    auto p = twelveAX7Stage();
    p.inputCouplingHz = 20.0;
    p.gridStopperOhms = 68000.0;
    auto play = [] (TriodeStage& stage, size_t length)
    {
        std::vector<float> y (length);
        for (size_t n = 0; n < length; ++n)
            y[n] = stage.processSample (static_cast<float> (4.0 * std::cos (twoPi * 0.003 * static_cast<double> (n))));
        return y;
    };

    TriodeStage played, fresh;
    played.prepare (192000.0, p, TubeConstants {});
    played.setSourceOhms (2000.0);
    (void) play (played, 3000);
    played.setSourceOhms (400000.0);
    played.reset();

    fresh.prepare (192000.0, p, TubeConstants {});
    fresh.setSourceOhms (400000.0);

    const auto a = play (played, 2000);
    const auto b = play (fresh, 2000);
    EXPECT_GT (std::abs (*std::min_element (b.begin(), b.end())), 10.0f);
    for (size_t n = 0; n < a.size(); ++n)
        ASSERT_EQ (a[n], b[n]) << n;
}

// At rest (after prepare, after a reset, whatever the source) a stage gives exactly 0: its
// states start at the operating point the per-sample step itself holds, grid current
// included, and the output is the swing from there. A stage of every kind, as a first
// stage (no coupling capacitor) and behind one, driven from a stiff and a soft source.
TEST (TriodeStageRender, AtRestEveryKindOfStageGivesExactlyZero)
{
    struct Kind
    {
        const char* name;
        StageParameters p;
        TubeConstants tube;
    };
    std::vector<Kind> kinds;
    auto add = [&] (const char* name, auto&& edit, const char* tube = "12AX7")
    {
        auto p = twelveAX7Stage();
        edit (p);
        kinds.push_back ({ name, p, ampsim::preampTubeConstants (tube) });
    };
    add ("bypassed by its capacitor", [] (StageParameters& p) { p.plateResistorOhms = 220000.0; p.cathodeBypassFarads = 25e-6; });
    add ("grid current at rest", [] (StageParameters& p) { p.cathodeResistorOhms = 820.0; });
    add ("partly bypassed", [] (StageParameters& p) { p.cathodeBypassHz = 88.4; });
    add ("unbypassed", [] (StageParameters& p) { p.cathodeBypassed = false; p.cathodeResistorOhms = 10000.0; });
    add ("follower and plate capacitor", [] (StageParameters& p) { p.followerHeadroomVolts = 45.0; p.plateBypassFarads = 470e-12; });
    add ("pentode", [] (StageParameters& p) { p.screenResistorOhms = 2.2e6; }, "EF86");
    for (const auto& kind : kinds)
        for (double coupling : { 0.0, 20.0 })
            for (double source : { 1.0, 10000.0, 1.0e6 })
            {
                auto p = kind.p;
                p.inputCouplingHz = coupling;
                TriodeStage stage;
                stage.prepare (96000.0, p, kind.tube);
                stage.setSourceOhms (source);
                stage.reset();
                double worst = 0.0;
                for (int n = 0; n < 4800; ++n)
                    worst = std::max (worst, (double) std::abs (stage.processSample (0.0f)));
                EXPECT_EQ (worst, 0.0) << kind.name << ", coupling " << coupling << " Hz, source " << source;
            }
}

// Driven through a coupling capacitor from a gain control turned to an end (a source of
// an ohm), the grid node is stiff; after grid current its voltage comes back to rest
// instead of ringing from sample to sample at half the sample rate.
TEST (TriodeStageRender, StiffGridSettlesAfterGridCurrent)
{
    auto p = twelveAX7Stage();
    p.inputCouplingHz = 25.0;
    p.cathodeBypassed = false;
    p.cathodeResistorOhms = 10000.0;
    TriodeStage stage;
    stage.prepare (96000.0, p, TubeConstants {});
    stage.setSourceOhms (1.0);
    for (int n = 0; n < 960; ++n)
        (void) stage.processSample (static_cast<float> (20.0 * std::sin (twoPi * 1000.0 * n / 96000.0)));
    for (int n = 0; n < 24000; ++n)
        (void) stage.processSample (0.0f);
    double ringing = 0.0;
    float last = stage.gridVolts();
    for (int n = 0; n < 9600; ++n)
    {
        (void) stage.processSample (0.0f);
        ringing = std::max (ringing, (double) std::abs (stage.gridVolts() - last));
        last = stage.gridVolts();
    }
    EXPECT_LT (ringing, 1.0e-10);
}

TEST (TriodeLaw, GridCurrentTableFollowsTheLaw)
{
    const auto& table = GridCurrentTable::instance();
    EXPECT_EQ (table.at (-1.5).current, 0.0); // the solve's own threshold
    EXPECT_EQ (table.at (-3.0).derivative, 0.0);
    EXPECT_EQ (table.at (std::numeric_limits<double>::quiet_NaN()).current, 0.0);

    // Dense sweep across the knots, the knee and the closed-form end.
    double worstCurrent = 0.0, worstSlope = 0.0;
    for (double vgk = -1.4999; vgk < 4.0; vgk += 0.000731)
    {
        const auto exact = gridCurrent (vgk);
        const auto fast = table.at (vgk);
        worstCurrent = std::max (worstCurrent, std::abs (fast.current - exact.current) / (exact.current + 1e-6));
        worstSlope = std::max (worstSlope, std::abs (fast.derivative - exact.derivative) / (exact.derivative + 1e-6));

        // The slope is the derivative of the tabulated current (Newton's consistency).
        const double h = 1e-7;
        const double numeric = (table.at (vgk + h).current - table.at (vgk - h).current) / (2 * h);
        ASSERT_NEAR (fast.derivative, numeric, 1e-6 * (numeric + 1e-6)) << vgk;
    }
    EXPECT_LT (worstCurrent, 1e-6);
    EXPECT_LT (worstSlope, 1e-4);
}

// The integral of the tabulated law, which the anti-aliasing of grid conduction reads:
// its slope is the current, and it matches the closed form's quadrature.
TEST (TriodeLaw, GridCurrentIntegralFollowsTheLaw)
{
    const auto& table = GridCurrentTable::instance();
    EXPECT_EQ (table.integral (-1.5), 0.0);
    EXPECT_EQ (table.integral (-4.0), 0.0);
    EXPECT_EQ (table.integral (std::numeric_limits<double>::quiet_NaN()), 0.0);

    double quadrature = 0.0;
    const double h = 1.0e-4;
    for (double vgk = -1.5; vgk < 5.0; vgk += h)
    {
        quadrature += 0.5 * h * (gridCurrent (vgk).current + gridCurrent (vgk + h).current);
        const double v = vgk + h;
        ASSERT_NEAR (table.integral (v), quadrature, 1e-6 * quadrature + 1e-12) << v;
        const double slope = (table.integral (v + 1e-6) - table.integral (v - 1e-6)) / 2e-6;
        ASSERT_NEAR (slope, table.at (v).current, 1e-6 * table.at (v).current + 1e-9) << v;
    }
}

// The integrals behind the second-order anti-aliasing of grid conduction: the slope of
// the one is the current's integral, of the other the squared current, across the
// knots, the knee and the closed-form end; 0 below the law's start.
TEST (TriodeLaw, GridCurrentHigherIntegralsFollowTheLaw)
{
    const auto& table = GridCurrentTable::instance();
    for (double v : { -1.5, -4.0, std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_EQ (table.higherIntegrals (v).ofIntegral, 0.0) << v;
        EXPECT_EQ (table.higherIntegrals (v).ofSquare, 0.0) << v;
    }

    const double h = 1.0e-5;
    for (double v = -1.4; v < 5.0; v += 0.00137)
    {
        const auto above = table.higherIntegrals (v + h), below = table.higherIntegrals (v - h);
        const double current = table.at (v).current;
        ASSERT_NEAR ((above.ofIntegral - below.ofIntegral) / (2.0 * h), table.integral (v), 1e-6 * table.integral (v) + 1e-12) << v;
        ASSERT_NEAR ((above.ofSquare - below.ofSquare) / (2.0 * h), current * current, 1e-5 * current * current + 1e-15) << v;
    }
}

// A chain of stages as the amplifier builds it: each one fed through its coupling
// capacitor from the plate resistor of the one before, the plate swing attenuated into
// the next grid. Played once with processSample, once with the reference step.
struct ChainCase
{
    const char* name;
    double rate;
    double level;   // peak input in volts
    double between; // attenuation of the plate swing into the next grid
    double tolerance; // rms of the difference over the rms of the reference
    StageParameters (*stage) (int index);
    bool plainGridDrive = false; // the economy step: no grid conduction smoothing, coarser solve
};

std::vector<float> renderChain (const ChainCase& c, bool reference)
{
    std::vector<TriodeStage> stages (3);
    double source = 1000.0;
    for (int i = 0; i < 3; ++i)
    {
        auto p = c.stage (i);
        p.inputCouplingHz = i == 0 ? 0.0 : 20.0;
        p.sourceOhms = source;
        stages[(size_t) i].prepare (c.rate, p, i == 1 && p.screenResistorOhms > 0.0 ? ampsim::preampTubeConstants ("EF86") : TubeConstants {},
                                    false, ! c.plainGridDrive);
        source = stages[(size_t) i].outputOhms();
    }

    const auto length = static_cast<size_t> (c.rate * 0.25);
    std::vector<float> out (length);
    for (size_t n = 0; n < length; ++n)
    {
        const double t = static_cast<double> (n) / c.rate;
        double x = c.level * std::exp (-6.0 * t) * (std::sin (twoPi * 110.0 * t) + 0.3 * std::sin (twoPi * 1370.0 * t));
        for (auto& stage : stages)
            x = c.between * (reference ? stage.processSampleReference (static_cast<float> (x)) : stage.processSample (static_cast<float> (x)));
        out[n] = static_cast<float> (x / c.between);
    }
    return out;
}

TEST (TriodeStageRender, FastStepMatchesTheReferenceOnRenderedAudio)
{
    // Tolerance on the rendered difference, as a share of the signal's rms: 1e-6
    // (-120 dB) from clean to grid conduction in every stage. A partly bypassed cathode
    // runs its shelf in single precision ahead of the anti-aliasing quotient, which turns
    // a one-ulp change of the drive into up to 1e-3 of the peak on single samples; that
    // case is held to 1e-4 (-80 dB) rms. The economy step, which settles the grid solve
    // on a coarser step, is held to 1e-5 (-100 dB). No sample differs by more than 2e-3
    // of the peak.
    const ChainCase cases[] = {
        { "bypassed", 96000.0, 0.05, 0.1, 1e-6, [] (int) { return StageParameters {}; } },
        { "driven into grid current", 96000.0, 2.0, 0.5, 1e-6, [] (int) { return StageParameters {}; } },
        { "hard at 192 kHz with stoppers", 192000.0, 5.0, 1.0, 1e-6,
          [] (int i)
          {
              StageParameters p;
              p.gridStopperOhms = i == 0 ? 0.0 : 68000.0;
              p.cathodeBypassed = i != 1;
              return p;
          } },
        { "shelf, plate bypass, follower", 96000.0, 3.0, 0.3, 1e-4,
          [] (int i)
          {
              StageParameters p;
              p.cathodeBypassHz = i == 0 ? 300.0 : 0.0;
              p.plateBypassFarads = i == 1 ? 470e-12 : 0.0;
              p.followerHeadroomVolts = i == 2 ? 60.0 : 0.0;
              return p;
          } },
        { "pentode in the middle", 96000.0, 1.0, 0.2, 1e-6,
          [] (int i)
          {
              StageParameters p;
              if (i == 1)
              {
                  p.cathodeResistorOhms = 2200.0;
                  p.screenResistorOhms = 1000000.0;
              }
              return p;
          } },
        { "driven into grid current, economy step", 96000.0, 2.0, 0.5, 1e-5, [] (int) { return StageParameters {}; }, true },
        { "hard with stoppers, economy step", 96000.0, 5.0, 1.0, 1e-5,
          [] (int i)
          {
              StageParameters p;
              p.gridStopperOhms = i == 0 ? 0.0 : 68000.0;
              return p;
          },
          true },
    };

    for (const auto& c : cases)
    {
        const auto fast = renderChain (c, false);
        const auto reference = renderChain (c, true);
        double peak = 0.0, worst = 0.0, power = 0.0, error = 0.0;
        for (size_t n = 0; n < fast.size(); ++n)
        {
            ASSERT_TRUE (std::isfinite (fast[n])) << c.name;
            peak = std::max (peak, (double) std::abs (reference[n]));
            worst = std::max (worst, (double) std::abs (fast[n] - reference[n]));
            power += (double) reference[n] * reference[n];
            error += ((double) fast[n] - reference[n]) * ((double) fast[n] - reference[n]);
        }
        EXPECT_GT (peak, 1.0) << c.name;
        EXPECT_LT (std::sqrt (error / power), c.tolerance) << c.name;
        EXPECT_LT (worst, 2e-3 * peak) << c.name << " worst " << worst << " of " << peak;
    }
}
} // namespace
} // namespace quarn::ampsim
