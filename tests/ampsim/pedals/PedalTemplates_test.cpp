/*
 * Loads the built-in starting circuits into documents and checks their names, chains, values and
 * colours. One index ties these together: it selects the name in pedalTemplateNames and the
 * circuit that loadPedalTemplate writes. Most values are read from the compiled program, so
 * loading and compiling are checked in one go. The first circuit is examined node by node, the
 * others by chain, colour and selected values.
 */
#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/pedals/PedalTemplates.h"

#include <gtest/gtest.h>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::GraphDocument;

struct PedalDoc
{
    // Comes before doc, which keeps its address and so has to be destroyed first.
    juce::UndoManager undo;
    GraphDocument doc { "quarn.pedal-circuit", pedalNodeTypes(), &undo };
};

juce::StringArray typesOf (const GraphDocument& doc)
{
    juce::StringArray types;
    // Takes the document's node order, which for a loaded template is also the order of the chain.
    for (auto& n : doc.nodes())
        types.add (n.type);
    return types;
}

TEST (PedalTemplates, NamesInIndexOrder)
{
    EXPECT_EQ (pedalTemplateNames(),
               juce::StringArray ({ "Green overdrive", "Op-amp distortion", "Germanium fuzz", "Opto compressor", "Chorus",
                                    "Analog delay", "Auto-wah", "Tremolo", "Ambient hall", "Quarn Tight Boost" }));
}

TEST (PedalTemplates, GreenOverdriveRunsDownOneColumnAndCompilesGreen)
{
    PedalDoc p;
    p.doc.addNode ("tone", { 1.0f, 2.0f }); // replaced, with its undo step
    p.undo.beginNewTransaction();
    loadPedalTemplate (p.doc, 0);

    EXPECT_EQ (p.doc.getName(), "Green overdrive");
    const auto nodes = p.doc.nodes();
    ASSERT_EQ (nodes.size(), 4u);
    // The nodes stand 120 units apart, starting at 30, all with the same x.
    const float ys[] = { 30.0f, 150.0f, 270.0f, 390.0f };
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Numbering begins again at n1 although a node was added before the load, so a template's
        // ids can be relied on.
        EXPECT_EQ (nodes[k].id, "n" + juce::String ((int) k + 1));
        EXPECT_EQ (nodes[k].x, 60.0f);
        EXPECT_EQ (nodes[k].y, ys[k]);
        EXPECT_EQ (nodes[k].name, plugins::graph::findNodeInfo (pedalNodeTypes(), nodes[k].type)->title);
    }
    EXPECT_EQ (p.doc.edges(), (std::vector<plugins::graph::EdgeRef> { { "n1", "out", "n2", "in" }, { "n2", "out", "n3", "in" },
                                                                      { "n3", "out", "n4", "in" } }));
    // The step that added the tone node is gone, and loading leaves no step of its own.
    EXPECT_FALSE (p.undo.canUndo());
    EXPECT_EQ (p.doc.parameter ("n1", "highPassHz"), 720.0);
    EXPECT_EQ (p.doc.parameter ("n2", "gainDb"), 30.0);
    EXPECT_EQ (p.doc.parameter ("n2", "feedbackDiodes"), 1.0);
    EXPECT_EQ (p.doc.parameter ("n3", "cutoffHz"), 2500.0);
    EXPECT_EQ (p.doc.parameter ("n4", "levelDb"), -6.0);

    const auto compiled = compilePedalGraph (p.doc);
    ASSERT_TRUE (compiled);
    // Compared through pedalColour, so this checks which entry the template picks and not the
    // colour behind it.
    EXPECT_EQ (compiled.value().colour, pedalColour (1));
    EXPECT_EQ (compiled.value().name, "Green overdrive");
    ASSERT_EQ (compiled.value().blocks.size(), 4u);
    EXPECT_EQ (compiled.value().blocks[1].type, "opamp");
    EXPECT_EQ (compiled.value().blocks[2].type, "tone");
}

