#include <benchmark/benchmark.h>

#include "ampsim/amps/LegacyPowerStage.h"

#include <cmath>
#include <vector>

namespace
{
    // mode 0: normalised, 1: tubes with feedback per sample, 2: tables with inverter.
    quarn::ampsim::PowerStageSettings benchSettings (int mode)
    {
        quarn::ampsim::PowerStageSettings s;
        s.power.feedbackDb = 6.0;
        s.power.hasPowerTube = mode > 0;
        s.power.hasInverterDesign = mode == 2;
        return s;
    }
}

// One host block at 48 kHz run at the inner rate of each quality (oversampling 1, 2, 4, 8);
// items are inner samples, so the report gives the cost per inner sample.
static void BM_ClassicPowerStage (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    const int factor = static_cast<int> (state.range (1));
    const std::size_t block = 512 * static_cast<std::size_t> (factor);

    quarn::ampsim::LegacyPowerStage stage;
    stage.prepare (48000.0 * factor, benchSettings (mode));

    std::vector<float> input (block);
    for (std::size_t i = 0; i < block; ++i)
        input[i] = 0.8f * std::sin (0.02f * static_cast<float> (i) / static_cast<float> (factor));

    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float x : input)
        {
            sum += stage.supplySag();
            sum += stage.processSample (x);
        }
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (block));
    state.counters["realtime48k"] = benchmark::Counter (512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_ClassicPowerStage)
    ->ArgNames ({ "mode", "oversampling" })
    ->Args ({ 0, 1 })->Args ({ 0, 4 })
    ->Args ({ 1, 1 })->Args ({ 1, 2 })->Args ({ 1, 4 })->Args ({ 1, 8 })
    ->Args ({ 2, 1 })->Args ({ 2, 2 })->Args ({ 2, 4 })->Args ({ 2, 8 });

// Building the tables on the message thread (prepare of each mode).
static void BM_ClassicPowerStagePrepare (benchmark::State& state)
{
    const auto settings = benchSettings (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        quarn::ampsim::LegacyPowerStage stage;
        benchmark::DoNotOptimize (stage.prepare (192000.0, settings));
    }
}
BENCHMARK (BM_ClassicPowerStagePrepare)->ArgNames ({ "mode" })->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
