/*
 * Turns a netlist into the matrices, device groups and solve blocks that the solver runs on.
 * Preparing replaces op amps by simpler elements, numbers the unknowns, gives nonlinear parts
 * their ports and then solves the operating point; the order matters, since each stage uses
 * indices from the one before. The linear build eliminates the unknowns so that voltages become
 * weighted sums of supplies, inputs, reactive states and port currents, leaving just the ports to
 * be solved per sample. It runs again when a control moves. A circuit that cannot be handled
 * clears the shared solvable flag.
 */
#include "ampsim/pedals/CircuitSolverData.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

template <typename List>
bool validModel (const List& list, int32_t index)
{
    return index >= 0 && static_cast<size_t> (index) < list.size();
}

CircuitElement derivedElement (int32_t kind, int32_t a, int32_t b, int32_t c, double value, double aux = 0.0)
{
    CircuitElement e;
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.c = c;
    e.value = value;
    e.auxValue = aux;
    return e;
}

// The junction voltage beyond which Newton steps need limiting, as in SPICE. With 0.02585 V and
// 1e-14 A it is 0.02585 * ln (1.83e12), about 0.73 V.
double criticalVoltage (double limitingVoltage, double saturationCurrent)
{
    const double v = limitingVoltage * std::log (limitingVoltage / (std::sqrt (2.0) * saturationCurrent));
    // A negative saturation current makes the logarithm NaN; infinity then means that no voltage
    // reaches the limit.
    return std::isnan (v) ? infinity : v;
}

void setJunction (DeviceGroup& g, double saturationCurrent, double emission)
{
    g.saturationCurrent = saturationCurrent;
    g.inverseThermalVoltage = 1.0 / (emission * solverThermalVoltage);
    g.limitingVoltage = emission * solverThermalVoltage;
    g.criticalVoltage = criticalVoltage (g.limitingVoltage, saturationCurrent);
}

// Catches model values that divide by zero, such as a betaF of 0 or a pinch-off of 0. The critical
// voltage is left out because infinity is a valid value there.
bool finiteConstants (const DeviceGroup& g)
{
    const double values[] = { g.polarity, g.saturationCurrent, g.inverseThermalVoltage, g.forwardFactor,
                              g.reverseFactor, g.leakage, g.limitingVoltage, g.jfetThreshold, g.jfetBeta,
                              g.jfetLambda, g.currentLimit, g.upperRail, g.conductance, g.cellGain };
    for (double x : values)
        if (! std::isfinite (x))
            return false;
    return true;
}

// Gives the number of ports, whose currents stay open in the linear system. Zero marks an element
// that buildDeviceGroups passes over because it is linear.
int portCountOf (const CircuitNetlist& net, const CircuitElement& e)
{
    switch (e.kind)
    {
        case kindDiode:
        case kindRailClamp:
        case kindPhotoresistor: return 1;
        case kindBjt:
        case kindJfet: return 2;
        // Without a current limit the element is linear and buildLinearSystem stamps it straight
        // into the matrix.
        case kindTransconductance: return e.auxValue > 0.0 ? 1 : 0;
        case kindOta:
            if (! validModel (net.otas, e.model))
                return 1; // refused when its group is made
            return net.otas[(size_t) e.model].externalBias ? 2 : 3;
        default: return 0;
    }
}
} // namespace

double photocellConductance (double ohms) noexcept
{
    // The resistor stamping rule: never below 1 ohm; a value that is not a number reads as 1 ohm.
    return 1.0 / std::max (1.0, ohms);
}

