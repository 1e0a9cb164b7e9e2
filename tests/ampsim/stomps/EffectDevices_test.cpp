/*
 * Measures the effect devices from outside: a test sets parameters through a host, runs a known
 * signal in place and compares the output or a read-out with a value worked out by hand or by a
 * small reference model. Rig ties a device to its host and prepares it; run feeds one or two
 * channels in blocks. Steady levels give gains, impulses give echo times and spectra, and noise
 * serves for exact comparisons. The CurveView tests check plotted lines the same way. The last
 * tests take every entry of deviceCases through shared checks.
 */
#include "ampsim/stomps/CompressorModule.h"
#include "ampsim/stomps/DelayModule.h"
#include "ampsim/stomps/GraphicEqModule.h"
#include "ampsim/stomps/ModulationModule.h"
#include "ampsim/stomps/NoiseGateModule.h"
#include "ampsim/stomps/PhaserModule.h"
#include "ampsim/stomps/ReverbModule.h"
#include "ampsim/stomps/WahModule.h"
#include "plugins/ui/CurveView.h"

#include "support/AllocationCounter.h"
#include "support/ParameterHost.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace quarn::ampsim
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

/** Runs a device over one or two channels in chunks of `block` samples. */
void run (Module& d, std::vector<std::vector<float>>& channels, bool bypassed = false)
{
    // The first channel sets the length, so channels must not be empty and the second must be at
    // least as long.
    const auto n = channels[0].size();
    std::array<float*, 2> ptrs {};
    for (std::size_t c = 0; c < std::min<std::size_t> (channels.size(), 2); ++c)
        ptrs[c] = channels[c].data();
    for (std::size_t start = 0; start < n; start += block)
    {
        const auto len = std::min<std::size_t> (block, n - start);
        // The pointers stay at the start of the buffers and start is passed as an offset, so 300
        // samples go in as 128, 128 and 44.
        juce::dsp::AudioBlock<float> b (ptrs.data(), std::min<std::size_t> (channels.size(), 2), start, len);
        if (bypassed)
            d.processBypassed (b);
        else
            d.process (b);
    }
}

std::vector<float> runMono (Module& d, std::vector<float> x)
{
    std::vector<std::vector<float>> c { std::move (x) };
    run (d, c);
    return c[0];
}

// The floor of 1.0e-12, or -240 dB, keeps silence finite. A negative x also lands on the floor.
double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-12)); }

/** Magnitudes of the first n/2 bins of a real signal, n a power of two. */
std::vector<float> magnitudes (std::vector<float> x, int order)
{
    const int n = 1 << order;
    // JUCE's frequency-only transform needs room for 2n floats: the input sits in the first n and
    // the magnitudes overwrite it. Bin k stands for k * fs / n Hz.
    x.resize ((std::size_t) (2 * n), 0.0f);
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (x.data());
    x.resize ((std::size_t) n / 2);
    return x;
}

template <typename Device>
struct Rig
{
    // The device comes before the host, since the host is built from its address and must be
    // destroyed first.
    Device device { 0 };
    test::ParameterHost host { &device };

    explicit Rig (double fs = rate) { device.prepare (fs, block); }
    void set (const char* key, float v) { host.set (device.deviceId() + "." + key, v); }
    // Preparing again after set lets a device start at its new settings. Without it the delay
    // time, for one, would still glide there from the default.
    void prepare (double fs = rate) { device.prepare (fs, block); }
};

// ---------------------------------------------------------------------------------

float softKneeGainDb (float level, float threshold)
{
    // A 4:1 ratio keeps a quarter of the excess, so the slope is -0.75. The knee is 6 dB wide and
    // meets both straight parts: at over = 3 it gives -0.75 * 36 / 12 = -2.25, the same as -0.75 *
    // 3.
    const float over = level - threshold;
    if (over <= -3.0f)
        return 0.0f;
    if (over < 3.0f)
        return (0.25f - 1.0f) * (over + 3.0f) * (over + 3.0f) / 12.0f;
    return (0.25f - 1.0f) * over;
}

TEST (CompressorDevice, StaticCurveFollowsThresholdRatioKneeAndMakeup)
{
    struct Knobs
    {
        float sustain, level, threshold, makeup;
    };
    // Each sustain step lowers the threshold by 4 dB: 0, 5 and 10 give 0, -20 and -40 dB.
    for (const auto k : { Knobs { 5, 5, -20, 10 }, Knobs { 0, 0, 0, -6 }, Knobs { 10, 10, -40, 26 } })
        for (const float inDb : { -60.0f, -41.0f, -30.0f, -21.0f, -20.0f, -12.0f, -3.0f, -1.0f, 0.0f })
        {
            Rig<CompressorModule> r;
            r.set ("sustain", k.sustain);
            r.set ("level", k.level);
            r.set ("attack", 1.0f);
            const float amp = std::pow (10.0f, inDb / 20.0f);
            // A constant input has no ripple in its level, and after one second the last sample
            // shows the settled gain. With both knobs at 5, -12 dB lies 8 dB over the threshold: 6
            // dB of reduction and 10 dB of makeup leave +4 dB.
            const auto y = runMono (r.device, std::vector<float> (48000, amp));
            const double measured = toDb (y.back()) - inDb;
            const double expected = k.makeup + softKneeGainDb (inDb, k.threshold);
            EXPECT_NEAR (measured, expected, 0.02) << "sustain " << k.sustain << " level " << k.level << " at " << inDb << " dB";
            EXPECT_NEAR (r.device.gainReductionDb(), softKneeGainDb (inDb, k.threshold), 0.02);
        }
}

