// Cost of the effect primitives at 48 kHz in blocks of 256 samples. The counter
// "per_sample" is the time per (stereo where the primitive is stereo) sample.

#include "ampsim/dsp/EnvelopeFollower.h"
#include "ampsim/dsp/FractionalDelayLine.h"
#include "ampsim/dsp/LookaheadLimiter.h"
#include "ampsim/dsp/NoiseGate.h"
#include "ampsim/dsp/ReverbNetwork.h"
#include "ampsim/dsp/SoftKneeCompressor.h"
#include "ampsim/dsp/StateVariableFilter.h"
#include "ampsim/dsp/TptOnePole.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace quarn::ampsim;
using namespace quarn::ampsim::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr std::size_t block = 256;

// Noise source of 64 blocks (16384 samples) with a fixed seed, so every run sees the same data,
// plus the two working buffers that the primitives overwrite.
struct Signal
{
    std::vector<float> source, left, right;

    Signal() : source (block * 64), left (block), right (block)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (auto& x : source)
            x = dist (rng);
    }

    // Refills both working buffers from the source. The benchmarks call it in every iteration
    // because the primitives write their output over the input; its two copies are therefore
    // included in each measured time.
    void load (std::size_t round)
    {
        // The modulus is 63, not 64, to leave room for the shift of the right channel. Round 62
        // starts at 15872, so the right channel ends at 15872 + 7 + 256 = 16135, inside the 16384
        // samples; a start at block 63 would read up to 16391.
        const auto offset = (round % 63) * block;
        std::copy_n (source.begin() + (long) offset, block, left.begin());
        // The shift of 7 samples makes the two channels differ, so a stereo primitive does not get
        // identical inputs.
        std::copy_n (source.begin() + (long) offset + 7, block, right.begin());
    }
};

// Call this after the timing loop: it reads the number of iterations that were run, and each
// iteration stands for one block of 256 samples.
void finish (benchmark::State& state)
{
    const auto samples = (double) state.iterations() * (double) block;
    state.SetItemsProcessed ((int64_t) samples);
    // A rate is samples divided by time; kInvert turns it into time per sample. With 1000
    // iterations in 2.56 ms, 256000 samples give 10 ns.
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void BM_EnvelopeFollower (benchmark::State& state)
{
    Signal s;
    EnvelopeFollower f;
    f.prepare (rate);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        // The follower is fed magnitudes, and its output replaces the sample, so the results end
        // up in memory that DoNotOptimize keeps alive.
        for (auto& x : s.left)
            x = f.process (std::abs (x));
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_EnvelopeFollower);

static void BM_SoftKneeCompressor (benchmark::State& state)
{
    Signal s;
    SoftKneeCompressor c;
    c.prepare (rate);
    c.setThresholdDb (-20.0f);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        c.process (s.left, s.right);
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_SoftKneeCompressor);

static void BM_NoiseGate (benchmark::State& state)
{
    Signal s;
    NoiseGate g;
    g.prepare (rate);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        g.process (s.left, s.right);
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_NoiseGate);

static void BM_LookaheadLimiter (benchmark::State& state)
{
    Signal s;
    LookaheadLimiter l;
    l.prepare (rate, 2.0);
    l.setThresholdDb (-12.0f);
    l.setRelease (80.0);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        // Here the value returned by process is kept alive, not the buffer.
        benchmark::DoNotOptimize (l.process (s.left, s.right));
    }
    finish (state);
}
BENCHMARK (BM_LookaheadLimiter);

static void BM_TptOnePole (benchmark::State& state)
{
    Signal s;
    TptOnePole f { rate, 0, 0.0f, 0.0f };
    f.setCutoff (2000.0);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        for (auto& x : s.left)
            x = f.process (x);
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_TptOnePole);

static void BM_StateVariableFilter (benchmark::State& state)
{
    Signal s;
    StateVariableFilter f;
    f.prepare (rate);
    f.setMode (StateVariableFilter::bandPass);
    f.setParameters (800.0, 0.7f);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        f.processBlock (s.left);
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_StateVariableFilter);

static void BM_FractionalDelayLine (benchmark::State& state)
{
    Signal s;
    FractionalDelayLine d;
    d.prepare (48000);
    std::size_t round = 0;
    float delay = 12000.3f;
    for (auto _ : state)
    {
        s.load (round++);
        for (auto& x : s.left)
        {
            // The push comes before the read, so the newest sample is already in the line when the
            // delayed one is fetched.
            d.push (x);
            x = d.read (delay);
        }
        // The delay moves by 1.7 samples per block, which varies its fractional part, and jumps
        // back to 12000.3 after passing 20000. It stays well below the 48000 given to prepare.
        delay = delay > 20000.0f ? 12000.3f : delay + 1.7f;
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_FractionalDelayLine);

static void BM_ReverbNetwork (benchmark::State& state)
{
    Signal s;
    ReverbNetwork r;
    r.prepare (rate);
    std::size_t round = 0;
    for (auto _ : state)
    {
        s.load (round++);
        // The same two buffers serve as input and output, so the reverb runs in place.
        r.process (s.left, s.right, s.left, s.right);
        benchmark::DoNotOptimize (s.left.data());
    }
    finish (state);
}
BENCHMARK (BM_ReverbNetwork);
