/*
 * Measures the half-band oversampler on 512-sample host blocks: the full round trip, then each
 * direction alone. Every benchmark sets up its own oversampler with init before the loop, so the
 * setup is not timed. downsample works on what the preceding upsample left in the object, which
 * fixes the order of the calls.
 */
#include <benchmark/benchmark.h>

#include "ampsim/dsp/HalfBandOversampler.h"

#include <cmath>
#include <vector>

// Upsample plus downsample of one host block; items are host samples, so the
// report gives the cost per host sample at each factor and grade.
static void BM_HalfBandOversamplerRoundTrip (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const double stopBandDb = static_cast<double> (state.range (1));
    const std::size_t block = 512;

    quarn::ampsim::dsp::HalfBandOversampler os;
    os.init (factor, block, stopBandDb);

    std::vector<float> buffer (block);
    for (std::size_t i = 0; i < block; ++i)
        buffer[i] = 0.5f * std::sin (0.05f * static_cast<float> (i));

    for (auto _ : state)
    {
        const auto raised = os.upsample (buffer.data(), block);
        benchmark::DoNotOptimize (raised.data());
        // Only a destination pointer is passed, so the block length and the raised samples come
        // from the upsample just before. The result lands in buffer, which is the input of the
        // next iteration.
        os.downsample (buffer.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (block));
    // Real-time factor at 48 kHz: seconds of audio per second of processing.
    state.counters["realtime48k"] = benchmark::Counter (static_cast<double> (block) / 48000.0,
                                                        benchmark::Counter::kIsIterationInvariantRate);
}
// The argument order must match the indices read in the function: range (0) is the factor, range
// (1) the stop band in dB. Factor 1 runs at 90 dB only.
BENCHMARK (BM_HalfBandOversamplerRoundTrip)
    ->ArgNames ({ "factor", "dB" })
    ->Args ({ 1, 90 })->Args ({ 2, 90 })->Args ({ 4, 90 })->Args ({ 8, 90 })
    ->Args ({ 2, 60 })->Args ({ 4, 60 })->Args ({ 8, 60 });

static void BM_HalfBandOversamplerUp (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const std::size_t block = 512;
    quarn::ampsim::dsp::HalfBandOversampler os;
    os.init (factor, block, 90.0);
    std::vector<float> buffer (block, 0.25f);

    for (auto _ : state)
        benchmark::DoNotOptimize (os.upsample (buffer.data(), block).data());

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (block));
}
BENCHMARK (BM_HalfBandOversamplerUp)->ArgName ("factor")->Arg (2)->Arg (4)->Arg (8);

static void BM_HalfBandOversamplerDown (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const std::size_t block = 512;
    quarn::ampsim::dsp::HalfBandOversampler os;
    os.init (factor, block, 90.0);
    std::vector<float> buffer (block, 0.25f);
    // One upsample outside the loop gives the object raised samples to reduce. The loop then
    // repeats downsample on them, so the up path stays out of the time.
    os.upsample (buffer.data(), block);

    for (auto _ : state)
    {
        os.downsample (buffer.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (block));
}
BENCHMARK (BM_HalfBandOversamplerDown)->ArgName ("factor")->Arg (2)->Arg (4)->Arg (8);