TEST (PedalTemplates, EveryStartingPointIsAPlayablePedal)
{
    // The row number is the template index. Each row holds the node types joined by commas and the
    // enclosure colour.
    const std::pair<const char*, std::uint32_t> chains[] = {
        { "input,opamp,tone,output", pedalColour (1) },
        { "input,opamp,diodes,tone,output", pedalColour (4) },
        { "input,transistor,transistor,tone,output", pedalColour (2) },
        { "input,compressor,output", pedalColour (5) },
        { "input,modulated-delay,output", pedalColour (0) },
        { "input,delay,output", pedalColour (1) },
        { "input,envelope-filter,output", pedalColour (6) },
        { "input,tremolo,output", pedalColour (2) },
        { "input,delay,reverb,output", pedalColour (0) },
        { "input,opamp,filter,output", pedalColour (4) },
    };

    for (int index = 0; index < 10; ++index)
    {
        PedalDoc p;
        loadPedalTemplate (p.doc, index);
        EXPECT_TRUE (validatePedalGraph (p.doc).empty()) << index;
        EXPECT_EQ (typesOf (p.doc).joinIntoString (","), chains[index].first) << index;

        const auto compiled = compilePedalGraph (p.doc);
        ASSERT_TRUE (compiled) << index;
        EXPECT_EQ (compiled.value().colour, chains[index].second) << index;
        // Each node becomes one block, the input and output included.
        EXPECT_EQ (compiled.value().blocks.size(), (std::size_t) typesOf (p.doc).size()) << index;
        EXPECT_EQ (compiled.value().name, pedalTemplateNames()[index]) << index;
    }
}

TEST (PedalTemplates, ValuesOfTheOtherRowsLand)
{
    // One value per row beyond the first, checked through the compiled blocks.
    struct Case { int index; int block; const char* id; double value; };
    // The second number is the block's place in the chain with the input at 0, so { 2, 2, "bias",
    // -0.2 } is the second transistor of the fuzz and { 9, 0, ... } the input of the last
    // template. Values for "kind" are choice indices.
    const Case cases[] = {
        { 1, 1, "gainBandwidthHz", 300000 }, { 2, 1, "bias", 0.3 }, { 2, 2, "bias", -0.2 }, { 3, 1, "sustain", 0.6 },
        { 4, 1, "rateHz", 0.7 }, { 5, 1, "kind", 1 }, { 5, 1, "timeMs", 380 }, { 6, 1, "sensitivity", 0.7 },
        { 7, 1, "depth", 0.6 }, { 8, 2, "decaySeconds", 6 }, { 8, 2, "kind", 1 }, { 9, 1, "railVolts", 9 },
        { 9, 2, "cutoffHz", 7000 }, { 9, 0, "highPassHz", 250 },
    };

    for (auto& c : cases)
    {
        PedalDoc p;
        loadPedalTemplate (p.doc, c.index);
        const auto compiled = compilePedalGraph (p.doc);
        ASSERT_TRUE (compiled);
        EXPECT_DOUBLE_EQ (compiled.value().blocks[(std::size_t) c.block].values.at (c.id), c.value) << c.index << " " << c.id;
    }
}

// An index below or above the list is not refused: the last circuit is loaded, but the name stays
// empty, so the name alone tells it from index 9.
TEST (PedalTemplates, IndicesOutsideTheListPlayTheLastChainWithoutAName)
{
    PedalDoc nine, outside, negative;
    loadPedalTemplate (nine.doc, 9);
    loadPedalTemplate (outside.doc, 42);
    loadPedalTemplate (negative.doc, -1);

    EXPECT_EQ (nine.doc.getName(), "Quarn Tight Boost");
    EXPECT_EQ (outside.doc.getName(), "");
    EXPECT_EQ (negative.doc.getName(), "");

    // Each document numbers its nodes from n1, so cables can be compared directly and ids from the
    // first document find their counterparts in the other two.
    for (auto* doc : { &outside.doc, &negative.doc })
    {
        EXPECT_EQ (typesOf (*doc), typesOf (nine.doc));
        EXPECT_EQ (doc->edges(), nine.doc.edges());
        // Goes through each parameter of each type, so values the template leaves at their
        // defaults are compared too.
        for (auto& n : nine.doc.nodes())
            for (auto& parameter : plugins::graph::findNodeInfo (pedalNodeTypes(), n.type)->parameters)
                EXPECT_EQ (doc->parameter (n.id, parameter.id), nine.doc.parameter (n.id, parameter.id));
    }
}

} // namespace
} // namespace quarn::ampsim
