#pragma once

#include <JuceHeader.h>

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

/** The display name of a product id (the id itself when unknown). */
juce::String productDisplayName (const juce::String& productId);

} // namespace quarn::products
