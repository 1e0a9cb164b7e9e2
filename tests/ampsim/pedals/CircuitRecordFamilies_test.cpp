#include <gtest/gtest.h>

#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitSolver.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/ParameterHost.h"

#include <cmath>
#include <numbers>

// Family behaviour of the shipped circuit records, measured from audio played
// through the circuit pedal device.
namespace quarn::ampsim
{
namespace
{
using test::swingRate;
constexpr double rate = 48000.0;

std::vector<float> tone (double frequency, double amplitude, double seconds)
{
    std::vector<float> s ((size_t) (seconds * rate));
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * (double) n / rate));
    return s;
}

// A device of one family playing only the record `id` from the catalogue.
struct Pedal
{
    Pedal (CircuitPedalModule::Setup (*setupFunction)(), const juce::String& id)
        : setup (setupFunction()), device (setup, 0, test::catalogueRecord (id)), host ({ &amp, &device })
    {
        device.prepare (rate, 128);
    }

    void set (const juce::String& knob, float value) { host.set (juce::String (setup.typeId) + "." + knob, value); }

    std::vector<float> play (std::vector<float> samples)
    {
        for (size_t start = 0; start < samples.size(); start += 128)
        {
            float* channel = samples.data() + start;
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, std::min<size_t> (128, samples.size() - start)));
        }
        return samples;
    }

    CircuitPedalModule::Setup setup;
    test::QualityParameter amp;
    CircuitPedalModule device;
    quarn::test::ParameterHost host;
};

// RMS of consecutive blocks of `block` samples, from sample `from` on.
std::vector<double> envelope (const std::vector<float>& y, size_t from, size_t block)
{
    std::vector<double> e;
    for (size_t s = from; s + block <= y.size(); s += block)
    {
        double sum = 0.0;
        for (size_t n = s; n < s + block; ++n)
            sum += (double) y[n] * y[n];
        e.push_back (std::sqrt (sum / (double) block));
    }
    return e;
}

// Amplitude of the component at `frequency` (whole periods of it from `from` on).
double amplitudeAt (const std::vector<float>& y, size_t from, double frequency)
{
    const auto count = (size_t) (std::floor ((double) (y.size() - from) * frequency / rate) * rate / frequency);
    double c = 0.0, s = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        const double w = 2.0 * std::numbers::pi * frequency * (double) n / rate;
        c += y[from + n] * std::cos (w);
        s += y[from + n] * std::sin (w);
    }
    return 2.0 * std::hypot (c, s) / (double) count;
}

double peakToAverage (const std::vector<double>& e)
{
    double peak = 0.0, sum = 0.0;
    for (auto v : e)
    {
        peak = std::max (peak, v);
        sum += v;
    }
    return sum > 0.0 ? peak * (double) e.size() / sum : 0.0;
}

// A comb of equal sines on every bin from 94 Hz to 4.5 kHz of a 1024-sample
// window, with Schroeder phases for a low crest factor.
constexpr size_t combWindow = 1024;
constexpr int combFirstBin = 2, combLastBin = 96;

std::vector<float> toneComb (double seconds, double amplitude)
{
    std::vector<float> s ((size_t) (seconds * rate));
    const int count = combLastBin - combFirstBin + 1;
    for (int k = combFirstBin; k <= combLastBin; ++k)
    {
        const double w = 2.0 * std::numbers::pi * (double) k / (double) combWindow;
        const double phase = std::numbers::pi * (double) (k * k) / (double) count;
        for (size_t n = 0; n < s.size(); ++n)
            s[n] += (float) (amplitude * std::sin (w * (double) n + phase));
    }
    return s;
}

