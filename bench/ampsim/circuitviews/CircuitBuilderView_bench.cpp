/*
 * Times the circuit builder as its user meets it: opening the view, and changing one value until
 * the rig plays it. Both benchmarks run on a real processor and hold the shared asset store for
 * their whole length, since the view is given references to both. The argument selects the
 * amplifier or the pedal domain.
 */
#include <benchmark/benchmark.h>

#include "ampsim/AmpSimEditor.h"
#include "ampsim/circuitviews/CircuitBuilderView.h"

#include <memory>

namespace
{
using quarn::ampsim::AmpSimEditor;
using quarn::ampsim::AmpSimProcessor;
using quarn::ampsim::CircuitBuilderView;

std::unique_ptr<CircuitBuilderView> openBuilder (AmpSimProcessor& processor, bool pedal, const quarn::ampsim::RigAssetStore& store)
{
    auto view = std::make_unique<CircuitBuilderView> (processor,
                                                      pedal ? quarn::ampsim::makePedalDomain (processor)
                                                            : quarn::ampsim::makeAmpDomain (processor),
                                                      store.library);
    // Giving the component a size makes it lay out its children, so layout is part of what opening
    // costs.
    view->setSize (1180, 640);
    return view;
}
} // namespace

// Constructing and laying out the builder on a real processor (the asset store alive);
// argument 0 the amplifier, 1 the pedal.
static void BM_BuilderOpen (benchmark::State& state)
{
    AmpSimProcessor processor;
    const auto store = AmpSimEditor::sharedAssetStore();
    for (auto _ : state)
    {
        // The view is destroyed at the end of the iteration, so closing it is timed as well.
        auto view = openBuilder (processor, state.range (0) != 0, *store);
        benchmark::DoNotOptimize (view->getStatusText());
    }
}
BENCHMARK (BM_BuilderOpen)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// One live edit: a value of the first node changed, checked and played in the rig.
static void BM_BuilderLiveEdit (benchmark::State& state)
{
    AmpSimProcessor processor;
    const auto store = AmpSimEditor::sharedAssetStore();
    auto view = openBuilder (processor, state.range (0) != 0, *store);
    auto& document = view->getDomain().document();
    // A copy, so the id stays valid while the document is edited. The document needs at least two
    // nodes, and this node's type at least one parameter.
    const auto node = document.nodes()[1];
    const auto* type = quarn::plugins::graph::findNodeInfo (document.nodeTypes(), node.type);
    const auto& parameter = type->parameters.front();
    bool high = false;

    for (auto _ : state)
    {
        // Switching between maximum and minimum makes each edit a real change of value.
        high = ! high;
        document.setParameter (node.id, parameter.id, high ? parameter.maximum : parameter.minimum);
        // Runs the pending asynchronous update at once, because no message loop gets a turn inside
        // this benchmark.
        view->handleUpdateNowIfNeeded();
        // If the view still has a change that was not played, the time would not cover the whole
        // edit, so the run is reported as failed.
        if (view->hasChangedSincePlay())
        {
            state.SkipWithError ("the edit did not play");
            break;
        }
    }
}
BENCHMARK (BM_BuilderLiveEdit)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
