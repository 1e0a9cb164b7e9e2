/*
 * Shows objects on a stage and lets the mouse drag those bound to parameters. Positions are kept
 * normalised to 0..1 and turned into pixels through stageArea() when needed, so resizing needs no
 * update of the objects. A drag does not move an object directly: it sets the parameters, and
 * their attachments call back with the new value, store the position and repaint, just as they do
 * for a change made elsewhere. The hovered and dragged indices tie the mouse handlers to the
 * painter, which highlights those objects.
 */
#include "plugins/ui/StageView.h"

#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{

StageView::~StageView() = default;

void StageView::addObject (StageObject object)
{
    auto item = std::make_unique<Item>();
    // The position is read before the object is moved from. It stays in force on an axis without a
    // parameter; on the others the initial update below replaces it.
    item->x = object.x;
    item->y = object.y;
    item->object = std::move (object);
    // The callbacks hold this pointer, which stays valid when the vector grows because each item
    // has its own heap allocation.
    auto* raw = item.get();
    if (auto* p = raw->object.xParameter)
    {
        // The callback receives the value in the parameter's own units, so it is normalised first:
        // 0 on a linear range of -50 to 50 is stored as 0.5.
        raw->xAttachment = std::make_unique<juce::ParameterAttachment> (*p, [this, raw, p] (float v)
                                                                        {
                                                                            raw->x = p->convertTo0to1 (v);
                                                                            repaint();
                                                                        });
        // Creating the attachment does not report the current value, so it is requested once here.
        raw->xAttachment->sendInitialUpdate();
    }
    if (auto* p = raw->object.yParameter)
    {
        raw->yAttachment = std::make_unique<juce::ParameterAttachment> (*p, [this, raw, p] (float v)
                                                                        {
                                                                            raw->y = p->convertTo0to1 (v);
                                                                            repaint();
                                                                        });
        raw->yAttachment->sendInitialUpdate();
    }
    items.push_back (std::move (item));
    repaint();
}

juce::Rectangle<float> StageView::stageArea() const
{
    const auto b = getLocalBounds().toFloat();
    return { b.getX() + margin, b.getY() + margin, juce::jmax (0.0f, b.getWidth() - 2.0f * margin),
             juce::jmax (0.0f, b.getHeight() - 2.0f * margin) };
}

juce::Point<float> StageView::objectPosition (int index) const
{
    if (index < 0 || index >= (int) items.size())
        return {};
    const auto a = stageArea();
    const auto& item = *items[(std::size_t) index];
    // y counts upwards from the bottom edge: in an area starting at y 10 and 200 high, a y of 0.25
    // lies at pixel 160. An unknown index gives 0, 0.
    return { a.getX() + a.getWidth() * item.x, a.getY() + a.getHeight() - a.getHeight() * item.y };
}

int StageView::objectAt (juce::Point<float> point) const
{
    // Searched from the back because later objects are painted on top, so the one seen under the
    // pointer is found first.
    for (int i = (int) items.size() - 1; i >= 0; --i)
    {
        const auto& item = *items[(std::size_t) i];
        // An object with no parameter cannot be dragged, so it is passed over and does not block
        // one beneath it. One bound axis is enough to take part.
        if (item.object.xParameter == nullptr && item.object.yParameter == nullptr)
            continue;
        // Only the distance from the centre counts, whatever shape is painted.
        if (objectPosition (i).getDistanceFrom (point) <= hitRadius)
            return i;
    }
    return -1;
}

void StageView::mouseMove (const juce::MouseEvent& event)
{
    const int i = objectAt (event.position);
    // Cursor, tooltip and painting change only when the pointer enters or leaves an object, not on
    // each movement.
    if (i == hoverIndex)
        return;
    hoverIndex = i;
    setMouseCursor (i < 0 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::DraggingHandCursor);
    setTooltip (i < 0 ? juce::String() : items[(std::size_t) i]->object.tooltip);
    repaint();
}

void StageView::mouseDown (const juce::MouseEvent& event)
{
    dragIndex = objectAt (event.position);
    if (dragIndex < 0)
        return;
    auto& item = *items[(std::size_t) dragIndex];
    // Each gesture begun here is ended in mouseUp(), so the host can treat the whole drag as one
    // change.
    if (item.xAttachment != nullptr)
        item.xAttachment->beginGesture();
    if (item.yAttachment != nullptr)
        item.yAttachment->beginGesture();
}

