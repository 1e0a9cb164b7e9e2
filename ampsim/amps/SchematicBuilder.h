#pragma once

#include "ampsim/amps/AmpModel.h"
#include "ampsim/amps/PowerStage.h"
#include "ampsim/schematic/Schematic.h"
#include "plugins/Result.h"

namespace quarn::ampsim::schematic
{

/** The schematic of one channel (clamped to the model's channels; none gives an empty
    description). coupled: described as playing through the coupled power amp. Message thread. */
Description schematicFor (const AmpModel& model, int channel, bool coupled);

/** Sets one part by id with the part's validation; on failure the model is unchanged.
    Every part exists here, the coupled power-supply parts included. */
Result<void> setPartValue (AmpModel& model, int channel, const juce::String& partId, double value);

/** The value of one part, 0 when the model has no such part. */
double getPartValue (const AmpModel& model, int channel, const juce::String& partId);

/** The channel a part id belongs to ("ch1.s0.ra" gives 1), -1 for parts of every channel. */
int channelOfPartId (const juce::String& partId);

/** The supply defaults that the coupled power amp takes for a model whose record stores
    no winding resistance or reservoir capacitor (rectifier control on "Tube"). */
SupplySettings modelSupplyDefaults (const AmpModel& model);

} // namespace quarn::ampsim::schematic
