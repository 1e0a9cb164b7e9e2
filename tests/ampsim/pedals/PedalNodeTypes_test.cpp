/*
 * Compares the pedal node catalogue with a table written out by hand: order, categories, parameter
 * slots, icons and ports. Parameter positions are also checked against parameterIndex, so that a
 * block's slots and the catalogue agree. Texts are fixed in the language active while a catalogue
 * is built, which is why the German test fills its own vectors with buildPedalNodeTypes and leaves
 * the shared catalogue alone. The translation mappings belong to the whole process, so a test that
 * changes them has to put them back. The remaining tests cover node limits in a document and
 * simultaneous first use.
 */
#include "ampsim/pedals/PedalEngine.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "common/Language.h"
#include "plugins/graph/GraphDocument.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::NodeType;

// The fx icons of the embedded asset manifest.
const std::set<juce::String> manifestFxIcons = {
    "input-buffer", "opamp", "transistor-si", "transistor-ge", "jfet", "diode-si", "diode-ge", "diode-led",
    "diode-mosfet", "diode-asymmetric", "resistor", "capacitor-film", "capacitor-electrolytic", "pot",
    "filter-lowpass", "filter-highpass", "filter-bandpass", "filter-tone", "lfo", "envelope-follower",
    "delay-digital", "delay-bbd", "delay-tape", "feedback", "allpass", "modulated-delay", "photocell",
    "comp-opto", "comp-fet", "comp-vca", "gate", "reverb-spring", "reverb-plate", "reverb-fdn", "pitch-shift",
    "mixer", "wet-dry", "splitter", "level", "output-buffer"
};

struct TypeCase
{
    const char* type;
    const char* category;
    // With 1, a document refuses a second node of the type; -1 sets no such limit.
    int maxCount;
    std::vector<const char*> parameterIds; // the block's slots in order
};

// The order matters: row t is compared with types[t], and the German test reads entries by
// position, such as 11 for the phaser, 12 for the delay and 15 for the output.
const TypeCase catalogueOrder[] = {
    { "input", "Input and output", 1, { "highPassHz" } },
    { "opamp", "Distortion", -1, { "gainDb", "feedbackDiodes", "arrangement", "gainBandwidthHz", "railVolts" } },
    { "diodes", "Distortion", -1, { "type", "arrangement", "driveDb", "seriesOhms" } },
    { "transistor", "Distortion", -1, { "type", "gainDb", "bias", "couplingHz" } },
    { "tone", "Filters", -1, { "cutoffHz" } },
    { "filter", "Filters", -1, { "mode", "cutoffHz", "resonance" } },
    { "envelope-filter", "Filters", -1, { "sensitivity", "lowHz", "highHz", "resonance" } },
    { "compressor", "Dynamics", -1, { "type", "sustain" } },
    { "gate", "Dynamics", -1, { "thresholdDb" } },
    { "modulated-delay", "Modulation", -1, { "kind", "rateHz", "depth", "feedback", "mix" } },
    { "tremolo", "Modulation", -1, { "rateHz", "depth", "wave" } },
    { "phaser", "Modulation", -1, { "stages", "rateHz", "depth", "feedback" } },
    { "delay", "Delay and reverb", -1, { "kind", "timeMs", "feedback", "mix", "toneHz" } },
    { "reverb", "Delay and reverb", -1, { "kind", "decaySeconds", "mix" } },
    { "blend", "Input and output", 1, { "mix" } },
    { "output", "Input and output", 1, { "levelDb", "colour" } },
};

