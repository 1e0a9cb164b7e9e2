#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/dsp/TptOnePole.h"

#include <array>

namespace quarn::ampsim
{

/** Reverb in two voicings of one comb and all-pass network: "Spring" (small,
    damped, high-passed at 300 Hz) and "Room" (larger, brighter). Stereo. */
class ReverbModule final : public EffectModule
{
public:
    explicit ReverbModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** The levels as heard: dry and wet are the gains applied to the input and to
        the reverberation (before the network's internal scaling is undone). */
    struct Settings
    {
        bool spring = true;
        float roomSize = 0.42f;
        float damping = 0.75f;
        float wetLevel = 0.2f;
        float dryLevel = 0.8f;
    };

    /** The settings of the current parameter values. */
    Settings currentSettings() const noexcept;

private:
    void apply (const Settings& s) noexcept;

    enum Parameter : int
    {
        mode,
        size,
        damping,
        mix
    };

    juce::Reverb reverb;
    std::array<dsp::TptOnePole, 2> outputFilters {};
};

} // namespace quarn::ampsim
