// Message-thread cost of the tuner: one analysis of a 4096-sample window at 48 kHz
// (one hop of 2048 samples), for a plucked A4 and for silence under the level gate,
// and a whole poll of the feed after one hop of input. "realtime" is how many
// seconds of input the message thread analyses per second (one analysis per 2048
// samples); its inverse is the share of the message thread the tuner takes.

#include "ampsim/input/PitchDetector.h"
#include "ampsim/input/TunerFeed.h"
#include "support/GuitarSignal.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace quarn::ampsim;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> pluckedA4()
{
    std::vector<float> x (48000, 0.0f);
    std::mt19937 rng (3);
    quarn::test::addPluckedString (x, rate, 0, 440.0, 1.0, 2.5, 0.5f, rng);
    return x;
}

void reportRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 2048.0 / rate,
                                                     benchmark::Counter::kIsRate);
}

void BM_PitchDetectorHop (benchmark::State& state)
{
    const bool silent = state.range (0) != 0;
    auto signal = pluckedA4();
    if (silent)
        std::fill (signal.begin(), signal.end(), 0.0f);
    PitchDetector detector;
    detector.prepare (rate, 4096, 30.0, 1200.0);
    size_t offset = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (detector.detect (signal.data() + offset, 4096));
        offset = (offset + 2048) % (signal.size() - 4096);
    }
    reportRealtime (state);
}
BENCHMARK (BM_PitchDetectorHop)->Arg (0)->Arg (1)->ArgNames ({ "silent" });

void BM_TunerFeedPollPerHop (benchmark::State& state)
{
    const auto signal = pluckedA4();
    TunerFeed feed;
    feed.prepare (rate);
    size_t offset = 0;
    for (auto _ : state)
    {
        feed.push (signal.data() + offset, 2048);
        benchmark::DoNotOptimize (feed.poll());
        offset = (offset + 2048) % (signal.size() - 2048);
    }
    reportRealtime (state);
}
BENCHMARK (BM_TunerFeedPollPerHop);
} // namespace
