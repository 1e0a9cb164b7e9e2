#include <benchmark/benchmark.h>

#include "ampsim/AmpSimProcessor.h"

#include <cmath>

// The whole processor with the default rig: CPU seconds per second of audio at
// 48 kHz in 128-sample blocks (the "cpu_per_audio_second" counter).
static void BM_ProcessorDefaultRig (benchmark::State& state)
{
    quarn::ampsim::AmpSimProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    float phase = 0.0f;
    const float step = juce::MathConstants<float>::twoPi * 196.0f / (float) rate;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = 0.25f * std::sin (phase);
            phase = std::fmod (phase + step, juce::MathConstants<float>::twoPi);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * block / rate;
    state.counters["audio_seconds"] = audioSeconds;
    state.counters["cpu_per_audio_second"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    processor.releaseResources();
}
BENCHMARK (BM_ProcessorDefaultRig)->Unit (benchmark::kMicrosecond);
