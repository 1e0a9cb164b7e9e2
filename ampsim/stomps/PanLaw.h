#pragma once

#include <array>

namespace quarn::ampsim
{

/** Four gains: left in to left out, left in to right out, right in to left out,
    right in to right out. */
using PanCoefficients = std::array<float, 4>;

/** Constant-power pan law, scaled by `gain`. A mono source at pan 0 feeds each
    side with 0.7071; a stereo source at pan 0 passes unchanged, and towards +1 or
    -1 both of its channels move to that side. */
PanCoefficients panGains (float gain, float pan, bool stereoSource) noexcept;

/** The gain of a level in dB: 0 at or below -60 dB (and for NaN), else
    10^(dB / 20). */
float levelGain (float levelDb) noexcept;

/** Coefficients that move linearly from those of the previous call to the current
    target within each call; the first call after `invalidate` starts at its target. */
class PanRamp
{
public:
    /** Sets the target of this call; returns false when no ramp is needed. */
    bool begin (const PanCoefficients& target) noexcept
    {
        start = valid ? last : target;
        last = target;
        valid = true;
        return start != target;
    }

    /** Coefficients of sample g (0-based) of a call of n samples: the last sample
        reaches the target. */
    PanCoefficients at (int g, int n) const noexcept
    {
        const float t = static_cast<float> (g + 1) / static_cast<float> (n);
        return { start[0] + (last[0] - start[0]) * t, start[1] + (last[1] - start[1]) * t,
                 start[2] + (last[2] - start[2]) * t, start[3] + (last[3] - start[3]) * t };
    }

    const PanCoefficients& target() const noexcept { return last; }
    bool isValid() const noexcept { return valid; }
    void invalidate() noexcept { valid = false; }

private:
    PanCoefficients start { 1.0f, 0.0f, 0.0f, 1.0f };
    PanCoefficients last { 1.0f, 0.0f, 0.0f, 1.0f };
    bool valid = false;
};

} // namespace quarn::ampsim
