/*
 * Checks how a CircuitSolver takes in a netlist: which ones it refuses, how op-amps, pots and
 * diode pairs are rewritten, and what survives a control change or a copy. The tests assemble a
 * netlist with NetlistBuilder, pass it to prepared(), then inspect the solver or feed it samples
 * through run(). Device models are pushed onto b.net by hand before build(), because elements
 * refer to them by index. A refused netlist raises no error: isSolvable() turns false and the
 * output stays at exactly 0.
 */
#include <gtest/gtest.h>

#include "ampsim/pedals/NetlistBuilder.h"

#include <cmath>
#include <functional>
#include <limits>

namespace quarn::ampsim
{
namespace
{
using test::NetlistBuilder;
using test::prepared;

// Passes a view of one value, whatever the number of inputs in the netlist, so the 3-input case
// below also covers having fewer values than inputs. The view points at the parameter x and must
// not be used after the call.
double run (CircuitSolver& solver, double x) { return solver.processSample ({ &x, 1 }); }

// A chain of resistors over nodes 1..n-1 fed by one supply.
NetlistBuilder resistorChain (int nodes)
{
    NetlistBuilder b (nodes, nodes - 1);
    b.supply (1, 0, 1.0);
    for (int k = 1; k + 1 < nodes; ++k)
        b.resistor (k, k + 1, 1000.0);
    // Closes the loop to ground so that current flows. A chain of 4 nodes has three equal
    // resistors, which puts its output, node 3, at 1/3 V.
    b.resistor (nodes - 1, 0, 1000.0);
    return b;
}

NetlistBuilder withDiodes (int count)
{
    // The diodes all point the same way between the same nodes, so none can merge into an
    // antiparallel pair and the port count equals the diode count.
    NetlistBuilder b (3, 2);
    b.input (1).resistor (1, 2, 1000.0);
    for (int k = 0; k < count; ++k)
        b.diode (2, 0);
    // One model is enough, since the builder gives each diode model index 0.
    b.net.diodes.push_back ({});
    return b;
}

TEST (CircuitSolverSetup, LimitsRefuseOversizedNetlists)
{
    struct Case
    {
        const char* name;
        std::function<CircuitNetlist()> make;
        bool solvable;
    };
    // Limits are tested in pairs, the largest accepted size next to the smallest refused one. A
    // change to a solver limit has to move both cases of its pair.
    const std::vector<Case> cases {
        { "two nodes, no devices", [] { return NetlistBuilder (2, 1).resistor (1, 0, 10.0).build(); }, true },
        { "one node", [] { return NetlistBuilder (1, 0).build(); }, false },
        { "64 nodes", [] { return resistorChain (64).build(); }, true },
        { "65 nodes", [] { return resistorChain (65).build(); }, false },
        { "63 nodes and an op-amp", [] {
              // The op-amp needs a node of its own inside the solver, so 63 nodes grow to 64 and
              // still fit, while 64 would grow to 65.
              auto b = resistorChain (63);
              b.opAmp (1, 2, 3);
              b.net.opAmps.push_back ({});
              return b.build();
          }, true },
        { "64 nodes and an op-amp", [] {
              auto b = resistorChain (64);
              b.opAmp (1, 2, 3);
              b.net.opAmps.push_back ({});
              return b.build();
          }, false },
        { "12 sources", [] {
              NetlistBuilder b (13, 1);
              for (int k = 1; k <= 12; ++k)
                  b.supply (k, 0, k).resistor (k, 0, 100.0);
              return b.build();
          }, true },
        { "13 sources", [] {
              NetlistBuilder b (14, 1);
              for (int k = 1; k <= 13; ++k)
                  b.supply (k, 0, k).resistor (k, 0, 100.0);
              return b.build();
          }, false },
        { "12 sources and an op-amp", [] {
              // The op-amp output counts as a source too, which makes 13. The netlist has 15
              // nodes, well within the node limit, so that limit cannot be what refuses it.
              NetlistBuilder b (15, 1);
              for (int k = 1; k <= 12; ++k)
                  b.supply (k, 0, k).resistor (k, 0, 100.0);
              b.opAmp (13, 14, 14);
              b.net.opAmps.push_back ({});
              return b.build();
          }, false },
        { "3 inputs", [] {
              NetlistBuilder b (4, 1);
              for (int k = 1; k <= 3; ++k)
                  b.input (k).resistor (k, 0, 100.0);
              return b.build();
          }, true },
        { "4 inputs", [] {
              NetlistBuilder b (5, 1);
              for (int k = 1; k <= 4; ++k)
                  b.input (k).resistor (k, 0, 100.0);
              return b.build();
          }, false },
        { "16 capacitors", [] {
              auto b = resistorChain (4);
              for (int k = 0; k < 16; ++k)
                  b.capacitor (2, 0, 1e-9);
              return b.build();
          }, true },
        { "17 capacitors and inductors", [] {
              // Capacitors and inductors share one limit: 16 + 1 = 17 is refused although neither
              // kind exceeds 16 by itself.
              auto b = resistorChain (4);
              for (int k = 0; k < 16; ++k)
                  b.capacitor (2, 0, 1e-9);
              b.inductor (3, 0, 1.0);
              return b.build();
          }, false },
        { "15 capacitors and an op-amp with bandwidth", [] {
              auto b = resistorChain (4);
              for (int k = 0; k < 15; ++k)
                  b.capacitor (2, 0, 1e-9);
              b.opAmp (1, 3, 3);
              // The fifth value, 1e6, is the bandwidth. It makes the op-amp bring an internal
              // capacitor, so 15 + 1 = 16 reactive elements just fit, and the same model beside 16
              // capacitors does not.
              b.net.opAmps.push_back ({ 1e5, false, 9.0, 0.0, 1e6, 0.0 });
              return b.build();
          }, true },
        { "16 capacitors and an op-amp with bandwidth", [] {
              auto b = resistorChain (4);
              for (int k = 0; k < 16; ++k)
                  b.capacitor (2, 0, 1e-9);
              b.opAmp (1, 3, 3);
              b.net.opAmps.push_back ({ 1e5, false, 9.0, 0.0, 1e6, 0.0 });
              return b.build();
          }, false },
        { "32 ports", [] { return withDiodes (32).build(); }, true },
        { "33 ports", [] { return withDiodes (33).build(); }, false },
        { "16 transistors and a diode", [] {
              // There are just 17 devices here, but a transistor takes two ports: 16 x 2 + 1 = 33,
              // one above the limit.
              auto b = withDiodes (1);
              for (int k = 0; k < 16; ++k)
                  b.bjt (1, 2, 0);
              b.net.transistors.push_back ({});
              return b.build();
          }, false },
        { "op-amp model out of range", [] {
              auto b = resistorChain (4);
              // Model index 1 with a single model in the list is one past the end.
              b.opAmp (1, 2, 3, 1);
              b.net.opAmps.push_back ({});
              return b.build();
          }, false },
        { "diode without a model", [] { return NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).diode (2, 0).build(); }, false },
        { "transistor model -1", [] {
              auto b = resistorChain (4);
              b.bjt (1, 2, 3, -1);
              b.net.transistors.push_back ({});
              return b.build();
          }, false },
        { "two supplies in parallel (singular)", [] {
              // The two supplies demand 1 V and 2 V across the same nodes. Their equations have
              // identical left sides, so the matrix cannot be inverted.
              return NetlistBuilder (2, 1).supply (1, 0, 1.0).supply (1, 0, 2.0).build();
          }, false },
    };
    for (const auto& c : cases)
    {
        auto solver = prepared (48000.0, c.make());
        EXPECT_EQ (solver->isSolvable(), c.solvable) << c.name;
        double y = 0.0;
        // Refused solvers are driven as well, because playing one must be harmless. The ramp from
        // 0 to 0.7 would show up at the output if a refused circuit were still being computed.
        for (int n = 0; n < 8; ++n)
            y = run (*solver, 0.1 * n);
        EXPECT_TRUE (std::isfinite (y)) << c.name;
        if (! c.solvable)
        {
            EXPECT_EQ (y, 0.0) << c.name;
        }
    }
}

TEST (CircuitSolverSetup, PhotoresistorNeedsASingleDiodeAsItsLight)
{
    struct Case { int source; bool pairLed; bool solvable; };
    // Source 0 is accepted although element 0 is the input, so the number is not an element index.
    // Sources 1 and -1 match no diode, and in the last case the second diode turns the light into
    // a pair.
    const Case cases[] = { { 0, false, true }, { 1, false, false }, { -1, false, false }, { 0, true, false } };
    for (const auto& c : cases)
    {
        NetlistBuilder b (4, 3);
        b.input (1).resistor (1, 2, 1e3).diode (2, 0);
        // Reversed across the same nodes and with the same model, this diode merges with the first
        // one, which leaves no single diode to act as the light.
        if (c.pairLed)
            b.diode (0, 2);
        b.supply (3, 0, 1.0).photoresistor (3, 0);
        b.net.diodes.push_back ({});
        PhotocellModel cell;
        cell.source = c.source;
        b.net.photocells.push_back (cell);
        EXPECT_EQ (prepared (48000.0, b.build())->isSolvable(), c.solvable) << c.source << c.pairLed;
    }
}

TEST (CircuitSolverSetup, AntiparallelDiodesOfOneModelFormOnePort)
{
    struct Case { int secondModel; int groups; int ports; };
    for (const auto& c : { Case { 0, 1, 1 }, Case { 1, 2, 2 } })
    {
        // The chained calls return a reference to a temporary, so auto must copy the builder here;
        // auto& would dangle after this statement.
        auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).diode (2, 0).diode (0, 2, c.secondModel);
        // Both models exist in both cases, so the second case differs by its model index alone and
        // not by a missing model.
        b.net.diodes = { {}, { 1e-12, 1.0 } };
        auto solver = prepared (48000.0, b.build());
        ASSERT_TRUE (solver->isSolvable());
        EXPECT_EQ (solver->deviceGroupCount(), c.groups);
        EXPECT_EQ (solver->portCount(), c.ports);
        EXPECT_EQ (solver->deviceGroup (0).type, c.groups == 1 ? groupDiodePair : groupDiode);
    }
}

