#include "ampsim/stomps/ModulationModule.h"

#include <algorithm>

namespace quarn::ampsim
{
namespace
{
/** x limited to [lo, hi]; NaN gives `fallback`. */
float within (float x, float lo, float hi, float fallback) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : (x < lo ? lo : fallback);
}

/** Runs `processor` over a block in chunks of at most `largest` samples. The
    processor is prepared for two channels: a mono block is processed through a
    scratch pair and only its first channel is written back. */
template <typename Processor>
void processStereo (Processor& processor, const juce::dsp::AudioBlock<float>& block,
                    juce::AudioBuffer<float>& scratch, int largest)
{
    const auto channels = std::min<std::size_t> (block.getNumChannels(), 2);
    if (channels == 0 || largest < 1)
        return;
    const auto total = block.getNumSamples();
    for (std::size_t start = 0; start < total; start += (std::size_t) largest)
    {
        const auto len = std::min ((std::size_t) largest, total - start);
        auto part = block.getSubsetChannelBlock (0, channels).getSubBlock (start, len);
        if (channels == 2)
        {
            juce::dsp::ProcessContextReplacing<float> context (part);
            processor.process (context);
        }
        else
        {
            juce::dsp::AudioBlock<float> pair (scratch);
            pair = pair.getSubBlock (0, len);
            pair.getSingleChannelBlock (0).copyFrom (part);
            pair.getSingleChannelBlock (1).copyFrom (part);
            juce::dsp::ProcessContextReplacing<float> context (pair);
            processor.process (context);
            part.copyFrom (pair.getSingleChannelBlock (0));
        }
    }
}
} // namespace

ModulationModule::ModulationModule (int instance)
    : EffectModule ("chorus", TRANS ("Chorus"), TRANS ("Chorus or flanger: modulated delay"), instance, ModuleInfo::effect, true)
{
    using P = ParameterSpec;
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
    s.rateHz = within (parameterValue (rate), 0.0f, 99.0f, 0.8f);
    s.depth = within (parameterValue (depth) * 0.01f, 0.0f, 1.0f, 0.4f);
    s.centreDelayMs = flanger ? 2.0f : 12.0f;
    s.feedback = flanger ? within (parameterValue (feedback) * 0.01f, -1.0f, 1.0f, 0.0f) : 0.0f;
    s.mix = within (parameterValue (mix) * 0.01f, 0.0f, 1.0f, 0.5f);
    return s;
}

void ModulationModule::prepare (double sampleRate, int maximumBlockSize)
{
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

PhaserModule::PhaserModule (int instance)
    : EffectModule ("phaser", TRANS ("Phaser"), TRANS ("All-pass chain with LFO"), instance, ModuleInfo::effect, true)
{
    using P = ParameterSpec;
    declareParameters ({
        P::number ("rate", TRANS ("Rate"), { 0.05f, 8.0f, 0.01f, 0.5f }, 0.5f, "Hz", 0.5f),
        P::number ("depth", TRANS ("Depth"), { 0.0f, 100.0f, 1.0f, 1.0f }, 70.0f, "%", 70.0f),
        P::number ("centre", TRANS ("Center"), { 100.0f, 4000.0f, 1.0f, 0.5f }, 800.0f, "Hz", 800.0f),
        P::number ("feedback", TRANS ("Feedback"), { -90.0f, 90.0f, 1.0f, 1.0f }, 30.0f, "%", 30.0f),
        P::number ("mix", TRANS ("Mix"), { 0.0f, 100.0f, 1.0f, 1.0f }, 50.0f, "%", 50.0f),
    });
}

PhaserModule::Settings PhaserModule::currentSettings() const noexcept
{
    Settings s;
    s.rateHz = within (parameterValue (rate), 0.0f, 99.0f, 0.5f);
    s.depth = within (parameterValue (depth) * 0.01f, 0.0f, 1.0f, 0.7f);
    s.centreHz = within (parameterValue (centre), 1.0f, (float) (0.49 * sampleRate), 800.0f);
    s.feedback = within (parameterValue (feedback) * 0.01f, -1.0f, 1.0f, 0.3f);
    s.mix = within (parameterValue (mix) * 0.01f, 0.0f, 1.0f, 0.5f);
    return s;
}

void PhaserModule::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    largestBlock = std::max (maximumBlockSize, 1);
    monoScratch.setSize (2, largestBlock);
    phaser.prepare ({ newSampleRate, (juce::uint32) largestBlock, 2 });
    apply();
    phaser.reset();
}

void PhaserModule::apply() noexcept
{
    const auto s = currentSettings();
    phaser.setRate (s.rateHz);
    phaser.setDepth (s.depth);
    phaser.setCentreFrequency (s.centreHz);
    phaser.setFeedback (s.feedback);
    phaser.setMix (s.mix);
}

void PhaserModule::reset()
{
    phaser.reset();
}

void PhaserModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const juce::ScopedNoDenormals noDenormals; // the processor's decaying states
    apply();
    processStereo (phaser, block, monoScratch, largestBlock);
}

plugins::ui::PanelDescription PhaserModule::describe()
{
    return standardPanel();
}

} // namespace quarn::ampsim
