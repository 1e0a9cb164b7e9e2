#include <benchmark/benchmark.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitChain.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"

namespace
{
using quarn::ampsim::ampCircuitCatalogue;
using quarn::plugins::graph::GraphDocument;

// The longest factory channel, the worst case of the builder's per-edit work.
const quarn::ampsim::AmpModel& longestModel (int& channel)
{
    static const auto models = quarn::ampsim::loadFactoryAmps();
    static int bestChannel = 0;
    static const quarn::ampsim::AmpModel* best = [&]
    {
        const quarn::ampsim::AmpModel* found = &models.front();
        size_t most = 0;
        for (auto& m : models)
            for (size_t c = 0; c < m.channels.size(); ++c)
                if (m.channels[c].stages.size() > most)
                {
                    most = m.channels[c].stages.size();
                    found = &m;
                    bestChannel = (int) c;
                }
        return found;
    }();
    channel = bestChannel;
    return *best;
}

void writeLongest (GraphDocument& doc)
{
    int channel = 0;
    const auto& model = longestModel (channel);
    quarn::ampsim::writeAmpCircuit (doc, model, channel);
}
} // namespace

// Writing a factory channel as a built amp (the builder's "Start from..." and start-up).
static void BM_AmpCircuitWrite (benchmark::State& state)
{
    juce::UndoManager undo { 30000, 30 };
    GraphDocument doc { "quarn.amp-circuit", ampCircuitCatalogue(), &undo };
    for (auto _ : state)
        writeLongest (doc);
    state.counters["nodes"] = (double) doc.nodes().size();
}
BENCHMARK (BM_AmpCircuitWrite)->Unit (benchmark::kMicrosecond);

// The check that the board runs after every change.
static void BM_AmpCircuitValidate (benchmark::State& state)
{
    GraphDocument doc { "quarn.amp-circuit", ampCircuitCatalogue(), nullptr };
    writeLongest (doc);
    for (auto _ : state)
        benchmark::DoNotOptimize (quarn::ampsim::validateAmpCircuit (doc));
}
BENCHMARK (BM_AmpCircuitValidate)->Unit (benchmark::kMicrosecond);

// Check plus build of the amp model, as when a built amp is played.
static void BM_AmpCircuitCompile (benchmark::State& state)
{
    GraphDocument doc { "quarn.amp-circuit", ampCircuitCatalogue(), nullptr };
    writeLongest (doc);
    for (auto _ : state)
        benchmark::DoNotOptimize (quarn::ampsim::compileAmpCircuit (doc));
}
BENCHMARK (BM_AmpCircuitCompile)->Unit (benchmark::kMicrosecond);

// The places offered for every block type, as a palette shows them after an edit.
static void BM_AmpCircuitInsertPlacesAllTypes (benchmark::State& state)
{
    GraphDocument doc { "quarn.amp-circuit", ampCircuitCatalogue(), nullptr };
    writeLongest (doc);
    for (auto _ : state)
        for (auto& type : ampCircuitCatalogue())
            benchmark::DoNotOptimize (quarn::ampsim::ampInsertPlaces (doc, type.type));
}
BENCHMARK (BM_AmpCircuitInsertPlacesAllTypes)->Unit (benchmark::kMicrosecond);

// One stage moved back and forth (with the relink of the whole column).
static void BM_AmpCircuitMoveStage (benchmark::State& state)
{
    juce::UndoManager undo { 30000, 30 };
    GraphDocument doc { "quarn.amp-circuit", ampCircuitCatalogue(), &undo };
    writeLongest (doc);
    const auto chain = quarn::ampsim::ampChainNodes (doc);
    juce::String stage;
    for (auto& n : chain)
        if (quarn::ampsim::isTubeStageType (n.type))
            stage = n.id;

    for (auto _ : state)
    {
        const auto places = quarn::ampsim::ampMovePlaces (doc, stage);
        if (! places.empty())
            benchmark::DoNotOptimize (quarn::ampsim::moveAmpStage (doc, stage, places.front()));
        undo.clearUndoHistory();
    }
}
BENCHMARK (BM_AmpCircuitMoveStage)->Unit (benchmark::kMicrosecond);
