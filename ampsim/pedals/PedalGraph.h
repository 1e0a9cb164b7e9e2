#pragma once

#include "ampsim/pedals/PedalEngine.h"
#include "plugins/Result.h"
#include "plugins/graph/GraphDocument.h"
#include "plugins/graph/Problem.h"

#include <cstdint>
#include <vector>

namespace quarn::ampsim
{

/** Every reason why a pedal document cannot be played, in the order the checks find
    them; empty when it can. Reads the document only (message thread). */
std::vector<plugins::graph::Problem> validatePedalGraph (const plugins::graph::GraphDocument& document);

/** The program of a playable pedal document: its blocks from the input buffer to the
    output level, up to six knobs, its name and enclosure colour. Otherwise an
    `invalidInput` error with the first problem's message. */
Result<PedalProgram> compilePedalGraph (const plugins::graph::GraphDocument& document);

/** The knob settings of a node, one "<knob label> <value>" line per knob-labelled
    parameter; empty for a missing node, an unknown type or a type without knobs. */
juce::String describePedalNode (const plugins::graph::GraphDocument& document, const juce::String& nodeId);

/** Enclosure colour (ARGB) of the output level's colour choice, clamped to 0..7. */
std::uint32_t pedalColour (int index);

} // namespace quarn::ampsim
