#include <gtest/gtest.h>

#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/ParameterHost.h"

#include <cmath>
#include <numbers>
#include <random>

// The bucket-brigade records played through their family's device: clock limits,
// start, level, and the delay measured from the rendered audio.
namespace quarn::ampsim
{
namespace
{
using test::swingRate;
constexpr double rate = 48000.0;
constexpr size_t blockSize = 128;

struct BucketBrigadeRecord
{
    const char* id;
    CircuitPedalModule::Setup (*setup)();
    int stages;
    double clockFloor; // Hz: the slowest clock the line is rated for
    double clockCap;   // Hz: the fastest
};

const std::vector<BucketBrigadeRecord>& bucketBrigadeRecords()
{
    static const std::vector<BucketBrigadeRecord> table {
        { "blue-chorus", vintageChorusSetup, 1024, 10000.0, 100000.0 },
        { "violet-flanger", vintageFlangerSetup, 512, 10000.0, 500000.0 },
        { "pink-delay", vintageDelaySetup, 4096, 10000.0, 100000.0 },
    };
    return table;
}

// A device of the record's family playing that record alone, at Eco quality (no
// oversampling at 48 kHz), so that the units run at the host rate.
struct Pedal
{
    explicit Pedal (const BucketBrigadeRecord& r)
        : setup (r.setup()), device (setup, 0, test::catalogueRecord (r.id)), host ({ &amp, &device })
    {
        host.parameters().getRawParameterValue (qualityParameterId())->store (0.0f);
    }

    void set (size_t knob, float value) { host.set (juce::String (setup.typeId) + "." + setup.knobs[knob].id, value); }

    void start()
    {
        device.prepare (rate, (int) blockSize);
        device.reset();
    }

    double clock() const { return device.publishedRuntime()->delays[0]->clock; }

    // Plays the samples in place; `eachBlock` sees the clock after every block.
    template <typename Observer>
    void play (std::vector<float>& samples, Observer&& eachBlock)
    {
        for (size_t s = 0; s < samples.size(); s += blockSize)
        {
            float* channel = samples.data() + s;
            const auto n = std::min (blockSize, samples.size() - s);
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, n));
            eachBlock (s, clock());
        }
    }

    void play (std::vector<float>& samples) { play (samples, [] (size_t, double) {}); }

    CircuitPedalModule::Setup setup;
    test::QualityParameter amp;
    CircuitPedalModule device;
    quarn::test::ParameterHost host;
};

std::vector<float> tone (double frequency, double amplitude, double seconds)
{
    std::vector<float> s ((size_t) (seconds * rate));
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * (double) n / rate));
    return s;
}

// Noise through two one-pole low-passes at about 1.5 kHz: its correlation peak is a
// few samples wide, so short windows find the delay reliably.
std::vector<float> noise (double amplitude, double seconds)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<float> s ((size_t) (seconds * rate));
    const double a = 1.0 - std::exp (-2.0 * std::numbers::pi * 1500.0 / rate);
    double first = 0.0, second = 0.0;
    for (auto& x : s)
    {
        first += a * (uniform (random) - first);
        second += a * (first - second);
        x = (float) (4.0 * amplitude * second);
    }
    return s;
}

double rms (const std::vector<float>& y, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += (double) y[n] * y[n];
    return std::sqrt (sum / (double) (to - from));
}

// Lag (samples) in minLag..maxLag at which the output correlates best with the input,
// in either polarity, over the window starting at `from`; refined by a parabola
// through the peak.
double delayByCorrelation (const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t window, int minLag, int maxLag)
{
    std::vector<double> c ((size_t) (maxLag - minLag + 1));
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t n = from; n < from + window; ++n)
            sum += (double) out[n] * in[n - (size_t) lag];
        c[(size_t) (lag - minLag)] = std::abs (sum);
    }
    const auto best = (size_t) (std::max_element (c.begin(), c.end()) - c.begin());
    double shift = 0.0;
    if (best > 0 && best + 1 < c.size())
    {
        const double a = c[best - 1], b = c[best], d = c[best + 1];
        const double denominator = a - 2.0 * b + d;
        shift = denominator != 0.0 ? 0.5 * (a - d) / denominator : 0.0;
    }
    return (double) minLag + (double) best + shift;
}