// Replaces each op amp by a transconductance into a new inner node, a resistor and perhaps a
// capacitor there, and a follower that drives the output. Because this shifts element positions,
// initial values are renumbered at the end.
void CircuitSolver::Data::expandNetlist()
{
    auto& net = netlist;
    std::vector<CircuitElement> expanded;
    expanded.reserve (net.elements.size() + 4 * net.opAmps.size());
    // Maps old element positions to new ones. Op amps keep -1, as no single element stands for
    // them.
    std::vector<int32_t> newIndex (net.elements.size(), -1);

    for (size_t idx = 0; idx < net.elements.size(); ++idx)
    {
        const auto& e = net.elements[idx];
        if (e.kind == kindOpAmp)
        {
            if (! validModel (net.opAmps, e.model))
            {
                solvable = false;
                continue;
            }
            const auto& model = net.opAmps[(size_t) e.model];
            // The inner node takes the next free number. The test avoids overflow; numberVariables
            // refuses a node count that large anyway.
            const int32_t n = net.nodes;
            if (net.nodes < std::numeric_limits<int32_t>::max())
                ++net.nodes;

            // Sized so that 0.001 / (2 pi C) is the bandwidth, where the open-loop gain falls to
            // 1: 1 MHz gives about 159 pF.
            const double c = model.bandwidthHz > 0.0 ? 0.001 / (2.0 * std::numbers::pi * model.bandwidthHz) : 0.0;
            // The current that charges C at the slew rate: 5e5 V/s into 159 pF needs about 80 uA.
            // Zero means no limit, which keeps the stage linear and saves a port.
            const double limit = (model.bandwidthHz > 0.0 && c > 0.0 && model.slewRate > 0.0) ? model.slewRate * c : 0.0;
            expanded.push_back (derivedElement (kindTransconductance, n, e.a, e.b, 0.001, limit));
            // Transconductance times resistance is the DC gain: 0.001 * 1e8 ohms gives 100000.
            expanded.push_back (derivedElement (kindResistor, n, 0, 0, model.gain / 0.001));
            if (model.bandwidthHz > 0.0)
            {
                auto cap = derivedElement (kindCapacitor, n, 0, 0, c);
                // Backward Euler damps a very fast pole, where the trapezoidal rule can ring from
                // sample to sample.
                cap.backwardEuler = true;
                expanded.push_back (cap);
            }
            // The follower copies the inner node to the output and draws no current from it, so
            // the load does not alter the gain.
            expanded.push_back (derivedElement (kindFollower, e.c, n, 0, 1.0));
            // The clamp sits on the inner node, so the capacitor there is held near the rails too
            // and the output follows.
            if (model.limitToRails)
                expanded.push_back (derivedElement (kindRailClamp, n, 0, 0, model.railHigh, model.railLow));
            continue;
        }

        // Recorded before the push, when the size is the position this element is about to get.
        newIndex[idx] = (int32_t) expanded.size();
        expanded.push_back (e);
        if (e.kind == kindOta && validModel (net.otas, e.model) && net.otas[(size_t) e.model].limitToRails)
        {
            const auto& model = net.otas[(size_t) e.model];
            expanded.push_back (derivedElement (kindRailClamp, e.c, 0, 0, model.railHigh, model.railLow));
        }
    }

    // An entry for an op amp or an invalid index becomes -1, which matches no reactive element
    // later.
    for (auto& iv : net.initialValues)
        iv.element = (iv.element >= 0 && static_cast<size_t> (iv.element) < newIndex.size()) ? newIndex[(size_t) iv.element] : -1;

    net.elements = std::move (expanded);
}

// Gives matrix indices to nodes, sources and reactive parts. Unknowns are the node voltages first,
// then one current per source.
void CircuitSolver::Data::numberVariables()
{
    auto& net = netlist;
    if (net.nodes < 2 || net.nodes > sl::maxNodes)
        solvable = false;
    // Clamped even when the circuit is refused, so that loops over the nodes stay within the fixed
    // arrays.
    net.nodes = std::clamp (net.nodes, 2, sl::maxNodes);
    if (net.probe >= net.nodes)
        net.probe = -1;

    // Ground has no unknown: node 1 becomes variable 0, and node 0 and unused numbers get -1.
    for (int p = 0; p < sl::maxNodes; ++p)
        nodeVariable[p] = (p >= 1 && p < net.nodes) ? p - 1 : -1;
    nodeVariableCount = net.nodes - 1;

    sourceCount = inputCount = reactiveCount = 0;
    for (size_t idx = 0; idx < net.elements.size(); ++idx)
    {
        const auto& e = net.elements[idx];
        if (e.kind == kindInput || e.kind == kindSupply || e.kind == kindFollower)
        {
            if (e.kind == kindInput && inputCount >= sl::maxInputs)
            {
                solvable = false;
                continue;
            }
            if (sourceCount >= sl::maxSources)
            {
                solvable = false;
                continue;
            }
            // -1 marks a source without an input column. Inputs are numbered in the order they
            // appear in the netlist.
            sourceInputSlot[sourceCount] = -1;
            if (e.kind == kindInput)
            {
                sourceInputSlot[sourceCount] = inputCount;
                inputSources[inputCount++] = sourceCount;
            }
            sources[sourceCount++] = (int32_t) idx;
        }
        else if (e.kind == kindCapacitor || e.kind == kindInductor)
        {
            if (reactiveCount >= sl::maxReactive)
            {
                solvable = false;
                continue;
            }
            // The list follows element order. buildLinearSystem counts reactive parts in that same
            // order to store their conductances, so the two loops must stay in step.
            reactive[reactiveCount++] = (int32_t) idx;
        }
    }

    for (int r = 0; r < reactiveCount; ++r)
    {
        reactiveHasInitial[r] = false;
        reactiveInitial[r] = 0.0;
        // The search does not stop at a match, so the last of several values for one element wins.
        for (const auto& iv : net.initialValues)
            if (iv.element == reactive[r])
            {
                reactiveHasInitial[r] = true;
                reactiveInitial[r] = iv.value;
            }
    }
}

