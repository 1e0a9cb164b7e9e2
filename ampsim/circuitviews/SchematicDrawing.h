#pragma once

#include <JuceHeader.h>

#include "ampsim/schematic/Schematic.h"
#include "ampsim/circuitviews/SchematicGeometry.h"

// How the schematic canvas lays out and paints a description: one block per section
// (a drawn tube stage, a classic tone stack, or a symbol with a grid of part cells), the
// wires between them, or the description's own drawing. The same drawers measure (no
// graphics: widths and part boxes) and paint. Message thread only.

namespace quarn::ampsim
{

/** What one pass shows. */
struct SchematicScene
{
    const schematic::Description& description;
    juce::String selectedPart;
    juce::String selectedSection;
    const GlowMap* glow = nullptr;
    bool placesOffered = false;
};

enum class SectionDrawer
{
    tubeStage,
    toneStack,
    block
};

/** Content y of the signal line of every block. */
constexpr float signalLineY = 170.0f;
/** Content height of a row of section blocks. */
constexpr float contentHeight = 330.0f;

/** Tube stage: kind 1 with a tube and a plate resistor; tone stack: kind 3 whose first part
    id contains ".tone." but not ".tone.e"; otherwise the block drawer. */
SectionDrawer drawerFor (const schematic::Description& description, const schematic::Section& section);

/** The width of a section's block. */
float sectionWidth (const schematic::Description& description, const schematic::Section& section);

/** True when the description is drawn from its own drawing instead of as section blocks. */
bool hasOwnDrawing (const schematic::Description& description);

/** The first part of the section in the given draw slot, or -1. */
int partInSlot (const schematic::Description& description, const schematic::Section& section, schematic::Place place);

/** The layout pass: section and part boxes and the content size. */
SchematicBoxes layoutSchematic (const SchematicScene& scene);

/** The painting pass, in content coordinates (the caller applies the view transform). */
void paintSchematic (juce::Graphics& g, const SchematicScene& scene);

/** The insertion markers of offered places that have a section box. */
void paintPlaceMarkers (juce::Graphics& g, const SchematicBoxes& boxes, const schematic::Description& description,
                        const juce::StringArray& places, const juce::String& hovered);

/** The highlight of a section block being moved. */
void paintMoveHighlight (juce::Graphics& g, juce::Rectangle<float> box);

/** The accent colour of a section kind. */
juce::Colour sectionColour (schematic::SectionKind kind);

/** The ink of a part's texts: selected, changed, editable or not; textDim for no part. */
juce::Colour partColour (const schematic::Part* part, bool selected);

/** The chosen text for a part with choices, else its value with unit. */
juce::String partValueText (const schematic::Part& part);

} // namespace quarn::ampsim
