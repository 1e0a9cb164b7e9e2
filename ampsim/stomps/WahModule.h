#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/dsp/EnvelopeFollower.h"
#include "ampsim/dsp/StateVariableFilter.h"

namespace quarn::ampsim
{

/** The wah: a resonant band-pass from 400 Hz (heel) to 2200 Hz (toe), moved by the
    pedal or, as auto-wah, by the playing level. Mono. */
class WahModule final : public EffectModule
{
public:
    explicit WahModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** Centre frequency of a pedal position in [0, 1]. */
    static double centreFrequency (float position) noexcept;

    /** Centre frequency of the last block. */
    double lastCentreFrequency() const noexcept { return lastFc; }
    float filterDamping() const noexcept { return filter.damping(); }

private:
    enum Parameter : int
    {
        pedal,
        resonance,
        autoWah,
        sensitivity
    };

    dsp::StateVariableFilter filter;
    dsp::EnvelopeFollower envelope;
    double lastFc = 938.083;
};

} // namespace quarn::ampsim