// Makes one group per nonlinear device and lays its ports one after another in the shared port
// array. A first pass merges diode pairs, and a last one links photoresistors to their LEDs.
void CircuitSolver::Data::buildDeviceGroups()
{
    const auto& net = netlist;
    const size_t count = net.elements.size();
    std::vector<char> paired (count, 0), absorbed (count, 0);
    std::vector<int32_t> elementPort (count, -1), elementGroup (count, -1);

    // Two diodes of one model connected in opposite directions share a port: 3 to 5 with 5 to 3
    // becomes one pair on the first diode. A diode joins at most one pair.
    for (size_t j = 0; j < count; ++j)
    {
        const auto& ej = net.elements[j];
        if (ej.kind != kindDiode || paired[j] || absorbed[j])
            continue;
        for (size_t k = j + 1; k < count; ++k)
        {
            const auto& ek = net.elements[k];
            if (ek.kind == kindDiode && ! paired[k] && ! absorbed[k] && ek.model == ej.model
                && ej.a == ek.b && ej.b == ek.a)
            {
                paired[j] = 1;
                absorbed[k] = 1;
                break;
            }
        }
    }

    groupCount = portCount = externalBiasCount = 0;

    for (size_t idx = 0; idx < count; ++idx)
    {
        const auto& e = net.elements[idx];
        if (absorbed[idx])
            continue;
        const int pc = portCountOf (net, e);
        if (pc == 0)
            continue;

        // Has to come before the switch below, which indexes the model lists without a test.
        const bool modelOk = [&] {
            switch (e.kind)
            {
                case kindDiode: return validModel (net.diodes, e.model);
                case kindBjt: return validModel (net.transistors, e.model);
                case kindJfet: return validModel (net.jfets, e.model);
                case kindPhotoresistor: return validModel (net.photocells, e.model);
                case kindOta: return validModel (net.otas, e.model);
                default: return true;
            }
        }();
        // An OTA without a valid model reports one port so that it is refused here instead of
        // being skipped as linear.
        if (! modelOk || portCount + pc > sl::maxPorts || groupCount >= sl::maxGroups)
        {
            solvable = false;
            return;
        }

        DeviceGroup g;
        g.portCount = pc;
        g.firstPort = portCount;
        // Stays infinite for groups without a junction; setJunction replaces it for the others.
        g.criticalVoltage = infinity;
        DevicePort* p = ports + portCount;

        switch (e.kind)
        {
            case kindDiode:
            {
                const auto& m = net.diodes[(size_t) e.model];
                g.type = paired[idx] ? groupDiodePair : groupDiode;
                setJunction (g, m.is, m.emission);
                // The port voltage is a minus b; its current leaves node a and enters node b.
                p[0] = { e.a, e.b, e.b, e.a };
                break;
            }
            case kindBjt:
            {
                const auto& m = net.transistors[(size_t) e.model];
                g.type = groupBjt;
                g.polarity = m.pnp ? -1.0 : 1.0;
                setJunction (g, m.is, m.emission);
                // A betaF of 100 gives 1.01, the emitter current for each unit of forward
                // collector current.
                g.forwardFactor = 1.0 / m.betaF + 1.0;
                g.reverseFactor = 1.0 / m.betaR + 1.0;
                g.leakage = m.leakage;
                // Port 0 spans e.b and e.c, port 1 spans e.b and e.a; both currents leave e.b.
                p[0] = { e.b, e.c, e.c, e.b };
                p[1] = { e.b, e.a, e.a, e.b };
                break;
            }
            case kindJfet:
            {
                const auto& m = net.jfets[(size_t) e.model];
                g.type = groupJfet;
                g.polarity = m.pChannel ? -1.0 : 1.0;
                setJunction (g, m.gateSaturation, 1.0);
                // Replaces what setJunction has just written, so it must follow that call. The
                // limiting and critical voltages keep their values.
                g.inverseThermalVoltage = 38.68172675228222;
                // The sign of the model's pinch-off does not matter, as polarity carries the
                // channel type. With 2 V and 10 mA the threshold is -2 and beta 0.0025, so zero
                // gate voltage gives 0.0025 * 2 * 2 = 10 mA again.
                g.jfetThreshold = -std::abs (m.pinchOff);
                g.jfetBeta = m.idss / (m.pinchOff * m.pinchOff);
                g.jfetLambda = m.lambda;
                p[0] = { e.b, e.c, e.c, e.b };
                p[1] = { e.a, e.c, e.c, e.a };
                break;
            }
            case kindTransconductance:
                g.type = groupLimitedTransconductance;
                // This group keeps its transconductance in jfetBeta.
                g.jfetBeta = e.value;
                g.currentLimit = e.auxValue;
                // Reads the voltage from b to c and feeds its current into a from ground, the same
                // direction as the linear stamp.
                p[0] = { e.b, e.c, e.a, 0 };
                break;
            case kindRailClamp:
                g.type = groupRailClamp;
                // For a clamp, currentLimit holds the lower rail, not a current.
                g.currentLimit = e.auxValue;
                g.upperRail = e.value;
                p[0] = { e.a, 0, 0, e.a };
                break;
            case kindPhotoresistor:
            {
                const auto& m = net.photocells[(size_t) e.model];
                g.type = groupPhotoresistor;
                g.photocellIndex = e.model;
                // The cell starts dark; updatePhotocells sets the real value once LED currents are
                // known.
                g.conductance = photocellConductance (m.darkOhms);
                p[0] = { e.a, e.b, e.b, e.a };
                break;
            }
            case kindOta:
            {
                const auto& m = net.otas[(size_t) e.model];
                g.type = groupOta;
                setJunction (g, m.biasIs, m.biasEmission);
                g.externalBias = m.externalBias;
                g.cellGain = (m.externalBias && m.cellOhms > 0.0) ? 2.0 / (m.cellOhms * m.cellAmps) : 0.0;
                // Ports run input, bias, output. With an external bias the middle one is dropped,
                // so the output is port 1 instead of 2.
                int k = 0;
                p[k++] = { e.a, e.b, 0, 0 };
                if (! m.externalBias)
                    p[k++] = { e.d, 0, 0, e.d };
                p[k++] = { e.c, 0, e.c, 0 };
                break;
            }
            default: break;
        }

        if (! finiteConstants (g))
        {
            solvable = false;
            return;
        }

        for (int k = 0; k < pc; ++k)
        {
            // Each port records its group's first port and size, so the whole group can be reached
            // from any of its ports.
            const int port = portCount + k;
            portGroupFirst[port] = portCount;
            portGroupCount[port] = pc;
            portGroup[port] = groupCount;
            portCarriesNoCurrent[port] = false;
            const bool loose = g.type == groupLimitedTransconductance || (g.type == groupJfet && k == 1);
            portTolerance[port] = loose ? 1e-3 : 1e-5;
        }
        // An OTA's input port and the gate of a JFET without saturation current draw nothing.
        // Marking them keeps buildSolveBlocks from coupling groups through a current that is zero.
        if (g.type == groupOta || (g.type == groupJfet && g.saturationCurrent <= 0.0))
            portCarriesNoCurrent[portCount] = true;

        if (g.externalBias)
            externalBiasGroups[externalBiasCount++] = groupCount;

        elementPort[idx] = portCount;
        elementGroup[idx] = groupCount;
        groups[groupCount++] = g;
        portCount += pc;
    }

    // The LED of a photoresistor: the s-th diode element, which must be a single diode.
    for (int gi = 0; gi < groupCount; ++gi)
    {
        auto& g = groups[gi];
        if (g.type != groupPhotoresistor)
            continue;
        const int32_t source = net.photocells[(size_t) g.photocellIndex].source;
        int32_t seen = 0;
        g.ledPort = -1;
        for (size_t idx = 0; idx < count && source >= 0; ++idx)
        {
            if (net.elements[idx].kind != kindDiode)
                continue;
            // Diodes merged into pairs are counted as well, so source keeps its meaning as a
            // position among the diode elements.
            if (seen++ == source)
            {
                // A pair's port carries the current of both diodes, so it cannot tell the LED's
                // own.
                if (! paired[idx] && ! absorbed[idx] && elementPort[idx] >= 0)
                    g.ledPort = elementPort[idx];
                break;
            }
        }
        if (g.ledPort < 0)
        {
            solvable = false;
            return;
        }
    }
}

