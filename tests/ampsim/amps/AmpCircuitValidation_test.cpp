/*
 * Checks the amp circuit validator by building small circuits, running it on them and comparing
 * everything it reports, as text, with an expected list. Circuits come from typed chains of nodes,
 * from extra nodes wired by hand, or from JSON. Each problem is reduced to the node's position in
 * the circuit plus its message, so the expected lists don't depend on generated ids. The
 * comparison is exact: a missing, extra, reworded or reordered problem fails the test. The last
 * tests also call the place ranking directly, on which the order of the blocks rests.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpCircuitValidation.h"
#include "support/AmpCircuitTestSupport.h"

namespace quarn::ampsim
{
namespace
{
using plugins::graph::Problem;

// Compared word for word with the validator's message, so a change of wording there has to be made
// here too.
const char* const wrongPlace = "Wrong place: preamp, then master, phase inverter, power stage, transformer, output.";
const char* const notConnected = "Not connected to the signal path.";

/** Problems as "index: message", the index of the node in the built chain, or "-" for the whole circuit. */
juce::StringArray describe (const std::vector<Problem>& problems, const juce::StringArray& ids)
{
    // A node id that is missing from ids prints as -1, since indexOf returns that when nothing
    // matches, so it can't be mistaken for "-", the mark of a problem without a node.
    juce::StringArray lines;

    for (auto& p : problems)
        lines.add ((p.nodeId.isEmpty() ? juce::String ("-") : juce::String (ids.indexOf (p.nodeId))) + ": " + p.message);

    return lines;
}

// Joins with the same newline as the described problems, so both sides of a comparison have one
// format. Entries may mix plain literals and prefixed juce::String values.
juce::String joined (const std::vector<juce::String>& lines)
{
    juce::StringArray all;
    for (auto& l : lines)
        all.add (l);
    return all.joinIntoString ("\n");
}

