/*
 * Shows one row for each listed catalogue block kind and turns mouse input on a row into a pick, a
 * drag or a refusal message. The constructor fills the rows once, resized places them, and
 * painting and hit tests read the same bounds. mouseDown remembers the pressed kind, mouseDrag may
 * turn the press into a JUCE drag, and mouseUp counts it as a click only if no drag began. The
 * drag text is the canvas's prefix plus the kind, which SchematicCanvas tests and strips.
 */
#include "ampsim/circuitviews/CircuitViewPalette.h"

#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/circuitviews/SchematicCanvas.h"
#include "ampsim/circuitviews/SchematicSymbols.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

#include <algorithm>

namespace quarn::ampsim
{
namespace
{
using plugins::ui::makeFont;
using plugins::ui::UiColours;
using juce::Colour;

/** A press must travel more than this (px) before it drags. */
constexpr float dragDistance = 4.0f;

juce::String noPlaceText()
{
    return TRANS ("There is no place for this block in the amp as it is now.");
}
} // namespace

// A kind not named here gets the pot symbol. Tubes and the transformer are given fixed sizes
// around the centre, while the two-ended symbols span the area less 1 px at each side: x 10 and
// width 36 give ends at 11 and 45.
void drawBlockIcon (juce::Graphics& g, const juce::String& kind, juce::Rectangle<float> r, bool dimmed)
{
    const SymbolStyle style { false, false, dimmed, 0.25f, kind == "cold-clipper" ? 0.9f : 0.0f };
    const auto c = r.getCentre();
    const juce::Point<float> a (r.getX() + 1.0f, c.y), b (r.getRight() - 1.0f, c.y);
    if (kind == "triode" || kind == "cold-clipper" || kind == "phase-inverter")
        symbols::drawTube (g, c, 13.0f, false, false, style);
    else if (kind == "cathode-follower")
        symbols::drawTube (g, c, 10.0f, false, false, style);
    else if (kind == "power-amp")
        symbols::drawTube (g, c, 14.0f, true, true, style);
    else if (kind == "divider")
        symbols::drawResistor (g, a, b, 470000.0, style);
    else if (kind == "tone-stack")
        symbols::drawCapacitor (g, a, b, 2.2e-8, style);
    else if (kind == "output-transformer")
        symbols::drawTransformer (g, { c.x - 17.0f, c.y - 13.0f, 34.0f, 26.0f }, style);
    else
        symbols::drawPot (g, a, b, style);
}

CircuitView::Palette::Palette()
{
    // Bounds stay empty until resized runs, so no row can be hit before then. Entries are not
    // added or removed later, which keeps the pointers from itemAt and itemOf valid across
    // callbacks.
    for (const auto& type : ampCircuitCatalogue())
        if (type.type != "input" && type.type != "output")
            entries.push_back ({ type.type, type.title, type.help, true, {} });
}

CircuitView::Palette::~Palette() = default;

int CircuitView::Palette::rowPitch (int height, int itemCount)
{
    // The 56 px are the 50 px above the first row plus 6 px below the last. A height of 456 with
    // 10 items gives 400 / 10 = 40; a height of 600 gives 54, held to 52. The divisor is at least
    // 1, so an empty list is harmless.
    return std::clamp ((height - 56) / (itemCount >= 2 ? itemCount : 1), 30, 52);
}

bool CircuitView::Palette::canPlace (const juce::String& kind) const
{
    const auto* item = itemOf (kind);
    return item != nullptr && item->available;
}

void CircuitView::Palette::setAvailable (const juce::String& kind, bool available)
{
    for (auto& item : entries)
        if (item.kind == kind)
            item.available = available;
    repaint();
}

void CircuitView::Palette::setActiveKind (const juce::String& kind)
{
    active = kind;
    repaint();
}

const CircuitView::Palette::Item* CircuitView::Palette::itemAt (juce::Point<int> p) const
{
    for (const auto& item : entries)
        if (item.bounds.contains (p))
            return &item;
    return nullptr;
}

const CircuitView::Palette::Item* CircuitView::Palette::itemOf (const juce::String& kind) const
{
    for (const auto& item : entries)
        if (item.kind == kind)
            return &item;
    return nullptr;
}

void CircuitView::Palette::resized()
{
    const int pitch = rowPitch (getHeight(), (int) entries.size());
    // Rows are 4 px shorter than the pitch: at pitch 40 they start at 50 and 90 and are 36 high. A
    // point in the gap hits no row.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].bounds = { 6, 50 + (int) i * pitch, getWidth() - 12, pitch - 4 };
}

void CircuitView::Palette::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Colour (UiColours::surface));
    g.setColour (Colour (UiColours::border));
    g.fillRect (w - 1, 0, 1, getHeight());

    g.setColour (Colour (UiColours::text));
    g.setFont (makeFont (13.0f, true));
    g.drawText (TRANS ("Blocks"), juce::Rectangle<int> (10, 6, w - 16, 18), juce::Justification::centredLeft, true);
    g.setColour (Colour (UiColours::textDim));
    g.setFont (makeFont (10.0f));
    g.drawFittedText (TRANS ("Drag into the amp, or click and pick a place."), { 10, 23, w - 18, 24 },
                      juce::Justification::topLeft, 2);

    for (const auto& item : entries)
    {
        const auto r = item.bounds.toFloat();
        const bool on = item.kind == active && active.isNotEmpty();
        g.setColour (on ? Colour (UiColours::accent).withAlpha (0.25f) : Colour (UiColours::raised));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (Colour (on ? UiColours::accent : UiColours::border));
        g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, on ? 1.5f : 1.0f);

        {
            // The symbols are not scaled to the row height, so the clip keeps them off
            // neighbouring rows. The saved state lifts it before the name is drawn.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (item.bounds);
            g.setOpacity (item.available ? 1.0f : 0.35f);
            drawBlockIcon (g, item.kind, { r.getX() + 6.0f, r.getY() + 2.0f, 36.0f, std::max (r.getHeight() - 4.0f, 0.0f) },
                           ! item.available);
        }

        g.setColour (item.available ? Colour (UiColours::text) : Colour (UiColours::textDim).withAlpha (0.6f));
        g.setFont (makeFont (11.5f, true));
        // The icon takes 50 px at the left and 4 px stay free at the right, so a row 138 wide
        // leaves 84. Very narrow rows give 0, not a negative width.
        const int u = std::max (item.bounds.getWidth() - 50, 0) - 4;
        g.drawFittedText (item.name, { item.bounds.getX() + 50, item.bounds.getY(), u >= 1 ? u : 0, item.bounds.getHeight() },
                          juce::Justification::centredLeft, 2);
    }
}

