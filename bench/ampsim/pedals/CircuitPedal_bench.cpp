#include <benchmark/benchmark.h>

#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/CircuitPedalSetup.h"
#include "support/GuitarSignal.h"
#include "support/ParameterHost.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

namespace
{
using namespace quarn::ampsim;

constexpr double benchRate = 48000.0;
constexpr int blockSize = 128;

enum class Signal
{
    guitar, // the guitar phrase: plucked notes, chords and rests
    sine    // a steady 110 Hz sine at -14 dBFS
};

const std::vector<float>& signalOf (Signal signal)
{
    static const auto guitar = quarn::test::guitarPhrase (benchRate, 7.15);
    static const auto sine = [] {
        std::vector<float> tone (48000);
        for (size_t n = 0; n < tone.size(); ++n)
            tone[n] = (float) (0.2 * std::sin (2.0 * std::numbers::pi * 110.0 * (double) n / benchRate));
        return tone;
    }();
    return signal == Signal::guitar ? guitar : sine;
}

// The shipped record of an id with its family's setup; false (and the benchmark
// skipped) when the record is not shipped yet.
bool findRecord (benchmark::State& state, const juce::String& id, CircuitRecord& record, CircuitPedalModule::Setup& setup)
{
    bool found = false;
    for (auto& r : circuitCatalogue())
        if (r.id == id)
        {
            record = r;
            found = true;
        }
    if (! found)
    {
        state.SkipWithError ("record not shipped yet");
        return false;
    }
    setup = quarn::test::circuitPedalSetupOf (record.family);
    return true;
}

// Every record of the circuit index, played by its family's device at 48 kHz in
// 128-sample blocks at one quality (0 Eco .. 3 offline) with the family's default
// knobs and denormals flushed, as the rig plays it; records not shipped yet are
// skipped. Registered by id, so that the catalogue is read when the benchmark
// runs. One iteration plays the whole signal (the guitar phrase, or one second of
// the sine); the counter "core" is the share of one core the device needs: CPU
// seconds per second of audio.
void circuitPedal (benchmark::State& state, const juce::String& id, int quality, Signal signal)
{
    CircuitRecord record;
    CircuitPedalModule::Setup setup;
    if (! findRecord (state, id, record, setup))
        return;

    CircuitPedalModule device (setup, 0, { record });
    test::QualityParameter amp;
    quarn::test::ParameterHost host ({ &amp, &device });
    host.parameters().getRawParameterValue (qualityParameterId())->store ((float) std::min (quality, 2));
    device.setNonRealtime (quality == 3);
    device.prepare (benchRate, blockSize);

    const auto& input = signalOf (signal);
    const size_t blocks = input.size() / blockSize;
    std::vector<float> block (blockSize);
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        for (size_t b = 0; b < blocks; ++b)
        {
            std::copy_n (input.begin() + (std::ptrdiff_t) (b * blockSize), blockSize, block.begin());
            float* channel = block.data();
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, blockSize));
            benchmark::DoNotOptimize (block.data());
        }
    }
    state.counters["core"] = benchmark::Counter ((double) (blocks * blockSize) / benchRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (record.id.toStdString() + " factor " + std::to_string (device.publishedRuntime()->factor));
}

// One record's block times on the guitar phrase at 48 kHz in 64-sample blocks at
// Standard quality, by the thread's CPU clock, as a share of the block's duration:
// med, p99, p999 and max over the blocks after the first 0.5 s. The slow blocks
// are those of the attacks, where the Newton solve needs more than one iteration.
void circuitPedalBlocks (benchmark::State& state, const juce::String& id)
{
    constexpr int block = 64;
    CircuitRecord record;
    CircuitPedalModule::Setup setup;
    if (! findRecord (state, id, record, setup))
        return;

    const auto& input = signalOf (Signal::guitar);
    const size_t blocks = input.size() / block;
    const auto skipped = (size_t) (0.5 * benchRate / block);
    std::vector<double> times (blocks, 0.0);
    for (auto _ : state)
    {
        CircuitPedalModule device (setup, 0, { record });
        test::QualityParameter amp;
        quarn::test::ParameterHost host ({ &amp, &device });
        host.parameters().getRawParameterValue (qualityParameterId())->store (1.0f);
        device.prepare (benchRate, block);
        std::vector<float> samples (block);
        const juce::ScopedNoDenormals noDenormals;
        for (size_t b = 0; b < blocks; ++b)
        {
            std::copy_n (input.begin() + (std::ptrdiff_t) (b * block), block, samples.begin());
            float* channel = samples.data();
            timespec t0 {}, t1 {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t0);
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, block));
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t1);
            benchmark::DoNotOptimize (samples.data());
            times[b] = ((double) (t1.tv_sec - t0.tv_sec) + 1.0e-9 * (double) (t1.tv_nsec - t0.tv_nsec)) * benchRate / block;
        }
    }
    std::vector<double> later (times.begin() + (std::ptrdiff_t) skipped, times.end());
    std::sort (later.begin(), later.end());
    auto at = [&] (double q) { return later[std::min (later.size() - 1, (size_t) (q * (double) later.size()))]; };
    state.counters["med"] = at (0.5);
    state.counters["p99"] = at (0.99);
    state.counters["p999"] = at (0.999);
    state.counters["max"] = later.back();
}

const bool registered = [] {
    for (const auto& id : circuitIndexIds ("circuits"))
    {
        const auto name = "CircuitPedalBlocks/" + id.toStdString();
        benchmark::RegisterBenchmark (name.c_str(), [id] (benchmark::State& s) { circuitPedalBlocks (s, id); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    }
    for (const auto& id : circuitIndexIds ("circuits"))
        for (int q = 0; q < 4; ++q)
            for (auto signal : { Signal::guitar, Signal::sine })
            {
                const auto name = "CircuitPedal/" + id.toStdString() + "/quality" + std::to_string (q)
                                  + (signal == Signal::guitar ? "/guitar" : "/sine");
                benchmark::RegisterBenchmark (name.c_str(), [id, q, signal] (benchmark::State& s) { circuitPedal (s, id, q, signal); })
                    ->MeasureProcessCPUTime()
                    ->Unit (benchmark::kMillisecond);
            }
    return true;
}();
} // namespace
