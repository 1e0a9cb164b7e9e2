/*
 * Checks a store that holds, for each model, an ordered list of part ids with their values, and
 * the one-line JSON document that packs several such stores by device name. Edits go in through
 * set() or fromVar() and come out through editsOf(), toVar() or the document text, which is then
 * read back and compared. Input that cannot be used is expected to vanish quietly, leaving the
 * usable rest. The last tests pin down equality and the tolerance for a value that counts as
 * unchanged.
 */
#include <gtest/gtest.h>

#include "ampsim/CircuitEdits.h"

#include <limits>

namespace quarn::ampsim
{
namespace
{
// Parses a literal and reports it when it is not valid JSON. Without that check a typo would yield
// a void value, and the cases that expect an empty result would pass for the wrong reason.
juce::var json (const char* text)
{
    juce::var value;
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text), value).wasOk()) << text;
    return value;
}

// Flattens a model's edits to "id=value" items in stored order, so a single string comparison
// covers ids, values and order. A model without edits gives an empty string.
juce::String listOf (const CircuitEdits& edits, const juce::String& model)
{
    juce::StringArray items;
    for (const auto& e : edits.editsOf (model))
        items.add (e.id + "=" + juce::String (e.value));
    return items.joinIntoString (" ");
}

TEST (CircuitEdits, SetOverwritesInPlaceAndRemoveErasesEmptyModels)
{
    CircuitEdits edits;
    EXPECT_TRUE (edits.empty());

    edits.set ("amp", "ch0.s0.ra", 1.0);
    edits.set ("amp", "ch0.s1.rk", 2.0);
    // Setting a known id again must replace the value in its slot. Erasing and appending would
    // give "ch0.s1.rk=2 ch0.s0.ra=3" below.
    edits.set ("amp", "ch0.s0.ra", 3.0);
    edits.set ("other", "psu.rect", 1.0);
    EXPECT_EQ (listOf (edits, "amp"), "ch0.s0.ra=3 ch0.s1.rk=2");
    EXPECT_TRUE (edits.contains ("amp", "ch0.s1.rk"));
    EXPECT_FALSE (edits.contains ("amp", "psu.rect"));

    edits.remove ("amp", "ch0.s0.ra");
    edits.remove ("missing", "ch0.s0.ra");
    EXPECT_EQ (listOf (edits, "amp"), "ch0.s1.rk=2");

    edits.remove ("amp", "ch0.s1.rk");
    EXPECT_TRUE (edits.editsOf ("amp").empty());
    EXPECT_FALSE (edits.toVar().hasProperty ("amp"));
    // Only "other" may remain: the emptied "amp" is gone, and removing from "missing" earlier did
    // not create an entry.
    EXPECT_EQ (edits.entries().size(), 1u);

    edits.clearModel ("other");
    EXPECT_TRUE (edits.empty());
}

TEST (CircuitEdits, JsonFormRoundTripsInKeyOrder)
{
    CircuitEdits edits;
    EXPECT_EQ (juce::JSON::toString (edits.toVar(), true), "{}");

    edits.set ("zeta", "ot.low", 55.5);
    edits.set ("Alpha", "ch1.tone.c1", 4.7e-10);
    edits.set ("alpha", "psu.rect", 2.0);
    edits.set ("alpha", "pa.vb", 480.0);
    // The model exists but the id does not, so "zeta" must keep its single edit and still count
    // among the three keys below.
    edits.remove ("zeta", "nothing");

    const auto form = edits.toVar();
    const auto& properties = form.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "Alpha"); // by code point: upper case first
    EXPECT_EQ (properties.getName (1).toString(), "alpha");
    EXPECT_EQ (properties.getName (2).toString(), "zeta");
    // Models are sorted, but the edits inside one are not: "psu.rect" was set first and holds
    // index 0, so "pa.vb" is at 1. Sorting by id would swap them.
    EXPECT_EQ (form["alpha"][1]["id"].toString(), "pa.vb");
    EXPECT_EQ ((double) form["alpha"][1]["value"], 480.0);

    CircuitEdits back;
    // Going through text, not just through the var, also tests how numbers are printed and parsed,
    // down to 4.7e-10.
    back.fromVar (juce::JSON::parse (juce::JSON::toString (form)));
    EXPECT_TRUE (back == edits);
    EXPECT_EQ (listOf (back, "alpha"), "psu.rect=2 pa.vb=480");
}

