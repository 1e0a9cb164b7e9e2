/*
 * Runs single pedal blocks on synthetic signals and compares the levels, peak positions and echo
 * times they produce with values worked out by hand. A block gets its values first, is then
 * prepared at 96 kHz, and afterwards takes its samples in slices of at most 256, with a copy of
 * the slice as dry input. Its internal state carries on from one render to the next until reset,
 * so a test either resets, builds a new block, or uses that continuity on purpose. Values written
 * after preparing show which parameters act at once and which wait for the next load.
 */
#include "ampsim/pedals/DiodeClipper.h"
#include "ampsim/pedals/PedalEngine.h"

#include "support/SignalChecks.h"
#include "support/SinePlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace quarn::ampsim
{
namespace
{
constexpr double rate = 96000.0;
constexpr int blockSize = 256;

/** One block made by the factory, its values set by id and prepared at 96 kHz. */
struct TestBlock
{
    // The values go in before prepare because some of them, such as the diode type or the op-amp
    // rails, are taken up only there. The spec stays beside the block so that set can turn an id
    // into the parameter index the block expects.
    TestBlock (const char* type, std::initializer_list<std::pair<const char*, double>> values)
        : spec { type, {} }, block (createBlock (type))
    {
        for (const auto& [id, v] : values)
            set (id, v);
        block->prepare (rate, blockSize);
    }

    void set (const char* id, double value) { block->setParameter (parameterIndex (spec, id), value); }

    /** Runs the samples in place in blocks; the dry span is the block's input. */
    void run (std::vector<float>& samples)
    {
        // The copy is taken before process because that call overwrites the slice in place. Blocks
        // that add the dry signal back would otherwise read their own output.
        std::vector<float> dry;
        for (std::size_t offset = 0; offset < samples.size(); offset += blockSize)
        {
            // The last slice may be shorter than the prepared size: 9600 samples make 37 slices of
            // 256 and one of 128.
            const auto n = std::min<std::size_t> (blockSize, samples.size() - offset);
            std::span<float> part (samples.data() + offset, n);
            dry.assign (part.begin(), part.end());
            block->process (part, dry);
        }
    }

    // Takes its input by value, so one signal can be played through several blocks and still be
    // compared with the result. The block is not reset here, and a second render continues with
    // the state the first one left.
    std::vector<float> render (std::vector<float> samples)
    {
        run (samples);
        return samples;
    }

    PedalBlockSpec spec;
    std::unique_ptr<PedalEngine::Block> block;
};

std::vector<float> sine (double hz, double amplitude, int n)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * i / rate));
    return v;
}

// Samples before the start index are left out so that settling does not count as a peak. The index
// must lie below the size, since an empty range would yield the end iterator, which is then
// dereferenced.
std::pair<float, float> extremes (const std::vector<float>& v, std::size_t from)
{
    const auto [lo, hi] = std::minmax_element (v.begin() + (long) from, v.end());
    return { *lo, *hi };
}

TEST (DriveBlocks, DiodeClipperPlaysTheTableAfterItsDrive)
{
    TestBlock diodes ("diodes", { { "type", 0 }, { "arrangement", 0 }, { "driveDb", 20 }, { "seriesOhms", 2200 } });
    // A drive of 20 dB multiplies by 10, so 0.1 enters the diode table as 1.0 and 0.5 as 5.0. Five
    // times the input raises the output only from 0.515 to 0.615, and the negative sample mirrors
    // the positive one.
    const auto out = diodes.render ({ 0.1f, -0.1f, 0.5f, 0.0f });
    EXPECT_NEAR (out[0], 0.51532f, 6.0e-5f);
    EXPECT_NEAR (out[1], -0.51532f, 6.0e-5f);
    EXPECT_NEAR (out[2], 0.61507f, 6.0e-5f);
    EXPECT_NEAR (out[3], 0.0f, 1.0e-6f);

    // Only the drive follows a change after loading; the diodes stay.
    diodes.set ("driveDb", 0);
    diodes.set ("type", 2);
    // At 0 dB an input of 1.0 meets the table where 0.1 met it at 20 dB. The same 0.51532
    // therefore proves that the drive moved while the new diode type has not been taken up.
    EXPECT_NEAR (diodes.render ({ 1.0f })[0], 0.51532f, 6.0e-5f);
}

