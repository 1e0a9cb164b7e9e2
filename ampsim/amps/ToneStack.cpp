/*
 * Models a passive three-knob tone stack by turning resistor and capacitor values plus knob
 * positions into a third-order analogue response, then into a digital filter. Both the decibel
 * readout and the filter start from the same closed-form coefficients. Preparing or moving a knob
 * recomputes the filter from the stored rate, components and knobs, so those must be set before
 * the recompute. Preparing also clears the three delay states, while a knob change keeps them.
 */
#include "ampsim/amps/ToneStack.h"

#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
// Clamps a knob position to 0..1; NaN reads as 0.
double clampPosition (double p) noexcept
{
    // NaN fails the first comparison and so lands on 0.
    return p > 0.0 ? (p < 1.0 ? p : 1.0) : 0.0;
}

// Ohms first, then farads. All seven are doubles, so swapped arguments would still compile.
ToneStackValues makeValues (double r1, double r2, double r3, double r4, double c1, double c2, double c3)
{
    ToneStackValues v;
    v.r1 = r1;
    v.r2 = r2;
    v.r3 = r3;
    v.r4 = r4;
    v.c1 = c1;
    v.c2 = c2;
    v.c3 = c3;
    return v;
}
} // namespace

ToneStackValues toneStackTweed()    { return makeValues (250e3, 1e6, 25e3, 56e3, 250e-12, 20e-9, 20e-9); }
ToneStackValues toneStackBritish()  { return makeValues (220e3, 1e6, 22e3, 33e3, 470e-12, 22e-9, 22e-9); }
ToneStackValues toneStackClassA()   { return makeValues (1e6, 1e6, 10e3, 100e3, 50e-12, 22e-9, 22e-9); }
ToneStackValues toneStackBoutique() { return makeValues (250e3, 1e6, 10e3, 100e3, 250e-12, 100e-9, 47e-9); }

ToneStackCoefficients toneStackAnalogCoefficients (const ToneStackValues& v, double bass, double mid, double treble)
{
    const double R1 = v.r1, R2 = v.r2, R3 = v.r3, R4 = v.r4;
    const double C1 = v.c1, C2 = v.c2, C3 = v.c3;
    const double l = bass, m = mid, t = treble;
    const double m2 = m * m;
    const double R3sq = R3 * R3;
    const double C123 = C1 * C2 * C3;

    ToneStackCoefficients c;
    // With b0 at 0 the response vanishes at DC.
    c.b0 = 0.0;
    c.a0 = 1.0;

    // With all knobs at 0 only (C1 + C2) R3 remains, so some signal still passes: the tweed values
    // give 20.25e-9 * 25e3 = 5.06e-4.
    c.b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);

    // The R3 squared terms scale with m - m2, so they vanish at both ends of the mid knob and peak
    // at m = 0.5 with 0.25.
    c.b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4)
         - m2 * (C1 * C3 * R3sq + C2 * C3 * R3sq)
         + m * (C1 * C3 * R1 * R3 + C1 * C3 * R3sq + C2 * C3 * R3sq)
         + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
         + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
         + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);

    c.b3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4)
         - m2 * (C123 * R1 * R3sq + C123 * R3sq * R4)
         + m * (C123 * R1 * R3sq + C123 * R3sq * R4)
         + t * C123 * R1 * R3 * R4
         - t * m * C123 * R1 * R3 * R4
         + t * l * C123 * R1 * R2 * R4;

    // Treble appears in none of the denominator terms: it moves the zeros of the response but not
    // its poles.
    c.a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);

    c.a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3sq + C2 * C3 * R3sq)
         + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
         - m2 * (C1 * C3 * R3sq + C2 * C3 * R3sq)
         + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
         + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4 + C2 * C3 * R3 * R4);

    c.a3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4)
         - m2 * (C123 * R1 * R3sq + C123 * R3sq * R4)
         + m * (C123 * R3sq * R4 + C123 * R1 * R3sq - C123 * R1 * R3 * R4)
         + l * C123 * R1 * R2 * R4
         + C123 * R1 * R3 * R4;

    return c;
}

