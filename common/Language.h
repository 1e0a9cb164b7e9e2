#pragma once

#include <JuceHeader.h>

#include <optional>
#include <vector>

#include "plugins/Result.h"

namespace quarn::products
{

enum class Language : int
{
    english = 0,
    german = 1
};

/** One embedded German table in JUCE's localised-strings format. */
struct TranslationTable
{
    Language language = Language::german;
    const char* text = nullptr;
    size_t length = 0;
};

/** "common.json" in "QuarnAudioSuite" under the user's application data folder. */
juce::File settingsFile();

/** The key's value as text, or empty when the file, the object or the key is missing. */
juce::String readSetting (const juce::File& file, const juce::String& key);

/** Sets one key, keeping every other key of a readable file. */
Result<void> writeSetting (const juce::File& file, const juce::String& key, const juce::var& value);

juce::String languageCode (Language language);
std::optional<Language> languageFromCode (const juce::String& code);
juce::String languageName (Language language);

/** The language code of the user's locale ("en" when the system gives none).
    On Linux it reads LC_ALL, LC_MESSAGES and LANG in that order. */
juce::String systemLanguageCode();

/** The stored language, else the system language if English or German, else English. */
Language storedLanguage (const juce::File& file);

Result<void> storeLanguage (const juce::File& file, Language language);

/** Replaces JUCE's current localised strings with the tables of a language. */
void installTranslations (Language language, const std::vector<TranslationTable>& tables);

/** Reads the stored language from the settings file and installs it. */
Language applyLanguage (const std::vector<TranslationTable>& tables);

/** The suite's shared tables: the foundation table, the common table, then the product's. */
std::vector<TranslationTable> productTranslations (const std::vector<TranslationTable>& productTables);

/** The product's own table (the rig's texts and its content's display texts). */
TranslationTable rigProductTable();

} // namespace quarn::products

namespace quarn::plugins
{
/** A new list holding only the foundation table. */
std::vector<products::TranslationTable> foundationTranslations();
} // namespace quarn::plugins
