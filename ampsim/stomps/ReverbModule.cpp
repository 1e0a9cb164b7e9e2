/*
 * Runs blocks through a JUCE reverb and, in spring mode, high-passes the result. `currentSettings`
 * derives both voicings from the same knobs, and `apply` converts its levels to the network's
 * scale. `process` repeats these steps for each block, so changes are picked up at block
 * boundaries; `prepare` also sets up one filter per channel.
 */
#include "ampsim/stomps/ReverbModule.h"

namespace quarn::ampsim
{
namespace
{
// juce::Reverb multiplies the dry level by 2 and the wet level by 3.
constexpr float networkDryScale = 2.0f;
constexpr float networkWetScale = 3.0f;
} // namespace

ReverbModule::ReverbModule (int instance) : EffectModule (effectTypes::reverb, instance)
{
    using P = ParameterSpec;
    declareParameters ({
        P::choice ("mode", TRANS ("Mode"), { TRANS ("Spring"), TRANS ("Room") }, 0, 0.0f),
        P::knob ("size", TRANS ("Size"), 4.0f, 5.0f),
        P::knob ("damping", TRANS ("Damping"), 5.0f, 5.0f),
        P::number ("mix", TRANS ("Mix"), { 0.0f, 100.0f, 1.0f, 1.0f }, 20.0f, "%", 20.0f),
    });
}

ReverbModule::Settings ReverbModule::currentSettings() const noexcept
{
    Settings r;
    // Written as a negation so that NaN selects the spring.
    r.spring = ! (parameterValue (mode) >= 0.5f);
    const float s = juce::jlimit (0.0f, 1.0f, parameterValue (size) / 10.0f);
    const float d = juce::jlimit (0.0f, 1.0f, parameterValue (damping) / 10.0f);
    const float m = juce::jlimit (0.0f, 1.0f, parameterValue (mix) / 100.0f);
    // A size of 4 gives 0.42 as a spring and 0.64 as a room; the spring range ends at 0.6, the
    // room range at 1.
    r.roomSize = r.spring ? 0.3f + 0.3f * s : 0.4f + 0.6f * s;
    r.damping = r.spring ? 0.5f + 0.5f * d : d;
    r.wetLevel = m;
    r.dryLevel = 1.0f - m;
    return r;
}

void ReverbModule::apply (const Settings& s) noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = s.roomSize;
    p.damping = s.damping;
    // Dividing here cancels the network's factor: a mix of 20 % is passed as 0.0667 and comes out
    // as a wet gain of 0.2.
    p.wetLevel = s.wetLevel / networkWetScale;
    p.dryLevel = s.dryLevel / networkDryScale;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);
}

void ReverbModule::prepare (double sampleRate, int)
{
    // Set first, so that the rate change starts the gains at these values
    // instead of gliding from the network's defaults.
    apply (currentSettings());
    reverb.setSampleRate (sampleRate);
    for (auto& f : outputFilters)
    {
        f.sampleRate = sampleRate;
        f.highPass = 1;
        f.setCutoff (300.0);
        f.state = 0.0f;
    }
    reset();
}

void ReverbModule::reset()
{
    reverb.reset();
    // The filters hold signal of their own, so clearing the network alone would leave a remnant.
    for (auto& f : outputFilters)
        f.state = 0.0f;
}

void ReverbModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto channels = std::min<std::size_t> (block.getNumChannels(), 2);
    if (channels == 0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    const auto s = currentSettings();
    apply (s);

    const int n = (int) block.getNumSamples();
    if (channels == 1)
        reverb.processMono (block.getChannelPointer (0), n);
    else
        reverb.processStereo (block.getChannelPointer (0), block.getChannelPointer (1), n);

    // The filter follows the reverb, so it cuts the lows of the dry share as well as those of the
    // reverberation.
    if (s.spring)
        for (std::size_t ch = 0; ch < channels; ++ch)
        {
            float* x = block.getChannelPointer (ch);
            auto& f = outputFilters[ch];
            for (int i = 0; i < n; ++i)
                x[i] = f.process (x[i]);
        }
}

plugins::ui::PanelDescription ReverbModule::describe()
{
    return standardPanel();
}

} // namespace quarn::ampsim
