/*
 * Renders sines, noise and silence through LegacyPowerStage in its three modes and checks
 * saturation, harmonics, supply sag, feedback, cloning and robustness. settingsFor selects the
 * mode through two flags in the power record, and prepare turns that record into a running stage.
 * processSample then advances the filter and sag state one sample at a time, so results depend on
 * what was played before. Tests that need a known start call reset or prepare a new stage.
 */
#include "ampsim/amps/LegacyPowerStage.h"

#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quarn::ampsim;
using namespace quarn::ampsim::dsp;

namespace
{
    constexpr double rate = 192000.0; // 192 samples per period of 1 kHz
    constexpr double pi = 3.14159265358979323846;

    // The three configurations the stage can be prepared in; settingsFor maps each to flags in the
    // record.
    enum class Mode
    {
        normalised,
        tube,
        table
    };

    const char* nameOf (Mode m)
    {
        return m == Mode::normalised ? "normalised" : (m == Mode::tube ? "tube" : "table");
    }

    PowerStageSettings settingsFor (Mode mode, double feedbackDb = 0.0)
    {
        PowerStageSettings s;
        s.power.feedbackDb = feedbackDb;
        // The table mode needs both flags, the tube mode hasPowerTube alone, and the normalised
        // mode neither.
        s.power.hasPowerTube = mode != Mode::normalised;
        s.power.hasInverterDesign = mode == Mode::table;
        return s;
    }

    // Peak amplitudes of the fundamental and of the second harmonic, in the units of the stage's
    // output.
    struct Harmonics
    {
        double first = 0.0;
        double second = 0.0;
    };

    /** Renders a 1 kHz sine, skips the settling, and measures the first two harmonics. */
    Harmonics renderSine (LegacyPowerStage& stage, float amplitude)
    {
        const int period = 192;
        // 200 periods are 38400 samples, or 0.2 s at 192 kHz, for the sag and filters to settle.
        // The measured stretch must be a whole number of periods, or a constant offset and the
        // other harmonics would leak into the sums.
        const int settle = period * 200;
        const int measured = period * 100;
        double c1 = 0, s1 = 0, c2 = 0, s2 = 0;

        for (int n = 0; n < settle + measured; ++n)
        {
            // Taking n modulo the period makes each cycle use the very same sample values, so no
            // rounding of a growing phase enters the measurement.
            const double phase = 2.0 * pi * (n % period) / period;
            const float y = stage.processSample (amplitude * (float) std::sin (phase));
            if (n >= settle)
            {
                c1 += y * std::cos (phase);
                s1 += y * std::sin (phase);
                c2 += y * std::cos (2 * phase);
                s2 += y * std::sin (2 * phase);
            }
        }
        // A sine of amplitude A correlated with itself sums to A * measured / 2, here 9600 A, so
        // twice the sum over measured returns A. hypot joins the sine and cosine parts, which
        // makes the result independent of the phase shift through the stage.
        return { 2.0 * std::hypot (c1, s1) / measured, 2.0 * std::hypot (c2, s2) / measured };
    }
}

TEST (LegacyPowerStage, ModesFollowTheRecord)
{
    // One stage is prepared three times in a row, so each prepare has to replace the mode left by
    // the one before.
    LegacyPowerStage stage;
    EXPECT_TRUE (stage.prepare (rate, settingsFor (Mode::normalised)));
    EXPECT_FALSE (stage.isTubeMode());
    EXPECT_TRUE (stage.prepare (rate, settingsFor (Mode::tube)));
    EXPECT_TRUE (stage.isTubeMode());
    EXPECT_FALSE (stage.isTableMode());
    EXPECT_TRUE (stage.prepare (rate, settingsFor (Mode::table)));
    EXPECT_TRUE (stage.isTableMode());
}

