/*
 * Measures the louder channel in dB, derives the wanted reduction from a static curve, smooths it
 * in dB and applies it with the make-up gain to both channels. Sharing one gain keeps the stereo
 * image in place. The follower carries the reduction across blocks as a positive number, hence the
 * sign changes around it.
 */
#include "ampsim/dsp/SoftKneeCompressor.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quarn::ampsim::dsp
{

void SoftKneeCompressor::prepare (double sampleRate) noexcept
{
    follower.prepare (sampleRate);
    follower.reset();
    lastGainDb = 0.0f;
}

void SoftKneeCompressor::reset() noexcept
{
    follower.reset();
    lastGainDb = 0.0f;
}

float SoftKneeCompressor::computeGainDb (float levelDb) const noexcept
{
    const float over = levelDb - thresholdDb;
    const float half = kneeDb * 0.5f;
    if (over <= -half)
        return 0.0f;
    const float slope = 1.0f / ratio - 1.0f;
    if (over < half && kneeDb > 0.0f)
    {
        const float x = over + half;
        // Meets both straight parts without a step. With threshold -18, ratio 4 and knee 6, a
        // level of -18 dB gives -0.75 x 9 / 12 = -0.5625 dB.
        return slope * x * x / (2.0f * kneeDb);
    }
    return slope * over;
}

void SoftKneeCompressor::process (std::span<float> left, std::span<float> right) noexcept
{
    assert (right.size() >= left.size());
    const std::size_t n = std::min (left.size(), right.size());
    constexpr float dbToNeper = 0.11512925f; // ln(10) / 20

    for (std::size_t i = 0; i < n; ++i)
    {
        const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
        // Silence skips the logarithm, which would be minus infinity.
        const float level = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
        const float reduction = follower.process (-computeGainDb (level));
        const float gain = -reduction > -100.0f ? std::exp (-reduction * dbToNeper) : 0.0f;
        const float g = gain * makeup;
        left[i] = flushTiny (left[i] * g);
        right[i] = flushTiny (right[i] * g);
    }

    lastGainDb = -follower.value();
}

} // namespace quarn::ampsim::dsp
