/*
 * Delays both channels by the look-ahead while one envelope, fed by the louder channel's peak over
 * that window, sets the gain they share. prepare has to run first to size the lines and the peak
 * queue. Positions, queue and envelope carry over between blocks until reset.
 */
#include "ampsim/dsp/LookaheadLimiter.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quarn::ampsim::dsp
{

namespace
{
inline std::size_t wrap (std::size_t i, std::size_t size) noexcept
{
    // One subtraction is enough because callers keep i below 2 x size.
    return i >= size ? i - size : i;
}
} // namespace

void LookaheadLimiter::prepare (double sampleRate, double lookaheadMs)
{
    lookahead = ceilSamples (lookaheadMs * 0.001 * sampleRate);
    const std::size_t n = lookahead + 1;
    leftLine.assign (n, 0.0f);
    rightLine.assign (n, 0.0f);
    maxValues.assign (n, 0.0f);
    maxExpiry.assign (n, 0);
    envelope.prepare (sampleRate);
    // With no attack time the envelope takes a larger reduction at once; only its release is
    // smoothed.
    envelope.setAttack (0.0);
    reset();
}

void LookaheadLimiter::reset() noexcept
{
    std::fill (leftLine.begin(), leftLine.end(), 0.0f);
    std::fill (rightLine.begin(), rightLine.end(), 0.0f);
    leftIndex = rightIndex = 0;
    maxHead = maxCount = 0;
    sampleCount = 0;
    envelope.reset();
    lastGainDb = 0.0f;
}

float LookaheadLimiter::process (std::span<float> left, std::span<float> right) noexcept
{
    assert (right.size() >= left.size());
    const std::size_t n = std::min (left.size(), right.size());
    const std::size_t size = leftLine.size();

    if (size == 0) // not prepared: the signal passes unchanged
    {
        lastGainDb = 0.0f;
        return lastGainDb;
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        const float magnitude = std::max (std::abs (left[i]), std::abs (right[i]));
        // The peak window is the last `size` magnitudes. The queue keeps those that
        // are larger than every later one, so its head is the window's maximum.
        ++sampleCount;
        // Expired heads go first, which also guarantees a free slot for the new entry.
        while (maxCount > 0 && maxExpiry[maxHead] <= sampleCount)
        {
            maxHead = wrap (maxHead + 1, size);
            --maxCount;
        }
        // Equal values go too, as the newer one lasts longer: 0.9, 0.5, 0.3 followed by 0.6
        // becomes 0.9, 0.6.
        while (maxCount > 0 && maxValues[wrap (maxHead + maxCount - 1, size)] <= magnitude)
            --maxCount;
        const std::size_t slot = wrap (maxHead + maxCount, size);
        maxValues[slot] = magnitude;
        maxExpiry[slot] = sampleCount + size;
        ++maxCount;
        const float peak = maxValues[maxHead];

        // A peak of 0.8 over a threshold of 0.5 needs a reduction of 0.375, since 0.8 x 0.625 =
        // 0.5.
        const float d = envelope.process (peak > threshold ? 1.0f - threshold / peak : 0.0f);

        // This comes to 1: the slot after the one just written is the oldest, or the same slot
        // when the look-ahead is 0.
        const std::size_t readOffset = size - lookahead; // (N + p - lookahead) mod N
        const std::size_t p = leftIndex;
        leftLine[p] = left[i];
        rightLine[p] = right[i];
        const std::size_t q = wrap (p + readOffset, size);
        left[i] = flushTiny ((1.0f - d) * leftLine[q]);
        right[i] = flushTiny ((1.0f - d) * rightLine[q]);
        leftIndex = rightIndex = wrap (p + 1, size);
    }

    const float g = 1.0f - envelope.value();
    lastGainDb = g > 0.0f ? std::max (20.0f * std::log10 (g), -100.0f) : -100.0f;
    return lastGainDb;
}

} // namespace quarn::ampsim::dsp