// Clamps the control to 0..1 and applies the taper. An element without a valid control index sits
// at 0.5.
double CircuitSolver::Data::controlValue (const CircuitElement& e) const
{
    float t = (e.control >= 0 && e.control <= 5) ? controls[(size_t) e.control] : 0.5f;
    t = t >= 0.0f ? std::min (t, 1.0f) : 0.0f; // a value that is not a number reads as 0
    switch (e.taper)
    {
        // The middle position gives (9 - 1) / 80 = 0.1, and the reverse taper gives 0.9; both keep
        // the ends at 0 and 1.
        case taperAudio: t = (std::pow (81.0f, t) - 1.0f) / 80.0f; break;
        case taperReverseAudio: t = 1.0f - (std::pow (81.0f, 1.0f - t) - 1.0f) / 80.0f; break;
        case taperToggle: t = t < 0.5f ? 0.0f : 1.0f; break;
        default: break;
    }
    return (double) t;
}

// Stamps the circuit into G, with one column of R for each supply, input, state or port current,
// and solves them together. w is twice the sample rate for running and 0 for DC. False means no
// usable solution; the derived rows and blocks are then left as they were.
bool CircuitSolver::Data::buildLinearSystem (double w)
{
    const int m = nodeVariableCount + sourceCount;
    systemSize = m;
    for (int r = 0; r < m; ++r)
    {
        std::fill (G[r], G[r] + m, 0.0);
        std::fill (R[r], R[r] + cols, 0.0);
    }
    // A tiny leak to ground gives a node a pivot even when nothing conducts there, as behind a
    // capacitor at DC.
    for (int r = 0; r < nodeVariableCount; ++r)
        G[r][r] = 1e-12;

    auto stampConductance = [this] (int32_t p, int32_t q, double g) {
        const int vp = variableOf (p), vq = variableOf (q);
        if (vp >= 0)
            G[vp][vp] += g;
        if (vq >= 0)
            G[vq][vq] += g;
        if (vp >= 0 && vq >= 0)
        {
            G[vp][vq] -= g;
            G[vq][vp] -= g;
        }
    };
    auto addG = [this] (int r, int c, double x) {
        if (r >= 0 && c >= 0)
            G[r][c] += x;
    };

    int reactiveIndex = 0;
    for (const auto& e : netlist.elements)
    {
        switch (e.kind)
        {
            case kindResistor: stampConductance (e.a, e.b, 1.0 / std::max (1.0, e.value)); break;
            case kindVariableResistor:
                stampConductance (e.a, e.b, 1.0 / std::max (1.0, controlValue (e) * e.value));
                break;
            case kindPot:
            {
                // A 10k pot at t = 0.25 puts 7.5k between a and the wiper c and 2.5k between c and
                // b. At the ends one half stays at 1 ohm, so no conductance is infinite.
                const double t = controlValue (e);
                stampConductance (e.a, e.c, 1.0 / std::max (1.0, (1.0 - t) * e.value));
                stampConductance (e.c, e.b, 1.0 / std::max (1.0, t * e.value));
                break;
            }
            case kindCapacitor:
            {
                // With w = 2 fs, the halved form gives fs * C, the backward Euler conductance, and
                // the full one 2 fs * C for the trapezoidal rule.
                const double g = (e.backwardEuler ? 0.5 : 1.0) * w * e.value;
                stampConductance (e.a, e.b, g);
                if (reactiveIndex < reactiveCount)
                    reactiveConductance[reactiveIndex++] = g;
                break;
            }
            case kindInductor:
            {
                // At DC the formula would divide by zero, so 1 siemens stands in;
                // solveOperatingPoint relies on that value when it derives the inductor's current.
                const double g = w > 0.0 ? 1.0 / (w * e.value) : 1.0;
                stampConductance (e.a, e.b, g);
                if (reactiveIndex < reactiveCount)
                    reactiveConductance[reactiveIndex++] = g;
                break;
            }
            case kindTransconductance:
                // An element with a limit has a port instead; stamping it here too would count its
                // current twice.
                if (e.auxValue <= 0.0)
                {
                    const int va = variableOf (e.a);
                    addG (va, variableOf (e.b), -e.value);
                    addG (va, variableOf (e.c), e.value);
                }
                break;
            default: break;
        }
    }

    for (int s = 0; s < sourceCount; ++s)
    {
        const auto& e = netlist.elements[(size_t) sources[s]];
        // Unknown f is the source's current. Its column adds the current to both nodes, and its
        // row fixes the voltage between them.
        const int f = nodeVariableCount + s;
        const int va = variableOf (e.a), vb = variableOf (e.b);
        addG (va, f, 1.0);
        addG (f, va, 1.0);
        addG (vb, f, -1.0);
        addG (f, vb, -1.0);
        if (e.kind == kindFollower)
        {
            // Cancels the -1 just written, so b supplies no current, and turns the row into v(a) -
            // value * v(b) = 0.
            addG (vb, f, 1.0);
            addG (f, vb, 1.0 - e.value);
        }
        else if (e.kind == kindSupply)
            R[f][constantColumn] = e.value;
        if (sourceInputSlot[s] >= 0)
            R[f][inputColumn + sourceInputSlot[s]] = 1.0;
    }

    for (int r = 0; r < reactiveCount; ++r)
    {
        const auto& e = netlist.elements[(size_t) reactive[r]];
        // A capacitor's state pushes current into a and an inductor's draws it out, because their
        // companion currents are g * u - state and g * u + state.
        const double sign = e.kind == kindCapacitor ? 1.0 : -1.0;
        const int va = variableOf (e.a), vb = variableOf (e.b);
        if (va >= 0)
            R[va][stateColumn + r] += sign;
        if (vb >= 0)
            R[vb][stateColumn + r] -= sign;
    }

    for (int k = 0; k < portCount; ++k)
    {
        const int vi = variableOf (ports[k].into), vf = variableOf (ports[k].from);
        if (vi >= 0)
            R[vi][currentColumn + k] += 1.0;
        if (vf >= 0)
            R[vf][currentColumn + k] -= 1.0;
    }

    if (! solveDenseSystem())
        return false;
    // The order is needed: deriveMatrices fills the port rows from which buildSolveBlocks finds
    // its couplings.
    deriveMatrices();
    buildSolveBlocks();
    buildFastPlan();
    return true;
}

