/*
 * Throws damaged and oversized graphs at compile and checks that each ends in a well-formed
 * program or in errors with a known text. RawGraph fills the document, compile turns it into a
 * CompileResult, and checkResult tests the rules that hold for either outcome. The random test
 * draws its graphs from a fixed seed, so a reported round can be repeated; the second test uses
 * very long chains and thousands of cables out of one port.
 */
#include <gtest/gtest.h>

#include "ampsim/routing/RoutingCompiler.h"
#include "RoutingTestSupport.h"

#include <random>
#include <set>

namespace quarn::ampsim::routing
{
namespace
{
using plugins::graph::GraphDocument;

/** Writes nodes and cables straight into the document's tree, past every check of
    the editing operations and of loading: duplicate ids, cables to missing nodes
    or ports, any type, any instance value. */
struct RawGraph
{
    GraphDocument& document;

    // The instance is a double so that negative numbers and NaN can be written too. The id is not
    // looked up first, so a second node with the same id is simply appended.
    void node (const juce::String& id, const juce::String& type, double instance)
    {
        juce::ValueTree n (GraphDocument::Ids::node);
        n.setProperty (GraphDocument::Ids::id, id, nullptr);
        n.setProperty (GraphDocument::Ids::type, type, nullptr);
        n.setProperty (GraphDocument::Ids::name, type, nullptr);
        juce::ValueTree p (GraphDocument::Ids::parameters);
        p.setProperty ("instance", instance, nullptr);
        n.appendChild (p, nullptr);
        document.nodesTree().appendChild (n, nullptr);
    }

