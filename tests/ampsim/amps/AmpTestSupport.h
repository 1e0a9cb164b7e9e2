#pragma once

#include "ampsim/amps/AmpModule.h"

#include "support/ParameterHost.h"
#include "support/SignalChecks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace quarn::test
{

/** An amplifier with its parameters in a host, prepared at a rate and block size. */
struct AmpRig
{
    explicit AmpRig (int instance = 0, double rate = 48000.0, int block = 128)
        : amp (std::make_unique<ampsim::AmpModule> (instance)),
          host (std::make_unique<ParameterHost> (std::initializer_list<ampsim::Module*> { amp.get() })),
          sampleRate (rate), blockSize (block)
    {
        amp->prepare (rate, block);
    }

    /** Sets a parameter of this amplifier by its name ("gain", "model", ...). */
    void set (const juce::String& name, float value)
    {
        host->set (name == "quality" ? juce::String ("amp.quality") : amp->info().id + "." + name, value);
    }

    /** Processes the samples in place in blocks of `block` samples (the prepared size by default). */
    void run (std::vector<float>& x, int block = 0, bool bypassed = false)
    {
        const int step = block > 0 ? block : blockSize;
        for (size_t start = 0; start < x.size(); start += (size_t) step)
        {
            float* channels[] = { x.data() + start };
            const auto len = std::min<size_t> ((size_t) step, x.size() - start);
            juce::dsp::AudioBlock<float> b (channels, 1, len);
            if (bypassed)
                amp->processBypassed (b);
            else
                amp->process (b);
        }
    }

    std::vector<float> render (std::vector<float> x, int block = 0)
    {
        run (x, block);
        return x;
    }

    std::unique_ptr<ampsim::AmpModule> amp;
    std::unique_ptr<ParameterHost> host;
    double sampleRate;
    int blockSize;
};

inline std::vector<float> sine (size_t n, double hz, float amplitude, double rate = 48000.0)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return x;
}

/** A plucked string: a decaying Karplus-Strong tone at 110 Hz starting at sample `onset`. */
inline std::vector<float> pluck (size_t n, size_t onset = 0, float amplitude = 0.5f, double rate = 48000.0)
{
    std::vector<float> x (n, 0.0f);
    const auto period = (size_t) std::lround (rate / 110.0);
    std::vector<float> line (period);
    unsigned seed = 99;
    for (auto& v : line)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * ((float) (seed >> 8) / (float) (1u << 24) * 2.0f - 1.0f);
    }
    size_t pos = 0;
    for (size_t i = onset; i < n; ++i)
    {
        const size_t next = (pos + 1) % period;
        const float out = line[pos];
        line[pos] = 0.996f * 0.5f * (line[pos] + line[next]);
        pos = next;
        x[i] = out;
    }
    return x;
}

inline double rms (const std::vector<float>& x, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) std::max<size_t> (1, x.size() - from));
}

/** Plays a pluck through an amplifier in 128-sample blocks on an audio thread of
    its own until `stop`, from a separate input (processed in place and played
    again, a buffer would feed the amplifier its own decaying output); every
    `bypassEvery`-th block plays bypassed when it is above 0. Counts the blocks and
    keeps the number of the last block with a sample that is not clean. */
class AmpAudioThread
{
public:
    AmpAudioThread (ampsim::AmpModule& amp, int bypassEvery = 0)
        : thread ([this, &amp, bypassEvery]
          {
              const auto x = pluck (128 * 64, 0);
              std::vector<float> y (128);
              size_t position = 0;
              while (running.load())
              {
                  std::copy_n (x.begin() + (std::ptrdiff_t) position, 128, y.begin());
                  float* channels[] = { y.data() };
                  juce::dsp::AudioBlock<float> b (channels, 1, 128);
                  if (bypassEvery > 0 && blocks.load() % bypassEvery == bypassEvery - 1)
                      amp.processBypassed (b);
                  else
                      amp.process (b);
                  if (firstUncleanSample ({ y.data(), 128 }) >= 0)
                      unclean.store ((long) blocks.load());
                  position = (position + 128) % x.size();
                  blocks.fetch_add (1);
                  (void) amp.latencySamples();
              }
          })
    {
    }

    ~AmpAudioThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<long> unclean { -1 };

private:
    std::thread thread;
};

} // namespace quarn::test
