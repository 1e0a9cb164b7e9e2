#include "ampsim/pedals/CircuitDescription.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/CircuitSolver.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/CircuitPedalSetup.h"
#include "support/GuitarSignal.h"
#include "support/ParameterHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

namespace quarn::ampsim
{
namespace
{
struct Expected
{
    const char* id;
    const char* name;
    const char* family;
    const char* face;
    int nodes;
    int elements;
    std::vector<std::pair<int, const char*>> captions;
    int toneSlot;       // -1: no tone control
    bool toneDarkens;   // the tone knob turned up takes treble away
};

// The shipped records as the index lists them.
const std::vector<Expected>& expectedRecords()
{
    static const std::vector<Expected> table {
        { "round-fuzz", "Round Fuzz", "fuzz", "pedal-face/round-fuzz", 11, 13, { { 0, "Fuzz" }, { 1, "Volume" } }, -1, false },
        { "mk-fuzz", "MK Fuzz", "fuzz", "pedal-face/mk-fuzz", 14, 20, { { 0, "Attack" }, { 1, "Level" } }, -1, false },
        { "treble-booster", "Treble Booster", "fuzz", "pedal-face/treble-booster", 9, 12, { { 0, "Boost" } }, -1, false },
        { "green-drive", "Green Drive", "drive", "pedal-face/green-drive", 25, 37, { { 0, "Drive" }, { 1, "Tone" }, { 2, "Level" } }, 1, false },
        { "gold-drive", "Gold Drive", "drive", "pedal-face/gold-drive", 33, 54, { { 0, "Gain" }, { 1, "Treble" }, { 2, "Output" } }, 1, false },
        { "blues-drive", "Blues Drive", "drive", "pedal-face/blues-drive", 19, 25, { { 0, "Gain" }, { 1, "Tone" }, { 2, "Volume" } }, 1, false },
        { "clear-drive", "Clear Drive", "drive", "pedal-face/clear-drive", 16, 25,
          { { 0, "Gain" }, { 3, "Bass" }, { 1, "Treble" }, { 2, "Volume" } }, 1, false },
        { "yellow-drive", "Yellow Drive", "drive", "pedal-face/yellow-drive", 23, 33, { { 0, "Overdrive" }, { 2, "Level" } }, -1, false },
        { "opamp-distortion", "Op-Amp Distortion", "distortion", "pedal-face/opamp-distortion", 18, 28,
          { { 0, "Distortion" }, { 1, "Filter" }, { 2, "Volume" } }, 1, true },
        { "orange-distortion", "Orange Distortion", "distortion", "pedal-face/orange-distortion", 31, 48,
          { { 0, "Dist" }, { 1, "Tone" }, { 2, "Level" } }, 1, false },
        { "pi-fuzz", "Pi Fuzz", "muff", "pedal-face/muff", 29, 50, { { 0, "Sustain" }, { 1, "Tone" }, { 2, "Volume" } }, 1, false },
        { "deep-vibe", "Deep Vibe", "vibe", "pedal-face/deep-vibe", 45, 63,
          { { 0, "Rate" }, { 1, "Intensity" }, { 2, "Voice" }, { 3, "Throb" }, { 4, "Level" } }, -1, false },
        { "blue-chorus", "Blue Chorus", "chorus", "pedal-face/blue-chorus", 12, 15, { { 0, "Rate" }, { 1, "Depth" }, { 2, "Mix" } }, -1, false },
        { "phase-stone", "Phase Stone", "phaser", "pedal-face/phase-stone", 33, 65, { { 0, "Rate" }, { 2, "Color" }, { 3, "Level" } }, -1, false },
        { "violet-flanger", "Violet Flanger", "flanger", "pedal-face/violet-flanger", 12, 16,
          { { 0, "Speed" }, { 1, "Manual" }, { 2, "Depth" }, { 3, "Resonance" } }, -1, false },
        { "phase-block", "Block Phaser", "phaser", "pedal-face/vintage-phaser", 32, 53, { { 0, "Speed" }, { 1, "Bias" } }, -1, false },
        { "phase-script", "Script Phaser", "phaser", "pedal-face/vintage-phaser", 34, 55, { { 0, "Speed" }, { 1, "Bias" } }, -1, false },
        { "pink-delay", "Pink Delay", "delay", "pedal-face/pink-delay", 12, 16, { { 0, "Delay" }, { 1, "Feedback" }, { 2, "Level" } }, -1, false },
    };
    return table;
}

// Default knob positions of the family the record plays in, on the 0..1 scale; the
// guitar volume full up.
std::array<float, 6> familyDefaults (const juce::String& family)
{
    if (family == "fuzz")
        return { 0.7f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };
    if (family == "drive")
        return { 0.5f, 0.5f, 0.6f, 0.5f, 0.5f, 1.0f };
    if (family == "distortion")
        return { 0.5f, 0.4f, 0.5f, 0.5f, 0.5f, 1.0f };
    if (family == "vibe")
        return { 0.4f, 0.7f, 0.5f, 0.5f, 0.5f, 1.0f };
    if (family == "phaser")
        return { 0.5f, 0.62f, 0.0f, 0.5f, 0.5f, 1.0f };
    return { 0.6f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };
}

double familyRate (const juce::String& family)
{
    return family == "fuzz" ? 4 * 48000.0 : 2 * 48000.0;
}

std::optional<CircuitRecord> catalogueRecord (const juce::String& id)
{
    for (auto& r : circuitCatalogue())
        if (r.id == id)
            return r;
    return std::nullopt;
}

struct Played
{
    bool finite = true;
    double peak = 0.0;   // largest excursion from the operating point, volts
    double rms = 0.0;    // over the last half
    std::vector<double> tail;
    std::vector<double> output;
};

// While it lives, new solvers play the plain per-sample solve.
struct PlainSolves
{
    PlainSolves (bool plain = true) { CircuitSolver::setPlainSolveForNewSolvers (plain); }
    ~PlainSolves() { CircuitSolver::setPlainSolveForNewSolvers (false); }
};

// A 100 mV tone at `hz` for `seconds` from the operating point at the given controls;
// with more than one harmonic, a band-limited sawtooth of that peak level.
Played playTone (const CircuitNetlist& net, double rate, const std::array<float, 6>& controls, double seconds,
                 int harmonics = 1, bool plain = false)
{
    const double hz = 200.0;
    CircuitSolver solver;
    {
        const PlainSolves solves (plain);
        solver.prepare (rate, net);
    }
    solver.setControls (controls);
    solver.solveOperatingPoint();
    Played p;
    const auto n = (size_t) (seconds * rate);
    double rest = 0.0, sum = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        double x = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * hz * h * (double) k / rate) / h;
        x *= harmonics > 1 ? 0.1 / 1.85 : 0.1;
        const double y = solver.processSample (std::span<const double> (&x, 1));
        p.output.push_back (y);
        if (! std::isfinite (y))
            p.finite = false;
        if (k == 0)
            rest = y;
        p.peak = std::max (p.peak, std::abs (y - rest));
        if (k >= n / 2)
        {
            sum += (y - rest) * (y - rest);
            p.tail.push_back (y);
        }
    }
    p.rms = std::sqrt (sum / (double) (n - n / 2));
    return p;
}

