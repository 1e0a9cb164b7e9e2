#pragma once

#include "ampsim/dsp/DspMath.h"

namespace quarn::ampsim::dsp
{

/** One-pole attack/release smoother of a level. The input is not rectified: callers
    pass magnitudes, gains or amounts in dB. */
struct EnvelopeFollower
{
    double sampleRate = 44100.0;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float state = 0.0f;

    /** exp(-1 / (ms x 0.001 x rate)); 0 for a time of 0 or less. */
    static float coefficient (double ms, double rate) noexcept;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept { state = 0.0f; }
    void setAttack (double ms) noexcept;
    void setRelease (double ms) noexcept;

    float process (float x) noexcept
    {
        const float c = x > state ? attackCoeff : releaseCoeff;
        state = flushTiny ((1.0f - c) * x + c * state);
        return state;
    }

    float value() const noexcept { return state; }
};

} // namespace quarn::ampsim::dsp
