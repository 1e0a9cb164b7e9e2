#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::ui
{

/** The palette colours the device views paint with (ARGB). */
struct UiColours
{
    static constexpr juce::uint32 field = 0xFF151618;
    static constexpr juce::uint32 stage = 0xFF2C2D32;
    static constexpr juce::uint32 background = 0xFF1A1B1E;
    static constexpr juce::uint32 textDim = 0xFF9A9BA3;
};

} // namespace quarn::plugins::ui
