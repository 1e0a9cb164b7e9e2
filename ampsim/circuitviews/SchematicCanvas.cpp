/*
 * Shows a schematic that can be panned and zoomed, and turns gestures on it into selections,
 * section moves and block drops. A measuring pass stores boxes in content coordinates, and hit
 * tests map the pointer into them through viewState. A press stays undecided until it passes the
 * drag threshold; then it moves a grabbed section or pans, and otherwise the release is a click.
 * Offered places are shared by clicks, section moves and palette drops, with hovered as the
 * current target. Results leave through the callbacks, and the description is not edited here.
 */
#include "ampsim/circuitviews/SchematicCanvas.h"

#include "ampsim/circuitviews/SchematicDrawing.h"
#include "ampsim/circuitviews/SchematicSymbols.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{
namespace
{
using plugins::ui::UiColours;

// Hovering and clicking need a place close by, so parts elsewhere stay reachable. Drags pass the
// huge limit instead, so distance does not rule a place out.
constexpr float nearLimit = 24.0f;
constexpr float anyDistance = 1.0e9f;
/** The heading strip of a block, measured from its top, where a press grabs the section. */
constexpr float headingHeight = 34.0f;
} // namespace

SchematicCanvas::SchematicCanvas()
{
    layout (nullptr);
}

SchematicCanvas::~SchematicCanvas() = default;

void SchematicCanvas::setDescription (schematic::Description newDescription)
{
    description = std::move (newDescription);
    // A selection survives a new description only if its id still exists. The boxes hold indices
    // into the description, so they are measured again before anything uses them, and clamping
    // needs the new size.
    if (description.findPart (selectedPart) == nullptr)
        selectedPart.clear();
    if (description.findSection (selectedSection) == nullptr)
        selectedSection.clear();
    layout (nullptr);
    clampView();
    repaint();
}

void SchematicCanvas::setSelection (const juce::String& partId, const juce::String& sectionId)
{
    selectedPart = partId;
    selectedSection = sectionId;
    repaint();
}

void SchematicCanvas::setPlaces (const juce::StringArray& placeIds)
{
    if (placeIds == offeredPlaces)
        return;
    // The scene depends on whether places are offered, so the boxes must be measured again. The
    // old hover target is dropped because it may not be in the new list.
    offeredPlaces = placeIds;
    hovered.clear();
    layout (nullptr);
    clampView();
    repaint();
}

void SchematicCanvas::setLevels (const GlowMap& levels)
{
    if (decayGlow (glowMap, levels))
        repaint();
}

void SchematicCanvas::zoomBy (float factor)
{
    zoomViewBy (viewState, factor, width(), height(), layoutBoxes.size);
    repaint();
}

void SchematicCanvas::zoomToFit()
{
    zoomViewToFit (viewState, width(), height(), layoutBoxes.size);
    repaint();
}

void SchematicCanvas::fitHeight()
{
    fitViewHeight (viewState, width(), height(), layoutBoxes.size);
    repaint();
}

void SchematicCanvas::scrollToPart (const juce::String& partId)
{
    const auto box = partBounds (partId);
    if (box.isEmpty())
        return;
    scrollViewToBox (viewState, box, width(), height(), layoutBoxes.size);
    repaint();
}

juce::Rectangle<float> SchematicCanvas::partBounds (const juce::String& partId) const
{
    // The result is in component coordinates under the current view. An unknown id gives an empty
    // box, on which scrollToPart does nothing.
    for (const auto& entry : layoutBoxes.parts)
        if (entry.part >= 0 && entry.part < (int) description.parts.size()
            && description.parts[(size_t) entry.part].id == partId)
            return viewState.toComponent (entry.box);
    return {};
}

juce::Rectangle<float> SchematicCanvas::sectionBounds (const juce::String& sectionId) const
{
    if (const auto* box = sectionBoxOf (layoutBoxes, description, sectionId))
        return viewState.toComponent (box->box);
    return {};
}

juce::Rectangle<float> SchematicCanvas::placeBounds (const juce::String& placeId) const
{
    const auto area = placeMarkerArea (layoutBoxes, description, offeredPlaces, placeId);
    return area.isEmpty() ? area : viewState.toComponent (area);
}

