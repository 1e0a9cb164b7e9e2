#include "ampsim/input/PitchDetector.h"

#include <cmath>

namespace quarn::ampsim
{
namespace
{
/** Sum of (a[j] - b[j])^2 over n samples, in eight running sums so that the
    compiler can keep them in vector registers. */
float squaredDistance (const float* a, const float* b, std::uint64_t n) noexcept
{
    constexpr std::uint64_t lanes = 8;
    float sums[lanes] {};
    std::uint64_t j = 0;
    for (; j + lanes <= n; j += lanes)
        for (std::uint64_t k = 0; k < lanes; ++k)
        {
            const float e = a[j + k] - b[j + k];
            sums[k] += e * e;
        }
    float total = 0.0f;
    for (; j < n; ++j)
    {
        const float e = a[j] - b[j];
        total += e * e;
    }
    for (float v : sums)
        total += v;
    return total;
}
} // namespace

void PitchDetector::prepare (double sampleRate, std::uint64_t windowSize, double lowestHz, double highestHz)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    window = windowSize;
    maxLag = std::min<std::uint64_t> (window / 2, (std::uint64_t) (rate / lowestHz));
    minLag = (std::uint64_t) (rate / highestHz);
    if (minLag < 3)
        minLag = 2;
    difference.assign ((size_t) maxLag + 1, 0.0f);
}

PitchReading PitchDetector::readingOf (double frequency)
{
    PitchReading r;
    const double m = 12.0 * std::log2 (frequency / 440.0) + 69.0;
    const double note = std::round (m); // half away from zero
    r.frequency = (float) frequency;
    r.note = (int) note;
    r.cents = (float) ((m - note) * 100.0);
    r.valid = true;
    return r;
}

PitchReading PitchDetector::detect (const float* x, int n)
{
    const auto W = window;
    const auto T = maxLag;
    if (x == nullptr || n <= 0 || W == 0 || (std::uint64_t) n < W || T < 2)
        return {};

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    const double rms = std::sqrt (sum / (double) n);
    if (! (rms >= (double) levelGate)) // also rejects NaN
        return {};

    // Difference function over the first half of the window.
    const auto half = W / 2;
    for (std::uint64_t t = 0; t <= T; ++t)
        difference[(size_t) t] = squaredDistance (x, x + t, half);

    // Cumulative mean normalisation.
    auto& dn = difference;
    dn[0] = 1.0f;
    double running = 0.0;
    for (std::uint64_t t = 1; t <= T; ++t)
    {
        running += (double) dn[(size_t) t];
        dn[(size_t) t] = running > 0.0 ? (float) ((double) t * (double) dn[(size_t) t] / running) : 1.0f;
    }

    std::uint64_t t = minLag;
    while (t < T && ! (dn[(size_t) t] < threshold))
        ++t;
    if (t >= T)
        return {};
    while (t + 1 < T && dn[(size_t) t] > dn[(size_t) t + 1])
        ++t;
    if (t == 0)
        return {};
    // A dip that runs on below the shortest or beyond the longest lag belongs to a
    // pitch outside the range: no reading rather than the range's end.
    if (t == minLag && dn[(size_t) t - 1] < dn[(size_t) t])
        return {};
    if (t + 1 >= T && dn[(size_t) t] > dn[(size_t) T])
        return {};

    double refined = (double) t;
    if (t + 1 <= T)
    {
        const double a = dn[(size_t) t - 1], b = dn[(size_t) t], c = dn[(size_t) t + 1];
        const double den = a - 2.0 * b + c;
        if (std::abs (den) > 1e-12)
            refined = (double) t + 0.5 * (a - c) / den;
    }
    if (refined < (double) minLag || refined > (double) T)
        return {};
    return readingOf (rate / refined);
}

} // namespace quarn::ampsim