// Frequency of the lowest notch in each window of the comb's output, windows half
// overlapping from sample `from` on: the lowest bin that is a local minimum more than
// 12 dB below the window's strongest bin, placed between its neighbours by a parabola
// through their levels in decibels; 0 where there is none.
std::vector<double> lowestNotches (const std::vector<float>& y, size_t from)
{
    std::vector<double> cosines (combWindow), sines (combWindow);
    for (size_t n = 0; n < combWindow; ++n)
    {
        cosines[n] = std::cos (2.0 * std::numbers::pi * (double) n / (double) combWindow);
        sines[n] = std::sin (2.0 * std::numbers::pi * (double) n / (double) combWindow);
    }
    std::vector<double> notches;
    std::vector<double> level (combLastBin + 1);
    for (size_t start = from; start + combWindow <= y.size(); start += combWindow / 2)
    {
        for (size_t k = combFirstBin; k <= combLastBin; ++k)
        {
            double c = 0.0, s = 0.0;
            for (size_t n = 0; n < combWindow; ++n)
            {
                const size_t phase = (k * n) % combWindow;
                c += y[start + n] * cosines[phase];
                s += y[start + n] * sines[phase];
            }
            level[k] = std::hypot (c, s);
        }
        const double strongest = *std::max_element (level.begin() + combFirstBin, level.end());
        double notch = 0.0;
        for (size_t k = combFirstBin + 1; k < combLastBin && notch == 0.0; ++k)
            if (level[k] <= level[k - 1] && level[k] <= level[k + 1] && level[k] < 0.25 * strongest)
            {
                const double a = std::log (level[k - 1]), b = std::log (level[k]), c = std::log (level[k + 1]);
                const double offset = a - 2.0 * b + c > 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
                notch = ((double) k + offset) * rate / (double) combWindow;
            }
        notches.push_back (notch);
    }
    return notches;
}

//==============================================================================
TEST (CircuitRecordFamilies, ShippedRecordsHaveTheIndexSizesAndCaptionsAndSolveWithTheGuitar)
{
    struct Expected { const char* id; const char* family; int nodes; size_t elements; std::vector<std::pair<int, const char*>> knobs; };
    const Expected table[] = {
        { "opto-tremolo", "tremolo", 32, 47, { { 0, "Rate" }, { 1, "Depth" }, { 2, "Volume" } } },
        { "red-comp", "comp", 26, 41, { { 0, "Sustain" }, { 1, "Level" } } },
        { "grey-comp", "comp", 26, 48, { { 0, "Sustain" }, { 1, "Level" } } },
        { "brown-octave", "octave", 13, 17, { { 0, "Direct" }, { 1, "Oct 1" }, { 2, "Oct 2" } } },
        { "phase-stone", "phaser", 33, 65, { { 0, "Rate" }, { 2, "Color" }, { 3, "Level" } } },
    };
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id);
        const auto records = test::catalogueRecord (e.id);
        ASSERT_EQ (records.size(), 1u);
        const auto& r = records[0];
        EXPECT_EQ (r.family, e.family);
        EXPECT_TRUE (r.fromSchematic);
        EXPECT_FALSE (r.description.isEmpty());
        EXPECT_EQ (r.netlist.nodes, e.nodes);
        EXPECT_EQ (r.netlist.elements.size(), e.elements);
        ASSERT_EQ (r.knobs.size(), e.knobs.size());
        for (size_t k = 0; k < e.knobs.size(); ++k)
        {
            EXPECT_EQ (r.knobs[k].control, e.knobs[k].first);
            EXPECT_EQ (r.knobs[k].label, e.knobs[k].second);
        }
        CircuitSolver solver;
        solver.prepare (96000.0, netlistWithGuitar (r));
        EXPECT_TRUE (solver.isSolvable());
    }
}

TEST (CircuitRecordFamilies, CompressorsLowerThePeakToAverageRatioOfDecayingNotes)
{
    // Notes every half second, each dying away with a 0.1 s time constant.
    std::vector<float> notes ((size_t) (3.0 * rate));
    for (size_t n = 0; n < notes.size(); ++n)
    {
        const double t = (double) (n % 24000) / rate;
        notes[n] = (float) (0.3 * std::exp (-t / 0.1) * std::sin (2.0 * std::numbers::pi * 196.0 * (double) n / rate));
    }
    const double before = peakToAverage (envelope (notes, 24000, 480));
    for (const char* id : { "red-comp", "grey-comp" })
    {
        Pedal pedal (vintageCompSetup, id);
        pedal.device.reset();
        const auto out = pedal.play (notes);
        const auto env = envelope (out, 24000, 480);
        SCOPED_TRACE (id);
        EXPECT_LT (peakToAverage (env), 0.5 * before);
        EXPECT_GT (*std::max_element (env.begin(), env.end()), 0.005) << "still audible";
    }
}

