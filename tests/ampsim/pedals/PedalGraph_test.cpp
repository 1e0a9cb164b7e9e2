/*
 * Builds small pedal graphs in memory and checks what is made from them: the problem list of
 * validatePedalGraph, the program of compilePedalGraph and the node text of describePedalNode.
 * PedalDoc holds the document. Its helpers either go through the document's own calls or write
 * straight into the value tree, where those calls would refuse the content. Problem lists are
 * compared whole, so wording and order both count. The compile tests find blocks by their place in
 * the chain, counted from the input at 0.
 */
#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "plugins/graph/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::GraphDocument;
using plugins::graph::Problem;

struct PedalDoc
{
    // Declared before doc, which takes its address: members are destroyed in reverse order, so the
    // manager outlives the document.
    juce::UndoManager undo;
    GraphDocument doc { "quarn.pedal-circuit", pedalNodeTypes(), &undo };

    PedalDoc() { doc.clear(); }

    juce::String add (const juce::String& type)
    {
        return doc.addNode (type, { 0.0f, 0.0f });
    }

    // ASSERT_TRUE needs a function that returns void. On failure it leaves only this helper, so
    // the calling test runs on with the cable missing.
    void wire (const juce::String& from, const juce::String& to) { ASSERT_TRUE (doc.connect ({ from, "out", to, "in" })); }

    /** A chain of the types in order, wired out -> in; returns the node ids. */
    std::vector<juce::String> chain (std::initializer_list<const char*> types)
    {
        std::vector<juce::String> ids;
        for (auto* t : types)
        {
            ids.push_back (add (t));
            // From the second node on, the last two ids are joined: three types give two cables, a
            // single type gives none.
            if (ids.size() > 1)
                wire (ids[ids.size() - 2], ids.back());
        }
        return ids;
    }

    /** Writes a value past the document's own range check, as a loaded file could. */
    void store (const juce::String& nodeId, const juce::String& parameterId, double value)
    {
        // The null undo manager means this write leaves no undo step.
        doc.nodeTree (nodeId).getChildWithName (GraphDocument::Ids::parameters).setProperty (parameterId, value, nullptr);
    }

    /** A cable the builder would refuse (into a port the type lacks), as a file could hold. */
    void rawWire (const juce::String& from, const juce::String& to)
    {
        // Holds the same four fields that wire() hands to connect, but no port check runs on them.
        juce::ValueTree edge (GraphDocument::Ids::edge);
        edge.setProperty (GraphDocument::Ids::from, from, nullptr);
        edge.setProperty (GraphDocument::Ids::fromPort, "out", nullptr);
        edge.setProperty (GraphDocument::Ids::to, to, nullptr);
        edge.setProperty (GraphDocument::Ids::toPort, "in", nullptr);
        doc.edgesTree().appendChild (edge, nullptr);
    }

    /** A node of a type the catalogue does not know, as a newer version could save. */
    juce::String addForeign (const juce::String& type)
    {
        // The type goes in unchecked, so this also serves to add a known type beyond its permitted
        // count.
        const auto id = doc.allocateNodeId();
        juce::ValueTree node (GraphDocument::Ids::node);
        node.setProperty (GraphDocument::Ids::id, id, nullptr);
        node.setProperty (GraphDocument::Ids::type, type, nullptr);
        node.appendChild (juce::ValueTree (GraphDocument::Ids::parameters), nullptr);
        doc.nodesTree().appendChild (node, nullptr);
        return id;
    }
};

// The messages are spelled out here, so a change of wording in the validation fails these tests.
const juce::String oneInput = "The pedal needs exactly one input buffer.";
const juce::String oneOutput = "The pedal needs exactly one output level.";
const juce::String unknown = "Unknown component (made with a newer version?).";
const juce::String circle = "The signal path runs in a circle. Feedback is part of the delay and modulation components.";
const juce::String branch = "A pedal runs as one chain; for parallel paths use the wet/dry blend.";
const juce::String endsHere = "The chain ends here: connect it on to the output level.";
const juce::String loose = "Not connected to the signal path.";

