#include <benchmark/benchmark.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/CoupledPowerBackend.h"
#include "ampsim/amps/LegacyPowerStage.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

namespace
{
    quarn::ampsim::PowerStageSettings factorySettings (bool highQuality)
    {
        for (const auto& model : quarn::ampsim::loadFactoryAmps())
            if (model.id == "plexi-100")
                return quarn::ampsim::makePowerStageSettings (model, 0, 0.0f, {}, highQuality);
        return {};
    }

    // signal 0: a guitar-like decaying 220 Hz tone at driver level 0.8; 1: a full-scale 100 Hz square.
    std::vector<float> benchInput (std::size_t n, double rate, int signal)
    {
        std::vector<float> v (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            if (signal == 0)
                v[i] = (float) (0.8 * std::exp (-3.0 * t) * std::sin (2.0 * 3.14159265358979 * 220.0 * t));
            else
                v[i] = ((int) (t * 200.0) % 2) != 0 ? 1.0f : -1.0f;
        }
        return v;
    }
}

// One host block at 48 kHz at the inner rate of a quality (Standard: x2, High: x4), for the
// classic (engine 0) and the coupled stage (engine 1) on the same factory amplifier. Items are
// inner samples; "core" is the share of one core the stage takes in real time.
static void BM_PowerStageByEngine (benchmark::State& state)
{
    const int engine = (int) state.range (0);
    const bool high = state.range (1) != 0;
    const int signal = (int) state.range (2);
    const int factor = high ? 4 : 2;
    const double rate = 48000.0 * factor;
    const std::size_t block = 512 * (std::size_t) factor;

    std::unique_ptr<quarn::ampsim::PowerStageBackend> stage;
    if (engine == 0)
        stage = std::make_unique<quarn::ampsim::LegacyPowerStage>();
    else
        stage = std::make_unique<quarn::ampsim::CoupledPowerBackend>();
    stage->prepare (rate, factorySettings (high));

    // A second of signal, played block by block, so the decay and the square both recur.
    const auto input = benchInput ((std::size_t) rate, rate, signal);
    std::size_t at = 0;

    for (auto _ : state)
    {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i)
        {
            sum += stage->supplySag();
            sum += stage->processSample (input[at]);
            at = at + 1 < input.size() ? at + 1 : 0;
        }
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * (int64_t) block);
    state.counters["core"] = benchmark::Counter ((double) state.iterations() * (512.0 / 48000.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_PowerStageByEngine)
    ->ArgNames ({ "coupled", "high", "square" })
    ->Args ({ 0, 0, 0 })->Args ({ 1, 0, 0 })
    ->Args ({ 0, 0, 1 })->Args ({ 1, 0, 1 })
    ->Args ({ 0, 1, 1 })->Args ({ 1, 1, 1 });

// The cost ratio coupled / classic at Standard, both stages timed block by block in turn
// so that the machine's load weighs on both alike.
static void BM_CoupledOverClassicAtStandard (benchmark::State& state)
{
    const int signal = (int) state.range (0);
    const double rate = 96000.0;
    const std::size_t block = 1024;
    const auto settings = factorySettings (false);

    quarn::ampsim::LegacyPowerStage classic;
    quarn::ampsim::CoupledPowerBackend coupled;
    classic.prepare (rate, settings);
    coupled.prepare (rate, settings);
    const auto input = benchInput ((std::size_t) rate, rate, signal);

    auto run = [&] (quarn::ampsim::PowerStageBackend& stage, std::size_t from)
    {
        const auto start = std::chrono::steady_clock::now();
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i)
        {
            sum += stage.supplySag();
            sum += stage.processSample (input[(from + i) % input.size()]);
        }
        benchmark::DoNotOptimize (sum);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    double classicSeconds = 0.0, coupledSeconds = 0.0;
    std::size_t at = 0;
    for (auto _ : state)
    {
        classicSeconds += run (classic, at);
        coupledSeconds += run (coupled, at);
        at = (at + block) % input.size();
    }
    state.counters["ratio"] = coupledSeconds / std::max (classicSeconds, 1.0e-12);
}
BENCHMARK (BM_CoupledOverClassicAtStandard)->ArgNames ({ "square" })->Arg (0)->Arg (1);

// Building the coupled stage on the message thread (tables, supply, transformer, calibration).
static void BM_CoupledPowerStagePrepare (benchmark::State& state)
{
    const auto settings = factorySettings (state.range (0) != 0);
    for (auto _ : state)
    {
        quarn::ampsim::CoupledPowerBackend stage;
        benchmark::DoNotOptimize (stage.prepare (state.range (0) != 0 ? 192000.0 : 96000.0, settings));
    }
}
BENCHMARK (BM_CoupledPowerStagePrepare)->ArgNames ({ "high" })->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
