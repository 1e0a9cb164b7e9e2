/*
 * Adds the suite's language handling and editor creation on top of the internal plug-in.
 * Translation tables arrive through setTranslations; until then, setLanguage only stores the
 * choice and createEditor builds the editor without touching the language.
 */
#include "common/ProductProcessor.h"

#include "common/ProductEditor.h"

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
    // A flag of its own, so an empty table list still counts as set.
    hasTranslations = true;
}

Result<void> ProductProcessor::setLanguage (Language language)
{
    auto stored = storeLanguage (settingsFile(), language);
    // A language that could not be stored is not installed either.
    if (! stored.ok)
        return stored;
    if (hasTranslations)
        installTranslations (language, translations);
    return {};
}

juce::AudioProcessorEditor* ProductProcessor::createEditor()
{
    // Comes before the editor is built, because components translate their texts while being
    // constructed.
    if (hasTranslations)
        applyLanguage (translations);
    return createProductEditor();
}

juce::AudioProcessorEditor* ProductProcessor::createProductEditor()
{
    return new ProductEditor (*this);
}

juce::String productDisplayName (const juce::String& productId)
{
    static const std::pair<const char*, const char*> names[] { { "quarn-rig", "Quarn Rig" } };
    for (const auto& [id, name] : names)
        if (productId == id)
            return name;
    return productId;
}

} // namespace quarn::products
