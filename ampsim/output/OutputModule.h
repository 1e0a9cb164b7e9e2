#pragma once

#include "ampsim/DeviceParameters.h"
#include "ampsim/Module.h"
#include "ampsim/dsp/LookaheadLimiter.h"

#include <atomic>

namespace quarn::ampsim
{

/** The last device of every routing: output level, a look-ahead peak limiter and
    the output and gain-reduction meters. Always gets two channels. The signal
    passes the limiter's delay whether the limiter is on or off, so the latency
    does not depend on the switch. */
class OutputModule final : public Module
{
public:
    OutputModule();

    const ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void attachParameters (juce::AudioProcessorValueTreeState& state) override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    int latencySamples() const override { return limiter.latencySamples(); }
    plugins::ui::PanelDescription describe() override;

    /** Peak of the last block after the limiter, in dB (at least -100). */
    float levelDb() const noexcept { return level.load (std::memory_order_relaxed); }

    /** The limiter's gain reduction at the end of the last block, in dB (0 or less). */
    float gainReductionDb() const noexcept { return reduction.load (std::memory_order_relaxed); }

    static constexpr double lookaheadMs = 2.0;
    static constexpr float thresholdDb = -0.3f;
    static constexpr float thresholdOffDb = 60.0f;
    static constexpr double releaseMs = 80.0;

private:
    ModuleInfo moduleInfo;
    enum Parameter : int
    {
        gainParameter,
        limiterParameter
    };
    DeviceParameters parameters;
    dsp::LookaheadLimiter limiter;
    std::atomic<float> level { -100.0f };
    std::atomic<float> reduction { 0.0f };
};

} // namespace quarn::ampsim
