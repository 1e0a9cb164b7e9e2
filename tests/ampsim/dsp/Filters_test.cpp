/*
 * Checks a one-pole filter, a state-variable filter and a fractional delay line against their
 * theory. Filter responses are measured by running a sine through a live filter object and
 * comparing energies, while coefficients, clamping limits and interpolated reads are compared with
 * formulas or hand-computed values. Rate and mode are set before the cut-off, since coefficients
 * depend on the rate, and samples follow after that.
 */
#include "ampsim/dsp/FractionalDelayLine.h"
#include "ampsim/dsp/StateVariableFilter.h"
#include "ampsim/dsp/TptOnePole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace quarn::ampsim;
using namespace quarn::ampsim::dsp;

namespace
{
/** Steady-state gain of a filter at a frequency, measured from a rendered sine. */
double measuredGain (const std::function<float (float)>& filter, double hz, double rate)
{
    // The first second is discarded so that the filter's start-up transient does not count.
    // Measuring one further second covers whole periods for a whole-number frequency, so the root
    // of the energy ratio is the amplitude ratio whatever the phase shift.
    const int settle = (int) rate; // one second
    const int measure = (int) rate;
    double in = 0.0, out = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = (float) std::sin (2.0 * std::numbers::pi * hz * i / rate);
        const float y = filter (x);
        if (i >= settle)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }
    return std::sqrt (out / in);
}

double db (double g) { return 20.0 * std::log10 (g); }
} // namespace

// --- TptOnePole ----------------------------------------------------------------

TEST (TptOnePole, CutoffIsClampedBeforeTheCoefficient)
{
    auto coeff = [] (double fc, double rate)
    {
        const double t = std::tan (std::numbers::pi * fc / rate);
        return t / (1.0 + t);
    };
    struct Case { double request, rate, used; };
    // The usable range is 1 Hz to 0.49 times the rate, and NaN lands at the lower end. At 44100 Hz
    // the upper limit is 21609 Hz, so 22000 is cut; 1000 Hz at 48000 passes unchanged and gives
    // about 0.0615.
    const Case cases[] = {
        { 0.0, 48000.0, 1.0 },
        { -200.0, 48000.0, 1.0 },
        { std::nan (""), 48000.0, 1.0 },
        { 1000.0, 48000.0, 1000.0 },
        { 30000.0, 48000.0, 0.49 * 48000.0 },
        { 22000.0, 44100.0, 0.49 * 44100.0 },
    };
    for (const auto& c : cases)
    {
        TptOnePole f;
        f.sampleRate = c.rate;
        f.state = 0.5f;
        const double g = f.setCutoff (c.request);
        EXPECT_DOUBLE_EQ (g, coeff (c.used, c.rate)) << c.request;
        EXPECT_EQ (f.g, (float) g);
        EXPECT_EQ (f.state, 0.5f); // the state is left alone
    }
}

TEST (TptOnePole, LowPassAndHighPassResponses)
{
    constexpr double rate = 48000.0;
    for (const double fc : { 100.0, 1000.0, 8000.0 })
    {
        // The second value selects the output, 0 for low-pass and 1 for high-pass. The measuring
        // lambdas capture the filters by reference so their state carries from sample to sample.
        TptOnePole lp { rate, 0, 0.0f, 0.0f };
        lp.setCutoff (fc);
        TptOnePole hp { rate, 1, 0.0f, 0.0f };
        hp.setCutoff (fc);
        // Trapezoidal integration keeps the -3 dB point at the cut-off.
        EXPECT_NEAR (db (measuredGain ([&] (float x) { return lp.process (x); }, fc, rate)), -3.0103, 0.02) << fc;
        EXPECT_NEAR (db (measuredGain ([&] (float x) { return hp.process (x); }, fc, rate)), -3.0103, 0.02) << fc;
    }

    // A constant passes the low-pass and decays to zero in the high-pass.
    TptOnePole lp { rate, 0, 0.0f, 0.0f };
    lp.setCutoff (200.0);
    TptOnePole hp { rate, 1, 0.0f, 0.0f };
    hp.setCutoff (200.0);
    // Both start away from their expected end values, so the checks cannot pass on untouched
    // variables.
    float l = 0.0f, h = 1.0f;
    for (int i = 0; i < 48000; ++i)
    {
        l = lp.process (0.7f);
        h = hp.process (0.7f);
    }
    EXPECT_NEAR (l, 0.7f, 1.0e-5f);
    EXPECT_NEAR (h, 0.0f, 1.0e-5f); // float rounding leaves about -110 dB
}

