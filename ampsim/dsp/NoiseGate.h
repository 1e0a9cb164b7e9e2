#pragma once

#include "ampsim/dsp/EnvelopeFollower.h"

#include <cstdint>
#include <span>

namespace quarn::ampsim::dsp
{

/** Noise gate with hysteresis and hold, keyed by a separate signal. Levels are
    compared linearly; a smoother ramps the applied gain between 0 and 1. */
class NoiseGate
{
public:
    /** Sets the detector to 0.5 / 20 ms and the smoother back to 1 / 60 ms; owners
        that want other smoother times set them afterwards. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void setThresholdDb (float db) noexcept;
    void setHysteresisDb (float db) noexcept;
    void setHoldMs (double ms) noexcept;
    void setAttack (double ms) noexcept { smoother.setAttack (ms); }
    void setRelease (double ms) noexcept { smoother.setRelease (ms); }

    /** Gates the audio in place by the level of the key. The sample count is the
        audio span's length; the key must be at least as long. Audio and key may be
        the same samples. */
    void process (std::span<float> audio, std::span<const float> key) noexcept;

    /** The gain applied to the last sample (0..1). */
    float gain() const noexcept { return smoother.value(); }

    bool isOpen() const noexcept { return open; }
    float openLevel() const noexcept { return openLin; }
    float closeLevel() const noexcept { return closeLin; }
    std::uint64_t holdSamples() const noexcept { return holdLength; }

private:
    void updateLevels() noexcept;

    double sampleRate = 44100.0;
    float openLin = 0.01f;
    float closeLin = 0.005f;
    float thresholdDb = -40.0f;
    float hysteresisDb = 6.0f;
    double holdMs = 50.0;
    std::uint64_t holdLength = 0;
    std::uint64_t holdCounter = 0;
    bool open = false;
    EnvelopeFollower detector;
    EnvelopeFollower smoother;
};

} // namespace quarn::ampsim::dsp