TEST (PedalGraphValidation, EmptyDocumentNeedsBothEnds)
{
    PedalDoc p;
    // A problem pairs a node id with a message; an empty id marks a fault of the graph as a whole.
    EXPECT_EQ (validatePedalGraph (p.doc), (std::vector<Problem> { { {}, oneInput }, { {}, oneOutput } }));
}

TEST (PedalGraphValidation, OnlyAnInputEndsAtTheInput)
{
    PedalDoc p;
    const auto in = p.add ("input");
    // The walk begins at the input and finds no cable there, so the input is itself the dead end
    // and is not reported as loose.
    EXPECT_EQ (validatePedalGraph (p.doc), (std::vector<Problem> { { {}, oneOutput }, { in, endsHere } }));
}

TEST (PedalGraphValidation, LooseNodeBesideAPlayableChain)
{
    PedalDoc p;
    p.chain ({ "input", "output" });
    const auto tone = p.add ("tone");
    EXPECT_EQ (validatePedalGraph (p.doc), (std::vector<Problem> { { tone, loose } }));
}

TEST (PedalGraphValidation, ABranchIsFollowedAlongItsFirstCable)
{
    PedalDoc p;
    const auto ids = p.chain ({ "input", "opamp", "output" });
    const auto side = p.add ("tremolo");
    const auto sideTail = p.add ("tone");
    // chain() has already joined the opamp to the output, so this is the opamp's second cable.
    // Wired earlier, it would be the one the walk follows.
    p.wire (ids[1], side);
    p.wire (side, sideTail);

    // The two side nodes are wired to each other, yet both count as loose because the walk from
    // the input never reaches them.
    EXPECT_EQ (validatePedalGraph (p.doc), (std::vector<Problem> { { {}, branch }, { side, loose }, { sideTail, loose } }));
}

TEST (PedalGraphValidation, ACircleIsReportedWithoutAnEndOfChain)
{
    PedalDoc p;
    const auto in = p.add ("input");
    const auto op = p.add ("opamp");
    const auto out = p.add ("output");
    p.wire (in, op);
    // The input type has no "in" port, so the cable back to it has to be written raw.
    p.rawWire (op, in);

    // The walk goes from input to opamp and meets the input again. The circle takes the place of a
    // dead-end message, and the output stays loose because it was never reached.
    EXPECT_EQ (validatePedalGraph (p.doc), (std::vector<Problem> { { {}, circle }, { out, loose } }));
}

TEST (PedalGraphValidation, ProblemsComeInTheirOrder)
{
    // Two inputs, no output, a type from a newer version, a dead end and loose nodes.
    PedalDoc p;
    const auto in = p.add ("input");
    const auto tone = p.add ("tone");
    p.wire (in, tone);
    const auto foreign = p.addForeign ("time-machine");
    // The document takes only one input through addNode, so the second goes in by the raw path.
    const auto second = p.addForeign ("input");

    // Graph-wide counts come first, then unknown types, the dead end and the loose nodes. The walk
    // starts from the first input, which makes the second one loose, and the foreign node is
    // listed twice because two rules apply to it.
    EXPECT_EQ (validatePedalGraph (p.doc),
               (std::vector<Problem> { { {}, oneInput }, { {}, oneOutput }, { foreign, unknown }, { tone, endsHere },
                                       { foreign, loose }, { second, loose } }));

    // A graph with problems does not compile, and the error carries the first message of the list.
    const auto compiled = compilePedalGraph (p.doc);
    ASSERT_FALSE (compiled);
    EXPECT_EQ (compiled.code(), ErrorCode::invalidInput);
    EXPECT_EQ (juce::String::fromUTF8 (compiled.error().message.c_str()), oneInput);
}

