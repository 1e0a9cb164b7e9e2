/*
 * Finds the resting state a circuit starts from, then runs, biases, saves and restores the solver
 * sample by sample. The public methods answer for a solver left empty by a move, and otherwise
 * hand over to the Data object they share. The operating point is solved with DC matrices first;
 * the matrices are then rebuilt for the sample rate, and the reactive states are derived from the
 * DC node voltages. Port voltages, currents and states carry over from one call to the next, so
 * samples must come in order.
 */
#include "ampsim/pedals/CircuitSolverData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quarn::ampsim
{
namespace
{
// NaN compares unequal to every value, itself included, so a stored value filled with it can never
// pass for a match.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// An external bias current as the solver takes it: none unless positive and finite.
double usableBias (double amps) noexcept { return (std::isfinite (amps) && amps > 0.0) ? amps : 0.0; }

// The first `count` external biases at `amps`.
void setBiases (CircuitSolver::Data& d, int32_t count, double amps) noexcept
{
    const double current = usableBias (amps);
    // A count above the number of biased groups is cut to it; zero or less sets nothing.
    const int n = std::min (count, d.externalBiasCount);
    for (int k = 0; k < n; ++k)
        d.groups[d.externalBiasGroups[k]].externalBiasCurrent = current;
}
} // namespace

// Evaluates one solved row as a sum of supplies, inputs, reactive states and port currents. The
// ramp scales the constant column alone: an entry of 9 at ramp 0.5 adds 4.5, while the inputs
// count in full.
double CircuitSolver::Data::rowValue (const double* row, const double* u, double ramp, bool withStates) const
{
    double y = ramp * row[constantColumn] + row[inputColumn] * u[0] + row[inputColumn + 1] * u[1]
               + row[inputColumn + 2] * u[2];
    if (withStates)
        y += solverDot (row + stateColumn, states, reactiveCount);
    return y + solverDot (row + currentColumn, i, portCount);
}

void CircuitSolver::Data::solveOperatingPoint()
{
    std::fill (std::begin (storedLinear), std::end (storedLinear), notANumber);
    std::fill (std::begin (states), std::end (states), 0.0);
    std::fill (std::begin (v), std::end (v), 0.0);
    std::fill (std::begin (i), std::end (i), 0.0);
    std::fill (std::begin (nodeVoltages), std::end (nodeVoltages), 0.0);
    probeValue = 0.0;
    rampCounter = rampLength = 0;

    if (! solvable)
        return;
    // At w = 0 capacitors get zero conductance and are open, while inductors become 1 siemens.
    if (! buildLinearSystem (0.0))
    {
        solvable = false;
        return;
    }

    bool ok = false;
    // With initial values given, the search is skipped and ok stays false, which leads to the cold
    // start below.
    if (netlist.initialValues.empty())
    {
        // Source homotopy: supplies and DC inputs rise in 20 steps.
        for (int level = 1; level <= 20; ++level)
        {
            // A 9 V supply goes 0.45, 0.9 and so on up to 9. v and i are not cleared between
            // levels.
            const double scale = level / 20.0;
            for (int k = 0; k < portCount; ++k)
            {
                const double* row = portRow[k];
                linearPort[k] = scale * (row[constantColumn] + dcInputs[0] * row[inputColumn]
                                         + dcInputs[1] * row[inputColumn + 1] + dcInputs[2] * row[inputColumn + 2]);
            }
            bool all = true;
            // The solve stands left of &&, so a block that fails does not keep the later ones from
            // being solved.
            for (int b = 0; b < blockCount; ++b)
                all = solveBlockFor (b, solvertuning::operatingPointIterations) && all;
            // Overwritten at each level: a failure on the way up is forgiven if the last level, at
            // full supply, converges.
            ok = all;
        }
    }
    for (int k = 0; k < portCount; ++k)
        if (! std::isfinite (v[k]) || ! std::isfinite (i[k]))
            ok = false;

    if (! ok)
    {
        // Start from rest and bring the supplies up over 10 ms instead.
        const double samples = std::clamp (std::trunc (sampleRate * 0.01), 1.0, 1.0e9);
        // At 48 kHz this is 480 samples. The clamp keeps the cast within int32_t and the length at
        // 1 or more, which marks a cold start below.
        rampCounter = rampLength = (int32_t) samples;
        std::fill (std::begin (v), std::end (v), 0.0);
        std::fill (std::begin (i), std::end (i), 0.0);
    }

    // Equal history values describe a port voltage that has not been moving.
    std::copy (std::begin (v), std::end (v), std::begin (prev1));
    std::copy (std::begin (v), std::end (v), std::begin (prev2));
    lastConverged = false;
    updatePhotocells (0.0);

    if (ok)
    {
        // Has to come before the rebuild below, which overwrites nodeRow. Node 0 is ground and
        // keeps its 0.
        for (int p = 1; p < netlist.nodes; ++p)
            nodeVoltages[p] = rowValue (nodeRow[p], dcInputs, 1.0, false);
        if (netlist.probe > 0 && netlist.probe < netlist.nodes)
            probeValue = nodeVoltages[netlist.probe];
    }

    // Twice the sample rate is the trapezoidal rule's factor: 1 uF at 48 kHz becomes 96000 * 1e-6
    // = 0.096 siemens.
    if (! buildLinearSystem (2.0 * sampleRate))
    {
        solvable = false;
        return;
    }

    for (int r = 0; r < reactiveCount; ++r)
    {
        const auto& e = netlist.elements[(size_t) reactive[r]];
        auto nodeV = [this] (int32_t node) { return (node > 0 && node < netlist.nodes) ? nodeVoltages[node] : 0.0; };
        double u = nodeV (e.a) - nodeV (e.b);
        // Initial values count just for a cold start; a solved operating point uses its own
        // voltages.
        if (rampLength > 0 && reactiveHasInitial[r])
            u = reactiveInitial[r];
        const double g = reactiveConductance[r];
        const bool capacitor = e.kind == kindCapacitor;
        if (capacitor && e.backwardEuler)
        {
            coefA[r] = g;
            coefB[r] = 0.0;
        }
        else
        {
            // Trapezoidal factors for the voltage and the old state. For a capacitor resting at
            // state g * u, 2g * u - g * u gives the same state again.
            coefA[r] = 2.0 * g;
            coefB[r] = capacitor ? -1.0 : 1.0;
        }
        // A capacitor's state cancels the current g * u through its conductance, so none flows at
        // rest. The DC pass gave an inductor 1 siemens, hence u amps; g * u plus the state u - g *
        // u keeps that current.
        states[r] = capacitor ? g * u : u - g * u;
    }
}

// Moves each photocell's light level towards its LED current with a first-order lag, then
// refreshes its conductance. A dt of 0 jumps straight to the final level, as the operating point
// needs.
void CircuitSolver::Data::updatePhotocells (double dt)
{
    for (int gi = 0; gi < groupCount; ++gi)
    {
        auto& g = groups[gi];
        if (g.type != groupPhotoresistor)
            continue;
        const auto& model = netlist.photocells[(size_t) g.photocellIndex];
        const double drive = std::max (0.0, i[g.ledPort]);
        double light = g.lightLevel;
        if (dt > 0.0)
        {
            const double tau = drive > light ? model.onTime : model.offTime;
            // After dt = tau about 63 % of the gap is closed. The exponential keeps the step
            // between 0 and 1, so light cannot overshoot; a tau of zero or less follows at once.
            const double coefficient = tau > 0.0 ? 1.0 - std::exp (-dt / tau) : 1.0;
            light += coefficient * (drive - light);
        }
        else
            light = drive;
        g.lightLevel = light;
        g.conductance = photocellConductance (photocellResistance (model, light));
    }
}

// --- public interface --------------------------------------------------------

double CircuitSolver::processSample (std::span<const double> inputs) noexcept
{
    if (data == nullptr)
        return 0.0;
    static_assert (sl::maxInputs == 3);
    const size_t count = inputs.size();
    // Inputs not given read as 0, and those past the third are ignored.
    const double u[sl::maxInputs] { count > 0 ? inputs[0] : 0.0, count > 1 ? inputs[1] : 0.0, count > 2 ? inputs[2] : 0.0 };
    return data->processSampleOf (u);
}

double CircuitSolver::processSample (double input) noexcept
{
    if (data == nullptr)
        return 0.0;
    const double u[sl::maxInputs] { input, 0.0, 0.0 };
    return data->processSampleOf (u);
}

double CircuitSolver::processInputs (const double* inputs) noexcept
{
    return data != nullptr ? data->processSampleOf (inputs) : 0.0;
}

double CircuitSolver::processBiasedSample (const double* inputs, int32_t count, double amps, double& probe) noexcept
{
    if (data == nullptr)
    {
        probe = 0.0;
        return 0.0;
    }
    // Set before the sample so that it already counts in it; the bias stays in force for later
    // calls.
    setBiases (*data, count, amps);
    const double out = data->processSampleOf (inputs);
    probe = data->probeValue;
    return out;
}

void CircuitSolver::processSamples (float* samples, size_t count) noexcept
{
    if (data == nullptr)
    {
        std::fill (samples, samples + count, 0.0f);
        return;
    }
    if (! data->reference)
        return data->processSamplesFast (samples, count);
    for (size_t k = 0; k < count; ++k)
        samples[k] = static_cast<float> (processSample ((double) samples[k]));
}

float CircuitSolver::processSingleInput (float input) noexcept { return (float) processSample ((double) input); }

void CircuitSolver::solveOperatingPoint() noexcept
{
    if (data != nullptr)
        data->solveOperatingPoint();
}

void CircuitSolver::settle (std::span<const double> inputs) noexcept
{
    if (data == nullptr)
        return;
    // The inputs are kept, so a later solveOperatingPoint() settles at them again.
    for (size_t k = 0; k < sl::maxInputs; ++k)
        data->dcInputs[k] = k < inputs.size() ? inputs[k] : 0.0;
    data->solveOperatingPoint();
}

void CircuitSolver::setExternalBias (int32_t index, double amps) noexcept
{
    if (data == nullptr || index < 0 || index >= data->externalBiasCount)
        return;
    // The index counts the externally biased groups in netlist order, not all groups.
    data->groups[data->externalBiasGroups[index]].externalBiasCurrent = usableBias (amps);
}

void CircuitSolver::setExternalBiases (int32_t count, double amps) noexcept
{
    if (data != nullptr)
        setBiases (*data, count, amps);
}

double CircuitSolver::nodeVoltage (int32_t node) const noexcept
{
    if (data == nullptr || node <= 0 || node >= data->netlist.nodes)
        return 0.0;
    return data->nodeVoltages[node];
}

double CircuitSolver::probeVoltage() const noexcept { return data != nullptr ? data->probeValue : 0.0; }

void CircuitSolver::saveState (CircuitSolverState& state) const noexcept
{
    if (data == nullptr)
        return;
    const auto& d = *data;
    std::copy (std::begin (d.states), std::end (d.states), state.reactiveStates.begin());
    std::copy (std::begin (d.v), std::end (d.v), state.portVoltages.begin());
    std::copy (std::begin (d.prev1), std::end (d.prev1), state.previous1.begin());
    std::copy (std::begin (d.prev2), std::end (d.prev2), state.previous2.begin());
    std::copy (std::begin (d.i), std::end (d.i), state.portCurrents.begin());
    state.lightLevels.fill (0.0);
    for (int g = 0; g < d.groupCount; ++g)
        if (d.groups[g].type == groupPhotoresistor)
            state.lightLevels[(size_t) g] = d.groups[g].lightLevel;
    state.lastSampleConverged = d.lastConverged;
}

// The snapshot is stored by position, so it has to come from a solver with the same netlist.
void CircuitSolver::restoreState (const CircuitSolverState& state) noexcept
{
    if (data == nullptr)
        return;
    auto& d = *data;
    std::fill (std::begin (d.storedLinear), std::end (d.storedLinear), notANumber);
    std::copy (state.reactiveStates.begin(), state.reactiveStates.end(), d.states);
    std::copy (state.portVoltages.begin(), state.portVoltages.end(), d.v);
    std::copy (state.previous1.begin(), state.previous1.end(), d.prev1);
    std::copy (state.previous2.begin(), state.previous2.end(), d.prev2);
    std::copy (state.portCurrents.begin(), state.portCurrents.end(), d.i);
    d.lastConverged = state.lastSampleConverged;
    // Ends a running ramp, as the snapshot does not hold one.
    d.rampCounter = 0;
    for (int g = 0; g < d.groupCount; ++g)
    {
        auto& group = d.groups[g];
        if (group.type != groupPhotoresistor)
            continue;
        group.lightLevel = state.lightLevels[(size_t) g];
        // The conductance is not saved, so it is derived again from the light level.
        group.conductance = photocellConductance (
            photocellResistance (d.netlist.photocells[(size_t) group.photocellIndex], group.lightLevel));
    }
}

double CircuitSolver::portVoltage (int port) const noexcept
{
    return (data != nullptr && port >= 0 && port < data->portCount) ? data->v[port] : 0.0;
}
double CircuitSolver::portCurrent (int port) const noexcept
{
    return (data != nullptr && port >= 0 && port < data->portCount) ? data->i[port] : 0.0;
}
int CircuitSolver::rampSamplesLeft() const noexcept { return data != nullptr ? data->rampCounter : 0; }
bool CircuitSolver::lastSampleConverged() const noexcept { return data != nullptr && data->lastConverged; }
} // namespace quarn::ampsim
