/*
 * Checks a whole circuit document and gathers all the problems it finds instead of stopping at the
 * first. Counts of the required blocks come first, then the shape of the graph, then one walk
 * along the chain that remembers what has passed. The power stage is checked when the walk reaches
 * it. The rank and tube stage helpers also serve the editing and conversion code, so changing them
 * alters what can be inserted and moved as well.
 */
#include "ampsim/amps/AmpCircuitValidation.h"

#include "ampsim/amps/AmpCircuitCatalogue.h"


namespace quarn::ampsim
{

using plugins::graph::Problem;

// Ranks follow the signal from input to output. A type that isn't named here, even an unknown one,
// counts as a preamp block with rank 1. Callers also test for rank > 1 to mean past the preamp, so
// the numbers themselves matter.
int ampPlaceRank (const juce::String& type)
{
    if (type == "input") return 0;
    if (type == "master") return 2;
    if (type == "phase-inverter") return 3;
    if (type == "power-amp") return 4;
    if (type == "output-transformer") return 5;
    if (type == "output") return 6;
    return 1;
}

bool isTubeStageType (const juce::String& type)
{
    return type == "triode" || type == "cold-clipper";
}

namespace
{
// The checks add up: a single-ended stage with four tubes behind an inverter gets two problems.
// passedInverter covers only what comes before the power stage in the chain.
void checkPowerStage (const plugins::graph::GraphDocument& document, const juce::String& nodeId, bool passedInverter,
                      std::vector<Problem>& problems)
{
    const auto add = [&] (const char* message) { problems.push_back ({ nodeId, juce::translate (message) }); };

    const int topology = ampChoice (document, nodeId, "topology");
    const int tubes = powerTubeCountOf (ampChoice (document, nodeId, "count"));
    const int operatingClass = ampChoice (document, nodeId, "operatingClass");

    if (topology == 1)
    {
        if (passedInverter)
            add ("A single-ended stage has no phase inverter: remove it.");

        if (operatingClass != 0)
            add ("A single-ended stage can only run in class A.");

        if (tubes > 2)
            add ("Single-ended: one tube, or two in parallel.");
    }
    else
    {
        if (! passedInverter)
            add ("A push-pull stage needs a phase inverter before it.");

        if (tubes % 2 != 0)
            add ("Push-pull needs an even number of tubes.");
    }

    if (operatingClass == 2 && ampChoice (document, nodeId, "bias") == 1)
        add ("Class B does not work with cathode bias.");
}
} // namespace

std::vector<Problem> validateAmpCircuit (const plugins::graph::GraphDocument& document)
{
    std::vector<Problem> problems;
    // An empty node id marks a problem of the amp as a whole.
    const auto whole = [&] (const char* message) { problems.push_back ({ {}, juce::translate (message) }); };
    const auto on = [&] (const juce::String& nodeId, const char* message) { problems.push_back ({ nodeId, juce::translate (message) }); };

    if (document.countNodesOfType ("input") != 1)
        whole ("The amp needs exactly one input.");

    if (document.countNodesOfType ("output") != 1)
        whole ("The amp needs exactly one speaker output.");

    if (document.countNodesOfType ("power-amp") != 1)
        whole ("The amp needs exactly one power stage.");

    const auto walk = plugins::graph::followChain (document, "input", "output");
    plugins::graph::appendChainProblems (document, ampCircuitCatalogue(), walk,
                                         { "The signal path runs in a circle. Feedback is part of the power stage, not a connection.",
                                           "An amp runs as one chain: a split signal path is not supported yet.",
                                           "The chain ends here: connect it on to the speaker output." },
                                         problems);

    int highestRank = 0;
    int tubeStages = 0;
    bool passedInverter = false;
    bool dividerWaiting = false;
    juce::String previousType;

    for (auto& n : walk.nodes)
    {
        const int rank = ampPlaceRank (n.type);

        if (rank < highestRank)
            on (n.id, "Wrong place: preamp, then master, phase inverter, power stage, transformer, output.");

        // The walk goes on after a misplaced block, so the highest rank must not drop. In input,
        // power-amp, triode, master both the triode and the master are reported, as 1 and 2 are
        // below 4.
        highestRank = juce::jmax (highestRank, rank);

        if (n.type == "cathode-follower" && ! isTubeStageType (previousType))
            on (n.id, "A cathode follower has to sit directly behind a triode stage.");

        if ((n.type == "gain-pot" || n.type == "tone-stack") && tubeStages == 0)
            on (n.id, "Needs a tube stage before it.");

        if (n.type == "divider")
        {
            dividerWaiting = true;
        }
        else if (isTubeStageType (n.type))
        {
            ++tubeStages;
            dividerWaiting = false;
        }
        else if (dividerWaiting && rank > 1)
        {
            // The flag stays set, so each further block past the preamp is reported until a tube
            // stage comes.
            on (n.id, "A voltage divider has to be followed by a tube stage.");
        }

        if (n.type == "phase-inverter")
            passedInverter = true;

        if (n.type == "power-amp")
            checkPowerStage (document, n.id, passedInverter, problems);

        previousType = n.type;
    }

    // A chain that breaks off early may have its tube stages beyond the break, so their absence
    // counts only once the output was reached.
    if (walk.reachedEnd && tubeStages == 0)
        whole ("The preamp needs at least one tube stage.");

    return problems;
}

} // namespace quarn::ampsim
