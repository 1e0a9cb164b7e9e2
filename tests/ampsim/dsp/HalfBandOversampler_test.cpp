/*
 * Checks an oversampler built from half-band filter stages: stage design, latency, gain, rejection
 * of images and aliases, and independence from how a signal is cut into blocks. init sets the
 * factor, the largest block and the stop-band attenuation. upsample then returns a writable span
 * of raised samples, the caller edits it in place, and downsample filters it back, taking its
 * length from that upsample, so the two calls belong in pairs. process makes the pair itself and
 * also splits longer blocks. Filter history carries over between blocks until reset.
 */
#include <gtest/gtest.h>

#include "ampsim/dsp/HalfBandOversampler.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using quarn::ampsim::dsp::HalfBandOversampler;
using quarn::ampsim::dsp::HalfBandStage;

namespace
{
constexpr double baseRate = 48000.0;

std::vector<float> sine (double hz, double rate, std::size_t count, double amplitude = 0.5)
{
    std::vector<float> out (count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate));
    return out;
}

std::vector<float> noise (std::size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> out (count);
    for (auto& s : out)
        s = dist (random);
    return out;
}

/** Amplitude of one frequency over a window that holds a whole number of its periods. */
double amplitudeAt (const float* data, std::size_t count, double hz, double rate)
{
    // Correlates the data with a single complex frequency, like one bin of a Fourier transform. A
    // real sine puts half its amplitude there, hence the factor 2. A window with a broken period
    // would let other tones leak into the result.
    std::complex<double> sum;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double> (data[i]) * std::polar (1.0, -2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate);
    return 2.0 * std::abs (sum) / static_cast<double> (count);
}

/** Sends a signal through upsample and straight downsample in blocks of blockSize. */
std::vector<float> roundTrip (HalfBandOversampler& os, std::vector<float> signal, std::size_t blockSize)
{
    // blockSize must be above 0, or the loop never advances, and no larger than the prepared
    // block, since upsample would leave the excess unprocessed. The signal is taken by value, so
    // the caller's input survives for comparison.
    for (std::size_t start = 0; start < signal.size(); start += blockSize)
    {
        const auto n = std::min (blockSize, signal.size() - start);
        os.upsample (signal.data() + start, n);
        os.downsample (signal.data() + start);
    }
    return signal;
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

TEST (HalfBandOversampler, BesselI0MatchesReferenceValues)
{
    EXPECT_DOUBLE_EQ (quarn::ampsim::dsp::besselI0 (0.0), 1.0);
    EXPECT_NEAR (quarn::ampsim::dsp::besselI0 (1.0), 1.2660658777520082, 1e-12);
    // Dividing by the reference turns the tolerance into a relative one. Near 2815 neighbouring
    // doubles are already about 4.5e-13 apart, so an absolute 1e-12 would be very tight.
    EXPECT_NEAR (quarn::ampsim::dsp::besselI0 (5.0) / 27.239871823604442, 1.0, 1e-12);
    EXPECT_NEAR (quarn::ampsim::dsp::besselI0 (10.0) / 2815.716628466254, 1.0, 1e-12);
}

TEST (HalfBandOversampler, StageDesignGivesHalfLengthSymmetryAndUnitGain)
{
    struct Case { double width, stopBandDb; int halfLength; };
    for (const auto& c : { Case { 0.1, 90.0, 15 }, Case { 0.25, 90.0, 6 }, Case { 0.1, 60.0, 10 }, Case { 0.25, 60.0, 4 } })
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << ", " << c.stopBandDb << " dB");
        HalfBandStage stage;
        quarn::ampsim::dsp::designHalfBand (stage, c.width, c.stopBandDb);
        ASSERT_EQ (stage.halfLength, c.halfLength);
        ASSERT_EQ (stage.coefficients.size(), static_cast<std::size_t> (2 * c.halfLength));
        EXPECT_EQ (stage.branchLength, static_cast<std::uint64_t> (2 * c.halfLength));
        EXPECT_EQ (stage.downCentre.size(), static_cast<std::size_t> (c.halfLength + 1));

        double sum = 0.0;
        const auto size = stage.coefficients.size();
        for (std::size_t j = 0; j < size; ++j)
        {
            // Mirror symmetry gives the filter linear phase, so all frequencies are delayed alike
            // and the latency can be a single number.
            EXPECT_EQ (stage.coefficients[j], stage.coefficients[size - 1 - j]);
            sum += stage.coefficients[j];
        }
        // The centre tap 0.5 plus the odd taps give unit gain at DC, up to the
        // pass-band ripple of the grade.
        EXPECT_NEAR (sum, 0.5, std::pow (10.0, -c.stopBandDb / 20.0));
    }
}

