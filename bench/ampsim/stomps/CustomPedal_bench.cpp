// Cost of the custom pedal device at a 48 kHz host rate in blocks of 128 samples:
// the oversampler round trip alone (bypassed), the default program, and each of the
// ten starting points. "core" is the share of one core the device takes in real time.
// Also the message-thread cost of compiling a starting point and of building its engine.

#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "ampsim/stomps/CustomPedalModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quarn::ampsim;

namespace
{
constexpr int block = 128;
constexpr double rate = 48000.0;

// Loads a template into a fresh graph document and compiles it. The result is unwrapped with
// value(), so the template must compile.
PedalProgram startingPoint (int index)
{
    quarn::plugins::graph::GraphDocument doc ("quarn.pedal-circuit", pedalNodeTypes(), nullptr);
    loadPedalTemplate (doc, index);
    return compilePedalGraph (doc).value();
}

// Plays a fixed test signal through a pedal that the caller has already prepared with the same
// rate and block size, and reports its share of a core.
void runDevice (benchmark::State& state, CustomPedalModule& pedal, bool bypassed)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    std::vector<float> source (48000);
    // A sine near 440 Hz restarts every 12000 samples (0.25 s) and decays from 0.3 to about 0.015
    // by a factor of exp (-3), with a little noise on top, much like repeated plucks.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0.3f * std::sin (0.0574f * (float) i) * std::exp (-(float) (i % 12000) / 4000.0f) + 0.01f * noise (rng);

    std::vector<float> buffer (block);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        std::copy (source.begin() + (long) pos, source.begin() + (long) pos + block, buffer.begin());
        // The wrap point, 48000 - 128 = 47872, is a multiple of 128, so the last start is 47744
        // and the copy never runs past the source.
        pos = (pos + block) % (source.size() - block);
        float* channel = buffer.data();
        juce::dsp::AudioBlock<float> b (&channel, 1, (std::size_t) block);
        if (bypassed)
            pedal.processBypassed (b);
        else
            pedal.process (b);
        benchmark::DoNotOptimize (buffer.data());
    }
    // Each iteration stands for 128 / 48000 s, or about 2.67 ms of audio. If it takes 0.0267 ms,
    // the inverted rate gives 0.01 of a core.
    state.counters["core"] = benchmark::Counter ((double) block / rate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CustomPedalBypassed (benchmark::State& state)
{
    CustomPedalModule pedal;
    pedal.prepare (rate, block);
    runDevice (state, pedal, true);
}

void BM_CustomPedalDefaultProgram (benchmark::State& state)
{
    CustomPedalModule pedal;
    pedal.prepare (rate, block);
    runDevice (state, pedal, false);
}

void BM_CustomPedalStartingPoint (benchmark::State& state)
{
    const auto index = (int) state.range (0);
    state.SetLabel (pedalTemplateNames()[index].toStdString());
    CustomPedalModule pedal;
    pedal.prepare (rate, block);
    // The program is set after prepare. One silent block and one message-thread update follow
    // before the timing starts, so whatever these calls do to bring in the new program stays out
    // of the measurement.
    pedal.setProgram (startingPoint (index), false);
    std::vector<float> warm (block, 0.0f);
    float* channel = warm.data();
    pedal.process (juce::dsp::AudioBlock<float> (&channel, 1, (std::size_t) block));
    pedal.messageThreadUpdate();
    runDevice (state, pedal, false);
}

void BM_CustomPedalCompileStartingPoint (benchmark::State& state)
{
    quarn::plugins::graph::GraphDocument doc ("quarn.pedal-circuit", pedalNodeTypes(), nullptr);
    // The template is loaded once outside the loop, so only the compilation is timed.
    loadPedalTemplate (doc, (int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (compilePedalGraph (doc));
}

// Each iteration goes through the whole change of program: set it, process one block, then run the
// message-thread update. The time therefore also contains the processing of 512 silent samples,
// while compiling the program stays outside the loop.
void BM_CustomPedalSetProgram (benchmark::State& state)
{
    CustomPedalModule pedal;
    pedal.prepare (rate, 512);
    const auto program = startingPoint ((int) state.range (0));
    std::vector<float> x (512, 0.0f);
    float* channel = x.data();
    for (auto _ : state)
    {
        pedal.setProgram (program, false);
        pedal.process (juce::dsp::AudioBlock<float> (&channel, 1, x.size()));
        pedal.messageThreadUpdate();
    }
}
} // namespace

BENCHMARK (BM_CustomPedalBypassed);
BENCHMARK (BM_CustomPedalDefaultProgram);
// DenseRange includes both ends, so this runs indices 0 to 9; each must be a valid index into the
// template names.
BENCHMARK (BM_CustomPedalStartingPoint)->DenseRange (0, 9);
BENCHMARK (BM_CustomPedalCompileStartingPoint)->Arg (0)->Arg (8);
BENCHMARK (BM_CustomPedalSetProgram)->Arg (0)->Arg (8);