TEST (CircuitEdits, FromVarSkipsWhatIsMalformed)
{
    struct Case
    {
        const char* what;
        juce::var input;
        const char* expected; // model=list;model=list
    };

    // Elements are judged one by one. In the mixed row the 1, the [2] and the text-valued "b" drop
    // out, while "a" and "c" stay in order. Bools and numeric texts are not converted to values,
    // yet a numeric id is taken as text, so 7 becomes "7". A model left with no edits gets no
    // entry. Unlike set(), reading does not merge repeated ids.
    const Case cases[] = {
        { "void", juce::var(), "" },
        { "a number", juce::var (3), "" },
        { "an array", json (R"([{"id": "a", "value": 1}])"), "" },
        { "only an empty array", json (R"({"m": []})"), "" },
        { "an empty id", json (R"({"m": [{"id": "", "value": 1}]})"), "" },
        { "a missing id", json (R"({"m": [{"value": 1}]})"), "" },
        { "a bool value", json (R"({"m": [{"id": "a", "value": true}]})"), "" },
        { "a numeric text", json (R"({"m": [{"id": "a", "value": "3"}]})"), "" },
        { "a null value", json (R"({"m": [{"id": "a", "value": null}]})"), "" },
        { "a property that is no array", json (R"({"m": {"id": "a", "value": 1}, "n": 5})"), "" },
        { "an integer value", json (R"({"m": [{"id": "a", "value": 3}]})"), "m=a=3" },
        { "good elements among bad ones", json (R"({"m": [1, {"id": "a", "value": 0.5}, [2], {"id": "b", "value": "x"}, {"id": "c", "value": -2}]})"), "m=a=0.5 c=-2" },
        { "duplicates keep text order", json (R"({"m": [{"id": "a", "value": 1}, {"id": "a", "value": 2}]})"), "m=a=1 a=2" },
        { "a numeric id", json (R"({"m": [{"id": 7, "value": 1}]})"), "m=7=1" },
    };

    for (const auto& c : cases)
    {
        CircuitEdits edits;
        // An edit from before the call shows that fromVar() replaces the contents instead of
        // merging. If it survived, "previous=x=1" would turn up in the result, even for void
        // input.
        edits.set ("previous", "x", 1.0);
        edits.fromVar (c.input);

        juce::StringArray models;
        for (const auto& [model, list] : edits.entries())
            models.add (model + "=" + listOf (edits, model));
        EXPECT_EQ (models.joinIntoString (";"), c.expected) << c.what;
    }

    // 5000000000 does not fit in 32 bits, so JUCE parses it as a 64-bit integer var, a different
    // type from the 3 in the table. Both must be accepted as numbers.
    CircuitEdits large;
    large.fromVar (json (R"({"m": [{"id": "a", "value": 5000000000}]})"));
    ASSERT_EQ (large.editsOf ("m").size(), 1u);
    EXPECT_EQ (large.editsOf ("m")[0].value, 5.0e9);
}

TEST (CircuitEdits, EqualityIsOrderSensitive)
{
    CircuitEdits a, b;
    EXPECT_TRUE (a == b);

    a.set ("m", "x", 1.0);
    a.set ("m", "y", 2.0);
    b.set ("m", "y", 2.0);
    b.set ("m", "x", 1.0);
    EXPECT_FALSE (a == b);

    CircuitEdits c = a;
    EXPECT_TRUE (a == c);
    c.set ("m", "y", 2.5);
    EXPECT_FALSE (a == c);
    // Putting 2.0 back undoes the first difference, so the extra model "n" alone must make the two
    // unequal.
    c.set ("m", "y", 2.0);
    c.set ("n", "y", 2.0);
    EXPECT_FALSE (a == c);

    // NaN differs from itself, and the comparison must not take a shortcut for the same object.
    // Code that uses == to detect changes will therefore see one whenever a NaN is stored.
    CircuitEdits nan;
    nan.set ("m", "x", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE (nan == nan);
}

// At 100000 a deviation of 0.00005 passes and 0.0002 does not, so the limit scales with the
// factory value at roughly one part in 1e9. Such a limit shrinks to nothing at a factory value of
// 0, where a tiny absolute one has to take over: 1e-22 passes, 1e-20 fails.
TEST (CircuitEdits, FactoryToleranceIsRelative)
{
    EXPECT_TRUE (equalsFactoryValue (100000.0 * (1.0 + 0.5e-9), 100000.0));
    EXPECT_FALSE (equalsFactoryValue (100000.0 * (1.0 + 2e-9), 100000.0));
    EXPECT_TRUE (equalsFactoryValue (22e-9 * (1.0 - 0.9e-9), 22e-9));
    EXPECT_TRUE (equalsFactoryValue (1e-22, 0.0));
    EXPECT_FALSE (equalsFactoryValue (1e-20, 0.0));
}

} // namespace
} // namespace quarn::ampsim