// Gaussian elimination with row pivoting, applied to the columns of R at once. Afterwards row r of
// R gives unknown r as weights of those columns; G is used up.
bool CircuitSolver::Data::solveDenseSystem()
{
    const int m = systemSize;
    for (int col = 0; col < m; ++col)
    {
        int pivot = col;
        double largest = std::abs (G[col][col]);
        for (int r = col + 1; r < m; ++r)
            if (std::abs (G[r][col]) > largest)
            {
                largest = std::abs (G[r][col]);
                pivot = r;
            }
        // Also refuses a pivot that is not a number.
        if (! (largest >= 1e-300))
            return false;
        if (pivot != col)
        {
            // Swapping rows reorders equations, not unknowns, so row r still ends as unknown r.
            std::swap_ranges (G[col], G[col] + m, G[pivot]);
            std::swap_ranges (R[col], R[col] + cols, R[pivot]);
        }
        const double inv = 1.0 / G[col][col];
        for (int r = col + 1; r < m; ++r)
        {
            const double factor = G[r][col] * inv;
            if (factor == 0.0)
                continue;
            for (int c = col; c < m; ++c)
                G[r][c] -= factor * G[col][c];
            for (int c = 0; c < cols; ++c)
                R[r][c] -= factor * R[col][c];
        }
    }
    // Goes from the bottom up because row r needs the finished rows below it.
    for (int r = m - 1; r >= 0; --r)
    {
        for (int k = r + 1; k < m; ++k)
        {
            const double g = G[r][k];
            if (g != 0.0)
                for (int c = 0; c < cols; ++c)
                    R[r][c] -= g * R[k][c];
        }
        const double inv = 1.0 / G[r][r];
        for (int c = 0; c < cols; ++c)
            R[r][c] *= inv;
    }
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < cols; ++c)
        {
            double& x = R[r][c];
            // A part value that is not a number or infinite yields no usable system.
            if (! std::isfinite (x))
                return false;
            // Such tiny weights add nothing that can be heard, and their products could turn into
            // slow subnormal numbers.
            if (std::abs (x) < 1e-150)
                x = 0.0;
        }
    return true;
}

