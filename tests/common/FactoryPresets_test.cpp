/*
 * Checks the factory presets embedded in the binary and the code that turns them into loadable
 * presets. One group of tests compares the JSON records with two hand-written tables, the expected
 * presets and the known parameter ranges, and compares the range table in turn with the parameters
 * of real devices. The other group builds presets from records on top of a default state, first
 * with small made-up records and then with the embedded ones, loaded through a preset manager. A
 * new preset or a changed parameter range therefore needs its table entry changed as well.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "ampsim/RigPool.h"
#include "ampsim/amps/PowerStage.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "common/FactoryPresets.h"
#include "common/PresetTestProcessor.h"
#include "support/ParameterHost.h"

namespace quarn::plugins::presets
{
namespace
{
// Returns nothing for an unknown resource, which callers must be able to tell from an empty text.
// The length comes from the resource table, so the text does not have to end in a zero. The
// signature fits the lookup argument of addFactoryPresets, and the last test passes this function
// there directly.
std::optional<juce::String> embeddedText (const juce::String& name)
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource (name.toRawUTF8(), size))
        return juce::String::fromUTF8 (data, size);
    return std::nullopt;
}

// The stomps and post fields are comma-separated device ids, compared as whole strings, so the
// order of the devices counts too. An empty string means that the record must hold an empty list,
// not that the property may be absent.
struct ExpectedPreset
{
    const char* id;
    const char* name;
    const char* category;
    const char* stomps;
    const char* post;
};

// The order is part of the expectation: the index must list the ids in this order, and the last
// test relies on the first and last entries when it steps through the presets.
const std::vector<ExpectedPreset> expectedPresets {
    { "tweed-clean", "Tweed Clean", "Clean", "gate,reverb", "" },
    { "sparkle-chime", "Sparkle Chime", "Clean", "gate,reverb", "" },
    { "jazz-warm", "Jazz Warm", "Clean", "gate,reverb", "" },
    { "country-twang", "Country Twang", "Clean", "gate,compressor,delay", "" },
    { "ambient-wash", "Ambient Wash", "Clean", "gate", "delay,reverb" },
    { "tweed-crunch", "Tweed Crunch", "Crunch", "gate,reverb", "" },
    { "british-crunch", "British Crunch", "Crunch", "gate,reverb", "" },
    { "plexi-rock", "Plexi Rock", "Crunch", "gate", "" },
    { "blues-drive", "Blues Drive", "Crunch", "gate,overdrive,reverb", "" },
    { "edge-of-breakup", "Edge of Breakup", "Crunch", "gate,reverb", "" },
    { "singing-lead", "Singing Lead", "Lead", "gate,overdrive,delay", "" },
    { "smooth-solo", "Smooth Solo", "Lead", "gate,compressor,delay,reverb", "" },
    { "fuzz-lead", "Fuzz Lead", "Lead", "gate,fuzz", "" },
    { "wah-lead", "Wah Lead", "Lead", "gate,wah,delay", "" },
    { "rectified-rhythm", "Rectified Rhythm", "High Gain", "gate", "" },
    { "modern-metal", "Modern Metal", "High Gain", "gate,overdrive", "eq" },
    { "djent-tight", "Djent Tight", "High Gain", "gate,overdrive", "" },
    { "british-metal", "British Metal", "High Gain", "gate,overdrive", "" },
    { "bass-clean", "Bass Clean", "Bass", "gate,compressor", "" },
    { "bass-grit", "Bass Grit", "Bass", "gate,overdrive", "" },
    { "phaser-swirl", "Phaser Swirl", "Effekte", "gate,phaser", "" },
    { "chorus-clean", "Chorus Clean", "Effekte", "gate", "chorus,reverb" },
    { "slapback-rockabilly", "Slapback Rockabilly", "Effekte", "gate,delay", "" },
    { "spring-surf", "Spring Surf", "Effekte", "gate,reverb", "" },
    { "quarn-studio-clean", "Quarn Studio Clean", "Clean", "compressor", "reverb" },
    { "quarn-brit-hot-lead", "Quarn Brit Hot Lead", "Crunch", "gate", "delay" },
    { "quarn-tight-modern", "Quarn Tight Modern", "High Gain", "gate,overdrive", "" },
    { "quarn-doom", "Quarn Doom", "High Gain", "fuzz", "" },
};

// The parameters of the first-instance devices a preset may set, with their
// ranges in plain units; choices and switches are whole numbers.
struct Range
{
    // Both limits are inclusive.
    double minimum, maximum;
    bool whole = false;
};

const Range knob { 0, 10 };
const Range toggle { 0, 1, true };

// A choice is stored as its index, so 25 entries give the range 0 to 24.
Range choice (int count) { return { 0, (double) count - 1, true }; }

// Maps a device id to its parameter names and their ranges. The table is built on the first call
// and not while global objects are being initialised, because one entry asks powerStageBackends
// for its size. Each device listed here that is also in the pool is compared exactly, so a
// parameter added to such a device must be added here as well.
const std::map<juce::String, std::map<juce::String, Range>>& knownParameters()
{
    static const std::map<juce::String, std::map<juce::String, Range>> table {
        { "input", { { "gain", { -24, 24 } }, { "mute", toggle } } },
        { "custom-pedal", { { "knob1", knob }, { "knob2", knob }, { "knob3", knob }, { "knob4", knob }, { "knob5", knob }, { "knob6", knob } } },
        { "output", { { "gain", { -36, 12 } }, { "limiter", toggle } } },
        { "amp", { { "model", choice (25) }, { "channel", choice (3) }, { "rectifier", choice (2) },
                   { "gain", knob }, { "bass", knob }, { "mid", knob }, { "treble", knob }, { "presence", knob },
                   { "resonance", knob }, { "master", knob }, { "bright", toggle }, { "tight", knob },
                   // not automatable and not stored by presets
                   { "powerEngine", choice ((int) ampsim::powerStageBackends().size()) }, { "quality", choice (4) } } },
        { "cab", { { "model", choice (12) }, { "speaker", choice (16) },
                   { "mic1Type", choice (7) }, { "mic1Axis", { -1, 1 } }, { "mic1Distance", { 0, 60 } }, { "mic1Angle", { 0, 60 } },
                   { "mic2Type", choice (7) }, { "mic2Axis", { -1, 1 } }, { "mic2Distance", { 0, 60 } }, { "mic2Angle", { 0, 60 } },
                   { "mix", { 0, 100 } }, { "width", { 0, 100 } }, { "phase", toggle }, { "lowCut", { 20, 400 } },
                   { "highCut", { 2000, 20000 } }, { "room", choice (5) }, { "roomMix", { 0, 100 } },
                   { "roomDistance", { 0.5, 6 } } } },
        { "gate", { { "threshold", { -80, -10 } }, { "release", { 10, 500 } } } },
        { "compressor", { { "sustain", knob }, { "attack", { 1, 100 } }, { "level", knob }, { "blend", { 0, 100 } } } },
        { "wah", { { "pedal", { 0, 1 } }, { "resonance", knob }, { "auto", toggle }, { "sensitivity", knob } } },
        { "eq", { { "band0", { -12, 12 } }, { "band1", { -12, 12 } }, { "band2", { -12, 12 } }, { "band3", { -12, 12 } },
                  { "band4", { -12, 12 } }, { "band5", { -12, 12 } }, { "band6", { -12, 12 } }, { "band7", { -12, 12 } },
                  { "band8", { -12, 12 } }, { "band9", { -12, 12 } }, { "level", { -12, 12 } } } },
        { "delay", { { "time", { 10, 2000 } }, { "feedback", { 0, 95 } }, { "mix", { 0, 100 } }, { "mode", choice (2) },
                     { "tone", { 500, 12000 } }, { "pingPong", toggle } } },
        { "reverb", { { "mode", choice (2) }, { "size", knob }, { "damping", knob }, { "mix", { 0, 100 } } } },
        { "chorus", { { "mode", choice (2) }, { "rate", { 0.05, 8 } }, { "depth", { 0, 100 } },
                      { "feedback", { -90, 90 } }, { "mix", { 0, 100 } } } },
        { "phaser", { { "rate", { 0.05, 8 } }, { "depth", { 0, 100 } }, { "centre", { 100, 4000 } },
                      { "feedback", { -90, 90 } }, { "mix", { 0, 100 } } } },
        { "overdrive", { { "model", choice (5) }, { "drive", knob }, { "tone", knob }, { "level", knob },
                         { "bass", knob }, { "guitar", knob } } },
        { "fuzz", { { "model", choice (3) }, { "fuzz", knob }, { "volume", knob }, { "guitar", knob } } },
    };
    return table;
}

// A missing resource and text that does not parse both give a void var. Looking up a property in
// that yields another void var, so callers notice the failure when getDynamicObject returns null.
juce::var embeddedRecord (const juce::String& id)
{
    const auto text = embeddedText (factoryPresetResourceName (id));
    return text ? juce::JSON::parse (*text) : juce::var();
}

TEST (FactoryPresetData, IndexAndRecordsGiveTheTableOfPresets)
{
    const auto index = embeddedText ("presets_index_json");
    ASSERT_TRUE (index.has_value());
    const auto ids = juce::JSON::parse (*index);
    ASSERT_TRUE (ids.isArray());
    // Checked before the loop, so that a missing or surplus id is reported once and not as a shift
    // in each later entry.
    ASSERT_EQ (ids.size(), (int) expectedPresets.size());

    for (size_t i = 0; i < expectedPresets.size(); ++i)
    {
        const auto& expected = expectedPresets[i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (ids[(int) i].toString(), expected.id);
        // For example tweed-clean becomes presets_tweed_clean_json: the hyphens turn into
        // underscores.
        EXPECT_EQ (factoryPresetResourceName (expected.id),
                   juce::String ("presets_") + juce::String (expected.id).replace ("-", "_") + "_json");

        const auto record = embeddedRecord (expected.id);
        ASSERT_TRUE (record.getDynamicObject() != nullptr);
        EXPECT_EQ (record["name"].toString(), expected.name);
        EXPECT_EQ (record["category"].toString(), expected.category);
        // The type has to be checked first. A missing property would read as an empty string and
        // so pass the comparison for presets whose expected list is empty.
        ASSERT_TRUE (record["properties"]["stomps"].isString());
        ASSERT_TRUE (record["properties"]["post"].isString());
        EXPECT_EQ (record["properties"]["stomps"].toString(), expected.stomps);
        EXPECT_EQ (record["properties"]["post"].toString(), expected.post);
        EXPECT_FALSE (record["properties"].hasProperty ("routing"));
    }
}

TEST (FactoryPresetData, EveryParameterNamesARealParameterWithinItsRange)
{
    // A device id may contain hyphens, a parameter name may not, and exactly one dot separates
    // them, as in custom-pedal.knob1.
    const std::regex wellFormed ("^[a-z][a-z0-9-]*\\.[a-z][A-Za-z0-9]*$");

    for (const auto& expected : expectedPresets)
    {
        SCOPED_TRACE (expected.id);
        const auto record = embeddedRecord (expected.id);
        auto* parameters = record["parameters"].getDynamicObject();
        ASSERT_NE (parameters, nullptr);

        // Collects the devices for which the record sets at least one parameter, to be compared
        // with the devices in use below.
        std::set<juce::String> devicesSet;
        for (const auto& [key, value] : parameters->getProperties())
        {
            const auto id = key.toString();
            SCOPED_TRACE (id);
            EXPECT_TRUE (std::regex_match (id.toStdString(), wellFormed));
            // Switches must be written as 0 or 1. A JSON true or a string is refused here, since
            // makeFactoryPreset passes over such values and the setting would be lost without
            // notice.
            EXPECT_TRUE (value.isInt() || value.isInt64() || value.isDouble());

            const auto device = id.upToFirstOccurrenceOf (".", false, false);
            const auto name = id.fromFirstOccurrenceOf (".", false, false);
            const auto found = knownParameters().find (device);
            // This has to stop the test, as the iterator is dereferenced in the next step; the
            // same holds for the parameter name below.
            ASSERT_NE (found, knownParameters().end());
            const auto range = found->second.find (name);
            ASSERT_NE (range, found->second.end());

            const auto v = (double) value;
            EXPECT_GE (v, range->second.minimum);
            EXPECT_LE (v, range->second.maximum);
            // An amp.model of 3.5 would lie within 0 to 24 and still name no entry of the list.
            if (range->second.whole)
                EXPECT_EQ (v, std::floor (v));
            devicesSet.insert (device);
        }

        // The amplifier and cabinet basics, and the settings of every effect in use.
        for (const char* id : { "amp.model", "amp.gain", "amp.bass", "amp.mid", "amp.treble", "amp.presence",
                                "amp.master", "cab.model" })
            EXPECT_TRUE (parameters->hasProperty (id)) << id;
        // The range check alone would let this through, because the table lists the parameter for
        // the comparison with the real device.
        EXPECT_FALSE (parameters->hasProperty ("amp.quality"));

        juce::StringArray used;
        // With an empty post list the joined text ends in a comma, as in "gate,reverb,". The empty
        // token this can leave is removed, or it would be looked up as a device.
        used.addTokens (juce::String (expected.stomps) + "," + expected.post, ",", "");
        used.removeEmptyStrings();
        for (const auto& device : used)
            EXPECT_TRUE (devicesSet.count (device) == 1) << device;
    }
}

// The devices of the pool built so far: the table above must describe their
// parameters exactly, and every preset key of such a device must name one of them.
TEST (FactoryPresetData, ParametersOfBuiltDevicesMatchTheDevices)
{
    // The pool owns the devices, while the list below holds plain pointers into it. It must live
    // until the end of the test, and being declared before the host it is also destroyed after it.
    const auto pool = ampsim::makeRigDevices();
    std::vector<ampsim::Module*> built;
    for (const auto& device : pool)
        if (knownParameters().count (device->info().id) == 1)
            built.push_back (device.get());
    // Without a lower limit the test would pass with nothing compared if the ids in the pool and
    // in the table no longer matched.
    EXPECT_GE (built.size(), 10u);
    test::ParameterHost host (built);

    for (auto* device : built)
    {
        const auto id = device->info().id;
        SCOPED_TRACE (id);
        const auto found = knownParameters().find (id);
        ASSERT_NE (found, knownParameters().end());

        std::map<juce::String, Range> actual;
        // The host holds the parameters of all built devices together. The dot in the prefix keeps
        // a device from picking up those of another whose id merely begins with the same letters.
        for (auto* parameter : host.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID().startsWith (id + "."))
                {
                    const auto& range = ranged->getNormalisableRange();
                    // Just the limits are taken over; whether a parameter is whole is not
                    // compared.
                    actual[ranged->getParameterID().fromFirstOccurrenceOf (".", false, false)] = { range.start, range.end };
                }

        // While circuit records are still missing from the catalogue, a circuit pedal
        // offers the records of its family that are shipped (one choice without any).
        const auto* circuitPedal = dynamic_cast<const ampsim::CircuitPedalModule*> (device);
        const bool partialFamily = circuitPedal != nullptr && ! ampsim::missingCircuitRecords().empty();

        // Equal sizes, together with the search for each table name below, prove that both sets of
        // names are the same. A parameter unknown to the table shows up here.
        ASSERT_EQ (actual.size(), found->second.size());
        for (const auto& [name, range] : found->second)
        {
            ASSERT_EQ (actual.count (name), 1u) << name;
            EXPECT_FLOAT_EQ ((float) actual[name].minimum, (float) range.minimum) << name;
            if (partialFamily && name == "model")
            {
                // The highest index is one less than the number of shipped records. With three
                // records where the table says choice (5), the device must end at 2, which is
                // below the table's 4. With no records the single remaining choice gives 0, not
                // -1. The table still sets the upper limit, so a family cannot outgrow it
                // unnoticed.
                const auto shipped = circuitPedal->circuitRecords().size();
                EXPECT_FLOAT_EQ ((float) actual[name].maximum, shipped > 0 ? (float) shipped - 1.0f : 0.0f);
                EXPECT_LE ((float) actual[name].maximum, (float) range.maximum);
                continue;
            }
            EXPECT_FLOAT_EQ ((float) actual[name].maximum, (float) range.maximum) << name;
        }

        for (const auto& expected : expectedPresets)
        {
            const auto record = embeddedRecord (expected.id);
            // A record without parameters is passed over here, because the test before this one
            // already fails for it.
            if (auto* parameters = record["parameters"].getDynamicObject())
                for (const auto& entry : parameters->getProperties())
                    if (entry.name.toString().startsWith (id + "."))
                        EXPECT_NE (host.parameters().getParameter (entry.name.toString()), nullptr) << entry.name.toString();
        }
    }
}

// The record mixes two usable values with three that must be ignored: an unknown id, a string
// where a number belongs, and a boolean. The expected state is built by hand with just the two
// usable values changed, so a wrongly accepted entry would show as a difference.
TEST (FactoryPresets, RecordSetsKnownParametersAndPropertiesOnTopOfTheDefaults)
{
    test::PresetTestProcessor processor;
    const auto defaults = processor.valueTreeState().copyState();

    const auto record = juce::JSON::parse (R"({
        "name": "Test", "category": "Clean",
        "parameters": { "amp.gain": 7.5, "gate.threshold": -61, "no.such": 3, "reverb.mix": "loud", "gate.bypass": true },
        "properties": { "stomps": "gate", "post": "delay,reverb" } })");
    const auto preset = makeFactoryPreset (defaults, record);
    ASSERT_TRUE (preset.has_value());
    EXPECT_EQ (preset->name, "Test");
    EXPECT_EQ (preset->category, "Clean");

    // A deep copy, so the edits below do not reach defaults, which is compared with the
    // processor's state afterwards.
    auto expected = defaults.createCopy();
    expected.getChildWithProperty ("id", "amp.gain").setProperty ("value", 7.5, nullptr);
    expected.getChildWithProperty ("id", "gate.threshold").setProperty ("value", -61.0, nullptr);
    expected.setProperty ("stomps", "gate", nullptr);
    expected.setProperty ("post", "delay,reverb", nullptr);
    // The states are compared as XML text, so the order of their properties counts as well as the
    // values.
    EXPECT_EQ (preset->xml, expected.createXml()->toString());
    EXPECT_TRUE (defaults.isEquivalentTo (processor.valueTreeState().copyState())); // the default stays

    // An array, a string and a number are valid JSON but not objects, and the last text does not
    // parse. None of them may become a preset.
    for (const char* text : { "[1, 2]", "\"text\"", "42", "{ not json" })
        EXPECT_FALSE (makeFactoryPreset (defaults, juce::JSON::parse (text)).has_value()) << text;
}

TEST (FactoryPresets, AddsIndexedRecordsInOrderAndSkipsMissingOrBrokenOnes)
{
    test::PresetTestProcessor processor;
    const auto defaults = processor.valueTreeState().copyState();
    // The index names five entries, of which three can be used: a, b-c and a again. A repeated id
    // is added a second time, the id without a resource and the one holding an array are skipped,
    // and the rest keep their order. The record for b-c has neither parameters nor properties,
    // which is allowed.
    const std::map<juce::String, juce::String> resources {
        { "presets_index_json", R"(["a", "missing", "b-c", "bad", "a"])" },
        { "presets_a_json", R"({ "name": "A", "category": "Clean", "parameters": { "amp.gain": 1 } })" },
        { "presets_b_c_json", R"({ "name": "B", "category": "Lead" })" },
        { "presets_bad_json", "[1, 2]" },
    };
    const auto lookup = [&resources] (const juce::String& name) -> std::optional<juce::String>
    {
        const auto found = resources.find (name);
        return found != resources.end() ? std::optional<juce::String> (found->second) : std::nullopt;
    };

    PresetManager manager (processor.valueTreeState(), juce::File());
    EXPECT_EQ (addFactoryPresets (manager, defaults, lookup), 3);
    ASSERT_EQ (manager.presets().size(), 3u);
    EXPECT_EQ (manager.presets()[0].name, "A");
    EXPECT_EQ (manager.presets()[1].name, "B");
    EXPECT_EQ (manager.presets()[1].category, "Lead");
    EXPECT_TRUE (manager.presets()[1].isFactory);

    PresetManager other (processor.valueTreeState(), juce::File());
    // Here each lookup returns an empty object, so the index exists but is not an array. The next
    // line covers an index that cannot be found at all. Both must add nothing.
    EXPECT_EQ (addFactoryPresets (other, defaults, [] (const juce::String&) { return std::optional<juce::String> ("{}"); }), 0);
    EXPECT_EQ (addFactoryPresets (other, defaults, [] (const juce::String&) { return std::optional<juce::String>(); }), 0);
    EXPECT_TRUE (other.presets().empty());
}

TEST (FactoryPresets, EmbeddedPresetsLoadIntoAPlugin)
{
    test::PresetTestProcessor processor;
    const auto defaults = processor.valueTreeState().copyState();
    PresetManager manager (processor.valueTreeState(), juce::File());
    manager.setKeptParameters ({ "amp.quality" });
    ASSERT_EQ (addFactoryPresets (manager, defaults, embeddedText), (int) expectedPresets.size());

    // Reading by index relies on the size check in the assertion above, which ends the test if
    // fewer presets were added.
    for (size_t i = 0; i < expectedPresets.size(); ++i)
        EXPECT_EQ (manager.presets()[i].name, expectedPresets[i].name);

    // Nothing is loaded yet, so the first step forward must land on the first preset. The values
    // that follow show that its parameters and properties reached the processor and not merely the
    // manager's name.
    ASSERT_TRUE (manager.next().ok);
    EXPECT_EQ (manager.currentName(), "Tweed Clean");
    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 3.0f);
    EXPECT_FLOAT_EQ (processor.value ("gate.threshold"), -66.0f);
    EXPECT_FLOAT_EQ (processor.value ("reverb.mix"), 18.0f);
    EXPECT_EQ (processor.valueTreeState().state["stomps"].toString(), "gate,reverb");
    EXPECT_EQ (processor.valueTreeState().state["post"].toString(), "");

    // Stepping back from the first preset wraps round to the last one in the table.
    ASSERT_TRUE (manager.previous().ok);
    EXPECT_EQ (manager.currentName(), "Quarn Doom");
    // The embedded records do not set this property, and loading them must not bring it into the
    // state either.
    EXPECT_FALSE (processor.valueTreeState().state.hasProperty ("routing"));
}
} // namespace
} // namespace quarn::plugins::presets
