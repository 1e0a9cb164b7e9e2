#include "ampsim/input/TunerFeed.h"

#include <algorithm>

namespace quarn::ampsim
{

TunerFeed::TunerFeed() = default;

void TunerFeed::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    fifo.reset();
    std::fill (std::begin (window), std::end (window), 0.0f);
    fill = 0;
}

void TunerFeed::push (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (count, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy (samples, samples + size1, ring + start1);
    if (size2 > 0)
        std::copy (samples + size1, samples + size1 + size2, ring + start2);

    fifo.finishedWrite (size1 + size2);
}

} // namespace quarn::ampsim
