/*
 * Turns a transformer design into circuit element values, discretises the resulting linear network
 * at seven step sizes and works out a one-pole output filter. prepare sets the element members
 * first, because derivatives and loadVoltage read them when it probes the network for its
 * matrices. The states keep a fixed order: primary voltage, magnetising current and leakage
 * current, then voice-coil current, cone voltage and compliance current for each loudspeaker. Core
 * saturation stays outside the matrices; only its scale is set here.
 */
#include "ampsim/amps/OutputTransformer.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int n9 = OutputTransformer::maxStates;

    /** Solves m x = rhs for `columns` right-hand sides by Gauss-Jordan elimination with
        partial pivoting; m is n x n and rhs n x columns, both row-major with stride n9 + 1. */
    void gaussJordan (double (&m)[n9][n9], double (&rhs)[n9][n9 + 1], int n, int columns) noexcept
    {
        for (int col = 0; col < n; ++col)
        {
            int pivot = col;
            for (int r = col + 1; r < n; ++r)
                if (std::abs (m[r][col]) > std::abs (m[pivot][col]))
                    pivot = r;

            if (pivot != col)
            {
                for (int k = 0; k < n; ++k)
                    std::swap (m[col][k], m[pivot][k]);
                for (int k = 0; k < columns; ++k)
                    std::swap (rhs[col][k], rhs[pivot][k]);
            }

            const double p = m[col][col];
            // A vanishing pivot gives a factor of 0, so its row becomes zeros instead of
            // infinities.
            const double inv = std::abs (p) > 1.0e-300 ? 1.0 / p : 0.0;
            for (int k = 0; k < n; ++k)
                m[col][k] *= inv;
            for (int k = 0; k < columns; ++k)
                rhs[col][k] *= inv;

            // Rows above the pivot are cleared as well as those below, so m ends as the identity
            // and rhs holds the solution without back-substitution.
            for (int r = 0; r < n; ++r)
            {
                if (r == col)
                    continue;
                const double f = m[r][col];
                if (f == 0.0)
                    continue;
                for (int k = 0; k < n; ++k)
                    m[r][k] -= f * m[col][k];
                for (int k = 0; k < columns; ++k)
                    rhs[r][k] -= f * rhs[col][k];
            }
        }
    }
}

