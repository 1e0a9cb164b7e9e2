#include <benchmark/benchmark.h>

#include "ampsim/AmpSimProcessor.h"
#include "support/CabinetReadiness.h"
#include "support/GuitarSignal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>
#include <vector>

// The whole processor with the default rig: CPU seconds per second of audio at
// 48 kHz in 128-sample blocks (the "cpu_per_audio_second" counter). Timing starts
// once the cabinets' responses are rendered and playing, so that it includes the
// convolutions in full.
static void BM_ProcessorDefaultRig (benchmark::State& state)
{
    quarn::ampsim::AmpSimProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);
    if (! quarn::test::letCabinetsSettle (processor, block, 1.0, 60000))
    {
        state.SkipWithError ("the cabinets' responses were not rendered");
        return;
    }

    const auto guitar = quarn::test::guitarPhrase (rate, 8.0);
    std::size_t position = 0;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            const float x = guitar[position];
            position = position + 1 < guitar.size() ? position + 1 : 0;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * block / rate;
    state.counters["audio_seconds"] = audioSeconds;
    state.counters["cpu_per_audio_second"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    processor.releaseResources();
}
BENCHMARK (BM_ProcessorDefaultRig)->Unit (benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Block times of the whole processor as a host plays it: an audio thread runs
// one block per block period of the guitar phrase (waiting for each block's
// start as a sound card would), while this thread runs the message loop (the
// 10 Hz tick, engine builds). Each case plays three times, on a new processor
// each time: first the case's rig alone (the default rig, or the default rig with
// the cabinet's room on), then the same rig while at set moments the amplifier
// model, the cabinet, the room and the overdrive's model switch and a preset
// loads, then the rig alone again (only for the least_* counters below).
// Every block is timed by the wall clock and by the audio thread's CPU clock.
// Counters, as a share of the block's duration: med, p99 and p999 over the first
// pass's blocks after its first 0.5 s (the rig the case names: after the switches
// another rig plays); max over the blocks after the first 0.5 s of the first two
// passes (max_at: when the worst of them started, in seconds of its pass's audio);
// first_max over the first 0.5 s of those two; after_<event>_max over the 0.5 s after
// each event; cpu_* the same from the thread's CPU clock, which a busy machine's
// pre-emptions do not inflate.
// A busy machine also slows the thread while it runs, which its CPU clock counts.
// Two kinds of counters tell that apart from the processor's own work:
// - Right before and right after each block the audio thread times a fixed vector
//   workload of its own (multiply-adds on 8 KB that stay in its cache) by its CPU
//   clock. ref_slowed: the share of the first pass's blocks after its first 0.5 s
//   next to which that workload took more than 1.5 times its median time (over all
//   passes); calm_max and calm_first_max: cpu_max and cpu_first_max over only the
//   blocks next to which it took at most that.
// - The case's rig alone plays a second time, after the other passes, on a new
//   processor. least_med, least_p999 and least_max: the median, 99.9th percentile
//   and maximum over the blocks after the first 0.5 s of, block by block, the lesser
//   of the two plays' CPU times. There the rig alone does the same work in the same
//   block of both plays (the first responses install within the first 0.5 s, at
//   moments that vary), so a block stays slow only when the processor's work makes
//   it slow, not when the machine happened to slow one of the plays.
namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void setParameterIndex (quarn::ampsim::AmpSimProcessor& processor, const juce::String& id, int index)
{
    if (auto* p = processor.valueTreeState().getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
}

double quantile (std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto at = (size_t) std::min ((double) values.size() - 1.0, std::floor (q * (double) values.size()));
    return values[at];
}

struct RigEvent
{
    const char* name;
    double at; // seconds of audio
};

struct BlockTimes
{
    std::vector<double> wall, cpu; // shares of the block's duration
    std::vector<double> before, after; // CPU seconds of the reference workload next to each block
    bool presetLoaded = true;
};

// The fixed workload timed next to each block: independent vector multiply-adds
// over data that stays in the cache, so its time changes only with the speed
// the machine gives the thread.
class ReferenceWork
{
public:
    ReferenceWork() { std::fill (std::begin (data), std::end (data), 0.5f); }

    double seconds() noexcept
    {
        using Vec = float __attribute__ ((vector_size (16)));
        constexpr int lanes = 4, chains = 8;
        const double c0 = threadSeconds();
        Vec acc[chains] {};
        for (int pass = 0; pass < 24; ++pass)
            for (int i = 0; i < size; i += lanes * chains)
                for (int k = 0; k < chains; ++k)
                {
                    Vec v;
                    std::memcpy (&v, data + i + lanes * k, sizeof v);
                    acc[k] = acc[k] * v + v; // stays near 1
                }
        benchmark::DoNotOptimize (acc);
        return threadSeconds() - c0;
    }

private:
    static constexpr int size = 2048;
    alignas (64) float data[size];
};

// Plays `seconds` of the phrase through a new processor as a host does, firing the
// events from the message thread once the audio reached them.
BlockTimes playAsHost (const std::vector<float>& phrase, int block, bool roomOn, double seconds,
                       const std::vector<RigEvent>& events)
{
    constexpr double rate = 48000.0;
    const double period = block / rate;
    quarn::ampsim::AmpSimProcessor processor;
    if (roomOn)
        setParameterIndex (processor, "cab.room", 2);
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);

    const auto blocks = (size_t) (seconds / period);
    BlockTimes times { std::vector<double> (blocks, 0.0), std::vector<double> (blocks, 0.0),
                       std::vector<double> (blocks, 0.0), std::vector<double> (blocks, 0.0) };
    std::atomic<size_t> played { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        ReferenceWork reference;
        const auto start = std::chrono::steady_clock::now();
        size_t position = 0;
        for (size_t b = 0; b < blocks; ++b)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) b * period));
            for (int i = 0; i < block; ++i)
            {
                const float x = phrase[position];
                position = (position + 1) % phrase.size();
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            times.before[b] = reference.seconds();
            const double c0 = threadSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            times.cpu[b] = (threadSeconds() - c0) / period;
            times.wall[b] = std::chrono::duration<double> (t1 - t0).count() / period;
            times.after[b] = reference.seconds();
            played.store (b + 1, std::memory_order_release);
        }
    });

    auto* mm = juce::MessageManager::getInstance();
    auto waitForAudio = [&] (double at) {
        while ((double) played.load (std::memory_order_acquire) * period < at)
            mm->runDispatchLoopUntil (1);
    };
    for (const auto& e : events)
    {
        waitForAudio (e.at);
        const juce::String name (e.name);
        if (name == "model")
            setParameterIndex (processor, "amp.model", 1);
        else if (name == "cab")
            setParameterIndex (processor, "cab.model", 1);
        else if (name == "room")
            setParameterIndex (processor, "cab.room", roomOn ? 3 : 1);
        else if (name == "pedal")
            setParameterIndex (processor, "overdrive.model", 1);
        else if (name == "preset")
            times.presetLoaded = processor.presetManager().load (0).ok;
    }
    waitForAudio (seconds);
    audio.join();
    processor.releaseResources();
    return times;
}
} // namespace

