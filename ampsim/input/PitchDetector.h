#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <vector>

namespace quarn::ampsim
{

/** One tuner reading: the fundamental, the nearest note (MIDI, A4 = 69) and the
    deviation from it in cents (-50 to +50). */
struct PitchReading
{
    float frequency = 0.0f;
    int note = 0;
    float cents = 0.0f;
    bool valid = false;
};

/** A YIN-type estimate of the fundamental of one window of samples: difference
    function, cumulative mean normalisation, absolute threshold, local minimum and
    parabolic refinement. Message thread only; nothing is allocated after prepare. */
class PitchDetector
{
public:
    static constexpr float threshold = 0.15f;
    static constexpr float levelGate = 0.002f; // RMS, full scale 1.0

    PitchDetector() = default;

    /** Sets the rate, the window size and the range searched (lags from
        rate / highestHz to min (window / 2, rate / lowestHz)). */
    void prepare (double sampleRate, std::uint64_t windowSize, double lowestHz, double highestHz);

    /** The reading of the first window-size samples of x (n must be at least the
        window size; fewer samples give an invalid reading). */
    PitchReading detect (const float* x, int n);

    /** The reading of a frequency: nearest note (half away from zero) and cents. */
    static PitchReading readingOf (double frequency);

    std::uint64_t minimumLag() const noexcept { return minLag; }
    std::uint64_t maximumLag() const noexcept { return maxLag; }
    double sampleRate() const noexcept { return rate; }

private:
    double rate = 48000.0;
    std::uint64_t window = 0;
    std::uint64_t minLag = 2;
    std::uint64_t maxLag = 0;
    std::vector<float> difference;
};

} // namespace quarn::ampsim