TEST (CircuitRecordFamilies, OctaveDividerPlaysOneAndTwoOctavesDown)
{
    struct Case { float direct, oct1, oct2; double strongest; };
    const Case cases[] = { { 10.0f, 0.0f, 0.0f, 220.0 }, { 0.0f, 10.0f, 0.0f, 110.0 }, { 0.0f, 0.0f, 10.0f, 55.0 } };
    for (const auto& c : cases)
    {
        Pedal pedal (vintageOctaveSetup, "brown-octave");
        pedal.set ("direct", c.direct);
        pedal.set ("oct1", c.oct1);
        pedal.set ("oct2", c.oct2);
        pedal.device.reset();
        const auto out = pedal.play (tone (220.0, 0.2, 1.0));
        SCOPED_TRACE (c.strongest);
        const double strongest = amplitudeAt (out, 12000, c.strongest);
        EXPECT_GT (strongest, 0.01);
        for (double other : { 220.0, 110.0, 55.0 })
            if (other != c.strongest)
                EXPECT_LT (amplitudeAt (out, 12000, other), 0.3 * strongest) << other;
    }
}

TEST (CircuitRecordFamilies, TremoloGainSwingsAtTheRateOfItsPhaseShiftOscillator)
{
    // Three equal RC sections (680 nF, 6.8 kOhm plus the ganged rate pot) around an
    // inverting amplifier: f = 1 / (2 pi R C sqrt 6).
    struct Case { float knob; double sectionOhms; };
    const auto reverseAudio = [] (double t) { return 1.0 - (std::pow (81.0, 1.0 - t) - 1.0) / 80.0; };
    const Case cases[] = { { 2.0f, 6800.0 + (1.0 - reverseAudio (0.2)) * 1e5 },
                           { 5.0f, 6800.0 + (1.0 - reverseAudio (0.5)) * 1e5 },
                           { 9.0f, 6800.0 + (1.0 - reverseAudio (0.9)) * 1e5 } };
    for (const auto& c : cases)
    {
        Pedal pedal (tremoloSetup, "opto-tremolo");
        pedal.set ("rate", c.knob);
        pedal.set ("depth", 10.0f);
        pedal.device.reset();
        // Blocks of four whole periods of the tone: the envelope carries no ripple.
        const auto out = pedal.play (tone (400.0, 0.1, 5.0));
        const auto env = envelope (out, 96000, 480);
        const double expected = 1.0 / (2.0 * std::numbers::pi * c.sectionOhms * 680e-9 * std::sqrt (6.0));
        const double measured = swingRate (env, rate / 480.0);
        SCOPED_TRACE (c.knob);
        EXPECT_NEAR (measured, expected, 0.1 * expected);
        const auto [lo, hi] = std::minmax_element (env.begin(), env.end());
        EXPECT_GT (*hi, 2.0 * *lo) << "the gain swings";
    }
}

