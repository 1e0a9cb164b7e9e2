/*
 * Maps between component and content coordinates, keeps the schematic in view, answers hit tests
 * on boxes recorded by a layout pass, and picks sides for part labels. The view functions change
 * scale and offsets and then end in clampView, so a requested zoom or pan may be corrected before
 * the caller sees it. Hit tests expect content coordinates, so a mouse position has to go through
 * toContent first. Label placement chains placedLabelArea, placedLabelJustification and textArea,
 * so that it compares the space texts cover rather than whole label rectangles. State lives in the
 * caller's objects; nothing is kept here between calls.
 */
#include "ampsim/circuitviews/SchematicGeometry.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
constexpr float glowDecay = 0.84f;
constexpr float glowVisible = 0.004f;
constexpr float glowFloor = 0.003f;

float clampScale (float s, float low = SchematicView::minScale, float high = SchematicView::maxScale)
{
    return std::clamp (s, low, high);
}

/** One axis of clampView: centred when the scaled content fits in size - 2 * margin. */
float clampAxis (float offset, float size, float content, float margin)
{
    // Content that fits ignores the incoming offset, so panning has no effect on that axis: 600 in
    // a size of 800 sits at 100.
    if (content <= size - 2.0f * margin)
        return std::max ((size - content) / 2.0f, margin);
    // Reached only when content exceeds size - 2 * margin, which keeps lower below margin and the
    // range valid. With size 800, content 1000 and margin 8, the offset stays within -208 to 8.
    const float lower = size - content - margin;
    return offset < lower ? lower : std::min (offset, margin);
}
} // namespace

bool decayGlow (GlowMap& shown, const GlowMap& fresh)
{
    bool changed = false;
    for (auto& [id, glow] : shown)
    {
        const auto it = fresh.find (id);
        const SectionGlow next = it != fresh.end() ? it->second : SectionGlow {};
        // A rise shows at once because the larger value wins, while a fall is slowed: 0.5 with a
        // fresh value of 0 becomes 0.42.
        float level = std::max (glow.level * glowDecay, next.level);
        float peak = std::max (glow.peak * glowDecay, next.peak);
        // Compared before the floor is applied and against the last stored value. Below 0.025 one
        // decay step is smaller than 0.004, so the tail is stored without being reported as a
        // change.
        if (std::abs (level - glow.level) > glowVisible || std::abs (peak - glow.peak) > glowVisible)
            changed = true;
        glow.level = level < glowFloor ? 0.0f : level;
        glow.peak = peak < glowFloor ? 0.0f : peak;
    }
    for (const auto& [id, glow] : fresh)
    {
        if (shown.count (id) != 0)
            continue;
        shown[id] = glow;
        if (glow.level > glowVisible || glow.peak > glowVisible)
            changed = true;
    }
    return changed;
}

juce::Point<float> SchematicView::toComponent (juce::Point<float> content) const noexcept
{
    return { content.x * scale + offsetX, content.y * scale + offsetY };
}

juce::Point<float> SchematicView::toContent (juce::Point<float> component) const noexcept
{
    return { (component.x - offsetX) / scale, (component.y - offsetY) / scale };
}

juce::Rectangle<float> SchematicView::toComponent (juce::Rectangle<float> content) const noexcept
{
    return { content.getX() * scale + offsetX, content.getY() * scale + offsetY, content.getWidth() * scale,
             content.getHeight() * scale };
}

juce::AffineTransform SchematicView::transform() const noexcept
{
    // Scaling comes before the translation, matching toComponent; the other order would scale the
    // offsets too.
    return juce::AffineTransform::scale (scale).translated (offsetX, offsetY);
}

void clampView (SchematicView& view, float w, float h, ContentSize content)
{
    view.offsetX = clampAxis (view.offsetX, w, content.width * view.scale, 8.0f);
    view.offsetY = clampAxis (view.offsetY, h, content.height * view.scale, 4.0f);
}

void zoomViewBy (SchematicView& view, float factor, float w, float h, ContentSize content)
{
    const float s = view.scale;
    // The offsets below use this clamped scale, not factor, so zooming at a scale limit doesn't
    // shift the content.
    const float next = clampScale (s * factor);
    // (w / 2 - offsetX) / s is the content x at the centre. With w 800, offset 0 and scale 1 to 2,
    // the offset becomes -400 and content x 400 stays at 400.
    view.offsetX = w / 2.0f - (w / 2.0f - view.offsetX) / s * next;
    view.offsetY = h / 2.0f - (h / 2.0f - view.offsetY) / s * next;
    view.scale = next;
    clampView (view, w, h, content);
}

