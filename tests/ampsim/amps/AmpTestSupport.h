#pragma once

#include "ampsim/amps/AmpModule.h"

#include "support/ParameterHost.h"

#include <cmath>
#include <memory>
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

} // namespace quarn::test
