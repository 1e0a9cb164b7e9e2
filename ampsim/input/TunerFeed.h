#pragma once

#include <JuceHeader.h>

#include <functional>

#include "ampsim/input/PitchDetector.h"

namespace quarn::ampsim
{

/** Carries the processed input from the audio thread to the tuner. The input
    device is the only producer (`push`, audio thread); the tuner on the message
    thread is the only consumer (`poll` or `readReady`), which analyses windows of
    4096 samples every 2048 samples. The storage is part of the object: nothing is
    allocated after construction and prepare. */
class TunerFeed
{
public:
    static constexpr int fifoSize = 16384;
    static constexpr int windowSize = 4096;

    TunerFeed();

    TunerFeed (const TunerFeed&) = delete;
    TunerFeed& operator= (const TunerFeed&) = delete;

    static constexpr juce::uint32 expiryMs = 600;

    /** Message thread, audio stopped: keeps the sample rate, prepares the
        detector (30 to 1200 Hz) and empties the FIFO, the window and the reading. */
    void prepare (double sampleRate);

    /** Message thread: analyses what arrived and returns the last valid reading,
        or an invalid one once no valid reading came for 600 ms. */
    PitchReading poll();

    /** The millisecond clock of the expiry (the system's by default; tests
        inject their own). Message thread. */
    void setClock (std::function<juce::uint32()> milliseconds);

    /** Audio thread: copies as many samples as there is free space for and drops
        the rest. Never blocks or allocates. */
    void push (const float* samples, int count) noexcept;

    /** Consumer: hands every ready sample to `consume (const float* data, int n)`
        in at most two pieces, in order, then marks them read. Returns the count. */
    template <typename Consumer>
    int readReady (Consumer&& consume)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

        if (size1 > 0)
            consume (static_cast<const float*> (ring + start1), size1);
        if (size2 > 0)
            consume (static_cast<const float*> (ring + start2), size2);

        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    /** Samples pushed and not yet read. */
    int numReady() const noexcept { return fifo.getNumReady(); }

    /** Samples that a push can still take. */
    int freeSpace() const noexcept { return fifo.getFreeSpace(); }

    double sampleRate() const noexcept { return rate; }

private:
    void consume (const float* samples, int count);

    juce::AbstractFifo fifo { fifoSize };
    alignas (32) float ring[fifoSize] {};

    // The consumer's analysis window and its fill count (message thread only).
    alignas (32) float window[windowSize] {};
    int fill = 0;
    double rate = 48000.0;
    PitchDetector detector;
    PitchReading last;
    juce::uint32 lastValidTime = 0;
    std::function<juce::uint32()> clock;
};

} // namespace quarn::ampsim
