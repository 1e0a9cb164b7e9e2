#include "ampsim/dsp/HalfBandOversampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim::dsp
{

namespace
{
constexpr double laterStageWindowMarginDb = 6.0;

/** Four running sums side by side, which the compiler keeps in one vector register. */
float dotProduct (const float* c, const float* window, std::size_t taps) noexcept
{
    float acc0 = 0.0f, acc1 = 0.0f, acc2 = 0.0f, acc3 = 0.0f;
    std::size_t j = 0;
    for (; j + 4 <= taps; j += 4)
    {
        acc0 += c[j] * window[j];
        acc1 += c[j + 1] * window[j + 1];
        acc2 += c[j + 2] * window[j + 2];
        acc3 += c[j + 3] * window[j + 3];
    }
    for (; j < taps; ++j)
        acc0 += c[j] * window[j];
    return (acc0 + acc1) + (acc2 + acc3);
}
}

double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double half = x * 0.5;

    for (int k = 1; k < 60; ++k)
    {
        term *= half / k;
        const double squared = term * term;
        sum += squared;

        if (squared < 1.0e-18 * sum)
            break;
    }

    return sum;
}

void designHalfBand (HalfBandStage& stage, double transitionWidth, double stopBandDb, double windowMarginDb)
{
    // The length follows Kaiser's estimate for the nominal stop band; the
    // window may be designed for a deeper one, which trades unused transition
    // width for attenuation without changing the length.
    const double a = stopBandDb + std::max (0.0, windowMarginDb);
    const double beta = a > 50.0 ? 0.1102 * (a - 8.7)
                                 : 0.5842 * std::pow (std::max (0.0, a - 21.0), 0.4) + 0.07886 * (a - 21.0);

    const double estimate = (stopBandDb - 8.0) / (2.285 * 2.0 * std::numbers::pi * transitionWidth);
    const int d = std::max (1, static_cast<int> (std::ceil (estimate / 4.0)));

    stage.halfLength = d;
    stage.coefficients.assign (static_cast<std::size_t> (2 * d), 0.0f);

    const double i0Beta = besselI0 (beta);
    const int taps = 4 * d;

    for (int l = 1; l < taps; l += 2)
    {
        const double t = 2.0 * l / taps - 1.0;
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - t * t))) / i0Beta;
        const double b = (l - 2 * d) * 0.5;
        const double s = std::abs (b) < 1.0e-12 ? 1.0 : std::sin (std::numbers::pi * b) / (std::numbers::pi * b);
        stage.coefficients[static_cast<std::size_t> ((l - 1) / 2)] = static_cast<float> (0.5 * s * w);
    }

    stage.branchLength = static_cast<std::uint64_t> (2 * d);
    stage.upDelay.assign (static_cast<std::size_t> (2 * stage.branchLength), 0.0f);
    stage.downDelay.assign (static_cast<std::size_t> (2 * stage.branchLength), 0.0f);
    stage.downCentre.assign (static_cast<std::size_t> (d + 1), 0.0f);
    stage.upPosition = 0;
    stage.downPosition = 0;
    stage.centrePosition = 0;
}

void HalfBandStage::clear() noexcept
{
    std::fill (upDelay.begin(), upDelay.end(), 0.0f);
    std::fill (downDelay.begin(), downDelay.end(), 0.0f);
    std::fill (downCentre.begin(), downCentre.end(), 0.0f);
    upPosition = 0;
    downPosition = 0;
    centrePosition = 0;
}

void HalfBandStage::upsampleSample (float x, float* out) noexcept
{
    const auto length = branchLength;
    float* ring = upDelay.data();
    ring[upPosition] = x;
    ring[upPosition + length] = x;

    // The window of the last 2d samples runs from upPosition + 1 to
    // upPosition + length; the coefficient set is a palindrome, so it can be
    // walked forwards.
    const float* window = ring + upPosition + 1;
    const float* c = coefficients.data();
    const auto taps = static_cast<std::size_t> (length);

    out[0] = ring[upPosition + length - static_cast<std::uint64_t> (halfLength)];
    out[1] = 2.0f * dotProduct (c, window, taps);

    if (++upPosition == length)
        upPosition = 0;
}

