#pragma once

#include <JuceHeader.h>

#include "ampsim/circuitviews/CircuitView.h"

#include <functional>
#include <vector>

namespace quarn::ampsim
{

/** The drawn icon of an amplifier block kind, from the schematic symbol painters. */
void drawBlockIcon (juce::Graphics& g, const juce::String& kind, juce::Rectangle<float> area, bool dimmed);

/** The column of amplifier block kinds beside the schematic of an amplifier. It changes
    nothing itself: clicks and drag starts leave through the callbacks, and the circuit
    view sets which kinds are available and which one is being placed. Message thread only. */
class CircuitView::Palette : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    struct Item
    {
        juce::String kind;
        juce::String name;
        juce::String description;
        bool available = true;
        juce::Rectangle<int> bounds;
    };

    /** Items from the amplifier circuit catalogue, without its input and output. */
    Palette();
    ~Palette() override;

    std::function<void (const juce::String& kind)> onPick;
    std::function<void (const juce::String& kind)> onDragStart;
    std::function<void (const juce::String& message)> onUnavailable;

    /** The row pitch of n items in a palette of the given height: 30 to 52. */
    static int rowPitch (int height, int itemCount);

    bool canPlace (const juce::String& kind) const;
    void setAvailable (const juce::String& kind, bool available);
    void setActiveKind (const juce::String& kind);
    const juce::String& activeKind() const noexcept { return active; }
    const std::vector<Item>& items() const noexcept { return entries; }
    bool isDragging() const noexcept { return dragging; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    std::vector<Item> entries;
    juce::String active;
    juce::String pressed;
    juce::Point<float> pressPosition;
    bool dragging = false;

    const Item* itemAt (juce::Point<int> p) const;
    const Item* itemOf (const juce::String& kind) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Palette)
};

} // namespace quarn::ampsim
