#pragma once

// The device equations of the circuit solver, written once for any exponential:
// the library's (the plain solve and the public device functions) or the fast one
// below (the fast solve).

#include "ampsim/pedals/CircuitSolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace quarn::ampsim
{
namespace equations
{
/** exp (x) from a table of 2^(j/64) and a fifth-order polynomial on the remainder,
    within about one unit in the last place. Below -708 it gives 0 (the true value is
    under 3e-308), above 708 infinity; a NaN stays a NaN. */
struct FastExpTable
{
    double powers[64];
    FastExpTable() noexcept
    {
        for (int j = 0; j < 64; ++j)
            powers[j] = std::exp2 (j / 64.0);
    }
};
inline const FastExpTable fastExpTable;

// The fast exponential without its range checks (|x| < 708), for one value (T = double,
// I = int64_t) or for several side by side (T and I vectors); `powerBits` gives the bits
// of the table's entries for the indices in I. `nested`: the polynomial as one value's
// (side by side, each lane then rounds as one value does).
template <typename T, typename I, bool nested = std::is_same_v<T, double>, typename PowerBits>
[[gnu::always_inline]] inline T fastExpInRange (T x, PowerBits&& powerBits) noexcept
{
    constexpr double sixtyFourOverLn2 = 92.332482616893656877;
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
    constexpr double ln2Hi = 6.93147180369123816490e-01 / 64.0;
    constexpr double ln2Lo = 1.90821492927058770002e-10 / 64.0;
    const T shifted = x * sixtyFourOverLn2 + shifter;
    const T k = shifted - shifter;
    const I ki = std::bit_cast<I> (shifted) - std::bit_cast<int64_t> (shifter); // k as an integer
    const T r = (x - k * ln2Hi) - k * ln2Lo; // |r| <= ln 2 / 128
    T p;
    if constexpr (nested)
        p = 1.0 + r * (1.0 + r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0)))));
    else
    {
        // Side by side, the polynomial in two halves that do not wait on each other.
        const T r2 = r * r;
        p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0)));
    }
    const I j = ki & 63;
    const I m = ki >> 6; // k / 64 rounded down
    const T scale = std::bit_cast<T> (powerBits (j) + (m << 52));
    return scale * p;
}

[[gnu::always_inline]] inline double fastExp (double x) noexcept
{
    if (! (std::abs (x) < 708.0))
        return x != x ? x : (x > 0.0 ? std::numeric_limits<double>::infinity() : 0.0);
    return fastExpInRange<double, int64_t> (x, [] (int64_t j) { return std::bit_cast<int64_t> (fastExpTable.powers[j]); });
}

/** log (x) from a table of 1/c and log c at the points c = 1 + j/128 and a sixth-order
    polynomial of log1p on the rest (x = 2^k m, m within 1/256 of the nearest c), within
    about two units in the last place of max (1, |log x|); log 1 is 0. Zero, negative,
    subnormal, infinite and not-a-number arguments go to the library's log. */
struct FastLogTable
{
    double inverse[128];
    double logs[128];
    FastLogTable() noexcept
    {
        for (int j = 0; j < 128; ++j)
        {
            inverse[j] = 1.0 / (1.0 + j / 128.0);
            logs[j] = (double) -std::log ((long double) inverse[j]); // of the rounded inverse
        }
    }
};
inline const FastLogTable fastLogTable;

[[gnu::always_inline]] inline double fastLog (double x) noexcept
{
    const auto bits = std::bit_cast<uint64_t> (x);
    if (bits - 0x0010000000000000u >= 0x7fe0000000000000u)
        return std::log (x);
    constexpr double ln2Hi = 6.93147180369123816490e-01; // its low bits zero: k ln2Hi is exact
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    // The mantissa rounded to seven bits: one close below 2 rounds up to the next power
    // of two, so that m lies within [1 - 1/256, 2 - 1/256).
    const auto rounded = bits + (uint64_t (1) << 44);
    const auto exponent = (int64_t) (rounded >> 52) - 1023;
    const auto j = (size_t) ((rounded >> 45) & 127);
    const double m = std::bit_cast<double> (bits - ((uint64_t) exponent << 52));
    const double r = m * fastLogTable.inverse[j] - 1.0; // |r| < 1/256, exact for j = 0
    const double p = r + r * r * (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0)))));
    const double k = (double) exponent;
    return (k * ln2Hi + fastLogTable.logs[j]) + (k * ln2Lo + p);
}