TEST (HalfBandOversampler, FactorOneCopiesThrough)
{
    HalfBandOversampler os;
    os.init (1, 32, 90.0);
    EXPECT_EQ (os.latencySamples(), 0);
    EXPECT_TRUE (os.upStages.empty());

    const auto input = sine (1000.0, baseRate, 32);
    const auto raised = os.upsample (input.data(), input.size());
    ASSERT_EQ (raised.size(), input.size());
    EXPECT_TRUE (std::equal (raised.begin(), raised.end(), input.begin()));

    // The span is a view of the oversampler's own buffer. Doubling it here must therefore show up
    // in what downsample writes, even at factor 1 where no filter runs.
    for (auto& s : raised)
        s *= 2.0f;
    std::vector<float> out (32);
    os.downsample (out.data());
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ (out[i], 2.0f * input[i]);
}

TEST (HalfBandOversampler, FactorsRoundDownToPowersOfTwo)
{
    struct Case { int requested, factor; std::size_t stages; };
    // Each stage doubles the rate, so the stage count is the base-2 logarithm of the factor: 6
    // becomes 4 with two stages. Zero and negative requests become 1 with none.
    for (const auto& c : { Case { 0, 1, 0 }, Case { -4, 1, 0 }, Case { 3, 2, 1 }, Case { 6, 4, 2 }, Case { 8, 8, 3 } })
    {
        HalfBandOversampler os;
        os.init (c.requested, 16, 90.0);
        EXPECT_EQ (os.factor, c.factor) << "requested " << c.requested;
        EXPECT_EQ (os.upStages.size(), c.stages);
        EXPECT_EQ (os.work.size(), 16u * static_cast<std::size_t> (c.factor));

        auto block = noise (16, 3);
        EXPECT_EQ (os.upsample (block.data(), block.size()).size(), 16u * static_cast<std::size_t> (c.factor));
        os.downsample (block.data());
    }
}

// A 1 kHz sine comes back with its amplitude, delayed by exactly the latency.
TEST (HalfBandOversampler, RoundTripKeepsSineAndDelaysByLatency)
{
    struct Case { int factor; double stopBandDb; int latency; double amplitudeToleranceDb; };
    // The first stage has half length 15 at 90 dB and delays by 15 base samples each way, 30 in
    // all. The next stage has half length 6 but runs at twice the rate, so its 12 samples count as
    // 6, giving 36; a third adds 3, giving 39. At 60 dB, half lengths 10 and 4 give 20, 24 and 26.
    const Case cases[] = {
        { 2, 90.0, 30, 0.001 }, { 4, 90.0, 36, 0.001 }, { 8, 90.0, 39, 0.001 },
        { 2, 60.0, 20, 0.01 },  { 4, 60.0, 24, 0.01 },  { 8, 60.0, 26, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "factor " << c.factor << ", " << c.stopBandDb << " dB");
        HalfBandOversampler os;
        os.init (c.factor, 64, c.stopBandDb);
        ASSERT_EQ (os.latencySamples(), c.latency);

        const std::size_t length = 9600;
        const auto input = sine (1000.0, baseRate, length);
        const auto output = roundTrip (os, input, 37); // odd block size crosses block borders

        // Skipping 480 samples leaves out the filters' response to the sudden start of the sine.
        // It also keeps i minus the latency, at most 39 here, from going below zero.
        const std::size_t settled = 480;
        double worst = 0.0;
        for (std::size_t i = settled; i < length; ++i)
            worst = std::max (worst, std::abs (static_cast<double> (output[i] - input[i - static_cast<std::size_t> (c.latency)])));
        // Any other delay would miss by far more (one sample of 1 kHz is about 0.065 here).
        EXPECT_LT (worst, 2.0 * std::pow (10.0, -c.stopBandDb / 20.0));

        const std::size_t window = 4800; // 100 periods
        const double gainDb = dB (amplitudeAt (output.data() + settled, window, 1000.0, baseRate)
                                  / amplitudeAt (input.data() + settled, window, 1000.0, baseRate));
        EXPECT_NEAR (gainDb, 0.0, c.amplitudeToleranceDb);
    }
}

TEST (HalfBandOversampler, EvenRaisedSamplesAreTheDelayedInputAtFactorTwo)
{
    HalfBandOversampler os;
    os.init (2, 256, 90.0);

    const auto input = noise (256, 7);
    const auto raised = os.upsample (input.data(), input.size());
    ASSERT_EQ (raised.size(), 512u);
    // Apart from its centre, a half-band filter has zeros at the even taps, so every second raised
    // sample is a plain delayed copy of the input. The match is exact because no other samples mix
    // in. The delay is the half length, 15.
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (raised[2 * i], i < 15 ? 0.0f : input[i - 15]) << "sample " << i;
}

