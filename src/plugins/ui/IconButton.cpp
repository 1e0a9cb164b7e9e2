/*
 * Draws a unit-square line icon as a button, its colour picked from the enabled and toggle states,
 * over a raised background while hovered or pressed. Painting goes through the two static helpers,
 * so geometry and colours can be read without a button.
 */
#include "plugins/ui/IconButton.h"

#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{

IconButton::IconButton (juce::Path iconPath, const juce::String& tooltip, bool clickTogglesState)
    : juce::Button (tooltip), icon (std::move (iconPath))
{
    setButtonText (tooltip);
    setTooltip (tooltip);
    setClickingTogglesState (clickTogglesState);
}

IconButton::~IconButton() = default;

juce::AffineTransform IconButton::iconTransform (juce::Rectangle<float> bounds)
{
    // A 28 px square gives an inset of 5.6 and a scale of 16.8; a height of at most 0.4 of the
    // width scales to 0.
    const float inset = 0.2f * bounds.getWidth();
    return juce::AffineTransform::scale (std::max (0.0f, bounds.getWidth() - 2.0f * inset),
                                         std::max (0.0f, bounds.getHeight() - 2.0f * inset))
        .translated (bounds.getX() + inset, bounds.getY() + inset);
}

juce::Colour IconButton::strokeColour (bool enabled, bool toggledOn)
{
    return juce::Colour (! enabled ? UiColours::textFaint : toggledOn ? UiColours::accent : UiColours::textDim);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    if (highlighted || down)
    {
        g.setColour (juce::Colour (UiColours::raised));
        g.fillRoundedRectangle (bounds, 4.0f);
    }
    g.setColour (strokeColour (isEnabled(), getToggleState()));
    // The transform applies before stroking, so the line stays 1.6 px thick at any button size.
    g.strokePath (icon, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  iconTransform (bounds));
}

} // namespace quarn::plugins::ui