// Amplitude-weighted mean frequency of the harmonics of a periodic tail.
double harmonicCentroid (const std::vector<double>& tail, double rate, double hz)
{
    const auto period = rate / hz;
    const auto n = (size_t) (std::floor ((double) tail.size() / period) * period);
    double mean = 0.0;
    for (size_t k = 0; k < n; ++k)
        mean += tail[k];
    mean /= (double) n;
    double weighted = 0.0, total = 0.0;
    for (int h = 1; h <= 40; ++h)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * juce::MathConstants<double>::pi * hz * h / rate;
        for (size_t k = 0; k < n; ++k)
        {
            re += (tail[k] - mean) * std::cos (w * (double) k);
            im += (tail[k] - mean) * std::sin (w * (double) k);
        }
        const double a = std::hypot (re, im);
        weighted += a * hz * h;
        total += a;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// Energy of the difference over the energy of the reference around its mean, taken
// as at least that of 1 mV RMS: an output that the circuit all but mutes (the guitar
// volume at 0) has no signal to compare against.
template <typename Sequence>
double errorToSignal (const Sequence& output, const Sequence& reference)
{
    double mean = 0.0;
    for (auto x : reference)
        mean += x;
    mean /= (double) std::max<size_t> (1, reference.size());
    double error = 0.0, signal = 0.0;
    for (size_t k = 0; k < reference.size(); ++k)
    {
        error += ((double) output[k] - reference[k]) * ((double) output[k] - reference[k]);
        signal += (reference[k] - mean) * (reference[k] - mean);
    }
    return error / std::max (signal, 1e-6 * (double) reference.size());
}

class CircuitRecordSuite : public ::testing::TestWithParam<size_t>
{
protected:
    const Expected& expected() const { return expectedRecords()[GetParam()]; }
};

TEST_P (CircuitRecordSuite, MatchesTheIndexAndFitsTheSolver)
{
    const auto& x = expected();
    const auto missing = missingCircuitRecords();
    EXPECT_EQ (std::find (missing.begin(), missing.end(), juce::String (x.id)), missing.end()) << x.id << " does not load";
    const auto record = catalogueRecord (x.id);
    ASSERT_TRUE (record.has_value()) << x.id;

    EXPECT_EQ (record->name, juce::String (x.name));
    EXPECT_EQ (record->family, juce::String (x.family));
    EXPECT_EQ (record->face, juce::String (x.face));
    EXPECT_TRUE (record->fromSchematic);
    EXPECT_FALSE (record->description.isEmpty());
    EXPECT_EQ (record->netlist.nodes, x.nodes);
    EXPECT_EQ ((int) record->netlist.elements.size(), x.elements);
    EXPECT_EQ (record->partLabels.size(), record->netlist.elements.size());
    ASSERT_EQ (record->knobs.size(), x.captions.size());
    for (size_t i = 0; i < x.captions.size(); ++i)
    {
        EXPECT_EQ (record->knobs[i].control, x.captions[i].first) << x.id << " knob " << i;
        EXPECT_EQ (record->knobs[i].label, juce::String (x.captions[i].second)) << x.id << " knob " << i;
        // Every caption names a control the circuit really has, in the main circuit or
        // in one of its blocks.
        std::vector<const CircuitNetlist*> netlists { &record->netlist };
        if (record->control)
            netlists.push_back (&record->control->netlist);
        if (record->delay)
        {
            netlists.push_back (&record->delay->send);
            netlists.push_back (&record->delay->mixer);
            if (record->delay->post)
                netlists.push_back (&*record->delay->post);
        }
        const bool used = std::any_of (netlists.begin(), netlists.end(), [&] (const CircuitNetlist* net) {
            return std::any_of (net->elements.begin(), net->elements.end(), [&] (const auto& e) {
                return e.control == x.captions[i].first;
            });
        });
        EXPECT_TRUE (used) << x.id << " has no element on control " << x.captions[i].first;
    }
    EXPECT_EQ (record->schematic.isObject(), juce::String (x.id) == "green-drive" || juce::String (x.id) == "round-fuzz");

    // Within the solver's limits with the guitar in front, and settled at once.
    CircuitSolver solver;
    solver.prepare (familyRate (x.family), netlistWithGuitar (*record));
    ASSERT_TRUE (solver.isSolvable()) << x.id;
    EXPECT_LE (solver.netlist().nodes, 64);
    EXPECT_LE (solver.reactiveCount(), 16);
    EXPECT_LE (solver.portCount(), 32);
    EXPECT_LE (solver.sourceCount(), 12);
    // A circuit that starts its oscillator from initial capacitor values always starts
    // with the supply ramp; every other one settles at its operating point.
    if (record->netlist.initialValues.empty())
        EXPECT_EQ (solver.rampSamplesLeft(), 0) << x.id << ": the operating point needed the supply ramp";
    else
        EXPECT_GT (solver.rampSamplesLeft(), 0) << x.id;
}

// The first 100 ms after a start (the supply ramp of a circuit with initial values
// included) stay within twice the peak the tone reaches later.
TEST_P (CircuitRecordSuite, StartsWithoutALoudTransient)
{
    const auto& x = expected();
    const auto record = catalogueRecord (x.id);
    ASSERT_TRUE (record.has_value());
    const double rate = familyRate (x.family);
    CircuitSolver solver;
    solver.prepare (rate, netlistWithGuitar (*record));
    solver.setControls (familyDefaults (x.family));
    solver.solveOperatingPoint();
    const auto n = (size_t) (0.4 * rate), start = (size_t) (0.1 * rate);
    double early = 0.0, late = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        const double in = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) k / rate);
        const double y = std::abs (solver.processSample (std::span<const double> (&in, 1)));
        (k < start ? early : late) = std::max (k < start ? early : late, y);
    }
    EXPECT_LT (early, 2.0 * late + 0.01) << x.id << ": " << early << " V in the first 100 ms, " << late << " V later";
}

