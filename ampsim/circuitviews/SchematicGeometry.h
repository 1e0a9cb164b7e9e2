#pragma once

#include <JuceHeader.h>

#include "ampsim/schematic/Schematic.h"

#include <map>
#include <vector>

// The arithmetic of the schematic canvas: the view transform with its clamps and zooms,
// the boxes a layout pass records, hit tests, insertion places and the glow decay.
// Everything here is pure; content units are the canvas's logical pixels at scale 1.

namespace quarn::ampsim
{

/** The glow of one section: signal level and peak, each >= 0. */
struct SectionGlow
{
    float level = 0.0f;
    float peak = 0.0f;
};

/** Glow by section id. */
using GlowMap = std::map<juce::String, SectionGlow>;

/** Lets the shown glow decay by 0.84 per call toward the fresh values (missing keys count
    as 0), stores values below 0.003 as 0 and adds new keys; entries are never removed.
    Returns whether anything changed visibly (by more than 0.004). */
bool decayGlow (GlowMap& shown, const GlowMap& fresh);

/** Where the content sits in the component: content p maps to p * scale + offset. */
struct SchematicView
{
    static constexpr float minScale = 0.35f;
    static constexpr float maxScale = 2.5f;
    /** Ctrl-wheel outwards at or below this scale hands the event on. */
    static constexpr float zoomOutLimit = 0.351f;

    float scale = 1.0f;
    float offsetX = 8.0f;
    float offsetY = 4.0f;

    juce::Point<float> toComponent (juce::Point<float> content) const noexcept;
    juce::Point<float> toContent (juce::Point<float> component) const noexcept;
    juce::Rectangle<float> toComponent (juce::Rectangle<float> content) const noexcept;
    juce::AffineTransform transform() const noexcept;
};

/** The content's extent, in content units. */
struct ContentSize
{
    float width = 1.0f;
    float height = 330.0f;
};

/** Keeps the content in view of a w x h component: centred when it fits (margins 8 and
    4), otherwise clamped so that no more than the margin shows beside it. */
void clampView (SchematicView& view, float w, float h, ContentSize content);

/** Scales by factor (clamped to the scale range) about the component's centre, then clamps. */
void zoomViewBy (SchematicView& view, float factor, float w, float h, ContentSize content);

/** Fits the whole content (scale 0.35 to 1.6); nothing without a size. */
void zoomViewToFit (SchematicView& view, float w, float h, ContentSize content);

/** Fits the content's height (scale 0.6 to 1.45); nothing without a size. */
void fitViewHeight (SchematicView& view, float w, float h, ContentSize content);

/** Ctrl-wheel zoom by the wheel's y delta about the mouse position. */
void wheelZoomView (SchematicView& view, juce::Point<float> mouse, float deltaY, float w, float h, ContentSize content);

/** Wheel pan: 260 units per wheel unit along the dominant axis, horizontally. */
void wheelPanView (SchematicView& view, float deltaX, float deltaY, float w, float h, ContentSize content);

/** Pans a box (component coordinates) horizontally to lie at least 24 px inside. */
void scrollViewToBox (SchematicView& view, juce::Rectangle<float> box, float w, float h, ContentSize content);

/** What a layout pass records for hit tests, scrolling and bounds queries. */
struct SchematicBoxes
{
    struct SectionBox
    {
        int section = -1;
        juce::Rectangle<float> box;
    };

    struct PartBox
    {
        int part = -1;
        juce::Rectangle<float> box;
    };

    std::vector<SectionBox> sections;
    std::vector<PartBox> parts;
    /** Areas covered by the texts of a free drawing: title, rails, jacks and part labels. */
    std::vector<juce::Rectangle<float>> texts;
    ContentSize size;
};

/** The part index under a content point: the smallest box holding it, the earlier on equal
    areas; boxes hold their left and top edges only. -1 for none. */
int partAt (const SchematicBoxes& boxes, juce::Point<float> p);

/** The section index of the first section box holding the point, or -1. */
int sectionAt (const SchematicBoxes& boxes, juce::Point<float> p);

/** The box of a section by id, or nullptr. */
const SchematicBoxes::SectionBox* sectionBoxOf (const SchematicBoxes& boxes, const schematic::Description& description,
                                                const juce::String& sectionId);

/** The offered place whose gap middle (20 in front of its section) lies nearest to
    content x, strictly within limit; the earlier on a tie; empty for none. */
juce::String placeNear (const SchematicBoxes& boxes, const schematic::Description& description,
                        const juce::StringArray& places, float x, float limit);

/** The insertion marker of an offered place in content units, or an empty area. */
juce::Rectangle<float> placeMarkerArea (const SchematicBoxes& boxes, const schematic::Description& description,
                                        const juce::StringArray& places, const juce::String& placeId);

/** The label rectangle of a part drawn from a to b for a label side (0 above, 1 below,
    2 left, 3 right, 4 one line above, 5 at labelAt); empty for any other side. */
juce::Rectangle<float> placedLabelArea (juce::Point<float> a, juce::Point<float> b, int side, juce::Point<float> labelAt);

/** How a label's text sits in its rectangle: centred above and below, right-aligned on the
    left, left-aligned on the right and at a given point. */
juce::Justification placedLabelJustification (int side);

/** The part of a label rectangle that a text of the given width covers. */
juce::Rectangle<float> textArea (juce::Rectangle<float> area, juce::Justification justification, float width);

/** A placed part's label: where it is drawn, the side it asks for and its text's width. */
struct LabelWish
{
    juce::Point<float> a, b;
    int side = 0;
    juce::Point<float> labelAt;
    float textWidth = 0.0f; // two lines: the wider of symbol and value
    float lineWidth = 0.0f; // one line (rectangles lower than 20): symbol and value as a pair
};

/** The side each label is drawn on, in order: its own side when its text area meets neither
    a fixed area nor an earlier label's, else the first free one of sides 0 to 4, else its own
    side. Labels without a rectangle keep their side and take no room. */
std::vector<int> placeLabelsApart (const std::vector<LabelWish>& labels,
                                   const std::vector<juce::Rectangle<float>>& fixed);

} // namespace quarn::ampsim