// Problems of the whole circuit are expected before those of single nodes, which follow in chain
// order. One node may have several problems, as the single-ended stage with six tubes does.
TEST (AmpCircuitValidation, ChainsAreCheckedInOrder)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> chain;
        // The value is a double because parameters can hold fractions, even where they select a
        // choice. Parameters not listed keep the defaults of a new node, and several cases depend
        // on those: the push-pull cases never set a topology.
        std::vector<std::pair<int, std::pair<const char*, double>>> settings; // node index, parameter, value
        // An empty list means the circuit must pass without a single problem.
        std::vector<juce::String> expected;
    };

    // Choice parameters are indices, not quantities: count 0 is one tube, 1 is two and 3 is six.
    // Fractions round to the nearest index, so class 1.6 becomes 2 (class B) and bias 0.5 becomes
    // 1 (cathode bias); cutting them off would give 1 and 0 and hide the conflict. A block out of
    // order is reported at the node whose rank drops: with the transformer (5) at node 3 and the
    // power stage (4) at node 4, node 4 gets the message. An open divider is reported at every
    // later node until a tube stage follows.
    const Case cases[] = {
        { "empty amp", { "input", "output" }, {}, { "-: The amp needs exactly one power stage.", "-: The preamp needs at least one tube stage." } },
        { "smallest push-pull amp", { "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" }, {}, {} },
        { "push-pull without inverter", { "input", "triode", "power-amp", "output-transformer", "output" }, {},
          { "2: A push-pull stage needs a phase inverter before it." } },
        { "single-ended in class AB", { "input", "triode", "power-amp", "output-transformer", "output" },
          { { 2, { "topology", 1 } }, { 2, { "count", 0 } } }, { "2: A single-ended stage can only run in class A." } },
        { "single-ended with four tubes", { "input", "triode", "power-amp", "output-transformer", "output" },
          { { 2, { "topology", 1 } }, { 2, { "operatingClass", 0 } } }, { "2: Single-ended: one tube, or two in parallel." } },
        { "single-ended in class A with one or two tubes", { "input", "triode", "power-amp", "output-transformer", "output" },
          { { 2, { "topology", 1 } }, { 2, { "operatingClass", 0 } }, { 2, { "count", 1 } } }, {} },
        { "single-ended six tubes in AB behind an inverter",
          { "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" },
          { { 3, { "topology", 1 } }, { 3, { "count", 3 } } },
          { "3: A single-ended stage has no phase inverter: remove it.", "3: A single-ended stage can only run in class A.",
            "3: Single-ended: one tube, or two in parallel." } },
        { "push-pull with one tube", { "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" },
          { { 3, { "count", 0 } } }, { "3: Push-pull needs an even number of tubes." } },
        { "class B with cathode bias", { "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" },
          { { 3, { "operatingClass", 2 } }, { 3, { "bias", 1 } } }, { "3: Class B does not work with cathode bias." } },
        { "choice indices are rounded", { "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" },
          { { 3, { "operatingClass", 1.6 } }, { 3, { "bias", 0.5 } } }, { "3: Class B does not work with cathode bias." } },
        { "divider before the master",
          { "input", "triode", "divider", "master", "phase-inverter", "power-amp", "output-transformer", "output" }, {},
          { "3: A voltage divider has to be followed by a tube stage.", "4: A voltage divider has to be followed by a tube stage.",
            "5: A voltage divider has to be followed by a tube stage.", "6: A voltage divider has to be followed by a tube stage.",
            "7: A voltage divider has to be followed by a tube stage." } },
        { "divider before a stage", { "input", "divider", "triode", "phase-inverter", "power-amp", "output-transformer", "output" }, {}, {} },
        { "follower behind a gain control",
          { "input", "triode", "gain-pot", "cathode-follower", "phase-inverter", "power-amp", "output-transformer", "output" }, {},
          { "3: A cathode follower has to sit directly behind a triode stage." } },
        { "follower behind a cold clipper",
          { "input", "cold-clipper", "cathode-follower", "phase-inverter", "power-amp", "output-transformer", "output" }, {}, {} },
        { "tone stack first", { "input", "tone-stack", "triode", "phase-inverter", "power-amp", "output-transformer", "output" }, {},
          { "1: Needs a tube stage before it." } },
        { "master between two triodes",
          { "input", "triode", "master", "triode", "phase-inverter", "power-amp", "output-transformer", "output" }, {},
          { juce::String ("3: ") + wrongPlace } },
        { "transformer before the power stage", { "input", "triode", "phase-inverter", "output-transformer", "power-amp", "output" }, {},
          { juce::String ("4: ") + wrongPlace } },
        { "chain ending early", { "input", "triode", "phase-inverter" }, {},
          { "-: The amp needs exactly one speaker output.", "-: The amp needs exactly one power stage.",
            "2: The chain ends here: connect it on to the speaker output." } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new document for each case keeps nodes and cables of the previous one out of the
        // result.
        test::AmpDocument amp;
        juce::StringArray ids;

        for (auto* type : c.chain)
        {
            const auto id = amp.doc.addNode (type, {});
            // The first node has nothing before it to connect to. The last entry of ids is still
            // the previous node here, so the new id may only be added after this step, or the node
            // would be wired to itself.
            if (! ids.isEmpty())
                amp.doc.connect ({ ids[ids.size() - 1], "out", id, "in" });
            ids.add (id);
        }

        // Runs once the whole chain exists, because the index of a setting is a position in ids.
        for (auto& [index, setting] : c.settings)
            amp.doc.setParameter (ids[index], setting.first, setting.second);

        juce::StringArray expected;
        for (auto& e : c.expected)
            expected.add (e);

        // A mismatch doesn't stop the loop, so one run shows all failing cases, each with its name
        // from the trace.
        EXPECT_EQ (describe (validateAmpCircuit (amp.doc), ids).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}

// Covers wiring that a plain chain can't express. Nodes off the signal path are expected to get
// only the "not connected" message, without further complaints about their order or neighbours.
TEST (AmpCircuitValidation, SplitsCirclesAndLooseNodes)
{
    {
        SCOPED_TRACE ("split");
        test::AmpDocument amp;
        auto ids = amp.chain ({ "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" });
        const auto side = amp.doc.addNode ("triode", {});
        const auto sideFollower = amp.doc.addNode ("cathode-follower", {});
        // The triode at index 1 already feeds the phase inverter, so this second cable from its
        // output makes the split.
        amp.doc.connect ({ ids[1], "out", side, "in" });
        amp.doc.connect ({ side, "out", sideFollower, "in" });
        // Added in this order, the side branch takes indices 6 and 7, which the expected messages
        // use.
        ids.add (side);
        ids.add (sideFollower);

        // The main chain itself draws no message: the path through the phase inverter still counts
        // as the signal path, and only the branch is left over.
        EXPECT_EQ (describe (validateAmpCircuit (amp.doc), ids).joinIntoString ("\n"),
                   joined ({ "-: An amp runs as one chain: a split signal path is not supported yet.",
                                        juce::String ("6: ") + notConnected, juce::String ("7: ") + notConnected }));
    }

    {
        SCOPED_TRACE ("circle");
        test::AmpDocument amp;
        // The board lets an input take one cable only, so a circle comes from a file.
        const auto text = R"({"schema":"quarn.amp-circuit","nodes":[
            {"id":"n1","type":"input"},{"id":"n2","type":"triode"},{"id":"n3","type":"phase-inverter"},
            {"id":"n4","type":"power-amp"},{"id":"n5","type":"output-transformer"},{"id":"n6","type":"output"}],
            "edges":[{"from":"n1","fromPort":"out","to":"n2","toPort":"in"},{"from":"n2","fromPort":"out","to":"n3","toPort":"in"},
                     {"from":"n3","fromPort":"out","to":"n4","toPort":"in"},{"from":"n4","fromPort":"out","to":"n5","toPort":"in"},
                     {"from":"n5","fromPort":"out","to":"n2","toPort":"in"}]})";
        // The comparison below means nothing without the loaded circuit, so a failed load ends the
        // test here.
        ASSERT_TRUE (amp.doc.loadJson (text).ok);
        const juce::StringArray ids { "n1", "n2", "n3", "n4", "n5", "n6" };

        // The cable from n5 leads back to n2, so the path never reaches the output n6, index 5.
        // The output still exists in the document, hence no message about a missing speaker
        // output.
        EXPECT_EQ (describe (validateAmpCircuit (amp.doc), ids).joinIntoString ("\n"),
                   joined ({ "-: The signal path runs in a circle. Feedback is part of the power stage, not a connection.",
                                        juce::String ("5: ") + notConnected }));
    }

    {
        SCOPED_TRACE ("no input");
        test::AmpDocument amp;
        const auto ids = amp.chain ({ "triode", "phase-inverter", "power-amp", "output-transformer", "output" });

        // Without an input there is no start for the signal path, so all five nodes count as
        // unconnected although they are wired to each other. The power stage and output are still
        // found, so neither is reported as missing.
        EXPECT_EQ (describe (validateAmpCircuit (amp.doc), ids).joinIntoString ("\n"),
                   joined ({ "-: The amp needs exactly one input.", juce::String ("0: ") + notConnected,
                                        juce::String ("1: ") + notConnected, juce::String ("2: ") + notConnected,
                                        juce::String ("3: ") + notConnected, juce::String ("4: ") + notConnected }));
    }
}

