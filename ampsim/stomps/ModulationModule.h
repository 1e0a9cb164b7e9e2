#pragma once

#include "ampsim/stomps/EffectModule.h"

namespace quarn::ampsim
{

/** Chorus or flanger: a modulated delay with a 12 ms (chorus) or 2 ms (flanger)
    centre; feedback acts only as a flanger. Stereo. */
class ModulationModule final : public EffectModule
{
public:
    explicit ModulationModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** What is handed to the modulated delay, clamped to what it accepts. */
    struct Settings
    {
        float rateHz, depth, centreDelayMs, feedback, mix;
    };

    Settings currentSettings() const noexcept;

private:
    void apply() noexcept;

    enum Parameter : int
    {
        mode,
        rate,
        depth,
        feedback,
        mix
    };

    juce::dsp::Chorus<float> chorus;
    juce::AudioBuffer<float> monoScratch;
    int largestBlock = 0;
};

} // namespace quarn::ampsim
