#include <benchmark/benchmark.h>

#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/ParameterHost.h"

#include <cmath>
#include <numbers>

namespace
{
using namespace quarn::ampsim;

// Every record of the circuit index, played by its family's device at 48 kHz in
// 128-sample blocks at one quality (0 Eco .. 3 offline); records not shipped yet
// are skipped. Registered by id, so that the catalogue is read when the
// benchmark runs. The counter "core" is the share of one core the device
// needs: CPU seconds per second of audio.
void circuitPedal (benchmark::State& state, const juce::String& id, int quality)
{
    CircuitRecord record;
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
        return;
    }
    CircuitPedalModule::Setup setup;
    for (auto make : circuitPedalSetups())
        if (auto s = make(); s.family == record.family)
            setup = s;

    CircuitPedalModule device (setup, 0, { record });
    test::QualityParameter amp;
    quarn::test::ParameterHost host ({ &amp, &device });
    host.parameters().getRawParameterValue (qualityParameterId())->store ((float) std::min (quality, 2));
    device.setNonRealtime (quality == 3);
    device.prepare (48000.0, 128);

    constexpr int blockSize = 128;
    std::vector<float> tone (48000);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = (float) (0.2 * std::sin (2.0 * std::numbers::pi * 110.0 * (double) n / 48000.0));
    std::vector<float> block (blockSize);
    size_t position = 0;
    for (auto _ : state)
    {
        for (auto& s : block)
        {
            s = tone[position];
            position = (position + 1) % tone.size();
        }
        float* channel = block.data();
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, blockSize));
        benchmark::DoNotOptimize (block.data());
    }
    state.counters["core"] = benchmark::Counter ((double) blockSize / 48000.0,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (record.id.toStdString() + " factor " + std::to_string (device.publishedRuntime()->factor));
}

const bool registered = [] {
    for (const auto& id : circuitIndexIds ("circuits"))
        for (int q = 0; q < 4; ++q)
        {
            const auto name = "CircuitPedal/" + id.toStdString() + "/quality" + std::to_string (q);
            benchmark::RegisterBenchmark (name.c_str(), [id, q] (benchmark::State& s) { circuitPedal (s, id, q); })
                ->MeasureProcessCPUTime()
                ->Unit (benchmark::kMicrosecond);
        }
    return true;
}();
} // namespace