TEST (CircuitSolverSetup, OpAmpExpandsIntoInternalElements)
{
    auto b = NetlistBuilder (4, 3).input (1).resistor (1, 2, 1e4).resistor (2, 3, 1e5).opAmp (0, 2, 3);
    // The values used below are the gain 2e5, the flag that asks for the rail clamp, the bandwidth
    // 1e6 and the slew rate 1e6, in that order around the two rail values.
    b.net.opAmps.push_back ({ 2e5, true, 9.0, 0.0, 1e6, 1e6 });
    // Element 1 stands before the op-amp and keeps its index. Element 3 is the op-amp itself,
    // whose slot is taken over by an internal element, and 9 lies past the end, so both must be
    // detached with -1 rather than land on the wrong element.
    InitialValue before { 1, 0.25 }, onOpAmp { 3, 1.0 }, outside { 9, 1.0 };
    b.net.initialValues = { before, onOpAmp, outside };
    auto solver = prepared (48000.0, b.build());
    ASSERT_TRUE (solver->isSolvable());
    const auto& net = solver->netlist();
    EXPECT_EQ (net.nodes, 5);
    // The op-amp at index 3 is replaced by five elements: 3 + 5 = 8. The new node 4 joins the gain
    // stage to the output follower.
    ASSERT_EQ (net.elements.size(), 8u);
    const auto& gm = net.elements[3];
    EXPECT_EQ (gm.kind, kindTransconductance);
    EXPECT_EQ (gm.a, 4);
    EXPECT_EQ (gm.b, 0);
    EXPECT_EQ (gm.c, 2);
    // With a transconductance of 0.001, the bandwidth is 0.001 / (2 pi C), so 1 MHz needs about
    // 1.59e-10 F. The current limit is slew rate times C, about 1.59e-4 A, and the load resistor
    // is gain / 0.001 = 2e8 ohms.
    const double c = 0.001 / (2.0 * 3.14159265358979323846 * 1e6);
    EXPECT_DOUBLE_EQ (gm.auxValue, 1e6 * c);
    EXPECT_EQ (net.elements[4].kind, kindResistor);
    EXPECT_DOUBLE_EQ (net.elements[4].value, 2e5 / 0.001);
    EXPECT_EQ (net.elements[5].kind, kindCapacitor);
    EXPECT_TRUE (net.elements[5].backwardEuler);
    EXPECT_DOUBLE_EQ (net.elements[5].value, c);
    EXPECT_EQ (net.elements[6].kind, kindFollower);
    EXPECT_EQ (net.elements[6].a, 3);
    EXPECT_EQ (net.elements[6].b, 4);
    EXPECT_EQ (net.elements[7].kind, kindRailClamp);
    EXPECT_EQ (net.elements[7].a, 4);
    ASSERT_EQ (net.initialValues.size(), 3u);
    EXPECT_EQ (net.initialValues[0].element, 1);
    EXPECT_EQ (net.initialValues[1].element, -1);
    EXPECT_EQ (net.initialValues[2].element, -1);
    EXPECT_EQ (solver->portCount(), 2); // slew-limited input stage and rail clamp
    // The input and the op-amp's follower.
    EXPECT_EQ (solver->sourceCount(), 2);
    EXPECT_EQ (solver->reactiveCount(), 1);
}

