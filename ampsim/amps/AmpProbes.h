#pragma once

#include "ampsim/EditableCircuit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace quarn::ampsim
{

/** The amplifier's level probes: what the audio thread gathers per stage and section
    while the circuit view watches, and the hand-over to the message thread. */
struct ProbeSnapshot
{
    static constexpr int maxStages = 8;

    struct Stage
    {
        float idleCathodeVolts = 0.0f;
        float cutoffGridVolts = 0.0f;
        float maxGridVolts = 0.0f;
        float minGridVolts = 0.0f;
        float peakOutput = 0.0f;
        float rms = 0.0f;
        float aboveFraction = 0.0f;
        float belowFraction = 0.0f;
    };

    int stageCount = 0;
    std::array<Stage, maxStages> stages {};
    float lastGain = 0.0f;
    float tonePeak = 0.0f;
    float inverterPeak = 0.0f;
    float outputPeak = 0.0f;
    float powerSagPeak = 0.0f;
    int samples = 0;
};

/** The section levels of a snapshot: channel is the playing channel, channelStages its
    number of preamp stages (the probed stages past them are driver stages). Empty when
    the snapshot holds no samples. */
ProbeLevels probeLevelsOf (const ProbeSnapshot& snapshot, int channel, int channelStages);

/** What one probing block gathers before it is merged into the device (audio thread). */
struct ProbeBlock
{
    std::array<float, ProbeSnapshot::maxStages> maxGrid {}, minGrid {}, peak {};
    std::array<double, ProbeSnapshot::maxStages> sumSquares {};
    std::array<int, ProbeSnapshot::maxStages> above {}, below {};
    std::array<float, ProbeSnapshot::maxStages> idle {}, cutoff {};
    int stageCount = 0;
    float tonePeak = 0.0f;
    float inverterPeak = 0.0f;
    float outputPeak = 0.0f;
    float powerSagPeak = 0.0f;

    /** Starts a block for n probed stages; idle and cutoff hold the stages' idle cathode
        and cutoff grid voltages and are set by the caller. */
    void start (int n) noexcept;

    /** After probed stage k has run: its grid voltage and its output. */
    void stage (int k, float gridVolts, float output) noexcept
    {
        maxGrid[(size_t) k] = std::max (maxGrid[(size_t) k], gridVolts);
        minGrid[(size_t) k] = std::min (minGrid[(size_t) k], gridVolts);
        peak[(size_t) k] = std::max (peak[(size_t) k], std::abs (output));
        sumSquares[(size_t) k] += (double) output * (double) output;
        above[(size_t) k] += gridVolts > idle[(size_t) k] ? 1 : 0;
        below[(size_t) k] += cutoff[(size_t) k] > gridVolts ? 1 : 0;
    }
};

/** The accumulators a device keeps between blocks. The audio thread writes them, the
    message thread reads them without a lock; only the audio thread clears them, when
    it takes a reset request at the start of a probing block. */
class AmpProbes
{
public:
    AmpProbes() = default;

    void setProbing (bool on) noexcept;
    bool isProbing() const noexcept { return probing.load (std::memory_order_relaxed); }
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }
    bool resetPending() const noexcept { return resetRequested.load (std::memory_order_acquire); }

    /** Audio thread, at the start of a probing block: honours a pending reset. */
    void beginBlock() noexcept;

    /** Audio thread, after a probing block of `samples` inner-rate samples. */
    void merge (const ProbeBlock& block, float gain, int samples) noexcept;

    /** Message thread: a copy of the accumulators; the stage limits come from the playing engine. */
    ProbeSnapshot snapshot (int stageCount, const std::array<float, ProbeSnapshot::maxStages>& idle,
                            const std::array<float, ProbeSnapshot::maxStages>& cutoff) const noexcept;

private:
    struct Stage
    {
        std::atomic<float> maxGridVolts { -1.0e9f };
        std::atomic<float> minGridVolts { 1.0e9f };
        std::atomic<float> peakOutput { 0.0f };
        std::atomic<double> sumSquares { 0.0 };
        std::atomic<int> aboveCount { 0 };
        std::atomic<int> belowCount { 0 };
    };

    std::atomic<bool> probing { false };
    std::atomic<bool> resetRequested { true };
    std::array<Stage, ProbeSnapshot::maxStages> stages;
    std::atomic<float> tonePeak { 0.0f };
    std::atomic<float> inverterPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> powerSagPeak { 0.0f };
    std::atomic<float> lastGain { 0.0f };
    std::atomic<int> sampleCount { 0 };
};

} // namespace quarn::ampsim
