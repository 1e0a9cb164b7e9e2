/*
 * Turns attack and release times into the one-pole feedback factors that process picks between;
 * prepare also zeroes the level, while the setters keep it, so times can change mid-signal.
 */
#include "ampsim/dsp/EnvelopeFollower.h"

#include <cmath>

namespace quarn::ampsim::dsp
{

float EnvelopeFollower::coefficient (double ms, double rate) noexcept
{
    const double samples = ms * 0.001 * rate;
    // The negated tests also catch NaN; a factor of 0 makes process jump straight to its input.
    if (! (ms > 0.0) || ! (samples > 0.0))
        return 0.0f;
    return static_cast<float> (std::exp (-1.0 / samples));
}

void EnvelopeFollower::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    attackCoeff = coefficient (attackMs, sampleRate);
    releaseCoeff = coefficient (releaseMs, sampleRate);
    state = 0.0f;
}

void EnvelopeFollower::setAttack (double ms) noexcept
{
    attackMs = ms;
    attackCoeff = coefficient (attackMs, sampleRate);
}

void EnvelopeFollower::setRelease (double ms) noexcept
{
    releaseMs = ms;
    releaseCoeff = coefficient (releaseMs, sampleRate);
}

} // namespace quarn::ampsim::dsp
