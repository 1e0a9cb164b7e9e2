/*
 * Wraps a panel view in an editor with a 32 px title strip, sized at construction from the view's
 * preferred size. The constructor installs the look and feel before adding the view, and the
 * destructor removes it again.
 */
#include "plugins/ui/PanelEditor.h"

#include "plugins/InternalPlugin.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
constexpr int headerHeight = 32;
}

// The title is copied before the description is moved into the view; this relies on title being
// declared before view in the class.
PanelEditor::PanelEditor (InternalPlugin& plugin, juce::AudioProcessorValueTreeState& state, PanelDescription description)
    : juce::AudioProcessorEditor (plugin),
      title (description.title),
      view (state, std::move (description))
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (view);
    setSize (view.preferredWidth(), view.preferredHeight() + headerHeight);
}

PanelEditor::~PanelEditor()
{
    // The look and feel member is destroyed before the component base, which must not keep a
    // pointer to it.
    setLookAndFeel (nullptr);
}

void PanelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (UiColours::background));
    const int h = std::min (getHeight(), headerHeight);
    g.setColour (juce::Colour (UiColours::surface));
    g.fillRect (0, 0, getWidth(), h);
    g.setColour (juce::Colour (UiColours::border));
    g.fillRect (0, h - 1, getWidth(), 1);
    g.setColour (juce::Colour (UiColours::text));
    g.setFont (makeFont (14.0f, true));
    g.drawFittedText (title, juce::Rectangle<int> (16, 0, getWidth() - 32, h), juce::Justification::centredLeft, 1);
}

void PanelEditor::resized()
{
    view.setBounds (0, headerHeight, getWidth(), std::max (getHeight() - headerHeight, 0));
}

} // namespace quarn::plugins::ui