TEST (LegacyPowerStage, AmplitudeSweepSaturatesMonotonically)
{
    for (auto mode : { Mode::normalised, Mode::tube, Mode::table })
        for (double feedbackDb : { 0.0, 12.0 })
        {
            LegacyPowerStage stage;
            stage.prepare (rate, settingsFor (mode, feedbackDb));

            double lastLevel = 0.0, largestGain = 0.0, lastGain = 0.0;
            for (int step = 0; step <= 24; ++step)
            {
                // Six steps make a decade: step 0 gives 0.002, step 6 gives 0.02 and step 24 gives
                // 20.
                const float amplitude = 0.002f * std::pow (10.0f, (float) step / 6.0f); // 0.002 .. 20
                // Without the reset, sag and bias shift from the previous amplitude would carry
                // over into this one.
                stage.reset();
                const double level = renderSine (stage, amplitude).first;
                // Deep in overdrive sag and bias shift deepen as the wave squares off, which
                // may take back a few tenths of a percent of the fundamental.
                EXPECT_GE (level, lastLevel * (1.0 - 5e-3)) << nameOf (mode) << " fb " << feedbackDb << " amplitude " << amplitude;
                lastLevel = level;
                lastGain = level / amplitude;
                largestGain = std::max (largestGain, lastGain);
            }
            // Compression is judged against the largest gain found in the sweep, not the first,
            // since the gain at the smallest amplitude need not be the highest. The last step must
            // have lost more than 6 dB.
            EXPECT_LT (lastGain, 0.5 * largestGain) << nameOf (mode) << " fb " << feedbackDb;
        }
}

TEST (LegacyPowerStage, PushPullSecondHarmonicNeedsTubeSpread)
{
    for (double amplitude : { 0.5, 2.0 })
    {
        auto s = settingsFor (Mode::tube);
        LegacyPowerStage identical;
        identical.prepare (rate, s);
        const auto ideal = renderSine (identical, (float) amplitude);
        // Matched halves cancel even harmonics, so what is left is rounding noise. Should the
        // cancellation be exact, log10 (0) gives minus infinity, which still passes this limit and
        // the comparison below.
        const double idealDb = 20.0 * std::log10 (ideal.second / ideal.first);
        EXPECT_LT (idealDb, -100.0) << amplitude;

        s.power.tubes.spread = quarn::ampsim::makeTubeSpread (1, 4, 1);
        LegacyPowerStage spread;
        spread.prepare (rate, s);
        const auto real = renderSine (spread, (float) amplitude);
        const double spreadDb = 20.0 * std::log10 (real.second / real.first);
        // The bound is relative to the matched stage: 30 dB more means a second harmonic about 32
        // times stronger in proportion to its fundamental.
        EXPECT_GT (spreadDb, idealDb + 30.0) << amplitude;
    }
}

TEST (LegacyPowerStage, SiliconRectifierSagsFarLessThanTube)
{
    for (auto mode : { Mode::normalised, Mode::tube, Mode::table })
    {
        float peak[2] = {};
        for (int silicon = 0; silicon < 2; ++silicon)
        {
            auto s = settingsFor (mode);
            s.rectifierSwitch = true;
            // Index 0 of peak is the tube rectifier and index 1 the silicon one; nothing else
            // differs between the two runs.
            s.tubeRectifier = silicon == 0;
            LegacyPowerStage stage;
            stage.prepare (rate, s);
            for (int n = 0; n < 192 * 200; ++n)
            {
                stage.processSample (5.0f * (float) std::sin (2.0 * pi * n / 192.0));
                peak[silicon] = std::max (peak[silicon], stage.powerSag());
            }
        }
        // A minimum for the tube sag keeps the two ratio checks below meaningful, as they would
        // say little about values near 0.
        EXPECT_GT (peak[0], 0.05f) << nameOf (mode);
        // The silicon sag amount is 0.3 of the tube one; its envelope runs a little higher
        // because the output droops less.
        EXPECT_LT (peak[1], 0.4f * peak[0]) << nameOf (mode);
        // Together the limits bracket the nominal 0.3: if the tube peak were 0.2, the silicon peak
        // would have to lie between 0.05 and 0.08.
        EXPECT_GT (peak[1], 0.25f * peak[0]) << nameOf (mode);
    }
}

