#pragma once

#include "ampsim/amps/AmpModel.h"
#include "plugins/Result.h"
#include "plugins/graph/GraphDocument.h"

namespace quarn::ampsim
{

/** A built amplifier as an amp model with the id "custom" and one channel; fails
    with the first problem of validateAmpCircuit (code invalidInput). Every value is
    clamped to its catalogue range on the way in. */
Result<AmpModel> compileAmpCircuit (const plugins::graph::GraphDocument& document);

/** The model of a document that passes validateAmpCircuit; does not check again. */
AmpModel buildAmpModel (const plugins::graph::GraphDocument& document);

/** Replaces the document's content by one channel of a model (index clamped to the
    channels) as one cabled column of blocks, and clears its undo history. */
void writeAmpCircuit (plugins::graph::GraphDocument& document, const AmpModel& model, int channelIndex);

} // namespace quarn::ampsim
