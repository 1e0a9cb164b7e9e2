/*
 * Follows the rectified level of the key, compares it with an opening and a closing level, and
 * multiplies the audio by a smoothed 0 or 1. The open flag, the hold counter and both followers
 * carry over from block to block. prepare recomputes the hold length, so a hold time set earlier
 * survives a change of rate.
 */
#include "ampsim/dsp/NoiseGate.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quarn::ampsim::dsp
{

void NoiseGate::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    detector.prepare (sampleRate);
    detector.setAttack (0.5);
    detector.setRelease (20.0);
    smoother.prepare (sampleRate);
    smoother.setAttack (1.0);
    smoother.setRelease (60.0);
    holdLength = floorSamples (holdMs * 0.001 * sampleRate);
    detector.reset();
    smoother.reset();
    holdCounter = 0;
    open = false;
}

void NoiseGate::reset() noexcept
{
    detector.reset();
    smoother.reset();
    holdCounter = 0;
    open = false;
}

void NoiseGate::updateLevels() noexcept
{
    openLin = dbToGain (thresholdDb);
    closeLin = dbToGain (thresholdDb - hysteresisDb);
}

void NoiseGate::setThresholdDb (float db) noexcept
{
    thresholdDb = db;
    updateLevels();
}

void NoiseGate::setHysteresisDb (float db) noexcept
{
    // A negative hysteresis would put the closing level above the opening one.
    hysteresisDb = std::max (db, 0.0f);
    updateLevels();
}

void NoiseGate::setHoldMs (double ms) noexcept
{
    holdMs = ms;
    holdLength = floorSamples (holdMs * 0.001 * sampleRate);
}

void NoiseGate::process (std::span<float> audio, std::span<const float> key) noexcept
{
    assert (key.size() >= audio.size());
    const std::size_t n = std::min (audio.size(), key.size());

    for (std::size_t i = 0; i < n; ++i)
    {
        const float env = detector.process (std::abs (key[i]));
        // Between the two levels neither the counter nor the state changes.
        if (env > openLin)
        {
            holdCounter = holdLength;
            open = true;
        }
        else if (env < closeLin)
        {
            // With a hold length of 2, two samples below the closing level count down and the
            // third closes the gate.
            if (holdCounter > 0)
                --holdCounter;
            else
                open = false;
        }

        audio[i] = flushTiny (audio[i] * smoother.process (open ? 1.0f : 0.0f));
    }
}

} // namespace quarn::ampsim::dsp
