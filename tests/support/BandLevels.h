#pragma once

#include <JuceHeader.h>

#include "support/SoundMeasures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace quarn::test
{

/** Forty tones in every third of an octave from 45 Hz to 14 kHz at random
    frequencies and phases, falling by 3 dB an octave, -20 dB RMS: dense enough
    that a band's level averages out comb filters, and one signal in continuous
    time, sampled at whatever rate is asked. */
inline std::vector<float> denseTones (double rate, double seconds)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double lowest = 45.0, highest = 14000.0;
    const int count = (int) std::lround (40.0 * 3.0 * std::log2 (highest / lowest));
    std::vector<double> v ((std::size_t) (seconds * rate), 0.0);
    for (int i = 0; i < count; ++i)
    {
        const double f = lowest * std::pow (highest / lowest, unit (rng));
        auto value = std::polar (1.0 / std::sqrt (f / lowest), 2.0 * std::numbers::pi * unit (rng));
        const auto step = std::polar (1.0, 2.0 * std::numbers::pi * f / rate);
        for (auto& x : v)
        {
            x += value.imag();
            value *= step;
        }
    }
    double energy = 0.0;
    for (double x : v)
        energy += x * x;
    const double gain = 0.1 / std::sqrt (energy / (double) v.size());
    std::vector<float> x (v.size());
    for (std::size_t n = 0; n < v.size(); ++n)
        x[n] = (float) (gain * v[n]);
    return x;
}

/** Centre frequency of third-octave band `k` (0 is 1 kHz). */
inline double thirdOctaveCentre (int k)
{
    return 1000.0 * std::pow (2.0, k / 3.0);
}

/** The third-octave bands that denseTones covers: 50 Hz (from 44.5 Hz) to
    12.5 kHz (to 14.1 kHz). */
inline constexpr int firstBand = -13;
inline constexpr int lastBand = 11;

/** Levels in dB (mean-square power) of the third-octave bands k = firstBand to
    lastBand of the last `seconds` of a signal: the same stretch of time under
    the same window at any rate. */
inline std::vector<double> thirdOctaveLevels (const std::vector<float>& y, double rate, double seconds = 1.0)
{
    const auto length = std::min (y.size(), (std::size_t) std::lround (seconds * rate));
    int order = 1;
    while ((std::size_t) (1 << order) < length)
        ++order;
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((std::size_t) 2 * n, 0.0f);
    double windowEnergy = 0.0;
    const std::size_t start = y.size() - length;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) length);
        data[i] = (float) (w * y[start + i]);
        windowEnergy += w * w;
    }
    fft.performRealOnlyForwardTransform (data.data(), true);
    std::vector<double> levels;
    for (int k = firstBand; k <= lastBand; ++k)
    {
        const double lo = thirdOctaveCentre (k) * std::pow (2.0, -1.0 / 6.0);
        const double hi = thirdOctaveCentre (k) * std::pow (2.0, 1.0 / 6.0);
        // Each bin counts with the share of its width inside the band, so that a tone
        // near an edge is split alike whatever the bins' spacing at this rate.
        const double spacing = rate / n;
        double power = 0.0;
        for (int b = std::max (1, (int) (lo / spacing)); b < n / 2 && (b - 0.5) * spacing < hi; ++b)
        {
            const double inside = std::min (hi, (b + 0.5) * spacing) - std::max (lo, (b - 0.5) * spacing);
            const auto re = (double) data[(std::size_t) (2 * b)], im = (double) data[(std::size_t) (2 * b + 1)];
            if (inside > 0.0)
                power += 2.0 * inside / spacing * (re * re + im * im);
        }
        levels.push_back (10.0 * std::log10 (power / (n * windowEnergy) + 1e-30));
    }
    return levels;
}

/** Level in dB of the last `seconds` of a signal (its RMS). */
inline double levelDb (const std::vector<float>& y, double rate, double seconds = 1.0)
{
    const auto length = std::min (y.size(), (std::size_t) std::lround (seconds * rate));
    return decibels (rmsOf (std::span<const float> (y).last (length)));
}

/** Centre frequency of the band at `index` in a list of thirdOctaveLevels. */
inline double centreOfBandAt (std::size_t index)
{
    return thirdOctaveCentre (firstBand + (int) index);
}

/** The bands (indexes into two level lists) where the levels differ by more than
    `tolerance` dB, among the bands within `range` dB of the strongest band of
    `reference`: what the signal carries, not the noise floor. */
inline std::vector<std::size_t> bandsApart (const std::vector<double>& levels, const std::vector<double>& reference,
                                            double tolerance = 1.0, double range = 40.0)
{
    double strongest = -1e300;
    for (double l : reference)
        strongest = std::max (strongest, l);
    std::vector<std::size_t> apart;
    for (std::size_t b = 0; b < reference.size() && b < levels.size(); ++b)
        if (reference[b] > strongest - range && std::abs (levels[b] - reference[b]) > tolerance)
            apart.push_back (b);
    return apart;
}

} // namespace quarn::test
