#include <benchmark/benchmark.h>

#include "ampsim/AmpSimProcessor.h"
#include "support/CabinetReadiness.h"
#include "support/GuitarSignal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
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
// 10 Hz tick, engine builds) and at set moments switches the amplifier model, the
// cabinet, the room and the overdrive's model, then loads a preset. Every block
// is timed by the wall clock and by the audio thread's CPU clock. Counters, as a
// share of the block's duration: med, p99, p999 and max over the blocks after the
// first 0.5 s (max_at: when the worst of them started, in seconds of audio);
// first_max over the first 0.5 s; after_<event>_max over the 0.5 s after each
// event; cpu_* the same from the thread's CPU clock, which a busy machine's
// pre-emptions do not inflate.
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
} // namespace

static void BM_ProcessorBlockTimes (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int block = (int) state.range (0);
    const bool roomOn = state.range (1) != 0;
    const double period = block / rate;

    struct Event
    {
        const char* name;
        double at; // seconds of audio
    };
    const std::vector<Event> events { { "model", 1.5 }, { "cab", 3.0 }, { "room", 4.5 }, { "pedal", 6.0 }, { "preset", 7.5 } };
    const double total = 9.0;
    const auto phrase = quarn::test::guitarPhrase (rate, 7.15);

    for (auto _ : state)
    {
        quarn::ampsim::AmpSimProcessor processor;
        if (roomOn)
            setParameterIndex (processor, "cab.room", 2);
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);

        const auto blocks = (size_t) (total / period);
        std::vector<double> wall (blocks, 0.0), cpu (blocks, 0.0);
        std::atomic<size_t> played { 0 };
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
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
                const double c0 = threadSeconds();
                const auto t0 = std::chrono::steady_clock::now();
                processor.processBlock (buffer, midi);
                const auto t1 = std::chrono::steady_clock::now();
                cpu[b] = (threadSeconds() - c0) / period;
                wall[b] = std::chrono::duration<double> (t1 - t0).count() / period;
                played.store (b + 1, std::memory_order_release);
            }
        });

        auto* mm = juce::MessageManager::getInstance();
        auto waitForAudio = [&] (double seconds) {
            while ((double) played.load (std::memory_order_acquire) * period < seconds)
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
                processor.presetManager().load (0);
        }
        waitForAudio (total);
        audio.join();
        processor.releaseResources();

        auto report = [&] (const std::vector<double>& times, const std::string& prefix) {
            const auto firstHalfSecond = (size_t) (0.5 / period);
            std::vector<double> later (times.begin() + (std::ptrdiff_t) firstHalfSecond, times.end());
            state.counters[prefix + "med"] = quantile (later, 0.5);
            state.counters[prefix + "p99"] = quantile (later, 0.99);
            state.counters[prefix + "p999"] = quantile (later, 0.999);
            const auto worst = std::max_element (later.begin(), later.end());
            state.counters[prefix + "max"] = *worst;
            state.counters[prefix + "max_at"] = (double) (firstHalfSecond + (size_t) (worst - later.begin())) * period;
            state.counters[prefix + "first_max"] = *std::max_element (times.begin(), times.begin() + (std::ptrdiff_t) firstHalfSecond);
            for (const auto& e : events)
            {
                const auto from = (size_t) (e.at / period);
                const auto to = std::min (times.size(), from + firstHalfSecond);
                state.counters[prefix + "after_" + e.name + "_max"] = *std::max_element (times.begin() + (std::ptrdiff_t) from,
                                                                                         times.begin() + (std::ptrdiff_t) to);
            }
        };
        report (wall, "");
        report (cpu, "cpu_");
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
