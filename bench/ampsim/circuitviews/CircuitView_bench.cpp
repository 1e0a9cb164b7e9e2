#include <benchmark/benchmark.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/circuitviews/CircuitView.h"
#include "ampsim/circuitviews/SchematicCanvas.h"

// What the circuit view costs on the message thread: painting the amplifier's schematic,
// and the refresh it runs five times a second while nothing changes.

namespace
{
using quarn::ampsim::AmpSimProcessor;
using quarn::ampsim::CircuitView;

void BM_SchematicPaintOfTheAmplifier (benchmark::State& state)
{
    AmpSimProcessor processor;
    quarn::ampsim::SchematicCanvas canvas;
    canvas.setSize (1200, 466);
    canvas.setDescription (processor.editableCircuit ("amp")->describeCircuit());
    canvas.fitHeight();
    juce::Image image (juce::Image::ARGB, 1200, 466, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        canvas.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (600, 200));
    }
}
BENCHMARK (BM_SchematicPaintOfTheAmplifier)->Unit (benchmark::kMillisecond);

void BM_CircuitViewIdleRefresh (benchmark::State& state)
{
    AmpSimProcessor processor;
    CircuitView view (processor, "amp");
    view.setSize (1200, 500);
    for (auto _ : state)
        view.refresh();
}
BENCHMARK (BM_CircuitViewIdleRefresh)->Unit (benchmark::kMicrosecond);
} // namespace
