#include <gtest/gtest.h>

#include "ampsim/pedals/NetlistBuilder.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace quarn::ampsim
{
namespace
{
using test::NetlistBuilder;
using test::prepared;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

double run (CircuitSolver& solver, double x) { return solver.processSample ({ &x, 1 }); }

NetlistBuilder clipper()
{
    auto b = NetlistBuilder (4, 3).input (1).resistor (1, 2, 1e4).capacitor (2, 3, 1e-7).diode (3, 0).diode (0, 3)
                 .resistor (3, 0, 1e5);
    b.net.diodes.push_back ({});
    return b;
}

TEST (CircuitSolverRun, InitialValuesStartASupplyRamp)
{
    for (double fs : { 48000.0, 96000.0 })
    {
        auto b = NetlistBuilder (4, 2).supply (1, 0, 2.0).resistor (1, 2, 1e3).resistor (2, 0, 1e3).capacitor (3, 0, 1e-6)
                     .resistor (3, 0, 1e3);
        b.net.initialValues.push_back ({ 3, 0.5 });
        auto solver = prepared (fs, b.build());
        ASSERT_TRUE (solver->isSolvable());
        const int n = (int) (0.01 * fs);
        EXPECT_EQ (solver->rampSamplesLeft(), n);
        for (int k = 1; k <= n + 5; ++k)
            ASSERT_NEAR (run (*solver, 0.0), 1.0 * std::min (k, n) / n, 1e-9) << k;
        EXPECT_EQ (solver->rampSamplesLeft(), 0);
    }

    // Without initial values there is no ramp and the first sample makes no prediction.
    auto plain = prepared (48000.0, clipper().build());
    EXPECT_EQ (plain->rampSamplesLeft(), 0);
    EXPECT_FALSE (plain->lastSampleConverged());
}

TEST (CircuitSolverRun, InitialValueSetsTheCapacitorVoltage)
{
    // The capacitor starts at 1 V, as if at rest, and discharges through 1k (tau 1 ms):
    // the first step sees no capacitor current, the later ones are trapezoidal.
    auto b = NetlistBuilder (2, 1).capacitor (1, 0, 1e-6).resistor (1, 0, 1e3);
    b.net.initialValues.push_back ({ 0, 1.0 });
    const double fs = 48000.0;
    auto solver = prepared (fs, b.build());
    const double g = 2.0 * fs * 1e-6, load = 1e-3;
    double expected = g / (g + load);
    for (int k = 1; k <= 48; ++k)
    {
        ASSERT_NEAR (run (*solver, 0.0), expected, 1e-9) << k;
        expected *= (g - load) / (g + load);
    }
    EXPECT_NEAR (expected, std::exp (-1.0), 0.01);
}

TEST (CircuitSolverRun, InputsBeyondTheThirdAreIgnored)
{
    // Three inputs summed through equal resistors.
    NetlistBuilder b (5, 4);
    for (int k = 1; k <= 3; ++k)
        b.input (k).resistor (k, 4, 3e3);
    auto solver = prepared (48000.0, b.build());
    const double four[4] = { 1.0, 2.0, 3.0, 100.0 };
    EXPECT_NEAR (solver->processSample (four), 2.0, 1e-8);
    EXPECT_NEAR (solver->processSample ({}), 0.0, 1e-12);
    const double one[1] = { 3.0 };
    EXPECT_NEAR (solver->processSample (one), 1.0, 1e-8);
    EXPECT_NEAR (solver->processSingleInput (6.0f), 2.0f, 1e-6f);
}

TEST (CircuitSolverRun, ExternalBiasDrivesTheOtaCell)
{
    // External-bias OTA with a linear cell feeding 10k: out = 10k x k x Ib x vin.
    NetlistBuilder b (4, 3);
    b.input (1).resistor (1, 0, 1e3).resistor (3, 0, 1e4).ota (1, 0, 3, 0);
    OtaModel model;
    model.externalBias = true;
    model.cellOhms = 1000.0;
    b.net.otas.push_back (model);
    auto solver = prepared (48000.0, b.build());
    ASSERT_TRUE (solver->isSolvable());
    const double gain = 2.0 / (model.cellOhms * model.cellAmps);
    solver->setExternalBias (0, 1e-5);
    EXPECT_NEAR (run (*solver, 0.01), 1e4 * gain * 1e-5 * 0.01, 1e-9);
    solver->setExternalBias (0, -1.0);
    EXPECT_NEAR (run (*solver, 0.01), 0.0, 1e-15);
    solver->setExternalBias (1, 1.0); // no second OTA: ignored
    solver->setExternalBias (-1, 1.0);
    EXPECT_NEAR (run (*solver, 0.01), 0.0, 1e-15);

    // All at once: counts beyond the circuit's OTAs reach only those it has.
    solver->setExternalBiases (3, 2e-5);
    EXPECT_NEAR (run (*solver, 0.01), 1e4 * gain * 2e-5 * 0.01, 1e-9);
    solver->setExternalBiases (0, 1e-5);
    EXPECT_NEAR (run (*solver, 0.01), 1e4 * gain * 2e-5 * 0.01, 1e-9);
    solver->setExternalBiases (1, nan);
    EXPECT_NEAR (run (*solver, 0.01), 0.0, 1e-15);
}

TEST (CircuitSolverRun, SnapshotRestoresTheDynamicState)
{
    auto b = clipper();
    b.net.initialValues.push_back ({ 2, 0.3 });
    auto solver = prepared (48000.0, b.build());
    ASSERT_GT (solver->rampSamplesLeft(), 0);
    CircuitSolverState rampState;
    solver->saveState (rampState);
    auto signal = [] (int n) { return 2.0 * std::sin (2.0 * std::numbers::pi * 440.0 * n / 48000.0); };
    for (int n = 0; n < 600; ++n)
        run (*solver, signal (n));
    CircuitSolverState state;
    solver->saveState (state);
    std::vector<double> first;
    for (int n = 600; n < 1600; ++n)
        first.push_back (run (*solver, signal (n)));
    solver->restoreState (state);
    for (int n = 600; n < 1600; ++n)
        ASSERT_NEAR (run (*solver, signal (n)), first[(size_t) n - 600], 2e-5) << n;

    // A snapshot taken while the supplies ramped restores without the ramp.
    solver->solveOperatingPoint();
    ASSERT_GT (solver->rampSamplesLeft(), 0);
    solver->restoreState (rampState);
    EXPECT_EQ (solver->rampSamplesLeft(), 0);
}

TEST (CircuitSolverRun, BadInputsAndBurstsNeverLeaveNonFiniteOutput)
{
    auto solver = prepared (48000.0, clipper().build());
    auto linear = prepared (48000.0, NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).capacitor (2, 0, 1e-7).build());
    const double inputs[] = { 0.0, 1.0, nan, 0.5, inf, -inf, 1e6, -1e6, 0.0, 0.0, 1e-310, 0.2 };
    for (auto* s : { solver.get(), linear.get() })
    {
        for (int round = 0; round < 50; ++round)
            for (double x : inputs)
            {
                const double y = run (*s, x);
                ASSERT_TRUE (std::isfinite (y)) << x;
            }
        EXPECT_TRUE (s->isSolvable());
        // Back to normal playing afterwards.
        double y = 0.0;
        for (int n = 0; n < 4800; ++n)
            y = run (*s, 0.0);
        EXPECT_NEAR (y, 0.0, 1e-3);

        // Absurd levels charge the capacitors for a long time, but nothing turns non-finite.
        for (double x : { 1e300, -1e308, 1e300, 0.0 })
            for (int n = 0; n < 200; ++n)
                ASSERT_TRUE (std::isfinite (run (*s, x))) << x;
    }
}

TEST (CircuitSolverRun, NonConvergingCircuitTakesTheFallbackPath)
{
    // A diode with a negative saturation current is a negative resistance: Newton cannot always
    // find its solution, and the sample goes on with the best iterate.
    auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).diode (2, 0);
    b.net.diodes.push_back ({ -1e-12, 1.0 });
    auto solver = prepared (48000.0, b.build());
    ASSERT_TRUE (solver->isSolvable());
    int failed = 0;
    for (int n = 0; n < 4800; ++n)
    {
        const double x = 5.0 * std::sin (2.0 * std::numbers::pi * 100.0 * n / 48000.0);
        const double y = run (*solver, x);
        ASSERT_TRUE (std::isfinite (y));
        ASSERT_LE (std::abs (y), 10.0);
        failed += solver->lastSampleConverged() ? 0 : 1;
    }
    EXPECT_GT (failed, 100);
    EXPECT_TRUE (solver->isSolvable());
}

