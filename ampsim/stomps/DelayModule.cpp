/*
 * Runs up to two channels, each through its own ring buffer. What goes in is the dry sample plus
 * the previous echo, scaled by the feedback, saturated in tape mode and low-passed. `prepare`
 * sizes the rings for the rate and has to come before playing; `process` reads the parameters once
 * per block, then moves the delay sample by sample. `lastEcho` and the filter states carry the
 * feedback loop across blocks until `reset` clears them.
 */
#include "ampsim/stomps/DelayModule.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

DelayModule::DelayModule (int instance) : EffectModule (effectTypes::delay, instance)
{
    using P = ParameterSpec;
    declareParameters ({
        P::number ("time", TRANS ("Time"), { 10.0f, 2000.0f, 1.0f, 0.4f }, 380.0f, "ms", 380.0f),
        P::number ("feedback", TRANS ("Feedback"), { 0.0f, 95.0f, 1.0f, 1.0f }, 35.0f, "%", 35.0f),
        P::number ("mix", TRANS ("Mix"), { 0.0f, 100.0f, 1.0f, 1.0f }, 25.0f, "%", 25.0f),
        P::choice ("mode", TRANS ("Mode"), { TRANS ("Digital"), TRANS ("Tape") }, 1, 1.0f),
        P::number ("tone", TRANS ("Tone"), { 500.0f, 12000.0f, 1.0f, 0.5f }, 3500.0f, "Hz", 3500.0f),
        P::toggle ("pingPong", TRANS ("Ping-pong"), false, false),
    });
}

void DelayModule::prepare (double fs, int)
{
    sampleRate = fs;
    // At 48 kHz this is 96002 samples, so the longest delay, 96000, still lies inside the ring
    // behind the sample just written.
    const auto size = (std::size_t) std::floor (2.0 * fs) + 2;
    for (auto& line : lines)
    {
        line.samples.assign (size, 0.0f);
        line.writeIndex = line.written = 0;
    }
    for (auto& f : toneFilters)
    {
        f.sampleRate = fs;
        f.highPass = 0;
        f.setCutoff (3500.0);
    }
    lastTone = -1.0f;
    // Starts the glide at the set time (380 ms at 48 kHz is 18240 samples), so playback does not
    // begin with a sweep.
    currentDelay = (float) (parameterValue (time) * 0.001 * fs);
    reset();
}

void DelayModule::reset()
{
    // Writing starts at the line's beginning after each clear, so only the samples
    // written since need clearing: a line that has not played costs nothing here.
    for (auto& line : lines)
    {
        std::fill (line.samples.begin(), line.samples.begin() + (std::ptrdiff_t) std::min (line.written, line.samples.size()), 0.0f);
        line.writeIndex = line.written = 0;
    }
    for (auto& f : toneFilters)
        f.state = 0.0f;
    lastEcho = {};
}

void DelayModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const float toneHz = parameterValue (tone);
    // The -1 set by `prepare` is below the tone range and forces the first update. NaN differs
    // from itself, so it selects 3500 Hz in each block.
    if (toneHz != lastTone)
    {
        lastTone = toneHz;
        for (auto& f : toneFilters)
            f.setCutoff (std::isnan (toneHz) ? 3500.0 : (double) toneHz);
    }
    const bool tape = parameterValue (mode) > 0.5f;
    const auto channels = std::min<std::size_t> (block.getNumChannels(), 2);
    const bool cross = channels >= 2 && parameterValue (pingPong) > 0.5f;
    float target = (float) (parameterValue (time) * 0.001 * sampleRate);
    if (std::isnan (target))
        target = currentDelay;
    const float fb = juce::jlimit (0.0f, 0.95f, parameterValue (feedback) / 100.0f);
    const float wet = juce::jlimit (0.0f, 1.0f, parameterValue (mix) / 100.0f);
    const float longest = (float) (2.0 * sampleRate);

    const auto n = block.getNumSamples();
    std::array<float*, 2> x { block.getChannelPointer (0), channels > 1 ? block.getChannelPointer (1) : nullptr };
    for (std::size_t i = 0; i < n; ++i)
    {
        // Closes a thousandth of the gap per sample: after 1000 samples, about 21 ms at 48 kHz,
        // some 37 % is left.
        currentDelay += (target - currentDelay) * 0.001f;
        const auto d = (std::size_t) std::clamp (currentDelay, 1.0f, longest);
        // both channels feed back the echoes of the previous sample, so that equal
        // channels stay equal with ping-pong on
        const auto echo = lastEcho;
        for (std::size_t k = 0; k < channels; ++k)
        {
            auto& line = lines[k];
            const std::size_t size = line.samples.size();
            const float in = x[k][i];
            float e = fb * echo[cross ? 1 - k : k];
            if (tape)
                e = std::tanh (1.5f * e) / 1.5f;
            e = toneFilters[k].process (e);
            const std::size_t p = line.writeIndex;
            line.samples[p] = in + e;
            line.writeIndex = p + 1 < size ? p + 1 : 0;
            // Adding the size first keeps the unsigned index from going below zero: size 96002, p
            // 100 and d 18240 give 77862.
            const float y = line.samples[(size + p - std::min (d, size - 1)) % size];
            lastEcho[k] = y;
            x[k][i] = (1.0f - wet) * in + wet * y;
        }
    }
    for (std::size_t k = 0; k < channels; ++k)
        lines[k].written = std::min (lines[k].samples.size(), lines[k].written + n);
}

plugins::ui::PanelDescription DelayModule::describe()
{
    return standardPanel();
}

} // namespace quarn::ampsim