// Images of a 15 kHz tone in the raised signal, and tones above the base band
// folded back by downsampling, lie at least the stop-band attenuation below
// the tone at every factor.
TEST (HalfBandOversampler, ImagesAndAliasesAreRejected)
{
    // A block of 480 lasts 10 ms at the base rate, which is ten periods of 1 kHz. All tones used
    // here are multiples of 1 kHz, so any number of blocks holds whole periods for amplitudeAt.
    const std::size_t block = 480;
    for (const double stopBandDb : { 90.0, 60.0 })
        for (const int factor : { 2, 4, 8 })
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << ", " << stopBandDb << " dB");
            const double rate = baseRate * factor;
            // Pass-band ripple matches the stop-band depth. At 60 dB a deviation of 0.001 is about
            // 0.009 dB per stage, so three stages stay under 0.03.
            const double rippleDb = stopBandDb > 80.0 ? 0.002 : 0.03;
            const auto f = static_cast<std::size_t> (factor);

            HalfBandOversampler os;
            os.init (factor, block, stopBandDb);
            const auto input = sine (15000.0, baseRate, block * 12);
            std::vector<float> raised, down (block);
            for (std::size_t start = 0; start < input.size(); start += block)
            {
                const auto r = os.upsample (input.data() + start, block);
                // The raised samples are copied out because the next upsample fills the same
                // buffer again.
                raised.insert (raised.end(), r.begin(), r.end());
                os.downsample (down.data());
            }

            const std::size_t settled = block * f * 2;
            const std::size_t window = raised.size() - settled; // whole periods of 1 kHz
            const double tone = amplitudeAt (raised.data() + settled, window, 15000.0, rate);
            EXPECT_NEAR (dB (tone / 0.5), 0.0, rippleDb);

            for (int k = 1; k < factor; ++k)
                for (const double image : { k * baseRate - 15000.0, k * baseRate + 15000.0 })
                {
                    // Tones at or above half the raised rate cannot be told from their mirror
                    // images below it. At factor 2 the image at 63 kHz is the one at 33 kHz seen
                    // again, so only 33 is checked; factor 4 checks 33, 63 and 81.
                    if (image >= rate * 0.5)
                        continue;
                    EXPECT_LT (dB (amplitudeAt (raised.data() + settled, window, image, rate) / tone), -stopBandDb)
                        << "image at " << image << " Hz";
                }

            // A 33 kHz tone at the raised rate would fold to 15 kHz; a 9 kHz
            // tone beside it stays.
            os.reset();
            const auto wanted = sine (9000.0, rate, block * f * 12);
            const auto unwanted = sine (33000.0, rate, block * f * 12);
            std::vector<float> out (block * 12);
            for (std::size_t b = 0; b < 12; ++b)
            {
                // This call only sets the block length and yields the span; its raised silence is
                // then overwritten with the two tones, so downsampling alone is tested.
                const auto r = os.upsample (out.data() + b * block, block);
                for (std::size_t i = 0; i < r.size(); ++i)
                    r[i] = wanted[b * block * f + i] + unwanted[b * block * f + i];
                os.downsample (out.data() + b * block);
            }
            const double kept = amplitudeAt (out.data() + 2 * block, 10 * block, 9000.0, baseRate);
            const double folded = amplitudeAt (out.data() + 2 * block, 10 * block, 15000.0, baseRate);
            EXPECT_NEAR (dB (kept / 0.5), 0.0, rippleDb);
            EXPECT_LT (dB (folded / kept), -stopBandDb);
        }
}

