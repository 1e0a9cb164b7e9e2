#include "ampsim/amps/AmpProbes.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // -10 dB shows as 0, +40 dB as 1.
    float levelOf (float x)
    {
        const auto db = 20.0f * std::log10 (std::max (0.0001f, x));
        return std::clamp ((db + 10.0f) / 50.0f, 0.0f, 1.0f);
    }
}

ProbeLevels probeLevelsOf (const ProbeSnapshot& s, int channel, int channelStages)
{
    ProbeLevels levels;
    if (s.samples <= 0)
        return levels;

    const auto prefix = "ch" + juce::String (channel);
    const auto n = std::clamp (s.stageCount, 0, ProbeSnapshot::maxStages);

    for (int k = 0; k < n; ++k)
    {
        const auto& st = s.stages[(size_t) k];
        const auto id = k < channelStages ? prefix + ".s" + juce::String (k) : "drv.s" + juce::String (k - channelStages);
        levels[id] = { levelOf (st.peakOutput), std::clamp (3.0f * (st.aboveFraction + st.belowFraction), 0.0f, 1.0f) };
    }

    if (n > 0)
    {
        const auto& first = s.stages[0];
        levels["in"] = { levelOf (40.0f * std::max (first.maxGridVolts, -first.minGridVolts)), 0.0f };
        levels[prefix + ".gain"] = levels[prefix + ".s0"];
    }
    else
    {
        levels["in"] = {};
        levels[prefix + ".gain"] = {};
    }

    levels[prefix + ".tone"] = { levelOf (s.tonePeak), 0.0f };
    levels["master"] = { levelOf (s.inverterPeak), 0.0f };

    const auto overdrive = std::clamp ((s.outputPeak - 0.75f) * 4.0f, 0.0f, 1.0f);
    const auto output = std::clamp (s.outputPeak, 0.0f, 1.0f);
    levels["pi"] = { levelOf (4.0f * s.inverterPeak), overdrive };
    levels["pa"] = { output, overdrive };
    levels["ot"] = { output, 0.0f };
    levels["load"] = { output, 0.0f };

    const auto sag = std::clamp (4.0f * s.powerSagPeak, 0.0f, 1.0f);
    levels["psu"] = { sag, sag };
    return levels;
}

void ProbeBlock::start (int n) noexcept
{
    stageCount = std::clamp (n, 0, ProbeSnapshot::maxStages);
    maxGrid.fill (-1.0e9f);
    minGrid.fill (1.0e9f);
    peak.fill (0.0f);
    sumSquares.fill (0.0);
    above.fill (0);
    below.fill (0);
    tonePeak = inverterPeak = outputPeak = powerSagPeak = 0.0f;
}

void AmpProbes::setProbing (bool on) noexcept
{
    probing.store (on, relaxed);
    requestReset();
}

void AmpProbes::beginBlock() noexcept
{
    if (! resetRequested.exchange (false, std::memory_order_acq_rel))
        return;

    for (auto& st : stages)
    {
        st.maxGridVolts.store (-1.0e9f, relaxed);
        st.minGridVolts.store (1.0e9f, relaxed);
        st.peakOutput.store (0.0f, relaxed);
        st.sumSquares.store (0.0, relaxed);
        st.aboveCount.store (0, relaxed);
        st.belowCount.store (0, relaxed);
    }

    tonePeak.store (0.0f, relaxed);
    inverterPeak.store (0.0f, relaxed);
    outputPeak.store (0.0f, relaxed);
    powerSagPeak.store (0.0f, relaxed);
    sampleCount.store (0, relaxed);
}

void AmpProbes::merge (const ProbeBlock& block, float gain, int samples) noexcept
{
    auto raise = [] (std::atomic<float>& a, float v) { a.store (std::max (a.load (relaxed), v), relaxed); };

    for (int k = 0; k < block.stageCount; ++k)
    {
        auto& st = stages[(size_t) k];
        raise (st.maxGridVolts, block.maxGrid[(size_t) k]);
        st.minGridVolts.store (std::min (st.minGridVolts.load (relaxed), block.minGrid[(size_t) k]), relaxed);
        raise (st.peakOutput, block.peak[(size_t) k]);
        st.sumSquares.store (st.sumSquares.load (relaxed) + block.sumSquares[(size_t) k], relaxed);
        st.aboveCount.fetch_add (block.above[(size_t) k], relaxed);
        st.belowCount.fetch_add (block.below[(size_t) k], relaxed);
    }

    raise (tonePeak, block.tonePeak);
    raise (inverterPeak, block.inverterPeak);
    raise (outputPeak, block.outputPeak);
    raise (powerSagPeak, block.powerSagPeak);
    lastGain.store (gain, relaxed);
    sampleCount.fetch_add (samples, relaxed);
}

ProbeSnapshot AmpProbes::snapshot (int stageCount, const std::array<float, ProbeSnapshot::maxStages>& idle,
                                   const std::array<float, ProbeSnapshot::maxStages>& cutoff) const noexcept
{
    ProbeSnapshot s;
    s.samples = sampleCount.load (relaxed);
    s.stageCount = std::clamp (stageCount, 0, ProbeSnapshot::maxStages);
    const auto count = (double) std::max (s.samples, 1);

    for (int k = 0; k < s.stageCount; ++k)
    {
        const auto& from = stages[(size_t) k];
        auto& to = s.stages[(size_t) k];
        to.idleCathodeVolts = idle[(size_t) k];
        to.cutoffGridVolts = cutoff[(size_t) k];
        to.maxGridVolts = from.maxGridVolts.load (relaxed);
        to.minGridVolts = from.minGridVolts.load (relaxed);
        to.peakOutput = from.peakOutput.load (relaxed);
        to.rms = (float) std::sqrt (from.sumSquares.load (relaxed) / count);
        to.aboveFraction = (float) (from.aboveCount.load (relaxed) / count);
        to.belowFraction = (float) (from.belowCount.load (relaxed) / count);
    }

    s.lastGain = lastGain.load (relaxed);
    s.tonePeak = tonePeak.load (relaxed);
    s.inverterPeak = inverterPeak.load (relaxed);
    s.outputPeak = outputPeak.load (relaxed);
    s.powerSagPeak = powerSagPeak.load (relaxed);
    return s;
}

} // namespace quarn::ampsim