TEST (DriveBlocks, TransistorSaturatesTowardsItsBiasedLimits)
{
    struct Case { int type; double bias; float high, low; };
    // The limits for type 0 are 4.5 times 1 + bias above and 1 - bias below: a bias of 0.9 gives
    // 8.55 and -0.45. The germanium row follows from its formula with P = 8.55 and v = 316.2, the
    // 50 dB gain, which makes 8.325, still visibly short of the limit.
    const Case cases[] = {
        { 0, 0.0, 4.5f, -4.5f }, { 0, 0.9, 8.55f, -0.45f }, { 0, -0.9, 0.45f, -8.55f },
        { 1, 0.9, 8.324f, -0.45f }, // germanium: P v / (P + v) on the positive side
    };
    for (const auto& c : cases)
    {
        TestBlock t ("transistor", { { "type", c.type }, { "gainDb", 50 }, { "bias", c.bias }, { "couplingHz", 80 } });
        const auto out = t.render (sine (1000.0, 1.0, 9600));
        const auto [lo, hi] = extremes (out, 4800);
        EXPECT_NEAR (hi, c.high, 0.01f) << c.type << " " << c.bias;
        EXPECT_NEAR (lo, c.low, 0.01f) << c.type << " " << c.bias;
    }

    // At moderate drive germanium bends more softly than silicon on both sides.
    TestBlock si ("transistor", { { "type", 0 }, { "gainDb", 20 } });
    // With 20 dB the 0.3 peak reaches the curve at 3 instead of 316, so the comparison sees the
    // shape of the bend and not just the final limits.
    TestBlock ge ("transistor", { { "type", 1 }, { "gainDb", 20 } });
    const auto [siLo, siHi] = extremes (si.render (sine (1000.0, 0.3, 9600)), 4800);
    const auto [geLo, geHi] = extremes (ge.render (sine (1000.0, 0.3, 9600)), 4800);
    EXPECT_LT (geHi, siHi);
    EXPECT_GT (geLo, siLo);
}

TEST (DriveBlocks, OpAmpFeedbackDiodesAndWhatFollowsAChange)
{
    // Builds a new block for each diode choice, because a choice changed later would wait for the
    // next load. The larger of the two half-wave peaks is returned. Without diodes, 60 dB turns
    // the 0.1 sine into 100 V, far beyond the 15 V rails.
    const auto peakWith = [] (int diodes)
    {
        TestBlock op ("opamp", { { "gainDb", 60 }, { "feedbackDiodes", diodes }, { "railVolts", 15 }, { "gainBandwidthHz", 1.0e7 } });
        const auto [lo, hi] = extremes (op.render (sine (200.0, 0.1, 9600)), 4800);
        return std::max (hi, -lo);
    };
    const float none = peakWith (0), si = peakWith (1), ge = peakWith (2), led = peakWith (3), mos = peakWith (4);
    EXPECT_NEAR (none, 15.0f, 0.05f); // the rails alone
    EXPECT_LT (ge, si);
    EXPECT_LT (si, mos);
    EXPECT_LT (mos, led);
    EXPECT_LT (led, 3.0f);

    // Rails, diodes and bandwidth take effect at the next load; the gain at once.
    TestBlock op ("opamp", { { "gainDb", 40 }, { "feedbackDiodes", 0 }, { "railVolts", 4.5 } });
    const auto before = op.render (sine (200.0, 0.5, 4800));
    // Without this reset the second run would start from the filter state of the first, and the
    // sample-for-sample comparison below could fail although no setting had moved.
    op.block->reset();
    op.set ("railVolts", 2);
    op.set ("feedbackDiodes", 1);
    op.set ("gainBandwidthHz", 1.0e5);
    EXPECT_EQ (op.render (sine (200.0, 0.5, 4800)), before);
    op.block->reset();
    op.set ("gainDb", 0);
    const auto [lo, hi] = extremes (op.render (sine (200.0, 0.5, 4800)), 0);
    // At 0 dB only the rail limiter shapes the sine. The 4.5 V rail gives a peak of 0.498, whereas
    // the 2 V written above would give 0.490, which the tolerance of 0.001 tells apart.
    EXPECT_NEAR (hi, 4.5f * std::tanh (0.5f / 4.5f), 1.0e-3f);
}