TEST (PedalNodeTypes, TypesSlotsCategoriesIconsAndPorts)
{
    // Comes before the catalogue is asked for, so that a first build here takes the English texts
    // compared below.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    const auto& types = pedalNodeTypes();
    ASSERT_EQ (types.size(), std::size (catalogueOrder));
    // Repeated calls return the same object, so callers can hold on to pointers into it.
    EXPECT_EQ (&types, &pedalNodeTypes());

    // Each category appears once, at the place of its first type. "Input and output" therefore
    // leads, although blend and output close the catalogue.
    EXPECT_EQ (plugins::graph::nodeCategories (types),
               juce::StringArray ({ "Input and output", "Distortion", "Filters", "Dynamics", "Modulation", "Delay and reverb" }));

    for (std::size_t t = 0; t < types.size(); ++t)
    {
        const auto& entry = types[t];
        const auto& expected = catalogueOrder[t];
        SCOPED_TRACE (expected.type);
        EXPECT_EQ (entry.type, expected.type);
        EXPECT_EQ (entry.category, expected.category);
        EXPECT_EQ (entry.maxCount, expected.maxCount);
        EXPECT_TRUE (entry.title.isNotEmpty() && entry.help.isNotEmpty());
        ASSERT_TRUE (entry.icon.startsWith ("node-icon/fx/"));
        // The prefix is cut off before the lookup, so "node-icon/fx/opamp" would be sought as
        // "opamp". An icon missing from the manifest gives a count of 0.
        EXPECT_EQ (manifestFxIcons.count (entry.icon.fromFirstOccurrenceOf ("node-icon/fx/", false, false)), 1u) << entry.icon;

        ASSERT_EQ (entry.parameters.size(), expected.parameterIds.size());
        // Five is the most a type may have; opamp, modulated-delay and delay already use them all.
        EXPECT_LE (entry.parameters.size(), 5u);
        for (std::size_t i = 0; i < entry.parameters.size(); ++i)
        {
            const auto& p = entry.parameters[i];
            EXPECT_EQ (p.id, expected.parameterIds[i]);
            // The slot is looked up from a block with a type and no values, so it depends on the
            // type and id alone.
            EXPECT_EQ (parameterIndex ({ expected.type, {} }, p.id), (int) i);
            EXPECT_LT (p.minimum, p.maximum) << p.id;
            EXPECT_TRUE (p.defaultValue >= p.minimum && p.defaultValue <= p.maximum) << p.id;
            // A choice is stored as its index, so three choices give the range 0 to 2. It is
            // neither logarithmic nor expert and has no knob.
            if (! p.choices.isEmpty())
            {
                EXPECT_EQ (p.minimum, 0.0) << p.id;
                EXPECT_EQ (p.maximum, p.choices.size() - 1.0) << p.id;
                EXPECT_FALSE (p.logarithmic || p.expert || p.knobLabel.isNotEmpty()) << p.id;
            }
            // A logarithmic position divides by the minimum, so zero or less would have no defined
            // result.
            if (p.logarithmic)
                EXPECT_GT (p.minimum, 0.0) << p.id;
        }

        const juce::String type (expected.type);
        const auto* in = entry.findPort ("in");
        const auto* out = entry.findPort ("out");
        EXPECT_EQ (in != nullptr, type != "input");
        EXPECT_EQ (out != nullptr, type != "output");
        // The total equals the number of ports found by name, which rules out a port called
        // anything else.
        EXPECT_EQ (entry.ports.size(), (std::size_t) ((in != nullptr) + (out != nullptr)));
        if (in != nullptr)
            EXPECT_TRUE (in->isInput && in->label == "Input");
        if (out != nullptr)
            EXPECT_TRUE (! out->isInput && out->label == "Output");
    }
}

