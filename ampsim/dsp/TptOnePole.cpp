/*
 * Converts a cut-off in Hz into the one-pole coefficient for the owner's current sampleRate, so a
 * new rate needs another call.
 */
#include "ampsim/dsp/TptOnePole.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim::dsp
{

double TptOnePole::setCutoff (double cutoffHz) noexcept
{
    double fc = cutoffHz >= 1.0 ? cutoffHz : 1.0; // NaN counts as too low
    fc = std::min (fc, 0.49 * sampleRate);
    const double t = std::tan (std::numbers::pi * fc / sampleRate);
    const double coeff = t / (1.0 + t);
    g = static_cast<float> (coeff);
    return coeff;
}

} // namespace quarn::ampsim::dsp
