#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace quarn::test
{

inline double decibels (double amplitude) { return 20.0 * std::log10 (std::max (amplitude, 1.0e-30)); }

inline double peakOf (std::span<const float> x)
{
    double p = 0.0;
    for (auto v : x)
        p = std::max (p, (double) std::abs (v));
    return p;
}

inline double rmsOf (std::span<const float> x)
{
    double s = 0.0;
    for (auto v : x)
        s += (double) v * v;
    return x.empty() ? 0.0 : std::sqrt (s / (double) x.size());
}

inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** Energy of everything that is not a harmonic of `bin` (the tone's frequency in DFT bins
    of the segment), relative to the harmonics' energy, in dB. The segment should hold a
    whole number of the tone's periods, so that under the periodic Hann window each
    harmonic falls on its bin and spreads over its two neighbours only; three bins on
    either side of a harmonic count as the harmonic, and the lowest four bins (DC) count
    as neither. */
inline double inharmonicRatioDb (std::span<const float> segment, int bin)
{
    const auto n = segment.size();
    std::vector<double> w (n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) n);
        w[i] = hann * segment[i];
        total += w[i] * w[i];
    }
    total *= (double) n; // Parseval: the sum of |X_k|^2 over all n bins

    auto binEnergy = [&] (int k)
    {
        std::complex<double> acc = 0.0, rot = 1.0;
        const auto step = std::polar (1.0, -2.0 * std::numbers::pi * (double) k / (double) n);
        for (std::size_t i = 0; i < n; ++i)
        {
            acc += w[i] * rot;
            rot *= step;
            if ((i & 1023) == 1023)
                rot /= std::abs (rot);
        }
        return std::norm (acc);
    };

    const int nyquist = (int) (n / 2);
    double dc = binEnergy (0);
    for (int k = 1; k < 4; ++k)
        dc += 2.0 * binEnergy (k);
    double harmonic = 0.0;
    for (int h = bin; h - 3 < nyquist; h += bin)
        for (int k = h - 3; k <= std::min (h + 3, nyquist - 1); ++k)
            harmonic += 2.0 * binEnergy (k);
    const double rest = std::max (total - harmonic - dc, 1.0e-30);
    return 10.0 * std::log10 (rest / std::max (harmonic, 1.0e-30));
}

} // namespace quarn::test
