/*
 * Times the tube models in their two roles: the per-sample work of a running stage, and the
 * preparation that has to come before it. The sample loops prepare one object, then walk round a
 * precomputed signal and add up the results, so that the calls stay in use. The prepare loops
 * build a new object in each iteration and read one value back from it. A last benchmark solves
 * the operating point of a default long-tailed pair.
 */
#include <benchmark/benchmark.h>

#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/amps/TriodeStage.h"

#include <cmath>
#include <vector>

namespace
{
using namespace quarn::ampsim;

// A driven guitar-like signal: a 110 Hz note with overtones, 2 V peak at the grid.
std::vector<float> drivenSignal (double rate)
{
    // The length must stay a power of two, because the sample loops wrap their index with a mask
    // of size minus one: 8191 + 1 = 8192, and 8192 & 8191 = 0.
    std::vector<float> x (8192);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = static_cast<double> (n) / rate;
        x[n] = static_cast<float> (1.4 * std::sin (6.283185307179586 * 110.0 * t) + 0.4 * std::sin (6.283185307179586 * 220.0 * t)
                                   + 0.2 * std::sin (6.283185307179586 * 330.0 * t));
    }
    return x;
}

// Per sample at the inner rate of a quality at a 48 kHz host: Eco and Standard 96 kHz,
// High 192 kHz, Render 384 kHz. "x_realtime" is seconds of audio per second of CPU.
void BM_TriodeStageSample (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    quarn::ampsim::StageParameters p;
    p.inputCouplingHz = 20.0;
    // The second argument only switches the plate capacitor, 1 nF or none, so the two runs at 96
    // kHz show what it adds.
    p.plateBypassFarads = state.range (1) != 0 ? 1e-9 : 0.0;
    TriodeStage stage;
    stage.prepare (rate, p, quarn::ampsim::TubeConstants {});
    stage.setSourceOhms (100000.0);
    const auto x = drivenSignal (rate);

    size_t n = 0;
    float sum = 0.0f;
    for (auto _ : state)
    {
        sum += stage.processSample (x[n]);
        n = (n + 1) & (x.size() - 1);
    }
    benchmark::DoNotOptimize (sum);
    state.SetItemsProcessed (state.iterations());
    // The value is seconds of audio, and kIsRate divides it by the time taken. At a rate of 96000,
    // 96000 iterations are one second of audio; done in 0.01 s they report 100.
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TriodeStageSample)->ArgNames ({ "rate", "plateCap" })->Args ({ 96000, 0 })->Args ({ 192000, 0 })->Args ({ 384000, 0 })->Args ({ 96000, 1 });

// Table builds on the message thread.
void BM_TriodeStagePrepare (benchmark::State& state)
{
    quarn::ampsim::StageParameters p;
    // True for kind 0 alone. Kind 2 gets false here and is set back to true in its own branch
    // below.
    p.cathodeBypassed = state.range (0) == 0;
    auto tube = quarn::ampsim::TubeConstants {};
    if (state.range (0) == 2)
    {
        tube = quarn::ampsim::preampTubeConstants ("EF86");
        p.screenResistorOhms = 1000000.0;
        p.cathodeBypassed = true;
    }
    for (auto _ : state)
    {
        // The stage is built inside the loop, so no iteration starts from tables left by the one
        // before, and construction is part of the time.
        TriodeStage stage;
        stage.prepare (96000.0, p, tube);
        benchmark::DoNotOptimize (stage.gain());
    }
}
BENCHMARK (BM_TriodeStagePrepare)->ArgName ("kind")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond); // bypassed, unbypassed, pentode

void BM_PowerTubePairPrepare (benchmark::State& state)
{
    quarn::ampsim::PowerTubeSettings s;
    s.topology = static_cast<int> (state.range (0));
    s.idleAmps = 0.035;
    // The spread covers the tubes of both sides, hence twice tubesPerSide. It is made once,
    // outside the timed loop.
    s.spread = makeTubeSpread (3, 2 * s.tubesPerSide, 1);
    for (auto _ : state)
    {
        PowerTubePair pair;
        pair.prepare (s);
        benchmark::DoNotOptimize (pair.normalisation());
    }
}
BENCHMARK (BM_PowerTubePairPrepare)->ArgName ("singleEnded")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_PowerTubePairTransfer (benchmark::State& state)
{
    PowerTubePair pair;
    pair.prepare ({});
    const auto x = drivenSignal (96000.0);
    size_t n = 0;
    float sum = 0.0f, slope = 0.0f;
    for (auto _ : state)
    {
        // The signal is scaled by 30 to reach a power stage's drive. One iteration makes two
        // calls, transfer and supplyCurrent, so the reported time is for the pair of them.
        sum += pair.transfer (x[n] * 30.0f, 5.0f, slope) + pair.supplyCurrent (x[n] * 30.0f, 5.0f);
        n = (n + 1) & (x.size() - 1);
    }
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (BM_PowerTubePairTransfer);

void BM_LongTailedPairOperatingPoint (benchmark::State& state)
{
    const LongTailedPairDesign d;
    for (auto _ : state)
        benchmark::DoNotOptimize (longTailedPairOperatingPoint (d, d.tube));
}
BENCHMARK (BM_LongTailedPairOperatingPoint);
} // namespace
