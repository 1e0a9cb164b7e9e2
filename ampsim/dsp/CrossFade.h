#pragma once

#include <algorithm>
#include <vector>

namespace quarn::ampsim::dsp
{

/** A linear change-over from an old signal to a new one. Over a fade of L samples the
    weight w of the old signal starts at 1 and falls by 1 / L each sample, so the fade's
    first sample is all old and the sample after its last all new; a fade may first hold
    the old signal alone for a number of samples. It keeps a buffer for
    the old signal of one block, for callers that play the old source beside the new one.
    Audio thread, except prepare. */
class CrossFade
{
public:
    /** Room for the old signal of blocks of up to maximumBlock samples in each channel, and
        the length of the fades to come (at least 1 sample); no fade runs afterwards. */
    void prepare (int channels, int maximumBlock, int lengthSamples)
    {
        channelCount = std::max (channels, 0);
        capacity = std::max (maximumBlock, 0);
        buffer.assign ((std::size_t) channelCount * (std::size_t) capacity, 0.0f);
        length = std::max (lengthSamples, 1);
        step = 1.0f / (float) length;
        remaining = 0;
    }

    /** Starts a fade, after holdSamples samples of the old signal alone. */
    void start (int holdSamples = 0) noexcept { remaining = length + std::max (holdSamples, 0); }
    void stop() noexcept { remaining = 0; }
    bool isRunning() const noexcept { return remaining > 0; }
    int lengthSamples() const noexcept { return length; }

    /** True when the old signal of a block of n samples fits the buffer. */
    bool holds (int n) const noexcept { return n <= capacity; }

    /** The old signal's buffer of one channel, room for the prepared block size. */
    float* oldSignal (int channel) noexcept { return buffer.data() + (std::size_t) channel * (std::size_t) capacity; }

    /** out = w * old + (1 - w) * out in each channel for the fade's samples in this block,
        the old signal read from oldSignal; samples after the fade's end stay as they are. */
    void mix (float* const* out, int channels, int n) noexcept
    {
        const int count = std::min (n, remaining);
        for (int i = 0; i < count; ++i)
        {
            const float w = weightAt (i);
            for (int c = 0; c < channels; ++c)
                out[c][i] = w * oldSignal (c)[i] + (1.0f - w) * out[c][i];
        }
        remaining -= count;
    }

    /** out = (1 - w) * out in each channel: the new signal fades in from silence. */
    void fadeIn (float* const* out, int channels, int n) noexcept
    {
        const int count = std::min (n, remaining);
        for (int i = 0; i < count; ++i)
        {
            const float gain = 1.0f - weightAt (i);
            for (int c = 0; c < channels; ++c)
                out[c][i] *= gain;
        }
        remaining -= count;
    }

private:
    /** The old signal's weight at sample i of this block. */
    float weightAt (int i) const noexcept { return std::min ((float) (remaining - i) * step, 1.0f); }

    std::vector<float> buffer;
    int channelCount = 0;
    int capacity = 0;
    int length = 1;
    float step = 1.0f;
    int remaining = 0;
};

} // namespace quarn::ampsim::dsp
