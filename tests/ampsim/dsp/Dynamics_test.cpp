/*
 * Checks an envelope follower, a compressor, a noise gate and a lookahead limiter against results
 * worked out independently. Expected values come from decibel formulas, from the one-pole
 * coefficient of exactCoeff, or from a plain search over the input. The follower also stands in as
 * a model of the gate's detector, so the sample at which the gate closes can be predicted. Audio
 * is processed in place and the processors carry state between blocks, which is why buffers are
 * refilled or copied and some tests reset between phases.
 */
#include "ampsim/dsp/EnvelopeFollower.h"
#include "ampsim/dsp/LookaheadLimiter.h"
#include "ampsim/dsp/NoiseGate.h"
#include "ampsim/dsp/SoftKneeCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quarn::ampsim;
using namespace quarn::ampsim::dsp;

namespace
{
// One-pole coefficient for a time constant in milliseconds, computed in double and narrowed once
// at the end. For 10 ms at 44100 Hz the time spans 441 samples, giving exp(-1/441), about 0.9977.
// A negative time would give a value above 1.
float exactCoeff (double ms, double rate)
{
    return static_cast<float> (std::exp (-1.0 / (ms * 0.001 * rate)));
}
} // namespace

// --- EnvelopeFollower ----------------------------------------------------------

