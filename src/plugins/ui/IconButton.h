#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::ui
{

/** The small square toolbar button: a line icon from the unit square scaled into
    the bounds, a tooltip (also the button's name and text), optionally a toggle.
    Clicks, toggle state and callbacks are `juce::Button`'s. Message thread only. */
class IconButton : public juce::Button // a juce::Button is already a SettableTooltipClient
{
public:
    IconButton (juce::Path icon, const juce::String& tooltip, bool clickTogglesState = false);
    ~IconButton() override;

    /** Where the unit-square icon lands in bounds of this size: inset by 0.2 of the
        width on both axes, never negative. */
    static juce::AffineTransform iconTransform (juce::Rectangle<float> bounds);

    /** The stroke colour for the given state (disabled faint, on accent, else dim). */
    static juce::Colour strokeColour (bool enabled, bool toggledOn);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Path icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace quarn::plugins::ui