    void cable (const juce::String& from, const juce::String& fromPort, const juce::String& to, const juce::String& toPort)
    {
        juce::ValueTree e (GraphDocument::Ids::edge);
        e.setProperty (GraphDocument::Ids::from, from, nullptr);
        e.setProperty (GraphDocument::Ids::fromPort, fromPort, nullptr);
        e.setProperty (GraphDocument::Ids::to, to, nullptr);
        e.setProperty (GraphDocument::Ids::toPort, toPort, nullptr);
        document.edgesTree().appendChild (e, nullptr);
    }
};

// Messages are compared as whole English texts, so no translation mappings may be active while
// these tests run, and a new or reworded compiler message has to be entered here.
const std::set<juce::String>& knownMessages()
{
    static const std::set<juce::String> m {
        "The routing has too many nodes",
        "The routing needs an input and an output",
        "This device is not available",
        "Two nodes use the same device",
        "An output feeds one input only; use a split to branch",
        "Feedback loops are not possible: this connection closes a circle",
        "Nothing is connected to this mixer",
        "The input of this node is not connected",
        "No path leads from the input to the output",
        "The routing has too many steps",
        "Too many parallel paths",
        "The paths differ too much in latency to be aligned",
    };
    return m;
}

/** Everything a result must satisfy, whatever the graph. */
void checkResult (const CompileResult& r, const GraphDocument& document)
{
    ASSERT_LE ((int) r.errors.size(), CompileLimits::maxErrors);
    // A result has either a program or errors: both at once fails here, and so does neither.
    ASSERT_EQ (r.program == nullptr, ! r.errors.empty());

    std::set<juce::String> ids;
    for (auto& n : document.nodes())
        ids.insert (n.id);

    for (auto& [node, message] : r.errors)
    {
        ASSERT_TRUE (knownMessages().count (message)) << message;
        // An empty node id marks an error about the whole graph. Any other id must exist in the
        // document, even when the faulty cable names a missing node.
        ASSERT_TRUE (node.isEmpty() || ids.count (node)) << node;
    }

    if (r.program == nullptr)
        return;

    const auto& p = *r.program;
    // The shortest program folds the input, runs the input device and runs the output device. This
    // bound also keeps the index stepCount - 1 below valid.
    ASSERT_GE (p.stepCount, 3);
    ASSERT_LE (p.stepCount, RoutingProgram::maxSteps);
    ASSERT_LE (p.deviceCount, RoutingProgram::maxDevices);
    ASSERT_EQ (p.steps[0].kind, StepKind::foldInput);
    ASSERT_EQ (p.steps[p.stepCount - 1].kind, StepKind::device);
    ASSERT_EQ (p.steps[p.stepCount - 1].module->info().kind, ModuleInfo::output);
    ASSERT_GE (p.latencySamples, 0);

    for (int i = 0; i < p.stepCount; ++i)
    {
        const auto& s = p.steps[i];
        ASSERT_LE ((int) s.kind, 7);
        // Buffer 0 is the host buffer and 1 to 8 are scratch buffers. A mixer may lack input a,
        // but then input b must be there; other steps need a real first buffer.
        if (s.kind == StepKind::mix)
            ASSERT_TRUE (s.bufferA <= 8 || (s.bufferA == noBuffer && s.bufferB != noBuffer)) << i;
        else
            ASSERT_LE (s.bufferA, 8) << i << " " << test::describeStep (s);
        ASSERT_TRUE (s.channelsA == 1 || s.channelsA == 2);
        switch (s.kind)
        {
            case StepKind::device:
            case StepKind::pan:
                ASSERT_NE (s.module, nullptr);
                break;
            case StepKind::copy:
                ASSERT_LE (s.bufferB, 8);
                // A copy gives a second path its own signal, so source and target have to differ.
                ASSERT_NE (s.bufferA, s.bufferB);
                break;
            case StepKind::mix:
                ASSERT_NE (s.module, nullptr);
                ASSERT_TRUE (s.bufferB <= 8 || s.bufferB == noBuffer);
                ASSERT_LE (s.bufferOut, 8);
                break;
            case StepKind::delay:
                ASSERT_LT (s.delaySlot, CompileLimits::delaySteps);
                // Paths of equal latency get no delay step, so a delay of 0 samples would be a
                // scheduling error.
                ASSERT_GE (s.delaySamples, 1u);
                ASSERT_LE (s.delaySamples, (std::uint32_t) CompileLimits::maxDelaySamples);
                break;
            default:
                break;
        }
    }
}

TEST (RoutingCompilerFuzz, RandomGraphsCompileOrFailWithAKnownMessage)
{
    test::FakePool pool = test::FakePool::standard();
    // Large, unequal delays make parallel paths differ in latency, so that graphs which compile
    // can also need delay steps.
    pool["amp"].delay = 700;
    pool["delay"].delay = 3000;
    const auto catalogue = pool.catalogue();
    const auto access = pool.access();

    juce::StringArray types;
    for (auto& t : catalogue)
        types.add (t.type);
    // Adds unknown and incomplete type names. Listing split twice raises its share of the draws
    // and with it the number of branches.
    types.addArray ({ "fx:bogus", "weird", "", "fx:", "split", "split", "mix", "fx:gate" });
    const juce::StringArray ports { "in", "out", "a", "b", "x", "" };

    std::mt19937 rng (20261221);
    // Gives 0 to n - 1, so n must be at least 1; with 0 the range would be empty.
    auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    int compiled = 0;

    for (int round = 0; round < 1500; ++round)
    {
        GraphDocument document ("quarn-rig-routing", catalogue, nullptr);
        RawGraph raw { document };
        // The styles give 2 to 13, 2 to 41 and 2 to 301 nodes. A graph of 41 nodes is already
        // refused, so the second style just touches the limit and the third is mostly beyond it.
        const int style = round % 3;
        const int nodeCount = style == 0 ? 2 + pick (12) : (style == 1 ? 2 + pick (40) : 2 + pick (300));
        std::vector<juce::String> ids, nodeTypes;

        // Mostly well-formed chains with splits and mixers, then noise on top.
        for (int i = 0; i < nodeCount; ++i)
        {
            juce::String type;
            if (i == 0)
                type = "input";
            else if (i == nodeCount - 1)
                type = "output";
            else
                type = types[pick (types.size())];

            // About one node in 50 reuses an earlier id. The check for an empty list guards the
            // draw from ids in the next line.
            const bool duplicateId = pick (50) == 0 && ! ids.empty();
            const juce::String id = duplicateId ? ids[(size_t) pick ((int) ids.size())] : "n" + juce::String (i + 1);
            // One node in ten gets an instance from -2 to 5, a few of the others get NaN, and the
            // rest get 0.
            const double instance = pick (10) == 0 ? (double) (pick (8) - 2) : (pick (30) == 0 ? std::nan ("") : 0.0);
            raw.node (id, type, instance);
            // Both lists grow by one entry per node, duplicates included, so index i means the
            // same node in each.
            ids.push_back (id);
            nodeTypes.push_back (type);
        }

        for (int i = 1; i < nodeCount; ++i)
            if (pick (6) != 0)
            {
                // Splits have the outputs a and b, mixers the inputs a and b. A split followed by
                // a mixer may thus be joined from b to a, while other neighbours use out and in.
                // One cable in six is left out.
                const juce::String from = nodeTypes[(size_t) i - 1] == "split" ? (pick (2) ? "a" : "b") : "out";
                const juce::String to = nodeTypes[(size_t) i] == "mix" ? (pick (2) ? "a" : "b") : "in";
                raw.cable (ids[(size_t) i - 1], from, ids[(size_t) i], to);
            }

        // Small graphs get at most three stray cables, which leaves some of them able to compile.
        // Larger ones get up to nodeCount - 1.
        const int noise = pick (style == 0 ? 4 : nodeCount);
        for (int k = 0; k < noise; ++k)
        {
            // Generated ids end at n301, so n9999 names no node.
            const juce::String from = pick (20) == 0 ? "n9999" : ids[(size_t) pick (nodeCount)];
            const juce::String to = pick (20) == 0 ? "missing" : ids[(size_t) pick (nodeCount)];
            raw.cable (from, ports[pick (ports.size())], to, ports[pick (ports.size())]);
        }

        const auto result = compile (document, access);
        checkResult (result, document);
        // A failed ASSERT in checkResult leaves that function alone, so the loop has to stop here
        // itself. The round and the graph are printed to reproduce the case.
        if (HasFatalFailure())
        {
            ADD_FAILURE() << "round " << round << "\n" << document.toJson();
            return;
        }
        compiled += result.program != nullptr ? 1 : 0;
    }

    // The generator reaches the scheduler, not only the checks.
    EXPECT_GT (compiled, 30);
    RecordProperty ("compiled", compiled);
}

TEST (RoutingCompilerFuzz, DeepGraphsNeedNoDeepRecursion)
{
    test::FakePool pool = test::FakePool::standard();
    const auto catalogue = pool.catalogue();
    const auto access = pool.access();

    // 5000 nodes in one line and the same line closed into a circle.
    for (bool circle : { false, true })
    {
        GraphDocument document ("quarn-rig-routing", catalogue, nullptr);
        RawGraph raw { document };
        const int n = 5000;
        // The chain runs from n1 to n5000 through 4998 splits, each using its output a.
        raw.node ("n1", "input", 0);
        for (int i = 2; i < n; ++i)
            raw.node ("n" + juce::String (i), "split", 0);
        raw.node ("n" + juce::String (n), "output", 0);
        raw.cable ("n1", "out", "n2", "in");
        for (int i = 2; i < n; ++i)
            raw.cable ("n" + juce::String (i), "a", "n" + juce::String (i + 1), "in");
        // The free output b of the last split leads back to the first one, which puts all 4998
        // splits on the circle.
        if (circle)
            raw.cable ("n" + juce::String (n - 1), "b", "n2", "in");

        const auto result = compile (document, access);
        checkResult (result, document);
        ASSERT_FALSE (result.errors.empty());
        // The size must be the first error even with a circle in the graph, and no unreached nodes
        // are listed.
        EXPECT_EQ (result.errors[0].second, "The routing has too many nodes");
        EXPECT_TRUE (result.unreachedNodes.isEmpty());
    }

    // Thousands of cables out of one port stay within the error limit.
    GraphDocument document ("quarn-rig-routing", catalogue, nullptr);
    RawGraph raw { document };
    raw.node ("n1", "input", 0);
    raw.node ("n2", "output", 0);
    for (int i = 0; i < 3000; ++i)
        raw.cable ("n1", "out", "n2", "in");
    const auto result = compile (document, access);
    checkResult (result, document);
    // Each surplus cable would give its own error, so the count has to stop exactly at the limit.
    EXPECT_EQ ((int) result.errors.size(), CompileLimits::maxErrors);
}

} // namespace
} // namespace quarn::ampsim::routing
