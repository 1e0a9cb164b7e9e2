#pragma once

#include "ampsim/dsp/DspMath.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace quarn::ampsim::dsp
{

/** Power-of-two ring buffer read with 4-point Lagrange interpolation. Delay 0 is the
    latest pushed sample; reads are limited to [1, largest delay]. */
class FractionalDelayLine
{
public:
    /** Message thread: sizes the buffer for delays up to `largestDelay` (allocates). */
    void prepare (std::size_t largestDelay);
    void reset() noexcept;

    void push (float x) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[writeIndex] = x;
    }

    float read (float delay) const noexcept
    {
        float d = delay >= 1.0f ? delay : 1.0f; // NaN reads as 1
        if (d > largestDelay)
            d = largestDelay;
        const float whole = std::floor (d);
        const float a = d - whole;
        const std::size_t base = writeIndex - static_cast<std::size_t> (whole);
        constexpr float sixth = 0.16666667f;
        const float am1 = a - 1.0f;
        const float am2 = a - 2.0f;
        const float ap1 = a + 1.0f;
        return flushTiny (-a * am1 * am2 * sixth * buffer[(base + 1) & mask]
                               + ap1 * am1 * am2 * 0.5f * buffer[base & mask]
                               - ap1 * a * am2 * 0.5f * buffer[(base - 1) & mask]
                               + ap1 * a * am1 * sixth * buffer[(base - 2) & mask]);
    }

    std::size_t size() const noexcept { return buffer.size(); }
    float maximumDelay() const noexcept { return largestDelay; }

private:
    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    std::size_t mask = 0;
    std::size_t writeIndex = 0;
    float largestDelay = 1.0f;
};

} // namespace quarn::ampsim::dsp
