#include <benchmark/benchmark.h>

#include "ampsim/AmpSimEditor.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"

#include <memory>

namespace
{
using quarn::ampsim::AmpSimEditor;
using quarn::ampsim::AmpSimProcessor;

std::unique_ptr<AmpSimEditor> openEditor (AmpSimProcessor& processor)
{
    return std::unique_ptr<AmpSimEditor> (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
}

void closeEditor (AmpSimProcessor& processor, std::unique_ptr<AmpSimEditor>& editor)
{
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace

// Constructing and laying out the editor on a real processor, with the shared
// asset store already alive (another editor open, or one opened before).
static void BM_EditorOpenWarm (benchmark::State& state)
{
    AmpSimProcessor processor;
    const auto store = AmpSimEditor::sharedAssetStore();
    for (auto _ : state)
    {
        auto editor = openEditor (processor);
        benchmark::DoNotOptimize (editor->getHeight());
        closeEditor (processor, editor);
    }
}
BENCHMARK (BM_EditorOpenWarm)->Unit (benchmark::kMillisecond);

// The same when the editor builds the asset store itself (the first editor).
static void BM_EditorOpenWithNewAssetStore (benchmark::State& state)
{
    AmpSimProcessor processor;
    for (auto _ : state)
    {
        auto editor = openEditor (processor);
        benchmark::DoNotOptimize (editor->getHeight());
        closeEditor (processor, editor);
    }
}
BENCHMARK (BM_EditorOpenWithNewAssetStore)->Unit (benchmark::kMillisecond);

// Idle cost: the message loop runs 200 ms with nothing changing. The counter
// "cpu_per_second" is the process's CPU time per second of idling: with the
// editor open, and for comparison the processor alone (its own 10 Hz tick).
static void idle (benchmark::State& state, bool withEditor)
{
    AmpSimProcessor processor;
    // The cabinets render their first responses on their own threads: not idle yet.
    for (const auto& device : processor.rigChain().modules())
        if (auto* cab = dynamic_cast<quarn::ampsim::CabModule*> (device.get()))
            cab->waitForRender (20000);

    std::unique_ptr<AmpSimEditor> editor;
    if (withEditor)
        editor = openEditor (processor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    constexpr int slice = 200;
    for (auto _ : state)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (slice);

    const double seconds = (double) state.iterations() * slice / 1000.0;
    state.counters["cpu_per_second"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (editor != nullptr)
        closeEditor (processor, editor);
}

static void BM_IdleProcessorAlone (benchmark::State& state) { idle (state, false); }
static void BM_IdleWithEditor (benchmark::State& state) { idle (state, true); }
BENCHMARK (BM_IdleProcessorAlone)->MeasureProcessCPUTime()->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_IdleWithEditor)->MeasureProcessCPUTime()->Iterations (10)->Unit (benchmark::kMillisecond);
