#include "common/ProductProcessor.h"

#include "common/AboutPanel.h"
#include "plugins/Format.h"

namespace quarn::products
{

ProductProcessor::ProductProcessor (const Info& info, juce::String productIdText,
                                    juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : InternalPlugin (info, std::move (layout)), id (std::move (productIdText))
{
}

void ProductProcessor::setTranslations (std::vector<TranslationTable> tables)
{
    translations = std::move (tables);
    hasTranslations = true;
}

Result<void> ProductProcessor::setLanguage (Language language)
{
    auto stored = storeLanguage (settingsFile(), language);
    if (! stored.ok)
        return stored;
    if (hasTranslations)
        installTranslations (language, translations);
    return {};
}

juce::AudioProcessorEditor* ProductProcessor::createEditor()
{
    if (hasTranslations)
        applyLanguage (translations);
    return createProductEditor();
}

juce::AudioProcessorEditor* ProductProcessor::createProductEditor()
{
    return new ProductEditor (*this);
}

// ---------------------------------------------------------------------------

void setUpLanguageBox (juce::ComboBox& box)
{
    box.clear (juce::dontSendNotification);
    box.addItem ("English", 1);
    box.addItem ("Deutsch", 2);
    box.setSelectedId (storedLanguage (settingsFile()) == Language::german ? 2 : 1, juce::dontSendNotification);
    box.setTooltip (TRANS ("Language of all Quarn programs on this computer"));
}

std::optional<juce::String> chooseLanguage (ProductProcessor& processor, int itemId)
{
    if (itemId != 1 && itemId != 2)
        return std::nullopt;

    auto result = processor.setLanguage (itemId == 2 ? Language::german : Language::english);
    return result.ok ? TRANS ("Language saved. It applies to all Quarn programs the next time their window opens.")
                     : messageText (result.error());
}

SettingsStrip::SettingsStrip (ProductProcessor& p) : processor (p)
{
    setUpLanguageBox (language);
    language.onChange = [this] { languageChosen(); };
    addAndMakeVisible (language);

    status.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (status);

    about.setButtonText (TRANS ("About"));
    about.onClick = [this] { AboutPanel::show (processor, about); };
    addAndMakeVisible (about);
}

void SettingsStrip::languageChosen()
{
    if (const auto text = chooseLanguage (processor, language.getSelectedId()))
        status.setText (*text, juce::dontSendNotification);
}

void SettingsStrip::resized()
{
    auto r = getLocalBounds().reduced (12);
    auto top = r.removeFromTop (28);
    about.setBounds (top.removeFromRight (96));
    top.removeFromRight (8);
    language.setBounds (top.removeFromLeft (160));
    r.removeFromTop (8);
    status.setBounds (r.removeFromTop (40));
}

// ---------------------------------------------------------------------------

ProductEditor::ProductEditor (ProductProcessor& p)
    : juce::AudioProcessorEditor (p), generic (p), strip (p)
{
    addAndMakeVisible (generic);
    addAndMakeVisible (strip);
    setSize (520, 464);
}

ProductEditor::~ProductEditor() = default;

void ProductEditor::resized()
{
    auto r = getLocalBounds();
    strip.setBounds (r.removeFromBottom (std::min (104, r.getHeight())));
    generic.setBounds (r);
}

// ---------------------------------------------------------------------------

juce::String productDisplayName (const juce::String& productId)
{
    static const std::pair<const char*, const char*> names[] { { "quarn-rig", "Quarn Rig" } };
    for (const auto& [id, name] : names)
        if (productId == id)
            return name;
    return productId;
}

} // namespace quarn::products
