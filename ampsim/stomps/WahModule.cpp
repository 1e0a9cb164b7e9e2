/*
 * Filters the first channel of each block through a band-pass whose centre is set once per block.
 * The position comes from the pedal or, in auto mode, from an envelope follower that measures the
 * block before filtering; `centreFrequency` turns it into hertz.
 */
#include "ampsim/stomps/WahModule.h"

#include <cmath>

namespace quarn::ampsim
{

WahModule::WahModule (int instance) : EffectModule (effectTypes::wah, instance)
{
    using P = ParameterSpec;
    declareParameters ({
        P::number ("pedal", TRANS ("Pedal"), { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f, {}, 0.5f),
        P::knob ("resonance", TRANS ("Resonance"), 6.0f, 5.0f),
        P::toggle ("auto", TRANS ("Auto-wah"), false, false),
        P::knob ("sensitivity", TRANS ("Sensitivity"), 5.0f, 5.0f),
    });
}

void WahModule::prepare (double sampleRate, int)
{
    filter.prepare (sampleRate);
    filter.setMode (dsp::StateVariableFilter::bandPass);
    envelope.prepare (sampleRate);
    envelope.setAttack (5.0);
    envelope.setRelease (120.0);
    reset();
}

void WahModule::reset()
{
    filter.reset();
    envelope.reset();
}

double WahModule::centreFrequency (float position) noexcept
{
    // Equal pedal travel gives equal frequency ratios: 0 gives 400 Hz, 0.5 about 938 Hz and 1
    // gives 2200 Hz.
    return 400.0 * std::pow (5.5, (double) position);
}

void WahModule::process (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() < 1)
        return;
    const auto n = block.getNumSamples();
    float* x = block.getChannelPointer (0);

    float position = parameterValue (pedal);
    if (parameterValue (autoWah) > 0.5f)
    {
        position = 0.0f;
        if (n > 0)
        {
            // Sensitivity 5 multiplies the rectified input by 11, so a level of 0.1 feeds the
            // follower 1.1, past the toe position of 1.
            const float drive = 1.0f + 20.0f * parameterValue (sensitivity) / 10.0f;
            // This must run before the filter loop, which overwrites the samples.
            for (std::size_t i = 0; i < n; ++i)
                envelope.process (std::abs (x[i]) * drive);
            position = envelope.value();
        }
    }
    // NaN (a poisoned input) lands on the heel
    position = position > 0.0f ? std::min (position, 1.0f) : 0.0f;

    lastFc = centreFrequency (position);
    filter.setParameters (lastFc, 0.5f + 0.45f * parameterValue (resonance) / 10.0f);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 2.0f * filter.processSample (x[i]);
}

plugins::ui::PanelDescription WahModule::describe()
{
    return standardPanel();
}

} // namespace quarn::ampsim
