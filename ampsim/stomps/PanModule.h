#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/stomps/PanLaw.h"

namespace quarn::ampsim
{

/** The panner of the routing graph: sets the level and stereo position of one
    path. Its `process` does nothing: the routing program calls `processPan`. */
class PanModule final : public EffectModule
{
public:
    explicit PanModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>&) override {}
    plugins::ui::PanelDescription describe() override;

    /** Pans the buffer in place; the gains ramp from those of the previous call.
        For a mono source only the left buffer is read; both are written. Audio
        thread; nothing for n below 1. */
    static void processPan (PanModule& panner, float* left, float* right, bool stereoSource, int n) noexcept;

private:
    enum Parameter : int
    {
        pan,
        level
    };

    PanRamp ramp;
};

} // namespace quarn::ampsim
