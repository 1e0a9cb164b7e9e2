#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <vector>

namespace quarn::plugins::ui
{

/** The kinds of panel controls, with their stored numbers. */
enum class ControlKind : int
{
    parameter = 0,      // knob, choice box or switch for a parameter id
    levelMeter = 1,     // level in dB, -60 to 0
    reductionMeter = 2, // gain reduction in dB, given as a negative number
    text = 3,           // fixed text display of the label
    button = 4,
    statusText = 5      // status line polling a text source
};

/** What a device or plug-in shows as its panel: sections of controls and views. */
struct PanelDescription
{
    struct Control
    {
        ControlKind kind = ControlKind::parameter;
        juce::String id;
        juce::String label;
        std::function<float()> level;
        std::function<void()> onClick;
        std::function<juce::String()> text;
        juce::String help;

        /** A status-text control polling the given text source. */
        static Control custom (std::function<juce::String()> source)
        {
            Control c;
            c.kind = ControlKind::statusText;
            c.text = std::move (source);
            return c;
        }
    };

    struct Section
    {
        juce::String title;
        std::vector<Control> controls;
        std::function<std::unique_ptr<juce::Component>()> makeComponent;
        int componentHeight = 220;
    };

    juce::String title;
    std::vector<Section> sections;
};

/** A status-text control showing the given text source. */
inline PanelDescription::Control statusTextControl (std::function<juce::String()> source)
{
    return PanelDescription::Control::custom (std::move (source));
}

/** A parameter control for the parameter with the given full id. */
inline PanelDescription::Control parameterControl (const juce::String& id, const juce::String& help = {})
{
    PanelDescription::Control c;
    c.kind = ControlKind::parameter;
    c.id = id;
    c.help = help;
    return c;
}

/** A meter (level or gain reduction) with its label, polling a value in dB. */
inline PanelDescription::Control meterControl (ControlKind kind, const juce::String& label, std::function<float()> valueDb)
{
    PanelDescription::Control c;
    c.kind = kind;
    c.label = label;
    c.level = std::move (valueDb);
    return c;
}

} // namespace quarn::plugins::ui
