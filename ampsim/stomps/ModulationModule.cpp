/*
 * Turns five parameter values into settings for a JUCE chorus processor and runs audio blocks
 * through it. `prepare` sizes the scratch buffer and the processor; after that, `process` reads
 * the parameters afresh for each block, so a change takes effect at the next block.
 * `currentSettings` does the conversion and `apply` passes the result on.
 */
#include "ampsim/stomps/ModulationModule.h"
#include "ampsim/stomps/StereoProcessing.h"

#include <algorithm>

namespace quarn::ampsim
{

ModulationModule::ModulationModule (int instance)
    : EffectModule ("chorus", TRANS ("Chorus"), TRANS ("Chorus or flanger: modulated delay"), instance, ModuleInfo::effect, true)
{
    using P = ParameterSpec;
    // Values are read back by position through the `Parameter` enum, so this order must match it.
    declareParameters ({
        P::choice ("mode", TRANS ("Mode"), { TRANS ("Chorus"), TRANS ("Flanger") }, 0, 0.0f),
        P::number ("rate", TRANS ("Rate"), { 0.05f, 8.0f, 0.01f, 0.5f }, 0.8f, "Hz", 0.8f),
        P::number ("depth", TRANS ("Depth"), { 0.0f, 100.0f, 1.0f, 1.0f }, 40.0f, "%", 40.0f),
        P::number ("feedback", TRANS ("Feedback"), { -90.0f, 90.0f, 1.0f, 1.0f }, 0.0f, "%", 0.0f),
        P::number ("mix", TRANS ("Mix"), { 0.0f, 100.0f, 1.0f, 1.0f }, 50.0f, "%", 50.0f),
    });
}

ModulationModule::Settings ModulationModule::currentSettings() const noexcept
{
    const bool flanger = parameterValue (mode) > 0.5f;
    Settings s;
    // The last argument replaces a NaN and equals the parameter's default on the processor's
    // scale, such as 0.4 below for a depth of 40 %.
    s.rateHz = within (parameterValue (rate), 0.0f, 99.0f, 0.8f);
    s.depth = within (parameterValue (depth) * 0.01f, 0.0f, 1.0f, 0.4f);
    s.centreDelayMs = flanger ? 2.0f : 12.0f;
    // At 50 % the flanger gets 0.5, while the chorus gets 0 whatever the parameter holds.
    s.feedback = flanger ? within (parameterValue (feedback) * 0.01f, -1.0f, 1.0f, 0.0f) : 0.0f;
    s.mix = within (parameterValue (mix) * 0.01f, 0.0f, 1.0f, 0.5f);
    return s;
}

void ModulationModule::prepare (double sampleRate, int maximumBlockSize)
{
    // At least 1, since `processStereo` does nothing for a smaller chunk size.
    largestBlock = std::max (maximumBlockSize, 1);
    monoScratch.setSize (2, largestBlock);
    chorus.prepare ({ sampleRate, (juce::uint32) largestBlock, 2 });
    // the reset starts the processor's smoothed values at the current settings
    apply();
    chorus.reset();
}

void ModulationModule::apply() noexcept
{
    const auto s = currentSettings();
    chorus.setRate (s.rateHz);
    chorus.setDepth (s.depth);
    chorus.setCentreDelay (s.centreDelayMs);
    chorus.setFeedback (s.feedback);
    chorus.setMix (s.mix);
}

void ModulationModule::reset()
{
    chorus.reset();
}

void ModulationModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const juce::ScopedNoDenormals noDenormals; // the processor's decaying states
    apply();
    // With a `largestBlock` of 512, a block of 1200 samples is processed as 512, 512 and 176.
    processStereo (chorus, block, monoScratch, largestBlock);
}

plugins::ui::PanelDescription ModulationModule::describe()
{
    plugins::ui::PanelDescription::Section section;
    section.title = TRANS ("Chorus / Flanger");
    for (int i = 0; i < parameters().size(); ++i)
        section.controls.push_back (parameterControl (i));
    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    panel.sections.push_back (std::move (section));
    return panel;
}

} // namespace quarn::ampsim
