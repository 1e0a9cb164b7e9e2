#pragma once

#include "ampsim/pedals/CircuitPedalModule.h"

namespace quarn::test
{

/** The setup of the circuit pedal family with this key; a default setup when none has it. */
inline ampsim::CircuitPedalModule::Setup circuitPedalSetupOf (const juce::String& family)
{
    ampsim::CircuitPedalModule::Setup setup;
    for (auto make : ampsim::circuitPedalSetups())
        if (auto s = make(); s.family == family)
            setup = s;
    return setup;
}

} // namespace quarn::test