/** Steady-state gain in dB of a block for a sine. */
double sineGainDb (TestBlock& b, double hz)
{
    // The reset removes what the previous frequency left behind but keeps the parameter values, so
    // a test can move a cutoff and measure again. One second is rendered and its second half
    // measured, which leaves half a second for settling.
    b.block->reset();
    const auto out = b.render (sine (hz, 0.1, 96000));
    // A sine with a peak of 0.1 has an RMS of 0.1 / sqrt(2), about 0.0707, so an unchanged signal
    // reads 0 dB.
    return 20.0 * std::log10 (test::rmsOfSecondHalf (out) / (0.1 / std::sqrt (2.0)));
}

TEST (FilterBlocks, OnePolesCutAtTheirFrequencyAndFollowIt)
{
    TestBlock input ("input", { { "highPassHz", 100 } });
    EXPECT_NEAR (sineGainDb (input, 100.0), -3.01, 0.02);
    EXPECT_NEAR (sineGainDb (input, 10000.0), 0.0, 0.02);
    input.set ("highPassHz", 400);
    // A one-pole loses 3.01 dB, half the power, exactly at its cutoff. Had the high-pass stayed at
    // 100 Hz, 400 Hz would lose just 0.26 dB, so this reading shows the running filter following
    // the change without a new prepare.
    EXPECT_NEAR (sineGainDb (input, 400.0), -3.01, 0.02);

    TestBlock tone ("tone", { { "cutoffHz", 3000 } });
    EXPECT_NEAR (sineGainDb (tone, 3000.0), -3.01, 0.02);
    EXPECT_NEAR (sineGainDb (tone, 30.0), 0.0, 0.02);
    tone.set ("cutoffHz", 600);
    EXPECT_NEAR (sineGainDb (tone, 600.0), -3.01, 0.02);
}

TEST (FilterBlocks, MultimodeFilterModes)
{
    struct Case { int mode; double hz; bool passes; };
    // Modes 0, 1 and 2 are low-pass, high-pass and band-pass. The rejected tones lie a decade from
    // the 1 kHz cutoff, where the band output is down by about 20 dB, so one limit of -15 dB
    // serves the three modes.
    const Case cases[] = { { 0, 100, true }, { 0, 10000, false }, { 1, 100, false }, { 1, 10000, true },
                           { 2, 1000, true }, { 2, 100, false }, { 2, 10000, false } };
    for (const auto& c : cases)
    {
        TestBlock filter ("filter", { { "mode", c.mode }, { "cutoffHz", 1000 }, { "resonance", 0.3 } });
        const double db = sineGainDb (filter, c.hz);
        if (c.passes)
            EXPECT_GT (db, -3.5) << c.mode << " " << c.hz; // the band output peaks at 1 / damping
        else
            EXPECT_LT (db, -15.0) << c.mode << " " << c.hz;
    }
}

