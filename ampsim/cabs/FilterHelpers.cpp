/*
 * Designs and evaluates second-order filter sections, transforms complex data and reads values off
 * sampled curves. designBiquad turns a shape and its settings into coefficients divided by a0, the
 * form biquadMagnitude expects. The transform plan builds its tables once in the constructor;
 * forward, inverse and minimumPhase all go through transform, which only reads them. The one state
 * shared between calls is the plan map in forSize, guarded by its mutex.
 */
#include "ampsim/cabs/FilterHelpers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace quarn::ampsim
{

BiquadCoefficients designBiquad (int type, double fs, double f, double q, double gainDb)
{
    const BiquadCoefficients passThrough {};

    // A frequency or gain that is not finite also gives the pass-through. The frequency has no
    // range check, so values below 0 or beyond Nyquist go on into the formulas.
    if (! (std::isfinite (fs) && fs > 0.0 && std::isfinite (q) && q > 0.0 && std::isfinite (f)
           && std::isfinite (gainDb)))
        return passThrough;

    const double w = 2.0 * std::numbers::pi * f / fs;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // A is the square root of the linear gain, hence 40 and not 20: 40 dB gives A = 10, and the
    // peak and shelf formulas reach A squared = 100.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double sqrtA2Alpha = 2.0 * std::sqrt (A) * alpha;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        // Unity gain at 0 Hz and a zero at Nyquist. With f = fs / 4 and q = 1, cw is 0 and alpha
        // 0.5, so b is 0.5, 1, 0.5 and a is 1.5, 0, 0.5; both sums are 2.
        case (int) BiquadType::lowPass:
            b0 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
            b2 = (1.0 - cw) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case (int) BiquadType::highPass:
            b0 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
            b2 = (1.0 + cw) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        // The gain at f is 1 whatever q is; q sets only the width.
        case (int) BiquadType::bandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case (int) BiquadType::notch:
            b0 = 1.0;
            b1 = -2.0 * cw;
            b2 = 1.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        // At 0 dB A is 1 and both polynomials are equal, so the section is neutral. Negating the
        // gain swaps them, which makes a cut the exact inverse of the same boost.
        case (int) BiquadType::peak:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
            break;
        // The gain is A squared at 0 Hz and 1 at Nyquist; highShelf has these the other way round.
        case (int) BiquadType::lowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + sqrtA2Alpha);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - sqrtA2Alpha);
            a0 = (A + 1.0) + (A - 1.0) * cw + sqrtA2Alpha;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - sqrtA2Alpha;
            break;
        case (int) BiquadType::highShelf:
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + sqrtA2Alpha);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - sqrtA2Alpha);
            a0 = (A + 1.0) - (A - 1.0) * cw + sqrtA2Alpha;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - sqrtA2Alpha;
            break;
        default:
            return passThrough;
    }

    // Only frequencies beyond Nyquist can make a0 vanish; keep the output finite.
    if (a0 == 0.0 || ! std::isfinite (a0))
        return passThrough;

    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

BiquadCoefficients designBiquad (BiquadType type, double fs, double f, double q, double gainDb)
{
    return designBiquad ((int) type, fs, f, q, gainDb);
}