TEST (CircuitSolverSetup, ControlValuesAndTapers)
{
    struct Case { int control; float value; int taper; double expected; };
    // Kept as a float so that the expected values start from the same rounded 0.3 that the solver
    // receives.
    const float audioAt = 0.3f;
    // Controls run from 0 to 5; an index outside that range leaves the pot at its middle, whatever
    // the values say. Knob values are clamped to 0..1 and NaN becomes 0. At 0.3 the audio taper
    // gives (3.737 - 1) / 80 = 0.034 and the reverse one about 0.742.
    const Case cases[] = {
        { 0, 0.25f, taperLinear, 0.25 },
        { -1, 0.0f, taperLinear, 0.5 },
        { 6, 0.0f, taperLinear, 0.5 },
        { 0, 1.5f, taperLinear, 1.0 },
        { 0, -2.0f, taperLinear, 0.0 },
        { 0, std::numeric_limits<float>::quiet_NaN(), taperLinear, 0.0 },
        { 0, audioAt, taperAudio, (std::pow (81.0, audioAt) - 1.0) / 80.0 },
        { 0, audioAt, taperReverseAudio, 1.0 - (std::pow (81.0, 1.0 - audioAt) - 1.0) / 80.0 },
        { 0, 0.5f, taperToggle, 1.0 },
        { 0, 0.49f, taperToggle, 0.0 },
    };
    for (const auto& c : cases)
    {
        // Wiper voltage of a pot across 1 V is its shaped position (ends never below 1 ohm).
        auto solver = prepared (48000.0, NetlistBuilder (3, 2).supply (1, 0, 1.0).pot (1, 0, 2, 1e6, c.control, c.taper).build());
        ASSERT_TRUE (solver->isSolvable());
        const float values[6] = { c.value, c.value, c.value, c.value, c.value, c.value };
        solver->setControls (values);
        EXPECT_TRUE (solver->isSolvable());
        // The 1 ohm minimum at an end shifts the wiper by about 1 / 1e6 = 1e-6, which the
        // tolerance of 2e-6 leaves room for.
        EXPECT_NEAR (run (*solver, 0.0), c.expected, 2e-6) << c.control << " " << c.value << " " << c.taper;
    }
}

