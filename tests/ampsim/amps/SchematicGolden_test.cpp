/*
 * Pins the factory schematics in three ways. The parts of each amp are turned into plain text and
 * compared line by line with a stored file; each part is read and its value written back; and the
 * texts shown are compared between English and German. The tests start from loadFactoryAmps, so
 * they judge the amp data as well as the code that builds the descriptions. The German test
 * switches a process-wide translation and resets it at the end.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/schematic/PartValueText.h"
#include "ampsim/amps/SchematicBuilder.h"

#include <cmath>
#include <cstdlib>

// Saved part edits are keyed by part id: these files make every change to the factory
// schematics' ids, ranges and units visible in review. QUARN_UPDATE_GOLDEN=1 rewrites them.

namespace quarn::ampsim::schematic
{
namespace
{
const char* kindName (Kind kind)
{
    // The order has to follow the Kind enum, because the enum value is the index. A kind added at
    // the end without a name here prints "?", while one added in the middle shifts the names after
    // it.
    static const char* names[] = { "resistor", "capacitor", "potentiometer", "preampTube", "powerTube", "rectifier", "voltage",
                                   "transformer", "toggle", "diode", "transistor", "amplifierChip", "inductor", "value" };
    const auto index = (int) kind;
    return index >= 0 && index < (int) std::size (names) ? names[index] : "?";
}

juce::String describeForReview (const AmpModel& model)
{
    juce::StringArray lines;

    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        // Both power amp models are written out, as the parts shown and their fixed state can
        // differ between them.
        for (const bool coupled : { false, true })
        {
            const auto d = schematicFor (model, c, coupled);
            lines.add ("channel " + juce::String (c) + " " + (coupled ? "coupled" : "classic"));

            for (const auto& s : d.sections)
            {
                lines.add ("  section " + s.id + " (" + s.title + ")");

                for (auto index : s.parts)
                {
                    const auto& p = d.parts[(size_t) index];
                    // place is written as a plain number, so reordering the Place enum changes the
                    // files. Labels and help texts are left out, and changing them leaves the
                    // files alone.
                    auto line = "    " + p.id + " " + p.symbol + " " + kindName (p.kind) + " place " + juce::String ((int) p.place);

                    if (p.choices.isEmpty())
                        line << " " << formatValue (p.minimum, p.unit) << " .. " << formatValue (p.maximum, p.unit);
                    else
                        line << " [" << p.choices.joinIntoString (" | ") << "]";

                    if (! p.editable)
                        line << " fixed";

                    lines.add (line);
                }
            }
        }
    }

    return lines.joinIntoString ("\n") + "\n";
}

juce::File goldenFolder()
{
    return juce::File (QUARN_TESTS_DIR).getChildFile ("ampsim/amps/schematics");
}

TEST (SchematicGolden, FactorySchematicsMatchTheirGoldenFiles)
{
    const auto amps = loadFactoryAmps();
    ASSERT_FALSE (amps.empty());
    const bool update = std::getenv ("QUARN_UPDATE_GOLDEN") != nullptr;

    if (update)
        ASSERT_TRUE (goldenFolder().createDirectory());

    for (const auto& amp : amps)
    {
        const auto text = describeForReview (amp);
        const auto file = goldenFolder().getChildFile (amp.id + ".txt");

        if (update)
        {
            // Line ends are fixed to "\n" so that a rewrite gives the same file on each platform.
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
            continue;
        }

        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        juce::StringArray expected, actual;
        expected.addLines (file.loadFileAsString());
        actual.addLines (text);

        // Running to the longer length catches lines missing on either side, since a StringArray
        // gives an empty string past its end. The first difference ends the loop for this amp, as
        // one inserted line would make the rest differ too.
        for (int i = 0; i < std::max (expected.size(), actual.size()); ++i)
        {
            if (expected[i] != actual[i])
            {
                ADD_FAILURE() << amp.id << ".txt line " << (i + 1) << "\n  golden: " << expected[i] << "\n  now:    " << actual[i];
                break;
            }
        }
    }

    // A golden file without a factory amp is stale.
    const auto files = goldenFolder().findChildFiles (juce::File::findFiles, false, "*.txt");
    // Each amp has its file by now, so a higher count means a leftover. A rewrite deletes nothing,
    // so the file of a removed amp has to be deleted by hand.
    EXPECT_EQ (files.size(), (int) amps.size());
}

TEST (SchematicGolden, EveryFactoryPartAcceptsTheValueItReads)
{
    for (const auto& amp : loadFactoryAmps())
    {
        for (int c = 0; c < (int) amp.channels.size(); ++c)
        {
            const auto d = schematicFor (amp, c, true);

            for (const auto& p : d.parts)
            {
                const auto value = p.getter (amp);
                // A fresh copy per part keeps one write from changing what the next part reads.
                auto copy = amp;
                const auto r = setPartValue (copy, c, p.id, value);
                EXPECT_TRUE (r) << "content error: " << amp.id << " " << p.id << " reads " << value << ": "
                                << (r ? std::string() : r.message());

                // Some values are converted on the way, such as a capacitor kept as a corner
                // frequency, so the comparison allows a relative 1e-9. A value of 0 gets no
                // tolerance and must come back exactly.
                if (r)
                    EXPECT_NEAR (p.getter (copy), value, std::abs (value) * 1e-9) << amp.id << " " << p.id;
            }
        }
    }
}

} // namespace
} // namespace quarn::ampsim::schematic

#include "common/Language.h"

namespace quarn::ampsim::schematic
{
namespace
{
// Every text a factory schematic shows has a German form (the few words that are the
// same in both languages excepted), and the part messages are translated too.
TEST (SchematicGolden, EveryShownTextHasAGermanForm)
{
    const auto amps = loadFactoryAmps();
    // English has to be collected before the translation is installed, because a description holds
    // texts in the language that was current when it was built. The loops further down must keep
    // the same order as these, as k pairs the results up.
    std::vector<Description> english;
    for (const auto& amp : amps)
        for (const bool coupled : { false, true })
            english.push_back (schematicFor (amp, (int) amp.channels.size() - 1, coupled));

    products::installTranslations (products::Language::german, products::productTranslations ({ products::rigProductTable() }));
    const juce::StringArray same { "Master", "Gain", "Bass", "Noval", "" };

    auto expectGerman = [&] (const juce::String& en, const juce::String& de, const juce::String& where)
    {
        if (! same.contains (en))
            EXPECT_NE (en, de) << where;
    };

    size_t k = 0;
    for (const auto& amp : amps)
        for (const bool coupled : { false, true })
        {
            const auto german = schematicFor (amp, (int) amp.channels.size() - 1, coupled);
            const auto& en = english[k++];
            ASSERT_EQ (german.parts.size(), en.parts.size());

            for (size_t s = 0; s < en.sections.size(); ++s)
            {
                expectGerman (en.sections[s].title, german.sections[s].title, en.sections[s].id);
                expectGerman (en.sections[s].subtitle, german.sections[s].subtitle, en.sections[s].id);
            }

            for (size_t i = 0; i < en.parts.size(); ++i)
            {
                const auto& a = en.parts[i];
                const auto& b = german.parts[i];
                expectGerman (a.label, b.label, a.id);
                expectGerman (a.help, b.help, a.id);
                expectGerman (a.note, b.note, a.id);
                for (int c = 0; c < a.choiceHelp.size(); ++c)
                    expectGerman (a.choiceHelp[c], b.choiceHelp[c], a.id);
                for (int c = 0; c < a.refusals.size(); ++c)
                    expectGerman (a.refusals[c], b.refusals[c], a.id);
            }
        }

    auto m = amps.front();
    const auto r = setPartValue (m, 0, "ch0.s0.rk", 50.0);
    ASSERT_FALSE (r);
    EXPECT_EQ (juce::String::fromUTF8 (r.message().c_str()), juce::String::fromUTF8 ("Rk muss zwischen 100 \xce\xa9 und 100 k\xce\xa9 liegen"));

    // The mappings apply to the whole process; leaving them in place would hand German texts to
    // tests that expect English.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
} // namespace
} // namespace quarn::ampsim::schematic