TEST (FilterBlocks, EnvelopeFilterSweepsAtLeastTenHertz)
{
    // highHz below lowHz + 10 plays like highHz = lowHz + 10.
    TestBlock a ("envelope-filter", { { "sensitivity", 1 }, { "lowHz", 1000 }, { "highHz", 800 }, { "resonance", 0.7 } });
    TestBlock b ("envelope-filter", { { "sensitivity", 1 }, { "lowHz", 1000 }, { "highHz", 1010 }, { "resonance", 0.7 } });
    const auto noise = test::fullScaleNoise (19200);
    // Both blocks get the same noise, and equality is exact: the sweep limit has to be replaced
    // before it enters the filter, not merely come out close.
    EXPECT_EQ (a.render (noise), b.render (noise));

    // Loud playing moves the band up: more of a 2 kHz tone passes than at rest.
    TestBlock quiet ("envelope-filter", { { "sensitivity", 0 }, { "lowHz", 300 }, { "highHz", 2500 } });
    TestBlock loud ("envelope-filter", { { "sensitivity", 1 }, { "lowHz", 300 }, { "highHz", 2500 } });
    const auto tone = sine (2000.0, 0.5, 19200);
    EXPECT_GT (test::rmsOfSecondHalf (loud.render (tone)), 3.0 * test::rmsOfSecondHalf (quiet.render (tone)));
}

TEST (DynamicsBlocks, CompressorCellsThresholdRatioAndMakeUp)
{
    struct Case { int cell; double sustain; float thresholdDb, ratio, kneeDb, makeupDb; };
    // Each make-up value is half the reduction the curve would apply at 0 dB: threshold -30 with
    // ratio 4 gives 30 * 0.75 / 2 = 11.25. The thresholds fit -10 - 40 * sustain.
    const Case cases[] = {
        { 0, 0.5, -30.0f, 4.0f, 12.0f, 11.25f },
        { 1, 1.0, -50.0f, 8.0f, 4.0f, 21.875f },
        { 2, 0.0, -10.0f, 3.0f, 4.0f, 10.0f / 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cell);
        // Far below the threshold only the make-up acts.
        TestBlock quiet ("compressor", { { "type", c.cell }, { "sustain", c.sustain } });
        // A constant 1.0e-4 is -80 dB, well under the lowest threshold of -50 dB and its knee, so
        // no reduction mixes into the reading.
        const auto low = quiet.render (std::vector<float> (96000, 1.0e-4f));
        EXPECT_NEAR (20.0 * std::log10 (low.back() / 1.0e-4), c.makeupDb, 0.01);

        // A steady level of -6 dB settles on the static curve plus the make-up.
        TestBlock loud ("compressor", { { "type", c.cell }, { "sustain", c.sustain } });
        const auto high = loud.render (std::vector<float> (192000, 0.5f));
        const double level = 20.0 * std::log10 (0.5);
        const double over = level - c.thresholdDb;
        // The straight-line formula below holds only above the upper half of the knee. For the
        // first cell, over is 23.98 dB, so the expected level is -6.02 - 0.75 * 23.98 + 11.25 =
        // -12.76 dB. The third cell, with 3.98 against 2, comes closest to the knee.
        ASSERT_GT (over, c.kneeDb * 0.5);
        const double expected = level + (1.0 / c.ratio - 1.0) * over + c.makeupDb;
        EXPECT_NEAR (20.0 * std::log10 (high.back()), expected, 0.02);
    }
}

TEST (DynamicsBlocks, GateClosesBelowItsThreshold)
{
    TestBlock gate ("gate", { { "thresholdDb", -30 } });
    const auto loud = gate.render (std::vector<float> (48000, 0.1f)); // -20 dB
    EXPECT_NEAR (loud.back(), 0.1f, 1.0e-4f);
    // The same gate continues here, so the quiet part begins with it open and the last sample, one
    // second later, shows that it has closed.
    const auto quiet = gate.render (std::vector<float> (96000, 0.01f)); // -40 dB
    EXPECT_LT (std::abs (quiet.back()), 1.0e-6f);
}