TEST (LegacyPowerStage, CloneRendersBitIdentically)
{
    const auto noise = quarn::test::fullScaleNoise (20000);
    for (auto mode : { Mode::normalised, Mode::tube, Mode::table })
    {
        auto s = settingsFor (mode, 6.0);
        // The tube mode runs with bias mode 1 and the others with 0, so the state of both bias
        // modes passes through clone.
        s.power.tubes.biasMode = mode == Mode::tube ? 1 : 0;
        LegacyPowerStage original;
        original.prepare (rate, s);
        original.setPresence (0.8f);
        // The stage is driven hard before it is cloned, so that the copy has to take over filter
        // and sag state that is no longer at rest.
        for (int n = 0; n < 5000; ++n)
            original.processSample (3.0f * noise[(size_t) n]);

        auto copy = original.clone();
        // Both stages continue with the same samples from where the original stopped. Equality is
        // exact, so a single state variable left out of the copy would show as soon as it reaches
        // the output.
        for (size_t n = 5000; n < noise.size(); ++n)
        {
            const float x = 3.0f * noise[n];
            const float a = original.processSample (x);
            const float b = copy->processSample (x);
            ASSERT_EQ (a, b) << nameOf (mode) << " at " << n;
            ASSERT_EQ (original.supplySag(), copy->supplySag());
        }

        // The copy keeps its own state: resetting the original leaves it alone.
        auto second = copy->clone();
        original.reset();
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (copy->processSample (noise[(size_t) n]), second->processSample (noise[(size_t) n]));
    }
}

TEST (LegacyPowerStage, NonFiniteAndHugeInputsGiveFiniteOutput)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f };
    const auto noise = quarn::test::fullScaleNoise (4000);

    for (auto mode : { Mode::normalised, Mode::tube, Mode::table })
        for (double feedbackDb : { 0.0, 10.0 })
        {
            LegacyPowerStage stage;
            stage.prepare (rate, settingsFor (mode, feedbackDb));
            std::vector<float> out;
            for (size_t n = 0; n < noise.size(); ++n)
            {
                // One sample in seven is bad, and the list is walked in turn: n = 3 gives NaN, 10
                // infinity, 17 minus infinity, 24 and 31 the huge values, and 38 NaN again. The
                // six ordinary samples in between would reveal state that had been spoiled.
                const float x = (n % 7 == 3) ? bad[(n / 7) % 5] : noise[n];
                out.push_back (stage.processSample (x));
                ASSERT_TRUE (std::isfinite (stage.supplySag()));
                ASSERT_TRUE (std::isfinite (stage.powerSag()));
                ASSERT_TRUE (std::isfinite (stage.gridDrive (x)));
            }
            EXPECT_EQ (quarn::test::firstUncleanSample (out), -1) << nameOf (mode) << " fb " << feedbackDb;

            // Plain signal afterwards still plays.
            double energy = 0.0;
            // There is no reset before this pass, so it also shows that the bad samples left
            // nothing lasting in the filters, the feedback or the sag.
            for (size_t n = 0; n < noise.size(); ++n)
            {
                const float y = stage.processSample (0.1f * noise[n]);
                ASSERT_TRUE (quarn::test::isCleanSample (y));
                energy += y * y;
            }
            EXPECT_GT (energy, 0.0);
        }
}

TEST (LegacyPowerStage, NormalisedStageWithoutCrossoverIsTanh)
{
    auto s = settingsFor (Mode::normalised);
    // With crossover, sag, presence and resonance at zero, and no feedback from settingsFor, what
    // remains is the tanh curve followed by the transformer's two filters.
    s.power.crossoverVolts = 0.0;
    s.power.sagAmount = 0.0;
    s.power.presenceMaxDb = 0.0;
    s.power.resonanceMaxDb = 0.0;

    LegacyPowerStage stage;
    stage.prepare (rate, s);

    TptOnePole low, high;
    // The rate goes in before setCutoff, because a cutoff in Hz has a meaning for the filter only
    // relative to the sample rate.
    low.sampleRate = high.sampleRate = rate;
    low.highPass = 1;
    low.setCutoff (s.power.transformerLowHz);
    high.setCutoff (s.power.transformerHighHz);

    const auto noise = quarn::test::fullScaleNoise (2000);
    for (float x : noise)
    {
        // The order matters: the curve comes first and the filters act on its output. The factor 4
        // matches the 4 * x fed to the stage, and driverGain / fullSwingVolts scales the input to
        // the tanh argument.
        const float expected = high.process (low.process (std::tanh (x * 4.0f * (float) s.power.driverGain / (float) s.power.fullSwingVolts)));
        ASSERT_NEAR (stage.processSample (4.0f * x), expected, 1e-5f);
    }

    stage.reset();
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (stage.processSample (0.0f), 0.0f);
}

