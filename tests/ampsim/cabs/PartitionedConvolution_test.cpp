#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "ampsim/cabs/PartitionedConvolution.h"
#include "support/SignalChecks.h"

namespace quarn::ampsim
{
namespace
{
using quarn::test::fullScaleNoise;

TEST (RealFft, MatchesTheDiscreteTransformAndInvertsScaledBySize)
{
    for (int size : { 8, 16, 128, 2048 })
    {
        const RealFft fft (size);
        const auto x = fullScaleNoise ((std::size_t) size, (unsigned) size);
        std::vector<float> re ((std::size_t) size / 2 + 1), im ((std::size_t) size / 2 + 1), back ((std::size_t) size);
        fft.forward (x.data(), re.data(), im.data());
        double worst = 0.0;
        for (int k = 0; k <= size / 2; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < size; ++i)
                sum += (double) x[(std::size_t) i] * std::polar (1.0, -2.0 * std::numbers::pi * k * i / size);
            worst = std::max (worst, std::abs (sum - std::complex<double> (re[(std::size_t) k], im[(std::size_t) k])));
        }
        EXPECT_LT (worst, 2e-5 * size) << size;

        fft.inverse (re.data(), im.data(), back.data());
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR (back[(std::size_t) i] / (float) size, x[(std::size_t) i], 2e-5f) << size << " " << i;
    }
}

// The convolution spreads its long transforms over blocks as stages; run in order
// they must give the whole transforms' values exactly, at every size it uses.
TEST (RealFft, StagesInOrderGiveTheWholeTransformsExactly)
{
    for (int size : { 8, 16, 32, 128, 1024, 8192 })
    {
        const RealFft fft (size);
        const auto half = (std::size_t) size / 2;
        const auto x = fullScaleNoise ((std::size_t) size, (unsigned) size + 7u);
        std::vector<float> re (half + 1), im (half + 1), stagedRe (half + 1), stagedIm (half + 1);
        fft.forward (x.data(), re.data(), im.data());
        for (int stage = 0; stage < fft.stages(); ++stage)
            fft.forwardStage (stage, x.data(), x.data() + half, stagedRe.data(), stagedIm.data());
        EXPECT_EQ (stagedRe, re) << size;
        EXPECT_EQ (stagedIm, im) << size;

        std::vector<float> whole ((std::size_t) size), staged ((std::size_t) size);
        fft.inverse (re.data(), im.data(), whole.data());
        for (int stage = 0; stage < fft.stages(); ++stage)
            fft.inverseStage (stage, stagedRe.data(), stagedIm.data(), staged.data());
        EXPECT_EQ (staged, whole) << size;
    }
}

// Against the direct sum, for responses ending inside and at the edges of the
// partitions, in blocks of varying length (single samples, odd lengths, more
// than a tail block at once).
TEST (PartitionedConvolution, EqualsDirectConvolutionInBlocksOfAnyLength)
{
    const auto input = fullScaleNoise (20000, 1);
    for (std::size_t length : { 1u, 64u, 65u, 512u, 513u, 1024u, 1025u, 3100u, 8192u, 8193u, 17000u })
    {
        const auto a = fullScaleNoise (length, (unsigned) length), b = fullScaleNoise (length / 2 + 1, (unsigned) length + 7);
        PartitionedConvolution convolution ({ a, b });
        ASSERT_EQ (convolution.numResponses(), 2);
        for (int pass = 0; pass < 2; ++pass)
        {
            convolution.reset();
            std::vector<float> left (input.size()), right (input.size());
            const int lengths[] = { 64, 1, 37, 200, 1500, 3, 64, 511 };
            for (std::size_t done = 0, i = 0; done < input.size(); ++i)
            {
                const auto n = std::min ((std::size_t) lengths[(i + (std::size_t) pass) % 8], input.size() - done);
                float* outs[] = { left.data() + done, right.data() + done };
                convolution.process (input.data() + done, outs, (int) n);
                done += n;
            }
            for (std::size_t t = 0; t < input.size(); t += 7)
            {
                double l = 0.0, r = 0.0;
                for (std::size_t k = 0; k < a.size() && k <= t; ++k)
                    l += (double) a[k] * input[t - k];
                for (std::size_t k = 0; k < b.size() && k <= t; ++k)
                    r += (double) b[k] * input[t - k];
                const double tolerance = 2e-5 * std::sqrt ((double) length) + 1e-5;
                ASSERT_NEAR (left[t], l, tolerance) << length << " " << t;
                ASSERT_NEAR (right[t], r, tolerance) << length << " " << t;
            }
        }
    }
}

// Engines started at different samples of one clock play the same samples, bit for
// bit, once the responses have passed: a restored session sounds as the saved one.
TEST (PartitionedConvolution, EnginesStartedAtAnySampleOfOneClockAgree)
{
    constexpr int block = 64, blocks = 800;
    const auto input = fullScaleNoise ((std::size_t) (block * blocks), 5);
    for (std::size_t length : { 1000u, 3000u, 20000u })
    {
        const auto a = fullScaleNoise (length, 4), b = fullScaleNoise (length / 3, 6);
        PartitionedConvolution first ({ a, b }), late ({ a, b }), later ({ a, b });
        const std::pair<PartitionedConvolution*, int> engines[] = { { &first, 0 }, { &late, 10 }, { &later, 13 } };
        std::vector<std::vector<float>> played (3, std::vector<float> (2 * input.size()));
        for (int k = 0; k < blocks; ++k)
            for (std::size_t e = 0; e < 3; ++e)
            {
                auto [engine, startBlock] = engines[e];
                if (k == startBlock)
                    engine->alignTo ((long long) startBlock * block);
                float* outs[] = { played[e].data() + k * block, played[e].data() + input.size() + (std::size_t) (k * block) };
                if (k >= startBlock)
                    engine->process (input.data() + k * block, outs, block);
            }
        // From the end of the longest partition after the last start on.
        const auto settled = (std::size_t) (13 * block) + length + 2 * 4096;
        for (std::size_t e = 1; e < 3; ++e)
            for (std::size_t i = settled; i < input.size(); ++i)
            {
                ASSERT_EQ (played[e][i], played[0][i]) << length << " " << e << " " << i;
                ASSERT_EQ (played[e][input.size() + i], played[0][input.size() + i]) << length << " " << e << " " << i;
            }
    }
}

// An engine started late in a stream, aligned to the samples played before it,
// convolves what it hears from its start and, once a response length has passed,
// gives the same samples, bit for bit, as an engine that heard the whole stream.
TEST (PartitionedConvolution, EnginesStartedAtDifferentMomentsAgreeOnceAResponseHasPassed)
{
    const auto input = fullScaleNoise (12000, 5);
    const auto response = fullScaleNoise (3100, 6);
    constexpr int call = 100;
    for (int start : { 1000, 1700, 4000 })
    {
        PartitionedConvolution early ({ response }), late ({ response });
        late.alignTo (start);
        std::vector<float> a (input.size()), b (input.size());
        for (int done = 0; done < (int) input.size(); done += call)
        {
            float* outA[] = { a.data() + done };
            early.process (input.data() + done, outA, call);
            if (done >= start)
            {
                float* outB[] = { b.data() + done };
                late.process (input.data() + done, outB, call);
            }
        }
        for (int t = start; t < start + 200; t += 13)
        {
            double sum = 0.0;
            for (int k = 0; k <= t - start && k < (int) response.size(); ++k)
                sum += (double) response[(std::size_t) k] * input[(std::size_t) (t - k)];
            ASSERT_NEAR (b[(std::size_t) t], sum, 1e-3) << start << " " << t;
        }
        // Bit for bit once no transformed block (two partitions wide) in either
        // engine's history holds a sample from before the late start.
        constexpr int widest = PartitionedConvolution::levelBlocks[0];
        const int settled = (start / widest + 4) * widest + (int) response.size();
        for (int t = settled; t < (int) input.size(); ++t)
            ASSERT_EQ (a[(std::size_t) t], b[(std::size_t) t]) << start << " " << t;
    }
}

} // namespace
} // namespace quarn::ampsim