TEST (CircuitSolverSetup, SameControlsDoNotRebuild)
{
    auto b = NetlistBuilder (3, 2).input (1).pot (1, 0, 2, 1e4, 0, taperLinear).diode (2, 0);
    b.net.diodes.push_back ({});
    auto solver = prepared (48000.0, b.build());
    const float values[6] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    for (int n = 0; n < 4; ++n)
        run (*solver, 0.1);
    // The converged flag is the witness for a rebuild: a rebuild clears it, and untouched controls
    // leave it set. It has to be true here or the next check would prove nothing.
    ASSERT_TRUE (solver->lastSampleConverged());
    solver->setControls (values);
    EXPECT_TRUE (solver->lastSampleConverged());
    const float changed[1] = { 0.7f };
    solver->setControls (changed);
    EXPECT_FALSE (solver->lastSampleConverged());
    // Playing a sample lets the flag become true again before the NaN arrives.
    run (*solver, 0.1);
    const float nan[1] = { std::numeric_limits<float>::quiet_NaN() };
    solver->setControls (nan);
    EXPECT_FALSE (solver->lastSampleConverged()) << "a NaN always counts as a change";
}

TEST (CircuitSolverSetup, StampingEdgeCases)
{
    // A 0 ohm resistor is 1 ohm.
    auto zero = prepared (48000.0, NetlistBuilder (3, 2).supply (1, 0, 1.0).resistor (1, 2, 0.0).resistor (2, 0, 1.0).build());
    // Two equal 1 ohm parts halve the supply. A true short would read 1.0.
    EXPECT_NEAR (run (*zero, 0.0), 0.5, 1e-9);

    // At the operating point capacitors are open and inductors are 1 ohm.
    auto cap = prepared (48000.0, NetlistBuilder (3, 2).supply (1, 0, 1.0).resistor (1, 2, 1.0).capacitor (2, 0, 1e-6).build());
    // No sample has been played: prepare() already solved the operating point. With no current
    // through the resistor, node 2 sits at the full 1 V.
    EXPECT_NEAR (cap->nodeVoltage (2), 1.0, 1e-9);
    auto coil = prepared (48000.0, NetlistBuilder (3, 2).supply (1, 0, 1.0).resistor (1, 2, 1.0).inductor (2, 0, 1.0).build());
    EXPECT_NEAR (coil->nodeVoltage (2), 0.5, 1e-9);
    EXPECT_EQ (coil->nodeVoltage (0), 0.0);
    EXPECT_EQ (coil->nodeVoltage (3), 0.0);

    // An output at ground or beyond the nodes reads 0 on every sample.
    for (int output : { 0, 3, 99, -4 })
    {
        // Node 2 is at 0.5 V with this input, so a reading of 0 can come only from the choice of
        // output.
        auto solver = prepared (48000.0, NetlistBuilder (3, output).input (1).resistor (1, 2, 1e3).resistor (2, 0, 1e3).build());
        ASSERT_TRUE (solver->isSolvable());
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ (run (*solver, 1.0), 0.0) << output;
    }

    // A node beyond the count acts as ground and overruns nothing.
    auto stray = prepared (48000.0, NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).resistor (2, 70, 1e3)
                                        .resistor (-3, 2, 1e3).resistor (2, 0, 1e3).capacitor (2, 1000, 1e-6).build());
    ASSERT_TRUE (stray->isSolvable());
    double y = 0.0;
    // Three 1k resistors to ground against one from the input give 333.3 / 1333.3 = 0.25. The
    // stray capacitor sees 250 ohms, a time constant of 12 samples, so 500 samples settle it far
    // below the tolerance.
    for (int n = 0; n < 500; ++n)
        y = run (*stray, 1.0);
    EXPECT_NEAR (y, 0.25, 1e-9);

    // A probe at or beyond the node count becomes -1.
    auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).resistor (2, 0, 1e3);
    b.net.probe = 3;
    EXPECT_EQ (prepared (48000.0, b.build())->netlist().probe, -1);
}

