#pragma once

#include "ampsim/pedals/DiodeClipper.h"

namespace quarn::ampsim
{

struct OpAmpSettings
{
    double gainDb = 20.0;
    double gainBandwidthHz = 1.0e6;
    double railVolts = 4.5;
    bool feedbackDiodes = false;
    ClipperSettings clipper;
};

/** Non-inverting op-amp gain stage: the input plus a band-limited amplified copy
    (limited by optional feedback diodes), softly limited to the rails. */
class OpAmpStage
{
public:
    /** Message thread (builds the diode table when the diodes are on). */
    void configure (double sampleRate, const OpAmpSettings& settings);

    /** New gain and the bandwidth that follows it; the filter state stays. */
    void setGainDb (double gainDb) noexcept;

    void reset() noexcept { state = 0.0f; }

    float processSample (float x) noexcept;

    float linearGain() const noexcept { return gain; }
    float lowPassCoefficient() const noexcept { return coefficient; }

private:
    void updateGain (double gainDb) noexcept;

    double sampleRate = 48000.0;
    double gainBandwidth = 1.0e6;
    float gain = 1.0f;
    float rail = 4.5f;
    bool diodes = false;
    ClipperTable table;
    float coefficient = 0.0f;
    float state = 0.0f;
};

} // namespace quarn::ampsim