void zoomViewToFit (SchematicView& view, float w, float h, ContentSize content)
{
    if (! (content.width > 0.0f && content.height > 0.0f && w > 0.0f))
        return;
    // The subtracted 16 and 8 are the margins of clampView on both sides. Content of 1000 x 330 in
    // 816 x 338 gives min (1.0, 0.8) = 0.8. Very large content can still overflow, as the scale
    // stops at 0.35.
    view.scale = clampScale (std::min ((h - 8.0f) / content.height, (w - 16.0f) / content.width), 0.35f, 1.6f);
    view.offsetX = 8.0f;
    view.offsetY = 4.0f;
    clampView (view, w, h, content);
}

void fitViewHeight (SchematicView& view, float w, float h, ContentSize content)
{
    if (! (content.width > 0.0f && content.height > 0.0f && h > 0.0f))
        return;
    view.scale = clampScale ((h - 8.0f) / content.height, 0.6f, 1.45f);
    // When the scaled content is too wide to fit, this offset survives the clamp and the view
    // starts at the content's left end.
    view.offsetX = 8.0f;
    view.offsetY = 4.0f;
    clampView (view, w, h, content);
}

void wheelZoomView (SchematicView& view, juce::Point<float> mouse, float deltaY, float w, float h, ContentSize content)
{
    // Limits one event to a scale factor between 0.6 and 1.4, which also keeps the factor
    // positive.
    const float d = std::clamp (deltaY, -0.4f, 0.4f);
    // Must be read before the scale changes; the offsets are then solved so that this content
    // point lands under the mouse again, unless clampView moves it.
    const auto anchor = view.toContent (mouse);
    view.scale = clampScale (view.scale * (1.0f + d));
    view.offsetX = mouse.x - anchor.x * view.scale;
    view.offsetY = mouse.y - anchor.y * view.scale;
    clampView (view, w, h, content);
}

void wheelPanView (SchematicView& view, float deltaX, float deltaY, float w, float h, ContentSize content)
{
    // The larger delta keeps its sign, and a tie takes deltaY. A plain vertical wheel of -0.5
    // shifts the content 130 to the left.
    view.offsetX += 260.0f * (std::abs (deltaX) > std::abs (deltaY) ? deltaX : deltaY);
    clampView (view, w, h, content);
}

void scrollViewToBox (SchematicView& view, juce::Rectangle<float> box, float w, float h, ContentSize content)
{
    // Equals w - 24 from a width of 48 upwards and stays at 24 below that, so the right limit
    // never passes the left one.
    const float right = 24.0f + std::max (w - 48.0f, 0.0f);
    // The left edge is tested first, so it wins for a box overhanging both sides. The box is
    // already in component pixels, so its overhang is added to the offset unscaled: w 800 and a
    // right edge at 850 move the view by -74.
    if (box.getX() < 24.0f)
        view.offsetX += 24.0f - box.getX();
    else if (box.getRight() > right)
        view.offsetX -= box.getRight() - right;
    clampView (view, w, h, content);
}

int partAt (const SchematicBoxes& boxes, juce::Point<float> p)
{
    int best = -1;
    float bestArea = 0.0f;
    for (const auto& entry : boxes.parts)
    {
        if (! entry.box.contains (p))
            continue;
        const float area = entry.box.getWidth() * entry.box.getHeight();
        // The strict comparison keeps the earlier entry on equal areas.
        if (best < 0 || area < bestArea)
        {
            best = entry.part;
            bestArea = area;
        }
    }
    return best;
}

int sectionAt (const SchematicBoxes& boxes, juce::Point<float> p)
{
    for (const auto& entry : boxes.sections)
        if (entry.box.contains (p))
            return entry.section;
    return -1;
}

const SchematicBoxes::SectionBox* sectionBoxOf (const SchematicBoxes& boxes, const schematic::Description& description,
                                                const juce::String& sectionId)
{
    // The index is checked because boxes and description arrive separately and may differ in
    // length. The returned pointer refers into boxes.sections and is valid only while that vector
    // is unchanged.
    for (const auto& entry : boxes.sections)
        if (entry.section >= 0 && entry.section < (int) description.sections.size()
            && description.sections[(size_t) entry.section].id == sectionId)
            return &entry;
    return nullptr;
}

