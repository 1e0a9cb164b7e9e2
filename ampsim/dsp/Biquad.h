#pragma once

#include "ampsim/dsp/DspMath.h"

#include <cmath>

namespace quarn::ampsim::dsp
{

/** Coefficients of one second-order section, already divided by a0. */
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** Filter shapes of designBiquad. Any other value designs a pass-through. */
enum class BiquadType : int
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2,
    notch = 3,
    peak = 4,
    lowShelf = 5,
    highShelf = 6
};

/** One second-order section in transposed direct form II, in single precision for the
    devices (`BiquadSection`) and in double precision for offline synthesis. The default
    section passes its input unchanged. Users write the coefficients when a setting
    changes and keep the states. Every second-order filter of the rig (shelves, bands,
    cut filters) is one of these. */
template <typename Sample>
struct BasicBiquadSection
{
    Sample b0 = 1;
    Sample b1 = 0;
    Sample b2 = 0;
    Sample a1 = 0;
    Sample a2 = 0;
    Sample s1 = 0;
    Sample s2 = 0;

    inline Sample process (Sample x) noexcept
    {
        const Sample y = processUnflushed (x);
        // A decaying state would otherwise sink into the denormal range.
        if (std::abs (s1) < (Sample) flushThreshold)
            s1 = 0;
        if (std::abs (s2) < (Sample) flushThreshold)
            s2 = 0;
        return y;
    }

    /** The same step without flushing tiny states, for callers that run with the
        processor's denormals flushed to zero and for offline synthesis. */
    inline Sample processUnflushed (Sample x) noexcept
    {
        const Sample y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    inline void process (Sample* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = process (samples[i]);
    }

    inline void clear() noexcept
    {
        s1 = 0;
        s2 = 0;
    }

    /** Takes new coefficients, keeping the states. */
    inline void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = (Sample) c.b0;
        b1 = (Sample) c.b1;
        b2 = (Sample) c.b2;
        a1 = (Sample) c.a1;
        a2 = (Sample) c.a2;
    }

};

using BiquadSection = BasicBiquadSection<float>;

/** Cookbook designs. The gain (dB) is used by peak and the shelves only. A sample
    rate or Q that is not positive and finite gives a pass-through. */
BiquadCoefficients designBiquad (BiquadType type, double sampleRate, double frequency, double q, double gainDb);

/** The same design by type number. */
BiquadCoefficients designBiquad (int type, double sampleRate, double frequency, double q, double gainDb);

/** The complex magnitude response of a design at a frequency. */
double biquadMagnitude (const BiquadCoefficients& c, double sampleRate, double frequency);

} // namespace quarn::ampsim::dsp