// exp, expInRange for arguments known to lie within +-708, and log1p.
struct LibraryMath
{
    static constexpr bool fast = false;
    static double exp (double x) noexcept { return std::exp (x); }
    static double expInRange (double x) noexcept { return std::exp (x); }
    static double log1p (double x) noexcept { return std::log1p (x); }
};

struct FastMath
{
    static constexpr bool fast = true;
    [[gnu::always_inline]] static double exp (double x) noexcept { return fastExp (x); }
    [[gnu::always_inline]] static double expInRange (double x) noexcept
    {
        return fastExpInRange<double, int64_t> (x, [] (int64_t j) { return std::bit_cast<int64_t> (fastExpTable.powers[j]); });
    }
    // Below 2^-26 the series' first two terms: the third is below a third of a unit in
    // the last place.
    [[gnu::always_inline]] static double log1p (double x) noexcept { return std::abs (x) < 0x1p-26 ? x - 0.5 * x * x : std::log1p (x); }
};

inline const double exp40 = std::exp (40.0);
constexpr double otaInputScale = 0.051704; // 2 Vt

template <typename Math>
[[gnu::always_inline]] inline double limitedExp (double x) noexcept
{
    return x < 40.0 ? Math::exp (x) : exp40 * (x - 39.0);
}

// Slope of limitedExp at x from its value there: below 40 the exponential is its own slope.
inline double limitedExpSlope (double x, double value) noexcept { return x < 40.0 ? value : exp40; }