class BucketBrigadeRecords : public ::testing::TestWithParam<size_t>
{
protected:
    const BucketBrigadeRecord& record() const { return bucketBrigadeRecords()[GetParam()]; }
};

// Every knob at each end with the others at their defaults, all knobs at either end,
// and a sweep of all knobs and the guitar volume: the clock never leaves the range the
// line is rated for, and the output stays finite and bounded.
TEST_P (BucketBrigadeRecords, ClockStaysWithinItsCapAtEveryKnobSetting)
{
    const auto& r = record();
    const auto knobCount = r.setup().knobs.size();
    struct Setting
    {
        std::string name;
        std::vector<float> knobs; // 0..10, one per knob
    };
    std::vector<Setting> settings;
    std::vector<float> defaults;
    for (const auto& k : r.setup().knobs)
        defaults.push_back (k.defaultValue);
    for (size_t k = 0; k < knobCount; ++k)
        for (float v : { 0.0f, 10.0f })
        {
            auto knobs = defaults;
            knobs[k] = v;
            settings.push_back ({ "knob " + std::to_string (k) + " at " + std::to_string ((int) v), knobs });
        }
    settings.push_back ({ "all at 0", std::vector<float> (knobCount, 0.0f) });
    settings.push_back ({ "all at 10", std::vector<float> (knobCount, 10.0f) });

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        Pedal pedal (r);
        for (size_t k = 0; k < knobCount; ++k)
            pedal.set (k, s.knobs[k]);
        pedal.start();
        auto y = tone (220.0, 0.3, 0.4);
        double low = 1e300, high = 0.0;
        pedal.play (y, [&] (size_t, double clock) {
            low = std::min (low, clock);
            high = std::max (high, clock);
        });
        EXPECT_GE (low, r.clockFloor);
        EXPECT_LE (high, r.clockCap);
        EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float x) { return std::isfinite (x) && std::abs (x) < 10.0f; }));
    }

    // Sweep: every knob end to end at its own pace while a note plays.
    Pedal pedal (r);
    pedal.start();
    auto y = tone (196.0, 0.3, 3.0);
    double low = 1e300, high = 0.0;
    for (size_t s = 0; s < y.size(); s += blockSize)
    {
        const double t = (double) s / rate;
        for (size_t k = 0; k < knobCount; ++k)
            pedal.set (k, (float) (5.0 - 5.0 * std::cos (2.0 * std::numbers::pi * t * (0.4 + 0.3 * (double) k))));
        pedal.host.set (juce::String (pedal.setup.typeId) + ".guitar", (float) (7.5 + 2.5 * std::cos (2.0 * std::numbers::pi * t * 1.3)));
        std::vector<float> block (y.begin() + (long) s, y.begin() + (long) std::min (y.size(), s + blockSize));
        pedal.play (block, [&] (size_t, double clock) {
            low = std::min (low, clock);
            high = std::max (high, clock);
        });
        std::copy (block.begin(), block.end(), y.begin() + (long) s);
    }
    EXPECT_GE (low, r.clockFloor) << "sweep";
    EXPECT_LE (high, r.clockCap) << "sweep";
    EXPECT_FALSE (pedal.device.publishedRuntime()->ranAway.load());
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float x) { return std::isfinite (x) && std::abs (x) < 10.0f; }));
}

