#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/dsp/SoftKneeCompressor.h"

#include <vector>

namespace quarn::ampsim
{

/** The compressor pedal: sustain sets the threshold, attack the attack time, level
    the output with a make-up that follows the threshold, blend mixes in the dry
    signal. Ratio 4, knee 6 dB, release 150 ms. Mono. */
class CompressorModule final : public EffectModule
{
public:
    explicit CompressorModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** Gain change of the last block in dB (0 or negative). */
    float gainReductionDb() const noexcept { return lastGainDb.get(); }

private:
    enum Parameter : int
    {
        sustain,
        attack,
        level,
        blend
    };

    dsp::SoftKneeCompressor compressor;
    std::vector<float> dry;
    std::vector<float> side;
    MeterValue lastGainDb;
};

} // namespace quarn::ampsim
