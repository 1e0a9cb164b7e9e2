/*
 * Colours are registered once in the constructor, and JUCE then calls the drawing overrides
 * whenever a component using this look paints itself. Knobs and toggles are drawn in two steps: a
 * static function turns size and state into plain geometry, and the painter strokes and fills that
 * result. Some colours are looked up through the component, so a component can override them;
 * others come straight from the palette and cannot be changed that way.
 */
#include "plugins/ui/PluginLookAndFeel.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
juce::Colour c (juce::uint32 argb) { return juce::Colour (argb); }
} // namespace

PluginLookAndFeel::PluginLookAndFeel()
{
    // The scheme has to be set first, because setting it reassigns the individual colour ids and
    // would undo the overrides below. The nine colours are matched by position: window, widget and
    // menu background, outline, text, fill, highlighted text, highlighted fill, menu text.
    setColourScheme ({ c (UiColours::background), c (UiColours::surface), c (UiColours::raised),
                       c (UiColours::outline), c (UiColours::text), c (UiColours::field),
                       c (UiColours::text), c (UiColours::accent), c (UiColours::text) });

    // Values are ARGB, so the zero entries are fully transparent and let whatever lies behind a
    // slider's text box show through.
    const std::pair<int, juce::uint32> overrides[] = {
        { juce::ResizableWindow::backgroundColourId, UiColours::background },
        { juce::TextButton::buttonColourId, UiColours::raised },
        { juce::TextButton::buttonOnColourId, UiColours::accent },
        { juce::TextButton::textColourOffId, UiColours::text },
        { juce::TextButton::textColourOnId, UiColours::text },
        { juce::ToggleButton::textColourId, UiColours::text },
        { juce::ToggleButton::tickColourId, UiColours::accent },
        { juce::ComboBox::backgroundColourId, UiColours::field },
        { juce::ComboBox::outlineColourId, UiColours::border },
        { juce::ComboBox::textColourId, UiColours::text },
        { juce::ComboBox::arrowColourId, UiColours::textDim },
        { juce::Label::textColourId, UiColours::text },
        { juce::Slider::backgroundColourId, UiColours::field },
        { juce::Slider::trackColourId, UiColours::accent },
        { juce::Slider::thumbColourId, UiColours::text },
        { juce::Slider::rotarySliderFillColourId, UiColours::accent },
        { juce::Slider::rotarySliderOutlineColourId, UiColours::outline },
        { juce::Slider::textBoxTextColourId, UiColours::text },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, UiColours::accentSoft },
        { juce::ScrollBar::thumbColourId, UiColours::outline },
        { juce::PopupMenu::backgroundColourId, UiColours::raised },
        { juce::PopupMenu::highlightedBackgroundColourId, UiColours::accent },
        { juce::TooltipWindow::backgroundColourId, UiColours::raised },
        { juce::TooltipWindow::textColourId, UiColours::text },
        { juce::TooltipWindow::outlineColourId, UiColours::outline },
    };
    for (const auto& [id, colour] : overrides)
        setColour (id, c (colour));
}

// Works from the outside in, so that each radius depends on the one before. Bounds of 46 x 46 give
// a radius of 20, a line width of 2.4, an arc radius of 18.8 and a body radius of 15.2.
PluginLookAndFeel::KnobGeometry PluginLookAndFeel::knobGeometry (juce::Rectangle<float> bounds, float position,
                                                                 float startAngle, float endAngle,
                                                                 double minimum, double maximum)
{
    KnobGeometry k;
    const auto inset = bounds.reduced (3.0f);
    k.radius = std::max (0.0f, std::min (inset.getWidth(), inset.getHeight()) * 0.5f);
    k.centre = inset.getCentre();
    // The line scales with the knob but never gets thinner than 2 px, a limit that takes effect
    // below a radius of about 16.7.
    k.lineWidth = std::max (0.12f * k.radius, 2.0f);
    // A stroke spreads half its width to each side, so this puts its outer edge exactly on the
    // radius.
    k.arcRadius = k.radius - k.lineWidth * 0.5f;
    // Half a line width reaches the inner edge of the arc and a whole one is left as a gap. At a
    // radius of 4 or less the result is zero or negative, which the painter takes as no room for a
    // body.
    k.bodyRadius = k.arcRadius - 1.5f * k.lineWidth;
    k.angle = startAngle + position * (endAngle - startAngle);
    k.originAngle = startAngle;
    // When the range spans zero, the value arc starts at zero's linear share of it: the middle for
    // -12 to 12, five sixths of the way for -60 to 12.
    if (minimum < 0.0 && maximum > 0.0)
        k.originAngle = startAngle + (float) (-minimum / (maximum - minimum)) * (endAngle - startAngle);
    return k;
}

