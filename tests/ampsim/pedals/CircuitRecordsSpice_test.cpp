#include "ampsim/pedals/CircuitRecord.h"
#include "tests/ampsim/pedals/SpiceReference.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarn::ampsim
{
namespace
{
using namespace test::spice;

constexpr double rate = 8 * 48000.0;

std::optional<CircuitRecord> catalogueRecord (const juce::String& id)
{
    for (auto& r : circuitCatalogue())
        if (r.id == id)
            return r;
    return std::nullopt;
}

std::array<float, 6> knobsAt (float position)
{
    return { position, position, position, position, position, 1.0f };
}

class CircuitRecordSpice : public ::testing::TestWithParam<const char*>
{
};

struct Bound
{
    const char* id;
    double errorToSignal;       // of every transient case
    double operatingPointVolts; // largest difference of a node voltage at rest
};

// About three times what each record measured when these were set (in the
// comments), so that a change of the solver's answer fails; at rest never below
// 1 uV, ten times the reference's own voltage tolerance.
constexpr Bound bounds[] = {
    { "round-fuzz", 1e-4, 8e-4 },        // 3.23e-5, 2.46e-4 V
    { "mk-fuzz", 3e-4, 7e-4 },           // 7.37e-5, 2.12e-4 V
    { "treble-booster", 2e-5, 2e-6 },    // 5.11e-6, 6.34e-7 V
    { "green-drive", 9e-5, 7e-6 },       // 2.98e-5, 2.13e-6 V
    { "gold-drive", 6e-5, 2e-6 },        // 1.94e-5, 5.08e-7 V
    { "blues-drive", 1.2e-4, 2e-6 },     // 3.71e-5, 4.89e-7 V
    { "clear-drive", 5e-5, 1e-6 },       // 1.62e-5, 1.8e-10 V
    { "yellow-drive", 1.5e-5, 1.2e-5 },  // 4.46e-6, 3.67e-6 V
    { "opamp-distortion", 7e-5, 1e-6 },  // 2.16e-5, 1.1e-9 V
    { "orange-distortion", 3e-3, 6e-6 }, // 7.58e-4, 1.92e-6 V
    { "pi-fuzz", 6e-3, 7e-6 },           // 1.86e-3, 2.28e-6 V
    { "opto-tremolo", 5e-6, 5e-6 },      // 1.64e-6, 1.86e-6 V
    { "red-comp", 1e-4, 3e-6 },          // 3.19e-5, 8.32e-7 V
    { "grey-comp", 3e-4, 3e-6 },         // 8.82e-5, 8.23e-7 V
    { "brown-octave", 2e-5, 1e-5 },      // 6.42e-6, 3.0e-6 V
    { "deep-vibe", 3e-5, 3e-5 },         // 8.35e-6, 9.07e-6 V
    { "blue-chorus", 8e-6, 1e-5 },       // 2.36e-6, 3.4e-6 V
    { "phase-stone", 2.2e-5, 1e-6 },     // 7.02e-6, 3.1e-11 V
    { "violet-flanger", 1.5e-5, 1e-5 },  // 4.7e-6, 3.4e-6 V
    { "phase-block", 6e-6, 8e-6 },       // 1.87e-6, 2.42e-6 V
    { "phase-script", 4e-5, 8e-6 },      // 1.15e-5, 2.42e-6 V
    { "pink-delay", 3e-5, 6e-6 },        // 8.26e-6, 1.7e-6 V
};

Bound boundOf (const juce::String& id)
{
    for (const auto& b : bounds)
        if (id == b.id)
            return b;
    return { "", 0.0, 0.0 }; // a record without a bound fails
}

// Bias current of the externally biased OTAs: the control circuit held still near
// the middle of its sweep.
double heldBias (const juce::String& id)
{
    return id == "phase-stone" ? 1.2e-4 : 0.0;
}

/** The solver's answers for a record against ngspice's: the error-to-signal ratio
    of each transient case, and the largest difference of a node voltage at the
    operating point of each knob setting. `solverSide` may change the netlist that
    the solver gets (never the reference's). */
struct Comparison
{
    std::vector<std::string> cases;
    std::vector<double> errorToSignal;
    double operatingPointVolts = 0.0;
    std::string failure; // set when a simulator could not run
};

Comparison compareWithReference (const juce::String& id,
                                 const std::function<CircuitNetlist (CircuitNetlist)>& solverSide = [] (CircuitNetlist n) { return n; })
{
    Comparison result;
    const auto record = catalogueRecord (id);
    if (! record.has_value())
    {
        result.failure = "no record " + id.toStdString();
        return result;
    }
    // An oscillator in the main netlist is held still at its operating point: without
    // its starting capacitor values both simulators start from the same DC solution,
    // where the oscillation would take seconds to build up.
    auto net = netlistWithGuitar (*record);
    net.initialValues.clear();
    // Light-dependent resistors have no SPICE equivalent: with them the light is held
    // still at its resting value, the LFO that would move it left out of the comparison.
    const bool photocells = std::any_of (net.elements.begin(), net.elements.end(), [] (const auto& e) { return e.kind == kindPhotoresistor; });
    const auto caseNet = [&] (float knobs) { return photocells ? withLightHeldStill (net, knobsAt (knobs)) : net; };

    struct Case
    {
        const char* signal;
        float knobs;
        Signal input;
    };
    std::vector<Case> cases;
    const float settings[] = { 0.2f, 0.5f, 0.9f };
    for (float knobs : settings)
    {
        cases.push_back ({ "tone", knobs, testTone (rate, 0.025) });
        cases.push_back ({ "pluck", knobs, pluckedString (rate, 0.025) });
    }

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("spice-" + id + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    if (! folder.createDirectory())
    {
        result.failure = "no folder for the decks";
        return result;
    }

    const double bias = heldBias (id);
    std::vector<std::unique_ptr<SpiceRun>> runs, operatingPoints;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto deck = makeDeck (caseNet (cases[i].knobs), knobsAt (cases[i].knobs), cases[i].input, rate, "@OUT@", bias);
        if (! deck.error.empty())
        {
            result.failure = deck.error;
            return result;
        }
        runs.push_back (std::make_unique<SpiceRun> (deck.text, folder, "case" + juce::String ((int) i)));
    }
    for (size_t k = 0; k < std::size (settings); ++k)
    {
        const auto deck = makeDeck (caseNet (settings[k]), knobsAt (settings[k]), { { 0.0 }, "0" }, rate, "@OUT@", bias,
                                    Analysis::operatingPoint);
        operatingPoints.push_back (std::make_unique<SpiceRun> (deck.text, folder, "op" + juce::String ((int) k)));
    }

    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::String log;
        const auto reference = runs[i]->collect (log);
        const auto solverNet = solverSide (caseNet (cases[i].knobs));
        const auto solved = solverOutput (solverNet, knobsAt (cases[i].knobs), cases[i].input, rate, bias);
        if (! reference.has_value() || reference->size() < cases[i].input.samples.size() || solved.size() != cases[i].input.samples.size())
        {
            result.failure = "no transient answer for case " + std::to_string (i) + ": " + log.toStdString();
            return result;
        }
        if (std::getenv ("SPICE_DEBUG") != nullptr)
            for (size_t k : { (size_t) 1, (size_t) 100, (size_t) 1000, (size_t) 4800 })
                std::printf ("  k %zu solver %.6g reference %.6g\n", k, solved[k], (*reference)[k]);
        result.cases.push_back (std::string (cases[i].signal) + " at knobs " + std::to_string ((int) std::lround (10.0f * cases[i].knobs)));
        result.errorToSignal.push_back (errorToSignal (solved, *reference));
    }

    for (size_t k = 0; k < std::size (settings); ++k)
    {
        juce::String log;
        const auto reference = operatingPoints[k]->collectOperatingPoint (log);
        const auto solverNet = solverSide (caseNet (settings[k]));
        CircuitSolver solver;
        solver.prepare (rate, solverNet);
        solver.setControls (knobsAt (settings[k]));
        for (int b = 0; b < 32; ++b)
            solver.setExternalBias (b, bias);
        solver.solveOperatingPoint();
        if (! reference.has_value() || (int) reference->size() != solverNet.nodes - 1 || ! solver.isSolvable())
        {
            result.failure = "no operating point at knobs " + std::to_string (settings[k]) + ": " + log.toStdString();
            return result;
        }
        for (int n = 1; n < solverNet.nodes; ++n)
            result.operatingPointVolts = std::max (result.operatingPointVolts, std::abs (solver.nodeVoltage (n) - (*reference)[(size_t) n - 1]));
    }

    if (std::getenv ("SPICE_DEBUG") == nullptr)
        folder.deleteRecursively();
    return result;
}

// The solver at eight times 48 kHz against ngspice's transient analysis of the same
// netlist, for a test tone and a plucked string at three knob settings, and against
// its operating point at each setting.
TEST_P (CircuitRecordSpice, SolverFollowsTheReferenceSimulator)
{
    ASSERT_TRUE (ngspiceAvailable()) << "ngspice is needed for this test (scripts/packages.txt)";
    const auto compared = compareWithReference (GetParam());
    ASSERT_TRUE (compared.failure.empty()) << compared.failure;
    const auto bound = boundOf (GetParam());
    for (size_t i = 0; i < compared.cases.size(); ++i)
    {
        std::printf ("[ spice    ] %s %s: error-to-signal %.3g (bound %.3g)\n", GetParam(), compared.cases[i].c_str(),
                     compared.errorToSignal[i], bound.errorToSignal);
        EXPECT_LT (compared.errorToSignal[i], bound.errorToSignal) << compared.cases[i];
    }
    std::printf ("[ spice    ] %s operating point: largest node difference %.3g V (bound %.3g V)\n", GetParam(),
                 compared.operatingPointVolts, bound.operatingPointVolts);
    EXPECT_LT (compared.operatingPointVolts, bound.operatingPointVolts);
}

// The comparison must be able to fail: a solver whose diodes conduct twice the
// saturation current of the reference's (about 5 % on the clip level) is rejected
// in every case.
TEST (CircuitRecordSpiceCheck, RejectsASolverWithAWrongDiodeModel)
{
    ASSERT_TRUE (ngspiceAvailable()) << "ngspice is needed for this test (scripts/packages.txt)";
    const auto compared = compareWithReference ("green-drive", [] (CircuitNetlist net)
    {
        for (auto& diode : net.diodes)
            diode.is *= 2.0;
        return net;
    });
    ASSERT_TRUE (compared.failure.empty()) << compared.failure;
    ASSERT_FALSE (compared.cases.empty());
    for (size_t i = 0; i < compared.cases.size(); ++i)
    {
        std::printf ("[ spice    ] green-drive with doubled diode current %s: error-to-signal %.3g (bound %.3g)\n",
                     compared.cases[i].c_str(), compared.errorToSignal[i], boundOf ("green-drive").errorToSignal);
        EXPECT_GT (compared.errorToSignal[i], boundOf ("green-drive").errorToSignal) << compared.cases[i];
    }
}

INSTANTIATE_TEST_SUITE_P (Records,
                          CircuitRecordSpice,
                          ::testing::Values ("round-fuzz", "mk-fuzz", "treble-booster", "green-drive", "gold-drive",
                                             "blues-drive", "clear-drive", "yellow-drive", "opamp-distortion",
                                             "orange-distortion", "pi-fuzz", "opto-tremolo", "red-comp", "grey-comp",
                                             "brown-octave", "deep-vibe", "blue-chorus",
                                             "phase-stone", "violet-flanger", "phase-block", "phase-script", "pink-delay"),
                          [] (const auto& info) {
                              return juce::String (info.param).replaceCharacter ('-', '_').toStdString();
                          });
} // namespace
} // namespace quarn::ampsim
