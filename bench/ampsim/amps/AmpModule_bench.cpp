// Cost of the amplifier at 48 kHz in blocks of 128 samples: the heaviest factory
// channel (the most tube stages, then the highest minimum inner rate) at full gain and
// master, at each quality. "core" is the share of one core the amplifier takes in real
// time. Also: two lighter channels at Eco, the silence after a loud burst (no denormal
// slowdown) and the warm rebuild on the message thread after a model switch.

#include "ampsim/amps/AmpModule.h"

#include <benchmark/benchmark.h>

#include "support/ParameterHost.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace quarn::ampsim;

namespace
{
constexpr int block = 128;
constexpr double rate = 48000.0;

struct Rig
{
    Rig() : host ({ &amp }) {}

    void set (const juce::String& id, float value)
    {
        auto* p = host.parameters().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The heaviest factory model and channel. */
    std::pair<int, int> heaviest() const
    {
        std::pair<int, int> best { 0, 0 };
        std::pair<size_t, double> weight { 0, 0.0 };
        const auto& models = amp.models();
        for (int m = 0; m < amp.customModelIndex(); ++m)
            for (int c = 0; c < (int) models[(size_t) m].channels.size(); ++c)
            {
                const std::pair<size_t, double> w { models[(size_t) m].channels[(size_t) c].stages.size() + models[(size_t) m].driverStages.size(),
                                                    models[(size_t) m].minimumInnerRateHz };
                if (w > weight)
                {
                    weight = w;
                    best = { m, c };
                }
            }
        return best;
    }

    void process (float* samples)
    {
        float* channels[] = { samples };
        amp.process (juce::dsp::AudioBlock<float> (channels, 1, block));
    }

    AmpModule amp { 0 };
    quarn::test::ParameterHost host;
};

std::vector<float> guitar()
{
    std::vector<float> source (48000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0.4f * std::sin (0.0144f * (float) i) * std::exp (-(float) (i % 24000) / 8000.0f)
                  + 0.1f * std::sin (0.061f * (float) i) * std::exp (-(float) (i % 12000) / 3000.0f);
    return source;
}

void setCore (benchmark::State& state)
{
    state.counters["core"] = benchmark::Counter ((double) block / rate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Plays a factory model's channel at full gain and master at a quality (3 = rendering offline). */
void playAtFullGain (benchmark::State& state, Rig& rig, int model, int channel, int quality)
{
    rig.set ("amp.model", (float) model);
    rig.set ("amp.channel", (float) channel);
    rig.set ("amp.gain", 10.0f);
    rig.set ("amp.master", 10.0f);
    rig.set ("amp.quality", (float) std::min (quality, 2));
    rig.amp.setNonRealtime (quality == 3);
    rig.amp.prepare (rate, block);
    state.SetLabel (rig.amp.models()[(size_t) model].id.toStdString() + " channel " + std::to_string (channel + 1));

    const auto source = guitar();
    std::vector<float> buffer (block);
    size_t pos = 0;
    for (auto _ : state)
    {
        std::copy (source.begin() + (long) pos, source.begin() + (long) pos + block, buffer.begin());
        pos = (pos + block) % (source.size() - block);
        rig.process (buffer.data());
        benchmark::DoNotOptimize (buffer.data());
    }
    setCore (state);
}

void BM_AmpHeaviestAtFullGain (benchmark::State& state)
{
    Rig rig;
    const auto [model, channel] = rig.heaviest();
    playAtFullGain (state, rig, model, channel, (int) state.range (0));
}
BENCHMARK (BM_AmpHeaviestAtFullGain)->ArgName ("quality")->DenseRange (0, 3);

// Lighter channels at Eco, so that a change to the heaviest one shows whether it holds in
// general: a clean two-stage record and a crunch channel.
void BM_AmpLighterChannelAtEco (benchmark::State& state)
{
    const std::pair<const char*, int> records[] = { { "blackface-deluxe", 0 }, { "plexi-100", 1 } };
    const auto& [id, channel] = records[(size_t) state.range (0)];
    Rig rig;
    const auto& models = rig.amp.models();
    const auto found = std::find_if (models.begin(), models.end(), [id = id] (const auto& m) { return m.id == id; });
    if (found == models.end())
    {
        state.SkipWithError ("record missing");
        return;
    }
    playAtFullGain (state, rig, (int) (found - models.begin()), channel, 0);
}
BENCHMARK (BM_AmpLighterChannelAtEco)->ArgName ("record")->DenseRange (0, 1);

void BM_AmpSilenceAfterBurst (benchmark::State& state)
{
    Rig rig;
    const auto [model, channel] = rig.heaviest();
    rig.set ("amp.model", (float) model);
    rig.set ("amp.channel", (float) channel);
    rig.set ("amp.gain", 10.0f);
    rig.set ("amp.master", 10.0f);
    rig.amp.prepare (rate, block);
    std::vector<float> buffer (block);
    unsigned seed = 1;
    for (int b = 0; b < 2 * 48000 / block; ++b)
    {
        for (auto& x : buffer)
        {
            seed = seed * 1664525u + 1013904223u;
            x = (float) (seed >> 8) / (float) (1u << 23) - 1.0f;
        }
        rig.process (buffer.data());
    }
    for (int b = 0; b < 48000 / block; ++b) // the first second of the decay
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        rig.process (buffer.data());
    }
    for (auto _ : state)
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        rig.process (buffer.data());
        benchmark::DoNotOptimize (buffer.data());
    }
    setCore (state);
}
BENCHMARK (BM_AmpSilenceAfterBurst);

void BM_AmpWarmRebuildAfterModelSwitch (benchmark::State& state)
{
    Rig rig;
    rig.amp.prepare (rate, block);
    std::vector<float> buffer (block, 0.0f);
    auto settle = [&]
    {
        for (int b = 0; b < 8; ++b) // past the 15 ms fade, so the retired engine can go
            rig.process (buffer.data());
        rig.amp.messageThreadUpdate();
    };
    // Both models built once, so their stages and the power stage are warm.
    int target = 1;
    rig.set ("amp.model", 1.0f);
    rig.amp.messageThreadUpdate();
    settle();
    for (auto _ : state)
    {
        state.PauseTiming();
        target = 1 - target;
        rig.set ("amp.model", (float) target);
        state.ResumeTiming();
        rig.amp.messageThreadUpdate();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_AmpWarmRebuildAfterModelSwitch)->Unit (benchmark::kMillisecond);

void BM_AmpColdPrepare (benchmark::State& state)
{
    for (auto _ : state)
    {
        Rig rig;
        rig.amp.prepare (rate, block);
        benchmark::DoNotOptimize (rig.amp.publishedEngine());
    }
}
BENCHMARK (BM_AmpColdPrepare)->Unit (benchmark::kMillisecond);

} // namespace