// Subtracts solved node rows to get a row for the voltage across each port and reactive part, then
// packs the columns in use side by side.
void CircuitSolver::Data::deriveMatrices()
{
    auto rowOf = [this] (int32_t node) -> const double* {
        const int var = variableOf (node);
        return var >= 0 ? R[var] : nullptr;
    };
    auto difference = [&] (double* out, int32_t plus, int32_t minus) {
        // Ground has no row, so a null pointer stands for zeros.
        const double* a = rowOf (plus);
        const double* b = rowOf (minus);
        for (int c = 0; c < cols; ++c)
            out[c] = (a != nullptr ? a[c] : 0.0) - (b != nullptr ? b[c] : 0.0);
    };

    for (int k = 0; k < portCount; ++k)
        difference (portRow[k], ports[k].plus, ports[k].minus);
    for (int r = 0; r < reactiveCount; ++r)
    {
        const auto& e = netlist.elements[(size_t) reactive[r]];
        difference (reactiveRow[r], e.a, e.b);
    }
    difference (outputRow, netlist.output, 0);
    if (netlist.probe > 0)
        difference (probeRow, netlist.probe, 0);
    else
        std::fill (probeRow, probeRow + cols, 0.0);
    for (int p = 0; p < netlist.nodes; ++p)
    {
        difference (nodeRow[p], p, 0);
        // Node rows carry no state share, so they fit the DC evaluation in solveOperatingPoint.
        std::fill (nodeRow[p] + stateColumn, nodeRow[p] + currentColumn, 0.0);
    }

    // State columns are filled up to reactiveCount; packing closes the gap between them and the
    // port currents.
    const int linearWidth = stateColumn + reactiveCount;
    packedWidth = linearWidth + portCount;
    auto pack = [&] (double* out, const double* row) {
        std::copy (row, row + linearWidth, out);
        std::copy (row + currentColumn, row + currentColumn + portCount, out + linearWidth);
    };
    // Port rows leave out the current columns, which buildSolveBlocks stores as block couplings.
    for (int k = 0; k < portCount; ++k)
        std::copy (portRow[k], portRow[k] + linearWidth, packedPortRows[k]);
    for (int r = 0; r < reactiveCount; ++r)
        pack (packedRows[r], reactiveRow[r]);
    // The output row follows the reactive rows and the probe row comes last, so both positions
    // depend on reactiveCount.
    pack (packedRows[reactiveCount], outputRow);
    pack (packedRows[reactiveCount + 1], probeRow);
}

