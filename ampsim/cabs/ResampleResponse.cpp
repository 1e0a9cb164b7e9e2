/*
 * Resamples by placing, for each output sample, a windowed sinc at that output's time in the input
 * and summing the input samples under it. The window is tabulated once per call and read with
 * linear interpolation, while the sinc itself is computed directly. Equal rates give a plain copy.
 */
#include "ampsim/cabs/ResampleResponse.h"

#include "ampsim/dsp/HalfBandOversampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim
{

std::vector<float> resampleResponse (const float* samples, int count, double fromRate, double toRate)
{
    // The negated comparisons also turn away NaN rates, which `<= 0.0` would let through.
    if (samples == nullptr || count <= 0 || ! (fromRate > 0.0) || ! (toRate > 0.0))
        return {};
    if (fromRate == toRate)
        return std::vector<float> (samples, samples + count);

    const double ratio = toRate / fromRate;
    // 480 samples from 48000 to 44100 Hz: the ratio is 0.91875, so 441 come out. At least one
    // sample is returned.
    const auto outCount = std::max<long> (1, std::lround (count * ratio));
    // Cut-off in cycles per input sample, a little below the lower Nyquist
    // frequency; the kernel spans 32 of its periods on either side.
    const double cutoff = 0.5 * std::min (1.0, ratio) * 0.96;
    const double halfWidth = 16.0 / cutoff;
    const double gain = 2.0 * cutoff / ratio;

    // The Kaiser window (about 90 dB of stop band) over |r| from 0 to 1, tabulated.
    constexpr double beta = 9.0;
    constexpr int points = 4096;
    // The extra zero past the last point keeps `kaiser[i + 1]` in range when `i` is `points`.
    std::vector<double> kaiser (points + 2, 0.0);
    for (int i = 0; i <= points; ++i)
    {
        const double r = (double) i / points;
        kaiser[(std::size_t) i] = dsp::besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / dsp::besselI0 (beta);
    }

    std::vector<float> out ((std::size_t) outCount);
    for (long m = 0; m < outCount; ++m)
    {
        const double t = (double) m / ratio; // in input samples
        // Clipping to the input's ends treats everything outside it as silence.
        const long first = std::max (0L, (long) std::ceil (t - halfWidth));
        const long last = std::min ((long) count - 1, (long) std::floor (t + halfWidth));
        double sum = 0.0;
        for (long n = first; n <= last; ++n)
        {
            const double d = t - (double) n;
            const double u = 2.0 * cutoff * d;
            const double sinc = std::abs (u) < 1.0e-12 ? 1.0 : std::sin (std::numbers::pi * u) / (std::numbers::pi * u);
            const double position = std::abs (d) / halfWidth * points;
            const auto i = std::min ((std::size_t) position, (std::size_t) points);
            const double f = position - (double) i;
            const double window = kaiser[i] + f * (kaiser[i + 1] - kaiser[i]);
            sum += (double) samples[n] * sinc * window;
        }
        out[(std::size_t) m] = (float) (gain * sum);
    }
    return out;
}

} // namespace quarn::ampsim