void StageView::mouseDrag (const juce::MouseEvent& event)
{
    if (dragIndex < 0)
        return;
    const auto a = stageArea();
    auto& item = *items[(std::size_t) dragIndex];
    // An axis with no room to move in leaves its parameter alone.
    if (item.xAttachment != nullptr && a.getWidth() > 0.0f)
    {
        // The pointer's absolute position is used, so the object's centre goes to the pointer, and
        // leaving the stage holds it at the edge.
        const float nx = juce::jlimit (0.0f, 1.0f, (event.position.x - a.getX()) / a.getWidth());
        item.xAttachment->setValueAsPartOfGesture (item.object.xParameter->convertFrom0to1 (nx));
    }
    if (item.yAttachment != nullptr && a.getHeight() > 0.0f)
    {
        // Measured from the bottom edge, the inverse of the mapping in objectPosition().
        const float ny = juce::jlimit (0.0f, 1.0f, (a.getBottom() - event.position.y) / a.getHeight());
        item.yAttachment->setValueAsPartOfGesture (item.object.yParameter->convertFrom0to1 (ny));
    }
}

void StageView::mouseUp (const juce::MouseEvent&)
{
    if (dragIndex < 0)
        return;
    auto& item = *items[(std::size_t) dragIndex];
    if (item.xAttachment != nullptr)
        item.xAttachment->endGesture();
    if (item.yAttachment != nullptr)
        item.yAttachment->endGesture();
    // Cleared only after the gestures have ended, since the index is what finds the item. The
    // repaint removes the drag highlight.
    dragIndex = -1;
    repaint();
}

juce::Colour StageView::bodyColour (int index) const
{
    if (index < 0 || index >= (int) items.size())
        return {};
    const bool highlighted = index == dragIndex || index == hoverIndex;
    return items[(std::size_t) index]->object.colour.withAlpha (highlighted ? 1.0f : 0.85f);
}

void StageView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (UiColours::field));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    const auto a = stageArea();
    g.setColour (juce::Colour (UiColours::stage));
    for (int i = 1; i <= 3; ++i)
    {
        // Rows at a quarter, half and three quarters of the height, counted from the bottom.
        const int row = (int) (a.getBottom() - (float) i * a.getHeight() * 0.25f);
        g.drawHorizontalLine (row, a.getX(), a.getRight());
    }
    g.drawVerticalLine ((int) (a.getX() + a.getWidth() * 0.5f), a.getY(), a.getBottom());

    const juce::Colour outline (UiColours::background);
    // Painted in the order of adding, which objectAt() relies on when it searches backwards.
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = *items[(std::size_t) i];
        const auto p = objectPosition (i);
        const auto body = bodyColour (i);
        const juce::Rectangle<float> circle (p.x - 8.8f, p.y - 8.8f, 17.6f, 17.6f);
        g.setColour (body);
        if (item.object.kind == StageObject::cabinet)
        {
            // The cabinet is a wide body with the circle only outlined on it; other objects get a
            // filled circle with a stem below.
            g.fillRoundedRectangle ({ p.x - 33.0f, p.y - 13.2f, 66.0f, 26.4f }, 3.0f);
            g.setColour (outline);
            g.drawEllipse (circle, 1.5f);
        }
        else
        {
            g.fillEllipse (circle);
            g.drawLine (p.x, p.y + 8.8f, p.x, p.y + 22.0f, 2.0f);
            g.setColour (outline);
            g.drawEllipse (circle, 1.5f);
        }
        g.setColour (juce::Colour (UiColours::textDim));
        g.setFont (juce::Font (11.0f));
        // The name is centred 24.2 px above the object's point and its box ends 17.2 px above it,
        // clear of the cabinet's top edge at 13.2.
        g.drawText (item.object.name, juce::Rectangle<float> (p.x - 44.0f, p.y - 24.2f - 7.0f, 88.0f, 14.0f),
                    juce::Justification::centred, true);
    }
}

} // namespace quarn::plugins::ui
