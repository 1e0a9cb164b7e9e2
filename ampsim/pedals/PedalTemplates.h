#pragma once

#include "plugins/graph/GraphDocument.h"

namespace quarn::ampsim
{

/** The ten factory starting points of the pedal builder, translated, in index order. */
juce::StringArray pedalTemplateNames();

/** Replaces the document's content with starting point `index`: its name (empty for
    an index outside 0..9), its chain down one column and the values it sets. An
    index outside 0..9 gives the chain of the last one. Clears the undo history. */
void loadPedalTemplate (plugins::graph::GraphDocument& document, int index);

} // namespace quarn::ampsim