// An unknown block must not break the path: n3 sits between triode and phase inverter, and its
// unfamiliar port names "any" and "x" still carry the connection, so the nodes behind it stay
// connected. The loose n8 gets both messages, first the unknown type, then the missing connection.
TEST (AmpCircuitValidation, UnknownTypesAreReportedAndCountAsPreampBlocks)
{
    test::AmpDocument amp;
    const auto text = R"({"schema":"quarn.amp-circuit","name":"Future","nodes":[
        {"id":"n1","type":"input"},{"id":"n2","type":"triode"},{"id":"n3","type":"fuzz-face"},
        {"id":"n4","type":"phase-inverter"},{"id":"n5","type":"power-amp"},{"id":"n6","type":"output-transformer"},
        {"id":"n7","type":"output"},{"id":"n8","type":"psu"}],
        "edges":[{"from":"n1","fromPort":"out","to":"n2","toPort":"in"},{"from":"n2","fromPort":"out","to":"n3","toPort":"any"},
                 {"from":"n3","fromPort":"x","to":"n4","toPort":"in"},{"from":"n4","fromPort":"out","to":"n5","toPort":"in"},
                 {"from":"n5","fromPort":"out","to":"n6","toPort":"in"},{"from":"n6","fromPort":"out","to":"n7","toPort":"in"}]})";
    ASSERT_TRUE (amp.doc.loadJson (text).ok);

    const juce::StringArray ids { "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8" };
    EXPECT_EQ (describe (validateAmpCircuit (amp.doc), ids).joinIntoString ("\n"),
               joined ({ "2: Unknown component (made with a newer version?).", "7: Unknown component (made with a newer version?).",
                                    juce::String ("7: ") + notConnected }));

    // Rank 1 is the preamp's, which is why the unknown block after the triode causes no
    // wrong-place message above. An empty type falls back to the same rank.
    EXPECT_EQ (ampPlaceRank ("fuzz-face"), 1);
    EXPECT_EQ (ampPlaceRank (""), 1);
}

// Ranks may stay equal or rise along a chain but not fall. Preamp blocks share rank 1, so their
// order among themselves is left to other rules, such as the one for dividers.
TEST (AmpCircuitValidation, PlaceRanks)
{
    const std::pair<const char*, int> ranks[] = {
        { "input", 0 }, { "triode", 1 }, { "cold-clipper", 1 }, { "cathode-follower", 1 }, { "gain-pot", 1 }, { "tone-stack", 1 },
        { "divider", 1 }, { "master", 2 }, { "phase-inverter", 3 }, { "power-amp", 4 }, { "output-transformer", 5 }, { "output", 6 },
    };

    // The type is added to the failure text, as the two numbers alone wouldn't show which entry is
    // wrong.
    for (auto& [type, rank] : ranks)
        EXPECT_EQ (ampPlaceRank (type), rank) << type;
}

} // namespace
} // namespace quarn::ampsim
