#include <benchmark/benchmark.h>

#include "ampsim/AmpSimProcessor.h"
#include "support/CabinetReadiness.h"
#include "support/GuitarSignal.h"

// The whole processor with the default rig: CPU seconds per second of audio at
// 48 kHz in 128-sample blocks (the "cpu_per_audio_second" counter). Timing starts
// once the cabinets' responses are rendered and playing, so that it includes the
// convolutions in full.
static void BM_ProcessorDefaultRig (benchmark::State& state)
{
    quarn::ampsim::AmpSimProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);
    if (! quarn::test::letCabinetsSettle (processor, block, 1.0, 60000))
    {
        state.SkipWithError ("the cabinets' responses were not rendered");
        return;
    }

    const auto guitar = quarn::test::guitarPhrase (rate, 8.0);
    std::size_t position = 0;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = guitar[position];
            position = position + 1 < guitar.size() ? position + 1 : 0;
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