static void BM_ProcessorBlockTimes (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int block = (int) state.range (0);
    const bool roomOn = state.range (1) != 0;
    const double period = block / rate;
    const std::vector<RigEvent> events { { "model", 1.5 }, { "cab", 3.0 }, { "room", 4.5 }, { "pedal", 6.0 }, { "preset", 7.5 } };
    const double total = 9.0;
    const auto phrase = quarn::test::guitarPhrase (rate, 7.15);
    const auto firstHalfSecond = (size_t) (0.5 / period);

    for (auto _ : state)
    {
        const auto steady = playAsHost (phrase, block, roomOn, total, {});
        const auto changing = playAsHost (phrase, block, roomOn, total, events);
        if (! changing.presetLoaded)
        {
            state.SkipWithError ("the preset did not load");
            return;
        }
        const auto again = playAsHost (phrase, block, roomOn, total, {});

        auto report = [&] (const std::vector<double>& rig, const std::vector<double>& withEvents, const std::string& prefix) {
            const std::vector<double> later (rig.begin() + (std::ptrdiff_t) firstHalfSecond, rig.end());
            state.counters[prefix + "med"] = quantile (later, 0.5);
            state.counters[prefix + "p99"] = quantile (later, 0.99);
            state.counters[prefix + "p999"] = quantile (later, 0.999);
            double worst = 0.0, worstAt = 0.0, firstWorst = 0.0;
            for (const auto* times : { &rig, &withEvents })
            {
                const auto w = std::max_element (times->begin() + (std::ptrdiff_t) firstHalfSecond, times->end());
                if (*w > worst)
                {
                    worst = *w;
                    worstAt = (double) (w - times->begin()) * period;
                }
                firstWorst = std::max (firstWorst, *std::max_element (times->begin(), times->begin() + (std::ptrdiff_t) firstHalfSecond));
            }
            state.counters[prefix + "max"] = worst;
            state.counters[prefix + "max_at"] = worstAt;
            state.counters[prefix + "first_max"] = firstWorst;
            for (const auto& e : events)
            {
                const auto from = (size_t) (e.at / period);
                const auto to = std::min (withEvents.size(), from + firstHalfSecond);
                state.counters[prefix + "after_" + e.name + "_max"] = *std::max_element (withEvents.begin() + (std::ptrdiff_t) from,
                                                                                         withEvents.begin() + (std::ptrdiff_t) to);
            }
        };
        report (steady.wall, changing.wall, "");
        report (steady.cpu, changing.cpu, "cpu_");

        std::vector<double> references;
        for (const auto* times : { &steady, &changing, &again })
        {
            references.insert (references.end(), times->before.begin(), times->before.end());
            references.insert (references.end(), times->after.begin(), times->after.end());
        }
        const double slowReference = 1.5 * quantile (references, 0.5);
        auto isCalm = [slowReference] (const BlockTimes& times, size_t b) {
            return times.before[b] <= slowReference && times.after[b] <= slowReference;
        };
        size_t slowed = 0;
        for (size_t b = firstHalfSecond; b < steady.cpu.size(); ++b)
            if (! isCalm (steady, b))
                ++slowed;
        state.counters["ref_slowed"] = (double) slowed / (double) (steady.cpu.size() - firstHalfSecond);
        double calmWorst = 0.0, calmFirstWorst = 0.0;
        for (const auto* times : { &steady, &changing })
            for (size_t b = 0; b < times->cpu.size(); ++b)
            {
                if (! isCalm (*times, b))
                    continue;
                auto& worst = b < firstHalfSecond ? calmFirstWorst : calmWorst;
                worst = std::max (worst, times->cpu[b]);
            }
        state.counters["calm_max"] = calmWorst;
        state.counters["calm_first_max"] = calmFirstWorst;

        std::vector<double> leastLater;
        for (size_t b = firstHalfSecond; b < steady.cpu.size(); ++b)
            leastLater.push_back (std::min (steady.cpu[b], again.cpu[b]));
        state.counters["least_med"] = quantile (leastLater, 0.5);
        state.counters["least_p999"] = quantile (leastLater, 0.999);
        state.counters["least_max"] = *std::max_element (leastLater.begin(), leastLater.end());
    }
}
BENCHMARK (BM_ProcessorBlockTimes)
    ->ArgNames ({ "block", "room" })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 1 })
    ->Args ({ 128, 0 })
    ->Args ({ 128, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