// Longer blocks than prepared are split by process(); upsample alone never
// takes more than the prepared size.
TEST (HalfBandOversampler, BlocksLongerThanPreparedAreSplit)
{
    const std::size_t prepared = 64;
    for (const int factor : { 2, 8 })
    {
        SCOPED_TRACE (testing::Message() << "factor " << factor);
        HalfBandOversampler chunked, reference;
        chunked.init (factor, prepared, 90.0);
        reference.init (factor, prepared, 90.0);

        const auto input = noise (2 * prepared, 11);
        auto viaProcess = input;
        std::size_t raisedTotal = 0;
        chunked.process (viaProcess.data(), viaProcess.size(), [&] (std::span<float> raised)
        {
            raisedTotal += raised.size();
            for (auto& s : raised)
                s = std::tanh (3.0f * s);
        });
        EXPECT_EQ (raisedTotal, 2 * prepared * static_cast<std::size_t> (factor));

        // The reference does by hand what process should do inside: two prepared blocks in order
        // with the same distortion. Equality must be exact, since both run the same arithmetic.
        auto viaHalves = input;
        for (std::size_t half = 0; half < 2; ++half)
        {
            const auto raised = reference.upsample (viaHalves.data() + half * prepared, prepared);
            for (auto& s : raised)
                s = std::tanh (3.0f * s);
            reference.downsample (viaHalves.data() + half * prepared);
        }
        EXPECT_EQ (viaProcess, viaHalves);

        HalfBandOversampler direct;
        direct.init (factor, prepared, 90.0);
        auto longBlock = input;
        // Given 128 samples, upsample takes the first 64. downsample then writes 64 as well, so
        // the second half of the buffer must still hold the input.
        const auto raised = direct.upsample (longBlock.data(), longBlock.size());
        EXPECT_EQ (raised.size(), prepared * static_cast<std::size_t> (factor));
        EXPECT_EQ (direct.blockLength, prepared);
        direct.downsample (longBlock.data());
        EXPECT_TRUE (std::equal (longBlock.begin() + prepared, longBlock.end(), input.begin() + prepared));
    }
}

// Blocks are filtered several outputs at a time: how a signal is cut into blocks
// changes no raised or returned sample, at any length around the vector widths.
TEST (HalfBandOversampler, BlockLengthsGiveTheSameSamples)
{
    const auto input = noise (600, 13);
    for (const double stopBandDb : { 90.0, 60.0 })
        for (const int factor : { 2, 4, 8 })
        {
            auto play = [&] (std::size_t length) {
                // A new oversampler per run makes each cutting start from silence; otherwise
                // history from an earlier run would change the first samples.
                HalfBandOversampler os;
                os.init (factor, 67, stopBandDb);
                std::vector<float> raised, out = input;
                // The step of 7 shares no factor with 3, 9, 17 or 67, so lengths come in mixed
                // order: up to 17 they run 1, 8, 15, 5 and so on. With length 1 each block is a
                // single sample, which serves as the reference.
                for (std::size_t start = 0, k = 0; start < out.size(); ++k)
                {
                    // Lengths cycle through 1 .. length, so every remainder occurs.
                    const auto n = std::min ({ out.size() - start, 1 + (k * 7) % length, std::size_t (67) });
                    const auto r = os.upsample (out.data() + start, n);
                    raised.insert (raised.end(), r.begin(), r.end());
                    for (auto& s : r)
                        s = std::tanh (2.0f * s);
                    os.downsample (out.data() + start);
                    start += n;
                }
                return std::pair (raised, out);
            };
            const auto single = play (1);
            for (const std::size_t length : { 3u, 9u, 17u, 67u })
            {
                SCOPED_TRACE (testing::Message() << "factor " << factor << ", " << stopBandDb << " dB, lengths up to " << length);
                const auto cut = play (length);
                // Equality is bit for bit, so outputs computed several at a time must round
                // exactly like those computed singly.
                EXPECT_EQ (cut.first, single.first);
                EXPECT_EQ (cut.second, single.second);
            }
        }
}

TEST (HalfBandOversampler, ResetStartsFromSilence)
{
    HalfBandOversampler used, fresh;
    used.init (4, 128, 90.0);
    fresh.init (4, 128, 90.0);

    // The signal is a hundred times full scale, so any filter history that survived the reset
    // would stand out against the quiet sine that follows.
    auto loud = noise (128, 5);
    for (auto& s : loud)
        s *= 100.0f;
    roundTrip (used, loud, 128);
    used.reset();

    EXPECT_TRUE (std::all_of (used.work.begin(), used.work.end(), [] (float s) { return s == 0.0f; }));
    const auto signal = sine (440.0, baseRate, 512);
    EXPECT_EQ (roundTrip (used, signal, 128), roundTrip (fresh, signal, 128));
}

TEST (HalfBandOversampler, ProcessingAllocatesNothing)
{
    HalfBandOversampler os;
    os.init (8, 256, 90.0);
    // The block and the filters are set up before counting starts, because building them does
    // allocate. Only work done inside the lambda is counted.
    auto block = noise (512, 9);

    const auto allocations = quarn::test::countAllocations ([&]
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto raised = os.upsample (block.data(), 256);
            for (auto& s : raised)
                s *= 0.5f;
            os.downsample (block.data());
            // The 512 samples are twice the prepared size, so the splitting path is covered as
            // well.
            os.process (block.data(), block.size(), [] (std::span<float> r) { r[0] += 0.0f; });
            os.reset();
        }
    });
    EXPECT_EQ (allocations, 0u);
}
