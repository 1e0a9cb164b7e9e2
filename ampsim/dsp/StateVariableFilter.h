#pragma once

#include "ampsim/dsp/DspMath.h"

#include <span>

namespace quarn::ampsim::dsp
{

/** Trapezoidal state-variable filter with low-pass, band-pass and high-pass outputs. */
class StateVariableFilter
{
public:
    enum Mode : int
    {
        lowPass = 0,
        bandPass = 1,
        highPass = 2
    };

    /** Stores the rate, clears the state and sets a neutral cut-off (0.45 x rate,
        at most 1 kHz) with k = 2. The mode is kept. */
    void prepare (double sampleRate) noexcept;
    void setMode (int newMode) noexcept { mode = newMode; }
    int getMode() const noexcept { return mode; }

    /** Cut-off limited to [20 Hz, 0.45 x rate]; resonance limited to [0, 0.98]. */
    void setParameters (double cutoffHz, float resonance) noexcept;

    float processSample (float x) noexcept
    {
        const float band = a1 * s1 + a2 * (x - s2);
        const float low = s2 + g * band;
        s1 = flushTiny (2.0f * band - s1);
        s2 = flushTiny (2.0f * low - s2);
        if (mode == bandPass)
            return flushTiny (band);
        if (mode == highPass)
            return flushTiny (x - k * band - low);
        return flushTiny (low);
    }

    void processBlock (std::span<float> samples) noexcept;
    void reset() noexcept { s1 = s2 = 0.0f; }

    float damping() const noexcept { return k; }

private:
    double sampleRate = 44100.0;
    int mode = lowPass;
    float g = 0.0f;
    float k = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};

} // namespace quarn::ampsim::dsp
