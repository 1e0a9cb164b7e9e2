/*
 * Turns a list of names into a row of crumbs and passes clicks on the crumbs, the back button and
 * the two tabs to its owner's callbacks. setPath() fills the names, resized() measures them into
 * one rectangle per crumb, and painting and mouse handling both read those rectangles, so names
 * and rectangles must stay in step. Clicking a tab changes nothing here by itself: the highlighted
 * tab moves when the owner calls setCircuitTab(). Both callbacks may be left empty, in which case
 * clicks are ignored.
 */
#include "ampsim/ui/DeviceBar.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{
using plugins::ui::UiColours;

namespace
{
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// Shared by resized(), which measures the crumbs, and paint(), which draws them; with two
// different heights the text would no longer fit its area.
constexpr float crumbFontHeight = 13.5f;

// Measures text by laying out its glyphs. The bounding box includes white space, so the blanks
// around the separator count, and the width is rounded up so that the last glyph is not cut.
int glyphWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}
} // namespace

// Tab --------------------------------------------------------------------------------------

DeviceBar::Tab::Tab (juce::Path path, const juce::String& text, const juce::String& tooltip)
    : juce::Button (text), icon (std::move (path))
{
    setButtonText (text);
    setTooltip (tooltip);
    // A click just fires onClick. The toggle state is set from setCircuitTab(), so a tab cannot
    // light up before the owner has really switched.
    setClickingTogglesState (false);
}

void DeviceBar::Tab::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Moved by half a pixel and made one pixel smaller, so that the 1 px outline runs through
    // pixel centres and stays sharp inside the component.
    auto r = getLocalBounds().toFloat().translated (0.5f, 0.5f);
    r.setSize (juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f));
    const bool on = getToggleState();

    g.setColour (on ? colour (UiColours::accent).withAlpha (0.22f)
                    : highlighted ? colour (UiColours::raised).brighter (0.06f) : colour (UiColours::raised));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (colour (on ? UiColours::accent : UiColours::outline));
    g.drawRoundedRectangle (r, 6.0f, on ? 1.4f : 1.0f);

    const auto ink = colour (on ? UiColours::accent : UiColours::text).withMultipliedAlpha (isEnabled() ? 1.0f : 0.4f);
    // Works on a copy, since applyTransform() changes the path and the icon is needed again at the
    // next paint. In a tab 28 px high the scale is 16 by 15: 27 px of outline height less 12.
    auto path = icon;
    path.applyTransform (juce::AffineTransform::scale (16.0f, juce::jmax (0.0f, r.getHeight() - 12.0f))
                             .translated (r.getX() + 11.0f, r.getY() + 6.0f));
    g.setColour (ink);
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (plugins::ui::makeFont (13.0f, true));
    // The text starts 34 px in, clear of the icon, and gets the width less 40. With the 44 px
    // added by tabWidth() that leaves 3 px to spare.
    g.drawText (getButtonText(), juce::Rectangle<float> (r.getX() + 34.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 40.0f), r.getHeight()),
                juce::Justification::centredLeft, false);
}

// Bar --------------------------------------------------------------------------------------

DeviceBar::DeviceBar()
    : backButton (std::make_unique<plugins::ui::IconButton> (plugins::ui::icons::back(), TRANS ("Back to the rig (Esc)"), false)),
      frontPanelTab (plugins::ui::icons::frontPanel(), TRANS ("Front panel"), TRANS ("Front panel: the device with its controls")),
      circuitTab (plugins::ui::icons::circuit(), TRANS ("Look inside"),
                  TRANS ("Circuit: the parts inside the device; change them while you play"))
{
    for (auto* button : { static_cast<juce::Component*> (backButton.get()), static_cast<juce::Component*> (&frontPanelTab),
                          static_cast<juce::Component*> (&circuitTab) })
        addAndMakeVisible (*button);

    // Level 0 is the index of the "Rig" crumb, so going back and clicking that crumb reach the
    // owner as the same request.
    backButton->onClick = [this]
    {
        if (onNavigate)
            onNavigate (0);
    };
    frontPanelTab.onClick = [this]
    {
        if (onTabChanged)
            onTabChanged (false);
    };
    circuitTab.onClick = [this]
    {
        if (onTabChanged)
            onTabChanged (true);
    };

    // Gives the bar a valid path, and a tab that is on, before the owner makes its first call.
    crumbs.add (TRANS ("Rig"));
    setCircuitTab (false);
}

DeviceBar::~DeviceBar() = default;

// Built at the first call and then shared. The character is given by its code point, which keeps
// the source plain ASCII.
const juce::String& DeviceBar::separator()
{
    static const juce::String text = "  " + juce::String::charToString (0x203a) + "  ";
    return text;
}

// Stops at the first empty item even if later ones have text, because a crumb's index is its
// level: "Amp", "", "Part" gives "Rig", "Amp".
void DeviceBar::setPath (const juce::StringArray& items)
{
    crumbs.clearQuick();
    crumbs.add (TRANS ("Rig"));
    for (const auto& item : items)
    {
        if (item.isEmpty())
            break;
        crumbs.add (item);
    }

    // The old hover index could point at a different crumb in the new path. resized() is called
    // directly because the bar's size has not changed, yet the crumb areas must be measured again.
    hoveredCrumb = -1;
    resized();
    repaint();
}

