#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/dsp/NoiseGate.h"

namespace quarn::ampsim
{

/** The noise gate: opens above the threshold, closes 6 dB lower after a 40 ms
    hold and fades out with the release time. Mono, keyed by its own input. */
class NoiseGateModule final : public EffectModule
{
public:
    explicit NoiseGateModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** The gate's gain after the last block in dB, -100 when closed. */
    float gateLevelDb() const noexcept { return levelDb.get(); }

    const dsp::NoiseGate& gate() const noexcept { return noiseGate; }

private:
    enum Parameter : int
    {
        threshold,
        release
    };

    dsp::NoiseGate noiseGate;
    MeterValue levelDb;
};

} // namespace quarn::ampsim