TEST (PedalGraphCompile, BlocksFollowTheWalkWithEveryValue)
{
    PedalDoc p;
    p.doc.setName ("Mine");
    const auto ids = p.chain ({ "input", "opamp", "tone", "output" });
    p.doc.setParameter (ids[1], "gainDb", 30.0);
    p.doc.setParameter (ids[3], "colour", 1.0);

    const auto compiled = compilePedalGraph (p.doc);
    ASSERT_TRUE (compiled);
    const auto& program = compiled.value();
    EXPECT_EQ (program.name, "Mine");
    EXPECT_EQ (program.templateId, "pedal-template/standard");
    // Follows from the colour value 1 set on the output node.
    EXPECT_EQ (program.colour, 0xff2f9a4au);

    ASSERT_EQ (program.blocks.size(), 4u);
    const char* types[] = { "input", "opamp", "tone", "output" };
    for (std::size_t b = 0; b < 4; ++b)
    {
        EXPECT_EQ (program.blocks[b].type, types[b]);
        const auto* type = plugins::graph::findNodeInfo (pedalNodeTypes(), types[b]);
        // Equal sizes, together with at() finding each id, show that a block holds exactly its
        // type's parameters, including those left at their defaults.
        ASSERT_EQ (program.blocks[b].values.size(), type->parameters.size());
        for (auto& parameter : type->parameters)
            EXPECT_EQ (program.blocks[b].values.at (parameter.id), p.doc.parameter (ids[b], parameter.id)) << parameter.id;
    }
    EXPECT_EQ (program.blocks[1].values.at ("gainDb"), 30.0);

    // Drive, tone, level: in walk order, bound to their blocks.
    ASSERT_EQ (program.knobs.size(), 3u);
    // An index into program.blocks. The input has no knob, so the first knob belongs to block 1.
    EXPECT_EQ (program.knobs[0].blockIndex, 1);
    EXPECT_EQ (program.knobs[0].parameterId, "gainDb");
    EXPECT_EQ (program.knobs[1].blockIndex, 2);
    EXPECT_EQ (program.knobs[2].blockIndex, 3);
    EXPECT_EQ (program.knobs[2].parameterId, "levelDb");
}

TEST (PedalGraphCompile, SixKnobsAtMostAndEveryValueKept)
{
    // Delay (time, repeats, mix), reverb (decay, mix), tremolo (speed, intensity), level: eight.
    PedalDoc p;
    const auto ids = p.chain ({ "input", "delay", "reverb", "tremolo", "output" });
    // Depth and level are seventh and eighth among the knob values. They get no knob, but their
    // blocks must still carry what was set.
    p.doc.setParameter (ids[3], "depth", 0.8);
    p.doc.setParameter (ids[4], "levelDb", -4.0);

    const auto compiled = compilePedalGraph (p.doc);
    ASSERT_TRUE (compiled);
    const auto& program = compiled.value();
    ASSERT_EQ (program.knobs.size(), 6u);

    // Knobs follow the walk, and within a block the parameter order. The delay's kind comes first
    // in its block but is a choice without a knob label, so timeMs leads.
    const std::pair<int, const char*> expected[] = { { 1, "timeMs" }, { 1, "feedback" }, { 1, "mix" },
                                                     { 2, "decaySeconds" }, { 2, "mix" }, { 3, "rateHz" } };
    for (std::size_t k = 0; k < 6; ++k)
    {
        EXPECT_EQ (program.knobs[k].blockIndex, expected[k].first) << k;
        EXPECT_EQ (program.knobs[k].parameterId, expected[k].second) << k;
    }
    EXPECT_EQ (program.blocks[3].values.at ("depth"), 0.8);
    EXPECT_EQ (program.blocks[4].values.at ("levelDb"), -4.0);
}

