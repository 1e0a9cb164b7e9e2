#pragma once

#include "ampsim/stomps/EffectModule.h"
#include "ampsim/dsp/TptOnePole.h"

#include <array>
#include <vector>

namespace quarn::ampsim
{

/** Echo of up to two seconds per channel with a low-pass tone filter in the
    feedback path, soft saturation of the feedback in tape mode, optional
    ping-pong and a gliding delay time. Stereo. */
class DelayModule final : public EffectModule
{
public:
    explicit DelayModule (int instance);

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** The smoothed delay in samples. */
    float currentDelaySamples() const noexcept { return currentDelay; }

private:
    struct EchoLine
    {
        std::vector<float> samples = std::vector<float> (1, 0.0f);
        std::size_t writeIndex = 0;
        std::size_t written = 0; // samples written since the line was cleared, at most its size
    };

    enum Parameter : int
    {
        time,
        feedback,
        mix,
        mode,
        tone,
        pingPong
    };

    double sampleRate = 48000.0;
    float currentDelay = 0.0f;
    std::array<EchoLine, 2> lines;
    std::array<dsp::TptOnePole, 2> toneFilters {};
    std::array<float, 2> lastEcho {};
    float lastTone = -1.0f;
};

} // namespace quarn::ampsim