TEST_P (CircuitRecordSuite, StableAtTheKnobExtremesAndWithinItsLevelWindow)
{
    const auto& x = expected();
    const auto record = catalogueRecord (x.id);
    ASSERT_TRUE (record.has_value());
    const auto net = netlistWithGuitar (*record);
    const double rate = familyRate (x.family);
    const auto defaults = familyDefaults (x.family);

    // A 100 mV tone at the family's default knobs comes out between -50 and +12 dB
    // relative to 1 V RMS.
    const auto normal = playTone (net, rate, defaults, 0.1);
    ASSERT_TRUE (normal.finite);
    EXPECT_GT (normal.rms, 0.003) << x.id;
    EXPECT_LT (normal.rms, 4.0) << x.id;

    struct Setting
    {
        int slot;
        float value;
    };
    std::vector<Setting> settings { { 5, 0.0f }, { 5, 1.0f } };
    for (const auto& [slot, caption] : x.captions)
        for (float v : { 0.0f, 1.0f })
            settings.push_back ({ slot, v });
    for (const auto& s : settings)
    {
        auto controls = defaults;
        controls[(size_t) s.slot] = s.value;
        const auto p = playTone (net, rate, controls, 0.05);
        EXPECT_TRUE (p.finite) << x.id << " control " << s.slot << " at " << s.value;
        EXPECT_LT (p.peak, 20.0) << x.id << " control " << s.slot << " at " << s.value;
    }

    if (x.toneSlot >= 0)
    {
        auto dull = defaults, bright = defaults;
        dull[(size_t) x.toneSlot] = 0.1f;
        bright[(size_t) x.toneSlot] = 0.9f;
        const double low = harmonicCentroid (playTone (net, rate, dull, 0.06, 30).tail, rate, 200.0);
        const double high = harmonicCentroid (playTone (net, rate, bright, 0.06, 30).tail, rate, 200.0);
        if (x.toneDarkens)
            EXPECT_GT (low, high * 1.1) << x.id << " centroid " << low << " to " << high << " Hz";
        else
            EXPECT_GT (high, low * 1.1) << x.id << " centroid " << low << " to " << high << " Hz";
    }
}

