/*
 * Tests the biquad filter from three sides that must agree: the coefficients designBiquad returns,
 * the samples BiquadSection produces from them, and the response biquadMagnitude predicts. Most
 * checks design a filter, load it with setCoefficients and run samples through process; the
 * magnitude test then takes a Fourier sum of the impulse response. Further tests sweep extreme
 * settings for bad output and count allocations during processing. Random input uses fixed seeds,
 * so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "ampsim/dsp/Biquad.h"
#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

namespace quarn::ampsim::dsp
{
namespace
{
using Complex = std::complex<double>;

constexpr double fs = 48000.0;

double toDb (double x)
{
    return 20.0 * std::log10 (x);
}

/** Magnitude at f of a response given by its samples (a direct DFT sum). */
double measuredMagnitude (const std::vector<float>& response, double f)
{
    // The sum is taken at f directly, so f need not fall on an FFT bin. It equals the filter's
    // gain only if the response has died away before the samples end.
    Complex sum;
    for (std::size_t i = 0; i < response.size(); ++i)
        sum += (double) response[i] * std::polar (1.0, -2.0 * std::numbers::pi * f * (double) i / fs);
    return std::abs (sum);
}

std::vector<float> impulseResponse (const BiquadCoefficients& c, std::size_t length)
{
    // A new section starts with empty state, so the output is the response to the impulse alone.
    BiquadSection section;
    section.setCoefficients (c);
    std::vector<float> out (length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = section.process (i == 0 ? 1.0f : 0.0f);
    return out;
}

TEST (BiquadSection, DefaultPassesInputAndProcessingIsTransposedDirectFormTwo)
{
    BiquadSection plain;
    for (float x : { 0.5f, -1.0f, 0.25f, 0.0f, 3.0f })
        EXPECT_EQ (plain.process (x), x);

    // The section must match the difference equation of its coefficients.
    const auto c = designBiquad (BiquadType::peak, fs, 800.0, 2.0, 9.0);
    BiquadSection section;
    section.setCoefficients (c);
    // Random input keeps both feedback terms busy, and the fixed seed makes a failing index
    // reproducible.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Rounding to float first gives the reference the very input the section receives, leaving
        // only the section's own rounding for the tolerance to cover.
        const double x = (float) dist (rng);
        // The feedback terms are subtracted and there is no a0, so the coefficients must already
        // be divided by it.
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        ASSERT_NEAR (section.process ((float) x), y, 1.0e-4) << i;
        // The order matters: each older value is saved before the newer one overwrites it.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
    }

    section.clear();
    EXPECT_EQ (section.s1, 0.0f);
    EXPECT_EQ (section.s2, 0.0f);
}

