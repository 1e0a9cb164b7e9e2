#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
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

namespace
{
// Two responses as long as the cabinet's room pair (0.35 s at 48 kHz) in 64-sample
// blocks, as a player's host calls it: the median, 99th percentile and largest
// block time, in microseconds. Work done once per long partition shows in the
// latter two and in the dearest block position of the longest partitions' cycle.
void BM_PartitionedConvolutionBlockTimes (benchmark::State& state)
{
    const auto length = (std::size_t) state.range (0);
    constexpr int block = 64;
    std::vector<std::vector<float>> responses (2, std::vector<float> (length));
    unsigned noise = 1;
    for (auto& r : responses)
        for (std::size_t i = 0; i < length; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            r[i] = ((float) (noise >> 8) / 16777216.0f - 0.5f) * std::exp (-(float) i / (float) (length / 4));
        }
    const std::vector<std::span<const float>> spans { responses[0], responses[1] };
    PartitionedConvolution convolution (spans);
    std::vector<float> input (block, 0.1f), left (block), right (block);
    float* outputs[] = { left.data(), right.data() };
    std::vector<double> times;
    times.reserve (1 << 16);
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        convolution.process (input.data(), outputs, block);
        times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize (left.data());
        input[0] = -input[0];
    }
    // The longest partitions repeat their work every 4096 / 64 blocks: the median time
    // of each block position in that cycle, the dearest of them (work that lands on
    // the same blocks of every cycle, apart from the machine's noise).
    constexpr int cycle = PartitionedConvolution::levelBlocks[1] / block;
    std::vector<std::vector<double>> atPosition (cycle);
    for (std::size_t i = 0; i < times.size(); ++i)
        atPosition[i % cycle].push_back (times[i]);
    double dearestPosition = 0.0;
    for (auto& t : atPosition)
    {
        std::nth_element (t.begin(), t.begin() + (std::ptrdiff_t) (t.size() / 2), t.end());
        dearestPosition = std::max (dearestPosition, t[t.size() / 2]);
    }
    state.counters["dearest_position_med_us"] = dearestPosition;
    std::sort (times.begin(), times.end());
    state.counters["med_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["max_us"] = times.back();
}
BENCHMARK (BM_PartitionedConvolutionBlockTimes)->Arg (16800)->Arg (48000)->ArgName ("samples")->Iterations (20000);

} // namespace
