/*
 * Sizes and clears the ring that push and read share.
 */
#include "ampsim/dsp/FractionalDelayLine.h"

#include <algorithm>

namespace quarn::ampsim::dsp
{

void FractionalDelayLine::prepare (std::size_t largest)
{
    // A read reaches back as far as largest + 2, hence largest + 3 slots; 100 gives 128.
    std::size_t size = 1;
    while (size < largest + 3)
        size <<= 1;
    buffer.assign (size, 0.0f);
    mask = size - 1;
    writeIndex = 0;
    largestDelay = std::max (static_cast<float> (largest), 1.0f);
}

void FractionalDelayLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

} // namespace quarn::ampsim::dsp