TEST (DesignBiquad, ReferenceCoefficients)
{
    // The sweep further down uses types 0 to 6; 7 matches no design and must give the identity
    // filter, b0 = 1 with the rest 0.
    const auto unknown = designBiquad (7, fs, 1000.0, 0.7, 6.0);
    EXPECT_EQ (unknown.b0, 1.0);
    EXPECT_EQ (unknown.b1, 0.0);
    EXPECT_EQ (unknown.b2, 0.0);
    EXPECT_EQ (unknown.a1, 0.0);
    EXPECT_EQ (unknown.a2, 0.0);

    // At 0 dB the numerator equals the denominator, so the two cancel and the peak filter passes
    // the signal unchanged.
    const auto flatPeak = designBiquad (BiquadType::peak, fs, 1000.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ (flatPeak.b0, 1.0);
    EXPECT_DOUBLE_EQ (flatPeak.b1, flatPeak.a1);
    EXPECT_DOUBLE_EQ (flatPeak.b2, flatPeak.a2);

    // Low pass at fs / 4 with Q 1/sqrt 2: cw = 0, alpha = 1/sqrt 2.
    const double alpha = std::sqrt (0.5);
    // With alpha about 0.7071 this gives b0 = 0.2929, b1 = 0.5858, a1 = 0 and a2 = 0.1716.
    const auto quarter = designBiquad (BiquadType::lowPass, fs, fs / 4.0, std::sqrt (0.5), 0.0);
    EXPECT_NEAR (quarter.b0, 0.5 / (1.0 + alpha), 1.0e-12);
    EXPECT_NEAR (quarter.b1, 1.0 / (1.0 + alpha), 1.0e-12);
    EXPECT_NEAR (quarter.a1, 0.0, 1.0e-12);
    EXPECT_NEAR (quarter.a2, (1.0 - alpha) / (1.0 + alpha), 1.0e-12);

    // Settings that have no design keep the signal unchanged instead of producing NaN.
    for (const auto& c : { designBiquad (BiquadType::lowPass, 0.0, 1000.0, 0.7, 0.0),
                           designBiquad (BiquadType::highPass, fs, 1000.0, 0.0, 0.0),
                           designBiquad (BiquadType::peak, fs, std::nan (""), 1.0, 3.0) })
    {
        EXPECT_EQ (c.b0, 1.0);
        EXPECT_EQ (c.a1, 0.0);
    }
}

TEST (DesignBiquad, MagnitudeMeasuredFromImpulseResponse)
{
    struct Case
    {
        BiquadType type;
        double frequency, q, gainDb, probe, expectedDb, toleranceDb;
    };
    // At its corner a low or high pass has a gain equal to Q, so 1/sqrt 2 gives -3.0103 dB and 2
    // gives +6.02 dB. A shelf reaches half its decibel gain there: 3 dB of 6. For the notch,
    // expectedDb is an upper limit and the tolerance is not used.
    const std::vector<Case> cases {
        { BiquadType::lowPass, 1000.0, std::sqrt (0.5), 0.0, 1000.0, -3.0103, 0.02 },
        { BiquadType::lowPass, 1000.0, std::sqrt (0.5), 0.0, 20.0, 0.0, 0.02 },
        { BiquadType::highPass, 200.0, std::sqrt (0.5), 0.0, 200.0, -3.0103, 0.02 },
        { BiquadType::highPass, 200.0, 2.0, 0.0, 200.0, toDb (2.0), 0.02 },
        { BiquadType::bandPass, 2000.0, 2.0, 0.0, 2000.0, 0.0, 0.02 },
        { BiquadType::notch, 1000.0, 1.0, 0.0, 1000.0, -60.0, 0.0 },
        { BiquadType::peak, 1000.0, 1.0, 6.0, 1000.0, 6.0, 0.02 },
        { BiquadType::peak, 3000.0, 4.0, -12.0, 3000.0, -12.0, 0.02 },
        { BiquadType::lowShelf, 200.0, std::sqrt (0.5), 6.0, 2.0, 6.0, 0.05 },
        { BiquadType::lowShelf, 200.0, std::sqrt (0.5), 6.0, 200.0, 3.0, 0.05 },
        { BiquadType::highShelf, 4000.0, std::sqrt (0.5), -6.0, 23900.0, -6.0, 0.05 },
        { BiquadType::highShelf, 4000.0, std::sqrt (0.5), -6.0, 4000.0, -3.0, 0.05 },
    };

    for (const auto& c : cases)
    {
        const auto design = designBiquad (c.type, fs, c.frequency, c.q, c.gainDb);
        // 32768 samples are about 0.68 s, far beyond the decay of these filters; the 200 Hz high
        // pass with Q 2 has a time constant of roughly Q / (pi f), or 3.2 ms.
        const auto response = impulseResponse (design, 1 << 15);
        const double measured = toDb (measuredMagnitude (response, c.probe));
        const auto label = ::testing::Message() << "type " << (int) c.type << " f " << c.frequency << " probe "
                                                << c.probe;
        if (c.type == BiquadType::notch)
        {
            // At the notch centre the magnitude is close to zero, where rounding moves the decibel
            // value widely. Only a limit is checked, and the comparison with biquadMagnitude is
            // skipped.
            EXPECT_LT (measured, c.expectedDb) << label;
            continue;
        }
        EXPECT_NEAR (measured, c.expectedDb, c.toleranceDb) << label;
        EXPECT_NEAR (measured, toDb (biquadMagnitude (design, fs, c.probe)), 0.02) << label;
    }
}

TEST (BiquadSection, OutputStaysCleanAtTheEndsOfItsRange)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> noise (20000);
    for (auto& x : noise)
        x = dist (rng);

    for (int type = 0; type <= 6; ++type)
        for (double f : { 1.0, 20.0, 0.49 * fs })
            for (double q : { 0.1, 0.7, 20.0 })
                for (double gain : { -24.0, 24.0 })
                {
                    // A new section for each combination keeps the state of one setting from
                    // leaking into the next.
                    BiquadSection section;
                    section.setCoefficients (designBiquad (type, fs, f, q, gain));
                    // Holds the index of the first rejected sample; the loop ends there, and -1
                    // means none was found.
                    long bad = -1;
                    // Full-scale noise, then an impulse, then a long silence.
                    for (std::size_t i = 0; i < noise.size() + 200000 && bad < 0; ++i)
                    {
                        // Noise fills samples 0 to 19999, the impulse comes at 21000, and zeros
                        // run on to 219999 so the feedback state can decay.
                        const float x = i < noise.size() ? noise[i] : (i == noise.size() + 1000 ? 1.0f : 0.0f);
                        if (! test::isCleanSample (section.process (x)))
                            bad = (long) i;
                    }
                    EXPECT_EQ (bad, -1) << "type " << type << " f " << f << " q " << q << " gain " << gain;
                }
}

TEST (BiquadSection, ProcessingDoesNotAllocate)
{
    BiquadSection section;
    section.setCoefficients (designBiquad (BiquadType::lowShelf, fs, 150.0, 0.7, 5.0));
    // Created before counting starts, because the vector itself allocates.
    auto block = test::fullScaleNoise (512);
    const auto allocations = test::countAllocations ([&]
    {
        for (int i = 0; i < 100; ++i)
        {
            section.process (block.data(), (int) block.size());
            block[0] = section.process (block[1]);
            // Redesigns the filter between blocks, from 100 to 199 Hz, so changing the
            // coefficients of a running section is counted as well.
            section.setCoefficients (designBiquad (BiquadType::peak, fs, 100.0 + i, 1.0, 3.0));
        }
    });
    EXPECT_EQ (allocations, 0u);
}

} // namespace
} // namespace quarn::ampsim::dsp
