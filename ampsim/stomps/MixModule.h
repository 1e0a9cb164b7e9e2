#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/stomps/PanLaw.h"

#include <array>

namespace quarn::ampsim
{

/** The mixer of the routing graph: brings two paths, A and B, together with a
    level, a pan position and a mute switch per input. Its `process` does nothing:
    the routing program calls `processMix` with the buffers of the paths. */
class MixModule final : public EffectModule
{
public:
    /** One input path: left and right samples; right is null for a mono path, and
        a null left means that no path is connected. */
    struct Source
    {
        const float* left = nullptr;
        const float* right = nullptr;
    };

    static constexpr int chunkSize = 256;

    explicit MixModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>&) override {}
    plugins::ui::PanelDescription describe() override;

    /** Writes both inputs, each at its gain and pan position, summed into the
        stereo output; the gains ramp from those of the previous call. The output
        may be the storage of either input. Audio thread; nothing for n below 1. */
    static void processMix (MixModule& mixer, Source a, Source b, float* outLeft, float* outRight, int n) noexcept;

private:
    // Each input's parameters in the table: level, pan, mute.
    enum InputParameter : int
    {
        level,
        pan,
        mute,
        perInput
    };

    std::array<PanRamp, 2> ramps;
};

} // namespace quarn::ampsim
