#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <vector>

namespace quarn::test
{

/** What a processor made of a stereo 1 kHz sine played through it in blocks. */
struct PlayedSine
{
    std::vector<float> input;  // the sine on both input channels
    std::vector<float> output; // the chosen output channel
    bool finite = true;        // every sample on every output channel
};

inline PlayedSine playSine (juce::AudioProcessor& processor, double rate, int blockSize, int total,
                            int outputChannel = 0, float amplitude = 0.25f)
{
    PlayedSine played;
    played.input.resize ((size_t) total);
    played.output.resize ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (start + i) / (float) rate);
            played.input[(size_t) (start + i)] = x;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            played.finite = played.finite && std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i));
            played.output[(size_t) (start + i)] = buffer.getSample (outputChannel, i);
        }
    }
    return played;
}

/** Root mean square of the second half of a signal. */
inline double rmsOfSecondHalf (const std::vector<float>& x)
{
    double energy = 0.0;
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        energy += (double) x[i] * x[i];
    return std::sqrt (energy / (double) (x.size() - x.size() / 2));
}

/** Error-to-signal ratio in dB of the second half of `output` against `input`
    scaled by `gain` and delayed by `latency` samples. */
inline double delayedCopyErrorDb (const PlayedSine& played, float gain, int latency)
{
    double error = 0.0, signal = 0.0;
    for (size_t i = played.output.size() / 2; i < played.output.size(); ++i)
    {
        const double expected = (double) gain * played.input[i - (size_t) latency];
        error += (played.output[i] - expected) * (played.output[i] - expected);
        signal += expected * expected;
    }
    return 10.0 * std::log10 (error / signal);
}

} // namespace quarn::test
