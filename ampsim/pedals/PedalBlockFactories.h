#pragma once

#include "ampsim/pedals/PedalEngine.h"

namespace quarn::ampsim::blocks
{

/** The input, op-amp, diode, transistor, tone, filter and envelope-filter blocks. */
std::unique_ptr<ValueBlock> createDriveOrFilterBlock (const juce::String& type);

/** The compressor, gate, modulated-delay, tremolo, phaser, delay, reverb, blend
    and output blocks. */
std::unique_ptr<ValueBlock> createTimeOrLevelBlock (const juce::String& type);

} // namespace quarn::ampsim::blocks
