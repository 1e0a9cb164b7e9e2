/*
 * Times a graph of 200 chained stages in three ways: writing it as JSON, loading that JSON and
 * building it from nothing. catalogue supplies the one node type and fill builds the chain, so the
 * three benchmarks work on the same graph. Writing and loading prepare theirs before the timed
 * loop, while building does everything inside it.
 */
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "plugins/graph/GraphDocument.h"

namespace
{
using quarn::plugins::graph::GraphDocument;
using quarn::plugins::graph::NodeType;

const std::vector<NodeType>& catalogue()
{
    static const std::vector<NodeType> types = []
    {
        std::vector<NodeType> c;
        NodeType stage;
        stage.type = "stage";
        stage.title = "Stage";
        stage.ports = { { "in", "In", true }, { "out", "Out", false } };

        for (int i = 0; i < 6; ++i)
            stage.parameters.push_back ({ "p" + juce::String (i), "P", "", 0.0, 1000.0, 1.5 * i });

        c.push_back (stage);
        return c;
    }();

    return types;
}

/** A chain of 200 stages with six values each. */
void fill (GraphDocument& doc)
{
    juce::String previous;

    for (int i = 0; i < 200; ++i)
    {
        const auto id = doc.addNode ("stage", { 40.0f + 166.0f * (float) i, 40.0f });
        // The products have long fractions, such as 0.370370367 for i = 3, so the JSON benchmarks
        // handle long numbers too.
        doc.setParameter (id, "p1", 0.123456789 * i);

        // The first stage has no predecessor, so 200 nodes give 199 connections.
        if (previous.isNotEmpty())
            doc.connect ({ previous, "out", id, "in" });

        previous = id;
    }
}

void graphWriteJson200 (benchmark::State& state)
{
    GraphDocument doc ("quarn.amp-circuit", catalogue(), nullptr);
    fill (doc);

    for (auto _ : state)
        benchmark::DoNotOptimize (doc.toJson());
}

void graphLoadJson200 (benchmark::State& state)
{
    GraphDocument source ("quarn.amp-circuit", catalogue(), nullptr);
    fill (source);
    const auto json = source.toJson();
    // Declared before doc, which is given its address, so it is destroyed after doc.
    juce::UndoManager undo;
    GraphDocument doc ("quarn.amp-circuit", catalogue(), &undo);

    for (auto _ : state)
        benchmark::DoNotOptimize (doc.loadJson (json).ok);

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) json.getNumBytesAsUTF8());
}

void graphBuild200 (benchmark::State& state)
{
    juce::UndoManager undo;

    for (auto _ : state)
    {
        GraphDocument doc ("quarn.amp-circuit", catalogue(), &undo);
        fill (doc);
        benchmark::DoNotOptimize (doc.nodes().size());
    }
}
} // namespace

BENCHMARK (graphWriteJson200)->Unit (benchmark::kMicrosecond);
BENCHMARK (graphLoadJson200)->Unit (benchmark::kMicrosecond);
BENCHMARK (graphBuild200)->Unit (benchmark::kMillisecond);
