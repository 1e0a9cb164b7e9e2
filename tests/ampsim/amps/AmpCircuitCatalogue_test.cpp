/*
 * Pins the catalogue of amp circuit nodes: its types, ports and limits, its parameters with their
 * ranges, and the values an amp circuit document reads through it. The first tests look at the
 * catalogue alone. The later ones add nodes to a document or load JSON into it, then read values
 * back with ampChoice and ampParameter, which use catalogue defaults for what isn't set and bring
 * loaded numbers into range. Choice parameters hold an index into their list, so the order of a
 * list is part of what saved documents mean.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "support/AmpCircuitTestSupport.h"

namespace quarn::ampsim
{
namespace
{
using plugins::graph::findNodeInfo;
using plugins::graph::NodeType;

TEST (AmpCircuitCatalogue, TwelveTypesInOrderWithTheirPortsAndLimits)
{
    struct Row
    {
        const char* type;
        const char* category;
        const char* icon;
        // -1 means no limit; otherwise this is how many nodes of the type one document may hold.
        int maxCount;
        // Only the number of parameters, so adding one to a type means changing its row.
        int parameters;
    };

    const Row rows[] = {
        { "input", "Input and output", "node-icon/amp/input", 1, 1 },
        { "triode", "Preamp", "node-icon/amp/triode-12ax7", -1, 13 },
        { "cold-clipper", "Preamp", "node-icon/amp/cold-clipper", -1, 13 },
        { "cathode-follower", "Preamp", "node-icon/amp/cathode-follower", -1, 1 },
        { "gain-pot", "Preamp", "node-icon/amp/gain-pot", 1, 3 },
        { "tone-stack", "Preamp", "node-icon/amp/tone-stack", 1, 8 },
        { "divider", "Networks", "node-icon/amp/divider", -1, 4 },
        { "master", "Power amp", "node-icon/amp/volume-pot", 1, 1 },
        { "phase-inverter", "Power amp", "node-icon/amp/pi-long-tail", 1, 2 },
        { "power-amp", "Power amp", "node-icon/amp/power-push-pull", 1, 15 },
        { "output-transformer", "Power amp", "node-icon/amp/output-transformer", 1, 2 },
        { "output", "Input and output", "node-icon/amp/output", 1, 0 },
    };

    const auto& catalogue = ampCircuitCatalogue();
    // Rows are matched by position, so the order of the catalogue is pinned too, and the sizes
    // must agree before the loop indexes both.
    ASSERT_EQ (catalogue.size(), std::size (rows));

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& t = catalogue[i];
        const auto& row = rows[i];
        SCOPED_TRACE (row.type);
        EXPECT_EQ (t.type, row.type);
        EXPECT_EQ (t.category, row.category);
        EXPECT_EQ (t.icon, row.icon);
        EXPECT_EQ (t.maxCount, row.maxCount);
        EXPECT_EQ ((int) t.parameters.size(), row.parameters);
        EXPECT_FALSE (t.title.isEmpty());
        EXPECT_FALSE (t.help.isEmpty());

        // Ports are folded into one text such as "in:in,out:out", which compares their ids,
        // directions and order in one step.
        juce::StringArray ports;
        for (auto& p : t.ports)
            ports.add (p.id + (p.isInput ? ":in" : ":out"));

        const juce::String expected = t.type == "input" ? "out:out" : t.type == "output" ? "in:in" : "in:in,out:out";
        EXPECT_EQ (ports.joinIntoString (","), expected);
    }

    // Each category is listed once, where it first appears. "Input and output" therefore comes
    // first, although the last row belongs to it too.
    EXPECT_EQ (plugins::graph::nodeCategories (catalogue).joinIntoString ("|"), "Input and output|Preamp|Networks|Power amp");

    // The lookup needs the exact type id: "Triode" with a capital is as unknown as an empty text,
    // and both give a null pointer.
    for (auto* unknown : { "psu", "load", "", "Triode", "pa" })
        EXPECT_EQ (findNodeInfo (catalogue, unknown), nullptr) << unknown;
}

TEST (AmpCircuitCatalogue, EveryParameterHoldsItsDefaultAndChoicesSpanTheirList)
{
    for (auto& t : ampCircuitCatalogue())
    {
        // Starts empty for each type, so an id must be unique within its type but may return in
        // another, as "tube" does in triode and power-amp.
        juce::StringArray ids;

        for (auto& p : t.parameters)
        {
            SCOPED_TRACE ((t.type + "." + p.id).toStdString());
            EXPECT_FALSE (ids.contains (p.id));
            ids.add (p.id);
            EXPECT_LE (p.minimum, p.defaultValue);
            EXPECT_LE (p.defaultValue, p.maximum);
            EXPECT_TRUE (p.knobLabel.isEmpty());

            // A choice is stored as a number that indexes the list, so five choices run from 0 to
            // 4 and the default must be whole. Units and a logarithmic scale have no meaning for
            // an index.
            if (! p.choices.isEmpty())
            {
                EXPECT_EQ (p.minimum, 0.0);
                EXPECT_EQ (p.maximum, p.choices.size() - 1.0);
                EXPECT_TRUE (p.unit.isEmpty());
                EXPECT_FALSE (p.logarithmic);
                EXPECT_EQ (p.defaultValue, std::round (p.defaultValue));
            }
        }
    }

    const auto* power = findNodeInfo (ampCircuitCatalogue(), "power-amp");
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->findParameter ("tube")->choices, powerTubeNames);
    EXPECT_EQ (power->findParameter ("count")->choices, powerTubeCounts);
    EXPECT_EQ (power->findParameter ("operatingClass")->choices[1], "AB");
    EXPECT_TRUE (power->findParameter ("matching")->expert);
    EXPECT_FALSE (power->findParameter ("rectifier")->expert);
    EXPECT_EQ (findNodeInfo (ampCircuitCatalogue(), "triode")->findParameter ("tube")->choices, preampTubeNames);
}

TEST (AmpCircuitCatalogue, ColdClipperDiffersFromTriodeOnlyInTwoDefaults)
{
    const auto& triode = *findNodeInfo (ampCircuitCatalogue(), "triode");
    const auto& cold = *findNodeInfo (ampCircuitCatalogue(), "cold-clipper");
    // Asserted because the loop reads both lists with the same index.
    ASSERT_EQ (triode.parameters.size(), cold.parameters.size());

    for (size_t i = 0; i < triode.parameters.size(); ++i)
    {
        const auto& a = triode.parameters[i];
        const auto& b = cold.parameters[i];
        SCOPED_TRACE (a.id.toStdString());
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.minimum, b.minimum);
        EXPECT_EQ (a.maximum, b.maximum);
        EXPECT_EQ (a.expert, b.expert);
        EXPECT_EQ (a.logarithmic, b.logarithmic);

        // Comparing pairs checks both types' defaults at once and prints all the numbers on a
        // failure: 1500 against 39000 ohms, and the bypass on against off.
        if (a.id == "cathodeResistorOhms")
            EXPECT_EQ (std::make_pair (a.defaultValue, b.defaultValue), std::make_pair (1500.0, 39000.0));
        else if (a.id == "cathodeBypass")
            EXPECT_EQ (std::make_pair (a.defaultValue, b.defaultValue), std::make_pair (1.0, 0.0));
        else
            EXPECT_EQ (a.defaultValue, b.defaultValue);
    }
}

TEST (AmpCircuitCatalogue, DocumentKeepsMaximumCountsAndReadsDefaults)
{
    test::AmpDocument amp;
    auto& doc = amp.doc;

    // addNode returns the new node's id, or an empty text when it refuses. The second gain pot is
    // over its limit of one.
    EXPECT_TRUE (doc.addNode ("gain-pot", {}).isNotEmpty());
    EXPECT_TRUE (doc.addNode ("gain-pot", {}).isEmpty());

    for (auto* type : { "input", "tone-stack", "master", "phase-inverter", "power-amp", "output-transformer", "output" })
    {
        EXPECT_TRUE (doc.addNode (type, {}).isNotEmpty()) << type;
        EXPECT_TRUE (doc.addNode (type, {}).isEmpty()) << type;
    }

    // Five of each is well past any limit of one and shows that -1 really leaves the number open.
    for (auto* type : { "triode", "cold-clipper", "cathode-follower", "divider" })
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (doc.addNode (type, {}).isNotEmpty()) << type;

    EXPECT_TRUE (doc.addNode ("psu", {}).isEmpty());

    // Values never set read as the defaults: a British tone stack and a push-pull
    // stage of four 6L6GC in class AB with fixed bias.
    const auto tone = doc.nodes()[2].id;
    ASSERT_EQ (amp.typeOf (tone), "tone-stack");
    // Drops the stored values, so the read below has to fall back to the catalogue. The null
    // argument means that no undo manager records the change.
    doc.nodeTree (tone).getChildWithName ("Parameters").removeAllProperties (nullptr);
    EXPECT_EQ (ampChoice (doc, tone, "preset"), 2);

    const auto power = doc.nodes()[5].id;
    ASSERT_EQ (amp.typeOf (power), "power-amp");
    doc.nodeTree (power).getChildWithName ("Parameters").removeAllProperties (nullptr);
    EXPECT_EQ (ampChoice (doc, power, "topology"), 0);
    EXPECT_EQ (powerTubeNames[ampChoice (doc, power, "tube")], "6L6GC");
    // The choice is an index and not the number of tubes, so it is turned into a count before the
    // comparison.
    EXPECT_EQ (powerTubeCountOf (ampChoice (doc, power, "count")), 4);
    EXPECT_EQ (ampChoice (doc, power, "operatingClass"), 1);
    EXPECT_EQ (ampChoice (doc, power, "bias"), 0);
}

TEST (AmpCircuitCatalogue, LoadedValuesReachTheEngineInsideTheirRanges)
{
    struct Case
    {
        const char* type;
        const char* parameter;
        // Pasted into the document as it stands, so a text value brings its own quotes and arrays
        // or objects are possible too.
        const char* json;
        double expected;
    };

    // Numbers are brought into the parameter's range: 1e300 volts becomes 4.0 and -3 becomes 0.1.
    // Text is read as a number, so "2.5" works and "volts" ends at the minimum, while "1e999", too
    // large for a double, gives 1.0 and not the upper limit. Choices are also rounded: 2.6 becomes
    // 3, and 17 becomes the last index, 4.
    const Case cases[] = {
        { "input", "inputVolts", "1e300", 4.0 },
        { "input", "inputVolts", "-3", 0.1 },
        { "input", "inputVolts", "\"2.5\"", 2.5 },
        { "input", "inputVolts", "\"volts\"", 0.1 },
        { "input", "inputVolts", "\"1e999\"", 1.0 },
        { "input", "inputVolts", "true", 1.0 },
        { "input", "inputVolts", "[1, 2]", 0.1 },
        { "input", "inputVolts", "{\"a\": 1}", 0.1 },
        { "triode", "tube", "4.4", 4.0 },
        { "triode", "tube", "17", 4.0 },
        { "triode", "tube", "-2", 0.0 },
        { "triode", "plateResistorOhms", "0", 10000.0 },
        { "power-amp", "count", "2.6", 3.0 },
        { "power-amp", "toleranceSeed", "-1e20", 1.0 },
        { "power-amp", "topology", "5", 1.0 },
        { "tone-stack", "c1", "1", 1e-8 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + "." + c.parameter + " = " + c.json);
        test::AmpDocument amp;
        const auto text = juce::String (R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1","type":")") + c.type
                          + R"(","parameters":{")" + c.parameter + "\":" + c.json + "}}]}";
        // Loading succeeds even with a value of the wrong type or out of range. Such values are
        // dealt with when they are read, so one bad number doesn't cost the whole document.
        ASSERT_TRUE (amp.doc.loadJson (text).ok);
        EXPECT_DOUBLE_EQ (ampParameter (amp.doc, "n1", c.parameter), c.expected);
    }

    test::AmpDocument amp;
    amp.chain ({ "input" });
    // Asking for an unknown parameter or a node that isn't there gives 0.0, so a mistyped id shows
    // up as a zero and not as an error.
    EXPECT_EQ (ampParameter (amp.doc, "n1", "noSuchParameter"), 0.0);
    EXPECT_EQ (ampParameter (amp.doc, "n9", "inputVolts"), 0.0);
}

} // namespace
} // namespace quarn::ampsim
