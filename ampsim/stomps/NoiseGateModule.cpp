/*
 * Drives a noise gate on the first channel of each block and publishes its gain as a meter value.
 * `prepare` sets the fixed timings and hysteresis, `process` passes on the two adjustable
 * parameters before the samples, and the panel reads the meter through `gateLevelDb`.
 */
#include "ampsim/stomps/NoiseGateModule.h"

#include <cmath>

namespace quarn::ampsim
{

NoiseGateModule::NoiseGateModule (int instance) : EffectModule (effectTypes::gate, instance)
{
    using P = ParameterSpec;
    declareParameters ({
        P::number ("threshold", TRANS ("Threshold"), { -80.0f, -10.0f, 0.5f, 1.0f }, -50.0f, "dB", -50.0f),
        P::number ("release", TRANS ("Release"), { 10.0f, 500.0f, 1.0f, 0.5f }, 80.0f, "ms", 80.0f),
    });
}

void NoiseGateModule::prepare (double sampleRate, int)
{
    noiseGate.prepare (sampleRate);
    noiseGate.setHysteresisDb (6.0f);
    noiseGate.setAttack (0.5);
    noiseGate.setHoldMs (40.0);
    noiseGate.reset();
}

void NoiseGateModule::reset()
{
    noiseGate.reset();
}

void NoiseGateModule::process (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() < 1)
        return;
    noiseGate.setThresholdDb (parameterValue (threshold));
    noiseGate.setRelease (parameterValue (release));

    const std::span<float> x (block.getChannelPointer (0), block.getNumSamples());
    noiseGate.process (x, x);

    const float g = noiseGate.gain();
    // A gain of 0.5 gives about -6 dB; zero is caught before the logarithm, and gains below
    // 0.00001 stop at -100 dB.
    levelDb.set (g > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (g)) : -100.0f);
}

plugins::ui::PanelDescription NoiseGateModule::describe()
{
    return standardPanel ([this] { return gateLevelDb(); });
}

} // namespace quarn::ampsim