// --- StateVariableFilter -------------------------------------------------------

TEST (StateVariableFilter, ParametersAreClamped)
{
    struct Case { float resonance; float k; };
    // Damping is 2 - 2 * resonance with the resonance held to 0 .. 0.98: 0.5 gives 1, and 1.5 is
    // treated as 0.98 and gives 0.04. Damping thus stays above 0, and the gain at the cut-off, 1 /
    // k, stays finite.
    const Case cases[] = { { 1.5f, 0.04f }, { 0.98f, 0.04f }, { 0.5f, 1.0f }, { 0.0f, 2.0f }, { -1.0f, 2.0f } };
    for (const auto& c : cases)
    {
        StateVariableFilter f;
        f.prepare (48000.0);
        f.setParameters (1000.0, c.resonance);
        EXPECT_NEAR (f.damping(), c.k, 1.0e-6f) << c.resonance;
    }

    // Cut-off 10 Hz renders exactly as 20 Hz; above 0.45 x rate as 0.45 x rate.
    auto render = [] (double fc, int mode)
    {
        StateVariableFilter f;
        f.prepare (44100.0);
        f.setMode (mode);
        f.setParameters (fc, 0.3f);
        std::vector<float> v (512, 0.0f);
        v[0] = 1.0f;
        f.processBlock (v);
        return v;
    };
    for (int mode = 0; mode < 3; ++mode)
    {
        EXPECT_EQ (render (10.0, mode), render (20.0, mode)) << mode;
        EXPECT_EQ (render (30000.0, mode), render (0.45 * 44100.0, mode)) << mode;
        // Two cut-offs inside the range must differ, which shows that the equalities above come
        // from clamping and not from a filter that ignores its cut-off.
        EXPECT_NE (render (20.0, mode), render (25.0, mode)) << mode;
    }
}

TEST (StateVariableFilter, ModesMeasuredAtTheCutoff)
{
    constexpr double rate = 48000.0;
    constexpr double fc = 1000.0;
    struct Case { int mode; float resonance; double atCutoffDb; double atDcDb; };
    // At the cut-off all three outputs have the gain 1 / k; band-pass and
    // high-pass block a constant, the low-pass passes it.
    const Case cases[] = {
        { StateVariableFilter::lowPass, 0.0f, db (0.5), 0.0 },
        { StateVariableFilter::bandPass, 0.0f, db (0.5), -200.0 },
        { StateVariableFilter::highPass, 0.0f, db (0.5), -200.0 },
        { StateVariableFilter::lowPass, 0.5f, 0.0, 0.0 },
        { StateVariableFilter::bandPass, 0.75f, db (2.0), -200.0 },
        { StateVariableFilter::highPass, 0.9f, db (5.0), -200.0 },
    };
    for (const auto& c : cases)
    {
        StateVariableFilter f;
        f.prepare (rate);
        f.setMode (c.mode);
        f.setParameters (fc, c.resonance);
        EXPECT_NEAR (db (measuredGain ([&] (float x) { return f.processSample (x); }, fc, rate)), c.atCutoffDb, 0.05)
            << "mode " << c.mode << " resonance " << c.resonance;

        // Clears the ringing of the sine so that the constant starts from silence.
        f.reset();
        float y = 0.0f;
        for (int i = 0; i < 48000; ++i)
            y = f.processSample (1.0f);
        // The DC figure only selects a branch: 0 means the constant passes with unit gain, -200
        // means it is blocked. The latter is not a measured attenuation.
        if (c.atDcDb == 0.0)
            EXPECT_NEAR (y, 1.0f, 1.0e-4f) << "mode " << c.mode;
        else
            EXPECT_NEAR (y, 0.0f, 1.0e-4f) << "mode " << c.mode;
    }
}

