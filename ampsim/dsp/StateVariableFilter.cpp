/*
 * Computes the coefficients for the filter step in the header and runs that step over blocks in
 * place. The coefficients depend on the rate and prepare replaces them, so setParameters has to
 * follow prepare.
 */
#include "ampsim/dsp/StateVariableFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim::dsp
{

void StateVariableFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    s1 = s2 = 0.0f;
    const double fc = std::min (0.45 * sampleRate, 1000.0);
    const double gd = std::tan (std::numbers::pi * fc / sampleRate);
    g = static_cast<float> (gd);
    k = 2.0f;
    a1 = static_cast<float> (1.0 / (1.0 + gd * (gd + 2.0)));
    a2 = g * a1;
}

void StateVariableFilter::setParameters (double cutoffHz, float resonance) noexcept
{
    double fc = cutoffHz;
    if (fc > 0.45 * sampleRate)
        fc = 0.45 * sampleRate;
    else if (! (fc >= 20.0))
        fc = 20.0;
    const double gd = std::tan (std::numbers::pi * fc / sampleRate);
    const float r = resonance > 0.0f ? std::min (resonance, 0.98f) : 0.0f;
    g = static_cast<float> (gd);
    // Resonance 0 gives k = 2 and the limit of 0.98 gives k = 0.04, so some damping remains.
    k = 2.0f - 2.0f * r;
    a1 = static_cast<float> (1.0 / (1.0 + gd * (gd + k)));
    a2 = g * a1;
}

void StateVariableFilter::processBlock (std::span<float> samples) noexcept
{
    for (auto& x : samples)
        x = processSample (x);
}

} // namespace quarn::ampsim::dsp
