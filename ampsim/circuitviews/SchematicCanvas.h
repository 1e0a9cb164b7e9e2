#pragma once

#include <JuceHeader.h>

#include "ampsim/schematic/Schematic.h"
#include "ampsim/circuitviews/SchematicGeometry.h"

#include <functional>

namespace quarn::ampsim
{

/** The drawing area of the circuit view: one schematic description as a row of section
    blocks or as its own drawing, with pan, zoom, selection, tooltips, section drags,
    block drops from the palette and the level glow. It owns no model: every change goes
    out through the callbacks. Message thread only. */
class SchematicCanvas : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::DragAndDropTarget
{
public:
    /** Drags whose description starts with this carry a block kind. */
    static constexpr const char* blockDragPrefix = "block:";
    /** A press must travel this far (px) before it pans or moves. */
    static constexpr float dragThreshold = 5.0f;

    SchematicCanvas();
    ~SchematicCanvas() override;

    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onZoomOutPastMinimum;
    std::function<void (const juce::String& partId, const juce::String& sectionId)> onSelectionChanged;
    std::function<void (const juce::String& placeId)> onPlaceClicked;
    std::function<void (const juce::String& blockKind, const juce::String& placeId)> onBlockDropped;
    std::function<juce::StringArray (const juce::String& sectionId)> placesForMove;
    std::function<void (const juce::String& sectionId, const juce::String& placeId)> onSectionMoved;
    std::function<void()> onMoveEnded;

    /** Shows a description; the selection survives only where the new one still has it. */
    void setDescription (schematic::Description description);
    const schematic::Description& getDescription() const noexcept { return description; }

    /** Sets the selection without calling back. */
    void setSelection (const juce::String& partId, const juce::String& sectionId);
    const juce::String& selectedPartId() const noexcept { return selectedPart; }
    const juce::String& selectedSectionId() const noexcept { return selectedSection; }

    /** Offers places (section ids a block would go in front of); empty ends placement. */
    void setPlaces (const juce::StringArray& placeIds);
    const juce::StringArray& places() const noexcept { return offeredPlaces; }
    const juce::String& hoveredPlace() const noexcept { return hovered; }

    /** Fresh levels by section id; the shown glow decays toward them. */
    void setLevels (const GlowMap& levels);
    const GlowMap& glow() const noexcept { return glowMap; }

    void zoomBy (float factor);
    void zoomToFit();
    void fitHeight();
    void scrollToPart (const juce::String& partId);

    /** Boxes in component coordinates; empty when there is none. */
    juce::Rectangle<float> partBounds (const juce::String& partId) const;
    juce::Rectangle<float> sectionBounds (const juce::String& sectionId) const;
    /** The insertion marker of an offered place in component coordinates. */
    juce::Rectangle<float> placeBounds (const juce::String& placeId) const;

    /** The layout pass (no graphics) or the painting pass. */
    void layout (juce::Graphics* g);
    void clampView();

    const SchematicView& view() const noexcept { return viewState; }
    const SchematicBoxes& boxes() const noexcept { return layoutBoxes; }
    bool isMovingSection() const noexcept { return moving; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    schematic::Description description;
    juce::String selectedPart, selectedSection;
    juce::StringArray offeredPlaces;
    juce::String hovered;
    juce::String grabbedSection;
    bool moving = false;
    juce::Point<float> dragPosition;
    bool pressed = false, moved = false;
    juce::Point<float> downPosition;
    juce::Point<float> downOffset;
    SchematicView viewState;
    SchematicBoxes layoutBoxes;
    GlowMap glowMap;

    juce::String placeNear (juce::Point<float> componentPoint, float limit) const;
    float width() const noexcept { return (float) getWidth(); }
    float height() const noexcept { return (float) getHeight(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SchematicCanvas)
};

} // namespace quarn::ampsim
