#include "ampsim/stomps/NoiseGateModule.h"

#include <cmath>

namespace quarn::ampsim
{

NoiseGateModule::NoiseGateModule (int instance) : EffectModule (effectTypes::gate, instance) {}

void NoiseGateModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add (makeFloatParameter (deviceId(), "threshold", TRANS ("Threshold"), { -80.0f, -10.0f, 0.5f, 1.0f }, -50.0f, "dB"));
    layout.add (makeFloatParameter (deviceId(), "release", TRANS ("Release"), { 10.0f, 500.0f, 1.0f, 0.5f }, 80.0f, "ms"));
}

void NoiseGateModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    threshold = findRawValue (state, "threshold");
    release = findRawValue (state, "release");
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
    noiseGate.setThresholdDb (readRaw (threshold, -50.0f));
    noiseGate.setRelease (readRaw (release, 80.0f));

    const std::span<float> x (block.getChannelPointer (0), block.getNumSamples());
    noiseGate.process (x, x);

    const float g = noiseGate.gain();
    levelDb.set (g > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (g)) : -100.0f);
}

plugins::ui::PanelDescription NoiseGateModule::describe()
{
    return standardPanel ({ "threshold", "release" }, [this] { return gateLevelDb(); });
}

} // namespace quarn::ampsim
