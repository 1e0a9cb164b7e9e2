#pragma once

#include "ampsim/dsp/EnvelopeFollower.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quarn::ampsim::dsp
{

/** Stereo peak limiter with look-ahead. The reduction jumps to what the loudest
    sample in the window needs as soon as that sample enters the delay line, so it
    is in force before the sample leaves it, and falls with the release time. */
class LookaheadLimiter
{
public:
    /** Message thread: sizes the delay lines and the peak window (allocates). */
    void prepare (double sampleRate, double lookaheadMs);
    void reset() noexcept;

    void setThresholdDb (float db) noexcept { threshold = dbToGain (db); }
    void setRelease (double ms) noexcept { envelope.setRelease (ms); }

    /** Limits both channels in place; the sample count is the left span's length and
        the right span must be at least as long. Returns the last gain in dB. */
    float process (std::span<float> left, std::span<float> right) noexcept;

    /** The gain at the end of the last block in dB (0 or negative, at least -100). */
    float gainReductionDb() const noexcept { return lastGainDb; }

    /** The delay the limiter adds, in samples. */
    int latencySamples() const noexcept { return static_cast<int> (lookahead); }

private:
    std::vector<float> leftLine;
    std::size_t leftIndex = 0;
    std::vector<float> rightLine;
    std::size_t rightIndex = 0;
    std::size_t lookahead = 0;
    EnvelopeFollower envelope;
    float threshold = 1.0f;
    float lastGainDb = 0.0f;

    // Running maximum of the peak window (the last look-ahead + 1 magnitudes): a
    // queue of candidates with falling values, each with the sample count at which
    // it leaves the window.
    std::vector<float> maxValues;
    std::vector<std::uint64_t> maxExpiry;
    std::size_t maxHead = 0;
    std::size_t maxCount = 0;
    std::uint64_t sampleCount = 0;
};

} // namespace quarn::ampsim::dsp