void DeviceBar::setCircuitTab (bool circuit)
{
    // Sent without notification, so the owner can call this from inside onTabChanged without
    // setting off another round.
    frontPanelTab.setToggleState (! circuit, juce::dontSendNotification);
    circuitTab.setToggleState (circuit, juce::dontSendNotification);
}

juce::String DeviceBar::pathText() const { return crumbs.joinIntoString (separator()); }

// Returns -1 over separators and empty space. The last crumb is reported too; callers that need a
// clickable one exclude it themselves.
int DeviceBar::crumbAt (juce::Point<int> point) const
{
    for (size_t i = 0; i < crumbAreas.size(); ++i)
        if (crumbAreas[i].contains (point))
            return (int) i;

    return -1;
}

// Must use the same font as paintButton(), or the label would be cut off.
int DeviceBar::tabWidth (const Tab& tab)
{
    return juce::roundToInt (plugins::ui::textWidth (plugins::ui::makeFont (13.0f, true), tab.getButtonText())) + 44;
}

// The buttons take their space first and the crumbs get what is left. Each step is capped at the
// remaining width, so in a narrow bar the front panel tab shrinks before the circuit tab.
void DeviceBar::resized()
{
    auto a = getLocalBounds().reduced (8, 4);
    a.setSize (juce::jmax (0, a.getWidth()), juce::jmax (0, a.getHeight()));

    backButton->setBounds (a.removeFromLeft (juce::jmin (28, a.getWidth())));
    a.removeFromLeft (juce::jmin (6, a.getWidth()));

    circuitTab.setBounds (a.removeFromRight (juce::jmin (tabWidth (circuitTab), a.getWidth())));
    a.removeFromRight (juce::jmin (4, a.getWidth()));
    frontPanelTab.setBounds (a.removeFromRight (juce::jmin (tabWidth (frontPanelTab), a.getWidth())));
    a.removeFromRight (juce::jmin (10, a.getWidth()));

    const auto plain = plugins::ui::makeFont (crumbFontHeight);
    const int separatorWidth = glyphWidth (separator(), plain);
    crumbAreas.clear();
    int x = a.getX();

    for (int i = 0; i < crumbs.size(); ++i)
    {
        const bool last = i == crumbs.size() - 1;
        // The last crumb is drawn in a different font variant, so it is measured in that one. The
        // extra 6 px are taken off again in paint() to place the separator.
        const int width = glyphWidth (crumbs[i], plugins::ui::makeFont (crumbFontHeight, last)) + 6;
        // Crumbs past the right edge shrink, at worst to zero width, but still get an entry so
        // that indices match. With the edge at 200, a 50 px crumb at 170 gets 30 px.
        crumbAreas.emplace_back (x, a.getY(), juce::jlimit (0, juce::jmax (0, a.getRight() - x), width), a.getHeight());
        x += width + separatorWidth;
    }
}

void DeviceBar::paint (juce::Graphics& g)
{
    g.fillAll (colour (UiColours::surface));
    g.setColour (colour (UiColours::border));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    for (int i = 0; i < crumbs.size() && i < (int) crumbAreas.size(); ++i)
    {
        const bool last = i == crumbs.size() - 1;
        const auto area = crumbAreas[(size_t) i];
        g.setFont (plugins::ui::makeFont (crumbFontHeight, last));
        g.setColour (colour (last ? UiColours::text : i == hoveredCrumb ? UiColours::accent : UiColours::textDim));
        if (area.getWidth() > 0)
            g.drawText (crumbs[i], area, juce::Justification::centredLeft, true);

        if (! last && area.getWidth() > 0)
        {
            g.setFont (plugins::ui::makeFont (crumbFontHeight));
            g.setColour (colour (UiColours::textFaint));
            g.drawText (separator(), juce::Rectangle<int> (area.getRight() - 6, area.getY(), 60, area.getHeight()),
                        juce::Justification::centredLeft, false);
        }
    }
}

void DeviceBar::setHovered (int crumb)
{
    // Mouse moves arrive in quick succession; leaving early avoids a repaint for those that stay
    // on the same crumb.
    if (crumb == hoveredCrumb)
        return;

    hoveredCrumb = crumb;
    setMouseCursor (crumb >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DeviceBar::mouseMove (const juce::MouseEvent& e)
{
    const int crumb = crumbAt (e.getPosition());
    // The last crumb is the place already shown, so it gets no hover: of three crumbs, 0 and 1
    // respond.
    setHovered (crumb >= 0 && crumb < crumbs.size() - 1 ? crumb : -1);
}

void DeviceBar::mouseExit (const juce::MouseEvent&) { setHovered (-1); }

// The release position picks the crumb. The callback comes last because the owner may call
// setPath() from it and replace the crumbs and their areas.
void DeviceBar::mouseUp (const juce::MouseEvent& e)
{
    const int crumb = crumbAt (e.getPosition());
    if (crumb >= 0 && crumb < crumbs.size() - 1 && onNavigate)
        onNavigate (crumb);
}

} // namespace quarn::ampsim