TEST (CircuitSolverRun, NothingAllocatesAfterPrepare)
{
    // Transistor stage, clipping pair, op-amp buffer with slew and rails, an LDR, a pot, an OTA
    // with external bias, and a negative-resistance diode that forces the fallbacks.
    NetlistBuilder b (12, 8);
    b.input (1).supply (7, 0, 9.0).resistor (1, 2, 1e4).capacitor (2, 3, 1e-7).resistor (7, 3, 470e3)
        .resistor (3, 0, 100e3).bjt (4, 3, 5).resistor (7, 4, 10e3).resistor (5, 0, 1e3).capacitor (4, 6, 1e-6)
        .diode (6, 0).diode (0, 6).pot (6, 0, 10, 1e5, 0, taperAudio).opAmp (10, 8, 8).resistor (7, 9, 1e4)
        .diode (9, 0, 1).photoresistor (8, 0).resistor (8, 11, 1e3).diode (11, 0, 2).ota (8, 0, 11, 0);
    b.net.diodes = { {}, { 1e-15, 2.0 }, { -1e-12, 1.0 } };
    b.net.transistors.push_back ({});
    OpAmpModel op;
    op.bandwidthHz = 1e6;
    op.slewRate = 1e6;
    op.limitToRails = true;
    b.net.opAmps.push_back (op);
    PhotocellModel cell;
    cell.source = 2;
    cell.curve = { { 1e-4, 1e5 }, { 1e-2, 1e3 } };
    b.net.photocells.push_back (cell);
    OtaModel ota;
    ota.externalBias = true;
    b.net.otas.push_back (ota);
    auto solver = prepared (48000.0, b.build());
    ASSERT_TRUE (solver->isSolvable());
    CircuitSolverState state;

    const size_t allocations = quarn::test::countAllocations ([&] {
        int failed = 0;
        for (int n = 0; n < 4800; ++n)
        {
            const double x = (n / 480) % 2 == 0 ? 0.0 : 3.0 * std::sin (0.03 * n);
            const double y = n == 2000 ? run (*solver, nan) : run (*solver, x);
            failed += std::isfinite (y) && solver->lastSampleConverged() ? 0 : 1;
            if (n % 100 == 0)
            {
                const float controls[6] = { (float) (n % 1000) / 1000.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
                solver->setControls (controls);
                solver->setExternalBias (0, 1e-5 * (n % 300));
            }
            if (n == 1000)
                solver->saveState (state);
            if (n == 3000)
                solver->restoreState (state);
        }
        const double dc[2] = { 0.1, 0.2 };
        solver->settle (dc);
        solver->solveOperatingPoint();
        EXPECT_GT (failed, 0);
    });
    EXPECT_EQ (allocations, 0u);
}

TEST (CircuitSolverRun, PathologicalPartValuesStayFinite)
{
    struct Case
    {
        const char* name;
        std::function<void (NetlistBuilder&)> spoil;
    };
    // Base circuit: input, 10k, 100n coupling, an NPN stage, a clipping pair, an op-amp buffer, an LDR.
    auto base = [] {
        NetlistBuilder b (10, 8);
        b.input (1).supply (7, 0, 9.0).resistor (1, 2, 1e4).capacitor (2, 3, 1e-7).resistor (7, 3, 470e3)
            .resistor (3, 0, 100e3).bjt (4, 3, 5).resistor (7, 4, 10e3).resistor (5, 0, 1e3).capacitor (4, 6, 1e-6)
            .diode (6, 0).diode (0, 6).resistor (6, 0, 1e5).opAmp (6, 8, 8).resistor (7, 9, 1e4).diode (9, 0, 1).photoresistor (8, 0)
            .inductor (8, 0, 0.5);
        b.net.diodes = { {}, { 1e-15, 2.0 } };
        b.net.transistors.push_back ({});
        OpAmpModel op;
        op.bandwidthHz = 1e6;
        op.slewRate = 1e6;
        op.limitToRails = true;
        b.net.opAmps.push_back (op);
        PhotocellModel cell;
        cell.source = 2;
        cell.curve = { { 1e-4, 1e5 }, { 1e-2, 1e3 } };
        b.net.photocells.push_back (cell);
        return b;
    };
    auto element = [] (NetlistBuilder& b, int index) -> CircuitElement& { return b.net.elements[(size_t) index]; };
    const double values[] = { 0.0, -1.0, nan, inf, 1e300, 1e-300, -1e300 };
    std::vector<Case> cases;
    for (double v : values)
    {
        cases.push_back ({ "resistor", [=] (NetlistBuilder& b) { element (b, 2).value = v; } });
        cases.push_back ({ "capacitor", [=] (NetlistBuilder& b) { element (b, 3).value = v; } });
        cases.push_back ({ "inductor", [=] (NetlistBuilder& b) { element (b, 17).value = v; } });
        cases.push_back ({ "supply", [=] (NetlistBuilder& b) { element (b, 1).value = v; } });
        cases.push_back ({ "diode is", [=] (NetlistBuilder& b) { b.net.diodes[0].is = v; } });
        cases.push_back ({ "diode emission", [=] (NetlistBuilder& b) { b.net.diodes[0].emission = v; } });
        cases.push_back ({ "beta", [=] (NetlistBuilder& b) { b.net.transistors[0].betaF = v; } });
        cases.push_back ({ "transistor is", [=] (NetlistBuilder& b) { b.net.transistors[0].is = v; } });
        cases.push_back ({ "op-amp gain", [=] (NetlistBuilder& b) { b.net.opAmps[0].gain = v; } });
        cases.push_back ({ "op-amp bandwidth", [=] (NetlistBuilder& b) { b.net.opAmps[0].bandwidthHz = v; } });
        cases.push_back ({ "op-amp slew", [=] (NetlistBuilder& b) { b.net.opAmps[0].slewRate = v; } });
        cases.push_back ({ "op-amp rail", [=] (NetlistBuilder& b) { b.net.opAmps[0].railHigh = v; } });
        cases.push_back ({ "cell on time", [=] (NetlistBuilder& b) { b.net.photocells[0].onTime = v; } });
        cases.push_back ({ "cell dark", [=] (NetlistBuilder& b) { b.net.photocells[0].darkOhms = v; } });
        cases.push_back ({ "cell curve", [=] (NetlistBuilder& b) { b.net.photocells[0].curve[1].second = v; } });
    }

    int solvable = 0;
    for (const auto& c : cases)
    {
        auto b = base();
        c.spoil (b);
        auto solver = prepared (48000.0, b.build());
        solvable += solver->isSolvable() ? 1 : 0;
        for (int n = 0; n < 960; ++n)
        {
            const double x = (n / 240) % 2 == 0 ? 0.0 : 4.0 * std::sin (0.05 * n);
            const double y = run (*solver, x);
            ASSERT_TRUE (std::isfinite (y)) << c.name << " sample " << n;
        }
        CircuitSolverState state;
        solver->saveState (state);
        for (double s : state.reactiveStates)
            ASSERT_TRUE (std::isfinite (s)) << c.name;
        for (double l : state.lightLevels)
            ASSERT_TRUE (std::isfinite (l)) << c.name;
    }
    EXPECT_GT (solvable, (int) cases.size() / 2);
}

// Five directly coupled transistor stages with feedback from the last to the first: one
// solve block of ten ports, whose transistors the fast solve evaluates side by side (a
// full vector and one more). Driven hard, it plays as the plain solve does.
TEST (CircuitSolverRun, CoupledTransistorStagesPlayAsThePlainSolve)
{
    // Supply node 1, input node 2; stage k has base 3 + 3k, collector 4 + 3k, emitter 5 + 3k.
    auto b = NetlistBuilder (18, 16).supply (1, 0, 9.0).input (2).resistor (2, 3, 1e4);
    for (int k = 0; k < 5; ++k)
    {
        const int base = 3 + 3 * k, collector = base + 1, emitter = base + 2;
        b.bjt (collector, base, emitter, k % 2).resistor (1, collector, 4.7e3).resistor (emitter, 0, 1e3)
            .capacitor (emitter, 0, 1e-6).resistor (1, base, 4.7e5).resistor (base, 0, 1e5);
        if (k < 4)
            b.resistor (collector, base + 3, 4.7e5);
    }
    b.resistor (16, 3, 1e6);
    b.net.transistors.push_back ({});
    b.net.transistors.push_back ({ false, 5e-12, 80.0, 3.0, 1.2, 2e-7 });

    auto play = [&] (bool plain) {
        CircuitSolver::setPlainSolveForNewSolvers (plain);
        auto solver = prepared (96000.0, b.net);
        CircuitSolver::setPlainSolveForNewSolvers (false);
        EXPECT_EQ (solver->solveBlockCount(), 1);
        EXPECT_EQ (solver->solveBlockPortCount (0), 10);
        std::vector<double> out;
        for (int n = 0; n < 4800; ++n)
            out.push_back (run (*solver, 0.5 * std::sin (2.0 * std::numbers::pi * 500.0 * n / 96000.0)));
        return out;
    };
    const auto fast = play (false), plain = play (true);
    double error = 0.0, signal = 0.0, mean = 0.0;
    for (double y : plain)
        mean += y / (double) plain.size();
    for (size_t n = 0; n < plain.size(); ++n)
    {
        error += (fast[n] - plain[n]) * (fast[n] - plain[n]);
        signal += (plain[n] - mean) * (plain[n] - mean);
    }
    EXPECT_GT (signal, 2.5e-3 * (double) plain.size()); // 50 mV RMS and more: driven into its nonlinear range
    EXPECT_LT (error / signal, 1e-6);
}

// Blocks of one or two junction ports (the fast solve's direct two-by-two steps), driven
// hard through their knees by a sweep that also jumps: each sample stays within 2e-6 V
// of the plain solve's, well within the ports' tolerance of 1e-5 V.
TEST (CircuitSolverRun, SmallJunctionBlocksPlayEachSampleAsThePlainSolve)
{
    auto transistorStage = [] (int model) {
        // Supply node 1, input node 2, base 3, collector 4 (the output), emitter 5.
        auto b = NetlistBuilder (6, 4).supply (1, 0, model == 2 ? -9.0 : 9.0).input (2).capacitor (2, 3, 1e-6)
                     .resistor (1, 3, 4.7e5).resistor (3, 0, 1e5).bjt (4, 3, 5, model).resistor (1, 4, 4.7e3)
                     .resistor (5, 0, 1e3);
        b.net.transistors.push_back ({});
        b.net.transistors.push_back ({ false, 5e-12, 80.0, 3.0, 1.2, 2e-7 }); // leaky
        b.net.transistors.push_back ({ true, 2e-14, 120.0, 2.0, 1.0, 0.0 });
        return b;
    };
    auto clipper = [] (bool pair) {
        auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 4.7e3).diode (2, 0);
        if (pair)
            b.diode (0, 2);
        b.net.diodes.push_back ({ 2.52e-9, 1.752 });
        return b;
    };
    auto jfetStage = [] (bool pChannel) {
        // Supply node 1, input node 2, gate 3 (swung past pinch-off and into conduction),
        // drain 4 (the output), source 5.
        auto b = NetlistBuilder (6, 4).supply (1, 0, pChannel ? -9.0 : 9.0).input (2).capacitor (2, 3, 1e-6)
                     .resistor (3, 0, 1e6).jfet (4, 3, 5).resistor (1, 4, 4.7e3).resistor (5, 0, 1e3);
        b.net.jfets.push_back ({ pChannel, pChannel ? 3.0 : -3.0, 0.005, 0.01, 1e-14 });
        return b;
    };
    // A JFET as a variable resistor: its drain (the output) swung either side of its
    // source, so that the channel runs both ways and the gate-drain junction conducts.
    auto jfetResistor = [] {
        auto b = NetlistBuilder (5, 2).input (1).resistor (1, 2, 1e3).jfet (2, 3, 0).supply (4, 0, -3.0).resistor (4, 3, 1e6);
        b.net.jfets.push_back ({ false, -3.9, 0.0075, 0.01, 1e-14 });
        return b;
    };
    struct Case
    {
        const char* name;
        NetlistBuilder builder;
        int ports;
    };
    const Case cases[] = { { "diode", clipper (false), 1 },
                           { "diode pair", clipper (true), 1 },
                           { "npn stage", transistorStage (0), 2 },
                           { "leaky npn stage", transistorStage (1), 2 },
                           { "pnp stage", transistorStage (2), 2 },
                           { "n-channel JFET stage", jfetStage (false), 2 },
                           { "p-channel JFET stage", jfetStage (true), 2 },
                           { "JFET resistor", jfetResistor(), 2 } };
    for (const auto& c : cases)
    {
        auto play = [&] (bool plain) {
            CircuitSolver::setPlainSolveForNewSolvers (plain);
            auto solver = prepared (48000.0, c.builder.net);
            CircuitSolver::setPlainSolveForNewSolvers (false);
            EXPECT_EQ (solver->solveBlockCount(), 1) << c.name;
            EXPECT_EQ (solver->solveBlockPortCount (0), c.ports) << c.name;
            std::vector<double> out;
            for (int n = 0; n < 4800; ++n)
            {
                const double x = 2.0 * std::sin (2.0 * std::numbers::pi * 700.0 * n / 48000.0) + (n % 331 == 0 ? 1.5 : 0.0);
                out.push_back (run (*solver, x));
            }
            return out;
        };
        const auto fast = play (false), plain = play (true);
        double largest = 0.0, swing = 0.0;
        for (size_t n = 0; n < plain.size(); ++n)
        {
            largest = std::max (largest, std::abs (fast[n] - plain[n]));
            swing = std::max (swing, std::abs (plain[n] - plain[0]));
        }
        EXPECT_GT (swing, 0.3) << c.name; // driven through the knee, not near one point
        EXPECT_LT (largest, 2e-6) << c.name;
    }
}

