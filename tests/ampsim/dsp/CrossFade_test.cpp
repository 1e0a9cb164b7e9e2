/*
 * Tests the fade from an old signal to a new one. The caller prepares the fade, starts it, writes
 * the old signal into the fade's own buffers and passes the new one to mix, which blends in place;
 * fadeIn instead raises a signal from silence and needs no old one. Position in the fade carries
 * over from call to call, so block sizes must not alter the result.
 */
#include "ampsim/dsp/CrossFade.h"

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

#include <vector>

using quarn::ampsim::dsp::CrossFade;

namespace
{
/** Plays a fade of the given length over the given block sizes: the old signal is 1, the
    new one 0, so each output sample is the old signal's weight. */
std::vector<float> oldWeights (int length, const std::vector<int>& blocks)
{
    CrossFade fade;
    // Room for 64 samples per channel is prepared, so no block passed in may be longer.
    fade.prepare (1, 64, length);
    fade.start();
    std::vector<float> weights;
    for (const int n : blocks)
    {
        std::vector<float> out ((size_t) n, 0.0f);
        std::fill (fade.oldSignal (0), fade.oldSignal (0) + n, 1.0f);
        float* channels[] = { out.data() };
        fade.mix (channels, 1, n);
        weights.insert (weights.end(), out.begin(), out.end());
    }
    return weights;
}
} // namespace

TEST (CrossFade, TheOldWeightFallsFromOneByOneStepPerSampleAcrossBlocks)
{
    struct Case
    {
        int length;
        std::vector<int> blocks;
        std::vector<float> weights;
    };
    // Sample k has the weight 1 - k / length, held at 0 after the end. With length 4, blocks of 1,
    // 2 and 3 samples must continue the same ramp. These fractions are exact in binary, so the
    // floats can be compared for equality.
    const Case cases[] = {
        { 4, { 6 }, { 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f } },
        { 4, { 1, 2, 3 }, { 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f } },
        { 1, { 3 }, { 1.0f, 0.0f, 0.0f } },
        { 0, { 2 }, { 1.0f, 0.0f } }, // a length below 1 sample counts as 1
    };
    for (const auto& c : cases)
        EXPECT_EQ (oldWeights (c.length, c.blocks), c.weights) << c.length;
}

TEST (CrossFade, MixesEveryChannelWithTheSameWeightAndLeavesTheRestAfterTheEnd)
{
    CrossFade fade;
    fade.prepare (2, 8, 2);
    fade.start();
    std::vector<float> left (4, 4.0f), right (4, -2.0f);
    std::fill (fade.oldSignal (0), fade.oldSignal (0) + 4, 8.0f);
    std::fill (fade.oldSignal (1), fade.oldSignal (1) + 4, 2.0f);
    float* channels[] = { left.data(), right.data() };
    fade.mix (channels, 2, 4);
    // The weights are 1, 0.5, 0, 0. The second left sample is 0.5 * 8 + 0.5 * 4 = 6, and the
    // second right one is 0.5 * 2 - 0.5 * 2 = 0.
    EXPECT_EQ (left, (std::vector<float> { 8.0f, 6.0f, 4.0f, 4.0f }));
    EXPECT_EQ (right, (std::vector<float> { 2.0f, 0.0f, -2.0f, -2.0f }));
    EXPECT_FALSE (fade.isRunning());
}

TEST (CrossFade, FadesInFromSilence)
{
    CrossFade fade;
    // No channels or samples are reserved for an old signal, yet fadeIn still handles two channels
    // of six samples.
    fade.prepare (0, 0, 4);
    fade.start();
    std::vector<float> left (6, 1.0f), right (6, 2.0f);
    float* channels[] = { left.data(), right.data() };
    fade.fadeIn (channels, 2, 6);
    EXPECT_EQ (left, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f }));
    EXPECT_EQ (right, (std::vector<float> { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.0f }));
}

TEST (CrossFade, StartStopAndRoom)
{
    CrossFade fade;
    fade.prepare (1, 16, 10);
    EXPECT_FALSE (fade.isRunning()) << "prepare leaves no fade running";
    EXPECT_EQ (fade.lengthSamples(), 10);
    // The prepared block size is itself allowed; one sample more is not.
    EXPECT_TRUE (fade.holds (16));
    EXPECT_FALSE (fade.holds (17));

    fade.start();
    EXPECT_TRUE (fade.isRunning());
    std::vector<float> out (3, 0.0f);
    float* channels[] = { out.data() };
    std::fill (fade.oldSignal (0), fade.oldSignal (0) + 3, 1.0f);
    fade.mix (channels, 1, 3);
    fade.start(); // a new fade starts from the whole length again
    fade.mix (channels, 1, 1);
    EXPECT_EQ (out[0], 1.0f);
    fade.stop();
    EXPECT_FALSE (fade.isRunning());
    out[0] = 0.5f;
    fade.mix (channels, 1, 1);
    EXPECT_EQ (out[0], 0.5f) << "without a running fade the block stays as it is";
}

TEST (CrossFade, MixingAndFadingInDoNotAllocate)
{
    CrossFade fade;
    fade.prepare (2, 64, 48);
    std::vector<float> left (64, 1.0f), right (64, 1.0f);
    float* channels[] = { left.data(), right.data() };
    // Counting begins after prepare and the vectors have done their allocating.
    quarn::test::AllocationScope scope;
    fade.start();
    fade.mix (channels, 2, 64);
    // The first fade of 48 samples ended inside the 64-sample block, so fadeIn needs a new start
    // to have a ramp to apply.
    fade.start();
    fade.fadeIn (channels, 2, 64);
    EXPECT_EQ (scope.allocations(), 0u);
}
