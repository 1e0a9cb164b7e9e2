/*
 * Provides what circuit tests need around a CircuitSolver: a chained netlist builder, a one-call
 * prepare, and tools for measuring a linear response. The usual path is builder, build(),
 * prepared(), then samples. For frequency checks, impulseResponse() records the solver and
 * responseAt() evaluates that recording, while warped() gives the frequency to compare against.
 */
#pragma once

#include "ampsim/pedals/CircuitSolver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <complex>
#include <vector>

namespace quarn::ampsim::test
{
// Small fluent builder for hand-made netlists in tests and benchmarks.
struct NetlistBuilder
{
    // Public so that tests can add models, a probe or initial values, which have no builder call.
    CircuitNetlist net;

    NetlistBuilder (int nodes, int output)
    {
        net.nodes = nodes;
        net.output = output;
    }

    // Appends without checking nodes or models, so invalid netlists can be built on purpose. Call
    // order sets the element index.
    NetlistBuilder& element (int32_t kind, int a, int b, int c, double value, int model = 0)
    {
        CircuitElement e;
        e.kind = kind;
        e.a = a;
        e.b = b;
        e.c = c;
        e.value = value;
        e.model = model;
        net.elements.push_back (e);
        return *this;
    }
    NetlistBuilder& resistor (int a, int b, double ohms) { return element (kindResistor, a, b, 0, ohms); }
    NetlistBuilder& capacitor (int a, int b, double farads) { return element (kindCapacitor, a, b, 0, farads); }
    NetlistBuilder& inductor (int a, int b, double henries) { return element (kindInductor, a, b, 0, henries); }
    NetlistBuilder& input (int a, int b = 0) { return element (kindInput, a, b, 0, 0.0); }
    NetlistBuilder& supply (int a, int b, double volts) { return element (kindSupply, a, b, 0, volts); }
    NetlistBuilder& diode (int anode, int cathode, int model = 0) { return element (kindDiode, anode, cathode, 0, 0.0, model); }
    NetlistBuilder& bjt (int collector, int base, int emitter, int model = 0)
    {
        return element (kindBjt, collector, base, emitter, 0.0, model);
    }
    NetlistBuilder& jfet (int drain, int gate, int source, int model = 0)
    {
        return element (kindJfet, drain, gate, source, 0.0, model);
    }
    NetlistBuilder& opAmp (int plus, int minus, int out, int model = 0)
    {
        return element (kindOpAmp, plus, minus, out, 0.0, model);
    }
    NetlistBuilder& photoresistor (int a, int b, int model = 0) { return element (kindPhotoresistor, a, b, 0, 0.0, model); }
    NetlistBuilder& ota (int plus, int minus, int out, int bias, int model = 0)
    {
        element (kindOta, plus, minus, out, 0.0, model);
        // element() carries three nodes, so the fourth is written to the entry it has just
        // appended.
        net.elements.back().d = bias;
        return *this;
    }
    NetlistBuilder& pot (int a, int b, int wiper, double ohms, int control, int taper)
    {
        element (kindPot, a, b, wiper, ohms);
        net.elements.back().control = control;
        net.elements.back().taper = taper;
        return *this;
    }

    // Returns a copy, so the builder can be extended and built again.
    CircuitNetlist build() const { return net; }
};

inline std::unique_ptr<CircuitSolver> prepared (double sampleRate, CircuitNetlist net)
{
    auto solver = std::make_unique<CircuitSolver>();
    // A refusal is not reported here; the caller has to ask isSolvable().
    solver->prepare (sampleRate, std::move (net));
    return solver;
}

// Response of a linear circuit at a frequency, from its impulse response.
inline std::complex<double> responseAt (const std::vector<double>& impulse, double frequency, double sampleRate)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    const auto rotation = std::polar (1.0, -w);
    std::complex<double> phase = 1.0;
    for (size_t n = 0; n < impulse.size(); ++n)
    {
        // Repeated multiplication slowly accumulates rounding error, so the phase is computed
        // afresh every 1024 samples.
        if (n % 1024 == 0)
            phase = std::polar (1.0, -w * (double) n);
        sum += impulse[n] * phase;
        phase *= rotation;
    }
    return sum;
}

inline std::vector<double> impulseResponse (CircuitSolver& solver, int length)
{
    // The solver is not reset first: it must be at rest, or earlier signal and any constant offset
    // end up in the recording. A length below zero is not handled.
    std::vector<double> out ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        out[(size_t) n] = solver.processSample ({ &x, 1 });
    }
    // Drop the decayed tail.
    double peak = 0.0;
    for (double y : out)
        peak = std::max (peak, std::abs (y));
    size_t last = out.size();
    // Keeps at least one sample of a non-empty recording. If the output is all zero the threshold
    // is 0, nothing lies below it, and the full length stays.
    while (last > 1 && std::abs (out[last - 1]) < 1e-16 * peak)
        --last;
    out.resize (last);
    return out;
}

// Digital frequency at which a trapezoidal (bilinear) discretisation shows an analog frequency.
inline double warped (double analogHz, double sampleRate)
{
    // At 48 kHz an analog 10 kHz appears near 8855 Hz. The result stays below half the sample
    // rate, because the arctangent stays below pi / 2.
    return sampleRate / 3.14159265358979323846 * std::atan (3.14159265358979323846 * analogHz / sampleRate);
}
} // namespace quarn::ampsim::test