TEST (PedalGraphCompile, KnobDefaultPositions)
{
    PedalDoc p;
    const auto ids = p.chain ({ "input", "delay", "output" });
    // Time is logarithmic from 20 to 1500 ms: the geometric middle sits at 0.5.
    p.doc.setParameter (ids[1], "timeMs", std::sqrt (20.0 * 1500.0));
    // A quarter of the way up a linear range from 0 to 0.95, hence the position 0.25.
    p.doc.setParameter (ids[1], "feedback", 0.95 / 4.0);
    p.store (ids[1], "mix", 2.0); // outside the range: not clamped here
    p.doc.setParameter (ids[2], "levelDb", 12.0);

    const auto compiled = compilePedalGraph (p.doc);
    ASSERT_TRUE (compiled);
    const auto& knobs = compiled.value().knobs;
    ASSERT_EQ (knobs.size(), 4u);
    // The stored time is about 173.2 ms, and ln(173.2 / 20) / ln(1500 / 20) = 2.159 / 4.317 = 0.5.
    EXPECT_NEAR (knobs[0].defaultPosition, 0.5, 1e-12);
    EXPECT_TRUE (knobs[0].logarithmic);
    EXPECT_EQ (knobs[0].minValue, 20.0);
    EXPECT_EQ (knobs[0].maxValue, 1500.0);
    EXPECT_NEAR (knobs[1].defaultPosition, 0.25, 1e-12);
    // Mix runs from 0 to 1, so a stored 2.0 gives position 2.0. Code that reads defaultPosition
    // cannot assume it stays within 0 to 1.
    EXPECT_NEAR (knobs[2].defaultPosition, 2.0, 1e-12);
    EXPECT_NEAR (knobs[3].defaultPosition, 1.0, 1e-12);
}

TEST (PedalGraphCompile, EnclosureColourRoundsHalvesToEvenAndClamps)
{
    // 2.5 goes to entry 2 and 3.5 to entry 4; rounding halves up would turn 2.5 into 3, which is
    // 0xffe1b32c. 9.0 is held at the last entry, 7, and -1.0 at entry 0.
    const std::pair<double, std::uint32_t> cases[] = {
        { 2.5, 0xffc0392bu }, { 3.5, 0xff202124u }, { 1.4, 0xff2f9a4au }, { 9.0, 0xffe67e22u }, { -1.0, 0xff2f6fdfu }, { 5.0, 0xffe8e8e8u },
    };

    for (auto& [stored, colour] : cases)
    {
        PedalDoc p;
        const auto ids = p.chain ({ "input", "output" });
        // Written raw because 9.0 and -1.0 lie outside the parameter's range.
        p.store (ids[1], "colour", stored);
        const auto compiled = compilePedalGraph (p.doc);
        ASSERT_TRUE (compiled);
        EXPECT_EQ (compiled.value().colour, colour) << stored;
    }

    // Entries 3 and 6 are the two that the cases above do not reach, and the outer calls show that
    // the function clamps integers by itself.
    EXPECT_EQ (pedalColour (-5), 0xff2f6fdfu);
    EXPECT_EQ (pedalColour (3), 0xffe1b32cu);
    EXPECT_EQ (pedalColour (6), 0xff7d4cc4u);
    EXPECT_EQ (pedalColour (100), 0xffe67e22u);
}

TEST (PedalGraphDescribe, OneLinePerKnobLabel)
{
    PedalDoc p;
    const auto ids = p.chain ({ "input", "diodes", "delay", "output" });
    p.doc.setParameter (ids[2], "timeMs", 380.0);
    const auto foreign = p.addForeign ("time-machine");

    const auto* delay = plugins::graph::findNodeInfo (pedalNodeTypes(), "delay");
    // Labels and number formats come from the catalogue and formatValue, so this pins only the
    // layout: label, space, value, with a line break between knobs and none at the end.
    const auto expected = delay->findParameter ("timeMs")->knobLabel + " " + plugins::graph::formatValue (380.0, "ms") + "\n"
                          + delay->findParameter ("feedback")->knobLabel + " " + plugins::graph::formatValue (p.doc.parameter (ids[2], "feedback"), "") + "\n"
                          + delay->findParameter ("mix")->knobLabel + " " + plugins::graph::formatValue (p.doc.parameter (ids[2], "mix"), "");
    EXPECT_EQ (describePedalNode (p.doc, ids[2]), expected);

    EXPECT_EQ (describePedalNode (p.doc, ids[0]), ""); // the input buffer has no knob
    EXPECT_EQ (describePedalNode (p.doc, foreign), "");
    // An id that no node has gives empty text, just like a node without knobs.
    EXPECT_EQ (describePedalNode (p.doc, "n999"), "");
}

} // namespace
} // namespace quarn::ampsim