namespace quarn::ampsim
{
namespace
{
TEST (CircuitEditsDocument, WritesOneLineWithTheDevicesThatHaveEdits)
{
    CircuitEdits amp, fuzz, none;
    amp.set ("plexi-100", "ch0.s0.ra", 150000.0);
    amp.set ("custom", "psu.sag", 0.5);
    fuzz.set ("fuzz-face", "r1", 4700.0);

    // With no edits on any device the text is empty, not a document with an empty device list.
    EXPECT_TRUE (circuitEditsDocument ({ { "amp", none }, { "fuzz", none } }).isEmpty());

    const auto text = circuitEditsDocument ({ { "amp", amp }, { "amp2", none }, { "fuzz", fuzz } });
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto document = juce::JSON::parse (text);
    const auto& keys = document.getDynamicObject()->getProperties();
    ASSERT_EQ (keys.size(), 3);
    EXPECT_EQ (keys.getName (0).toString(), "schema");
    EXPECT_EQ (keys.getName (1).toString(), "version");
    EXPECT_EQ (keys.getName (2).toString(), "devices");
    EXPECT_EQ (document["schema"].toString(), "quarn-rig-circuit-edits");
    EXPECT_EQ ((int) document["version"], 1);

    const auto& devices = document["devices"].getDynamicObject()->getProperties();
    ASSERT_EQ (devices.size(), 2);
    EXPECT_EQ (devices.getName (0).toString(), "amp"); // in the order given
    EXPECT_EQ (devices.getName (1).toString(), "fuzz");
    // Inside a device the models are sorted again: "custom" comes first although "plexi-100" was
    // set before it.
    EXPECT_EQ (document["devices"]["amp"].getDynamicObject()->getProperties().getName (0).toString(), "custom");

    const auto back = readCircuitEditsDocument (text);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_TRUE (back.at ("amp") == amp);
    EXPECT_TRUE (back.at ("fuzz") == fuzz);
}

TEST (CircuitEditsDocument, ForeignNewerAndDamagedDocumentsHoldNothing)
{
    struct Case
    {
        const char* what;
        const char* text;
        size_t devices;
    };

    // Versions are compared as whole numbers up to 1, so 1.5 passes as 1 and an absent version as
    // 0. 1e300 lies outside the range of int and has to be refused before any conversion. In the
    // last row "amp" loses both of its edits and with them its entry, leaving only "fuzz" to be
    // counted.
    const Case cases[] = {
        { "empty", "", 0 },
        { "not JSON", "{\"schema\": ", 0 },
        { "an array", "[1, 2]", 0 },
        { "another program's schema", R"({"schema": "other", "version": 1, "devices": {"amp": {"m": [{"id": "a", "value": 1}]}}})", 0 },
        { "a newer version", R"({"schema": "quarn-rig-circuit-edits", "version": 2, "devices": {"amp": {"m": [{"id": "a", "value": 1}]}}})", 0 },
        { "a huge version", R"({"schema": "quarn-rig-circuit-edits", "version": 1e300, "devices": {"amp": {"m": [{"id": "a", "value": 1}]}}})", 0 },
        { "version 1.5 reads as 1", R"({"schema": "quarn-rig-circuit-edits", "version": 1.5, "devices": {"amp": {"m": [{"id": "a", "value": 1}]}}})", 1 },
        { "a missing version reads as 0", R"({"schema": "quarn-rig-circuit-edits", "devices": {"amp": {"m": [{"id": "a", "value": 1}]}}})", 1 },
        { "devices that are no object", R"({"schema": "quarn-rig-circuit-edits", "version": 1, "devices": [1]})", 0 },
        { "a device without usable edits", R"({"schema": "quarn-rig-circuit-edits", "version": 1, "devices": {"amp": {"m": [{"id": "a", "value": "4700"}, {"id": "b", "value": true}]}, "fuzz": {"f": [{"id": "r1", "value": 4700}]}}})", 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readCircuitEditsDocument (juce::String::fromUTF8 (c.text)).size(), c.devices) << c.what;

    // Index 9 is the last row, the device without usable edits. Rows inserted before it shift this
    // index.
    const auto kept = readCircuitEditsDocument (cases[9].text);
    ASSERT_EQ (kept.count ("fuzz"), 1u);
    EXPECT_EQ (kept.at ("fuzz").editsOf ("f")[0].value, 4700.0);
}
} // namespace
} // namespace quarn::ampsim
