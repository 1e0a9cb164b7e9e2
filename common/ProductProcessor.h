#pragma once

#include <JuceHeader.h>

#include <optional>
#include <vector>

#include "common/Language.h"
#include "plugins/InternalPlugin.h"

namespace quarn::products
{

/** The layer every product of the suite shares: product id, translation tables,
    the language re-applied whenever an editor opens, and the editor factory. */
class ProductProcessor : public plugins::InternalPlugin
{
public:
    ProductProcessor (const Info& info, juce::String productId,
                      juce::AudioProcessorValueTreeState::ParameterLayout layout);

    const juce::String& productId() const { return id; }

    void setTranslations (std::vector<TranslationTable> tables);
    bool hasTranslationList() const { return hasTranslations; }

    /** Stores the language for all programs of the suite and installs it now. */
    Result<void> setLanguage (Language language);

    juce::AudioProcessorEditor* createEditor() override;

    /** The product's editor; the default is the generic ProductEditor. */
    virtual juce::AudioProcessorEditor* createProductEditor();

private:
    juce::String id;
    std::vector<TranslationTable> translations;
    bool hasTranslations = false;
};

/** Fills a combo box with the language choice ("English" 1, "Deutsch" 2), its
    tooltip and the stored language. */
void setUpLanguageBox (juce::ComboBox& box);

/** Stores the language of a choice item and installs it; returns the text to show
    (saved, or why not), or none for an id that is not a language. */
std::optional<juce::String> chooseLanguage (ProductProcessor& processor, int itemId);

/** Strip with the language choice, its status label and an About button. */
class SettingsStrip : public juce::Component
{
public:
    explicit SettingsStrip (ProductProcessor& processor);

    void resized() override;

    juce::ComboBox& languageBox() { return language; }
    juce::Label& statusLabel() { return status; }
    juce::TextButton& aboutButton() { return about; }

    /** Handles a change of the language choice. */
    void languageChosen();

private:
    ProductProcessor& processor;
    juce::ComboBox language;
    juce::Label status;
    juce::TextButton about;
};

/** Generic editor for products without their own: all parameters above a settings strip. */
class ProductEditor : public juce::AudioProcessorEditor
{
public:
    explicit ProductEditor (ProductProcessor& processor);
    ~ProductEditor() override;

    void resized() override;

    SettingsStrip& settingsStrip() { return strip; }

private:
    juce::GenericAudioProcessorEditor generic;
    SettingsStrip strip;
};

/** The display name of a product id (the id itself when unknown). */
juce::String productDisplayName (const juce::String& productId);

} // namespace quarn::products
