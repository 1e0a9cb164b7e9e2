/*
 * Connects the language box and the About button to the processor and shows the outcome of a
 * language choice in the status label.
 */
#include "common/SettingsStrip.h"

#include "common/AboutPanel.h"
#include "common/LanguageChoice.h"
#include "common/ProductProcessor.h"

namespace quarn::products
{

SettingsStrip::SettingsStrip (ProductProcessor& p) : processor (p)
{
    setUpLanguageBox (language);
    language.onChange = [this] { languageChosen(); };
    addAndMakeVisible (language);

    status.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (status);

    // Translated once, here; the label keeps this text for the life of the strip.
    about.setButtonText (TRANS ("About"));
    about.onClick = [this] { AboutPanel::show (processor, about); };
    addAndMakeVisible (about);
}

void SettingsStrip::languageChosen()
{
    // Without a returned text the label keeps its previous message.
    if (const auto text = chooseLanguage (processor, language.getSelectedId()))
        status.setText (*text, juce::dontSendNotification);
}

void SettingsStrip::resized()
{
    // At a height of 104 the margins leave 80, of which the rows use 28 + 8 + 40 = 76.
    auto r = getLocalBounds().reduced (12);
    auto top = r.removeFromTop (28);
    about.setBounds (top.removeFromRight (96));
    top.removeFromRight (8);
    language.setBounds (top.removeFromLeft (160));
    r.removeFromTop (8);
    status.setBounds (r.removeFromTop (40));
}

} // namespace quarn::products
