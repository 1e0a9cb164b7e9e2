/*
 * Turns a pedal document, which is a graph of nodes, into the flat program that PedalEngine loads.
 * Compiling starts with the validation and then follows the same chain from input to output,
 * copying parameter values and collecting knobs on the way. Ranges, units and knob labels come
 * from the catalogue behind pedalNodeTypes(), so the document only has to supply node types and
 * values. No state is kept between calls.
 */
#include "ampsim/pedals/PedalGraph.h"

#include "ampsim/pedals/PedalNodeTypes.h"
#include "plugins/graph/ValueText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::Problem;

// Inverse of PedalKnob::valueAt, with the same test for the geometric law, so a knob left at its
// default gives back the document's value. A cutoff of 3000 in 300..12000 gives log(10) / log(40),
// about 0.62; a level of 0 in -30..12 gives 30 / 42, about 0.71. The two ends of the range must
// differ.
double knobDefaultPosition (const plugins::graph::NodeType::Parameter& p, double value)
{
    if (p.logarithmic && p.minimum > 0.0)
        return std::log (value / p.minimum) / std::log (p.maximum / p.minimum);
    return (value - p.minimum) / (p.maximum - p.minimum);
}

int colourIndexOf (double value)
{
    // NaN would pass through std::clamp, and converting it to int is undefined.
    if (std::isnan (value))
        return 0;
    // Clamping before the cast keeps huge values within what an int can hold.
    return static_cast<int> (std::clamp (std::nearbyint (value), 0.0, 7.0));
}
} // namespace

std::uint32_t pedalColour (int index)
{
    static const std::array<std::uint32_t, 8> colours { 0xff2f6fdfu, 0xff2f9a4au, 0xffc0392bu, 0xffe1b32cu,
                                                         0xff202124u, 0xffe8e8e8u, 0xff7d4cc4u, 0xffe67e22u };
    return colours[(std::size_t) std::clamp (index, 0, 7)];
}

std::vector<Problem> validatePedalGraph (const plugins::graph::GraphDocument& document)
{
    std::vector<Problem> problems;
    const auto whole = [&] (const char* message) { problems.push_back ({ {}, juce::translate (message) }); };

    if (document.countNodesOfType ("input") != 1)
        whole ("The pedal needs exactly one input buffer.");

    if (document.countNodesOfType ("output") != 1)
        whole ("The pedal needs exactly one output level.");

    // Runs after the two counts, so a missing or doubled end is reported ahead of problems along
    // the chain.
    plugins::graph::appendChainProblems (document, pedalNodeTypes(), plugins::graph::followChain (document, "input", "output"),
                                         { "The signal path runs in a circle. Feedback is part of the delay and modulation components.",
                                           "A pedal runs as one chain; for parallel paths use the wet/dry blend.",
                                           "The chain ends here: connect it on to the output level." },
                                         problems);
    return problems;
}

Result<PedalProgram> compilePedalGraph (const plugins::graph::GraphDocument& document)
{
    // The loop below uses each catalogue entry without a null test, so it relies on this check
    // coming first.
    if (const auto problems = validatePedalGraph (document); ! problems.empty())
        return makeError (ErrorCode::invalidInput, problems.front().message.toStdString());

    PedalProgram program;
    program.name = document.getName();

    for (auto& node : plugins::graph::followChain (document, "input", "output").nodes)
    {
        const auto* type = plugins::graph::findNodeInfo (pedalNodeTypes(), node.type);
        // Taken before the block is pushed at the end of the loop, so it equals the index the
        // block will get.
        const int blockIndex = static_cast<int> (program.blocks.size());

        PedalBlockSpec block;
        block.type = node.type;

        for (auto& p : type->parameters)
        {
            const double v = document.parameter (node.id, p.id);
            block.values[p.id] = v;

            // Knobs are handed out in chain order until six exist; later parameters keep their
            // value but get no knob. Two delay lines with three knobs each leave none for the
            // output level.
            if (p.knobLabel.isNotEmpty() && program.knobs.size() < (std::size_t) PedalEngine::maxKnobs)
            {
                PedalKnob knob;
                knob.label = p.knobLabel;
                knob.blockIndex = blockIndex;
                knob.parameterId = p.id;
                knob.minValue = p.minimum;
                knob.maxValue = p.maximum;
                knob.logarithmic = p.logarithmic;
                knob.defaultPosition = knobDefaultPosition (p, v);
                program.knobs.push_back (std::move (knob));
            }
        }

        if (node.type == "output")
            program.colour = pedalColour (colourIndexOf (document.parameter (node.id, "colour")));

        program.blocks.push_back (std::move (block));
    }

    return program;
}

juce::String describePedalNode (const plugins::graph::GraphDocument& document, const juce::String& nodeId)
{
    const auto node = document.findNode (nodeId);

    if (! node.has_value())
        return {};

    const auto* type = plugins::graph::findNodeInfo (pedalNodeTypes(), node->type);

    if (type == nullptr)
        return {};

    juce::StringArray lines;

    for (auto& p : type->parameters)
        if (p.knobLabel.isNotEmpty())
            lines.add (p.knobLabel + " " + plugins::graph::formatValue (document.parameter (nodeId, p.id), p.unit));

    return lines.joinIntoString ("\n");
}

} // namespace quarn::ampsim
