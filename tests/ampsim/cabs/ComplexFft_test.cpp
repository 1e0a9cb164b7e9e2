/*
 * Checks the complex transform against a directly summed one, its inverse against the original
 * data, and the minimum phase spectrum built from magnitudes alone. Transforms work in place, so
 * the tests copy whatever they compare with later. minimumPhase takes the n / 2 + 1 magnitudes
 * from 0 Hz to half the sample rate and returns all n bins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "ampsim/cabs/ComplexFft.h"

namespace quarn::ampsim
{
namespace
{
using Complex = std::complex<double>;

constexpr double fs = 48000.0;

// For amplitudes, not energies; zero would give minus infinity.
double toDb (double x)
{
    return 20.0 * std::log10 (x);
}

TEST (ComplexFft, MatchesTheDirectTransformAndInvertsItself)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    for (std::size_t n : { 1u, 2u, 4u, 8u, 64u, 1024u })
    {
        const ComplexFft plan (n);
        ASSERT_EQ (plan.size(), n);

        std::vector<Complex> original (n);
        for (auto& v : original)
            v = { dist (rng), dist (rng) };

        auto data = original;
        plan.forward (data);

        // At most 16 bins per size, since each direct sum costs n steps: for n = 1024 every 64th
        // bin is checked.
        for (std::size_t k = 0; k < n; k += std::max<std::size_t> (1, n / 16))
        {
            Complex expected;
            // Fixes the convention: negative exponent and no scaling forward, so the inverse has
            // to divide by n to bring the data back.
            for (std::size_t m = 0; m < n; ++m)
                expected += original[m] * std::polar (1.0, -2.0 * std::numbers::pi * (double) (k * m) / (double) n);
            EXPECT_NEAR (std::abs (data[k] - expected), 0.0, 1.0e-9) << "n " << n << " bin " << k;
        }

        plan.inverse (data);
        for (std::size_t m = 0; m < n; ++m)
            ASSERT_NEAR (std::abs (data[m] - original[m]), 0.0, 1.0e-12) << "n " << n << " value " << m;
    }
}

TEST (ComplexFft, MinimumPhaseKeepsMagnitudesAndIsCausal)
{
    // All magnitudes 1 give n values of 1.
    {
        const ComplexFft plan (256);
        const auto flat = plan.minimumPhase (std::vector<double> (129, 1.0));
        ASSERT_EQ (flat.size(), 256u);
        for (const auto& v : flat)
            EXPECT_NEAR (std::abs (v - Complex (1.0, 0.0)), 0.0, 1.0e-12);
    }

    // A speaker-like curve: resonance bump, presence peaks, steep treble roll-off.
    const std::size_t n = 4096;
    const ComplexFft plan (n);
    std::vector<double> magnitudes (n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
    {
        // Bin 0 is taken as 1 Hz, which keeps the logarithm below finite.
        const double f = std::max (1.0, (double) i * fs / (double) n);
        const double lf = std::pow (f / 80.0, 2.0) / std::sqrt (1.0 + std::pow (f / 80.0, 4.0));
        const double peak = 1.0 + 1.5 * std::exp (-std::pow (std::log2 (f / 2500.0) / 0.3, 2.0));
        const double hf = 1.0 / (1.0 + std::pow (f / 5000.0, 4.0));
        // The floor of 1.0e-4 (-80 dB) keeps the logarithm of the magnitude finite where the curve
        // falls towards zero. At 2500 Hz the peak factor is 2.5, about 8 dB; at 5000 Hz the
        // roll-off factor is one half.
        magnitudes[i] = lf * peak * hf + 1.0e-4;
    }

    const auto spectrum = plan.minimumPhase (magnitudes);
    double worstDb = 0.0;
    for (std::size_t i = 0; i <= n / 2; ++i)
        worstDb = std::max (worstDb, std::abs (toDb (std::abs (spectrum[i])) - toDb (magnitudes[i])));
    EXPECT_LT (worstDb, 0.1);

    // Hermitian, and its response sits at the start of the window.
    for (std::size_t i = 1; i < n / 2; ++i)
        ASSERT_NEAR (std::abs (spectrum[n - i] - std::conj (spectrum[i])), 0.0, 1.0e-9 * std::abs (spectrum[i]) + 1e-12);
    auto time = spectrum;
    plan.inverse (time);
    double early = 0.0, late = 0.0;
    // The transform is circular, so anything before time zero would wrap into the second half. Its
    // energy must stay 30 dB below the first half's.
    for (std::size_t i = 0; i < n; ++i)
        (i < n / 2 ? early : late) += std::norm (time[i]);
    EXPECT_LT (late, 1.0e-3 * early);

    // A one-pole low pass is minimum phase already: its response comes back.
    const double a = 0.9;
    // The gain is 1 at 0 Hz (0.1 / 0.1) and about 0.053 at half the sample rate (0.1 / 1.9). The
    // response is 0.1, 0.09, 0.081 and so on, and has died away long before n samples, so wrapping
    // does not disturb it.
    for (std::size_t i = 0; i <= n / 2; ++i)
        magnitudes[i] = (1.0 - a) / std::abs (1.0 - a * std::polar (1.0, -2.0 * std::numbers::pi * (double) i / (double) n));
    auto onePole = plan.minimumPhase (magnitudes);
    plan.inverse (onePole);
    for (std::size_t m = 0; m < 50; ++m)
        EXPECT_NEAR (onePole[m].real(), (1.0 - a) * std::pow (a, (double) m), 1.0e-9) << m;
}

TEST (NextPowerOfTwo, Table)
{
    // Zero gives 1, exact powers stay as they are, and one more than a power doubles it: 1025
    // gives 2048.
    const std::vector<std::pair<std::size_t, std::size_t>> cases {
        { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 1000, 1024 }, { 1024, 1024 }, { 1025, 2048 }, { 4080, 4096 },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (nextPowerOfTwo (in), out) << in;
}

} // namespace
} // namespace quarn::ampsim