TEST (CircuitRecordFamilies, VibeLampSweepsItsFourPhotocellsAtTheRateAndTheOutputFollows)
{
    // Chorus voice: the dry signal against the four phase stages gives a notch that the
    // photocells move across the 400 Hz tone, so its level swings with the LFO.
    struct Swing { double cells[4]; double cellRange[4]; double output; };
    const auto measure = [] (float rate) {
        Pedal pedal (vintageVibeSetup, "deep-vibe");
        pedal.set ("rate", rate);
        pedal.set ("voice", 10.0f);
        pedal.device.reset();
        const auto* runtime = pedal.device.publishedRuntime();
        std::vector<int> cells;
        for (int g = 0; g < runtime->solvers[0].deviceGroupCount(); ++g)
            if (runtime->solvers[0].deviceGroup (g).type == groupPhotoresistor)
                cells.push_back (g);
        EXPECT_EQ (cells.size(), 4u);
        // 480 samples: four whole periods of the tone per block.
        auto in = tone (400.0, 0.1, 3.0);
        std::vector<std::vector<double>> ohms (cells.size());
        for (size_t start = 0; start < in.size(); start += 480)
        {
            std::vector<float> block (in.begin() + (long) start, in.begin() + (long) start + 480);
            block = pedal.play (block);
            std::copy (block.begin(), block.end(), in.begin() + (long) start);
            if (start >= 48000)
                for (size_t c = 0; c < cells.size(); ++c)
                    ohms[c].push_back (std::log (1.0 / runtime->solvers[0].deviceGroup (cells[c]).conductance));
        }
        Swing s {};
        for (size_t c = 0; c < cells.size() && c < 4; ++c)
        {
            s.cells[c] = swingRate (ohms[c], 48000.0 / 480.0);
            const auto [lo, hi] = std::minmax_element (ohms[c].begin(), ohms[c].end());
            s.cellRange[c] = std::exp (*hi - *lo);
        }
        s.output = swingRate (envelope (in, 48000, 480), 48000.0 / 480.0);
        return s;
    };
    const auto slow = measure (2.0f), fast = measure (8.0f);
    for (const auto* s : { &slow, &fast })
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE (c);
            EXPECT_GT (s->cellRange[c], 3.0) << "the cell's resistance swings";
            EXPECT_NEAR (s->cells[c], s->cells[0], 0.02 * s->cells[0]) << "one lamp lights all four cells";
            EXPECT_NEAR (s->output, s->cells[c], 0.1 * s->cells[c]) << "the level swings with the cells";
        }
    EXPECT_GT (fast.cells[0], 2.0 * slow.cells[0]) << slow.cells[0] << " Hz to " << fast.cells[0] << " Hz";
}

TEST (CircuitRecordFamilies, PhaserNotchesSweepWithItsLfoAtTheRateOfTheRateKnob)
{
    // Partials on every second bin of a 2048-sample window from 94 Hz to 2.3 kHz, so
    // that each window's transform reads the gain at every partial exactly.
    constexpr size_t window = 2048;
    std::vector<int> bins;
    for (int b = 4; b <= 100; b += 2)
        bins.push_back (b);
    std::vector<float> in ((size_t) (5.0 * rate));
    for (size_t n = 0; n < in.size(); ++n)
    {
        double v = 0.0;
        for (size_t i = 0; i < bins.size(); ++i)
            v += std::sin (2.0 * std::numbers::pi * bins[i] * (double) n / (double) window + 0.7 * (double) (i * i));
        in[n] = (float) (0.01 * v);
    }
    auto magnitude = [] (const float* x, int b) {
        double c = 0.0, s = 0.0;
        for (size_t n = 0; n < window; ++n)
        {
            const double w = 2.0 * std::numbers::pi * b * (double) n / (double) window;
            c += x[n] * std::cos (w);
            s += x[n] * std::sin (w);
        }
        return std::hypot (c, s);
    };
    std::vector<double> reference;
    for (int b : bins)
        reference.push_back (magnitude (in.data(), b));

    // The two integrators, each 2.2 uF behind 10 kOhm and the ganged reverse-audio rate
    // pot of 470 kOhm, oscillate at f = 1 / (2 pi R C).
    const auto reverseAudio = [] (double t) { return 1.0 - (std::pow (81.0, 1.0 - t) - 1.0) / 80.0; };
    for (float knob : { 5.0f, 8.0f })
    {
        Pedal pedal (vintagePhaserSetup, "phase-stone");
        pedal.set ("speed", knob);
        pedal.device.reset();
        const auto out = pedal.play (in);
        SCOPED_TRACE (knob);

        // The lowest notch of every window: the first local minimum of the gain that
        // lies below a quarter of the window's highest gain.
        std::vector<double> notch;
        for (size_t start = window; start + window <= out.size(); start += window)
        {
            std::vector<double> gain;
            for (size_t i = 0; i < bins.size(); ++i)
                gain.push_back (magnitude (out.data() + start, bins[i]) / reference[i]);
            const double top = *std::max_element (gain.begin(), gain.end());
            double found = 0.0;
            for (size_t i = 1; i + 1 < gain.size() && found == 0.0; ++i)
                if (gain[i] <= gain[i - 1] && gain[i] <= gain[i + 1] && gain[i] < 0.25 * top)
                    found = bins[i] * rate / (double) window;
            ASSERT_GT (found, 0.0) << "a notch in the window at " << (double) start / rate << " s";
            notch.push_back (std::log (found));
        }
        const auto [lo, hi] = std::minmax_element (notch.begin(), notch.end());
        EXPECT_GT (std::exp (*hi - *lo), 3.0) << "the notch sweeps " << std::exp (*lo) << " to " << std::exp (*hi) << " Hz";
        const double ohms = 10000.0 + (1.0 - reverseAudio (knob / 10.0)) * 470000.0;
        const double expected = 1.0 / (2.0 * std::numbers::pi * ohms * 2.2e-6);
        EXPECT_NEAR (swingRate (notch, rate / (double) window), expected, 0.1 * expected);
    }
}

