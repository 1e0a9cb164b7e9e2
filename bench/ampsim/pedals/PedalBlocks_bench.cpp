// Cost of each custom-pedal block with its catalogue defaults, run by the pedal
// engine at 96 kHz (twice a 48 kHz host rate) in blocks of 256 samples, and of a
// typical drive-into-delay pedal. "core" is the share of one core the block takes
// in real time at the engine's rate.

#include "ampsim/pedals/PedalEngine.h"
#include "ampsim/pedals/PedalNodeTypes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quarn::ampsim;

namespace
{
constexpr int block = 256;
constexpr double rate = 96000.0;

PedalBlockSpec defaultsOf (const juce::String& type)
{
    PedalBlockSpec spec { type, {} };
    for (const auto& p : quarn::plugins::graph::findNodeInfo (pedalNodeTypes(), type)->parameters)
        spec.values[p.id] = p.defaultValue;
    return spec;
}

void runProgram (benchmark::State& state, const PedalProgram& program)
{
    PedalEngine engine;
    engine.load (rate, block, program);

    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<float> source (96000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0.3f * std::sin (0.0287f * (float) i) * std::exp (-(float) (i % 24000) / 8000.0f) + 0.01f * noise (rng);

    std::vector<float> buffer (block);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        std::copy (source.begin() + (long) pos, source.begin() + (long) pos + block, buffer.begin());
        pos = (pos + block) % (source.size() - block);
        engine.process (buffer);
        benchmark::DoNotOptimize (buffer.data());
    }
    state.counters["core"] = benchmark::Counter ((double) block / rate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PedalBlock (benchmark::State& state)
{
    const auto& entry = pedalNodeTypes()[(std::size_t) state.range (0)];
    state.SetLabel (entry.type.toStdString());
    PedalProgram program;
    program.blocks.push_back (defaultsOf (entry.type));
    runProgram (state, program);
}

void BM_PedalDriveIntoDelay (benchmark::State& state)
{
    PedalProgram program;
    for (const char* type : { "input", "opamp", "diodes", "tone", "delay", "reverb", "blend", "output" })
        program.blocks.push_back (defaultsOf (type));
    runProgram (state, program);
}
} // namespace

BENCHMARK (BM_PedalBlock)->DenseRange (0, 15);
BENCHMARK (BM_PedalDriveIntoDelay);
