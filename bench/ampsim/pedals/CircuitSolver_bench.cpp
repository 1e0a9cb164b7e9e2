/*
 * Measures the circuit solver per sample on generated netlists of growing size and on one example
 * fuzz circuit. The builders produce a CircuitNetlist, and runSolver prepares a solver with it,
 * sets the controls, checks that the circuit can be solved and then feeds a 220 Hz sine one sample
 * per iteration. Node 0 is the common reference in the generated circuits, and node 1 is the
 * input.
 */
#include <benchmark/benchmark.h>

#include "ampsim/pedals/CircuitSolver.h"
#include "tests/ampsim/pedals/ExampleCircuits.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace
{
using namespace quarn::ampsim;

// The model index defaults to 0, which is why each builder pushes one default model into its list
// before adding diodes or transistors.
CircuitElement element (int32_t kind, int a, int b, int c, double value, int model = 0)
{
    CircuitElement e;
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.c = c;
    e.value = value;
    e.model = model;
    return e;
}

// A resistive ladder of clipping pairs: every port couples to every other, one block of n ports.
CircuitNetlist diodeLadder (int ports)
{
    CircuitNetlist net;
    // Node 0, the input node 1 and one node per port: 4 ports give nodes 0 to 5, with the output
    // at node 5, the end of the ladder.
    net.nodes = ports + 2;
    net.output = ports + 1;
    net.diodes.push_back ({});
    net.elements.push_back (element (kindInput, 1, 0, 0, 0.0));
    for (int k = 0; k < ports; ++k)
    {
        const int node = k + 2;
        net.elements.push_back (element (kindResistor, node - 1, node, 0, 4700.0));
        net.elements.push_back (element (kindDiode, node, 0, 0, 0.0));
        net.elements.push_back (element (kindDiode, 0, node, 0, 0.0));
        // Only the first 12 ladder nodes get a capacitor. With 16 ports, nodes 2 to 13 have one
        // and nodes 14 to 17 have none.
        if (k < 12)
            net.elements.push_back (element (kindCapacitor, node, 0, 0, 2.2e-9));
    }
    return net;
}

// Cascaded common-emitter stages (two ports each) coupled by capacitors.
CircuitNetlist transistorCascade (int ports)
{
    // Integer division: an odd port count loses one port, so pass even numbers. 4 ports give 2
    // stages and 3 + 3 * 2 = 9 nodes.
    const int stages = ports / 2;
    CircuitNetlist net;
    net.transistors.push_back ({});
    // node 1 input, 2 supply, then per stage: base, collector, emitter.
    net.nodes = 3 + 3 * stages;
    net.elements.push_back (element (kindInput, 1, 0, 0, 0.0));
    net.elements.push_back (element (kindSupply, 2, 0, 0, 9.0));
    int previous = 1;
    for (int s = 0; s < stages; ++s)
    {
        const int base = 3 + 3 * s, collector = base + 1, emitter = base + 2;
        net.elements.push_back (element (kindCapacitor, previous, base, 0, 1e-7));
        // Together with the 22 k resistor this divides the 9 V supply to about 1.6 V at the base,
        // before base current. The coupling capacitor keeps that bias apart from the previous
        // collector.
        net.elements.push_back (element (kindResistor, 2, base, 0, 100e3));
        net.elements.push_back (element (kindResistor, base, 0, 0, 22e3));
        net.elements.push_back (element (kindResistor, 2, collector, 0, 4700.0));
        net.elements.push_back (element (kindResistor, emitter, 0, 0, 1000.0));
        net.elements.push_back (element (kindBjt, collector, base, emitter, 0.0));
        previous = collector;
    }
    net.output = previous;
    return net;
}

void runSolver (benchmark::State& state, CircuitNetlist net, double amplitude = 1.5)
{
    const double fs = 96000.0;
    auto solver = std::make_unique<CircuitSolver>();
    solver->prepare (fs, std::move (net));
    const float controls[6] = { 1.0f, 0.7f, 0.5f, 0.5f, 0.5f, 1.0f };
    solver->setControls (controls);
    // Must precede the loop: an unsolvable circuit is reported as an error instead of a time.
    if (! solver->isSolvable())
    {
        state.SkipWithError ("circuit not solvable");
        return;
    }
    const double step = 2.0 * std::numbers::pi * 220.0 / fs;
    double phase = 0.0, sink = 0.0;
    for (auto _ : state)
    {
        const double x = amplitude * std::sin (phase);
        phase += step;
        // One subtraction is enough, as a step is only about 0.0144 rad, or some 436 samples per
        // period.
        if (phase > 2.0 * std::numbers::pi)
            phase -= 2.0 * std::numbers::pi;
        sink += solver->processSample ({ &x, 1 });
    }
    benchmark::DoNotOptimize (sink);
    // These come from the prepared solver, so the report shows the size it really solves next to
    // the size asked for.
    state.counters["ports"] = solver->portCount();
    state.counters["blocks"] = solver->solveBlockCount();
    // Share of one core for a 48 kHz host running the circuit at 2x.
    state.counters["core@48k2x"] = benchmark::Counter (1.0 / 96000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CircuitSolverDiodeLadder (benchmark::State& state) { runSolver (state, diodeLadder ((int) state.range (0))); }
void BM_CircuitSolverTransistorCascade (benchmark::State& state) { runSolver (state, transistorCascade ((int) state.range (0))); }
void BM_CircuitSolverGermaniumFuzz (benchmark::State& state) { runSolver (state, quarn::ampsim::test::roundFuzzWithGuitar(), 0.3); }
} // namespace

BENCHMARK (BM_CircuitSolverGermaniumFuzz);
BENCHMARK (BM_CircuitSolverDiodeLadder)->Arg (4)->Arg (16)->Arg (32);
BENCHMARK (BM_CircuitSolverTransistorCascade)->Arg (4)->Arg (16)->Arg (32);
