/*
 * Checks the reverb's line lengths, loop gains, decay time, width, pre-delay and reset against
 * figures worked out in the tests. For decay and width, `renderImpulse` sends a unit impulse
 * through a fresh network in blocks, and `measureDecaySeconds` turns the two output channels into
 * a 60 dB time. The remaining tests drive a network of their own directly. In each case `prepare`
 * comes first, then the parameters if they are set, then the audio, and no network is shared
 * between tests.
 */
#include "ampsim/dsp/ReverbNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quarn::ampsim;
using namespace quarn::ampsim::dsp;

namespace
{
struct Render
{
    std::vector<float> left, right;
};

// `length` must be at least 1, as the first sample is set to 1. Both inputs read the same buffer,
// and the last block may be short: 24000 samples make 46 blocks of 512 and one of 448.
Render renderImpulse (double rate, const ReverbNetwork::Parameters& p, std::size_t length)
{
    ReverbNetwork reverb;
    reverb.prepare (rate);
    reverb.setParameters (p);
    Render r { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    std::vector<float> in (length, 0.0f);
    in[0] = 1.0f;
    for (std::size_t start = 0; start < length; start += 512)
    {
        const std::size_t n = std::min<std::size_t> (512, length - start);
        reverb.process ({ in.data() + start, n }, { in.data() + start, n }, { r.left.data() + start, n }, { r.right.data() + start, n });
    }
    return r;
}

/** Reverberation time from the backward-integrated energy decay, fitted by least
    squares between -5 and -35 dB and extrapolated to 60 dB. */
double measureDecaySeconds (const Render& r, double rate)
{
    const std::size_t n = r.left.size();
    std::vector<double> edc (n);
    double acc = 0.0;
    // Counts down so that edc[i] holds the energy of both channels from sample i to the end. The
    // test in the header decrements an unsigned index without missing 0.
    for (std::size_t i = n; i-- > 0;)
    {
        acc += (double) r.left[i] * r.left[i] + (double) r.right[i] * r.right[i];
        edc[i] = acc;
    }
    // Must be above zero, since each level is divided by it; a silent render has no decay to
    // measure.
    const double total = edc[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double level = 10.0 * std::log10 (edc[i] / total);
        // Skips the onset above -5 dB. Below -35 dB the curve bends down too early, because the
        // render stops and the missing tail counts as no energy.
        if (level > -5.0 || level < -35.0)
            continue;
        const double t = (double) i / rate;
        sx += t;
        sy += level;
        sxx += t * t;
        sxy += t * level;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    // A slope of -30 dB per second gives 2 s.
    return -60.0 / slope;
}
} // namespace

TEST (ReverbNetwork, LineLengthsAndGainsFollowSizeAndDecay)
{
    ReverbNetwork reverb;
    reverb.prepare (48000.0);
    ReverbNetwork::Parameters p;
    p.decaySeconds = 2.0f;
    p.size = 1.0f;
    reverb.setParameters (p);
    EXPECT_FLOAT_EQ (reverb.lineLength (0), 1425.6f);
    EXPECT_FLOAT_EQ (reverb.lineGain (0), (float) std::pow (10.0, -3.0 * 1425.6 / 96000.0));
    EXPECT_FLOAT_EQ (reverb.lineLength (7), 73.1f * 48.0f);

    struct Case { float size, decay, predelayMs; float usedSize, usedDecay; std::size_t predelay; };
    const Case cases[] = {
        { 2.0f, 2.0f, 300.0f, 1.5f, 2.0f, 12000 },  // size and pre-delay clamped
        { 0.1f, 0.05f, -10.0f, 0.5f, 0.2f, 0 },
        { 1.0f, 50.0f, 20.0f, 1.0f, 20.0f, 960 },
        { 1.2f, 3.0f, 250.0f, 1.2f, 3.0f, 12000 },
    };
    // The same network takes each row without a new `prepare`. The second row is clamped to size
    // 0.5 and 0.2 s, which gives a line of 712.8 samples and a gain of about 0.599.
    for (const auto& c : cases)
    {
        p.size = c.size;
        p.decaySeconds = c.decay;
        p.predelayMs = c.predelayMs;
        reverb.setParameters (p);
        EXPECT_FLOAT_EQ (reverb.parameters().size, c.usedSize);
        EXPECT_FLOAT_EQ (reverb.parameters().decaySeconds, c.usedDecay);
        EXPECT_EQ (reverb.predelaySamples(), c.predelay) << c.predelayMs;
        const double length = c.usedSize * 29.7 * 48.0;
        EXPECT_FLOAT_EQ (reverb.lineLength (0), (float) length);
        EXPECT_FLOAT_EQ (reverb.lineGain (0), (float) std::pow (10.0, -3.0 * length / (c.usedDecay * 48000.0)));
    }
}

TEST (ReverbNetwork, MeasuredDecayTimeMatchesTheSetting)
{
    struct Case { double rate; float decay; float size; float dampingHz; };
    const Case cases[] = {
        { 48000.0, 0.5f, 1.0f, 20000.0f },
        { 48000.0, 2.0f, 1.0f, 20000.0f },
        { 48000.0, 2.0f, 1.0f, 8000.0f },
        { 44100.0, 4.0f, 1.5f, 12000.0f },
        { 96000.0, 1.0f, 0.5f, 20000.0f },
    };
    for (const auto& c : cases)
    {
        ReverbNetwork::Parameters p;
        p.decaySeconds = c.decay;
        p.size = c.size;
        p.dampingHz = c.dampingHz;
        // Renders the set decay plus a quarter second, so the fitted range down to -35 dB lies
        // well inside: 0.5 s at 48 kHz gives 36000 samples.
        const auto r = renderImpulse (c.rate, p, (std::size_t) (c.rate * (0.25 + c.decay)));
        const double measured = measureDecaySeconds (r, c.rate);
        // The tolerance is 15 percent, so a setting of 2 s passes between 1.7 and 2.3 s.
        EXPECT_NEAR (measured, c.decay, 0.15 * c.decay)
            << c.rate << " Hz, decay " << c.decay << " s, size " << c.size << ", damping " << c.dampingHz << " Hz";
    }
}

TEST (ReverbNetwork, WidthAndPredelayShapeTheOutput)
{
    ReverbNetwork::Parameters p;
    p.width = 0.0f;
    const auto mono = renderImpulse (48000.0, p, 24000);
    // Exact equality of each sample, not just closeness: at width 0 both outputs must carry the
    // same values.
    EXPECT_EQ (mono.left, mono.right);

    p.width = 1.0f;
    const auto wide = renderImpulse (48000.0, p, 24000);
    EXPECT_NE (wide.left, wide.right);

    // Nothing arrives before the pre-delay plus the shortest line (less the
    // interpolator's one sample of lead).
    for (const float predelayMs : { 0.0f, 20.0f, 300.0f })
    {
        p.predelayMs = predelayMs;
        const auto r = renderImpulse (48000.0, p, 20000);
        // 300 ms counts as 250, or 12000 samples, so silence is expected up to sample 13424, which
        // the 20000 rendered samples still cover.
        const std::size_t predelay = (std::size_t) (std::min (predelayMs, 250.0f) * 48.0f);
        const std::size_t silentUntil = predelay + 1425 - 1;
        // Stays at the length if nothing sounds, so the upper bound below also fails for a silent
        // render.
        std::size_t first = r.left.size();
        for (std::size_t i = 0; i < r.left.size(); ++i)
            if (r.left[i] != 0.0f || r.right[i] != 0.0f)
            {
                first = i;
                break;
            }
        EXPECT_GE (first, silentUntil) << predelayMs;
        EXPECT_LT (first, silentUntil + 48) << predelayMs;
    }
}

TEST (ReverbNetwork, ResetClearsTheTailAndInputsMayBeOutputs)
{
    ReverbNetwork reverb;
    reverb.prepare (48000.0);
    std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
    l[0] = r[0] = 1.0f;
    reverb.process (l, r, l, r); // in place
    bool any = false;
    for (float x : l)
        any = any || x != 0.0f;
    // Shows that there was a tail to clear; otherwise the silence after `reset` would prove
    // nothing.
    EXPECT_TRUE (any);

    reverb.reset();
    // Outputs start at 1, so zeros in them must have been written by `process`.
    std::vector<float> z (4096, 0.0f), outL (4096, 1.0f), outR (4096, 1.0f);
    reverb.process (z, z, outL, outR);
    for (std::size_t i = 0; i < z.size(); ++i)
        ASSERT_EQ (outL[i], 0.0f) << i;

    // The four lengths may differ: the shortest one is rendered.
    std::vector<float> shortOut (10, 5.0f);
    reverb.process (z, z, shortOut, outR);
    EXPECT_EQ (shortOut[9], 0.0f);
}