// Blocks of three ports whose junctions an attack throws far beyond their knees (a
// transistor stage whose collector a diode pair clips): the Newton steps that bring
// them back end on the plain solve's answer: each sample of the second half (the
// first is the supply's settling) within 3e-3 V of it. A convergence claimed too
// early, after a step across a knee, once left samples 6 to 14 mV off.
TEST (CircuitSolverRun, JunctionsThrownBeyondTheirKneesPlayAsThePlainSolve)
{
    auto clippedStage = [] (int model) {
        // Supply node 1, input node 2, base 3, collector 4 (the output), emitter 5, the
        // pair's far side 6, held by a capacitor.
        auto b = NetlistBuilder (7, 4).supply (1, 0, model == 1 ? -9.0 : 9.0).input (2).resistor (2, 3, 1e4)
                     .resistor (1, 3, 4.7e5).resistor (3, 0, 1e5).bjt (4, 3, 5, model).resistor (1, 4, 4.7e3)
                     .resistor (5, 0, 470.0).diode (4, 6).diode (6, 4).capacitor (6, 0, 1e-5);
        b.net.diodes.push_back ({ 2.52e-9, 1.752 });
        b.net.transistors.push_back ({});
        b.net.transistors.push_back ({ true, 2e-14, 120.0, 2.0, 1.0, 0.0 });
        return b;
    };
    for (int model : { 0, 1 })
    {
        const auto builder = clippedStage (model);
        auto play = [&] (bool plain) {
            CircuitSolver::setPlainSolveForNewSolvers (plain);
            auto solver = prepared (48000.0, builder.net);
            CircuitSolver::setPlainSolveForNewSolvers (false);
            EXPECT_EQ (solver->solveBlockCount(), 1) << model;
            EXPECT_EQ (solver->solveBlockPortCount (0), 3) << model;
            std::vector<double> out;
            for (int n = 0; n < 9600; ++n)
            {
                // Plucks: a decaying tone that starts again at full level every 331 samples.
                const int k = n % 331;
                const double x = 1.5 * std::exp (-k / 120.0) * std::sin (2.0 * std::numbers::pi * 440.0 * n / 48000.0 + 1.0) + (k == 0 ? 1.0 : 0.0);
                out.push_back (run (*solver, x));
            }
            return out;
        };
        const auto fast = play (false), plain = play (true);
        double largest = 0.0, low = plain.back(), high = plain.back();
        for (size_t n = 4800; n < plain.size(); ++n)
        {
            largest = std::max (largest, std::abs (fast[n] - plain[n]));
            low = std::min (low, plain[n]);
            high = std::max (high, plain[n]);
        }
        EXPECT_GT (high - low, 0.8) << model; // clipped both ways
        EXPECT_LT (largest, 3e-3) << model;
    }
}
// Ladders of clipping diodes and capacitors from one port to the solver's limits (32
// ports, 16 reactive elements and a probe): with every size of the per-sample products
// the output and the probe follow the plain solve's to an error-to-signal ratio below 1e-9.
TEST (CircuitSolverRun, DiodeLaddersOfEverySizePlayAsThePlainSolve)
{
    struct Case
    {
        int diodes, capacitors;
        bool probe;
    };
    const Case cases[] = { { 1, 1, false }, { 2, 0, true }, { 5, 3, false }, { 9, 7, true },
                           { 13, 16, false }, { 20, 2, true }, { 32, 16, true } };
    for (const auto& c : cases)
    {
        // Input node 1; rung k at node k + 2, its diode to ground, a capacitor across the first ones.
        auto b = NetlistBuilder (c.diodes + 2, c.diodes + 1).input (1).resistor (1, 2, 1e3);
        for (int k = 0; k < c.diodes; ++k)
        {
            b.diode (k + 2, 0);
            if (k > 0)
                b.resistor (k + 1, k + 2, 2.2e3);
        }
        for (int k = 0; k < c.capacitors; ++k)
            b.capacitor (k % c.diodes + 2, 0, 1e-8 * (k + 1));
        b.net.probe = c.probe ? c.diodes / 2 + 2 : -1;
        b.net.diodes.push_back ({});
        const auto name = std::to_string (c.diodes) + " diodes, " + std::to_string (c.capacitors) + " capacitors";
        auto play = [&] (bool plain) {
            CircuitSolver::setPlainSolveForNewSolvers (plain);
            auto solver = prepared (48000.0, b.net);
            CircuitSolver::setPlainSolveForNewSolvers (false);
            EXPECT_EQ (solver->portCount(), c.diodes) << name;
            EXPECT_EQ (solver->reactiveCount(), c.capacitors) << name;
            std::vector<double> out;
            for (int n = 0; n < 2400; ++n)
            {
                const double x = 3.0 * std::sin (2.0 * std::numbers::pi * 300.0 * n / 48000.0);
                out.push_back (run (*solver, x));
                out.push_back (solver->probeVoltage());
            }
            return out;
        };
        const auto fast = play (false), plain = play (true);
        double error = 0.0, signal = 0.0;
        for (size_t n = 0; n < plain.size(); ++n)
        {
            error += (fast[n] - plain[n]) * (fast[n] - plain[n]);
            signal += plain[n] * plain[n];
        }
        EXPECT_GT (signal, 0.01 * (double) plain.size()) << name;
        EXPECT_LT (error / signal, 1e-9) << name;
    }
}