TEST (CircuitSolverSetup, SolveBlocksFollowCoupling)
{
    // Two clippers isolated by an ideal buffer: the second depends on the first only.
    NetlistBuilder b (6, 5);
    // The opposed diodes at node 2 form one port, and so do those at node 4. The diode at node 5
    // is a third, tied to node 4 through a resistor.
    b.input (1).resistor (1, 2, 1e3).diode (2, 0).diode (0, 2);
    b.opAmp (2, 3, 3).resistor (3, 4, 1e3).diode (4, 0).diode (0, 4).resistor (4, 5, 1e3).diode (5, 0);
    b.net.diodes.push_back ({});
    b.net.opAmps.push_back ({ 1e6, false, 9.0, 0.0, 0.0, 0.0 });
    auto solver = prepared (48000.0, b.build());
    ASSERT_TRUE (solver->isSolvable());
    EXPECT_EQ (solver->deviceGroupCount(), 3);
    // Blocks are ordered by dependence. The upstream pair is solved alone, then the two coupled
    // ports after the buffer together, instead of one block of three.
    ASSERT_EQ (solver->solveBlockCount(), 2);
    EXPECT_EQ (solver->solveBlockPortCount (0), 1);
    EXPECT_EQ (solver->solveBlockPortCount (1), 2);
}

TEST (CircuitSolverSetup, CopiesAreIndependent)
{
    auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).capacitor (2, 0, 1e-6).diode (2, 0);
    b.net.diodes.push_back ({});
    CircuitSolver original;
    EXPECT_FALSE (original.isSolvable());
    EXPECT_EQ (run (original, 1.0), 0.0);
    original.prepare (48000.0, b.build());
    // Charges the capacitor, so the copies must carry running state and not just the netlist.
    for (int n = 0; n < 10; ++n)
        run (original, 1.0);
    CircuitSolver copy (original);
    std::vector<CircuitSolver> list;
    list.push_back (original);
    // This push may reallocate the vector and relocate the first element as well, which would
    // expose a solver that keeps pointers into its own storage.
    list.push_back (std::move (copy));
    for (int n = 0; n < 10; ++n)
    {
        const double a = run (list[0], 1.0), c = run (list[1], 1.0), o = run (original, 1.0);
        // Exact equality is intended: the same arithmetic from the same state gives the same bits,
        // and shared state would be advanced three times per round.
        EXPECT_EQ (a, o);
        EXPECT_EQ (c, o);
    }
}
} // namespace
} // namespace quarn::ampsim