// Ten seconds of a tone while every knob and the guitar volume sweep end to end at
// their own pace: the output stays finite and bounded throughout.
TEST_P (CircuitRecordSuite, NoRunawayOverAKnobSweep)
{
    const auto& x = expected();
    const auto record = catalogueRecord (x.id);
    ASSERT_TRUE (record.has_value());
    const double rate = 2 * 48000.0;
    CircuitSolver solver;
    solver.prepare (rate, netlistWithGuitar (*record));
    ASSERT_TRUE (solver.isSolvable());
    const auto n = (size_t) (10.0 * rate);
    std::array<float, 6> controls {};
    double peak = 0.0, rest = 0.0;
    bool finite = true;
    for (size_t k = 0; k < n; ++k)
    {
        const double t = (double) k / rate;
        if (k % 64 == 0)
        {
            for (size_t c = 0; c < 6; ++c)
                controls[c] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * t * (0.1 + 0.07 * (double) c)));
            controls[5] = 1.0f - 0.5f * controls[5];
            solver.setControls (controls);
        }
        const double in = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t);
        const double y = solver.processSample (std::span<const double> (&in, 1));
        if (! std::isfinite (y))
            finite = false;
        if (k == 0)
            rest = y;
        peak = std::max (peak, std::abs (y - rest));
    }
    EXPECT_TRUE (finite) << x.id;
    EXPECT_LT (peak, 20.0) << x.id;
    EXPECT_TRUE (solver.isSolvable()) << x.id;
}

// The description builds; every editable part set to its minimum and to its maximum
// is either accepted, and the edited circuit then plays finite output, or refused
// with a message.
TEST_P (CircuitRecordSuite, EveryEditablePartAtItsLimitsIsAcceptedOrRefused)
{
    const auto& x = expected();
    const auto factory = catalogueRecord (x.id);
    ASSERT_TRUE (factory.has_value());
    const auto description = describeCircuitRecord (*factory, *factory);
    EXPECT_FALSE (description.parts.empty());
    if (juce::String (x.id) == "green-drive")
        EXPECT_EQ (description.placements.size(), factory->netlist.elements.size());
    const double rate = familyRate (x.family);
    const auto defaults = familyDefaults (x.family);
    for (const auto& part : description.parts)
    {
        EXPECT_TRUE (std::isfinite (part.value) && std::isfinite (part.factoryValue)) << x.id << " " << part.id;
        if (! part.editable)
            continue;
        for (double value : { part.minimum, part.maximum })
        {
            auto edited = *factory;
            const auto result = applyPartEdit (edited, *factory, part.id, value);
            if (! result)
            {
                EXPECT_FALSE (result.message().empty()) << x.id << " " << part.id;
                continue;
            }
            const auto p = playTone (netlistWithGuitar (edited), rate, defaults, 0.01);
            EXPECT_TRUE (p.finite) << x.id << " " << part.id << " at " << value;
        }
    }
}

