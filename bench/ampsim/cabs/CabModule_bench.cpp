// Cost of one cabinet on the audio thread at 48 kHz in blocks of 64 samples: the
// default 4x12 stack with both close microphones and the Hall's room pair, from
// responses of the given quality tier. "core" is the share of one core it takes.

#include "ampsim/cabs/CabTestRig.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace quarn;

constexpr int block = 64;
constexpr double rate = 48000.0;

void BM_CabProcess (benchmark::State& state)
{
    test::CabTestRig rig;
    rig.host.set (ampsim::qualityParameterId(), (float) state.range (0));
    rig.set ("model", 2);
    rig.set ("room", (float) state.range (1));
    rig.cab.prepare (rate, block);
    if (! rig.cab.waitForRender (60000))
    {
        state.SkipWithError ("render did not finish");
        return;
    }
    rig.settle (0.3, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (3);
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, i, random.nextFloat() - 0.5f);
        juce::dsp::AudioBlock<float> b (buffer);
        rig.cab.process (b);
        benchmark::DoNotOptimize (buffer.getReadPointer (1));
    }
    state.counters["core"] = benchmark::Counter ((double) block / rate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Arguments: quality tier, room (0 none, 4 Hall).
BENCHMARK (BM_CabProcess)->Args ({ 2, 4 })->Args ({ 1, 4 })->Args ({ 2, 0 })->Args ({ 0, 0 });

} // namespace
