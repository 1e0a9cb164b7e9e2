#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <vector>

namespace quarn::test
{

/** A sample that may leave a device: finite and not subnormal (zero is fine). */
inline bool isCleanSample (float x) noexcept
{
    const int c = std::fpclassify (x);
    return c == FP_ZERO || c == FP_NORMAL;
}

/** Index of the first sample that is NaN, infinite or subnormal, or -1. */
inline long firstUncleanSample (std::span<const float> samples) noexcept
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (! isCleanSample (samples[i]))
            return static_cast<long> (i);
    return -1;
}

/** Uniform noise in [-1, 1] from a fixed seed. */
inline std::vector<float> fullScaleNoise (std::size_t n, unsigned seed = 1234)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

/** A full-scale impulse at sample 0 followed by silence. */
inline std::vector<float> fullScaleImpulse (std::size_t n)
{
    std::vector<float> v (n, 0.0f);
    if (n > 0)
        v[0] = 1.0f;
    return v;
}

} // namespace quarn::test