TEST (EnvelopeFollower, CoefficientsFollowTheTimeAndRate)
{
    struct Case { double ms; double rate; float expected; };
    // The last two rows spell out 0 because a time of zero or less means no smoothing; exactCoeff
    // would return about 1.004 for -5 ms.
    const Case cases[] = {
        { 10.0, 44100.0, exactCoeff (10.0, 44100.0) },
        { 100.0, 48000.0, exactCoeff (100.0, 48000.0) },
        { 0.5, 96000.0, exactCoeff (0.5, 96000.0) },
        { 0.0, 48000.0, 0.0f },
        { -5.0, 48000.0, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (EnvelopeFollower::coefficient (c.ms, c.rate), c.expected) << c.ms << " ms at " << c.rate;

    EnvelopeFollower f;
    EXPECT_EQ (f.attackCoeff, 0.0f); // nothing computed before prepare or a setter
    f.setAttack (10.0);              // uses the construction rate of 44100 Hz
    EXPECT_FLOAT_EQ (f.attackCoeff, exactCoeff (10.0, 44100.0));
    // prepare recomputes both coefficients from the stored times: the 10 ms attack survives the
    // rate change, and the release shows its default of 100 ms.
    f.prepare (48000.0);
    EXPECT_FLOAT_EQ (f.attackCoeff, exactCoeff (10.0, 48000.0));
    EXPECT_FLOAT_EQ (f.releaseCoeff, exactCoeff (100.0, 48000.0));
}

TEST (EnvelopeFollower, ZeroTimesFollowExactlyAndOtherTimesSmooth)
{
    EnvelopeFollower f;
    f.prepare (48000.0);
    f.setAttack (0.0);
    f.setRelease (50.0);
    EXPECT_EQ (f.process (0.25f), 0.25f);
    EXPECT_EQ (f.process (0.75f), 0.75f);

    const float c = exactCoeff (50.0, 48000.0);
    float expected = 0.75f;
    for (int i = 0; i < 100; ++i)
    {
        // An input of 0 leaves only the decay term of y = c * y + (1 - c) * x. Expected values
        // follow the same recurrence, so rounding stays in step.
        expected = c * expected;
        ASSERT_FLOAT_EQ (f.process (0.0f), expected) << i;
    }

    f.setAttack (5.0);
    f.setRelease (0.0);
    f.reset();
    EXPECT_FLOAT_EQ (f.process (1.0f), 1.0f - exactCoeff (5.0, 48000.0));
    EXPECT_EQ (f.process (0.0f), 0.0f);
    EXPECT_EQ (f.value(), 0.0f);
}

// --- SoftKneeCompressor --------------------------------------------------------

TEST (SoftKneeCompressor, StaticCurve)
{
    struct Case { float threshold, ratio, knee, level, expected; };
    // Above the knee the change is (1 / ratio - 1) * (level - threshold), so ratio 4 gives -0.75
    // dB per dB and 10 dB over yields -7.5. Inside the knee it is -0.75 * (over + knee / 2)^2 / (2
    // * knee): at the threshold -0.75 * 9 / 12 = -0.5625, and at 3 dB over it meets the straight
    // line at -2.25.
    const Case cases[] = {
        { -20.0f, 4.0f, 6.0f, -40.0f, 0.0f },
        { -20.0f, 4.0f, 6.0f, -23.0f, 0.0f },       // knee starts
        { -20.0f, 4.0f, 6.0f, -20.0f, -0.5625f },   // middle of the knee
        { -20.0f, 4.0f, 6.0f, -17.0f, -2.25f },     // knee ends, continuous
        { -20.0f, 4.0f, 6.0f, -10.0f, -7.5f },
        { -20.0f, 4.0f, 0.0f, -20.0f, 0.0f },       // hard knee
        { -20.0f, 4.0f, 0.0f, -19.0f, -0.75f },
        { -20.0f, 4.0f, -3.0f, -19.0f, -0.75f },    // negative knee is 0
        { -20.0f, 0.5f, 6.0f, 0.0f, 0.0f },         // ratio below 1 is 1
        { -20.0f, 1000.0f, 0.0f, 0.0f, -19.98f },
        { -60.0f, 4.0f, 6.0f, -100.0f, 0.0f },      // silence
        { -97.0f, 20.0f, 6.0f, -100.0f, 0.0f },     // knee reaches down to silence
        { -99.0f, 20.0f, 0.0f, -100.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SoftKneeCompressor comp;
        comp.setThresholdDb (c.threshold);
        comp.setRatio (c.ratio);
        comp.setKneeDb (c.knee);
        EXPECT_NEAR (comp.computeGainDb (c.level), c.expected, 1.0e-4f)
            << "threshold " << c.threshold << " ratio " << c.ratio << " knee " << c.knee << " level " << c.level;
    }
}

TEST (SoftKneeCompressor, AppliesOneLinkedGainWithMakeup)
{
    SoftKneeCompressor comp;
    comp.prepare (48000.0);
    comp.setThresholdDb (-20.0f);
    comp.setRatio (4.0f);
    comp.setKneeDb (0.0f);
    comp.setAttack (0.0);
    comp.setRelease (100.0);
    comp.setMakeupDb (6.0f);

    // Left at 0.5 (-6.02 dB) is the louder channel and sets the gain for both.
    std::vector<float> left (64, 0.5f), right (64, -0.1f);
    comp.process (left, right);

    const float level = 20.0f * std::log10 (0.5f);
    // The level is 13.98 dB over the threshold and ratio 4 removes three quarters of that, about
    // 10.48 dB. The 6 dB of makeup raise the output but are not part of the reported reduction.
    const float changeDb = -0.75f * (level + 20.0f);
    const float gain = std::pow (10.0f, changeDb / 20.0f) * std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (left.back(), 0.5f * gain, 1.0e-5f);
    EXPECT_NEAR (right.back(), -0.1f * gain, 1.0e-5f);
    EXPECT_NEAR (comp.gainReductionDb(), changeDb, 1.0e-3f);

    // Silence: the reduction releases and no gain change is computed.
    std::vector<float> silenceL (48000, 0.0f), silenceR (48000, 0.0f);
    // One second is ten release times, so a one-pole decay leaves e^-10 of the 10.48 dB, about
    // 0.0005 dB and within the bound.
    comp.process (silenceL, silenceR);
    EXPECT_GT (comp.gainReductionDb(), -1.0e-3f);
    comp.reset();
    EXPECT_EQ (comp.gainReductionDb(), 0.0f);

    comp.setMakeupDb (-100.0f); // makeup of -100 dB or less is silence
    std::vector<float> l2 (8, 0.001f), r2 (8, 0.001f);
    comp.process (l2, r2);
    EXPECT_EQ (l2.back(), 0.0f);
}

// --- NoiseGate -----------------------------------------------------------------

TEST (NoiseGate, LevelsFromThresholdAndHysteresis)
{
    struct Case { float threshold, hysteresis, open, close; };
    // Levels are linear: open is 10^(threshold / 20) and close lies the hysteresis lower, so -40
    // and 6 give 0.01 and about 0.005. Anything at or below -100 dB becomes exactly 0, as -97 - 6
    // = -103 does for the close level.
    const Case cases[] = {
        { -40.0f, 6.0f, 0.01f, std::pow (10.0f, -46.0f / 20.0f) },
        { -40.0f, -3.0f, 0.01f, 0.01f },         // negative hysteresis is 0
        { -97.0f, 6.0f, std::pow (10.0f, -97.0f / 20.0f), 0.0f },
        { -100.0f, 6.0f, 0.0f, 0.0f },
        { -120.0f, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        NoiseGate gate;
        gate.setThresholdDb (c.threshold);
        gate.setHysteresisDb (c.hysteresis);
        EXPECT_FLOAT_EQ (gate.openLevel(), c.open) << c.threshold << " / " << c.hysteresis;
        EXPECT_FLOAT_EQ (gate.closeLevel(), c.close) << c.threshold << " / " << c.hysteresis;
    }
}

TEST (NoiseGate, HoldsForTheHoldLengthBelowTheCloseLevelThenCloses)
{
    constexpr double rate = 48000.0;
    NoiseGate gate;
    gate.setThresholdDb (-40.0f);
    gate.setHysteresisDb (6.0f);
    gate.setHoldMs (10.0);
    gate.prepare (rate);
    ASSERT_EQ (gate.holdSamples(), 480u);

    // A model of the gate's detector tells when the detected level crosses.
    EnvelopeFollower detector;
    detector.prepare (rate);
    detector.setAttack (0.5);
    detector.setRelease (20.0);

    float x = 0.5f;
    // The same sample is audio and key, and the gate overwrites it, so the model is fed the
    // literal 0.5. One step of the 0.5 ms attack lifts the detector to about 0.02, already over
    // the open level of 0.01.
    gate.process ({ &x, 1 }, { &x, 1 });
    detector.process (0.5f);
    ASSERT_TRUE (gate.isOpen());
    for (int i = 0; i < 200; ++i)
    {
        float s = 0.5f;
        gate.process ({ &s, 1 }, { &s, 1 });
        detector.process (0.5f);
    }

    int belowCount = 0;
    int closedAfter = -1;
    // The 20 ms release takes about 4400 samples to fall from 0.5 to the close level, so closing
    // is due well before 20000. If it never came, closedAfter would stay at -1 and fail the check.
    for (int i = 0; i < 20000 && closedAfter < 0; ++i)
    {
        float s = 0.0f;
        gate.process ({ &s, 1 }, { &s, 1 });
        if (detector.process (0.0f) < gate.closeLevel())
            ++belowCount;
        if (! gate.isOpen())
            closedAfter = belowCount;
    }
    // 480 samples below the close level count the hold down; the next one closes.
    EXPECT_EQ (closedAfter, 481);

    // The gain then falls with the smoother's release towards 0.
    std::vector<float> ones (48000, 1.0f);
    std::vector<float> silentKey (48000, 0.0f);
    gate.process (ones, silentKey);
    EXPECT_LT (ones.back(), 1.0e-6f);
    EXPECT_GE (ones.back(), 0.0f);
}

TEST (NoiseGate, ThresholdAtMinus100OpensOnAnyKeyAndNeverCloses)
{
    NoiseGate gate;
    gate.prepare (44100.0);
    gate.setThresholdDb (-100.0f);
    gate.setHoldMs (0.0);

    std::vector<float> audio (44100, 0.3f);
    std::vector<float> key (44100, 0.0f);
    gate.process (audio, key);
    // The open level is 0 and the detector must exceed it, so a key of pure zeros leaves the gate
    // closed.
    EXPECT_FALSE (gate.isOpen());
    EXPECT_EQ (audio.back(), 0.0f);

    key[0] = 1.0e-6f;
    gate.process (audio, key);
    EXPECT_TRUE (gate.isOpen());
    // The run with the closed gate left zeros in the audio, so it needs refilling before the gain
    // can be seen in it.
    std::fill (audio.begin(), audio.end(), 0.3f);
    std::fill (key.begin(), key.end(), 0.0f);
    gate.process (audio, key);
    EXPECT_TRUE (gate.isOpen());
    EXPECT_NEAR (audio.back(), 0.3f, 1.0e-6f); // the float smoother settles within 3e-6 of 1
    EXPECT_NEAR (gate.gain(), 1.0f, 3.0e-6f);
}

TEST (NoiseGate, PrepareRestoresSmootherTimes)
{
    NoiseGate gate;
    gate.prepare (48000.0);
    gate.setAttack (0.0);
    std::vector<float> a (1, 1.0f);
    gate.process (a, a);
    EXPECT_EQ (a[0], 1.0f); // attack 0: opens at once

    gate.prepare (48000.0); // back to 1 ms
    std::vector<float> b (1, 1.0f);
    gate.process (b, b);
    // About 0.0206 is one 1 ms attack step from a gain of 0, so prepare must also have dropped the
    // open gain of the first block.
    EXPECT_NEAR (b[0], 1.0f - exactCoeff (1.0, 48000.0), 1.0e-6f);
}

// --- LookaheadLimiter ----------------------------------------------------------

TEST (LookaheadLimiter, DelaysByTheLookaheadRoundedUp)
{
    struct Case { double rate, ms; int delay; };
    const Case cases[] = {
        { 48000.0, 2.0, 96 },
        { 44100.0, 2.0, 89 }, // 88.2 rounded up
        { 96000.0, 2.0, 192 },
        { 48000.0, 0.0, 0 },
        { 48000.0, 1.5, 72 },
        { 44100.0, 5.0, 221 }, // 220.5
    };
    for (const auto& c : cases)
    {
        LookaheadLimiter lim;
        lim.prepare (c.rate, c.ms);
        lim.setThresholdDb (0.0f);
        lim.setRelease (80.0);
        EXPECT_EQ (lim.latencySamples(), c.delay);

        std::vector<float> left (400, 0.0f), right (400, 0.0f);
        // Both peaks stay under the threshold of 1, so the gain is exactly 1 and the shifted
        // samples can be compared without tolerance.
        left[3] = 0.5f;
        right[3] = -0.25f;
        lim.process (left, right);
        for (int i = 0; i < 400; ++i)
        {
            const bool echo = i == 3 + c.delay;
            ASSERT_EQ (left[(size_t) i], echo ? 0.5f : 0.0f) << c.rate << " Hz, " << c.ms << " ms, sample " << i;
            ASSERT_EQ (right[(size_t) i], echo ? -0.25f : 0.0f) << c.rate << " Hz, " << c.ms << " ms, sample " << i;
        }
        EXPECT_EQ (lim.gainReductionDb(), 0.0f);
    }
}

TEST (LookaheadLimiter, ReductionLeadsThePeakAndReleases)
{
    constexpr double rate = 48000.0;
    constexpr int delay = 96;
    constexpr int peakAt = 300;
    LookaheadLimiter lim;
    lim.prepare (rate, 2.0);
    lim.setThresholdDb (0.0f);
    lim.setRelease (80.0);

    std::vector<float> left (2000, 0.5f), right (2000, 0.5f);
    right[peakAt] = -2.0f; // the louder channel of a sample sets the reduction
    lim.process (left, right);

    const float c = exactCoeff (80.0, rate);
    struct Case { int index; float left; };
    // A peak of 2 over a threshold of 1 needs gain 0.5. The window holds the current sample and
    // the 96 before it, so that gain acts from output 300, which carries input 204, to output 396,
    // where the peak itself leaves the delay. From 397 on the reduction of 0.5 shrinks by the
    // factor c per sample.
    const Case cases[] = {
        { peakAt - 1, 0.5f },                           // before the peak enters
        { peakAt, 0.25f },                              // reduction in force ahead of it
        { peakAt + delay - 1, 0.25f },
        { peakAt + delay + 1, 0.5f * (1.0f - 0.5f * c) }, // released one step
        { peakAt + delay + 11, 0.5f * (1.0f - 0.5f * std::pow (c, 11.0f)) },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (left[(size_t) k.index], k.left, 1.0e-6f) << "sample " << k.index;

    EXPECT_NEAR (right[peakAt + delay], -1.0f, 1.0e-6f); // the peak lands on the threshold
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_LE (std::max (std::abs (left[i]), std::abs (right[i])), 1.0f + 1.0e-6f) << i;

    // The last index, 1999, lies 1603 release steps after output 396. The reduction is then about
    // 0.33, which reads as about -3.47 dB.
    const float d = 0.5f * std::pow (c, (float) (2000 - (peakAt + delay) - 1));
    EXPECT_NEAR (lim.gainReductionDb(), 20.0f * std::log10 (1.0f - d), 1.0e-3f);
}

TEST (LookaheadLimiter, HandlesTheWindowAcrossBlocks)
{
    // The running maximum must match a plain search over the last N magnitudes.
    LookaheadLimiter lim;
    lim.prepare (48000.0, 0.5); // 24 samples
    lim.setThresholdDb (-6.0f);
    lim.setRelease (0.0);       // reduction follows the window's maximum exactly

    const int n = 4000;
    std::vector<float> left (n), right (n);
    unsigned s = 7;
    for (int i = 0; i < n; ++i)
    {
        s = s * 1664525u + 1013904223u;
        left[(size_t) i] = ((s >> 8) & 0xffff) / 65535.0f * 2.0f - 1.0f;
        right[(size_t) i] = (i % 97 == 0) ? 1.0f : 0.1f;
    }
    auto inL = left, inR = right;

    for (int start = 0; start < n; start += 100) // odd block sizes
        lim.process ({ left.data() + start, 100 }, { right.data() + start, 100 });

    const float threshold = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 24; i < n; ++i)
    {
        float peak = 0.0f;
        for (int k = i - 24; k <= i; ++k)
            peak = std::max ({ peak, std::abs (inL[(size_t) k]), std::abs (inR[(size_t) k]) });
        // The threshold is about 0.501: a window peak of 1 gives a reduction of about 0.499, a
        // peak of 0.5 gives none.
        const float d = peak > threshold ? 1.0f - threshold / peak : 0.0f;
        ASSERT_NEAR (left[(size_t) i], (1.0f - d) * inL[(size_t) (i - 24)], 1.0e-6f) << i;
    }
}

TEST (LookaheadLimiter, ThresholdAtMinus100Silences)
{
    LookaheadLimiter lim;
    lim.prepare (44100.0, 2.0);
    lim.setThresholdDb (-100.0f);
    lim.setRelease (80.0);
    std::vector<float> left (1000, 0.8f), right (1000, -0.01f);
    lim.process (left, right);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        // A threshold of -100 dB counts as 0, so the signal is removed wholly. A negative sample
        // may end as -0, which still compares equal to 0.
        ASSERT_EQ (left[i], 0.0f) << i;
        ASSERT_EQ (right[i], 0.0f) << i;
    }
    EXPECT_EQ (lim.gainReductionDb(), -100.0f);

    lim.reset();
    EXPECT_EQ (lim.gainReductionDb(), 0.0f);
}
