/*
 * Times the biquad code in two ways: filtering 512-sample noise blocks through one peak section,
 * and computing high-shelf coefficients over a sweep of frequencies.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ampsim/dsp/Biquad.h"

namespace
{
using namespace quarn::ampsim::dsp;

std::vector<float> noiseBlock (std::size_t n)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// ns per sample at 48 kHz: items processed are samples.
void BM_BiquadSection (benchmark::State& state)
{
    BiquadSection section;
    section.setCoefficients (designBiquad (BiquadType::peak, 48000.0, 1000.0, 1.0, 6.0));
    const auto input = noiseBlock (512);
    std::vector<float> block (512);
    for (auto _ : state)
    {
        // The section filters in place, so the noise is copied back first; without this each pass
        // would filter the previous output again. The copy is part of the measured time.
        block = input;
        section.process (block.data(), (int) block.size());
        benchmark::DoNotOptimize (block.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) block.size());
}
BENCHMARK (BM_BiquadSection);

void BM_DesignBiquad (benchmark::State& state)
{
    double f = 100.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (designBiquad (BiquadType::highShelf, 48000.0, f, 0.7, 4.0));
        // Rises by 1 % per call and restarts at 100 Hz once 10 kHz is reached, so successive
        // designs get different arguments.
        f = f < 10000.0 ? f * 1.01 : 100.0;
    }
}
BENCHMARK (BM_DesignBiquad);
} // namespace