// --- FractionalDelayLine -------------------------------------------------------

TEST (FractionalDelayLine, SizesArePowersOfTwoWithRoomForInterpolation)
{
    struct Case { std::size_t request, size; float largest; };
    // The size is the first power of two that holds the request plus 3 samples: 1021 + 3 = 1024
    // fits exactly, while 1022 + 3 = 1025 needs 2048. A request of 0 is raised to 1, giving 1 + 3
    // = 4.
    const Case cases[] = {
        { 1000, 1024, 1000.0f }, { 1021, 1024, 1021.0f }, { 1022, 2048, 1022.0f }, { 0, 4, 1.0f }, { 1, 4, 1.0f }, { 5, 8, 5.0f },
    };
    for (const auto& c : cases)
    {
        FractionalDelayLine line;
        line.prepare (c.request);
        EXPECT_EQ (line.size(), c.size) << c.request;
        EXPECT_EQ (line.maximumDelay(), c.largest) << c.request;
    }
}

TEST (FractionalDelayLine, ReadsInterpolateWithLagrangeWeights)
{
    FractionalDelayLine line;
    line.prepare (16);
    for (float x : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
        line.push (x);

    struct Case { float delay, expected; };
    // Delay 0 would be the newest sample, 5, so delay 1 reads 4. Delay 2.5 falls between 3 and 2:
    // (-4 + 27 + 18 - 1) / 16 = 2.5. Each read needs one newer neighbour, hence the minimum of 1.
    const Case cases[] = {
        { 2.5f, 2.5f },                         // -1/16, 9/16, 9/16, -1/16 on 4, 3, 2, 1
        { 1.0f, 4.0f }, { 2.0f, 3.0f }, { 3.0f, 2.0f }, { 4.0f, 1.0f },
        { 0.3f, 4.0f },                         // below 1 reads as 1
        { -7.0f, 4.0f },
        { 40.0f, 0.0f },                        // clamped to the largest delay 16: silence
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (line.read (c.delay), c.expected) << c.delay;
    EXPECT_EQ (line.read (0.3f), line.read (1.0f));

    // Third-order interpolation is exact for a cubic.
    auto cubic = [] (double t) { return 0.001 * t * t * t - 0.02 * t * t + 0.3 * t - 1.0; };
    FractionalDelayLine c;
    c.prepare (64);
    for (int t = 0; t <= 40; ++t)
        c.push ((float) cubic (t));
    // The newest sample was pushed at t = 40, so a delay of d must give the cubic at 40 - d.
    for (float d : { 1.25f, 3.5f, 7.75f, 20.1f, 33.9f })
        EXPECT_NEAR (c.read (d), cubic (40.0 - d), 1.0e-4 * (1.0 + std::abs (cubic (40.0 - d)))) << d;

    // Whole delays return the pushed samples exactly, after the ring wraps too.
    FractionalDelayLine w;
    w.prepare (5); // size 8
    for (int i = 1; i <= 30; ++i)
        w.push ((float) i * 0.1f);
    // The 30 pushes go round the ring of 8 more than three times. Exact equality holds only if the
    // neighbours' weights are exactly 0 at whole delays.
    for (int d = 1; d <= 5; ++d)
        EXPECT_EQ (w.read ((float) d), (float) (30 - d) * 0.1f) << d;

    w.reset();
    EXPECT_EQ (w.read (2.5f), 0.0f);
}