TEST (CircuitRecordFamilies, PhaserNotchesSweepAtTheRateOfTheirPhaseShiftOscillator)
{
    // Three equal sections (2.2 uF, 3.3 kOhm plus the ganged speed pot) around an
    // inverting amplifier: f = 1 / (2 pi R C sqrt 6). From bias 8.5 up the lowest notch
    // stays inside the comb over the whole sweep (the LFO swings the gates alone; it has a
    // reference of its own and no longer moves the sources).
    const auto reverseAudio = [] (double t) { return 1.0 - (std::pow (81.0, 1.0 - t) - 1.0) / 80.0; };
    const auto comb = toneComb (0.8, 0.01);
    struct Case { float speed, bias; };
    const Case cases[] = { { 7.0f, 8.5f }, { 9.0f, 8.5f }, { 9.0f, 9.5f } };
    for (const char* id : { "phase-block", "phase-script" })
    {
        double bottom[2] {};
        for (const auto& c : cases)
        {
            Pedal pedal (vintagePhaserSetup, id);
            pedal.set ("speed", c.speed);
            pedal.set ("bias", c.bias);
            pedal.device.reset();
            const auto notches = lowestNotches (pedal.play (comb), 4800);
            SCOPED_TRACE (juce::String (id) + " speed " + juce::String (c.speed) + " bias " + juce::String (c.bias));
            ASSERT_EQ (std::count (notches.begin(), notches.end(), 0.0), 0) << "a notch in every window";
            const auto [lo, hi] = std::minmax_element (notches.begin(), notches.end());
            EXPECT_GT (*hi, 2.5 * *lo) << "the notch sweeps from " << *lo << " to " << *hi << " Hz";
            std::vector<double> octaves;
            for (double f : notches)
                octaves.push_back (std::log2 (f));
            const double ohms = 3300.0 + (1.0 - reverseAudio (c.speed / 10.0)) * 1e5;
            const double expected = 1.0 / (2.0 * std::numbers::pi * ohms * 2.2e-6 * std::sqrt (6.0));
            EXPECT_NEAR (swingRate (octaves, rate / (double) (combWindow / 2), 0.1), expected, 0.1 * expected);
            if (c.speed == 9.0f)
                bottom[c.bias > 9.0f ? 1 : 0] = *lo;
        }
        EXPECT_GT (bottom[1], 1.25 * bottom[0]) << id << ": more bias, a higher sweep";
    }
}
} // namespace
} // namespace quarn::ampsim