TEST (ModulationBlocks, ModulatedDelaySweepsItsRange)
{
    struct Case { int kind; double lowMs, highMs; };
    const Case cases[] = { { 0, 12.0, 18.0 }, { 1, 1.0, 4.0 }, { 2, 3.0, 5.5 } };
    for (const auto& c : cases)
    {
        TestBlock md ("modulated-delay", { { "kind", c.kind }, { "rateHz", 1 }, { "depth", 1 }, { "feedback", 0 }, { "mix", 1 } });
        // The spacing must exceed the longest delay, 18 ms, so that each echo falls into the
        // window of its own click. At 1 Hz there are 25 clicks per sweep, and the two seconds
        // cover two sweeps, enough to catch both ends closely.
        constexpr int spacing = 3840; // 40 ms between clicks
        std::vector<float> clicks (2 * 96000, 0.0f);
        for (std::size_t i = 0; i < clicks.size(); i += spacing)
            clicks[i] = 1.0f;
        const auto out = md.render (clicks);
        double lo = 1.0e9, hi = 0.0;
        for (std::size_t start = 0; start + spacing <= out.size(); start += spacing)
        {
            // Peaks are compared by absolute value so that an inverted echo would be found too.
            // The offset from the window start divided by 96 samples per millisecond is the delay.
            const auto peak = std::max_element (out.begin() + (long) start, out.begin() + (long) (start + spacing),
                                                [] (float a, float b) { return std::abs (a) < std::abs (b); });
            const double ms = (double) (peak - out.begin() - (long) start) / 96.0;
            lo = std::min (lo, ms);
            hi = std::max (hi, ms);
        }
        EXPECT_NEAR (lo, c.lowMs, 0.1) << c.kind;
        EXPECT_NEAR (hi, c.highMs, 0.1) << c.kind;
    }
}

TEST (ModulationBlocks, TremoloSwingsBetweenOneAndOneMinusDepth)
{
    for (int wave = 0; wave < 3; ++wave)
    {
        TestBlock trem ("tremolo", { { "rateHz", 5 }, { "depth", 0.6 }, { "wave", wave } });
        // A constant input of 1 makes the output the gain curve itself. The second rendered covers
        // five full cycles, so both ends are reached.
        const auto [lo, hi] = extremes (trem.render (std::vector<float> (96000, 1.0f)), 0);
        EXPECT_NEAR (hi, 1.0f, 1.0e-3f) << wave;
        EXPECT_NEAR (lo, 0.4f, 1.0e-3f) << wave;
    }
    // The triangle is linear in the phase: a quarter cycle in, the gain is 1 - depth / 2.
    TestBlock tri ("tremolo", { { "rateHz", 5 }, { "depth", 0.6 }, { "wave", 1 } });
    // One cycle at 5 Hz is 19200 samples, so a quarter cycle ends at index 4800, the last of these
    // 4801 samples.
    const auto out = tri.render (std::vector<float> (96000 / 20 + 1, 1.0f));
    EXPECT_NEAR (out.back(), 0.7f, 1.0e-3f);
}

// For a first-order all-pass, tan(phase / 2) = tan(pi f / rate) / tan(pi 200 / rate). A phase of
// 45 degrees puts tan(pi / 8) on the left, which gives a notch near 82.8 Hz, where four stages add
// up to 180 degrees. At 200 Hz they add up to 360 and the level comes back whole.
TEST (ModulationBlocks, PhaserAtRestNotchesWhereEachStageTurnsAnEighth)
{
    // Depth 0 holds every all-pass at 200 Hz (90 degrees each); four stages cancel
    // the dry signal where each turns 45 degrees.
    const double notch = std::atan (std::tan (std::numbers::pi / 8.0) * std::tan (std::numbers::pi * 200.0 / rate)) * rate / std::numbers::pi;
    TestBlock phaser ("phaser", { { "stages", 0 }, { "depth", 0 }, { "feedback", 0 } });
    const auto atNotch = phaser.render (sine (notch, 0.5, 96000));
    phaser.block->reset();
    const auto at200 = phaser.render (sine (200.0, 0.5, 96000));
    EXPECT_LT (test::rmsOfSecondHalf (atNotch), 0.5 * 0.7071 * 0.01);
    EXPECT_NEAR (test::rmsOfSecondHalf (at200), 0.5 * 0.7071, 0.005);

    TestBlock six ("phaser", { { "stages", 1 }, { "depth", 0 }, { "feedback", 0 } });
    // Six stages turn 270 degrees at that frequency, so the dry signal is no longer cancelled and
    // an RMS near 0.25 remains.
    EXPECT_GT (test::rmsOfSecondHalf (six.render (sine (notch, 0.5, 96000))), 0.1);
}

