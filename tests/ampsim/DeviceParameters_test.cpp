/*
 * Checks that one table of specs both creates a device's host parameters and later reads their
 * values by index. The table is first added to a layout, from which the state is built, and then
 * attached to that state; until then each index gives its fixed unattached value. Ids are made of
 * the device name, a dot and the spec's own id, which lets attaching find the right parameters.
 */
#include <gtest/gtest.h>

#include "support/BareProcessor.h"

#include "ampsim/DeviceParameters.h"

#include <memory>
#include <stdexcept>

namespace quarn::ampsim
{
namespace
{
using P = ParameterSpec;

/** One table with every kind, unattached values that differ from the defaults and a
    choice hidden from automation. */
DeviceParameters exampleTable()
{
    // In each row the default comes before the unattached value: "drive" has 6 and 5. For a choice
    // both are indices, so "mode" defaults to 2, "Tube", and reads 1, "Tape", while unattached.
    return DeviceParameters ("dev2", { P::knob ("drive", "Drive", 6.0f, 5.0f),
                                       P::number ("time", "Time", { 10.0f, 2000.0f, 1.0f, 0.4f }, 380.0f, "ms", 100.0f),
                                       P::choice ("mode", "Mode", { "Digital", "Tape", "Tube" }, 2, 1.0f),
                                       P::toggle ("on", "On", true, false),
                                       P::choice ("engine", "Engine", { "A", "B" }, 1, 0.0f).notAutomatable() });
}

struct StateOf
{
    explicit StateOf (const DeviceParameters& table)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        table.addTo (layout);
        state = std::make_unique<juce::AudioProcessorValueTreeState> (owner, nullptr, "PARAMETERS", std::move (layout));
    }

    // Throws on an unknown id, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    juce::RangedAudioParameter& operator[] (const juce::String& id) const
    {
        auto* p = state->getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("no parameter " + id).toStdString());
        return *p;
    }

    // Declared before the state, which refers to it; members are destroyed in reverse order, so
    // the state goes first.
    test::BareProcessor owner;
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
};

// JUCE gives the default normalised to 0..1, so it is converted back to the parameter's own units.
float defaultOf (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }

TEST (DeviceParameters, TheTableMakesEachKindWithItsIdRangeDefaultUnitAndChoices)
{
    const auto table = exampleTable();
    const StateOf s (table);
    ASSERT_EQ (s.owner.getParameters().size(), table.size());

    struct Expected
    {
        const char* id;
        float start, end, interval, skew, defaultValue;
        const char* unit;
        bool automatable;
    };
    // Rows must follow the table's order, as they are matched by index. A choice spans 0 to its
    // count minus one, so three names give an end of 2.
    const Expected cases[] = {
        { "dev2.drive", 0.0f, 10.0f, 0.1f, 1.0f, 6.0f, "", true },
        { "dev2.time", 10.0f, 2000.0f, 1.0f, 0.4f, 380.0f, "ms", true },
        { "dev2.mode", 0.0f, 2.0f, 1.0f, 1.0f, 2.0f, "", true },
        { "dev2.on", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true },
        { "dev2.engine", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", false },
    };
    for (int i = 0; i < table.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);
        EXPECT_EQ (table.id (i), c.id);
        auto& p = s[c.id];
        EXPECT_EQ (s.owner.getParameters()[i], &p) << "parameters follow the table's order";
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, c.start);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, c.end);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().interval, c.interval);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().skew, c.skew);
        // A tolerance is needed because the default passes through the normalised range and back,
        // which for "time" includes a skew of 0.4.
        EXPECT_NEAR (defaultOf (p), c.defaultValue, 1e-4f);
        EXPECT_EQ (p.getLabel(), c.unit);
        EXPECT_EQ (p.isAutomatable(), c.automatable);
    }
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&s["dev2.drive"]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&s["dev2.on"]), nullptr);
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&s["dev2.mode"]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Digital", "Tape", "Tube" }));
    auto* engine = dynamic_cast<juce::AudioParameterChoice*> (&s["dev2.engine"]);
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->choices, juce::StringArray ({ "A", "B" }));
}

TEST (DeviceParameters, ValuesAreTheUnattachedOnesUntilAttachedThenFollowTheState)
{
    auto table = exampleTable();
    const float unattached[] = { 5.0f, 100.0f, 1.0f, 0.0f, 0.0f };
    for (int i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table.raw (i), nullptr);
        EXPECT_FLOAT_EQ (table.value (i), unattached[i]) << table.id (i);
    }

    // Attached, each index reads its own parameter: its default first, then what the host sets.
    const StateOf s (table);
    table.attach (*s.state);
    const float defaults[] = { 6.0f, 380.0f, 2.0f, 1.0f, 1.0f };
    // Each differs from its default, so an index that did not follow its parameter would be
    // noticed.
    const float moved[] = { 2.5f, 1500.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < table.size(); ++i)
    {
        // Attached, the table holds the state's own value pointer, so the state must live as long
        // as the table is read.
        EXPECT_EQ (table.raw (i), s.state->getRawParameterValue (table.id (i)));
        EXPECT_NEAR (table.value (i), defaults[i], 1e-3f) << table.id (i);
        auto& p = s[table.id (i)];
        p.setValueNotifyingHost (p.convertTo0to1 (moved[i]));
        EXPECT_NEAR (table.value (i), moved[i], 1e-3f) << table.id (i);
    }

    // A state without the device's parameters leaves them unattached.
    DeviceParameters other ("other", { P::knob ("drive", "Drive", 6.0f, 5.0f) });
    // The id looked up here is "other.drive", which this state lacks although it has "dev2.drive".
    other.attach (*s.state);
    EXPECT_EQ (other.raw (0), nullptr);
    EXPECT_FLOAT_EQ (other.value (0), 5.0f);
}

TEST (DeviceParameters, ATableLongerThanTheLimitIsRefused)
{
    std::vector<ParameterSpec> table;
    for (int i = 0; i < DeviceParameters::maxParameters; ++i)
        table.push_back (P::knob ("k" + juce::String (i), "K", 5.0f, (float) i));
    // Exactly the limit is still accepted. Each knob's unattached value is its index, so reading
    // the last one shows that it was kept in its place.
    const DeviceParameters longest ("dev", table);
    EXPECT_FLOAT_EQ (longest.value (DeviceParameters::maxParameters - 1), (float) (DeviceParameters::maxParameters - 1));

    table.push_back (P::knob ("extra", "Extra", 5.0f, 0.0f));
    EXPECT_THROW (DeviceParameters ("dev", table), std::length_error);
}

} // namespace
} // namespace quarn::ampsim
