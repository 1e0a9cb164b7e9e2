#include <benchmark/benchmark.h>

#include <vector>

#include "ampsim/cabs/PartitionedConvolution.h"

namespace
{
using namespace quarn::ampsim;

// A forward and an inverse transform of `size` real samples, the work the
// convolution's partitions of half that length do per block.
void BM_RealFftForwardAndInverse (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const RealFft fft (n);
    std::vector<float> x ((std::size_t) n, 0.25f), re ((std::size_t) n / 2 + 1), im ((std::size_t) n / 2 + 1);
    for (int i = 0; i < n; i += 3)
        x[(std::size_t) i] = -0.5f;
    for (auto _ : state)
    {
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), x.data());
        benchmark::DoNotOptimize (x.data());
        for (auto& v : x)
            v *= 1.0f / (float) n;
    }
}
BENCHMARK (BM_RealFftForwardAndInverse)->Arg (128)->Arg (1024)->Arg (8192);

} // namespace
