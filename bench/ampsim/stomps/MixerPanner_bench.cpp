// Cost of the mixer's and panner's audio paths at 48 kHz in blocks of 256
// samples, with steady gains and with a gain ramp in every call.

#include "ampsim/stomps/MixModule.h"
#include "ampsim/stomps/PanModule.h"

#include <benchmark/benchmark.h>

#include "support/ParameterHost.h"

#include <memory>
#include <vector>

using namespace quarn::ampsim;

namespace
{
constexpr int block = 256;

struct Host final
{
    explicit Host (std::initializer_list<Module*> devices) : parameters (devices) {}
    // The two values are normalised and differ, so a caller that flips "on" in each iteration
    // gives the parameter a new target each time. An unknown id does nothing.
    void toggle (const juce::String& id, bool on)
    {
        if (auto* p = parameters.parameters().getParameter (id))
            p->setValueNotifyingHost (on ? 0.8f : 0.2f);
    }
    quarn::test::ParameterHost parameters;
};

void finish (benchmark::State& state)
{
    // Call this after the timing loop, when iterations() holds the final count. The inverted rate
    // is seconds per sample: 1000 iterations in 1 ms are 256000 samples, so per_sample shows about
    // 3.9 ns.
    const auto samples = (double) state.iterations() * (double) block;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void BM_MixStereoAndMono (benchmark::State& state)
{
    const bool ramp = state.range (0) != 0;
    MixModule mix (0);
    Host host ({ &mix });
    mix.prepare (48000.0, block);
    std::vector<float> aL (block, 0.3f), aR (block, -0.2f), b (block, 0.1f), outL (block), outR (block);
    bool flip = false;
    for (auto _ : state)
    {
        // flip starts false, so the first ramped iteration moves the pan to 0.8 and the next one
        // to 0.2. The parameter change is timed along with the mixing.
        if (ramp)
            host.toggle ("mix.aPan", flip = ! flip);
        // The second input has no right channel: it is the mono one.
        MixModule::processMix (mix, { aL.data(), aR.data() }, { b.data(), nullptr }, outL.data(), outR.data(), block);
        benchmark::DoNotOptimize (outL.data());
    }
    finish (state);
}
BENCHMARK (BM_MixStereoAndMono)->Arg (0)->Arg (1)->ArgName ("ramp");

static void BM_PanStereo (benchmark::State& state)
{
    const bool ramp = state.range (0) != 0;
    PanModule pan (0);
    Host host ({ &pan });
    pan.prepare (48000.0, block);
    std::vector<float> l (block, 0.3f), r (block, -0.2f);
    bool flip = false;
    for (auto _ : state)
    {
        // With ramp 0 the pan keeps its initial value through the whole run.
        if (ramp)
            host.toggle ("pan.pan", flip = ! flip);
        PanModule::processPan (pan, l.data(), r.data(), true, block);
        benchmark::DoNotOptimize (l.data());
    }
    finish (state);
}
BENCHMARK (BM_PanStereo)->Arg (0)->Arg (1)->ArgName ("ramp");