TEST (LegacyPowerStage, TableRowsWithoutFeedbackAreThePairDrivenByTheInverter)
{
    const auto s = settingsFor (Mode::table);
    LegacyPowerStage stage;
    stage.prepare (rate, s);

    quarn::ampsim::PowerTubePair pair;
    pair.prepare (s.power.tubes);
    LongTailedPairInverter inverter;
    inverter.prepare (s.power.inverter, 1.0);
    // A gain above 1 makes sure the inverter really shapes the drive, so that the comparison below
    // is not one of small values near 0.
    EXPECT_GT (inverter.gain(), 1.0);

    for (double u : { -3.0, -0.7, -0.05, 0.0, 0.2, 1.1, 4.0 })
    {
        float slope;
        // The expected value chains the two models directly: the inverter turns u into a grid
        // drive, and the pair turns that into an output. slope is filled in by transfer and not
        // used here.
        EXPECT_NEAR (stage.tableValue (u), pair.transfer (inverter.lookup ((float) u), 0.0f, slope), 2e-3) << u;
    }
}

TEST (LegacyPowerStage, FeedbackDividesTheGridDrive)
{
    for (auto mode : { Mode::normalised, Mode::tube, Mode::table })
    {
        LegacyPowerStage open, closed;
        open.prepare (rate, settingsFor (mode, 0.0));
        closed.prepare (rate, settingsFor (mode, 12.0));
        const float ratio = open.gridDrive (0.1f) / closed.gridDrive (0.1f);
        // 12 dB of feedback must divide the drive by 10^(12 / 20), about 3.98. The input of 0.1 is
        // the same for both stages, so it cancels from the ratio.
        EXPECT_NEAR (ratio, std::pow (10.0f, 12.0f / 20.0f), 1e-3f) << nameOf (mode);
        EXPECT_GT (open.gridDrive (0.1f), 0.0f);
    }
}

TEST (LegacyPowerStage, ControlsClampAndSampleLoopDoesNotAllocate)
{
    LegacyPowerStage stage;
    stage.prepare (rate, settingsFor (Mode::table, 6.0));
    const auto noise = quarn::test::fullScaleNoise (4096);

    // prepare and the noise buffer stay outside the counted block, as they may allocate. Inside
    // are the calls that must not: both controls with values out of range, the sample loop,
    // gridDrive and reset.
    const auto allocations = quarn::test::countAllocations ([&] {
    stage.setPresence (-3.0f);
    stage.setResonance (7.0f);
    float peak = 0.0f;
    for (float x : noise)
    {
        stage.supplySag();
        peak = std::max (peak, std::abs (x));
        stage.processSample (x);
    }
    stage.gridDrive (peak);
    stage.reset(); });
    EXPECT_EQ (allocations, 0u);
}

// With unmatched tubes the pair's idle currents differ, so its output at rest is not 0;
// the stage is measured from its rest, so that after prepare and after a loud burst and a
// reset, silence gives exactly 0 out and no supply sag, fixed or cathode biased, with and
// without feedback, in every mode.
TEST (LegacyPowerStage, SilenceAtRestGivesExactlyZeroWithUnmatchedTubes)
{
    const auto noise = quarn::test::fullScaleNoise (9600);
    for (auto mode : { Mode::normalised, Mode::tube, Mode::table })
        for (int bias : { 0, 1 })
            for (double feedbackDb : { 0.0, 6.0 })
            {
                auto s = settingsFor (mode, feedbackDb);
                s.power.tubes.biasMode = bias;
                s.power.tubes.spread = quarn::ampsim::makeTubeSpread (7, 4, 2);
                LegacyPowerStage stage;
                stage.prepare (rate, s);
                // The first round checks the rest state after prepare; its burst and reset then
                // set up the second round, which checks the rest state after reset.
                for (int round = 0; round < 2; ++round)
                {
                    double worst = 0.0, sag = 0.0;
                    for (int n = 0; n < 19200; ++n)
                    {
                        // The largest magnitude over 19200 samples, 0.1 s, is kept, so a slow
                        // drift or a brief click would be caught as well as a constant offset.
                        worst = std::max (worst, (double) std::abs (stage.processSample (0.0f)));
                        sag = std::max (sag, (double) stage.supplySag());
                    }
                    EXPECT_EQ (worst, 0.0) << nameOf (mode) << " bias " << bias << " feedback " << feedbackDb;
                    EXPECT_EQ (sag, 0.0) << nameOf (mode) << " bias " << bias << " feedback " << feedbackDb;
                    for (auto x : noise)
                        (void) stage.processSample (4.0f * x);
                    stage.reset();
                }
            }
}