void CircuitView::Palette::mouseMove (const juce::MouseEvent& e)
{
    if (const auto* item = itemAt (e.getPosition()))
    {
        setTooltip (item->available ? item->description : item->description + "\n\n" + noPlaceText());
        setMouseCursor (item->available ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        return;
    }
    setTooltip ({});
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void CircuitView::Palette::mouseDown (const juce::MouseEvent& e)
{
    const auto* item = itemAt (e.getPosition());
    pressed = item != nullptr ? item->kind : juce::String();
    pressPosition = e.position;
    dragging = false;
}

void CircuitView::Palette::mouseDrag (const juce::MouseEvent& e)
{
    // A travel of exactly 4 px is still a click. An empty pressed kind means the press hit no row.
    if (dragging || pressed.isEmpty() || e.position.getDistanceFrom (pressPosition) <= dragDistance || ! canPlace (pressed))
        return;
    dragging = true;
    const auto kind = pressed;
    // The callback runs before the snapshot, so row changes it makes appear in the drag image.
    // canPlace has already found this kind, so the lookup below cannot return null.
    if (onDragStart)
        onDragStart (kind);
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        const auto* item = itemOf (kind);
        const auto image = createComponentSnapshot (item->bounds, true, 1.0f);
        container->startDragging (SchematicCanvas::blockDragPrefix + kind, this, juce::ScaledImage (image, 1.0), false);
    }
}

void CircuitView::Palette::mouseUp (const juce::MouseEvent& e)
{
    const auto* item = itemAt (e.getPosition());
    // The release must be on the pressed row; sliding to another row cancels the click.
    const bool click = ! dragging && item != nullptr && item->kind == pressed;
    pressed.clear();
    dragging = false;
    if (! click)
        return;
    if (item->available)
    {
        if (onPick)
            onPick (item->kind);
    }
    else if (onUnavailable)
    {
        onUnavailable (noPlaceText());
    }
}

} // namespace quarn::ampsim
