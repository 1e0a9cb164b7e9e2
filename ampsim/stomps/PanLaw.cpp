/*
 * Computes the gains that spread a path over left and right, and converts decibels to linear gain.
 */
#include "ampsim/stomps/PanLaw.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
constexpr float pi = 3.1415927f;

float limit (float x) noexcept
{
    return std::clamp (x, -1.0f, 1.0f);
}
} // namespace

PanCoefficients panGains (float gain, float pan, bool stereoSource) noexcept
{
    // `std::clamp` lets NaN through, so it is turned into the centre here.
    if (std::isnan (pan))
        pan = 0.0f;

    PanCoefficients c { 1.0f, 0.0f, 0.0f, 1.0f };
    if (! stereoSource)
    {
        const float theta = (1.0f + limit (pan)) * 0.25f * pi;
        c = { std::cos (theta), std::sin (theta), 0.0f, 0.0f };
    }
    else
    {
        // At pan 0.5, pl is 0 and splits the left input at 0.7071 per side, while pr stays 1 and
        // keeps the right input in place.
        const float pl = limit (2.0f * std::max (pan, 0.0f) - 1.0f);
        const float pr = limit (2.0f * std::min (pan, 0.0f) + 1.0f);
        const float thetaL = (1.0f + pl) * 0.25f * pi;
        const float thetaR = (1.0f + pr) * 0.25f * pi;
        c = { std::cos (thetaL), std::sin (thetaL), std::cos (thetaR), std::sin (thetaR) };
    }
    for (auto& x : c)
        x *= gain;
    return c;
}

float levelGain (float levelDb) noexcept
{
    // -60 dB gives 0 instead of 0.001; the negated test is there for NaN.
    if (levelDb <= -60.0f || ! (levelDb > -100.0f))
        return 0.0f;
    return std::pow (10.0f, levelDb * 0.05f);
}

} // namespace quarn::ampsim