float HalfBandStage::downsampleSample (float a, float b) noexcept
{
    // Of the input a0 b0 a1 b1 ..., the odd taps meet only the second samples: the
    // last 2d of them (before this b) against the palindromic coefficients, and the
    // centre tap the first sample of d pairs ago.
    const auto length = branchLength;
    float* ring = downDelay.data();
    const float sum = dotProduct (coefficients.data(), ring + downPosition, static_cast<std::size_t> (length));

    ring[downPosition] = b;
    ring[downPosition + length] = b;
    if (++downPosition == length)
        downPosition = 0;

    // Written over the oldest entry, which is the one d pairs before this.
    const auto centreLength = static_cast<std::uint64_t> (downCentre.size());
    downCentre[centrePosition] = a;
    if (++centrePosition == centreLength)
        centrePosition = 0;
    const float centre = downCentre[centrePosition];

    return 0.5f * centre + sum;
}

void HalfBandOversampler::init (int newFactor, std::size_t newMaxBlock, double stopBandDb)
{
    int stages = 0;
    for (int f = newFactor; f > 1; f /= 2)
        ++stages;

    factor = 1 << stages;
    maxBlock = newMaxBlock;
    blockLength = 0;

    upStages.assign (static_cast<std::size_t> (stages), {});
    downStages.assign (static_cast<std::size_t> (stages), {});

    for (int s = 0; s < stages; ++s)
    {
        // The later stages are short, and Kaiser's estimate leaves them a
        // fraction of a dB under the nominal figure; their wide transition
        // (the band above the first stage's is empty) affords a deeper window.
        const double width = s == 0 ? 0.1 : 0.25;
        const double margin = s == 0 ? 0.0 : laterStageWindowMarginDb;
        designHalfBand (upStages[static_cast<std::size_t> (s)], width, stopBandDb, margin);
        designHalfBand (downStages[static_cast<std::size_t> (s)], width, stopBandDb, margin);
    }

    work.assign (maxBlock * static_cast<std::size_t> (factor), 0.0f);
    scratch.assign (maxBlock * static_cast<std::size_t> (factor), 0.0f);
}

std::span<float> HalfBandOversampler::upsample (const float* input, std::size_t n) noexcept
{
    n = std::min (n, maxBlock);
    blockLength = n;

    if (n > 0)
        std::copy (input, input + n, work.begin());

    std::size_t count = n;
    for (auto& stage : upStages)
    {
        float* out = scratch.data();
        const float* in = work.data();
        for (std::size_t i = 0; i < count; ++i)
            stage.upsampleSample (in[i], out + 2 * i);

        count *= 2;
        std::copy (scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t> (count), work.begin());
    }

    return { work.data(), count };
}

void HalfBandOversampler::downsample (float* destination) noexcept
{
    downsample (destination, static_cast<std::size_t> (blockLength));
}

void HalfBandOversampler::downsample (float* destination, std::size_t n) noexcept
{
    auto count = static_cast<std::size_t> (blockLength) * static_cast<std::size_t> (factor);

    for (auto stage = downStages.rbegin(); stage != downStages.rend(); ++stage)
    {
        const float* in = work.data();
        float* out = scratch.data();
        const auto half = count / 2;
        for (std::size_t i = 0; i < half; ++i)
            out[i] = stage->downsampleSample (in[2 * i], in[2 * i + 1]);

        count = half;
        std::copy (scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t> (count), work.begin());
    }

    const auto written = std::min (n, static_cast<std::size_t> (blockLength));
    if (written > 0)
        std::copy (work.begin(), work.begin() + static_cast<std::ptrdiff_t> (written), destination);
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : upStages)
        stage.clear();
    for (auto& stage : downStages)
        stage.clear();
    std::fill (work.begin(), work.end(), 0.0f);
}

int HalfBandOversampler::latencySamples() const noexcept
{
    int latency = 0;
    for (std::size_t j = 0; j < upStages.size(); ++j)
    {
        const int raised = 2 * upStages[j].halfLength;
        const int divisor = 1 << j;
        latency += (raised + divisor - 1) / divisor;
    }
    return latency;
}

} // namespace quarn::ampsim::dsp
