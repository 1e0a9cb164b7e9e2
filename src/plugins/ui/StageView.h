#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

namespace quarn::plugins::ui
{

/** What a caller places on a stage view. A microphone bound to parameters is
    dragged: left/right moves `xParameter`, up/down `yParameter`. */
struct StageObject
{
    enum Kind : int
    {
        cabinet = 0,
        microphone = 1
    };

    juce::String name;
    int kind = microphone;
    juce::Colour colour;
    juce::RangedAudioParameter* xParameter = nullptr;
    juce::RangedAudioParameter* yParameter = nullptr;
    float x = 0.5f; // 0 left .. 1 right
    float y = 0.1f; // 0 bottom .. 1 top
    juce::String tooltip;
};

/** A small top-down stage of objects; those bound to parameters follow them and
    are moved by dragging. Message thread only. */
class StageView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    StageView() = default;
    ~StageView() override;

    void addObject (StageObject object);

    int objectCount() const noexcept { return (int) items.size(); }

    /** The pixel point of an item, (0, 0) for an index outside the items. */
    juce::Point<float> objectPosition (int index) const;

    /** The local bounds less 22 px on every side. */
    juce::Rectangle<float> stageArea() const;

    /** The draggable item within 15.4 px of the point (the last added first), or -1. */
    int objectAt (juce::Point<float> point) const;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    int draggedIndex() const noexcept { return dragIndex; }
    int hoveredIndex() const noexcept { return hoverIndex; }

    /** The body colour an item is drawn with: opaque when highlighted, else 0.85. */
    juce::Colour bodyColour (int index) const;

    static constexpr float hitRadius = 15.4f;
    static constexpr float margin = 22.0f;

private:
    struct Item
    {
        StageObject object;
        float x = 0.5f, y = 0.1f;
        std::unique_ptr<juce::ParameterAttachment> xAttachment, yAttachment;
    };

    std::vector<std::unique_ptr<Item>> items;
    int dragIndex = -1;
    int hoverIndex = -1;
};

} // namespace quarn::plugins::ui
