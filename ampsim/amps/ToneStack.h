#pragma once

#include "ampsim/amps/AmpModel.h"

namespace quarn::ampsim
{

/** Analogue transfer function of the three-knob tone stack,
    H(s) = (b0 + b1 s + b2 s^2 + b3 s^3) / (a0 + a1 s + a2 s^2 + a3 s^3). */
struct ToneStackCoefficients
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

/** Closed-form coefficients for the component values and the knob positions
    bass, mid and treble (0..1). */
ToneStackCoefficients toneStackAnalogCoefficients (const ToneStackValues& values, double bass, double mid, double treble);

/** Magnitude of the analogue response at a frequency; -120 where it vanishes. */
double toneStackMagnitudeDb (const ToneStackCoefficients& coefficients, double hz);

ToneStackValues toneStackTweed();
ToneStackValues toneStackBritish();
ToneStackValues toneStackClassA();
ToneStackValues toneStackBoutique();

/** The passive bass/mid/treble tone stack as a third-order IIR filter
    (bilinear transform of the analogue response). Silent until prepared. */
class ToneStack
{
public:
    /** Message thread: stores the rate and the components, recomputes the
        filter for the current knobs and clears the state. */
    void prepare (double sampleRate, const ToneStackValues& values);

    /** Knob positions 0..1 (values outside act as 0 or 1); the state stays. */
    void setKnobs (float bass, float mid, float treble) noexcept;

    float processSample (float x) noexcept
    {
        const double in = x;
        const double y = B0 * in + s1;
        s1 = B1 * in - A1 * y + s2;
        s2 = B2 * in - A2 * y + s3;
        s3 = B3 * in - A3 * y;
        return static_cast<float> (y);
    }

    void reset() noexcept;

    ToneStackValues values = toneStackTweed();
    double sampleRate = 44100.0;
    double bass = 0.5, mid = 0.5, treble = 0.5;
    double B0 = 0.0, B1 = 0.0, B2 = 0.0, B3 = 0.0;
    double A0 = 1.0, A1 = 0.0, A2 = 0.0, A3 = 0.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;

private:
    void updateCoefficients() noexcept;
};

} // namespace quarn::ampsim