// From rest the pedal is silent within a few millivolts (no start transient), and a
// 100 mV note comes out between -50 and +12 dB of 1 V RMS.
TEST_P (BucketBrigadeRecords, StartsQuietlyAndPlaysWithinTheLevelWindow)
{
    const auto& r = record();
    Pedal pedal (r);
    pedal.start();
    std::vector<float> silence ((size_t) (0.1 * rate), 0.0f);
    pedal.play (silence);
    const auto [lo, hi] = std::minmax_element (silence.begin(), silence.end());
    EXPECT_LT (std::max (-*lo, *hi), 0.01f) << "start transient";

    pedal.device.reset();
    auto y = tone (440.0, 0.1, 0.5);
    pedal.play (y);
    const double level = rms (y, y.size() / 2, y.size());
    EXPECT_GT (level, 0.003);
    EXPECT_LT (level, 4.0);
}

INSTANTIATE_TEST_SUITE_P (Records,
                          BucketBrigadeRecords,
                          ::testing::Range ((size_t) 0, bucketBrigadeRecords().size()),
                          [] (const auto& info) {
                              return juce::String (bucketBrigadeRecords()[info.param].id).replaceCharacter ('-', '_').toStdString();
                          });

// The delay, measured by cross-correlating noise with the output in 20 ms windows,
// swings at the rate of the record's clock, and in every window equals the line's
// stages over twice the clock frequency within `tolerance` ms; the faster rate
// setting swings it faster. `knobs` are the knob positions of each of the two runs.
void checkDelaySwingsWithItsClock (const BucketBrigadeRecord& r, const std::vector<std::vector<float>>& runs,
                                   int minLag, int maxLag, double tolerance, double minimumSwing)
{
    double previousRate = 0.0;
    for (const auto& knobs : runs)
    {
        SCOPED_TRACE (knobs[0]);
        Pedal pedal (r);
        for (size_t k = 0; k < knobs.size(); ++k)
            pedal.set (k, knobs[k]);
        pedal.start();
        const auto in = noise (0.2, 2.5);
        auto out = in;
        std::vector<double> clocks;
        pedal.play (out, [&] (size_t, double clock) { clocks.push_back (clock); });

        const size_t window = 960;
        std::vector<double> delays, expected;
        for (size_t from = 9600; from + window <= out.size(); from += window / 2)
        {
            delays.push_back (delayByCorrelation (in, out, from, window, minLag, maxLag) / rate * 1000.0);
            // The clock over the window, read after each of its blocks.
            double sum = 0.0;
            int count = 0;
            for (size_t b = from / blockSize; b < (from + window) / blockSize && b < clocks.size(); ++b, ++count)
                sum += clocks[b];
            expected.push_back (1000.0 * r.stages / (2.0 * sum / count));
        }
        for (size_t w = 0; w < delays.size(); ++w)
            EXPECT_NEAR (delays[w], expected[w], tolerance) << "window " << w;
        const auto [lo, hi] = std::minmax_element (delays.begin(), delays.end());
        EXPECT_GT (*hi - *lo, minimumSwing) << "the delay swings";

        const double delayRate = swingRate (delays, rate / (double) (window / 2));
        std::vector<double> clockSeries (clocks.begin() + 75, clocks.end());
        const double clockRate = swingRate (clockSeries, rate / (double) blockSize);
        EXPECT_GT (clockRate, 0.0);
        EXPECT_NEAR (delayRate, clockRate, 0.1 * clockRate);
        EXPECT_GT (clockRate, 1.5 * previousRate) << "a faster rate";
        previousRate = clockRate;
    }
}

// Chorus: Rate at 5 and 7 with Depth and Mix full, delays of 2 to 15 ms.
TEST (BucketBrigadeRecordFamilies, ChorusDelaySwingsWithItsClock)
{
    const auto& r = bucketBrigadeRecords()[0];
    ASSERT_EQ (juce::String (r.id), "blue-chorus");
    checkDelaySwingsWithItsClock (r, { { 5.0f, 10.0f, 10.0f }, { 7.0f, 10.0f, 10.0f } }, 96, 720, 0.3, 1.0);
}

