/*
 * Checks the mapping between languages and codes, the settings file that remembers the choice, and
 * the tables behind TRANS, ending with applyLanguage, which joins all three. The locale variables
 * and the current mappings belong to the whole process, so one test could change the outcome of
 * the next. The tests that touch the settings file or install mappings therefore begin with a
 * CleanSettings object, which as the first local is destroyed last. The settings tests build the
 * folder and file content themselves before calling in.
 */
#include <gtest/gtest.h>

#include "TranslationData.h"
#include "common/Language.h"
#include "support/TestEnvironment.h"

#include <map>
#include <set>

namespace quarn::products
{
namespace
{
using test::CleanSettings;
using test::systemLocale;

// Matching ignores case and outer blanks and accepts a region or a full name, so "de-AT" and
// "deutsch" both give German. A lone "d" gives nothing, so a shared first letter is not enough.
TEST (Language, CodesAndNames)
{
    const std::vector<std::pair<const char*, std::optional<Language>>> cases {
        { "en", Language::english },   { "de", Language::german },  { "DE", Language::german },
        { "de-AT", Language::german }, { "  de ", Language::german }, { "deutsch", Language::german },
        { "english", Language::english }, { "fr", std::nullopt },    { "", std::nullopt },
        { "d", std::nullopt },
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ (languageFromCode (code), expected) << code;

    EXPECT_EQ (languageCode (Language::german), "de");
    EXPECT_EQ (languageCode (Language::english), "en");
    // The cast makes a value that is neither of the two languages named here; the code must still
    // come out as "en".
    EXPECT_EQ (languageCode (static_cast<Language> (7)), "en");
    EXPECT_EQ (languageName (Language::german), "Deutsch");
    EXPECT_EQ (languageName (Language::english), "English");
}

TEST (Language, StoredLanguageFallsBackToSystemThenEnglish)
{
    CleanSettings clean;
    struct Case
    {
        const char* fileText; // null: no file
        const char* locale;
        Language expected;
    };
    // A stored language that is known wins over the locale: "DE" with en_US gives German. Stored
    // "fr", broken text, an array or a number do not count, so the locale decides, and a locale
    // such as fr_FR ends at English.
    const std::vector<Case> cases {
        { nullptr, "de_DE.UTF-8", Language::german },
        { nullptr, "fr_FR.UTF-8", Language::english },
        { nullptr, "C", Language::english },
        { "{\"language\": \"DE\"}", "en_US.UTF-8", Language::german },
        { "{\"language\": \"fr\"}", "de_DE.UTF-8", Language::german },
        { "{\"language\": \"en\"}", "de_DE.UTF-8", Language::english },
        { "this is not json", "de_DE.UTF-8", Language::german },
        { "[1, 2]", "fr_FR", Language::english },
        { "{\"language\": 5}", "de_AT.UTF-8", Language::german },
    };
    const auto file = settingsFile();
    for (const auto& c : cases)
    {
        // Removing the whole folder keeps text from the previous round out of this one and makes
        // the null cases really run without a file.
        file.getParentDirectory().deleteRecursively();
        if (c.fileText != nullptr)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (c.fileText);
        }
        // The returned object has to stay alive during the lookup, hence a named variable and not
        // a temporary.
        auto env = systemLocale (c.locale);
        // The file text is null in the first cases, and a null char pointer must not be streamed.
        EXPECT_EQ (storedLanguage (file), c.expected) << (c.fileText ? c.fileText : "(no file)") << " / " << c.locale;
    }
}

TEST (Language, SystemLocaleVariablesAreReadInOrder)
{
    {
        // LC_MESSAGES is read before LANG: de_CH beats en_GB here because LC_ALL is unset.
        test::ScopedEnvironment env { { "LC_ALL", nullptr }, { "LC_MESSAGES", "de_CH.UTF-8" }, { "LANG", "en_GB.UTF-8" } };
        EXPECT_EQ (systemLanguageCode(), "de");
    }
    {
        // An empty LC_ALL counts as unset, so the search goes on to LANG.
        test::ScopedEnvironment env { { "LC_ALL", "" }, { "LC_MESSAGES", nullptr }, { "LANG", "de_DE.UTF-8" } };
        EXPECT_EQ (systemLanguageCode(), "de");
    }
    {
        test::ScopedEnvironment env { { "LC_ALL", nullptr }, { "LC_MESSAGES", nullptr }, { "LANG", nullptr } };
        EXPECT_EQ (systemLanguageCode(), "en");
    }
}

TEST (Settings, WriteKeepsOtherKeysAndUsesCrLf)
{
    CleanSettings clean;
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("{\"theme\": \"dark\", \"scale\": 1.25}");

    ASSERT_TRUE (storeLanguage (file, Language::german).ok);
    EXPECT_EQ (readSetting (file, "language"), "de");
    EXPECT_EQ (readSetting (file, "theme"), "dark");
    EXPECT_EQ (readSetting (file, "scale"), "1.25");
    EXPECT_EQ (readSetting (file, "missing"), "");

    // Line ends and a byte order mark are checked on the raw bytes, since loading as text could
    // hide them.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto raw = bytes.toString();
    EXPECT_FALSE (raw.startsWithChar ((juce::juce_wchar) 0xfeff));
    // 0xef starts a UTF-8 byte order mark. Without the cast a signed char would hold -17 and never
    // equal 239, so the check could not fail.
    EXPECT_NE ((unsigned char) static_cast<const char*> (bytes.getData())[0], 0xef);
    EXPECT_TRUE (raw.contains ("\r\n"));
    // A doubled CR would show that text already ending in CR LF was converted a second time.
    EXPECT_FALSE (raw.contains ("\r\r"));
    EXPECT_EQ (raw.replace ("\r\n", "").indexOfChar ('\n'), -1);
}

TEST (Settings, DamagedFileIsReplacedByTheNewKey)
{
    CleanSettings clean;
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("{ broken");
    // A file that does not parse reads like one without the key: an empty string and no error.
    EXPECT_EQ (readSetting (file, "language"), "");

    ASSERT_TRUE (storeLanguage (file, Language::german).ok);
    auto parsed = juce::JSON::parse (file.loadFileAsString());
    ASSERT_TRUE (parsed.isObject());
    // Nothing of the broken text is carried over, so the new object holds just the language.
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (parsed["language"].toString(), "de");
}

TEST (Settings, WriteFailureNamesTheFile)
{
    CleanSettings clean;
    // A regular file where the settings folder should be: the folder cannot be made.
    const auto file = settingsFile();
    // Creates the level above the settings folder and no more, which leaves the folder's own name
    // free for the blocking file.
    file.getParentDirectory().getParentDirectory().createDirectory();
    file.getParentDirectory().replaceWithText ("in the way");

    auto result = storeLanguage (file, Language::german);
    ASSERT_FALSE (result.ok);
    EXPECT_EQ (result.code(), 3);
    // The message is a std::string in UTF-8, so it is decoded before the comparison; a home path
    // with non-ASCII letters would otherwise not match.
    EXPECT_EQ (juce::String::fromUTF8 (result.message().c_str()),
               "Could not save settings: " + file.getFullPathName());
    file.getParentDirectory().deleteFile();
}

TEST (Translations, LaterTableWinsAndEnglishClears)
{
    CleanSettings clean;
    const char first[] = "language: German\ncountries: de\n\"Save\" = \"Sichern\"\n\"Open\" = \"Öffnen\"";
    const char second[] = "language: German\ncountries: de\n\"Save\" = \"Speichern\"";
    // The length leaves out the terminating zero that sizeof counts.
    std::vector<TranslationTable> tables { { Language::german, first, sizeof (first) - 1 },
                                           { Language::german, second, sizeof (second) - 1 } };

    // Tables are merged, not swapped: "Save" is in both and takes the second text, while "Open" is
    // in the first alone and stays translated.
    installTranslations (Language::german, tables);
    EXPECT_EQ (TRANS ("Save"), "Speichern");
    EXPECT_EQ (TRANS ("Open"), juce::String::fromUTF8 ("Öffnen"));
    EXPECT_EQ (TRANS ("save"), "save"); // keys are case-sensitive

    // The same German tables are passed, yet English must drop the mappings so that TRANS returns
    // its key.
    installTranslations (Language::english, tables);
    EXPECT_EQ (TRANS ("Save"), "Save");

    installTranslations (Language::german, {});
    EXPECT_EQ (TRANS ("Save"), "Save");
}

// Every embedded table: the two header lines, well-formed entries, and no English
// text translated in two tables (or twice in one).
TEST (Translations, EmbeddedTablesAreWellFormedAndDisjoint)
{
    const auto tables = productTranslations ({ rigProductTable() });
    ASSERT_EQ (tables.size(), 3u);

    // Maps an English key to the index of its table. It lives outside the loop so that repeats
    // across tables are found too.
    std::map<juce::String, int> seen;
    for (size_t t = 0; t < tables.size(); ++t)
    {
        const auto text = juce::String::fromUTF8 (tables[t].text, (int) tables[t].length);
        juce::StringArray lines;
        lines.addLines (text);
        ASSERT_GE (lines.size(), 2);
        EXPECT_EQ (lines[0], "language: German");
        EXPECT_EQ (lines[1], "countries: de at ch li lu");

        for (int i = 2; i < lines.size(); ++i)
        {
            const auto line = lines[i].trim();
            if (line.isEmpty() || line.startsWith ("//"))
                continue;
            ASSERT_TRUE (line.startsWithChar ('"') && line.endsWithChar ('"') && line.contains ("\" = \""))
                << "table " << t << ": " << line;
            // The separator includes the inner quotes. For "Save" = "Sichern" the left part is a
            // quote and Save, the right part Sichern and a quote, and each loses its one remaining
            // quote.
            const auto key = line.upToFirstOccurrenceOf ("\" = \"", false, false).substring (1);
            const auto value = line.fromFirstOccurrenceOf ("\" = \"", false, false).dropLastCharacters (1);
            EXPECT_TRUE (value.isNotEmpty()) << key;
            // Placeholders survive translation.
            for (auto start = key.indexOfChar ('{'); start >= 0; start = key.indexOfChar (start + 1, '{'))
            {
                // In "Could not save settings: {file}" the braces are at 25 and 30, so substring
                // (25, 31) gives "{file}". The end index is exclusive, hence the + 1.
                const auto placeholder = key.substring (start, key.indexOfChar (start, '}') + 1);
                EXPECT_TRUE (value.contains (placeholder)) << key << " lacks " << placeholder;
            }
            EXPECT_EQ (seen.count (key), 0u) << "translated twice: " << key;
            seen[key] = (int) t;
        }
    }
    // Guards against tables without entries, for which the loop above would pass without checking
    // a thing.
    EXPECT_GT (seen.size(), 5u);
}

TEST (Translations, ApplyLanguageInstallsTheFoundationTexts)
{
    CleanSettings clean;
    auto env = systemLocale ("de_DE.UTF-8");
    const auto tables = productTranslations ({ rigProductTable() });
    // No language is passed in and none was stored by this test, so the German locale set above
    // decides.
    EXPECT_EQ (applyLanguage (tables), Language::german);
    EXPECT_EQ (TRANS ("Parameters"), "Parameter");
    EXPECT_EQ (TRANS ("Could not save settings: {file}"), "Einstellungen konnten nicht gespeichert werden: {file}");
}
} // namespace
} // namespace quarn::products