// Op-amp stages limited to their rails: alone, with a fixed-gain transconductance cell
// in the feedback path, and behind an emitter follower (one block with the clamp): a
// swell from small signals, where the clamps conduct nothing, into the rails and back.
// Each sample within 1e-6 V of the plain solve's (3e-6 V behind the transistor, whose
// Newton steps end below 3e-5 V): the clamp alone throughout; the others
// until the rails are first reached (on them the loop through the clamp makes both
// solves' tolerances felt), and within the plain solve's range after.
TEST (CircuitSolverRun, RailLimitedStagesPlayAsThePlainSolve)
{
    enum Kind { alone, cell, follower };
    // Rail 1, bias 2 (4.2 V), input 3, summing node 5, output 6; the follower's base 7, emitter 8.
    auto stage = [] (Kind kind) {
        auto b = NetlistBuilder (kind == follower ? 9 : 7, 6).supply (1, 0, 8.4).resistor (1, 2, 1e4).resistor (2, 0, 1e4)
                     .capacitor (2, 0, 1e-5).input (3);
        if (kind == follower)
        {
            b.resistor (1, 7, 1e5).resistor (7, 0, 1.2e5).capacitor (3, 7, 1e-6).bjt (1, 7, 8).resistor (8, 0, 1e4).capacitor (8, 4, 1e-6);
            b.net.transistors.push_back ({});
        }
        else
            b.capacitor (3, 4, 1e-6);
        b.resistor (4, 5, 2.2e4).opAmp (2, 5, 6).resistor (6, 5, kind == cell ? 4.7e6 : 4.7e4);
        b.net.opAmps.push_back ({ 1e5, true, 7.4, 1.0 });
        if (kind == cell)
        {
            b.ota (6, 2, 5, 0);
            OtaModel model;
            model.externalBias = true;
            model.cellOhms = 2e4;
            b.net.otas.push_back (model);
        }
        return b;
    };
    for (Kind kind : { alone, cell, follower })
    {
        const auto builder = stage (kind);
        auto play = [&] (bool plain) {
            CircuitSolver::setPlainSolveForNewSolvers (plain);
            auto solver = prepared (96000.0, builder.net);
            CircuitSolver::setPlainSolveForNewSolvers (false);
            EXPECT_EQ (solver->solveBlockCount(), 1) << kind;
            EXPECT_EQ (solver->solveBlockPortCount (0), kind == alone ? 1 : 3) << kind;
            if (kind == cell)
            {
                solver->setExternalBiases (1, 1.2e-5);
                solver->solveOperatingPoint();
            }
            std::vector<double> out;
            for (int n = 0; n < 19200; ++n)
            {
                const double swell = std::sin (std::numbers::pi * n / 19200.0);
                out.push_back (run (*solver, 2.0 * swell * swell * std::sin (2.0 * std::numbers::pi * 440.0 * n / 96000.0)));
            }
            return out;
        };
        const auto fast = play (false), plain = play (true);
        size_t railed = plain.size();
        for (size_t n = 0; n < plain.size() && railed == plain.size(); ++n)
            if (std::abs (plain[n] - 4.2) > 1.35)
                railed = n;
        double largest = 0.0, low = plain.back(), high = plain.back(), fastLow = low, fastHigh = high;
        for (size_t n = 0; n < plain.size(); ++n)
        {
            if (kind == alone || n < railed)
                largest = std::max (largest, std::abs (fast[n] - plain[n]));
            low = std::min (low, plain[n]);
            high = std::max (high, plain[n]);
            fastLow = std::min (fastLow, fast[n]);
            fastHigh = std::max (fastHigh, fast[n]);
        }
        EXPECT_GT (railed, 2000u) << kind; // a long linear stretch first
        EXPECT_LT (low, 1.2) << kind;      // then on both rails
        EXPECT_GT (high, 7.2) << kind;
        EXPECT_LT (largest, kind == follower ? 3e-6 : 1e-6) << kind; // the transistor's Newton steps end below 3e-5 V
        EXPECT_GT (fastLow, low - 0.05) << kind;
        EXPECT_LT (fastHigh, high + 0.05) << kind;
    }
}
} // namespace
} // namespace quarn::ampsim
