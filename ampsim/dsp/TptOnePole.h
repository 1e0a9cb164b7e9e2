#pragma once

#include "ampsim/dsp/DspMath.h"

namespace quarn::ampsim::dsp
{

/** One-pole low-pass or high-pass in trapezoidal (topology-preserving) form. Owners
    set `sampleRate` and `highPass` directly, clear the state by setting it to 0, and
    set `g` only through `setCutoff`. */
struct TptOnePole
{
    double sampleRate = 44100.0;
    int highPass = 0;
    float g = 0.0f;
    float state = 0.0f;

    /** Clamps the cut-off to [1 Hz, 0.49 x rate], stores G = t / (1 + t) with
        t = tan(pi x fc / rate) and returns it. Leaves the state alone. */
    double setCutoff (double cutoffHz) noexcept;

    float process (float x) noexcept
    {
        const float y = processUnflushed (x);
        state = flushTiny (state);
        return flushTiny (y);
    }

    /** The same step without flushing tiny values, for callers that run with the
        processor's denormals flushed to zero. */
    float processUnflushed (float x) noexcept
    {
        const float v = (x - state) * g;
        const float low = v + state;
        state = low + v;
        return highPass != 0 ? x - low : low;
    }
};

} // namespace quarn::ampsim::dsp
