/*
 * Computes in-place radix-2 Fourier transforms of power-of-two length and builds minimum-phase
 * spectra from them. The constructor fills a reordering table and a twiddle table, and transform
 * reads both for either direction, with inverse adding the 1 / n scale. minimumPhase runs inverse
 * and then forward on a buffer of its own. forSize hands out plans from a static map behind a
 * mutex, while the transforms take no lock because they only read the plan and write the caller's
 * data.
 */
#include "ampsim/cabs/ComplexFft.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace quarn::ampsim
{

ComplexFft::ComplexFft (std::size_t size) : n (std::max<std::size_t> (1, nextPowerOfTwo (size)))
{
    unsigned bits = 0;
    while ((std::size_t { 1 } << bits) < n)
        ++bits;

    // Entry i is i with its lowest bits reversed: built from the entry of i / 2.
    bitReversal.assign (n, 0);
    // With n = 8 (3 bits), entry 6 takes entry 3, which is 6, halves it to 3 and adds no top bit:
    // 110 becomes 011. For n = 1 the loop does not run, so bits - 1 is not evaluated with bits at
    // 0.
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
    // The map holds pointers, so a returned reference stays valid when later sizes are added.
    auto& plan = plans[n];
    if (plan == nullptr)
        plan = std::make_unique<const ComplexFft> (n);
    return *plan;
}

void ComplexFft::transform (std::span<Complex> data, bool conjugateTwiddles) const noexcept
{
    if (data.size() < n)
        return;

    for (std::size_t i = 0; i < n; ++i)
        if (i < bitReversal[i])
            std::swap (data[i], data[bitReversal[i]]);

    // Butterflies written out in real arithmetic (std::complex's product checks for NaN).
    const double sign = conjugateTwiddles ? -1.0 : 1.0;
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

    // transform has left a short span untouched; scaling it would run past its end.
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
        const double logMagnitude = std::log (std::max (1.0e-9, m));
        c[i] = { logMagnitude, 0.0 };
        if (i > 0 && i < halfN)
            c[n - i] = c[i];
    }

    inverse (c);

    // Folds the second half of the cepstrum onto the first. With n = 8, entries 1 to 3 double, 5
    // to 7 become 0, and 0 and 4 stay, being their own mirrors.
    if (n > 3)
    {
        for (std::size_t i = 1; i < halfN; ++i)
            c[i] *= 2.0;
        for (std::size_t i = halfN + 1; i < n; ++i)
            c[i] = 0.0;
    }

    forward (c);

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

} // namespace quarn::ampsim
