/*
 * Carries samples from the processing side to the tuner display through a ring buffer. push copies
 * them in, and poll drains them through consume, which runs the detector on windows that overlap
 * by half. The last valid reading is held until it expires, so short gaps do not blank the
 * display.
 */
#include "ampsim/input/TunerFeed.h"

#include <algorithm>

namespace quarn::ampsim
{

TunerFeed::TunerFeed() : clock ([] { return juce::Time::getMillisecondCounter(); })
{
    detector.prepare (rate, windowSize, 30.0, 1200.0);
}

void TunerFeed::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    detector.prepare (rate, windowSize, 30.0, 1200.0);
    // Resetting the FIFO is not synchronised with reads or writes, so push and poll must not run
    // during prepare.
    fifo.reset();
    std::fill (std::begin (window), std::end (window), 0.0f);
    fill = 0;
    last = {};
}

void TunerFeed::setClock (std::function<juce::uint32()> milliseconds)
{
    clock = milliseconds ? std::move (milliseconds) : [] { return juce::Time::getMillisecondCounter(); };
}

PitchReading TunerFeed::poll()
{
    readReady ([this] (const float* data, int n) { consume (data, n); });
    if (last.valid && clock() - lastValidTime > expiryMs)
        last.valid = false;
    return last;
}

void TunerFeed::consume (const float* samples, int count)
{
    constexpr int hop = windowSize / 2;
    for (int i = 0; i < count; ++i)
    {
        // A full window is analysed when the next sample arrives; its newer half then becomes the
        // older half of the next window.
        if (fill == windowSize)
        {
            const auto reading = detector.detect (window, windowSize);
            if (reading.valid)
            {
                last = reading;
                lastValidTime = clock();
            }
            std::copy (window + hop, window + windowSize, window);
            fill = hop;
        }
        window[fill++] = samples[i];
    }
}

void TunerFeed::push (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The free space may wrap round the ring's end, hence two pieces. Samples that do not fit are
    // dropped.
    fifo.prepareToWrite (count, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy (samples, samples + size1, ring + start1);
    if (size2 > 0)
        std::copy (samples + size1, samples + size1 + size2, ring + start2);

    // Publishes the samples to the reader, so it must follow both copies.
    fifo.finishedWrite (size1 + size2);
}

} // namespace quarn::ampsim
