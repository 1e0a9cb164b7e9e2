#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quarn::ampsim
{

/** (x, y) pairs: response curves in (Hz, dB), patterns in (Hz, share), positions in metres. */
using NumberPairs = std::vector<std::pair<double, double>>;

/** Coefficients of one second-order section, already divided by a0. */
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** Filter shapes of designBiquad. Any other value designs a pass-through. */
enum class BiquadType : int
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2,
    notch = 3,
    peak = 4,
    lowShelf = 5,
    highShelf = 6
};

/** One second-order section in single precision, transposed direct form II.
    The default section passes its input unchanged. Users write the coefficients
    when a setting changes and keep the states. */
struct BiquadSection
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    inline float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        // A decaying state would otherwise sink into the denormal range.
        if (std::fabs (s1) < 1.0e-25f)
            s1 = 0.0f;
        if (std::fabs (s2) < 1.0e-25f)
            s2 = 0.0f;
        return y;
    }

    inline void process (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = process (samples[i]);
    }

    inline void clear() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    /** Takes new coefficients, keeping the states. */
    inline void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = (float) c.b0;
        b1 = (float) c.b1;
        b2 = (float) c.b2;
        a1 = (float) c.a1;
        a2 = (float) c.a2;
    }
};

/** Cookbook designs. The gain (dB) is used by peak and the shelves only. A sample
    rate or Q that is not positive and finite gives a pass-through. */
BiquadCoefficients designBiquad (BiquadType type, double sampleRate, double frequency, double q, double gainDb);

/** The same design by type number. */
BiquadCoefficients designBiquad (int type, double sampleRate, double frequency, double q, double gainDb);

/** The complex magnitude response of a design at a frequency. */
double biquadMagnitude (const BiquadCoefficients& c, double sampleRate, double frequency);

/** A radix-2 complex transform plan for one size (a power of two). The plan is
    constant after construction and may be shared between threads. */
class ComplexFft
{
public:
    using Complex = std::complex<double>;

    explicit ComplexFft (std::size_t size);

    /** A shared plan for a size, built on first use and kept for the program's
        life (thread-safe). */
    static const ComplexFft& forSize (std::size_t size);

    std::size_t size() const noexcept { return n; }

    /** In place, kernel e^(-2 pi i k m / n), unscaled. The span holds n values. */
    void forward (std::span<Complex> data) const noexcept;

    /** In place, kernel e^(+2 pi i k m / n), then scaled by 1 / n. */
    void inverse (std::span<Complex> data) const noexcept;

    /** The n-bin spectrum of the minimum-phase filter whose magnitudes at bins
        0 to n / 2 are given (real-cepstrum method). */
    std::vector<Complex> minimumPhase (std::span<const double> magnitudes) const;

private:
    void transform (std::span<Complex> data, bool conjugateTwiddles) const noexcept;

    std::size_t n;
    std::vector<std::uint32_t> bitReversal;
    std::vector<Complex> twiddles;
};

/** The smallest power of two that is not below n (1 for 0 and 1). */
std::size_t nextPowerOfTwo (std::size_t n) noexcept;

/** The value of a curve sorted by x at x: the end values outside its range,
    linear in y over the logarithm of x inside; 0 for an empty curve. */
double interpolateCurve (const NumberPairs& curve, double x) noexcept;

} // namespace quarn::ampsim
