#include "ampsim/pedals/CircuitRecord.h"
#include "tests/ampsim/pedals/SpiceReference.h"

#include <gtest/gtest.h>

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

// Bias current of the externally biased OTAs: the control circuit held still near
// the middle of its sweep.
double heldBias (const juce::String& id)
{
    return id == "phase-stone" ? 1.2e-4 : 0.0;
}

// The solver at eight times 48 kHz against ngspice's transient analysis of the same
// netlist, for a test tone and a plucked string at three knob settings.
TEST_P (CircuitRecordSpice, SolverFollowsTheReferenceSimulator)
{
    ASSERT_TRUE (ngspiceAvailable()) << "ngspice is needed for this test (scripts/packages.txt)";
    const auto record = catalogueRecord (GetParam());
    ASSERT_TRUE (record.has_value()) << GetParam();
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
    for (float knobs : { 0.2f, 0.5f, 0.9f })
    {
        cases.push_back ({ "tone", knobs, testTone (rate, 0.025) });
        cases.push_back ({ "pluck", knobs, pluckedString (rate, 0.025) });
    }

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("spice-" + juce::String (GetParam()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    ASSERT_TRUE (folder.createDirectory());

    std::vector<std::unique_ptr<SpiceRun>> runs;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto deck = makeDeck (caseNet (cases[i].knobs), knobsAt (cases[i].knobs), cases[i].input, rate, "@OUT@", heldBias (GetParam()));
        ASSERT_TRUE (deck.error.empty()) << deck.error;
        runs.push_back (std::make_unique<SpiceRun> (deck.text, folder, "case" + juce::String ((int) i)));
    }
    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::String log;
        const auto reference = runs[i]->collect (log);
        ASSERT_TRUE (reference.has_value()) << log;
        ASSERT_GE (reference->size(), cases[i].input.samples.size()) << log;
        const auto solved = solverOutput (caseNet (cases[i].knobs), knobsAt (cases[i].knobs), cases[i].input, rate, heldBias (GetParam()));
        ASSERT_EQ (solved.size(), cases[i].input.samples.size());
        const double esr = errorToSignal (solved, *reference);
        if (std::getenv ("SPICE_DEBUG") != nullptr)
            for (size_t k : { (size_t) 1, (size_t) 100, (size_t) 1000, (size_t) 4800 })
                std::printf ("  k %zu solver %.6g reference %.6g\n", k, solved[k], (*reference)[k]);
        std::printf ("[ spice    ] %s %s knobs %.1f: error-to-signal %.3g %%\n",
                     GetParam(), cases[i].signal, 10.0 * cases[i].knobs, 100.0 * esr);
        EXPECT_LT (esr, 0.01) << cases[i].signal << " at knobs " << 10.0 * cases[i].knobs;
    }
    if (std::getenv ("SPICE_DEBUG") == nullptr)
        folder.deleteRecursively();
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
