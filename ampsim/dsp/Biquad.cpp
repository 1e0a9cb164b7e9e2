/*
 * Designs second-order filter sections and evaluates their gain at a single frequency. The integer
 * overload does the work and the enum overload forwards to it, so a type number outside the enum
 * is answered with default coefficients. Designs are divided by a0, and biquadMagnitude counts on
 * that by using 1 as the first denominator term.
 */
#include "ampsim/dsp/Biquad.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace quarn::ampsim::dsp
{

BiquadCoefficients designBiquad (int type, double fs, double f, double q, double gainDb)
{
    const BiquadCoefficients passThrough {};

    // q must be above zero because alpha divides by it. A single NaN or infinite input is enough
    // to return the default set.
    if (! (std::isfinite (fs) && fs > 0.0 && std::isfinite (q) && q > 0.0 && std::isfinite (f)
           && std::isfinite (gainDb)))
        return passThrough;

    const double w = 2.0 * std::numbers::pi * f / fs;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // A is the square root of the linear gain, since peak and shelves apply it twice. For 12 dB it
    // is about 2, and the peak's gain at f is A * A, about 4.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double sqrtA2Alpha = 2.0 * std::sqrt (A) * alpha;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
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
        case (int) BiquadType::peak:
            // At 0 dB A is 1, so numerator and denominator match and the response is flat.
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
            break;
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

    // A low pass at fs / 4 with q = 0.7071 has a0 = 1.7071, so b0 goes from 0.5 to about 0.293.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

BiquadCoefficients designBiquad (BiquadType type, double fs, double f, double q, double gainDb)
{
    return designBiquad ((int) type, fs, f, q, gainDb);
}

double biquadMagnitude (const BiquadCoefficients& c, double fs, double f)
{
    // z1 is a delay of one sample at frequency f; at fs / 2 it is -1. fs must not be zero.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

} // namespace quarn::ampsim::dsp
