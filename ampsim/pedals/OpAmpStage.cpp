/*
 * Runs each sample through a one-pole low-pass fed with gain - 1 times the input, clips that part
 * by table if diodes are on, then adds the input back and squashes the sum with tanh. configure
 * must come first, as the gain update reads the stored sample rate and gain-bandwidth.
 */
#include "ampsim/pedals/OpAmpStage.h"

#include "ampsim/dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim
{

void OpAmpStage::configure (double newSampleRate, const OpAmpSettings& settings)
{
    sampleRate = newSampleRate;
    gainBandwidth = settings.gainBandwidthHz;
    rail = static_cast<float> (settings.railVolts);
    diodes = settings.feedbackDiodes;
    if (diodes)
        table.build (settings.clipper);
    updateGain (settings.gainDb);
    state = 0.0f;
}

void OpAmpStage::setGainDb (double gainDb) noexcept
{
    updateGain (gainDb);
}

void OpAmpStage::updateGain (double gainDb) noexcept
{
    const double g = static_cast<float> (std::pow (10.0, gainDb / 20.0));
    gain = static_cast<float> (g);
    // 60 dB (1000x) at 1 MHz gives 1 kHz; 20 dB gives 100 kHz, held to 21.6 kHz at 48 kHz so tan
    // stays below its pole.
    const double fc = std::min (0.45 * sampleRate, gainBandwidth / std::max (g, 1.0));
    const double t = std::tan (std::numbers::pi * fc / sampleRate);
    coefficient = static_cast<float> (t / (1.0 + t));
}

float OpAmpStage::processSample (float x) noexcept
{
    const float w = ((gain - 1.0f) * x - state) * coefficient;
    float lp = w + state;
    // Stored before the diodes act, so clipping never feeds back into the filter.
    state = dsp::flushTiny (lp + w);
    if (diodes)
        lp = table.lookup (lp);
    return dsp::flushTiny (rail * std::tanh ((lp + x) / rail));
}

} // namespace quarn::ampsim
