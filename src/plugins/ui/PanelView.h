#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

#include "plugins/PanelDescription.h"

namespace quarn::plugins::ui
{

/** Lays out a panel description: one titled frame per section, widgets side by
    side in rows of at most 900 px, view sections on full rows. */
class PanelView : public juce::Component
{
public:
    PanelView (juce::AudioProcessorValueTreeState& state, PanelDescription description);
    ~PanelView() override;

    int preferredWidth();
    int preferredHeight();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Section rectangles of the layout pass (before the 8 px inset), and the
        preferred size. Public so that hosts and tests can read the layout. */
    struct Layout
    {
        std::vector<juce::Rectangle<int>> sections;
        int width = 0;
        int height = 0;
    };
    Layout layout() const;

private:
    struct WidgetEntry
    {
        juce::String parameterId;
        int width = 72;
        std::unique_ptr<juce::Component> widget;
        bool isButton = false;
    };

    struct SectionEntry
    {
        std::unique_ptr<juce::Component> panel;
        std::vector<WidgetEntry> widgets;
        std::unique_ptr<juce::Component> view;
        int viewHeight = 0;
        bool hasView = false;
    };

    WidgetEntry makeWidget (const PanelDescription::Control& control);

    juce::AudioProcessorValueTreeState& state;
    PanelDescription description;
    std::vector<SectionEntry> sections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelView)
};

} // namespace quarn::plugins::ui