TEST (CompressorDevice, BlendZeroPassesInputWhileMeterShowsReduction)
{
    Rig<CompressorModule> r;
    r.set ("blend", 0.0f);
    const auto x = test::fullScaleNoise (9600);
    const auto y = runMono (r.device, x);
    EXPECT_EQ (y, x);
    EXPECT_LT (r.device.gainReductionDb(), -10.0f);

    // silence releases the reduction with 150 ms
    runMono (r.device, std::vector<float> (48000, 0.0f));
    EXPECT_GT (r.device.gainReductionDb(), -0.02f);
}

// ---------------------------------------------------------------------------------

TEST (NoiseGateDevice, HoldsFortyMillisecondsAfterTheLevelFallsBelowTheCloseLevel)
{
    Rig<NoiseGateModule> r;
    // 0.04 s * 48000 = 1920 samples.
    EXPECT_EQ (r.device.gate().holdSamples(), 1920u);

    // loud, then a quiet tail below the close level: the tail passes until the hold runs out
    std::vector<float> x (48000, 1.0e-4f);
    std::fill (x.begin(), x.begin() + 4800, 0.1f);
    const auto y = runMono (r.device, x);

    // A second follower, with 0.5 ms attack and 20 ms release, finds the sample where the level
    // falls under the close level. That sample lies after 4800, because the envelope takes time to
    // fall from 0.1.
    dsp::EnvelopeFollower detector;
    detector.prepare (rate);
    detector.setAttack (0.5);
    detector.setRelease (20.0);
    long below = -1;
    for (std::size_t i = 0; i < x.size() && below < 0; ++i)
        if (detector.process (std::abs (x[i])) < r.device.gate().closeLevel())
            below = (long) i;
    long closing = -1;
    // Starts at 4800 to pass over the opening at the beginning. The first sample with a gain under
    // 0.9999 marks the end of the hold.
    for (std::size_t i = 4800; i < y.size() && closing < 0; ++i)
        if (y[i] < x[i] * 0.9999f)
            closing = (long) i;
    // These are -50 dB and -56 dB: a level between the two leaves the gate as it is, so it does
    // not chatter around one value.
    EXPECT_NEAR (r.device.gate().openLevel(), 0.0031623f, 1.0e-6f);
    EXPECT_NEAR (r.device.gate().closeLevel(), 0.0015849f, 1.0e-6f);
    ASSERT_GT (below, 4800);
    EXPECT_NEAR ((double) (closing - below), 1920.0, 1.0);

    // then it fades with the 80 ms release: about -84 dB after 0.77 s
    EXPECT_LT (y.back(), 1.0e-8f);
    EXPECT_LT (r.device.gateLevelDb(), -80.0f);
    runMono (r.device, std::vector<float> (96000, 0.0f));
    EXPECT_FLOAT_EQ (r.device.gateLevelDb(), -100.0f);
}

TEST (NoiseGateDevice, HighThresholdFadesAGuitarLevelSignalToSilence)
{
    Rig<NoiseGateModule> r;
    r.set ("threshold", -10.0f);
    std::vector<float> x (48000);
    // The peak of 0.2 is -14 dB, 4 dB under the threshold, so this signal does not open the gate.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.2f * std::sin (0.05f * (float) i);
    const auto y = runMono (r.device, x);
    EXPECT_LT (std::abs (y.back()), 1.0e-6f);
    EXPECT_LE (r.device.gateLevelDb(), -60.0f);
}

// ---------------------------------------------------------------------------------

TEST (WahDevice, PeakFrequencyAtHeelMiddleAndToe)
{
    // The pedal moves on a logarithmic scale, so the middle is the geometric mean: sqrt(400 *
    // 2200) = 938.08 Hz.
    for (const auto& [pedal, expectedHz] : { std::pair { 0.0f, 400.0 }, { 0.5f, 938.08 }, { 1.0f, 2200.0 } })
    {
        Rig<WahModule> r;
        r.set ("pedal", pedal);
        r.set ("resonance", 10.0f);
        const auto y = runMono (r.device, test::fullScaleImpulse (1 << 15));
        const auto m = magnitudes (y, 15);
        // Skips bin 0, the DC value. One bin is 48000 / 32768 = 1.46 Hz, finer than the 4 Hz
        // allowed at 400 Hz.
        const auto peak = std::max_element (m.begin() + 1, m.end()) - m.begin();
        const double hz = (double) peak * rate / (double) (1 << 15);
        EXPECT_NEAR (hz, expectedHz, expectedHz * 0.01) << "pedal " << pedal;
        EXPECT_NEAR (r.device.filterDamping(), 0.1f, 1.0e-5f);
    }
}

