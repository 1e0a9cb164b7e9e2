#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::ampsim::dsp
{

/** Recursive states below this magnitude (about -600 dB) are set to zero, so that
    decaying filters and envelopes never reach the subnormal range. */
inline constexpr float flushThreshold = 1.0e-30f;

inline float flushTiny (float x) noexcept
{
    return std::abs (x) < flushThreshold ? 0.0f : x;
}

/** dB to a linear gain; 0 for -100 dB and below (and for NaN). */
inline float dbToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

/** A peak magnitude in dB, floored at -100 dB (also for silence). */
inline float peakToDb (float peak) noexcept
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
}

/** Lengths in samples from products such as ms x 0.001 x rate: a product that is a
    whole number up to rounding error counts as that whole number. */
inline std::size_t floorSamples (double x) noexcept
{
    if (! (x > 0.0))
        return 0;
    return static_cast<std::size_t> (std::floor (x + 1.0e-9 * (1.0 + x)));
}

inline std::size_t ceilSamples (double x) noexcept
{
    if (! (x > 0.0))
        return 0;
    return static_cast<std::size_t> (std::ceil (x - 1.0e-9 * (1.0 + x)));
}

} // namespace quarn::ampsim::dsp