// Without a graphics context this measures and stores the boxes; with one it paints the same scene
// and leaves them alone. A change to the description or the offered places therefore needs a call
// with nullptr, or hit tests would use old boxes.
void SchematicCanvas::layout (juce::Graphics* g)
{
    const SchematicScene scene { description, selectedPart, selectedSection, &glowMap, ! offeredPlaces.isEmpty() };
    if (g == nullptr)
        layoutBoxes = layoutSchematic (scene);
    else
        paintSchematic (*g, scene);
}

void SchematicCanvas::clampView()
{
    // The qualifier is needed because the member of the same name hides the free function.
    ampsim::clampView (viewState, width(), height(), layoutBoxes.size);
}

void SchematicCanvas::paint (juce::Graphics& g)
{
    symbols::drawBoard (g, getLocalBounds().toFloat());
    if (description.sections.empty())
    {
        g.setColour (juce::Colour (UiColours::textDim));
        g.setFont (plugins::ui::makeFont (13.0f));
        g.drawText (TRANS ("This device has no circuit to show."), getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        // The transform covers only the schematic and its markers. The board behind and the title
        // label of a moving section are drawn outside it, so zooming does not scale them.
        g.addTransform (viewState.transform());
        layout (&g);
        paintPlaceMarkers (g, layoutBoxes, description, offeredPlaces, hovered);
        if (moving)
            if (const auto* box = sectionBoxOf (layoutBoxes, description, grabbedSection))
                paintMoveHighlight (g, box->box);
    }

    if (moving)
        if (const auto* section = description.findSection (grabbedSection))
        {
            // The label floats above the pointer: at (200, 100) it covers x 125 to 275 and y 66 to
            // 90, ending 10 px short of it.
            g.setColour (juce::Colour (UiColours::accent).withAlpha (0.9f));
            g.fillRoundedRectangle (dragPosition.x - 75.0f, dragPosition.y - 34.0f, 150.0f, 24.0f, 5.0f);
            g.setColour (juce::Colour (0xffffffff));
            g.setFont (plugins::ui::makeFont (12.0f, true));
            g.drawText (section->title, juce::Rectangle<float> (dragPosition.x - 69.0f, dragPosition.y - 34.0f, 138.0f, 24.0f),
                        juce::Justification::centred, true);
        }
}

void SchematicCanvas::resized()
{
    clampView();
}

juce::String SchematicCanvas::placeNear (juce::Point<float> componentPoint, float limit) const
{
    // Only the horizontal position is passed on, so the height of the pointer plays no part in
    // choosing a place.
    return ampsim::placeNear (layoutBoxes, description, offeredPlaces, viewState.toContent (componentPoint).x, limit);
}

void SchematicCanvas::mouseMove (const juce::MouseEvent& e)
{
    if (! offeredPlaces.isEmpty())
    {
        const auto near = placeNear (e.position, nearLimit);
        if (near != hovered)
        {
            hovered = near;
            repaint();
        }
        if (near.isNotEmpty())
        {
            setTooltip (TRANS ("Put the block here"));
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            return;
        }
    }

    const int part = partAt (layoutBoxes, viewState.toContent (e.position));
    if (part >= 0)
    {
        const auto& p = description.parts[(size_t) part];
        setTooltip (p.symbol + ": " + p.label + " (" + partValueText (p) + ")");
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        setTooltip ({});
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void SchematicCanvas::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    moved = false;
    downPosition = e.position;
    downOffset = { viewState.offsetX, viewState.offsetY };
    grabbedSection.clear();
    moving = false;

    // A section can be grabbed only by its heading and only if moves are supported. The strip is
    // measured in content units: a box starting at y 100 is grabbed above y 134. This only notes
    // the section; the move starts in mouseDrag.
    if (placesForMove)
    {
        const auto content = viewState.toContent (e.position);
        const int section = sectionAt (layoutBoxes, content);
        if (section >= 0)
            for (const auto& entry : layoutBoxes.sections)
                if (entry.section == section && content.y < entry.box.getY() + headingHeight)
                {
                    grabbedSection = description.sections[(size_t) section].id;
                    break;
                }
    }
}

void SchematicCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressed)
        return;
    if (! moved)
    {
        if (e.position.getDistanceFrom (downPosition) < dragThreshold)
            return;
        if (grabbedSection.isNotEmpty())
        {
            // The places are asked for once per gesture, when the threshold is passed. An empty
            // list turns the drag into a pan. setPlaces measures the boxes again before placeNear
            // reads them below.
            const auto list = placesForMove (grabbedSection);
            if (! list.isEmpty())
            {
                moving = true;
                setPlaces (list);
            }
        }
        moved = true;
    }

    if (moving)
    {
        hovered = placeNear (e.position, anyDistance);
        dragPosition = e.position;
    }
    else
    {
        // The offset is worked out from the press, not from the last event: offset 40, pressed at
        // x 100 and dragged to 130, gives 70. Travel lost to clamping at an edge thus does not
        // build up.
        viewState.offsetX = downOffset.x + (e.position.x - downPosition.x);
        viewState.offsetY = downOffset.y + (e.position.y - downPosition.y);
        clampView();
    }
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void SchematicCanvas::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);

    if (moving)
    {
        moving = false;
        // Both ids are copied first because setPlaces clears hovered and the callbacks may change
        // the canvas. onMoveEnded also follows a move that found no place.
        const auto place = hovered;
        const auto section = grabbedSection;
        setPlaces ({});
        repaint();
        if (place.isNotEmpty() && onSectionMoved)
            onSectionMoved (section, place);
        if (onMoveEnded)
            onMoveEnded();
        return;
    }
    if (moved)
        return;

    // A nearby place takes the click ahead of the part or section under it. The offer stays open
    // until setPlaces changes it.
    if (! offeredPlaces.isEmpty())
    {
        const auto place = placeNear (e.position, nearLimit);
        if (place.isNotEmpty())
        {
            if (onPlaceClicked)
                onPlaceClicked (place);
            return;
        }
    }

    const auto content = viewState.toContent (e.position);
    // A part brings its section along, a section leaves the part empty, and a click on bare board
    // clears both.
    juce::String partId, sectionId;
    if (const int part = partAt (layoutBoxes, content); part >= 0)
    {
        partId = description.parts[(size_t) part].id;
        sectionId = description.parts[(size_t) part].sectionId;
    }
    else if (const int section = sectionAt (layoutBoxes, content); section >= 0)
    {
        sectionId = description.sections[(size_t) section].id;
    }
    selectedPart = partId;
    selectedSection = sectionId;
    repaint();
    if (onSelectionChanged)
        onSelectionChanged (partId, sectionId);
}

void SchematicCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        // Zooming out at the smallest scale is handed to the owner if it listens; otherwise the
        // normal wheel zoom handles it.
        if (wheel.deltaY < 0.0f && viewState.scale <= SchematicView::zoomOutLimit && onZoomOutPastMinimum)
        {
            onZoomOutPastMinimum (e, wheel);
            return;
        }
        wheelZoomView (viewState, e.position, wheel.deltaY, width(), height(), layoutBoxes.size);
    }
    else
    {
        wheelPanView (viewState, wheel.deltaX, wheel.deltaY, width(), height(), layoutBoxes.size);
    }
    repaint();
}

bool SchematicCanvas::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (blockDragPrefix);
}

void SchematicCanvas::itemDragMove (const SourceDetails& details)
{
    const auto near = placeNear (details.localPosition.toFloat(), anyDistance);
    if (near != hovered)
    {
        hovered = near;
        repaint();
    }
}

void SchematicCanvas::itemDragExit (const SourceDetails&)
{
    hovered.clear();
    repaint();
}

void SchematicCanvas::itemDropped (const SourceDetails& details)
{
    // The target is worked out again from the drop point, so it does not depend on the last hover.
    const auto place = placeNear (details.localPosition.toFloat(), anyDistance);
    hovered.clear();
    repaint();
    // Removing the prefix leaves the bare kind, so the prefix followed by "triode" is reported as
    // "triode".
    if (place.isNotEmpty() && onBlockDropped)
        onBlockDropped (details.description.toString().fromFirstOccurrenceOf (blockDragPrefix, false, false), place);
}

} // namespace quarn::ampsim
