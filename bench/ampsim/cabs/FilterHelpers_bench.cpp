/*
 * Times the small filter tools used for cabinets: running a biquad over a noise block, designing
 * its coefficients, the complex transform with its minimum-phase use, and curve interpolation.
 * Plans, curves and input are made before the timed loops. The design and interpolation loops
 * change their frequency as they go, so they do not measure one repeated argument.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "ampsim/cabs/FilterHelpers.h"

namespace
{
using namespace quarn::ampsim;

std::vector<float> noiseBlock (std::size_t n)
{
    // The fixed seed gives the same noise in every run, so results stay comparable.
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
        // The section filters the block in place, so it is refilled first; otherwise the filter
        // would work on its own output again and again. The copy is part of the measured time.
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
        // Steps of 1 % take about 463 designs from 100 Hz to 10 kHz, then start over.
        f = f < 10000.0 ? f * 1.01 : 100.0;
    }
}
BENCHMARK (BM_DesignBiquad);

void BM_ComplexFftForward (benchmark::State& state)
{
    const auto n = (std::size_t) state.range (0);
    const ComplexFft plan (n);
    std::vector<std::complex<double>> data (n, { 0.5, -0.25 });
    for (auto _ : state)
    {
        plan.forward (data);
        benchmark::DoNotOptimize (data.data());
    }
}
BENCHMARK (BM_ComplexFftForward)->Arg (4096)->Arg (32768);

void BM_MinimumPhase (benchmark::State& state)
{
    const auto n = (std::size_t) state.range (0);
    const ComplexFft plan (n);
    // Half the transform length plus one, since both end bins are included.
    std::vector<double> magnitudes (n / 2 + 1);
    for (std::size_t i = 0; i < magnitudes.size(); ++i)
        magnitudes[i] = 1.0 / (1.0 + (double) i / 200.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (plan.minimumPhase (magnitudes));
}
BENCHMARK (BM_MinimumPhase)->Arg (4096)->Arg (32768);

void BM_InterpolateCurve (benchmark::State& state)
{
    NumberPairs curve;
    for (int k = 0; k < 120; ++k)
        curve.emplace_back (20.0 * std::pow (2.0, k / 12.0), 90.0 + 10.0 * std::sin (k * 0.3));
    double f = 20.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (interpolateCurve (curve, f));
        // A step of 0.1 % puts about 58 lookups between two neighbouring points of the curve, so
        // most results fall between points.
        f = f < 20000.0 ? f * 1.001 : 20.0;
    }
}
BENCHMARK (BM_InterpolateCurve);
} // namespace