// Splits the groups into blocks that can be solved one after another. Groups that affect each
// other share a block; one that just receives comes after its sources. Bit l of depends[j] says
// that group j needs group l, so a group's index must fit in 32 bits.
void CircuitSolver::Data::buildSolveBlocks()
{
    uint32_t depends[sl::maxGroups] {};
    for (int j = 0; j < groupCount; ++j)
    {
        depends[j] = 1u << j;
        const auto& gj = groups[j];
        for (int l = 0; l < groupCount; ++l)
        {
            if (l == j)
                continue;
            const auto& gl = groups[l];
            bool coupled = false;
            // The entry is the voltage at port p per amp through port q; 1e-6 ohm or less counts
            // as no coupling.
            for (int p = gj.firstPort; p < gj.firstPort + gj.portCount && ! coupled; ++p)
                for (int q = gl.firstPort; q < gl.firstPort + gl.portCount && ! coupled; ++q)
                    if (! portCarriesNoCurrent[q] && std::abs (portRow[p][currentColumn + q]) > 1e-6)
                        coupled = true;
            if (coupled)
                depends[j] |= 1u << l;
        }
    }
    // Adds indirect dependencies: if j needs k and k needs l, then j needs l. The middle group k
    // has to be the outer loop for chains of any length to be found.
    for (int k = 0; k < groupCount; ++k)
        for (int j = 0; j < groupCount; ++j)
            if (depends[j] & (1u << k))
                depends[j] |= depends[k];

    int reach[sl::maxGroups] {};
    for (int j = 0; j < groupCount; ++j)
    {
        groupOrder[j] = j;
        // A group that needs another also holds its bits. If 1 needs 0 but not the reverse, the
        // masks are 01 and 11 and the counts 1 and 2, so sorting by count solves group 0 first.
        reach[j] = std::popcount (depends[j]);
    }
    // Stable insertion sort by reach count (std::stable_sort may allocate; this runs on the audio thread).
    for (int j = 1; j < groupCount; ++j)
    {
        const int32_t g = groupOrder[j];
        int k = j;
        for (; k > 0 && reach[groupOrder[k - 1]] > reach[g]; --k)
            groupOrder[k] = groupOrder[k - 1];
        groupOrder[k] = g;
    }

    uint32_t placed = 0;
    blockCount = 0;
    int portCursor = 0, groupCursor = 0, matrixCursor = 0;
    for (int oi = 0; oi < groupCount; ++oi)
    {
        const int g = groupOrder[oi];
        if (placed & (1u << g))
            continue;
        const int b = blockCount++;
        blockGroupStart[b] = groupCursor;
        blockPortStart[b] = portCursor;
        auto addGroup = [&] (int gi) {
            placed |= 1u << gi;
            blockGroups[groupCursor++] = gi;
            for (int k = 0; k < groups[gi].portCount; ++k)
            {
                const int port = groups[gi].firstPort + k;
                portBlock[port] = b;
                blockPorts[portCursor++] = port;
            }
        };
        addGroup (g);
        for (int oj = oi + 1; oj < groupCount; ++oj)
        {
            const int h = groupOrder[oj];
            // Both must need each other to be solved together. Groups before oi are already
            // placed, so looking forward is enough.
            if (! (placed & (1u << h)) && (depends[h] & (1u << g)) && (depends[g] & (1u << h)))
                addGroup (h);
        }
        blockGroupCount[b] = groupCursor - blockGroupStart[b];
        const int n = portCursor - blockPortStart[b];
        blockPortCount[b] = n;
        blockMatrixStart[b] = matrixCursor;
        const int32_t* bp = blockPorts + blockPortStart[b];
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
            {
                // The same coupling is kept by rows and by columns: with n = 2, row 0 and column 1
                // lands at offset 1 here and at offset 2 in the copy.
                blockCoupling[matrixCursor + r * n + c] = portRow[bp[r]][currentColumn + bp[c]];
                blockCouplingColumns[matrixCursor + c * n + r] = portRow[bp[r]][currentColumn + bp[c]];
            }
        matrixCursor += n * n;
        // Factors from the previous matrix no longer fit the new couplings, so each block starts
        // without any.
        blockFactorsValid[b] = false;
        blockReuseCountdown[b] = 0;
        blockActiveCount[b] = 0;
    }
}

