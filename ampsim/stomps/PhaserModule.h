/*
 * Declares a module that holds a JUCE phaser with the scratch buffer, sample rate and chunk length
 * it needs between blocks.
 */
#pragma once

#include "ampsim/stomps/EffectModule.h"

namespace quarn::ampsim
{

/** Phaser: an all-pass chain swept by an LFO around a centre frequency. Stereo. */
class PhaserModule final : public EffectModule
{
public:
    explicit PhaserModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    // Values on the processor's scale: depth and mix in 0 to 1, feedback in -1 to 1.
    struct Settings
    {
        float rateHz, depth, centreHz, feedback, mix;
    };

    Settings currentSettings() const noexcept;

private:
    void apply() noexcept;

    enum Parameter : int
    {
        rate,
        depth,
        centre,
        feedback,
        mix
    };

    juce::dsp::Phaser<float> phaser;
    juce::AudioBuffer<float> monoScratch;
    // The initial value gives `currentSettings` a usable upper limit for the centre frequency
    // before `prepare` runs.
    double sampleRate = 48000.0;
    int largestBlock = 0;
};

} // namespace quarn::ampsim
