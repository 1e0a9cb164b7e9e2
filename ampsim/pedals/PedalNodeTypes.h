#pragma once

#include "plugins/graph/NodeType.h"

#include <vector>

namespace quarn::ampsim
{

/** The sixteen block types of the pedal builder, built once (thread-safe) in the UI
    language of the first call. A block's parameter index is the position of the
    parameter in its entry's list. */
const std::vector<plugins::graph::NodeType>& pedalNodeTypes();

/** Appends the sixteen entries in catalogue order, texts translated now. */
void buildPedalNodeTypes (std::vector<plugins::graph::NodeType>& catalogue);

} // namespace quarn::ampsim
