/*
 * Converts the parameters into settings for a JUCE phaser and runs blocks of audio through it in
 * chunks. `process` applies the current values before each block, whether or not they changed.
 * Until `prepare` has run, the chunk length is 0 and audio passes unprocessed.
 */
#include "ampsim/stomps/PhaserModule.h"
#include "ampsim/stomps/StereoProcessing.h"

#include <algorithm>

namespace quarn::ampsim
{

PhaserModule::PhaserModule (int instance)
    : EffectModule ("phaser", TRANS ("Phaser"), TRANS ("All-pass chain with LFO"), instance, ModuleInfo::effect, true)
{
    using P = ParameterSpec;
    // The `Parameter` enum indexes this list, so both must keep the same order.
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
    // The upper limit keeps the centre below half the sample rate, as the processor requires: at a
    // rate of 8000 Hz, a setting of 4000 becomes 3920.
    s.centreHz = within (parameterValue (centre), 1.0f, (float) (0.49 * sampleRate), 800.0f);
    s.feedback = within (parameterValue (feedback) * 0.01f, -1.0f, 1.0f, 0.3f);
    s.mix = within (parameterValue (mix) * 0.01f, 0.0f, 1.0f, 0.5f);
    return s;
}

void PhaserModule::prepare (double newSampleRate, int maximumBlockSize)
{
    // Stored before `apply`, which needs it to limit the centre frequency.
    sampleRate = newSampleRate;
    largestBlock = std::max (maximumBlockSize, 1);
    monoScratch.setSize (2, largestBlock);
    phaser.prepare ({ newSampleRate, (juce::uint32) largestBlock, 2 });
    apply();
    // Resetting after `apply` starts the smoothed values at the current settings instead of
    // letting them glide there.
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
