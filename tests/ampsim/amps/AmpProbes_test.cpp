/*
 * Checks both ends of the probe data path: blocks from the audio side merge into running totals, a
 * snapshot reads them out, and probeLevelsOf turns a snapshot into a level and a drive per named
 * section. The first test uses hand-made snapshots, so it covers the mapping alone; the second
 * feeds grid voltages block by block and reads snapshots back before and after a reset.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpProbes.h"

namespace quarn::ampsim
{
namespace
{
ProbeSnapshot twoStages()
{
    ProbeSnapshot s;
    s.stageCount = 3; // two preamp stages and one driver stage
    s.samples = 300;
    for (auto& st : s.stages)
        st.peakOutput = 1.0f;
    return s;
}

TEST (AmpProbes, SectionLevelsFollowTheSnapshot)
{
    struct Case
    {
        const char* what;
        std::function<void (ProbeSnapshot&)> change;
        const char* section;
        float level;
        float drive;
    };

    // Stage levels are linear in decibels, from 0 at -10 dB to 1 at +40 dB: a peak of 1.0 gives 10
    // / 50 = 0.2. Stage drive is three times the share of time above idle or below cutoff: (0.1 +
    // 0.1) x 3 = 0.6. Power tube drive starts at 0.75: (0.8 - 0.75) / 0.25 = 0.2.
    const Case cases[] = {
        { "a stage at 0 dB", [] (ProbeSnapshot&) {}, "ch1.s0", 0.2f, 0.0f },
        { "-10 dB shows as 0", [] (ProbeSnapshot& s) { s.stages[1].peakOutput = 0.31622777f; }, "ch1.s1", 0.0f, 0.0f },
        { "+40 dB shows as 1", [] (ProbeSnapshot& s) { s.stages[1].peakOutput = 100.0f; }, "ch1.s1", 1.0f, 0.0f },
        { "silence", [] (ProbeSnapshot& s) { s.stages[1].peakOutput = 0.0f; }, "ch1.s1", 0.0f, 0.0f },
        { "a third of the time in grid conduction", [] (ProbeSnapshot& s) { s.stages[0].aboveFraction = 1.0f / 3.0f; }, "ch1.s0", 0.2f, 1.0f },
        { "a tenth above idle and a tenth below cutoff", [] (ProbeSnapshot& s) { s.stages[0].aboveFraction = s.stages[0].belowFraction = 0.1f; }, "ch1.s0", 0.2f, 0.6f },
        { "the gain section shows the first stage", [] (ProbeSnapshot& s) { s.stages[0].belowFraction = 0.1f; }, "ch1.gain", 0.2f, 0.3f },
        { "stages past the channel are driver stages", [] (ProbeSnapshot&) {}, "drv.s0", 0.2f, 0.0f },
        { "the input from the first grid", [] (ProbeSnapshot& s) { s.stages[0].maxGridVolts = 0.05f; s.stages[0].minGridVolts = -0.25f; }, "in", 0.6f, 0.0f },
        { "tone peak", [] (ProbeSnapshot& s) { s.tonePeak = 10.0f; }, "ch1.tone", 0.6f, 0.0f },
        { "master from the power input", [] (ProbeSnapshot& s) { s.inverterPeak = 1.0f; }, "master", 0.2f, 0.0f },
        { "inverter drive at full output", [] (ProbeSnapshot& s) { s.inverterPeak = 2.5f; s.outputPeak = 1.0f; }, "pi", 0.6f, 1.0f },
        { "power tubes at full output", [] (ProbeSnapshot& s) { s.outputPeak = 1.0f; }, "pa", 1.0f, 1.0f },
        { "power tubes at 0.8", [] (ProbeSnapshot& s) { s.outputPeak = 0.8f; }, "pa", 0.8f, 0.2f },
        { "power tubes below 0.75 do not clip", [] (ProbeSnapshot& s) { s.outputPeak = 0.5f; }, "pa", 0.5f, 0.0f },
        { "transformer", [] (ProbeSnapshot& s) { s.outputPeak = 1.4f; }, "ot", 1.0f, 0.0f },
        { "load", [] (ProbeSnapshot& s) { s.outputPeak = 0.3f; }, "load", 0.3f, 0.0f },
        { "supply sag", [] (ProbeSnapshot& s) { s.powerSagPeak = 0.1f; }, "psu", 0.4f, 0.4f },
    };

    for (const auto& c : cases)
    {
        auto s = twoStages();
        c.change (s);
        const auto levels = probeLevelsOf (s, 1, 2);
        // A missing section must stop the test here, because at() below throws on an absent key.
        ASSERT_EQ (levels.count (c.section), 1u) << c.what;
        EXPECT_NEAR (levels.at (c.section).level, c.level, 1e-5f) << c.what;
        EXPECT_NEAR (levels.at (c.section).drive, c.drive, 1e-5f) << c.what;
    }

    const auto all = probeLevelsOf (twoStages(), 1, 2);
    juce::StringArray ids;
    for (const auto& [id, level] : all)
        ids.add (id);
    EXPECT_EQ (ids.joinIntoString (" "), "ch1.gain ch1.s0 ch1.s1 ch1.tone drv.s0 in load master ot pa pi psu");

    auto empty = twoStages();
    // The peaks stay set, so the zero sample count alone has to empty the result.
    empty.samples = 0;
    EXPECT_TRUE (probeLevelsOf (empty, 1, 2).empty());
}

TEST (AmpProbes, TheAudioSideClearsOnRequestAndMergesBlocks)
{
    AmpProbes probes;
    std::array<float, ProbeSnapshot::maxStages> idle {}, cutoff {};
    // Voltages between -3 and -1 count as neither above idle nor below cutoff, so -2 is the
    // neutral value in the blocks.
    idle.fill (-1.0f);
    cutoff.fill (-3.0f);

    auto runBlock = [&] (std::initializer_list<float> grids, float output)
    {
        probes.beginBlock();
        ProbeBlock block;
        block.start (1);
        block.idle = idle;
        block.cutoff = cutoff;
        for (const auto g : grids)
            block.stage (0, g, output);
        block.outputPeak = output;
        // The number of grid values is the block's sample count, which weighs each block in the
        // totals.
        probes.merge (block, 0.5f, (int) grids.size());
    };

    // A reset is pending from the start: the first block clears before it merges.
    EXPECT_TRUE (probes.resetPending());
    runBlock ({ -2.0f, -0.5f, -3.5f, -2.0f }, 0.25f);
    EXPECT_FALSE (probes.resetPending());
    runBlock ({ -2.0f, -2.0f }, 0.5f);

    auto s = probes.snapshot (1, idle, cutoff);
    EXPECT_EQ (s.samples, 6);
    EXPECT_EQ (s.stages[0].maxGridVolts, -0.5f);
    EXPECT_EQ (s.stages[0].minGridVolts, -3.5f);
    // One of six samples, -0.5, lies above idle. Averaging the two blocks' own fractions, 1/4 and
    // 0, would give 1/8 instead.
    EXPECT_NEAR (s.stages[0].aboveFraction, 1.0f / 6.0f, 1e-6f);
    EXPECT_NEAR (s.stages[0].belowFraction, 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ (s.stages[0].peakOutput, 0.5f);
    EXPECT_NEAR (s.stages[0].rms, std::sqrt ((4 * 0.0625f + 2 * 0.25f) / 6.0f), 1e-6f);
    EXPECT_EQ (s.outputPeak, 0.5f);
    EXPECT_EQ (s.lastGain, 0.5f);

    // A new request is honoured by the next block, not by the message thread.
    probes.requestReset();
    EXPECT_EQ (probes.snapshot (1, idle, cutoff).samples, 6);
    runBlock ({ -2.0f }, 0.1f);
    s = probes.snapshot (1, idle, cutoff);
    EXPECT_EQ (s.samples, 1);
    // The new peak is below the earlier 0.5, so a maximum that survived the reset would show here.
    EXPECT_EQ (s.stages[0].peakOutput, 0.1f);
    EXPECT_EQ (s.stages[0].aboveFraction, 0.0f);
}

} // namespace
} // namespace quarn::ampsim
