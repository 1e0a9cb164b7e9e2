#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::ui
{

/** The program's dark look: maps `UiColours` onto JUCE's colour identifiers and
    draws rotary knobs, toggles, combo boxes and label fonts its own way. Each
    editor window owns one and installs it on itself. Message thread only. */
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PluginLookAndFeel();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonWidth, int buttonHeight, juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    /** Geometry of a rotary knob in bounds (x, y, w, h), shared by the painter and its tests. */
    struct KnobGeometry
    {
        juce::Point<float> centre;
        float radius = 0;      // half the smaller side of the inset bounds
        float lineWidth = 0;   // track and value arc
        float arcRadius = 0;
        float bodyRadius = 0;
        float angle = 0;       // current angle, radians clockwise from twelve o'clock
        float originAngle = 0; // where the value arc starts: value 0 on a bipolar range, else the start
    };
    static KnobGeometry knobGeometry (juce::Rectangle<float> bounds, float position, float startAngle,
                                      float endAngle, double minimum, double maximum);

    /** Track and thumb of a toggle of the given height (track from x 2, centred). */
    struct ToggleGeometry
    {
        juce::Rectangle<float> track;
        juce::Rectangle<float> thumb;
    };
    static ToggleGeometry toggleGeometry (float width, float height, bool on);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};

} // namespace quarn::plugins::ui
