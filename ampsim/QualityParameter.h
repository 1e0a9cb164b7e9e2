#pragma once

#include <JuceHeader.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quarn::ampsim
{

/** "amp.quality": the one quality parameter of the rig (Eco, Standard, High), created by
    amplifier instance 0 and read by every device whose cost follows it. */
inline juce::String qualityParameterId()
{
    return "amp.quality";
}

/** The quality index (0 Eco, 1 Standard, 2 High) that the parameter's raw value selects;
    Standard while there is no parameter or the value is not finite. */
inline int playingQuality (const std::atomic<float>* raw) noexcept
{
    const float v = raw != nullptr ? raw->load (std::memory_order_relaxed) : 1.0f;
    return std::isfinite (v) ? static_cast<int> (std::clamp (v, 0.0f, 2.0f)) : 1;
}

} // namespace quarn::ampsim
