#pragma once

#include "ampsim/dsp/EnvelopeFollower.h"

#include <span>

namespace quarn::ampsim::dsp
{

/** Linked stereo compressor with a quadratic soft knee. The follower smooths the
    amount of gain reduction in dB, so attack applies while the reduction grows. */
class SoftKneeCompressor
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void setThresholdDb (float db) noexcept { thresholdDb = db; }
    void setRatio (float r) noexcept { ratio = r > 1.0f ? r : 1.0f; }
    void setKneeDb (float w) noexcept { kneeDb = w > 0.0f ? w : 0.0f; }
    void setAttack (double ms) noexcept { follower.setAttack (ms); }
    void setRelease (double ms) noexcept { follower.setRelease (ms); }
    void setMakeupDb (float db) noexcept { makeup = dbToGain (db); }

    /** Processes both channels in place with one common gain. The sample count is
        the left span's length; the right span must be at least as long. */
    void process (std::span<float> left, std::span<float> right) noexcept;

    /** The smoothed gain change at the end of the last block (0 or negative). */
    float gainReductionDb() const noexcept { return lastGainDb; }

    /** Static gain change in dB for a level in dB (0 or negative). */
    float computeGainDb (float levelDb) const noexcept;

private:
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float kneeDb = 6.0f;
    EnvelopeFollower follower;
    float makeup = 1.0f;
    float lastGainDb = 0.0f;
};

} // namespace quarn::ampsim::dsp
