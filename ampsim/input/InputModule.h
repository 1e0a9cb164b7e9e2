#pragma once

#include "ampsim/DeviceParameters.h"
#include "ampsim/Module.h"
#include "ampsim/input/TunerFeed.h"

#include <atomic>

namespace quarn::ampsim
{

/** The first device of every routing: input level, DC blocker, input meter, the
    tuner feed, and a mute for tuning. Works on one channel (the routing folds the
    host's stereo input to mono before it). */
class InputModule final : public Module
{
public:
    InputModule();

    const ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void attachParameters (juce::AudioProcessorValueTreeState& state) override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    TunerFeed& tunerFeed() noexcept { return tuner; }

    /** Peak of the last block after gain and DC blocker, in dB (at least -100). */
    float levelDb() const noexcept { return level.load (std::memory_order_relaxed); }

    /** Cut-off of the DC blocker in Hz. */
    static constexpr double dcCutoffHz = 25.0;

private:
    ModuleInfo moduleInfo;
    enum Parameter : int
    {
        gainParameter,
        muteParameter
    };
    DeviceParameters parameters;

    double filterRate = 44100.0;
    float coefficient = 0.0f;
    float state = 0.0f;

    TunerFeed tuner;
    std::atomic<float> level { -100.0f };
};

} // namespace quarn::ampsim
