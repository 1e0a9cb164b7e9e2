#pragma once

#include <JuceHeader.h>

namespace quarn::ampsim
{

/** "amp.quality": the one quality parameter of the rig (Eco, Standard, High), created by
    amplifier instance 0 and read by every device whose cost follows it. */
inline juce::String qualityParameterId()
{
    return "amp.quality";
}

} // namespace quarn::ampsim
