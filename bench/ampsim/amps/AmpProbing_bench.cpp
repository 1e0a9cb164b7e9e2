// What the circuit view's level probes cost the amplifier: the default amp at 48 kHz in
// blocks of 128 samples, Standard quality, with the probes off and on. "core" is the
// share of one core the amplifier takes in real time.

#include "ampsim/amps/AmpModule.h"

#include <benchmark/benchmark.h>

#include "support/ParameterHost.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int block = 128;
constexpr double rate = 48000.0;

void runAmp (benchmark::State& state, bool probing)
{
    quarn::ampsim::AmpModule amp (0);
    quarn::test::ParameterHost host ({ &amp });
    host.set ("amp.gain", 7.0f);
    amp.prepare (rate, block);
    amp.setProbing (probing);

    std::vector<float> source (48000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 110.0 * (double) i / rate) * (float) std::exp (-(double) (i % 24000) / 12000.0);

    std::vector<float> x (block);
    std::size_t position = 0;
    for (auto _ : state)
    {
        std::copy (source.begin() + (long) position, source.begin() + (long) position + block, x.begin());
        float* channels[] = { x.data() };
        amp.process (juce::dsp::AudioBlock<float> (channels, 1, block));
        benchmark::DoNotOptimize (x.data());
        position = (position + block) % (source.size() - block);
        if (probing && position % (block * 40) == 0)
            benchmark::DoNotOptimize (amp.probeLevels()); // the view's 30 Hz poll, roughly
    }

    state.counters["core"] = benchmark::Counter ((double) block / rate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AmpProbesOff (benchmark::State& state) { runAmp (state, false); }
void BM_AmpProbesOn (benchmark::State& state) { runAmp (state, true); }
BENCHMARK (BM_AmpProbesOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AmpProbesOn)->Unit (benchmark::kMicrosecond);
} // namespace
