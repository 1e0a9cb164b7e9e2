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

// Opening and drawing the whole editor once into an image, with the asset store warm (its
// pictures rendered by an earlier editor).
static void BM_EditorOpenAndFirstPaintWarm (benchmark::State& state)
{
    AmpSimProcessor processor;
    const auto store = AmpSimEditor::sharedAssetStore();
    {
        auto first = openEditor (processor);
        (void) first->createComponentSnapshot (first->getLocalBounds());
        closeEditor (processor, first);
    }
    for (auto _ : state)
    {
        auto editor = openEditor (processor);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        benchmark::DoNotOptimize (image.getWidth());
        closeEditor (processor, editor);
    }
}
BENCHMARK (BM_EditorOpenAndFirstPaintWarm)->Unit (benchmark::kMillisecond);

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

namespace
{
/** A transparent layer over the whole editor: the window paints it with every region that
    anything below asks to repaint, so its paint calls count the editor's repaints. */
struct RepaintCounter : juce::Component
{
    int paints = 0;
    RepaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
};
} // namespace

// The editor in a window on a display (skipped without one, run it under Xvfb), idle with
// nothing changing: "repaints_per_second" counts what its timers repaint, CPU as above.
static void BM_IdleEditorOnScreen (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display");
        return;
    }

    AmpSimProcessor processor;
    for (const auto& device : processor.rigChain().modules())
        if (auto* cab = dynamic_cast<quarn::ampsim::CabModule*> (device.get()))
            cab->waitForRender (20000);

    auto editor = openEditor (processor);
    RepaintCounter counter;
    editor->addAndMakeVisible (counter);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    counter.setBounds (editor->getLocalBounds()); // the size the display allows
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500); // the first paint and its settling

    constexpr int slice = 200;
    const int before = counter.paints;
    state.counters["paints_on_opening"] = (double) before; // shows that the counter sees paints
    for (auto _ : state)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (slice);

    const double seconds = (double) state.iterations() * slice / 1000.0;
    state.counters["cpu_per_second"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["repaints_per_second"] = (double) (counter.paints - before) / seconds;

    editor->removeChildComponent (&counter);
    editor->removeFromDesktop();
    closeEditor (processor, editor);
}
BENCHMARK (BM_IdleEditorOnScreen)->MeasureProcessCPUTime()->Iterations (10)->Unit (benchmark::kMillisecond);