TEST (PedalNodeTypes, ParameterIndexLookups)
{
    struct Case { const char* type; const char* id; int index; };
    // The slot depends on the type: "mix" is 2 in the reverb and 3 in the delay. Matching is
    // case-sensitive, and an unknown type or id gives -1.
    const Case cases[] = { { "reverb", "mix", 2 }, { "delay", "mix", 3 }, { "delay", "Mix", -1 }, { "delay", "decaySeconds", -1 },
                           { "output", "colour", 1 }, { "Delay", "mix", -1 }, { "nothing", "mix", -1 }, { "", "", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (parameterIndex ({ c.type, {} }, c.id), c.index) << c.type << " " << c.id;
}

TEST (PedalNodeTypes, ChoiceDefaultsAndKnobs)
{
    const auto& types = pedalNodeTypes();
    // Use only with names from the catalogue, as both lookup results are dereferenced at once.
    const auto value = [&] (const char* type, const char* id) { return plugins::graph::findNodeInfo (types, type)->findParameter (id); };
    // For a choice the default is an index, so 1.0 means the second entry.
    EXPECT_EQ (value ("delay", "kind")->defaultValue, 1.0);
    EXPECT_EQ (value ("reverb", "kind")->defaultValue, 1.0);
    EXPECT_EQ (value ("opamp", "feedbackDiodes")->defaultValue, 1.0);
    EXPECT_EQ (value ("output", "colour")->choices.size(), 8);
    EXPECT_EQ (value ("opamp", "gainDb")->knobLabel, "Drive");
    EXPECT_EQ (value ("delay", "feedback")->knobLabel, "Repeats");
    EXPECT_TRUE (value ("delay", "toneHz")->expert);
    EXPECT_TRUE (value ("diodes", "seriesOhms")->logarithmic);
    // Given as UTF-8 bytes, so the comparison does not depend on the encoding of the source file.
    EXPECT_EQ (value ("diodes", "seriesOhms")->unit, juce::String::fromUTF8 ("\xce\xa9"));
}

TEST (PedalNodeTypes, GermanTextsButPhaserStagesStayDigits)
{
    std::vector<NodeType> english;
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    // Must run before the German table is installed: the texts built here are the keys looked up
    // below.
    buildPedalNodeTypes (english);

    products::installTranslations (products::Language::german, products::productTranslations ({ products::rigProductTable() }));
    const auto* mappings = juce::LocalisedStrings::getCurrentMappings();
    ASSERT_NE (mappings, nullptr);
    const auto keys = mappings->getMappings().getAllKeys();
    // Asks for the key itself, because translating a text without an entry returns it unchanged
    // and would hide the gap.
    const auto translated = [&] (const juce::String& text) { return keys.contains (text); };

    for (const auto& entry : english)
    {
        for (const auto& text : { entry.title, entry.category, entry.help })
            EXPECT_TRUE (translated (text)) << text;
        for (const auto& port : entry.ports)
            EXPECT_TRUE (translated (port.label)) << port.label;
        for (const auto& p : entry.parameters)
        {
            EXPECT_TRUE (translated (p.label)) << p.label;
            if (p.knobLabel.isNotEmpty())
                EXPECT_TRUE (translated (p.knobLabel)) << p.knobLabel;
            // The phaser's choices are plain digits and need no entry; further down they are
            // checked to be the same in German.
            if (entry.type != "phaser")
                for (const auto& c : p.choices)
                    EXPECT_TRUE (translated (c)) << c;
        }
    }

    std::vector<NodeType> german;
    buildPedalNodeTypes (german);
    // Done once the German list is built and before the next assertion, so a failure there cannot
    // leave later tests in German. It also deletes the installed table, so mappings must not be
    // used after this.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    ASSERT_EQ (german.size(), 16u);
    EXPECT_EQ (german[0].title, "Eingangspuffer");
    EXPECT_EQ (german[1].category, "Verzerrung");
    EXPECT_EQ (german[0].ports[0].label, "Ausgang");
    EXPECT_EQ (german[12].type, "delay");
    EXPECT_EQ (german[12].parameters[1].unit, "ms");
    EXPECT_EQ (german[11].parameters[0].choices, juce::StringArray ({ "4", "6", "8" }));
    EXPECT_EQ (german[15].parameters[1].choices[1], juce::String::fromUTF8 ("Grün"));
}

TEST (PedalNodeTypes, DocumentLimits)
{
    plugins::graph::GraphDocument doc ("quarn.pedal-circuit", pedalNodeTypes(), nullptr);
    for (const char* single : { "input", "blend", "output" })
    {
        EXPECT_TRUE (doc.addNode (single, {}).isNotEmpty()) << single;
        // A refused node shows as an empty id.
        EXPECT_TRUE (doc.addNode (single, {}).isEmpty()) << single;
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (doc.addNode ("opamp", {}).isNotEmpty());
    EXPECT_TRUE (doc.addNode ("unknown", {}).isEmpty());
}

// Runs under the thread sanitizer too (suite name ends in Stress).
TEST (PedalNodeTypesStress, FirstUseFromTwoThreadsBuildsOneCatalogue)
{
    const std::vector<NodeType>* seen[2] = {};
    // Each thread waits until the other has arrived, so that the two calls overlap as closely as
    // possible.
    std::latch start (2); // both ask at once
    std::thread a ([&] { start.arrive_and_wait(); seen[0] = &pedalNodeTypes(); });
    std::thread b ([&] { start.arrive_and_wait(); seen[1] = &pedalNodeTypes(); });
    // Both joins come before the reads, so the threads' writes to seen are complete and visible;
    // each thread writes only its own slot.
    a.join();
    b.join();
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0]->size(), 16u);
}

} // namespace
} // namespace quarn::ampsim
