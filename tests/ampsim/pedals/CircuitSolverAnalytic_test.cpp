/*
 * Checks the circuit solver against answers that can be worked out without it: closed-form
 * transfer functions, hand analysis, and a bisection on the circuit equation. The tests describe a
 * circuit with NetlistBuilder, whose two numbers are the node count including ground and the
 * output node, add device models to its netlist, and let prepared return a solver ready to run.
 * Linear circuits are judged by the spectrum of their impulse response, nonlinear ones sample by
 * sample or at their operating point. Expected values include the effects of discretisation, so
 * the tolerances can be far tighter than a comparison with the analogue circuit would allow.
 */
#include <gtest/gtest.h>

#include "ampsim/pedals/NetlistBuilder.h"

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
using test::NetlistBuilder;
using test::prepared;
using test::responseAt;
using test::warped;
constexpr double pi = std::numbers::pi;

// One sample through a circuit with a single input. The span points at the parameter's own copy,
// which lives until the call returns.
double run (CircuitSolver& solver, double x) { return solver.processSample ({ &x, 1 }); }

// --- RC low-pass: the -3 dB point sits at the warped cut-off ------------------

TEST (CircuitSolverAnalytic, RcLowPassCutOffAllowsForWarping)
{
    struct Case { double ohms, farads, sampleRate; };
    const Case cases[] = { { 1000.0, 159.15494e-9, 48000.0 }, { 10000.0, 1.5915494e-9, 48000.0 },
                           { 4700.0, 10e-9, 96000.0 }, { 220.0, 1e-6, 44100.0 } };
    for (const auto& c : cases)
    {
        auto solver = prepared (c.sampleRate, NetlistBuilder (3, 2).input (1).resistor (1, 2, c.ohms).capacitor (2, 0, c.farads).build());
        ASSERT_TRUE (solver->isSolvable());
        // A linear circuit leaves nothing to iterate on, so no nonlinear block may be created for
        // it.
        EXPECT_EQ (solver->solveBlockCount(), 0);
        // The longest time constant here is 220 ohms x 1 uF = 220 us, about 10 samples, so the
        // response has died out long before the end and cutting it off does not affect the
        // spectrum.
        const auto h = test::impulseResponse (*solver, 8192);
        const double fc = 1.0 / (2.0 * pi * c.ohms * c.farads);
        const double fd = warped (fc, c.sampleRate);
        EXPECT_NEAR (std::abs (responseAt (h, fd, c.sampleRate)), std::sqrt (0.5), 1e-6) << c.ohms;
        EXPECT_NEAR (std::abs (responseAt (h, 0.0, c.sampleRate)), 1.0, 1e-6);
        // Warping puts the unwarped cut-off measurably below -3 dB for the higher corners.
        if (fc / c.sampleRate > 0.1)
        {
            // Of the four cases the 10 kHz corner at 48 kHz is the one that gets here (ratio
            // 0.21). It shows that the check above needs the warped frequency and would not pass
            // by accident with the plain one.
            EXPECT_LT (std::abs (responseAt (h, fc, c.sampleRate)), std::sqrt (0.5) - 0.01);
        }
    }
}

// --- series RLC band-pass: resonance and Q ------------------------------------

double magnitude (const std::vector<double>& h, double f, double fs) { return std::abs (responseAt (h, f, fs)); }

// Golden-section search for the maximum; the response must have a single peak between lo and hi.
// Every round keeps 0.618 of the interval, so 80 rounds shrink it by about 2e-17, down to rounding
// error.
double findPeak (const std::vector<double>& h, double lo, double hi, double fs)
{
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    for (int k = 0; k < 80; ++k)
    {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (magnitude (h, a, fs) > magnitude (h, b, fs))
            hi = b;
        else
            lo = a;
    }
    return 0.5 * (lo + hi);
}