// Flanger: Speed at 7 and 9 around Manual 5 with Depth full and no regeneration,
// delays of 0.4 to 5 ms.
TEST (BucketBrigadeRecordFamilies, FlangerDelaySwingsWithItsClock)
{
    const auto& r = bucketBrigadeRecords()[1];
    ASSERT_EQ (juce::String (r.id), "violet-flanger");
    checkDelaySwingsWithItsClock (r, { { 7.0f, 5.0f, 10.0f, 0.0f }, { 9.0f, 5.0f, 10.0f, 0.0f } }, 19, 240, 0.15, 0.3);
}

// Delay: at every Delay setting the echo, found by cross-correlating noise with the
// output, comes the line's stages over twice its clock after the dry signal; a longer
// Delay gives a longer echo. The 0.4 ms allowed cover the group delay of the filters in
// front of and behind the line (about 0.1 ms each) and the line's hold of a clock period.
TEST (BucketBrigadeRecordFamilies, DelayEchoComesAfterTheStagesOverTwiceTheClock)
{
    const auto& r = bucketBrigadeRecords()[2];
    ASSERT_EQ (juce::String (r.id), "pink-delay");
    double previous = 0.0;
    for (float delay : { 0.0f, 2.5f, 5.0f, 7.5f, 10.0f })
    {
        SCOPED_TRACE (delay);
        Pedal pedal (r);
        pedal.set (0, delay);
        pedal.set (1, 0.0f);
        pedal.set (2, 10.0f);
        pedal.start();
        const double expected = 1000.0 * r.stages / (2.0 * pedal.clock());
        const auto in = noise (0.2, 0.25 + expected / 1000.0);
        auto out = in;
        double low = 1e300, high = 0.0;
        pedal.play (out, [&] (size_t, double clock) {
            low = std::min (low, clock);
            high = std::max (high, clock);
        });
        EXPECT_EQ (low, high) << "a steady clock";
        const size_t window = 1920;
        const double echo = delayByCorrelation (in, out, out.size() - window, window, 480, 9800) / rate * 1000.0;
        EXPECT_NEAR (echo, expected, 0.4);
        EXPECT_GT (echo, previous + 20.0) << "a longer Delay, a longer echo";
        previous = echo;
    }
}

// Delay: the compander around the line. Ten times the input level gives about three
// times the swing at the line (2:1, read from the send's rectifier), and the echo comes
// back ten times as loud, near the level of the dry signal.
TEST (BucketBrigadeRecordFamilies, DelayCompandsTheLineAndRestoresTheEchoLevel)
{
    const auto& r = bucketBrigadeRecords()[2];
    ASSERT_EQ (juce::String (r.id), "pink-delay");
    struct Run
    {
        double line, dry, echo;
    };
    auto play = [&] (double amplitude) {
        Pedal pedal (r);
        pedal.set (0, 10.0f);
        pedal.set (1, 0.0f);
        pedal.set (2, 10.0f);
        pedal.start();
        // A 100 ms note; the echo follows about 183 ms later.
        auto y = tone (440.0, amplitude, 0.1);
        y.resize ((size_t) (0.3 * rate), 0.0f);
        double line = 0.0;
        pedal.play (y, [&] (size_t s, double) {
            if (line == 0.0 && s + blockSize >= (size_t) (0.1 * rate))
                line = pedal.device.publishedRuntime()->delays[0]->sendState.level;
        });
        return Run { line, rms (y, (size_t) (0.05 * rate), (size_t) (0.1 * rate)), rms (y, (size_t) (0.235 * rate), (size_t) (0.28 * rate)) };
    };
    const auto quiet = play (0.03), loud = play (0.3);
    EXPECT_NEAR (loud.line / quiet.line, std::sqrt (10.0), 0.4);
    EXPECT_NEAR (loud.echo / quiet.echo, 10.0, 1.0);
    for (const auto& run : { quiet, loud })
        EXPECT_NEAR (run.echo / run.dry, 1.0, 0.2);
}

} // namespace
} // namespace quarn::ampsim
