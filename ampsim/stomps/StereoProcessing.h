#pragma once

#include <JuceHeader.h>

#include <algorithm>

namespace quarn::ampsim
{

/** x limited to [lo, hi]; NaN gives `fallback`. */
inline float within (float x, float lo, float hi, float fallback) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : (x < lo ? lo : fallback);
}

/** Runs `processor` over a block in chunks of at most `largest` samples. The
    processor is prepared for two channels: a mono block is processed through a
    scratch pair and only its first channel is written back. */
template <typename Processor>
void processStereo (Processor& processor, const juce::dsp::AudioBlock<float>& block,
                    juce::AudioBuffer<float>& scratch, int largest)
{
    const auto channels = std::min<std::size_t> (block.getNumChannels(), 2);
    if (channels == 0 || largest < 1)
        return;
    const auto total = block.getNumSamples();
    for (std::size_t start = 0; start < total; start += (std::size_t) largest)
    {
        const auto len = std::min ((std::size_t) largest, total - start);
        auto part = block.getSubsetChannelBlock (0, channels).getSubBlock (start, len);
        if (channels == 2)
        {
            juce::dsp::ProcessContextReplacing<float> context (part);
            processor.process (context);
        }
        else
        {
            juce::dsp::AudioBlock<float> pair (scratch);
            pair = pair.getSubBlock (0, len);
            pair.getSingleChannelBlock (0).copyFrom (part);
            pair.getSingleChannelBlock (1).copyFrom (part);
            juce::dsp::ProcessContextReplacing<float> context (pair);
            processor.process (context);
            part.copyFrom (pair.getSingleChannelBlock (0));
        }
    }
}

} // namespace quarn::ampsim