double toneStackMagnitudeDb (const ToneStackCoefficients& c, double hz)
{
    const double w = 2.0 * std::numbers::pi * hz;
    const double w2 = w * w;
    const double w3 = w2 * w;

    // At s = jw the odd powers form one part and the even powers the other. Which is called real
    // doesn't matter, since both are squared and summed. b0 is left out, so the input must have it
    // at 0.
    const double numReal = c.b1 * w - c.b3 * w3;
    const double numImag = c.b2 * w2;
    const double denReal = c.a1 * w - c.a3 * w3;
    const double denImag = c.a0 - c.a2 * w2;

    const double n = numReal * numReal + numImag * numImag;
    const double d = denReal * denReal + denImag * denImag;
    // The negated tests also catch NaN; 0 Hz gives n = 0 and ends here.
    if (! (n > 0.0) || ! (d > 0.0))
        return -120.0;

    // n / d is a ratio of squared magnitudes, hence 10 and not 20: 0.01 gives -20 dB.
    return 10.0 * std::log10 (n / d);
}

void ToneStack::prepare (double newSampleRate, const ToneStackValues& newValues)
{
    sampleRate = newSampleRate;
    values = newValues;
    updateCoefficients();
    reset();
}

void ToneStack::setKnobs (float newBass, float newMid, float newTreble) noexcept
{
    bass = clampPosition (newBass);
    mid = clampPosition (newMid);
    treble = clampPosition (newTreble);
    updateCoefficients();
}

void ToneStack::reset() noexcept
{
    s1 = s2 = s3 = 0.0;
}

void ToneStack::updateCoefficients() noexcept
{
    const auto c = toneStackAnalogCoefficients (values, bass, mid, treble);
    // Bilinear transform, s = K (1 - z^-1) / (1 + z^-1), without prewarping; 44100 Hz gives K =
    // 88200.
    const double K = 2.0 * sampleRate;
    const double K2 = K * K;
    const double K3 = K2 * K;

    // Multiplying through by (1 + z^-1)^3 clears the fractions. The signs and the 3s come from
    // expanding (1 - z^-1)^k (1 + z^-1)^(3 - k) for each power k of s.
    const double b0 = c.b0 + c.b1 * K + c.b2 * K2 + c.b3 * K3;
    const double b1 = 3.0 * c.b0 + c.b1 * K - c.b2 * K2 - 3.0 * c.b3 * K3;
    const double b2 = 3.0 * c.b0 - c.b1 * K - c.b2 * K2 + 3.0 * c.b3 * K3;
    const double b3 = c.b0 - c.b1 * K + c.b2 * K2 - c.b3 * K3;

    const double a0 = c.a0 + c.a1 * K + c.a2 * K2 + c.a3 * K3;
    const double a1 = 3.0 * c.a0 + c.a1 * K - c.a2 * K2 - 3.0 * c.a3 * K3;
    const double a2 = 3.0 * c.a0 - c.a1 * K - c.a2 * K2 + 3.0 * c.a3 * K3;
    const double a3 = c.a0 - c.a1 * K + c.a2 * K2 - c.a3 * K3;

    // A0 of a passive stack is positive for any sane values; guard the
    // division so broken component values give silence, not Inf.
    if (! (std::abs (a0) > 1.0e-300) || ! std::isfinite (a0))
    {
        // With every coefficient zero, leftover state drains out within three samples.
        B0 = B1 = B2 = B3 = 0.0;
        A0 = 1.0;
        A1 = A2 = A3 = 0.0;
        return;
    }

    // Dividing by a0 here spares processSample a division per sample.
    B0 = b0 / a0;
    B1 = b1 / a0;
    B2 = b2 / a0;
    B3 = b3 / a0;
    A0 = 1.0;
    A1 = a1 / a0;
    A2 = a2 / a0;
    A3 = a3 / a0;
}

} // namespace quarn::ampsim