/** Magnitude in dB of a response at a frequency, relative to its sum (DC). */
double responseDb (const std::vector<float>& h, std::size_t from, double hz)
{
    // Evaluates the Fourier sum at a single frequency. Counting time from the start index shifts
    // only the phase, which the magnitude ignores. The plain sum must be positive for the
    // logarithm to exist.
    std::complex<double> sum = 0.0;
    double dc = 0.0;
    for (std::size_t i = from; i < h.size(); ++i)
    {
        sum += (double) h[i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * (double) (i - from) / rate);
        dc += h[i];
    }
    return 20.0 * std::log10 (std::abs (sum) / dc);
}

TEST (TimeBlocks, DelayRepeatToneByKind)
{
    struct Case { int kind; double toneHz, cutoffHz; };
    // Kind 0 never goes below 9000 Hz, so 800 becomes 9000. Kinds 1 and 2 are capped at 3000 and
    // 4500 Hz, and lower tone values pass unchanged.
    const Case cases[] = { { 0, 800, 9000 }, { 0, 12000, 12000 }, { 1, 12000, 3000 }, { 1, 1000, 1000 }, { 2, 12000, 4500 }, { 2, 2000, 2000 } };
    for (const auto& c : cases)
    {
        TestBlock delay ("delay", { { "kind", c.kind }, { "timeMs", 20 }, { "feedback", 0 }, { "mix", 1 }, { "toneHz", c.toneHz } });
        auto impulse = std::vector<float> (1920 + 8192, 0.0f);
        // A tiny impulse keeps the saturating kinds in their linear range, where a frequency
        // response is meaningful. Measuring from sample 1 leaves out the dry impulse.
        impulse[0] = 1.0e-3f;
        delay.run (impulse);
        EXPECT_NEAR (responseDb (impulse, 1, c.cutoffHz), -3.01, c.kind == 2 ? 0.1 : 0.03) << c.kind << " " << c.toneHz;
    }
}

TEST (TimeBlocks, OnlyAnalogueRepeatsSaturate)
{
    struct Case { int kind; float repeat; };
    // The curve tanh(1.2 x) / 1.2 has unit slope at zero, so quiet repeats keep their level while
    // a full-scale one drops to 0.695.
    const Case cases[] = { { 0, 1.0f }, { 1, std::tanh (1.2f) / 1.2f }, { 2, std::tanh (1.2f) / 1.2f } };
    for (const auto& c : cases)
    {
        TestBlock delay ("delay", { { "kind", c.kind }, { "timeMs", 20 }, { "feedback", 0 }, { "mix", 1 } });
        const auto out = delay.render (std::vector<float> (9600, 1.0f));
        EXPECT_NEAR (out.back() - 1.0f, c.repeat, 2.0e-3f) << c.kind; // dry stays at full level
    }
}

