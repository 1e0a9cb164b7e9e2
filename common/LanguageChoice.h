#pragma once

#include <JuceHeader.h>

#include <optional>

namespace quarn::products
{

class ProductProcessor;

/** Fills a combo box with the language choice ("English" 1, "Deutsch" 2), its
    tooltip and the stored language. */
void setUpLanguageBox (juce::ComboBox& box);

/** Stores the language of a choice item and installs it; returns the text to show
    (saved, or why not), or none for an id that is not a language. */
std::optional<juce::String> chooseLanguage (ProductProcessor& processor, int itemId);

} // namespace quarn::products
