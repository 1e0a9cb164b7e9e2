#include "plugins/ui/PanelEditor.h"

#include "plugins/InternalPlugin.h"

namespace quarn::plugins::ui
{
namespace
{
constexpr int headerHeight = 32;
}

PanelEditor::PanelEditor (InternalPlugin& plugin, juce::AudioProcessorValueTreeState& state, PanelDescription description)
    : juce::AudioProcessorEditor (plugin),
      title (description.title),
      view (state, std::move (description))
{
    addAndMakeVisible (view);
    setSize (view.preferredWidth(), view.preferredHeight() + headerHeight);
}

PanelEditor::~PanelEditor() = default;

void PanelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d21));
    const int h = std::min (getHeight(), headerHeight);
    g.setColour (juce::Colour (0xff24272c));
    g.fillRect (0, 0, getWidth(), h);
    g.setColour (juce::Colour (0xff3a3e46));
    g.fillRect (0, h - 1, getWidth(), 1);
    g.setColour (juce::Colour (0xffe6e6e6));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (title, juce::Rectangle<int> (16, 0, getWidth() - 32, h), juce::Justification::centredLeft, 1);
}

void PanelEditor::resized()
{
    view.setBounds (0, headerHeight, getWidth(), std::max (getHeight() - headerHeight, 0));
}

} // namespace quarn::plugins::ui