// Bisection for the frequency where the magnitude crosses a level, on a rising or a falling flank.
// The side that lo starts on decides which half is kept: on the upper flank lo begins above the
// level and moves up while the midpoint is still above it. The interval must hold one crossing;
// without any, the result drifts to one of its ends.
double findLevel (const std::vector<double>& h, double lo, double hi, double level, double fs)
{
    const bool risingAtLo = magnitude (h, lo, fs) < level;
    for (int k = 0; k < 80; ++k)
    {
        const double mid = 0.5 * (lo + hi);
        if ((magnitude (h, mid, fs) < level) == risingAtLo)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

TEST (CircuitSolverAnalytic, RlcResonanceAndQ)
{
    struct Case { double henries, farads, q, sampleRate; };
    const Case cases[] = { { 0.1, 253.30296e-9, 5.0, 48000.0 }, { 0.01, 25.330296e-9, 20.0, 48000.0 },
                           { 0.5, 1e-7, 2.0, 96000.0 }, { 0.01, 1e-8, 10.0, 48000.0 } };
    for (const auto& c : cases)
    {
        // The output is taken across the resistor of a series circuit, where Q = sqrt (L / C) / R.
        // The first case has sqrt (L / C) = 628 ohms, so Q = 5 needs 125.7 ohms, and its resonance
        // lies at 1 kHz.
        const double ohms = std::sqrt (c.henries / c.farads) / c.q;
        auto solver = prepared (c.sampleRate, NetlistBuilder (4, 3).input (1).inductor (1, 2, c.henries)
                                                 .capacitor (2, 3, c.farads).resistor (3, 0, ohms).build());
        ASSERT_TRUE (solver->isSolvable());
        // The slowest ringing, in the third case, decays with a time constant of 2L / R = 0.89 ms
        // or 86 samples, so 32768 samples hold all of it that matters.
        const auto h = test::impulseResponse (*solver, 1 << 15);

        const double f0 = 1.0 / (2.0 * pi * std::sqrt (c.henries * c.farads));
        const double half = 1.0 / (2.0 * c.q);
        // The half-power frequencies of the analogue circuit. For 1 kHz and Q = 5, half is 0.1 and
        // they are 905 Hz and 1105 Hz, which are f0 / Q = 200 Hz apart and not symmetrical about
        // f0.
        const double f1 = f0 * (std::sqrt (1.0 + half * half) - half);
        const double f2 = f0 * (std::sqrt (1.0 + half * half) + half);
        const double fd0 = warped (f0, c.sampleRate);
        // Warping is not linear in frequency, so both edges are warped separately and the Q to
        // expect differs from c.q, more so for resonances close to half the sample rate.
        const double expectedQ = fd0 / (warped (f2, c.sampleRate) - warped (f1, c.sampleRate));

        const double peak = findPeak (h, 0.5 * fd0, std::min (1.5 * fd0, 0.49 * c.sampleRate), c.sampleRate);
        EXPECT_NEAR (peak / fd0, 1.0, 1e-4) << f0;
        // At resonance the inductor and the capacitor cancel, and the whole input appears across
        // the resistor.
        EXPECT_NEAR (magnitude (h, fd0, c.sampleRate), 1.0, 1e-5);
        const double lower = findLevel (h, 0.2 * fd0, fd0, std::sqrt (0.5), c.sampleRate);
        // The upper flank is searched almost up to half the sample rate, since warping squeezes it
        // into that range.
        const double upper = findLevel (h, fd0, 0.4999 * c.sampleRate, std::sqrt (0.5), c.sampleRate);
        EXPECT_NEAR ((fd0 / (upper - lower)) / expectedQ, 1.0, 1e-3) << f0;
    }
}

// --- diode and resistor: DC sweep against an independent bisection -----------

double bisect (double lo, double hi, const std::function<double (double)>& f)
{
    // Needs a sign change between lo and hi, in either direction, because the midpoint is compared
    // with the sign at hi. The fixed 200 halvings bring any bracket used here down to rounding
    // error, so no stopping tolerance enters the reference values.
    for (int k = 0; k < 200; ++k)
    {
        const double mid = 0.5 * (lo + hi);
        if ((f (mid) > 0.0) == (f (hi) > 0.0))
            hi = mid;
        else
            lo = mid;
    }
    return 0.5 * (lo + hi);
}

TEST (CircuitSolverAnalytic, DiodeResistorSweepMatchesBisection)
{
    struct Case { double ohms; bool pair; double is, emission; };
    const Case cases[] = { { 1000.0, false, 2.52e-9, 1.752 }, { 100.0, false, 1e-14, 1.0 },
                           { 4700.0, true, 2.52e-9, 1.752 }, { 10000.0, true, 1e-12, 1.9 } };
    const double sweep[] = { -10.0, -5.0, -1.0, -0.3, 0.0, 0.1, 0.3, 0.5, 0.7, 1.0, 2.0, 5.0, 10.0, 24.0 };
    for (const auto& c : cases)
    {
        NetlistBuilder b (3, 2);
        b.input (1).resistor (1, 2, c.ohms).diode (2, 0);
        if (c.pair)
            b.diode (0, 2);
        b.net.diodes.push_back ({ c.is, c.emission });
        auto solver = prepared (48000.0, b.build());
        ASSERT_TRUE (solver->isSolvable());
        // The antiparallel pair shares its two nodes, so both diodes must be folded into one port
        // instead of being solved as two.
        ASSERT_EQ (solver->portCount(), 1);

        const double m = 1.0 / (c.emission * solverThermalVoltage);
        auto diodeCurrent = [&] (double vd) {
            // The two -1 terms of the antiparallel diodes cancel, which leaves the difference of
            // the exponentials.
            return c.pair ? c.is * (std::exp (m * vd) - std::exp (-m * vd)) : c.is * (std::exp (m * vd) - 1.0);
        };
        for (double source : sweep)
        {
            // Node 2 also carries the solver's 1e-12 S to ground.
            const double expected = bisect (-std::abs (source) - 1.0, std::abs (source) + 1.0, [&] (double vd) {
                // Current balance at node 2, which rises steadily with vd and so has one root,
                // lying between 0 and the source. At the 24 V end of the 1e-14 A case the
                // bracket's 25 V overflow the exponential to infinity; the bisection looks at
                // signs alone, so it still takes the right half.
                return diodeCurrent (vd) + 1e-12 * vd - (source - vd) / c.ohms;
            });
            solver->settle (std::vector<double> { source });
            EXPECT_NEAR (solver->nodeVoltage (2), expected, 2e-7) << "operating point at " << source;
            double out = 0.0;
            for (int n = 0; n < 3; ++n)
                out = run (*solver, source);
            // The sample-by-sample solve is allowed a hundred times the error of the settled
            // operating point.
            EXPECT_NEAR (out, expected, 2e-5) << "sample at " << source;
        }

        // Sample by sample through a fast sweep: each sample is its own DC problem.
        solver->solveOperatingPoint();
        for (int n = 0; n < 2000; ++n)
        {
            // The extra 3 V on every seventh sample make jumps that the previous solution predicts
            // badly. Seven shares no factor with the 48 samples of the sine's period, so the jumps
            // meet every phase of it. The sum stays within 11 V, inside the bracket of 20 V.
            const double source = 8.0 * std::sin (2.0 * pi * 1000.0 * n / 48000.0) + (n % 7 == 0 ? 3.0 : 0.0);
            const double expected = bisect (-20.0, 20.0, [&] (double vd) {
                return diodeCurrent (vd) + 1e-12 * vd - (source - vd) / c.ohms;
            });
            ASSERT_NEAR (run (*solver, source), expected, 2e-5) << n;
        }
    }
}

// --- common-emitter stage: bias point within 1 % of hand analysis -------------

TEST (CircuitSolverAnalytic, CommonEmitterBiasWithinOnePercentOfHandAnalysis)
{
    struct Case { double beta, r1, r2, rc, re; bool pnp; };
    const Case cases[] = { { 100.0, 100e3, 22e3, 4.7e3, 1e3, false }, { 300.0, 68e3, 10e3, 10e3, 680.0, false },
                           { 50.0, 47e3, 12e3, 2.2e3, 470.0, false }, { 120.0, 100e3, 22e3, 4.7e3, 1e3, true } };
    const double vcc = 9.0, is = 1e-14;
    for (const auto& c : cases)
    {
        // Nodes: 1 base, 2 collector, 3 supply, 4 emitter. A PNP stage hangs from a negative supply.
        const double supply = c.pnp ? -vcc : vcc;
        NetlistBuilder b (5, 2);
        // The transistor's nodes are given as collector, base, emitter, as the node list above
        // shows.
        b.supply (3, 0, supply).resistor (3, 1, c.r1).resistor (1, 0, c.r2).resistor (3, 2, c.rc).resistor (4, 0, c.re).bjt (2, 1, 4);
        TransistorModel model;
        model.pnp = c.pnp;
        model.is = is;
        model.betaF = c.beta;
        b.net.transistors.push_back (model);
        auto solver = prepared (48000.0, b.build());
        ASSERT_TRUE (solver->isSolvable());

        // Hand analysis: Thevenin source at the base, Vbe from the diode law, a few rounds.
        const double vth = vcc * c.r2 / (c.r1 + c.r2), rth = c.r1 * c.r2 / (c.r1 + c.r2);
        double vbe = 0.65, ic = 0.0;
        for (int k = 0; k < 6; ++k)
        {
            // The emitter resistor carries beta + 1 times the base current and so appears that
            // much larger from the base. In the first case (1.623 - 0.65) / (18.0k + 101k) = 8.17
            // uA, hence a collector current of 0.82 mA and 5.16 V at the collector. Vbe depends on
            // the current by its logarithm, so a few rounds are enough.
            const double ib = (vth - vbe) / (rth + (c.beta + 1.0) * c.re);
            ic = c.beta * ib;
            vbe = solverThermalVoltage * std::log (ic / is + 1.0);
        }
        const double ve = ic * (c.beta + 1.0) / c.beta * c.re;
        const double vc = vcc - ic * c.rc;
        const double vb = ve + vbe;

        // The PNP stage is the exact mirror of the NPN one: with its voltages negated it can be
        // held against the same positive hand values.
        const double sign = c.pnp ? -1.0 : 1.0;
        EXPECT_NEAR (sign * solver->nodeVoltage (4) / ve, 1.0, 0.01) << c.beta;
        EXPECT_NEAR (sign * solver->nodeVoltage (2) / vc, 1.0, 0.01) << c.beta;
        EXPECT_NEAR (sign * solver->nodeVoltage (1) / vb, 1.0, 0.01) << c.beta;
        const double measuredIc = (vcc - sign * solver->nodeVoltage (2)) / c.rc;
        EXPECT_NEAR (measuredIc / ic, 1.0, 0.01) << c.beta;

        // The running solve holds the same point.
        double out = 0.0;
        for (int n = 0; n < 200; ++n)
            out = run (*solver, 0.0);
        // Two hundred samples give a slow drift away from the operating point time to show.
        EXPECT_NEAR (out, solver->nodeVoltage (2), 1e-6);
    }
}

// --- inverting op-amp: gain -R2/R1 with the model's pole ----------------------

TEST (CircuitSolverAnalytic, InvertingOpAmpGainAndPole)
{
    struct Case { double r1, r2, gain, bandwidthHz, sampleRate; };
    const Case cases[] = { { 10e3, 100e3, 1e5, 100e3, 48000.0 }, { 4.7e3, 47e3, 2e5, 1e6, 96000.0 },
                           { 10e3, 10e3, 1e5, 0.0, 48000.0 }, { 1e3, 220e3, 1e6, 3e6, 192000.0 } };
    for (const auto& c : cases)
    {
        NetlistBuilder b (4, 3);
        b.input (1).resistor (1, 2, c.r1).resistor (2, 3, c.r2).opAmp (0, 2, 3);
        OpAmpModel model;
        model.gain = c.gain;
        model.bandwidthHz = c.bandwidthHz;
        b.net.opAmps.push_back (model);
        auto solver = prepared (c.sampleRate, b.build());
        ASSERT_TRUE (solver->isSolvable());
        EXPECT_EQ (solver->sourceCount(), 2);
        // The op-amp's pole is the one element with memory; a bandwidth of zero means a model
        // without it.
        EXPECT_EQ (solver->reactiveCount(), c.bandwidthHz > 0.0 ? 1 : 0);

        const double k = c.r2 / c.r1;
        const auto h = test::impulseResponse (*solver, 1 << 14);
        const double dc = std::real (responseAt (h, 0.0, c.sampleRate));
        // The finite open-loop gain lowers the result slightly: k = 10 and a gain of 1e5 give -10
        // / 1.00011 = -9.9989. The next check bounds the deviation from the ideal -R2/R1 by twice
        // that loss.
        EXPECT_NEAR (dc, -k / (1.0 + (1.0 + k) / c.gain), 1e-6 * k);
        EXPECT_NEAR (dc / -k, 1.0, 2.0 * (1.0 + k) / c.gain);

        // The open-loop pole of the model: tau = gain / (2 pi bandwidth), discretised by backward Euler.
        const double tau = c.bandwidthHz > 0.0 ? c.gain / (2.0 * pi * c.bandwidthHz) : 0.0;
        // Bandwidth over noise gain, 100 kHz / 11 = 9.1 kHz in the first case, is where an error
        // in the pole shows most. The model without a pole gets an ordinary frequency instead.
        const double closedLoopPole = c.bandwidthHz > 0.0 ? c.bandwidthHz / (1.0 + k) : 1000.0;
        for (double f : { 100.0, 1000.0, 5000.0, 10000.0, closedLoopPole, 0.4 * c.sampleRate })
        {
            // Backward Euler replaces s by (1 - 1/z) times the sample rate. Evaluating that
            // directly gives the exact response of the discrete model, so no warping formula is
            // needed.
            const std::complex<double> s = c.sampleRate * (1.0 - std::polar (1.0, -2.0 * pi * f / c.sampleRate));
            const std::complex<double> openLoop = c.gain / (1.0 + s * tau);
            const std::complex<double> expected = -k / (1.0 + (1.0 + k) / openLoop);
            const auto measured = responseAt (h, f, c.sampleRate);
            // The complex difference is compared, so an error in phase fails as well as one in
            // magnitude.
            EXPECT_NEAR (std::abs (measured - expected) / std::abs (expected), 0.0, 1e-4) << f;
        }
    }
}

TEST (CircuitSolverAnalytic, OpAmpRailsAndSlewRate)
{
    // Open-loop comparator clipped by its rails.
    {
        NetlistBuilder b (3, 2);
        b.input (1).opAmp (1, 0, 2);
        OpAmpModel model;
        model.limitToRails = true;
        model.railHigh = 4.5;
        model.railLow = -4.5;
        b.net.opAmps.push_back (model);
        auto solver = prepared (48000.0, b.build());
        ASSERT_TRUE (solver->isSolvable());
        double high = -100.0, low = 100.0;
        // One full period of the 100 Hz sine, so the output visits both rails.
        for (int n = 0; n < 480; ++n)
        {
            const double y = run (*solver, std::sin (2.0 * pi * 100.0 * n / 48000.0));
            ASSERT_TRUE (std::isfinite (y));
            high = std::max (high, y);
            low = std::min (low, y);
        }
        EXPECT_NEAR (high, 4.5, 0.1);
        EXPECT_NEAR (low, -4.5, 0.1);
    }
    // A follower driven by a step rises no faster than its slew rate.
    {
        NetlistBuilder b (3, 2);
        b.input (1).opAmp (1, 2, 2);
        OpAmpModel model;
        model.bandwidthHz = 1e6;
        model.slewRate = 0.05e6; // 0.05 V/us
        b.net.opAmps.push_back (model);
        const double fs = 192000.0;
        auto solver = prepared (fs, b.build());
        ASSERT_TRUE (solver->isSolvable());
        // The slew limit makes the op-amp nonlinear, which costs one port.
        EXPECT_EQ (solver->portCount(), 1);
        double previous = 0.0, steepest = 0.0, y = 0.0;
        // At 50000 V/s the 5 V step needs 100 us, or 19 samples of about 0.26 V each; the rest of
        // the 400 samples lets the output settle.
        for (int n = 0; n < 400; ++n)
        {
            y = run (*solver, 5.0);
            steepest = std::max (steepest, (y - previous) * fs);
            previous = y;
        }
        EXPECT_NEAR (y, 5.0, 1e-3);
        EXPECT_LE (steepest, model.slewRate * 1.02);
        // The lower bound proves that the step really ran into the limit, since a follower that is
        // merely slow would satisfy the upper one.
        EXPECT_GE (steepest, model.slewRate * 0.9);
    }
}

// --- transconductance amplifier: bias current times tanh (input / 2 Vt) --------

// The output current into a resistor, against the closed form with the thermal
// voltage from the physical constants at 300 K: for a bias current given from
// outside, and for one that the bias pin draws through a resistor from a supply.
TEST (CircuitSolverAnalytic, OtaOutputCurrentFollowsItsClosedForm)
{
    // Computed here as 25.852 mV, not taken from the solver, so that a wrong constant in the
    // solver cannot cancel out.
    const double thermal = 1.380649e-23 * 300.0 / 1.602176634e-19;
    const double load = 1000.0;
    const double inputs[] = { -0.3, -0.05, -0.01, 0.0, 0.004, 0.02, 0.08, 0.2 };

    for (double bias : { 1e-6, 2e-5, 4e-4 })
    {
        NetlistBuilder b (4, 3);
        b.input (1).ota (1, 0, 3, 0).resistor (3, 0, load);
        OtaModel model;
        model.externalBias = true;
        b.net.otas.push_back (model);
        auto solver = prepared (48000.0, b.build());
        ASSERT_TRUE (solver->isSolvable());
        solver->setExternalBias (0, bias);
        for (double x : inputs)
        {
            const double current = run (*solver, x) / load;
            // With 20 uA of bias and 20 mV at the input, tanh (0.387) = 0.369 gives 7.4 uA, or 7.4
            // mV across the load. At 0.3 V the amplifier is saturated and delivers practically the
            // full bias current.
            EXPECT_NEAR (current, bias * std::tanh (x / (2.0 * thermal)), 1e-6 * bias) << bias << " A, " << x << " V";
        }
    }

    for (double feed : { 1e6, 1e5, 2e4 })
    {
        NetlistBuilder b (6, 3);
        b.input (1).ota (1, 0, 3, 5).resistor (3, 0, load).supply (4, 0, 9.0).resistor (4, 5, feed);
        b.net.otas.push_back (OtaModel {});
        auto solver = prepared (48000.0, b.build());
        ASSERT_TRUE (solver->isSolvable());
        for (double x : inputs)
        {
            const double current = run (*solver, x) / load;
            // The voltage drop of the bias pin is not known beforehand, so the current is measured
            // through the feed resistor from the solved pin voltage.
            const double bias = (9.0 - solver->nodeVoltage (5)) / feed;
            // Without this floor, 40 uA for the 100k feed, a dead bias pin would pass: the next
            // check would compare zero with zero.
            EXPECT_GT (bias, 0.5 * 8.0 / feed);
            EXPECT_NEAR (current, bias * std::tanh (x / (2.0 * thermal)), 1e-6 * bias) << feed << " ohms, " << x << " V";
        }
    }
}

// --- light-dependent resistor lit by an LED: on and off times ------------------

TEST (CircuitSolverAnalytic, LdrFollowsLedWithOnAndOffTimes)
{
    struct Case { double onTime, offTime, sampleRate; };
    const Case cases[] = { { 0.0025, 0.01, 48000.0 }, { 0.005, 0.05, 96000.0 } };
    for (const auto& c : cases)
    {
        // Input -> 1k -> LED; 5 V -> LDR -> node 4 -> 10k -> ground.
        NetlistBuilder b (5, 4);
        b.input (1).resistor (1, 2, 1000.0).diode (2, 0).supply (3, 0, 5.0).photoresistor (3, 4).resistor (4, 0, 10000.0);
        b.net.diodes.push_back ({ 1e-18, 2.0 });
        PhotocellModel cell;
        cell.onTime = c.onTime;
        cell.offTime = c.offTime;
        cell.curve = { { 1e-5, 200e3 }, { 1e-3, 5e3 }, { 1e-2, 800.0 } };
        b.net.photocells.push_back (cell);
        auto solver = prepared (c.sampleRate, b.build());
        ASSERT_TRUE (solver->isSolvable());
        ASSERT_EQ (solver->deviceGroupCount(), 2);
        // With no input the LED is off and the cell has its dark resistance, which forms a divider
        // with the 10k.
        EXPECT_NEAR (solver->nodeVoltage (4), 5.0 * 10e3 / (10e3 + cell.darkOhms), 1e-6);

        auto light = [&] {
            // Reads the light level from a snapshot of the solver's state; index 1 is the cell's
            // device group, index 0 the LED's.
            CircuitSolverState state;
            solver->saveState (state);
            return state.lightLevels[1];
        };
        const int onSamples = (int) std::lround (c.onTime * c.sampleRate);
        const int offSamples = (int) std::lround (c.offTime * c.sampleRate);

        double ledCurrent = 0.0;
        int crossed = -1;
        // Twenty time constants leave exp (-20) = 2e-9 of the step, well under the 1e-6 asked of
        // the final light level below.
        for (int n = 0; n < 20 * onSamples; ++n)
        {
            const double before = light();
            const double y = run (*solver, 5.0);
            ledCurrent = solver->portCurrent (0);
            // The cell's resistance acts from the sample after the light changed.
            const double expected = 5.0 * 10e3 / (10e3 + photocellResistance (cell, before));
            ASSERT_NEAR (y, expected, 1e-6 * 5.0) << n;
            // The on time counts as reached at 1 - 1/e = 63.2 % of the final level. Since n starts
            // at zero, n + 1 is the number of samples processed: 120 for 2.5 ms at 48 kHz.
            if (crossed < 0 && light() >= (1.0 - std::exp (-1.0)) * ledCurrent)
                crossed = n + 1;
        }
        EXPECT_NEAR (ledCurrent, (5.0 - solver->portVoltage (0)) / 1000.0, 1e-9);
        EXPECT_NEAR (crossed, onSamples, 1);
        EXPECT_NEAR (light() / ledCurrent, 1.0, 1e-6);

        const double lit = light();
        crossed = -1;
        for (int n = 0; n < 3 * offSamples; ++n)
        {
            run (*solver, 0.0);
            // Decay is timed to 1/e = 36.8 % of the lit level, so three off times are ample for
            // the crossing to fall inside the loop.
            if (crossed < 0 && light() <= std::exp (-1.0) * lit)
                crossed = n + 1;
        }
        EXPECT_NEAR (crossed, offSamples, 1);
    }
}
// The cell's conductance follows its curve at every light level the LED gives it, as the
// light sweeps up and down across the curve's segments slowly (a tremolo's lamp) and
// jumps (a pulse), over many seconds.
TEST (CircuitSolverAnalytic, LdrConductanceFollowsItsCurveAtEveryLightLevel)
{
    NetlistBuilder b (5, 4);
    b.input (1).resistor (1, 2, 1000.0).diode (2, 0).supply (3, 0, 5.0).photoresistor (3, 4).resistor (4, 0, 10000.0);
    b.net.diodes.push_back ({ 1e-18, 2.0 });
    PhotocellModel cell;
    cell.onTime = 0.004;
    cell.offTime = 0.02;
    cell.curve = { { 1e-5, 1e6 }, { 1e-4, 1.5e5 }, { 1e-3, 1.5e4 }, { 1e-2, 2e3 } };
    b.net.photocells.push_back (cell);
    auto solver = prepared (96000.0, b.build());
    ASSERT_TRUE (solver->isSolvable());
    // A reference into the solver, so the light level and conductance read after each sample are
    // the current ones without copying the whole state.
    const auto& g = solver->deviceGroup (1);
    ASSERT_EQ (g.type, groupPhotoresistor);

    double worst = 0.0;
    int lit = 0;
    for (int n = 0; n < 20 * 96000; ++n)
    {
        const double t = n / 96000.0;
        // A 3 Hz swing from dark to 20 mA, and every second a 5 ms pulse to 30 mA.
        const double x = std::fmod (t, 1.0) < 0.005 ? 32.0 : 22.0 * std::pow (std::sin (pi * 3.0 * t), 2.0);
        run (*solver, x);
        // The conductance already belongs to the light level of the same sample, ready for the
        // next one. The resistance is floored at 1 ohm before the division.
        const double expected = 1.0 / std::max (1.0, photocellResistance (cell, g.lightLevel));
        worst = std::max (worst, std::abs (g.conductance - expected) / expected);
        // Counts samples with the light strictly inside the curve's end points; more than one
        // second of the twenty is required, so that the test cannot pass on the flat ends alone.
        lit += g.lightLevel > 1e-5 && g.lightLevel < 1e-2 ? 1 : 0;
    }
    EXPECT_LT (worst, 1e-12);
    EXPECT_GT (lit, 96000) << "the light swept the curve's segments";
}

} // namespace
} // namespace quarn::ampsim