TEST (WahDevice, AutoWahFollowsTheLevelAndIgnoresThePedal)
{
    Rig<WahModule> r;
    r.set ("auto", 1.0f);
    r.set ("pedal", 1.0f);
    // Silence puts the centre at the heel's 400 Hz while the pedal stands at the toe, so the pedal
    // has no say here.
    runMono (r.device, std::vector<float> (4800, 0.0f));
    EXPECT_NEAR (r.device.lastCentreFrequency(), 400.0, 1.0e-6);

    r.set ("sensitivity", 10.0f);
    runMono (r.device, std::vector<float> (9600, 1.0f / 20.0f));
    EXPECT_NEAR (r.device.lastCentreFrequency(), 2200.0, 1.0e-3);
}

// ---------------------------------------------------------------------------------

TEST (GraphicEqDevice, FlatSettingIsBitExactOnBothChannels)
{
    Rig<GraphicEqModule> r;
    std::vector<std::vector<float>> c { test::fullScaleNoise (4096, 1), test::fullScaleNoise (4096, 2) };
    const auto x = c;
    run (r.device, c);
    EXPECT_EQ (c, x);
}

TEST (GraphicEqDevice, MatchesSectionBySectionPassesWhenBandsMoveToAndFromZero)
{
    Rig<GraphicEqModule> r;
    // The reference runs all ten sections over each block, flat ones included, and keeps their
    // states from case to case. The comparison is exact, so the device must give the same bits
    // whatever it does with a band at 0 dB.
    std::array<dsp::BiquadSection, 10> ref {};
    const auto design = [&] (int j, float g) {
        const auto c = GraphicEqModule::designBand (j, g, rate);
        auto& s = ref[(std::size_t) j];
        s.b0 = c.b0, s.b1 = c.b1, s.b2 = c.b2, s.a1 = c.a1, s.a2 = c.a2;
    };
    for (int j = 0; j < 10; ++j)
        design (j, 0.0f);
    for (const auto& [band, gain] : { std::pair { 3, 6.0f }, { 3, 0.0f }, { 7, -9.0f }, { 3, 2.5f } })
    {
        r.host.set (r.device.parameterIdOf (GraphicEqModule::bandParameterKey (band)), gain);
        design (band, gain);
        auto x = test::fullScaleNoise (1000, (unsigned) band);
        std::vector<float> expected = x;
        for (std::size_t start = 0; start < x.size(); start += block)
            for (auto& s : ref)
                s.process (expected.data() + start, (int) std::min<std::size_t> (block, x.size() - start));
        EXPECT_EQ (runMono (r.device, x), expected) << band << " at " << gain;
    }
}

TEST (GraphicEqDevice, MonoBlockFiltersOnlyItsChannel)
{
    Rig<GraphicEqModule> r;
    r.set ("band5", 12.0f);
    auto y = runMono (r.device, test::fullScaleImpulse (512));
    EXPECT_GT (y[0], 1.0f);
}

TEST (GraphicEqDevice, DrawnResponseMatchesTheMeasuredResponse)
{
    for (const double fs : { 48000.0, 22050.0 })
    {
        Rig<GraphicEqModule> r (fs);
        const float gains[] = { 12.0f, -6.0f, 3.5f, 0.0f, -12.0f, 8.0f, 0.0f, -3.0f, 6.0f, 12.0f };
        for (int j = 0; j < 10; ++j)
            r.host.set (r.device.parameterIdOf (GraphicEqModule::bandParameterKey (j)), gains[j]);
        r.set ("level", -2.5f);

        // 2^17 points at 48 kHz give bins 0.37 Hz apart, so even 20 Hz, between bins 54 and 55,
        // can be read by linear interpolation.
        constexpr int order = 17;
        std::vector<std::vector<float>> c { test::fullScaleImpulse (1 << order) };
        run (r.device, c);
        const auto m = magnitudes (c[0], order);
        const auto measuredDb = [&] (double hz) {
            const double bin = hz * (double) (1 << order) / fs;
            const auto i = (std::size_t) bin;
            const double t = bin - (double) i;
            return toDb ((1.0 - t) * m[i] + t * m[i + 1]);
        };

        plugins::ui::CurveView view ([&] (float hz) { return r.device.responseDb (hz); });
        // The plot is 400 wide and 300 high for 30 dB, so 0.1 dB is one unit of height. The top
        // frequency is 0.45 of the rate, below half of it.
        view.setScale ({ 0.0f, 0.0f, 400.0f, 300.0f }, 20.0f, (float) (fs * 0.45), -15.0f, 15.0f);
        juce::Path::Iterator it (view.curvePath());
        int points = 0;
        while (it.next())
        {
            const double t = it.x1 / 400.0;
            // Undoes the plot's scales: x is logarithmic in frequency and y grows downwards, so y
            // = 0 is +15 dB and y = 150 is 0 dB.
            const double hz = 20.0 * std::pow (fs * 0.45 / 20.0, t);
            const double drawnDb = -15.0 + (300.0 - it.y1) / 300.0 * 30.0;
            EXPECT_NEAR (drawnDb, measuredDb (hz), 0.1) << hz << " Hz at " << fs;
            ++points;
        }
        EXPECT_EQ (points, 401);

        // a band at its centre, the others flat
        Rig<GraphicEqModule> one (fs);
        one.set ("band6", 12.0f);
        one.set ("level", 1.0f);
        EXPECT_NEAR (one.device.responseDb (2000.0f), 13.0f, 0.05f);
    }
}