void OutputTransformer::prepare (const TransformerDesign& d)
{
    const double raa = std::max (100.0, d.plateLoadOhms);
    const double vp = std::max (50.0, d.plateVolts);
    const double fs = d.sampleRate > 0.0 ? d.sampleRate : 96000.0;
    const double T = 1.0 / fs;

    rw = raa * std::clamp (d.windingFraction, 0.0, 0.5);
    rc = std::max (2.0, d.coreLossFactor) * raa;
    // Core loss in parallel with winding plus reflected load must equal the plate load. For 4000
    // ohms and the default factors rc is 400000 and rw 200, which gives 4040.4 - 200 = 3840.4
    // ohms. The floor of 2 on the core-loss factor and the cap of 0.5 on the winding fraction keep
    // this positive.
    rrefl = 1.0 / (1.0 / raa - 1.0 / rc) - rw;
    // The magnetising reactance equals the plate load at lowHz: 4000 ohms at 40 Hz need about 15.9
    // H.
    lp = raa / (2.0 * pi * std::max (1.0, d.lowHz));
    cw = d.windingFarads > 0.0 ? d.windingFarads : 4.0e-6 / raa;
    ls = d.leakageHenry > 0.0 ? d.leakageHenry : cw * 0.25 * rrefl * rrefl;
    lambda = d.saturationHz > 0.0 ? 1.8 * vp / (2.0 * pi * d.saturationHz) : 0.0;
    saturationScale = lambda > 0.0 ? lp / lambda : 0.0;

    loads = (int) std::min<size_t> (d.loads.size(), (size_t) maxLoads);
    double conductance = 0.0;
    for (int j = 0; j < loads; ++j)
        conductance += 1.0 / std::max (0.5, d.loads[(size_t) j].nominalOhms);
    // Scales speaker impedances so that all loads in parallel present rrefl. Two 8 ohm speakers
    // have 0.25 S, so with 3840.4 ohms n2 is about 960 and each counts as about 7680 ohms.
    n2 = rrefl * conductance;

    for (int j = 0; j < loads; ++j)
    {
        const auto& load = d.loads[(size_t) j];
        const double re = load.reOhms;
        const double qms = std::max (load.mechanicalQ, 0.2);
        const double qes = std::max (load.electricalQ, 0.05);
        const double w0 = 2.0 * pi * std::max (10.0, load.resonanceHz);
        double eddy = (size_t) j < d.eddyOhms.size() ? d.eddyOhms[(size_t) j] : 0.0;
        if (! (eddy > 0.0))
            eddy = 5.0 * re;

        auto& e = elements[(size_t) j];
        e.re = re * n2;
        e.le = std::max (load.leHenry, 1.0e-5) * n2;
        e.eddy = std::clamp (eddy, 0.1 * re, 1.0e5 * re) * n2;
        e.res = re * qms / qes * n2;
        // The product of lces and cmes is 1 / w0^2, which puts the resonance at w0, and res across
        // them gives the quality factor qms.
        e.lces = e.res / (qms * w0);
        e.cmes = qms / (e.res * w0);
    }

    states = 3 + 3 * loads;

    // Continuous system from unit vectors.
    double A[n9][n9] {};
    double B[n9] {};
    double C[n9] {};
    {
        double x[n9] {}, dx[n9] {};
        for (int s = 0; s < states; ++s)
        {
            // The network is linear, so its derivatives for a single unit state without current
            // are one column of A.
            std::fill (std::begin (x), std::end (x), 0.0);
            x[s] = 1.0;
            derivatives (x, 0.0, dx);
            for (int r = 0; r < states; ++r)
                A[r][s] = dx[r];
            C[s] = loadVoltage (x);
        }
        std::fill (std::begin (x), std::end (x), 0.0);
        derivatives (x, 1.0, dx);
        for (int r = 0; r < states; ++r)
            B[r] = dx[r];
    }

    for (int c = 0; c < configurationCount; ++c)
    {
        auto& cfg = configs[(size_t) c];
        cfg = {};
        cfg.h = T / (double) (1 << c);
        const double hh = 0.5 * cfg.h;

        double m[n9][n9] {};
        double rhs[n9][n9 + 1] {};
        for (int r = 0; r < states; ++r)
        {
            for (int k = 0; k < states; ++k)
            {
                const double id = r == k ? 1.0 : 0.0;
                m[r][k] = id - hh * A[r][k];
                rhs[r][k] = id + hh * A[r][k];
            }
            // The trapezoidal rule weighs the current at each end of a step by half the step, so
            // bd is the response to the current at one end only.
            rhs[r][states] = hh * B[r];
        }

        gaussJordan (m, rhs, states, states + 1);

        for (int r = 0; r < states; ++r)
        {
            for (int k = 0; k < states; ++k)
            {
                cfg.ad[(size_t) (r * n9 + k)] = rhs[r][k];
                cfg.adColumns[(size_t) (k * n9 + r)] = rhs[r][k];
            }
            cfg.bd[(size_t) r] = rhs[r][states];
            cfg.c[(size_t) r] = C[r];
        }

        cfg.z = cfg.bd[0];
        double gy = 0.0;
        for (int r = 0; r < states; ++r)
            gy += C[r] * cfg.bd[(size_t) r];
        cfg.gy = gy;
        for (int k = 0; k < states; ++k)
        {
            double sum = 0.0;
            for (int r = 0; r < states; ++r)
                sum += C[r] * cfg.ad[(size_t) (r * n9 + k)];
            cfg.cAd[(size_t) k] = sum;
        }
        // Since V = V0 + Z I, this ratio turns a change of primary voltage directly into one of
        // load voltage. A zero Z yields 0 here and in inverseZ.
        cfg.gyOverZ = cfg.z != 0.0 ? gy / cfg.z : 0.0;
        cfg.inverseZ = cfg.z != 0.0 ? 1.0 / cfg.z : 0.0;
    }

    filterOn = d.outputFilter && d.highHz > 0.0;
    filterB = 1.0;
    filterA = 0.0;
    filterHz = 0.0;
    if (filterOn)
    {
        const double D = std::clamp (d.highHz, 500.0, 0.45 * fs);
        const double bq = fs / (std::sqrt (d.antiAliasing ? 3.0 : 2.0) * pi);
        // Picks the corner g for which 1/g^2 + 1/bq^2 = 1/D^2. At 96 kHz without anti-aliasing bq
        // is about 21608 Hz, so a wanted 9000 Hz needs g of about 9900 Hz. As D nears bq the root
        // would run to infinity and then turn imaginary, hence the fixed 0.45 fs from 0.9 bq on.
        const double g = D < 0.9 * bq ? 1.0 / std::sqrt (1.0 / (D * D) - 1.0 / (bq * bq)) : 0.45 * fs;
        filterHz = std::min (g, 0.45 * fs);
        const double w = filterHz * 2.0 * pi * T;
        filterB = w / (w + 2.0);
        filterA = (2.0 - w) / (w + 2.0);
    }
}

double OutputTransformer::loadVoltage (const double* x) const noexcept
{
    if (loads == 0)
        return 0.0;

    // The load currents must add up to the leakage current x[2]. Each is the coil current plus
    // what flows through eddy, which depends linearly on the shared voltage, so the sum is solved
    // for that voltage without iterating.
    double num = x[2];
    double den = 0.0;
    for (int j = 0; j < loads; ++j)
    {
        const auto& e = elements[(size_t) j];
        const double ie = x[3 + 3 * j], vm = x[4 + 3 * j];
        const double g = 1.0 / (e.re + e.eddy);
        num -= ie - (e.re * ie + vm) * g;
        den += g;
    }
    return num / den;
}

void OutputTransformer::derivatives (const double* x, double current, double* dx) const noexcept
{
    const double v = x[0], im = x[1], is = x[2];
    const double vl = loadVoltage (x);

    dx[0] = (current - v / rc - im - is) / cw;
    dx[1] = v / lp;
    dx[2] = (v - rw * is - vl) / ls;

    for (int j = 0; j < loads; ++j)
    {
        const auto& e = elements[(size_t) j];
        const double ie = x[3 + 3 * j], vm = x[4 + 3 * j], ic = x[5 + 3 * j];
        // Voltage across the voice-coil inductance and the eddy resistor parallel to it. The
        // resistor's own current also drops voltage in re, which the divisor accounts for.
        const double u = (vl - vm - e.re * ie) / (e.re / e.eddy + 1.0);
        dx[3 + 3 * j] = u / e.le;
        dx[4 + 3 * j] = (u / e.eddy + ie - vm / e.res - ic) / e.cmes;
        dx[5 + 3 * j] = vm / e.lces;
    }
}

} // namespace quarn::ampsim