// ---------------------------------------------------------------------------

CircuitSolver::CircuitSolver() : data (std::make_unique<Data>()) {}
CircuitSolver::~CircuitSolver() = default;
// Copies the whole solver state, so both run on independently. A source emptied by a move gives a
// fresh, unprepared solver.
CircuitSolver::CircuitSolver (const CircuitSolver& other)
    : data (other.data != nullptr ? std::make_unique<Data> (*other.data) : std::make_unique<Data>())
{
}
CircuitSolver& CircuitSolver::operator= (const CircuitSolver& other)
{
    if (this != &other)
        data = other.data != nullptr ? std::make_unique<Data> (*other.data) : std::make_unique<Data>();
    return *this;
}
CircuitSolver::CircuitSolver (CircuitSolver&& other) noexcept = default;
CircuitSolver& CircuitSolver::operator= (CircuitSolver&& other) noexcept = default;

namespace
{
std::atomic<bool> plainSolveForNewSolvers { false };
} // namespace

// Takes effect at the next prepare; solvers already prepared keep their mode.
void CircuitSolver::setPlainSolveForNewSolvers (bool plain) noexcept { plainSolveForNewSolvers.store (plain); }

// Builds the new circuit apart from the current one and swaps it in before the operating point is
// solved. The stored netlist is the expanded one, so its elements and nodes can differ from those
// passed in.
void CircuitSolver::prepare (double sampleRate, CircuitNetlist netlistToUse)
{
    auto fresh = std::make_unique<Data>();
    auto& d = *fresh;
    d.reference = plainSolveForNewSolvers.load();
    d.netlist = std::move (netlistToUse);
    d.solvable = std::isfinite (sampleRate) && sampleRate > 0.0;
    if (d.solvable)
        d.sampleRate = sampleRate;
    // Both steps run even when the sample rate is refused, so the node count is within bounds in
    // either case.
    d.expandNetlist();
    d.numberVariables();
    if (d.solvable)
        d.buildDeviceGroups();
    // Needs to be set before the operating point, which reads the controls to stamp pots and
    // variable resistors.
    d.controls.fill (0.5f);
    data = std::move (fresh);
    data->solveOperatingPoint();
}

void CircuitSolver::setControls (std::span<const float> values)
{
    if (data == nullptr)
        return;
    auto& d = *data;
    bool changed = false;
    const size_t n = std::min<size_t> (values.size(), d.controls.size());
    for (size_t k = 0; k < n; ++k)
    {
        // Written as a negated equality so that NaN counts as a change. Controls beyond a short
        // span keep their values.
        if (! (values[k] == d.controls[k]))
            changed = true;
        d.controls[k] = values[k];
    }
    if (changed && d.solvable)
    {
        // Voltages and states stay, so the signal runs on through a control change. They still
        // fit, as reactive conductances do not depend on the controls.
        d.solvable = d.buildLinearSystem (2.0 * d.sampleRate);
        d.lastConverged = false;
    }
}

bool CircuitSolver::isSolvable() const noexcept { return data != nullptr && data->solvable; }

const CircuitNetlist& CircuitSolver::netlist() const noexcept { return data->netlist; }
int CircuitSolver::deviceGroupCount() const noexcept { return data != nullptr ? data->groupCount : 0; }
const DeviceGroup& CircuitSolver::deviceGroup (int index) const noexcept
{
    // The limit is the array size, not deviceGroupCount, so an index past the groups in use reads
    // an unused slot.
    return data->groups[std::clamp (index, 0, sl::maxGroups - 1)];
}
int CircuitSolver::portCount() const noexcept { return data != nullptr ? data->portCount : 0; }
int CircuitSolver::solveBlockCount() const noexcept { return data != nullptr ? data->blockCount : 0; }
int CircuitSolver::solveBlockPortCount (int block) const noexcept
{
    return (data != nullptr && block >= 0 && block < data->blockCount) ? data->blockPortCount[block] : 0;
}
int CircuitSolver::sourceCount() const noexcept { return data != nullptr ? data->sourceCount : 0; }
int CircuitSolver::reactiveCount() const noexcept { return data != nullptr ? data->reactiveCount : 0; }
} // namespace quarn::ampsim