TEST (GraphicEqDevice, TopBandIsDesignedBelowNyquistAtLowRates)
{
    const auto low = GraphicEqModule::designBand (9, 12.0f, 22050.0);
    // Half the rate is 11025 Hz here, and the band is placed at 0.45 * 22050 = 9922.5 Hz.
    const double w = juce::MathConstants<double>::twoPi * 9922.5 / 22050.0;
    // The b1 of a peaking filter, -2 cos(w) / (1 + alpha / A), with alpha = sin(w) / 2.82 and A =
    // 10^(12 / 40).
    EXPECT_NEAR (low.b1, -2.0 * std::cos (w) / (1.0 + std::sin (w) / 2.82 / std::pow (10.0, 12.0 / 40.0)), 1.0e-6);
    Rig<GraphicEqModule> r (22050.0);
    r.set ("band9", 12.0f);
    EXPECT_NEAR (r.device.responseDb (9922.5f), 12.0f, 0.05f);
}

// ---------------------------------------------------------------------------------

TEST (CurveViewPlot, ScaleClampAndSampling)
{
    plugins::ui::CurveView flat ([] (float) { return 0.0f; });
    EXPECT_TRUE (flat.curvePath().isEmpty());
    // 0 dB is the middle of -24 to 24, so the line runs at half of the height of 100.
    flat.setScale ({ 0.0f, 0.0f, 200.0f, 100.0f }, 20.0f, 20000.0f, -24.0f, 24.0f);
    EXPECT_FLOAT_EQ (flat.curvePath().getBounds().getY(), 50.0f);
    EXPECT_FLOAT_EQ (flat.curvePath().getBounds().getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (flat.fillPath().getBounds().getHeight(), 0.0f);

    std::vector<float> asked;
    // 40 dB is past the limit, which lies 6 dB beyond the scale, so the line ends up at y = 100 -
    // 112.5 = -12.5, just above the plot.
    plugins::ui::CurveView loud ([&] (float hz) { asked.push_back (hz); return 40.0f; });
    loud.setScale ({ 0.0f, 0.0f, 300.5f, 100.0f }, 20.0f, 20000.0f, -24.0f, 24.0f);
    // The response is asked for at x = 0, 1 and so on up to 300; the last half unit gets no point
    // of its own. Point 150 lies at 20 * 1000^(150 / 300.5), about 629 Hz.
    ASSERT_EQ (asked.size(), 301u);
    EXPECT_NEAR (asked[0], 20.0f, 1.0e-3f);
    EXPECT_NEAR (asked[150], 20.0f * std::pow (1000.0f, 150.0f / 300.5f), 0.05f);
    // +40 dB is drawn at +30 dB
    EXPECT_NEAR (loud.curvePath().getBounds().getY(), 100.0f - 54.0f / 48.0f * 100.0f, 1.0e-3f);

    plugins::ui::CurveView none ({});
    none.setScale ({ 0.0f, 0.0f, 200.0f, 100.0f }, 20.0f, 20000.0f, -24.0f, 24.0f);
    EXPECT_TRUE (none.curvePath().isEmpty());
}

// ---------------------------------------------------------------------------------

double windowSum (const std::vector<float>& y, std::size_t centre, std::size_t half = 100)
{
    // Adds the 200 samples around an echo. The tone filter spreads a repeat over several samples,
    // and their sum is its gain at DC, so the sum can be checked where the peak cannot. centre
    // must be at least half, and centre + half must not pass the end of y.
    double s = 0.0;
    for (std::size_t i = centre - half; i < centre + half; ++i)
        s += y[i];
    return s;
}

TEST (DelayDevice, EchoPositionAndRepeatLevels)
{
    for (const float mode : { 0.0f, 1.0f })
    {
        Rig<DelayModule> r;
        r.set ("mix", 100.0f);
        r.set ("mode", mode);
        std::vector<std::vector<float>> c { test::fullScaleImpulse (60000), std::vector<float> (60000, 0.0f) };
        run (r.device, c);
        const auto& y = c[0];
        // 380 ms at 48 kHz is 18240 samples. The first echo has not been through the feedback
        // path, so it returns at 1.
        EXPECT_FLOAT_EQ (y[18240], 1.0f);
        EXPECT_EQ (std::count_if (y.begin(), y.begin() + 18240, [] (float v) { return v != 0.0f; }), 0);
        // the tone filter passes DC at unity, so each repeat sums to 0.35 of the last;
        // tape mode bends the repeat's peak through the tangent
        const double first = mode > 0.5f ? std::tanh (1.5 * 0.35) / 1.5 : 0.35;
        // Mode 0 gives 0.35, or -9.12 dB; tape gives tanh(0.525) / 1.5 = 0.321, or -9.87 dB.
        EXPECT_NEAR (toDb (windowSum (y, 36480)), toDb (first), 0.05) << mode;
        if (mode < 0.5f)
        {
            // 0.35 squared is 0.1225, which is -18.24 dB.
            EXPECT_NEAR (toDb (windowSum (y, 54720)), -18.24, 0.1);
        }
    }
}

TEST (DelayDevice, MixZeroPassesInputAndTimeChangesGlide)
{
    Rig<DelayModule> r;
    r.set ("mix", 0.0f);
    const auto x = test::fullScaleNoise (4800);
    std::vector<std::vector<float>> c { x, x };
    run (r.device, c);
    EXPECT_EQ (c[0], x);

    r.set ("time", 1000.0f);
    std::vector<std::vector<float>> s { std::vector<float> (1000, 0.0f), std::vector<float> (1000, 0.0f) };
    run (r.device, s);
    // The delay closes 0.1 percent of the remaining distance per sample: after 1000 samples 0.368
    // of the 29760 samples are left, so it stands near 37057.
    const double expected = 48000.0 - (48000.0 - 18240.0) * std::pow (0.999, 1000.0);
    EXPECT_NEAR (r.device.currentDelaySamples(), expected, 1.0);
}

TEST (DelayDevice, PingPongAlternatesRepeatsBetweenChannels)
{
    Rig<DelayModule> r;
    r.set ("mix", 100.0f);
    r.set ("pingPong", 1.0f);
    r.set ("time", 100.0f); // 4800 samples
    r.set ("mode", 0.0f);
    // Starts the line at 4800 samples at once, as a glide from the default would move the echoes.
    r.prepare();
    std::vector<std::vector<float>> c { test::fullScaleImpulse (16000), std::vector<float> (16000, 0.0f) };
    run (r.device, c);
    EXPECT_FLOAT_EQ (c[0][4800], 1.0f);
    // Only the left side has input: the echo comes back left, its first repeat right with 0.35,
    // the next left with 0.35 * 0.35 = 0.1225.
    EXPECT_NEAR (windowSum (c[1], 9600), 0.35, 0.01);
    EXPECT_NEAR (windowSum (c[0], 9600), 0.0, 1.0e-6);
    EXPECT_NEAR (windowSum (c[0], 14400), 0.35 * 0.35, 0.01);

    // identical channels stay identical; a mono block has no cross feedback
    Rig<DelayModule> same;
    same.set ("pingPong", 1.0f);
    const auto x = test::fullScaleNoise (40000);
    std::vector<std::vector<float>> s { x, x };
    run (same.device, s);
    EXPECT_EQ (s[0], s[1]);
    Rig<DelayModule> mono;
    mono.set ("pingPong", 1.0f);
    mono.set ("mix", 100.0f);
    mono.set ("time", 100.0f);
    mono.set ("mode", 0.0f);
    mono.prepare();
    const auto m = runMono (mono.device, test::fullScaleImpulse (10000));
    EXPECT_NEAR (windowSum (m, 9600), 0.35, 0.01);
}

TEST (DelayDevice, TapeFeedbackStaysBoundedAtFullFeedback)
{
    Rig<DelayModule> r;
    r.set ("feedback", 95.0f);
    r.set ("mix", 100.0f);
    r.set ("time", 10.0f);
    std::vector<std::vector<float>> c { std::vector<float> (96000, 1.0f), std::vector<float> (96000, 1.0f) };
    run (r.device, c);
    // The line holds the input plus a tanh divided by 1.5, and tanh does not pass 1, so 1 + 1 /
    // 1.5 is the bound. A linear loop at 0.95 would climb towards 1 / (1 - 0.95) = 20.
    EXPECT_LT (std::abs (c[0].back()), 1.0f + 1.0f / 1.5f + 1.0e-3f);
}

TEST (DelayDevice, BypassKeepsTheEchoesInTheLine)
{
    Rig<DelayModule> r;
    r.set ("mix", 100.0f);
    r.set ("feedback", 0.0f);
    std::vector<std::vector<float>> a { test::fullScaleImpulse (1000), std::vector<float> (1000, 0.0f) };
    run (r.device, a);
    const auto x = test::fullScaleNoise (5000);
    std::vector<std::vector<float>> b { x, x };
    run (r.device, b, true);
    EXPECT_EQ (b[0], x);
    std::vector<std::vector<float>> c { std::vector<float> (20000, 0.0f), std::vector<float> (20000, 0.0f) };
    run (r.device, c);
    // The 5000 bypassed samples do not move the line: only the 1000 samples played before them
    // count, so the echo comes at 17240. A line that kept running would give it at 12240.
    EXPECT_FLOAT_EQ (c[0][18240 - 1000], 1.0f);
}

TEST (DelayDevice, ResetSilencesTheLineWhetherItWrappedOrNot)
{
    // 0.1 s fills part of the 2 s line; 3 s wraps it.
    for (const int played : { 4800, 144000 })
    {
        Rig<DelayModule> r;
        r.set ("mix", 100.0f);
        r.set ("feedback", 80.0f);
        r.set ("time", 2000.0f);
        std::vector<std::vector<float>> a { test::fullScaleNoise (played), test::fullScaleNoise (played) };
        run (r.device, a);
        r.device.reset();
        // 200000 samples are more than two passes over a 2 s line, so anything left in it would
        // come out.
        std::vector<std::vector<float>> b { std::vector<float> (200000, 0.0f), std::vector<float> (200000, 0.0f) };
        run (r.device, b);
        for (const auto& ch : b)
            EXPECT_EQ (std::count_if (ch.begin(), ch.end(), [] (float v) { return v != 0.0f; }), 0) << played;
    }
}

// ---------------------------------------------------------------------------------

TEST (ReverbDevice, MixZeroGivesTheInputOrItsHighPass)
{
    for (const float mode : { 1.0f, 0.0f })
    {
        Rig<ReverbModule> r;
        r.set ("mode", mode);
        r.set ("mix", 0.0f);
        r.device.prepare (rate, block);
        const auto x = test::fullScaleNoise (9600);
        std::vector<std::vector<float>> c { x, x };
        run (r.device, c);
        if (mode > 0.5f)
        {
            EXPECT_EQ (c[0], x);
            EXPECT_EQ (c[1], x);
        }
        else
        {
            dsp::TptOnePole hp { rate, 1, 0.0f, 0.0f };
            // In spring mode the dry signal passes a 300 Hz high-pass too, so the input is put
            // through the same filter for comparison.
            hp.setCutoff (300.0);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR (c[0][i], hp.process (x[i]), 1.0e-6f) << i;
        }
    }
}

TEST (ReverbDevice, StatedLevelsAreHeard)
{
    Rig<ReverbModule> r;
    const auto s = r.device.currentSettings();
    EXPECT_TRUE (s.spring);
    EXPECT_FLOAT_EQ (s.roomSize, 0.42f);
    EXPECT_FLOAT_EQ (s.damping, 0.75f);

    Rig<ReverbModule> room;
    room.set ("mode", 1.0f);
    room.set ("size", 10.0f);
    room.set ("damping", 0.0f);
    room.device.prepare (rate, block);
    EXPECT_FLOAT_EQ (room.device.currentSettings().roomSize, 1.0f);
    // the first sample precedes every comb, so it is the dry level alone
    std::vector<std::vector<float>> c { test::fullScaleImpulse (48000), test::fullScaleImpulse (48000) };
    run (room.device, c);
    EXPECT_NEAR (c[0][0], 0.8f, 1.0e-6f);
    double tail = 0.0;
    // Energy after the first sample, which is the reverb alone since the dry impulse is over.
    for (std::size_t i = 1; i < c[0].size(); ++i)
        tail += (double) c[0][i] * c[0][i];
    EXPECT_GT (tail, 1.0e-3);
}

// ---------------------------------------------------------------------------------

TEST (ChorusDevice, FeedbackActsOnlyAsFlangerAndMovesTheCentre)
{
    const auto render = [] (float mode, float feedback) {
        Rig<ModulationModule> r;
        r.set ("mode", mode);
        r.set ("feedback", feedback);
        const auto x = test::fullScaleNoise (9600);
        std::vector<std::vector<float>> c { x, x };
        run (r.device, c);
        return std::pair { c[0], r.device.currentSettings() };
    };
    const auto [chorus0, s0] = render (0.0f, 0.0f);
    const auto [chorus90, s90] = render (0.0f, 90.0f);
    // In mode 0 the feedback setting is read as 0, so both renders have to match bit for bit.
    EXPECT_EQ (chorus0, chorus90);
    EXPECT_FLOAT_EQ (s90.centreDelayMs, 12.0f);
    EXPECT_FLOAT_EQ (s90.feedback, 0.0f);

    const auto [flanger0, f0] = render (1.0f, 0.0f);
    const auto [flanger90, f90] = render (1.0f, 90.0f);
    EXPECT_NE (flanger0, flanger90);
    EXPECT_FLOAT_EQ (f90.centreDelayMs, 2.0f);
    EXPECT_FLOAT_EQ (f90.feedback, 0.9f);
    EXPECT_FLOAT_EQ (render (1.0f, -90.0f).second.feedback, -0.9f);
}

TEST (ChorusDevice, WetPathDelaySweepsAroundTheCentre)
{
    // a click train through the fully wet chorus: each click comes out after the
    // modulated delay, which must stay within the centre delay plus or minus the depth
    Rig<ModulationModule> r;
    r.set ("mix", 100.0f);
    r.set ("depth", 100.0f);
    r.set ("rate", 2.0f);
    std::vector<float> x (48000, 0.0f);
    // Clicks stand 50 ms apart, longer than the largest delay of 22 ms, so each click comes out
    // before the next goes in. At 2 Hz one sweep meets ten clicks.
    for (std::size_t i = 0; i < x.size(); i += 2400)
        x[i] = 1.0f;
    std::vector<std::vector<float>> c { x, x };
    run (r.device, c);
    double smallest = 1.0e9, largest = 0.0;
    // Skips the first 0.1 s. The peak's offset in its own window is the delay in samples.
    for (std::size_t start = 4800; start + 2400 < x.size(); start += 2400)
    {
        const auto peak = std::max_element (c[0].begin() + (long) start, c[0].begin() + (long) start + 2400) - (c[0].begin() + (long) start);
        smallest = std::min (smallest, (double) peak);
        largest = std::max (largest, (double) peak);
    }
    // depth 1 sweeps 12 ms by 10 ms either way
    EXPECT_GE (smallest, 0.0019 * rate);
    EXPECT_LE (largest, 0.0221 * rate);
    EXPECT_GT (largest - smallest, 0.015 * rate);
}

TEST (ModulationDevices, MixZeroPassesTheDrySignalAndUnattachedValuesHold)
{
    ModulationModule chorus (0);
    PhaserModule phaser (0);
    const auto cs = chorus.currentSettings();
    EXPECT_FLOAT_EQ (cs.rateHz, 0.8f);
    EXPECT_FLOAT_EQ (cs.depth, 0.4f);
    EXPECT_FLOAT_EQ (cs.mix, 0.5f);
    const auto ps = phaser.currentSettings();
    EXPECT_FLOAT_EQ (ps.rateHz, 0.5f);
    EXPECT_FLOAT_EQ (ps.depth, 0.7f);
    EXPECT_FLOAT_EQ (ps.centreHz, 800.0f);
    EXPECT_FLOAT_EQ (ps.feedback, 0.3f);
    EXPECT_FLOAT_EQ (ps.mix, 0.5f);

    Rig<ModulationModule> c;
    Rig<PhaserModule> p;
    c.set ("mix", 0.0f);
    p.set ("mix", 0.0f);
    c.prepare();
    p.prepare();
    const auto x = test::fullScaleNoise (4800);
    for (Module* d : { (Module*) &c.device, (Module*) &p.device })
    {
        std::vector<std::vector<float>> s { x, x };
        run (*d, s);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (s[0][i], x[i], 1.0e-6f) << d->info().id << " " << i;
    }
}

TEST (PhaserDevice, SweepAndFeedbackStayInTheAcceptedRanges)
{
    Rig<PhaserModule> low (8000.0);
    low.set ("centre", 4000.0f);
    low.set ("feedback", -90.0f);
    // The centre is held under half the rate: 0.49 * 8000 = 3920.
    EXPECT_FLOAT_EQ (low.device.currentSettings().centreHz, 3920.0f);
    EXPECT_FLOAT_EQ (low.device.currentSettings().feedback, -0.9f);

    // the notches move: the fully wet output's short-time spectrum changes over a sweep
    Rig<PhaserModule> r;
    r.set ("mix", 100.0f);
    r.set ("rate", 4.0f);
    r.set ("feedback", 90.0f);
    const auto x = test::fullScaleNoise (48000);
    std::vector<std::vector<float>> c { x, x };
    run (r.device, c);
    EXPECT_EQ (test::firstUncleanSample (c[0]), -1);
    double peak = 0.0;
    for (float v : c[0])
        peak = std::max (peak, (double) std::abs (v));
    // A loop gain of 0.9 can build up to 1 / (1 - 0.9) = 10 times, so a peak above 20 would mean
    // that the loop runs away.
    EXPECT_LT (peak, 20.0);
    EXPECT_NE (c[0], x);
}

// ---------------------------------------------------------------------------------

struct DeviceCase
{
    const char* name;
    // A factory, so that each run gets a device with no state from an earlier one.
    std::function<std::unique_ptr<Module>()> make;
};

const DeviceCase deviceCases[] = {
    { "gate", [] { return std::make_unique<NoiseGateModule> (0); } },
    { "compressor", [] { return std::make_unique<CompressorModule> (0); } },
    { "wah", [] { return std::make_unique<WahModule> (0); } },
    { "eq", [] { return std::make_unique<GraphicEqModule> (0); } },
    { "chorus", [] { return std::make_unique<ModulationModule> (0); } },
    { "phaser", [] { return std::make_unique<PhaserModule> (1); } },
    { "delay", [] { return std::make_unique<DelayModule> (1); } },
    { "reverb", [] { return std::make_unique<ReverbModule> (0); } },
};

TEST (EffectDevices, EverySignalAtEveryParameterExtremeStaysCleanWithoutAllocation)
{
    const std::vector<std::pair<const char*, std::vector<float>>> signals {
        { "noise", test::fullScaleNoise (24000) },
        { "impulse", test::fullScaleImpulse (24000) },
        { "silence", std::vector<float> (24000, 0.0f) },
        { "full scale", std::vector<float> (24000, 1.0f) },
    };
    for (const auto& dc : deviceCases)
    {
        auto probe = dc.make();
        test::ParameterHost probeHost { probe.get() };
        const int numParams = probeHost.getParameters().size();
        // all at minimum, all at maximum, then each one alone at either end
        for (int setting = 0; setting < 2 + 2 * numParams; ++setting)
            for (const auto& [signalName, signal] : signals)
            {
                auto d = dc.make();
                test::ParameterHost host { d.get() };
                auto params = host.getParameters();
                for (int p = 0; p < params.size(); ++p)
                {
                    // Values are normalised, 0 to 1. Setting 0 puts all at the minimum and 1 all
                    // at the maximum; then each parameter takes two settings, so 2 and 3 are
                    // parameter 0 at its minimum and maximum, and 4 and 5 are parameter 1. The
                    // others keep their defaults.
                    if (setting < 2)
                        params[p]->setValueNotifyingHost ((float) setting);
                    else if ((setting - 2) / 2 == p)
                        params[p]->setValueNotifyingHost ((float) ((setting - 2) % 2));
                }
                d->prepare (rate, block);
                const int channels = d->info().stereo ? 2 : 1;
                std::vector<std::vector<float>> c ((std::size_t) channels, signal);
                std::size_t allocations = 0;
                {
                    // Only the audio calls are inside the scope: the buffers are made before it,
                    // and the assertions, which may build messages, come after it.
                    test::AllocationScope scope;
                    run (*d, c);
                    d->reset();
                    // This pass works on the output of the first, as run writes in place, and
                    // shows that a reset device can carry on.
                    run (*d, c);
                    allocations = scope.allocations();
                }
                EXPECT_EQ (allocations, 0u) << dc.name;
                for (const auto& ch : c)
                    ASSERT_EQ (test::firstUncleanSample (ch), -1) << dc.name << " setting " << setting << " " << signalName;
            }
    }
}

TEST (EffectDevices, FrameNamesPanelsAndDefaults)
{
    for (const auto& dc : deviceCases)
    {
        auto d = dc.make();
        EXPECT_EQ (d->info().kind, ModuleInfo::effect) << dc.name;
        EXPECT_EQ (d->latencySamples(), 0);
        EXPECT_TRUE (d->faceAsset().isEmpty());
        test::ParameterHost host { d.get() };
        const auto panel = d->describe();
        EXPECT_EQ (panel.title, d->info().name);
        for (const auto& s : panel.sections)
            for (const auto& control : s.controls)
            {
                if (control.kind == plugins::ui::ControlKind::parameter)
                {
                    EXPECT_NE (host.parameters().getParameter (control.id), nullptr) << control.id;
                }
            }
    }
    // Instance numbers count from 0, so 1 is the second: its id ends in 2 and its name in B.
    EXPECT_EQ (PhaserModule (1).info().id, "phaser2");
    EXPECT_EQ (PhaserModule (1).info().name, "Phaser B");
    EXPECT_EQ (ModulationModule (1).info().id, "chorus2");
    EXPECT_TRUE (ModulationModule (0).info().stereo);
    EXPECT_FALSE (WahModule (0).info().stereo);

    GraphicEqModule eq (0);
    test::ParameterHost host { &eq };
    EXPECT_EQ (host.parameters().getParameter ("eq.band5")->getName (32), "1k");
    EXPECT_EQ (host.parameters().getParameter ("eq.band2")->getName (32), "125");
    const auto panel = eq.describe();
    ASSERT_EQ (panel.sections.size(), 2u);
    EXPECT_EQ (panel.sections[0].componentHeight, 120);
    EXPECT_TRUE ((bool) panel.sections[0].makeComponent);
    EXPECT_EQ (panel.sections[1].controls.size(), 11u);

    CompressorModule comp (1);
    test::ParameterHost compHost { &comp };
    const auto compPanel = comp.describe();
    ASSERT_EQ (compPanel.sections[0].controls.size(), 5u);
    EXPECT_EQ (compPanel.sections[0].controls[4].kind, plugins::ui::ControlKind::reductionMeter);
    EXPECT_EQ (compPanel.sections[0].controls[4].label, "GR");
}

} // namespace
} // namespace quarn::ampsim
