/*
 * Builds and shows the about box. show creates a panel and hands it to a call-out box, placed by
 * the anchor's position. The constructor fills the text once from the processor and sets the size
 * last, which makes resized lay out the two children.
 */
#include "common/AboutPanel.h"

#include "common/ProductProcessor.h"
#include "plugins/Format.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

#ifndef QUARN_WEBSITE_URL
 #define QUARN_WEBSITE_URL "https://quarn.audio"
#endif

namespace quarn::products
{

AboutPanel::AboutPanel (ProductProcessor& processor)
    : websiteLink (TRANS ("Website"), juce::URL (QUARN_WEBSITE_URL))
{
    aboutText.setMultiLine (true, true);
    aboutText.setReadOnly (true);
    aboutText.setCaretVisible (false);
    aboutText.setScrollbarsShown (true);
    aboutText.setFont (plugins::ui::makeFont (13.0f));
    aboutText.setColour (juce::TextEditor::backgroundColourId, juce::Colour (plugins::ui::UiColours::background));
    aboutText.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    aboutText.setText (text (processor), juce::dontSendNotification);
    websiteLink.setTooltip (TRANS ("Opens the website in your browser"));
    addAndMakeVisible (aboutText);
    addAndMakeVisible (websiteLink);
    setSize (460, 300);
}

void AboutPanel::show (ProductProcessor& processor, juce::Component& anchor)
{
    auto* top = anchor.getTopLevelComponent();
    // A call-out box with a parent takes its target area in that parent's coordinates, so the
    // anchor's bounds are converted first.
    const auto area = top != nullptr ? top->getLocalArea (&anchor, anchor.getLocalBounds()) : anchor.getBounds();
    juce::CallOutBox::launchAsynchronously (std::make_unique<AboutPanel> (processor), area, top);
}

juce::String AboutPanel::text (ProductProcessor& processor)
{
    juce::StringArray lines;
    lines.add (productDisplayName (processor.productId()));
    lines.add (formatPlaceholders (TRANS ("Version {version}"), { { "version", "1.2.0" } }));
    lines.add ({});
    lines.add (TRANS ("Built with the JUCE framework."));
    lines.add ({});
    lines.add ("VST is a registered trademark of Steinberg Media Technologies GmbH.");
    return lines.joinIntoString ("\n");
}

void AboutPanel::resized()
{
    auto r = getLocalBounds().reduced (10);
    // Each strip is capped at the height that is left. At the default size of 460 x 300 the inner
    // area is 280 high: 22 for the link, 6 for the gap and 252 for the text.
    websiteLink.setBounds (r.removeFromBottom (std::min (22, r.getHeight())));
    r.removeFromBottom (std::min (6, r.getHeight()));
    aboutText.setBounds (r);
}

} // namespace quarn::products