// The fast per-sample solve plays the suite's tones as the plain solve does: at the
// family's default knobs and with each knob and the guitar volume at either end.
TEST_P (CircuitRecordSuite, FastSolvePlaysTheTonesAsThePlainSolve)
{
    const auto& x = expected();
    const auto record = catalogueRecord (x.id);
    ASSERT_TRUE (record.has_value());
    const auto net = netlistWithGuitar (*record);
    const double rate = familyRate (x.family);
    const auto defaults = familyDefaults (x.family);
    std::vector<std::pair<int, float>> settings { { -1, 0.0f }, { 5, 0.0f }, { 5, 1.0f } };
    for (const auto& [slot, caption] : x.captions)
        for (float v : { 0.0f, 1.0f })
            settings.push_back ({ slot, v });
    for (const auto& [slot, value] : settings)
        for (int harmonics : { 1, 30 })
        {
            auto controls = defaults;
            if (slot >= 0)
                controls[(size_t) slot] = value;
            const auto plain = playTone (net, rate, controls, 0.05, harmonics, true);
            const auto fast = playTone (net, rate, controls, 0.05, harmonics, false);
            EXPECT_LT (errorToSignal (fast.output, plain.output), 1e-4)
                << x.id << " control " << slot << " at " << value << ", " << harmonics << " harmonics";
        }
}

// A record played by its family's device at 48 kHz in 128-sample blocks at Standard
// quality, on the fast solve or the plain one.
std::vector<float> playPedal (const CircuitRecord& record, const std::vector<float>& phrase, bool plain)
{
    const auto setup = quarn::test::circuitPedalSetupOf (record.family);
    CircuitPedalModule device (setup, 0, { record });
    test::QualityParameter amp;
    quarn::test::ParameterHost host ({ &amp, &device });
    {
        const PlainSolves solves (plain);
        device.prepare (48000.0, 128);
    }
    const juce::ScopedNoDenormals noDenormals;
    std::vector<float> out (phrase);
    for (size_t b = 0; b + 128 <= out.size(); b += 128)
    {
        float* channel = out.data() + b;
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, 128));
    }
    return out;
}

// The pedal with its units (control circuit, bucket-brigade delay, divider) plays two
// seconds of the guitar phrase at Standard quality as it does on the plain solve, at
// the phrase's usual level and played hard (peaks at full scale: attacks that drive
// the solve far from its last answer).
TEST_P (CircuitRecordSuite, FastSolvePlaysThePedalAsThePlainSolve)
{
    const auto& x = expected();
    const auto record = catalogueRecord (x.id);
    ASSERT_TRUE (record.has_value());
    for (double peakDb : { -12.0, 0.0 })
    {
        const auto phrase = quarn::test::guitarPhrase (48000.0, 2.0, peakDb);
        EXPECT_LT (errorToSignal (playPedal (*record, phrase, false), playPedal (*record, phrase, true)), 1e-4)
            << x.id << " at " << peakDb << " dB";
    }
}

// The same for the shipped records outside the table above: the tremolo's photocell,
// the compressors' envelope circuits and the octave divider.
TEST (CircuitRecordSuiteOthers, FastSolvePlaysThePedalAsThePlainSolve)
{
    for (const char* id : { "opto-tremolo", "red-comp", "grey-comp", "brown-octave" })
    {
        const auto record = catalogueRecord (id);
        ASSERT_TRUE (record.has_value()) << id;
        for (double peakDb : { -12.0, 0.0 })
        {
            const auto phrase = quarn::test::guitarPhrase (48000.0, 2.0, peakDb);
            EXPECT_LT (errorToSignal (playPedal (*record, phrase, false), playPedal (*record, phrase, true)), 1e-4)
                << id << " at " << peakDb << " dB";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Records,
                          CircuitRecordSuite,
                          ::testing::Range ((size_t) 0, expectedRecords().size()),
                          [] (const auto& info) {
                              return juce::String (expectedRecords()[info.param].id).replaceCharacter ('-', '_').toStdString();
                          });
} // namespace
} // namespace quarn::ampsim