void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = knobGeometry ({ (float) x, (float) y, (float) width, (float) height }, position, startAngle,
                                 endAngle, slider.getMinimum(), slider.getMaximum());
    // One stroke serves track and value, so the value arc covers the track exactly, rounded ends
    // included.
    const juce::PathStrokeType stroke (k.lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (k.centre.x, k.centre.y, k.arcRadius, k.arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (track, stroke);

    const bool enabled = slider.isEnabled();
    // A disabled knob shows its track and pointer but no value arc.
    if (enabled)
    {
        juce::Path value;
        // Below the origin the current angle is the smaller of the two, so they are sorted to draw
        // the arc from low to high on either side.
        value.addCentredArc (k.centre.x, k.centre.y, k.arcRadius, k.arcRadius, 0.0f,
                             std::min (k.angle, k.originAngle), std::max (k.angle, k.originAngle), true);
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (value, stroke);
    }

    if (k.bodyRadius <= 0.0f)
        return;
    const auto body = juce::Rectangle<float> (k.bodyRadius * 2.0f, k.bodyRadius * 2.0f).withCentre (k.centre);
    g.setColour (c (enabled ? UiColours::raised : UiColours::surface));
    g.fillEllipse (body);
    g.setColour (c (UiColours::outline));
    g.drawEllipse (body, 1.0f);

    // The pointer is built upright around 0, 0, with its top 3 px inside the body's edge. For a
    // body radius of 15.2 it runs from y -12.2 to about -5.4.
    const float pointerHeight = 0.45f * k.bodyRadius;
    juce::Path pointer;
    pointer.addRoundedRectangle (-k.lineWidth * 0.5f, -(k.bodyRadius - 3.0f), k.lineWidth, pointerHeight,
                                 k.lineWidth * 0.5f);
    // Rotation must come before the move, while the knob's centre is still at the origin. Angle 0
    // leaves the pointer at twelve o'clock.
    pointer.applyTransform (juce::AffineTransform::rotation (k.angle).translated (k.centre));
    g.setColour (c (enabled ? UiColours::text : UiColours::textFaint));
    g.fillPath (pointer);
}

PluginLookAndFeel::ToggleGeometry PluginLookAndFeel::toggleGeometry (float width, float height, bool on)
{
    // The track is sized from the height alone, so toggles of equal height match however long
    // their text is.
    juce::ignoreUnused (width);
    ToggleGeometry t;
    // At most 18 px, with at least 2 px free above and below. A height of 24 gives a track of 32.4
    // x 18 at y 3 and a thumb of 14 px, at x 4 when off and 18.4 when on.
    const float th = std::max (0.0f, std::min (height - 4.0f, 18.0f));
    t.track = { 2.0f, (height - th) * 0.5f, 1.8f * th, th };
    const float d = std::max (0.0f, th - 4.0f);
    const float thumbX = on ? t.track.getRight() - 2.0f - d : t.track.getX() + 2.0f;
    t.thumb = { thumbX, t.track.getY() + 2.0f, d, d };
    return t;
}

void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();
    const auto t = toggleGeometry ((float) button.getWidth(), (float) button.getHeight(), on);
    // Half the height as corner radius makes the ends of the track semicircles.
    const float corner = t.track.getHeight() * 0.5f;

    // A disabled toggle loses the accent even when on; its state then shows only in the position
    // of the thumb.
    g.setColour (c (on && enabled ? UiColours::accent : UiColours::field));
    g.fillRoundedRectangle (t.track, corner);
    g.setColour (c (highlighted ? UiColours::textDim : UiColours::outline));
    g.drawRoundedRectangle (t.track, corner, 1.0f);

    const auto ink = c (enabled ? UiColours::text : UiColours::textFaint);
    g.setColour (ink);
    g.fillEllipse (t.thumb);

    g.setFont (makeFont (12.0f));
    // Rounded up so the text keeps its full 4 px gap: a track ending at 34.4 puts it at x 39.
    const int textX = (int) std::ceil (t.track.getRight() + 4.0f);
    g.drawFittedText (button.getButtonText(), textX, 0, std::max (0, button.getWidth() - textX), button.getHeight(),
                      juce::Justification::centredLeft, 1);
}

// The button rectangle JUCE passes is ignored; the arrow is placed in a square at the right end,
// derived from the box's own size.
void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max (0.0f, (float) width - 1.0f),
                                    std::max (0.0f, (float) height - 1.0f));
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    // For a box of 120 x 24 the square is 24 wide, and the arrow runs from x 101.5 to 113.5 with 6
    // px free on either side.
    const float s = std::min ((float) width - 1.0f, (float) height);
    const float left = (float) width - 0.5f - s + 6.0f;
    const float aw = std::max (s - 12.0f, 0.0f);
    // This equals half the height from 13 px upwards; in a lower box the centre stays at 6.5.
    const float cy = std::max ((float) height - 13.0f, 0.0f) * 0.5f + 6.5f;
    juce::Path arrow;
    arrow.startNewSubPath (left, cy - 2.0f);
    arrow.lineTo (left + aw * 0.5f, cy + 3.0f);
    arrow.lineTo (left + aw, cy - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 1.0f : 0.4f));
    g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The label's own font is not consulted, so setting one on a label has no effect under this look.
juce::Font PluginLookAndFeel::getLabelFont (juce::Label&)
{
    return makeFont (12.0f);
}

} // namespace quarn::plugins::ui