TEST (TimeBlocks, EchoesArriveAtTheirTimeUpToTheLongest)
{
    for (double ms : { 20.0, 380.0, 1500.0 })
    {
        TestBlock delay ("delay", { { "kind", 0 }, { "timeMs", ms }, { "feedback", 0 }, { "mix", 1 }, { "toneHz", 12000 } });
        const auto at = (std::size_t) std::lround (ms * 96.0);
        auto out = delay.render (test::fullScaleImpulse (at + 4096));
        // The dry impulse stays at full level even with mix 1 and would win the peak search over
        // the echo, which the tone filter has spread and lowered.
        out[0] = 0.0f; // the dry impulse
        const auto peak = (std::size_t) (std::max_element (out.begin(), out.end()) - out.begin());
        EXPECT_NEAR ((double) peak, (double) at + 1.0, 2.0) << ms;
        EXPECT_GT (out[peak], 0.3f) << ms;
    }
}

TEST (DynamicsBlocks, BuffersLongerThanTheScratchAreProcessedWhole)
{
    // Prepared for 64 samples, handed 300: every sample gets the make-up gain.
    auto block = createBlock ("compressor");
    block->setParameter (1, 0.5); // sustain: threshold -30 dB, make-up 11.25 dB
    // Made by hand because the test fixture would cut the buffer to the prepared size and hide the
    // case. Here 300 samples arrive at a block prepared for 64, four full pieces and 44 left over.
    block->prepare (rate, 64);
    std::vector<float> quiet (300, 1.0e-4f);
    const auto dry = quiet;
    block->process (quiet, dry);
    const float makeup = std::pow (10.0f, 11.25f / 20.0f);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        ASSERT_NEAR (quiet[i], 1.0e-4f * makeup, 1.0e-8f) << i;
}

TEST (TimeBlocks, DelayTimeGlidesInsteadOfJumping)
{
    // An echo under way while the time drops from 1000 ms to 20 ms arrives where
    // the smoothed delay (factor 0.0005 per sample) meets the echo's age.
    TestBlock delay ("delay", { { "kind", 0 }, { "timeMs", 1000 }, { "feedback", 0 }, { "mix", 1 }, { "toneHz", 12000 } });
    std::vector<float> first (1024, 0.0f);
    first[0] = 1.0f;
    delay.run (first);
    // The time changes after 1024 samples, when the impulse is already in the delay line but its
    // echo is still far off.
    delay.set ("timeMs", 20);
    auto rest = delay.render (std::vector<float> (20000, 0.0f));

    float smoothed = 96000.0f;
    const float target = 1920.0f;
    long predicted = -1;
    for (long k = 0; k < (long) rest.size(); ++k)
    {
        smoothed += (target - smoothed) * 0.0005f;
        // At sample k the impulse is 1024 + k samples old, and it is heard once the shrinking
        // delay has come down to that age, near k = 5900. A delay that jumped to 1920 would play
        // it at k = 896, which the bound of 4000 below rules out.
        if (predicted < 0 && (float) (1024 + k) >= smoothed)
            predicted = k;
    }
    ASSERT_GT (predicted, 4000);
    const auto peak = std::max_element (rest.begin(), rest.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - rest.begin();
    EXPECT_NEAR ((double) peak, (double) predicted, 3.0);
    EXPECT_GT (std::abs (rest[(std::size_t) peak]), 0.01f); // the line is read faster than it moves
}

TEST (TimeBlocks, ReverbAddsATailToTheFullDrySignal)
{
    auto impulse = test::fullScaleImpulse (96000);
    TestBlock dry ("reverb", { { "kind", 1 }, { "decaySeconds", 2 }, { "mix", 0 } });
    EXPECT_EQ (dry.render (impulse), impulse);

    for (int kind = 0; kind < 4; ++kind)
    {
        TestBlock wet ("reverb", { { "kind", kind }, { "decaySeconds", 2 }, { "mix", 1 } });
        const auto out = wet.render (impulse);
        // The first sample must be the dry impulse alone, so no reverb kind may answer without
        // delay or lower the dry level.
        EXPECT_FLOAT_EQ (out[0], 1.0f) << kind;
        EXPECT_GT (test::rmsOfSecondHalf (out), 1.0e-4) << kind; // still ringing half a second on
    }
}

} // namespace
} // namespace quarn::ampsim
