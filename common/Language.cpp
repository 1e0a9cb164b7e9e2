/*
 * Keeps the user's language in a JSON settings file and feeds the matching translation tables to
 * JUCE. applyLanguage runs the whole path: storedLanguage picks the language from the file or the
 * system, and installTranslations joins that language's tables into one mapping. JUCE holds one
 * current mapping, so installing a language changes what later TRANS calls return.
 * productTranslations gathers the tables of a product from the embedded data.
 */
#include "common/Language.h"

#include "TranslationData.h"
#include "plugins/Format.h"

#include <cstdlib>

namespace quarn::products
{

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QuarnAudioSuite")
        .getChildFile ("common.json");
}

namespace
{
// A missing file, broken JSON and plain values such as a number come back as a void var, so
// callers can tell them from settings with one isObject test.
juce::var readObject (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    auto parsed = juce::JSON::parse (file.loadFileAsString());
    return parsed.isObject() ? parsed : juce::var();
}
} // namespace

juce::String readSetting (const juce::File& file, const juce::String& key)
{
    auto object = readObject (file);
    if (! object.isObject())
        return {};
    const auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr || ! dynamic->hasProperty (key))
        return {};
    return dynamic->getProperty (key).toString();
}

Result<void> writeSetting (const juce::File& file, const juce::String& key, const juce::var& value)
{
    // The file is read again before each write so that its other keys survive. When it is missing
    // or cannot be parsed, a new object with just this key is written.
    auto object = readObject (file);
    if (! object.isObject())
        object = juce::var (new juce::DynamicObject());
    object.getDynamicObject()->setProperty (key, value);

    auto failure = [&file]
    {
        return makeError (ioFailed, formatPlaceholders (TRANS ("Could not save settings: {file}"),
                                                        { { "file", file.getFullPathName() } }));
    };

    if (! file.getParentDirectory().createDirectory())
        return failure();
    const auto text = juce::JSON::toString (object, false, 15);
    // JUCE writes to a temporary file and then swaps it in, so a failed write leaves the old
    // settings in place.
    if (! file.replaceWithText (text, false, false, "\r\n"))
        return failure();
    return {};
}

juce::String languageCode (Language language)
{
    return language == Language::german ? "de" : "en";
}

std::optional<Language> languageFromCode (const juce::String& code)
{
    // Two letters are enough for forms such as "de_AT.UTF-8" or "DE-ch". Other languages give
    // nothing, which leaves the fallback to the caller.
    const auto prefix = code.trim().toLowerCase().substring (0, 2);
    if (prefix == "en")
        return Language::english;
    if (prefix == "de")
        return Language::german;
    return std::nullopt;
}

juce::String languageName (Language language)
{
    return language == Language::german ? "Deutsch" : "English";
}

juce::String systemLanguageCode()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE names the language here ("German"), not its code: read the locale.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        // The first variable that is set and not empty decides, even when its language is not
        // supported: LC_ALL=fr_FR gives "fr" whatever LANG says, and storedLanguage then ends at
        // English.
        const char* value = std::getenv (variable);
        if (value == nullptr || *value == 0)
            continue;
        const juce::String locale (value);
        if (locale == "C" || locale.startsWith ("C.") || locale == "POSIX")
            return "en";
        return locale.substring (0, 2).toLowerCase();
    }
    return "en";
   #else
    const auto code = juce::SystemStats::getUserLanguage();
    return code.isEmpty() ? juce::String ("en") : code;
   #endif
}

Language storedLanguage (const juce::File& file)
{
    // A stored code that is not recognised counts as none, so the system language is asked next.
    if (auto stored = languageFromCode (readSetting (file, "language")))
        return *stored;
    if (auto system = languageFromCode (systemLanguageCode()))
        return *system;
    return Language::english;
}

Result<void> storeLanguage (const juce::File& file, Language language)
{
    return writeSetting (file, "language", languageCode (language));
}

void installTranslations (Language language, const std::vector<TranslationTable>& tables)
{
    // The texts in the code are English, so with no mapping TRANS returns them as they are.
    if (language == Language::english)
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    juce::String joined;
    for (const auto& table : tables)
    {
        if (table.language != language || table.text == nullptr)
            continue;
        // The line break keeps a table's last entry apart from the next table's first one when the
        // text does not end in a break itself.
        joined << juce::String::fromUTF8 (table.text, (int) table.length) << "\n";
    }

    if (joined.isEmpty())
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }
    // JUCE takes ownership of the new object and deletes the mapping it replaces.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (joined, false));
}

Language applyLanguage (const std::vector<TranslationTable>& tables)
{
    const auto language = storedLanguage (settingsFile());
    installTranslations (language, tables);
    return language;
}

namespace
{
TranslationTable embeddedTable (const char* data, int size)
{
    return { Language::german, data, (size_t) size };
}
} // namespace

std::vector<TranslationTable> productTranslations (const std::vector<TranslationTable>& productTables)
{
    auto list = plugins::foundationTranslations();
    list.push_back (embeddedTable (TranslationData::common_de_txt, TranslationData::common_de_txtSize));
    list.insert (list.end(), productTables.begin(), productTables.end());
    return list;
}

TranslationTable rigProductTable()
{
    return embeddedTable (TranslationData::product_de_txt, TranslationData::product_de_txtSize);
}

} // namespace quarn::products

namespace quarn::plugins
{
std::vector<products::TranslationTable> foundationTranslations()
{
    return { products::TranslationTable { products::Language::german, TranslationData::foundation_de_txt,
                                          (size_t) TranslationData::foundation_de_txtSize } };
}
} // namespace quarn::plugins