juce::String placeNear (const SchematicBoxes& boxes, const schematic::Description& description,
                        const juce::StringArray& places, float x, float limit)
{
    juce::String best;
    // Starting at limit makes one strict comparison handle both the exclusive limit and ties.
    float bestDistance = limit;
    for (const auto& place : places)
    {
        const auto* box = sectionBoxOf (boxes, description, place);
        if (box == nullptr)
            continue;
        const float distance = std::abs (x - (box->box.getX() - 20.0f));
        if (distance < bestDistance)
        {
            best = place;
            bestDistance = distance;
        }
    }
    return best;
}

juce::Rectangle<float> placeMarkerArea (const SchematicBoxes& boxes, const schematic::Description& description,
                                        const juce::StringArray& places, const juce::String& placeId)
{
    if (! places.contains (placeId))
        return {};
    const auto* box = sectionBoxOf (boxes, description, placeId);
    if (box == nullptr)
        return {};
    // Spans x - 37 to x - 3, so its centre is the same x - 20 that placeNear measures from.
    return { box->box.getX() - 37.0f, 12.0f, 34.0f, 316.0f };
}

juce::Rectangle<float> placedLabelArea (juce::Point<float> a, juce::Point<float> b, int side, juce::Point<float> labelAt)
{
    const auto c = (a + b) / 2.0f;
    // A part drawn at a single point gets the wider gap. For a (100, 100) and b (140, 100) the
    // centre is (120, 100), and side 0 covers y 62 to 88.
    const float gap = a == b ? 24.0f : 12.0f;
    switch (side)
    {
        case 0: return { c.x - 34.0f, c.y - gap - 26.0f, 68.0f, 26.0f };
        case 1: return { c.x - 34.0f, c.y + gap, 68.0f, 26.0f };
        case 2: return { c.x - gap - 64.0f, c.y - 13.0f, 64.0f, 26.0f };
        case 3: return { c.x + gap, c.y - 13.0f, 64.0f, 26.0f };
        case 4: return { c.x - 46.0f, c.y - gap - 10.0f, 92.0f, 13.0f };
        case 5: return { labelAt.x, labelAt.y, 68.0f, 26.0f };
        default: return {};
    }
}

juce::Justification placedLabelJustification (int side)
{
    if (side == 2)
        return juce::Justification::centredRight;
    if (side == 3 || side == 5)
        return juce::Justification::centredLeft;
    return juce::Justification::centred;
}

juce::Rectangle<float> textArea (juce::Rectangle<float> area, juce::Justification justification, float width)
{
    // Text wider than its rectangle counts as the full rectangle, so the result never extends
    // beyond area.
    const float w = std::clamp (width, 0.0f, area.getWidth());
    float x = area.getX();
    if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - w;
    else if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getCentreX() - w / 2.0f;
    return { x, area.getY(), w, area.getHeight() };
}

// Works greedily in list order: a placed label is never moved again, so earlier labels take
// precedence and reordering the input can change the sides.
std::vector<int> placeLabelsApart (const std::vector<LabelWish>& labels,
                                   const std::vector<juce::Rectangle<float>>& fixed)
{
    std::vector<juce::Rectangle<float>> taken (fixed);
    std::vector<int> sides;
    sides.reserve (labels.size());
    const auto areaOf = [] (const LabelWish& label, int side)
    {
        const auto area = placedLabelArea (label.a, label.b, side, label.labelAt);
        // Only side 4, 13 high, falls under 20 and is measured with the one-line width; trying it
        // can therefore need a wider area than the two-line sides.
        return textArea (area, placedLabelJustification (side),
                         area.getHeight() < 20.0f ? label.lineWidth : label.textWidth);
    };
    // Captures taken by reference, so each check also sees the labels placed so far.
    const auto isFree = [&taken] (juce::Rectangle<float> area)
    {
        return std::none_of (taken.begin(), taken.end(), [area] (const auto& t) { return t.intersects (area); });
    };
    for (const auto& label : labels)
    {
        int side = label.side;
        if (placedLabelArea (label.a, label.b, side, label.labelAt).isEmpty())
        {
            sides.push_back (side);
            continue;
        }
        if (! isFree (areaOf (label, side)))
            for (int other = 0; other <= 4; ++other)
                if (isFree (areaOf (label, other)))
                {
                    side = other;
                    break;
                }
        // Recorded even when no side was free, so later labels still avoid this one.
        taken.push_back (areaOf (label, side));
        sides.push_back (side);
    }
    return sides;
}

} // namespace quarn::ampsim
