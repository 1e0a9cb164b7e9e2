/*
 * Builds a complete fuzz netlist by hand as a realistic example circuit. Elements go in through a
 * local helper, then the two transistor models are appended in the order the elements refer to
 * them. The caller gets a plain netlist to hand to a solver.
 */
#pragma once

#include "ampsim/pedals/CircuitNetlist.h"

namespace quarn::ampsim::test
{
// A two-transistor germanium fuzz (PNP, positive ground) with a guitar pickup in front:
// source -> 6k -> 2.5 H -> 250k volume pot whose wiper feeds node 1. Output at node 9.
inline CircuitNetlist roundFuzzWithGuitar()
{
    CircuitNetlist net;
    net.nodes = 14;
    net.output = 9;
    // For a transistor c is the emitter and for a pot the wiper; two-ended parts pass 0. A control
    // of -1 ties the element to no knob.
    auto add = [&] (int32_t kind, int a, int b, int c, double value, int control = -1, int taper = taperLinear, int model = 0) {
        CircuitElement e;
        e.kind = kind;
        e.a = a;
        e.b = b;
        e.c = c;
        e.value = value;
        e.control = control;
        e.taper = taper;
        e.model = model;
        net.elements.push_back (e);
    };
    // Ground is the positive end, so node 10 sits at -9 V.
    add (kindSupply, 0, 10, 0, 9.0);
    add (kindCapacitor, 1, 2, 0, 2.2e-6);
    add (kindBjt, 3, 2, 0, 0.0, -1, taperLinear, 0);
    add (kindResistor, 10, 3, 0, 33000.0);
    add (kindBjt, 6, 3, 4, 0.0, -1, taperLinear, 1);
    add (kindResistor, 4, 2, 0, 100000.0);
    // Raising control 0 moves the wiper towards node 4, so the capacitor at node 5 bypasses more
    // of the emitter resistance.
    add (kindPot, 4, 0, 5, 1000.0, 0, taperLinear);
    add (kindCapacitor, 5, 0, 0, 2e-5);
    add (kindResistor, 10, 7, 0, 470.0);
    add (kindResistor, 7, 6, 0, 8200.0);
    add (kindCapacitor, 7, 8, 0, 1e-8);
    add (kindPot, 8, 0, 9, 500000.0, 1, taperAudio);
    add (kindResistor, 9, 0, 0, 1000000.0);
    add (kindInput, 11, 0, 0, 0.0);
    add (kindResistor, 11, 12, 0, 6000.0);
    add (kindInductor, 12, 13, 0, 2.5);
    add (kindPot, 13, 0, 1, 250000.0, 5, taperAudio);

    TransistorModel q;
    q.pnp = true;
    q.is = 2e-6;
    q.emission = 1.2;
    q.betaR = 5.0;
    q.leakage = 5e-7;
    q.betaF = 80.0;
    net.transistors.push_back (q);
    // The push copied q, so changing the gain here affects just the second transistor, model 1.
    q.betaF = 110.0;
    net.transistors.push_back (q);
    return net;
}
} // namespace quarn::ampsim::test