template <typename Math>
[[gnu::always_inline]] inline double clampedTanh (double x) noexcept
{
    if (x > 19.0)
        return 1.0;
    if (x < -19.0)
        return -1.0;
    const double e = Math::expInRange (2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

// A junction exponential that is cut off far in reverse: value and slope.
template <typename Math>
[[gnu::always_inline]] inline void junctionExp (double x, double& value, double& slope) noexcept
{
    if (x < -36.0)
        value = slope = 0.0;
    else if (x < 40.0)
        value = slope = Math::expInRange (x);
    else
    {
        value = exp40 * (x - 39.0);
        slope = exp40;
    }
}

// A soft rail's current and slope are exactly zero where its scaled overshoot lies below this.
constexpr double softRailCutoff = -36.0;

template <typename Math>
[[gnu::always_inline]] inline void addSoftRailCurrent (double z, double sign, double& current, double& derivative) noexcept
{
    if (z < softRailCutoff)
        return;
    if (z > 36.0)
    {
        current += sign * 0.005 * z;
        derivative += 0.1;
        return;
    }
    const double e = Math::expInRange (z);
    current += sign * 0.005 * Math::log1p (e);
    derivative += 0.1 * e / (e + 1.0);
}

// A bipolar transistor's port currents and their slopes by the two port voltages (base-
// emitter port first, base-collector second), from its junction exponentials and their
// slopes: for one device (T = double) or for several side by side (T a vector of doubles).
template <typename T>
struct BjtTerms
{
    T emitter, collector;
    T emitterByBase, emitterByCollector, collectorByBase, collectorByCollector;
};

template <typename T>
[[gnu::always_inline]] inline void bjtCurrents (T polarity, T is, T m, T forwardFactor, T reverseFactor,
                                               T ef, T sf, T er, T sr, BjtTerms<T>& t) noexcept
{
    const T forward = is * (ef - 1.0);
    const T reverse = is * (er - 1.0);
    t.emitter = polarity * (forward * forwardFactor - reverse);
    t.collector = polarity * (reverse * reverseFactor - forward);
    t.emitterByBase = is * m * sf * forwardFactor;
    t.emitterByCollector = -is * m * sr;
    t.collectorByBase = -is * m * sf;
    t.collectorByCollector = is * m * sr * reverseFactor;
}

// The leakage of the base-collector junction (a leakage of 0 adds nothing).
template <typename T>
[[gnu::always_inline]] inline void addBjtLeakage (T polarity, T m, T leakage, T er, T sr, BjtTerms<T>& t) noexcept
{
    const T inverse = 1.0 / (1.0 + er);
    const T shape = (1.0 - er) * inverse;
    t.collector -= polarity * shape * leakage;
    t.collectorByCollector += 2.0 * leakage * m * sr * inverse * inverse;
}

inline void clearOutputs (double* currents, double (*rows)[3], int ports) noexcept
{
    for (int k = 0; k < ports; ++k)
    {
        currents[k] = 0.0;
        rows[k][0] = rows[k][1] = rows[k][2] = 0.0;
    }
}

template <typename Math>
[[gnu::always_inline]] inline void evaluateJfet (const DeviceGroup& g, const double* p, double* currents, double (*rows)[3]) noexcept
{
    const double polarity = g.polarity;
    const double vgs = polarity * p[0];
    const double vds = polarity * p[1];
    const double vgd = vgs - vds;
    const double vth = g.jfetThreshold, beta = g.jfetBeta, lambda = g.jfetLambda;

    double id = 0.0, gm = 0.0, gds = 0.0;
    if (vds >= 0.0)
    {
        const double ov = vgs - vth;
        if (ov > 0.0)
        {
            const double k = 1.0 + lambda * vds;
            if (vds < ov)
            {
                const double shape = 2.0 * ov * vds - vds * vds;
                id = beta * shape * k;
                gm = 2.0 * beta * vds * k;
                gds = beta * (2.0 * (ov - vds) * k + shape * lambda);
            }
            else
            {
                id = beta * ov * ov * k;
                gm = 2.0 * beta * ov * k;
                gds = beta * ov * ov * lambda;
            }
        }
    }
    else
    {
        const double w = -vds;
        const double ov = vgd - vth;
        double ir = 0.0, a = 0.0, c = 0.0;
        if (ov > 0.0)
        {
            const double k = 1.0 + lambda * w;
            if (ov > w)
            {
                const double shape = 2.0 * ov * w - w * w;
                ir = beta * shape * k;
                a = beta * (2.0 * (ov - w) * k + shape * lambda);
                c = 2.0 * beta * w * k;
            }
            else
            {
                ir = beta * ov * ov * k;
                a = beta * ov * ov * lambda;
                c = 2.0 * beta * ov * k;
            }
        }
        id = -ir;
        gds = a + c;
        gm = -c;
    }

    double igs = 0.0, igd = 0.0, ggs = 0.0, ggd = 0.0;
    if (g.saturationCurrent > 0.0)
    {
        const double is = g.saturationCurrent, m = g.inverseThermalVoltage;
        const double xs = vgs * m, xd = vgd * m;
        const double es = limitedExp<Math> (xs), ed = limitedExp<Math> (xd);
        igs = is * (es - 1.0);
        igd = is * (ed - 1.0);
        ggs = is * m * limitedExpSlope (xs, es);
        ggd = is * m * limitedExpSlope (xd, ed);
    }

    currents[0] = polarity * (igs + igd);
    currents[1] = polarity * (id - igd);
    rows[0][0] = ggd + ggs;
    rows[0][1] = -ggd;
    rows[0][2] = 0.0;
    rows[1][0] = gm - ggd;
    rows[1][1] = ggd + gds;
    rows[1][2] = 0.0;
}

// The devices below write their port currents and their rows of slopes (by the
// voltages of the group's ports from its first on, zero past its last).

// A bipolar transistor (base-emitter port first).
template <typename Math>
[[gnu::always_inline]] inline void evaluateBjt (double polarity, double is, double m, double forwardFactor, double reverseFactor,
                                               double leakage, const double* p, double* currents, double (*rows)[3]) noexcept
{
    double ef, sf, er, sr;
    junctionExp<Math> (polarity * p[0] * m, ef, sf);
    junctionExp<Math> (polarity * p[1] * m, er, sr);
    BjtTerms<double> t;
    bjtCurrents (polarity, is, m, forwardFactor, reverseFactor, ef, sf, er, sr, t);
    if (leakage != 0.0)
        addBjtLeakage (polarity, m, leakage, er, sr, t);
    currents[0] = t.emitter;
    currents[1] = t.collector;
    rows[0][0] = t.emitterByBase;
    rows[0][1] = t.emitterByCollector;
    rows[0][2] = 0.0;
    rows[1][0] = t.collectorByBase;
    rows[1][1] = t.collectorByCollector;
    rows[1][2] = 0.0;
}

// A diode.
template <typename Math>
[[gnu::always_inline]] inline void evaluateDiode (double is, double m, const double* p, double* currents, double (*rows)[3]) noexcept
{
    double e, slope;
    junctionExp<Math> (m * p[0], e, slope);
    currents[0] = is * (e - 1.0);
    rows[0][0] = is * m * slope;
    rows[0][1] = rows[0][2] = 0.0;
}

// Two diodes in antiparallel.
template <typename Math>
[[gnu::always_inline]] inline void evaluateDiodePair (double is, double m, const double* p, double* currents, double (*rows)[3]) noexcept
{
    const double x = m * p[0];
    double ePlus, eMinus;
    if (std::abs (x) < 39.0)
    {
        ePlus = Math::expInRange (x);
        eMinus = 1.0 / ePlus;
    }
    else
    {
        ePlus = limitedExp<Math> (x);
        eMinus = limitedExp<Math> (-x);
    }
    currents[0] = is * (ePlus - eMinus);
    rows[0][0] = is * m * (limitedExpSlope (x, ePlus) + limitedExpSlope (-x, eMinus));
    rows[0][1] = rows[0][2] = 0.0;
}

// A transconductance limited to +-limit: limit tanh (x), x the input voltage times
// gain / limit.
template <typename Math>
[[gnu::always_inline]] inline void evaluateTransconductance (double x, double gain, double limit, double* currents, double (*rows)[3]) noexcept
{
    const double d = clampedTanh<Math> (x);
    currents[0] = limit * d;
    rows[0][0] = (1.0 - d * d) * gain;
    rows[0][1] = rows[0][2] = 0.0;
}

// Soft clamps at an upper and a lower rail; scaled (x) is 20 x (or x / 0.05).
template <typename Math, typename Scale>
[[gnu::always_inline]] inline void evaluateRailClamp (double upper, double lower, Scale&& scaled, const double* p, double* currents,
                                                     double (*rows)[3]) noexcept
{
    double current = 0.0, derivative = 0.0;
    addSoftRailCurrent<Math> (scaled (p[0] - upper), 1.0, current, derivative);
    addSoftRailCurrent<Math> (scaled (lower - p[0]), -1.0, current, derivative);
    currents[0] = current;
    rows[0][0] = derivative;
    rows[0][1] = rows[0][2] = 0.0;
}

/** Port currents and Jacobian rows of one device group (see evaluateDeviceGroup). */
template <typename Math>
[[gnu::always_inline]] inline void evaluateGroup (const DeviceGroup& g, const double* p, double* currents, double (*rows)[3]) noexcept
{
    const double is = g.saturationCurrent;
    const double m = g.inverseThermalVoltage;
    switch (g.type)
    {
        case groupDiode: evaluateDiode<Math> (is, m, p, currents, rows); return;
        case groupDiodePair: evaluateDiodePair<Math> (is, m, p, currents, rows); return;
        case groupBjt:
            evaluateBjt<Math> (g.polarity, is, m, g.forwardFactor, g.reverseFactor, g.leakage, p, currents, rows);
            return;
        case groupJfet: evaluateJfet<Math> (g, p, currents, rows); return;
        case groupLimitedTransconductance:
            // The fast solve's quotient of constants is ready before the voltage is.
            evaluateTransconductance<Math> (Math::fast ? p[0] * (g.jfetBeta / g.currentLimit) : p[0] * g.jfetBeta / g.currentLimit,
                                            g.jfetBeta, g.currentLimit, currents, rows);
            return;
        case groupRailClamp:
            // The fast solve scales by 20 (within a rounding of dividing by 0.05).
            evaluateRailClamp<Math> (
                g.upperRail, g.currentLimit, [] (double x) { return Math::fast ? x * 20.0 : x / 0.05; }, p, currents, rows);
            return;
        case groupPhotoresistor:
            currents[0] = g.conductance * p[0];
            rows[0][0] = g.conductance;
            rows[0][1] = rows[0][2] = 0.0;
            return;
        case groupOta:
        {
            // The fast solve multiplies by the scale's reciprocal.
            auto byScale = [] (double x) { return Math::fast ? x * (1.0 / otaInputScale) : x / otaInputScale; };
            // Two ports with an external bias, else three (the bias pin's between).
            if (g.externalBias)
            {
                clearOutputs (currents, rows, 2);
                const double ib = g.externalBiasCurrent;
                if (g.cellGain > 0.0)
                {
                    currents[1] = g.cellGain * ib * p[0];
                    rows[1][0] = g.cellGain * ib;
                }
                else
                {
                    const double t = clampedTanh<Math> (byScale (p[0]));
                    currents[1] = t * ib;
                    rows[1][0] = byScale ((1.0 - t * t) * ib);
                }
                return;
            }
            clearOutputs (currents, rows, 3);
            const double x = p[1] * m;
            const double e = limitedExp<Math> (x);
            const double slope = limitedExpSlope (x, e);
            const double bias = is * (e - 1.0);
            const double abc = std::max (0.0, bias);
            const double t = clampedTanh<Math> (byScale (p[0]));
            currents[1] = bias;
            currents[2] = abc * t;
            rows[1][1] = is * m * slope;
            rows[2][0] = byScale ((1.0 - t * t) * abc);
            rows[2][1] = bias > 0.0 ? t * is * m * slope : 0.0;
            return;
        }
        default: clearOutputs (currents, rows, g.portCount); return;
    }
}
} // namespace equations
} // namespace quarn::ampsim
