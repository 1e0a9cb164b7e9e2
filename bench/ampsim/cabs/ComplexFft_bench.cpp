/*
 * Times a forward complex transform and the making of a minimum-phase result from a magnitude
 * curve, at 4096 and 32768 points, with the plan built beforehand.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "ampsim/cabs/ComplexFft.h"

namespace
{
using namespace quarn::ampsim;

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
    // Bins from zero up to and including half the sampling rate: 2049 values for 4096 points. They
    // fall smoothly from 1.
    std::vector<double> magnitudes (n / 2 + 1);
    for (std::size_t i = 0; i < magnitudes.size(); ++i)
        magnitudes[i] = 1.0 / (1.0 + (double) i / 200.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (plan.minimumPhase (magnitudes));
}
BENCHMARK (BM_MinimumPhase)->Arg (4096)->Arg (32768);

} // namespace
