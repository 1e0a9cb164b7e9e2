#pragma once

#include "plugins/graph/GraphDocument.h"
#include "plugins/graph/Problem.h"

#include <vector>

namespace quarn::ampsim
{

/** Place of a block type along the amp: input 0, preamp and network blocks (and
    unknown types) 1, master 2, phase inverter 3, power stage 4, transformer 5, output 6. */
int ampPlaceRank (const juce::String& type);

/** True for "triode" and "cold-clipper". */
bool isTubeStageType (const juce::String& type);

/** Every problem that keeps an amp circuit document from being built, in the order
    the checks find them; empty when it can be built. Reads the document only. */
std::vector<plugins::graph::Problem> validateAmpCircuit (const plugins::graph::GraphDocument& document);

} // namespace quarn::ampsim
