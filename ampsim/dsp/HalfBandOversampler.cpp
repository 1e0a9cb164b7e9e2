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

#if defined(__GNUC__)
// The block kernels compute several outputs side by side, one per vector lane, each
// with the four running sums of dotProduct in the same order: every output is the
// same float as the per-sample calls give.
#pragma GCC diagnostic ignored "-Wpsabi"
// A template argument loses a typedef's attributes: each width comes as a struct.
struct Float4
{
    typedef float Vector __attribute__ ((vector_size (16)));
    typedef float Unaligned __attribute__ ((vector_size (16), aligned (4), may_alias));
};
#if defined(__x86_64__) || defined(__i386__)
#define QUARN_HALFBAND_AVX 1
struct Float8
{
    typedef float Vector __attribute__ ((vector_size (32)));
    typedef float Unaligned __attribute__ ((vector_size (32), aligned (4), may_alias));
};
#endif

/** out[k] = dotProduct (c, x + k, taps) for k below count. */
template <typename Lanes>
[[gnu::always_inline]] inline void dotProductsAcross (const float* c, const float* x, std::size_t taps, std::size_t count, float* out) noexcept
{
    using Vector = typename Lanes::Vector;
    using Unaligned = typename Lanes::Unaligned;
    constexpr std::size_t width = sizeof (Vector) / sizeof (float);
    std::size_t k = 0;
    for (; k + width <= count; k += width)
    {
        const float* window = x + k;
        Vector acc0 {}, acc1 {}, acc2 {}, acc3 {};
        std::size_t j = 0;
        for (; j + 4 <= taps; j += 4)
        {
            acc0 += c[j] * (Vector) * (const Unaligned*) (window + j);
            acc1 += c[j + 1] * (Vector) * (const Unaligned*) (window + j + 1);
            acc2 += c[j + 2] * (Vector) * (const Unaligned*) (window + j + 2);
            acc3 += c[j + 3] * (Vector) * (const Unaligned*) (window + j + 3);
        }
        for (; j < taps; ++j)
            acc0 += c[j] * (Vector) * (const Unaligned*) (window + j);
        *(Unaligned*) (out + k) = (acc0 + acc1) + (acc2 + acc3);
    }
    for (; k < count; ++k)
        out[k] = dotProduct (c, x + k, taps);
}

void dotProductsPlain (const float* c, const float* x, std::size_t taps, std::size_t count, float* out) noexcept
{
    dotProductsAcross<Float4> (c, x, taps, count, out);
}

#if QUARN_HALFBAND_AVX
// Multiplies and adds only (no fused multiply-add), so the sums round as above.
[[gnu::target ("avx")]] void dotProductsAvx (const float* c, const float* x, std::size_t taps, std::size_t count, float* out) noexcept
{
    dotProductsAcross<Float8> (c, x, taps, count, out);
}

bool processorHasAvx() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
}
const bool avx = processorHasAvx();
#endif

void dotProducts (const float* c, const float* x, std::size_t taps, std::size_t count, float* out) noexcept
{
#if QUARN_HALFBAND_AVX
    if (avx)
        return dotProductsAvx (c, x, taps, count, out);
#endif
    dotProductsPlain (c, x, taps, count, out);
}
#else
void dotProducts (const float* c, const float* x, std::size_t taps, std::size_t count, float* out) noexcept
{
    for (std::size_t k = 0; k < count; ++k)
        out[k] = dotProduct (c, x + k, taps);
}
#endif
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

void HalfBandStage::upsampleBlock (const float* in, std::size_t n, float* out, float* line) noexcept
{
    // The line holds the last 2d inputs (oldest first) and then the block: output
    // pair k reads the window line[k + 1 .. k + 2d] and the sample d before its end.
    const auto length = static_cast<std::size_t> (branchLength);
    const auto d = static_cast<std::size_t> (halfLength);
    std::copy_n (upDelay.data() + upPosition, length, line);
    std::copy_n (in, n, line + length);
    float* odd = line + length + n;
    dotProducts (coefficients.data(), line + 1, length, n, odd);
    for (std::size_t k = 0; k < n; ++k)
    {
        out[2 * k] = line[k + length - d];
        out[2 * k + 1] = 2.0f * odd[k];
    }

    // The ring restarts at position 0 with the last 2d inputs.
    std::copy_n (line + n, length, upDelay.data());
    std::copy_n (line + n, length, upDelay.data() + length);
    upPosition = 0;
}

void HalfBandStage::downsampleBlock (const float* in, std::size_t n, float* out, float* line) noexcept
{
    // Two lines: the last 2d second samples and the block's, and the last d first
    // samples and the block's. Output k sums the window seconds[k .. k + 2d - 1]
    // and takes the centre tap from firsts[k].
    const auto length = static_cast<std::size_t> (branchLength);
    const auto d = static_cast<std::size_t> (halfLength);
    const auto centreLength = downCentre.size();
    float* seconds = line;
    float* firsts = line + length + n;
    std::copy_n (downDelay.data() + downPosition, length, seconds);
    for (std::size_t m = 0; m < d; ++m)
        firsts[m] = downCentre[(centrePosition + 1 + m) % centreLength];
    for (std::size_t k = 0; k < n; ++k)
    {
        firsts[d + k] = in[2 * k];
        seconds[length + k] = in[2 * k + 1];
    }
    dotProducts (coefficients.data(), seconds, length, n, out);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = 0.5f * firsts[k] + out[k];

    std::copy_n (seconds + n, length, downDelay.data());
    std::copy_n (seconds + n, length, downDelay.data() + length);
    downPosition = 0;
    // Slot 0 is the next one written; slots 1 .. d hold the last d first samples.
    centrePosition = 0;
    downCentre[0] = firsts[n > 0 ? n - 1 : 0];
    std::copy_n (firsts + n, d, downCentre.data() + 1);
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
    // The last stage takes maxBlock x factor / 2 samples or pairs: room for its
    // lines (3d + 2 x that).
    std::size_t longest = 0;
    for (const auto& stage : upStages)
        longest = std::max (longest, static_cast<std::size_t> (stage.halfLength));
    scratch.assign (maxBlock * static_cast<std::size_t> (factor) + 3 * longest, 0.0f);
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
        stage.upsampleBlock (work.data(), count, work.data(), scratch.data());
        count *= 2;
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
        count /= 2;
        stage->downsampleBlock (work.data(), count, work.data(), scratch.data());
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