double biquadMagnitude (const BiquadCoefficients& c, double fs, double f)
{
    // This is z^-1 on the unit circle. At f = 0 it is 1, and the response reduces to (b0 + b1 +
    // b2) / (1 + a1 + a2).
    const std::complex<double> z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

//==============================================================================
ComplexFft::ComplexFft (std::size_t size) : n (std::max<std::size_t> (1, nextPowerOfTwo (size)))
{
    unsigned bits = 0;
    while ((std::size_t { 1 } << bits) < n)
        ++bits;

    // Entry i is i with its lowest bits reversed: built from the entry of i / 2.
    bitReversal.assign (n, 0);
    for (std::size_t i = 1; i < n; ++i)
        bitReversal[i] = (bitReversal[i >> 1] >> 1) | (std::uint32_t) ((i & 1u) << (bits - 1));

    twiddles.resize (n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * (double) k / (double) n;
        twiddles[k] = { std::cos (angle), std::sin (angle) };
    }
}

const ComplexFft& ComplexFft::forSize (std::size_t size)
{
    static std::mutex lock;
    static std::map<std::size_t, std::unique_ptr<const ComplexFft>> plans;

    const auto n = std::max<std::size_t> (1, nextPowerOfTwo (size));
    const std::lock_guard<std::mutex> guard (lock);
    auto& plan = plans[n];
    // If building a plan throws, the entry stays null and the next call for that size tries again.
    if (plan == nullptr)
        plan = std::make_unique<const ComplexFft> (n);
    return *plan;
}

void ComplexFft::transform (std::span<Complex> data, bool conjugateTwiddles) const noexcept
{
    if (data.size() < n)
        return;

    // Swapping only when i is the smaller index exchanges each pair once; a second swap would undo
    // the first.
    for (std::size_t i = 0; i < n; ++i)
        if (i < bitReversal[i])
            std::swap (data[i], data[bitReversal[i]]);

    // Butterflies written out in real arithmetic (std::complex's product checks for NaN).
    const double sign = conjugateTwiddles ? -1.0 : 1.0;
    // Each pass joins transforms of d / 2 points into transforms of d points. One table serves all
    // passes through the stride: with n = 8, d = 4 reads twiddles 0 and 2, and d = 8 reads 0 to 3.
    for (std::size_t d = 2; d <= n; d <<= 1)
    {
        const std::size_t half = d / 2;
        const std::size_t stride = n / d;

        for (std::size_t s = 0; s < n; s += d)
        {
            for (std::size_t k = 0; k < half; ++k)
            {
                const double wr = twiddles[k * stride].real();
                const double wi = sign * twiddles[k * stride].imag();
                const double br = data[s + k + half].real(), bi = data[s + k + half].imag();
                const double tr = wr * br - wi * bi;
                const double ti = wr * bi + wi * br;
                const double ar = data[s + k].real(), ai = data[s + k].imag();
                data[s + k + half] = { ar - tr, ai - ti };
                data[s + k] = { ar + tr, ai + ti };
            }
        }
    }
}

void ComplexFft::forward (std::span<Complex> data) const noexcept
{
    transform (data, false);
}

void ComplexFft::inverse (std::span<Complex> data) const noexcept
{
    transform (data, true);

    if (data.size() < n)
        return;

    const double scale = 1.0 / (double) n;
    for (std::size_t i = 0; i < n; ++i)
        data[i] *= scale;
}

std::vector<ComplexFft::Complex> ComplexFft::minimumPhase (std::span<const double> magnitudes) const
{
    std::vector<Complex> c (n);
    const std::size_t halfN = n / 2;

    for (std::size_t i = 0; i <= halfN && i < n; ++i)
    {
        // A missing magnitude counts as 1 (log 0).
        const double m = i < magnitudes.size() ? magnitudes[i] : 1.0;
        // The floor keeps a zero magnitude from giving minus infinity, which would spread to every
        // bin through the transform. Negative and NaN magnitudes end at the floor too, NaN because
        // of the argument order of std::max.
        const double logMagnitude = std::log (std::max (1.0e-9, m));
        c[i] = { logMagnitude, 0.0 };
        // The mirrored half makes the log spectrum even, so its inverse transform is real apart
        // from rounding.
        if (i > 0 && i < halfN)
            c[n - i] = c[i];
    }

    inverse (c);

    if (n > 3)
    {
        for (std::size_t i = 1; i < halfN; ++i)
            c[i] *= 2.0;
        for (std::size_t i = halfN + 1; i < n; ++i)
            c[i] = 0.0;
    }

    forward (c);

    // The real parts are still the log magnitudes and the imaginary parts are now the phase, so
    // the exponential gives both at once.
    for (auto& v : c)
        v = std::exp (v);

    return c;
}

//==============================================================================
std::size_t nextPowerOfTwo (std::size_t n) noexcept
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

double interpolateCurve (const NumberPairs& curve, double x) noexcept
{
    if (curve.empty())
        return 0.0;
    if (x <= curve.front().first)
        return curve.front().second;
    if (x >= curve.back().first)
        return curve.back().second;

    // With x strictly between the ends, the point found is neither the first nor past the last, so
    // upper - 1 exists. It also leaves x0 < x <= x1, so points with equal x cause no division by
    // zero; at such an x the first of them counts.
    const auto upper = std::lower_bound (curve.begin(), curve.end(), x,
                                         [] (const std::pair<double, double>& p, double v) { return p.first < v; });
    const auto& [x1, y1] = *upper;
    const auto& [x0, y0] = *(upper - 1);

    // From (100, 0) to (10000, 10), x = 1000 gives log 10 / log 100 = 0.5 and so 5.
    if (x0 > 0.0)
        return y0 + (y1 - y0) * std::log (x / x0) / std::log (x1 / x0);

    // A curve reaching down to 0 or below has no logarithm there: linear in x.
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

} // namespace quarn::ampsim
