#pragma once

#include <JuceHeader.h>

#include "plugins/PanelDescription.h"
#include "plugins/ui/PanelView.h"
#include "plugins/ui/PluginLookAndFeel.h"

namespace quarn::plugins
{
class InternalPlugin;
}

namespace quarn::plugins::ui
{

/** The generic editor of a plug-in: a title header over its panel view, under
    the program's look and feel. Message thread only. */
class PanelEditor : public juce::AudioProcessorEditor
{
public:
    PanelEditor (InternalPlugin& plugin, juce::AudioProcessorValueTreeState& state, PanelDescription description);
    ~PanelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    PanelView& panelView() { return view; }

private:
    juce::String title;
    PluginLookAndFeel lookAndFeel;
    PanelView view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelEditor)
};

} // namespace quarn::plugins::ui
