#pragma once

#include "ampsim/pedals/CircuitNetlist.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace quarn::ampsim
{
namespace solverlimits
{
inline constexpr int maxNodes = 64;
inline constexpr int maxSources = 12;
inline constexpr int maxInputs = 3;
inline constexpr int maxReactive = 16;
inline constexpr int maxPorts = 32;
inline constexpr int maxGroups = 32;
inline constexpr int maxBlocks = 32;
inline constexpr int maxVariables = maxNodes - 1 + maxSources; // 75
inline constexpr int rhsColumns = 4 + maxReactive + maxPorts;  // 52
} // namespace solverlimits

inline constexpr double solverThermalVoltage = 0.025852;

enum DeviceGroupType : int32_t
{
    groupDiode = 0,
    groupDiodePair = 1,
    groupBjt = 2,
    groupJfet = 3,
    groupLimitedTransconductance = 4,
    groupRailClamp = 5,
    groupPhotoresistor = 6,
    groupOta = 7
};

// A port: a voltage between two nodes and a current through the device,
// injected into `into` and drawn from `from`. Node 0 is ground.
struct DevicePort
{
    int32_t plus = 0;
    int32_t minus = 0;
    int32_t into = 0;
    int32_t from = 0;
};

struct DeviceGroup
{
    int32_t type = groupDiode;
    int32_t portCount = 1;
    int32_t firstPort = 0;
    double polarity = 1.0;
    double saturationCurrent = 0.0;
    double inverseThermalVoltage = 0.0;
    double forwardFactor = 0.0;
    double reverseFactor = 0.0;
    double leakage = 0.0;
    double limitingVoltage = 1.0;
    double criticalVoltage = 0.0; // +infinity when the group has no junction limiting
    double jfetThreshold = 0.0;
    double jfetBeta = 0.0;        // also the transconductance of a limited transconductance
    double jfetLambda = 0.0;
    double currentLimit = 0.0;    // also the lower rail of a rail clamp
    double upperRail = 0.0;
    int32_t photocellIndex = -1;
    int32_t ledPort = -1;
    double lightLevel = 0.0;
    double conductance = 0.0;
    bool externalBias = false;
    double externalBiasCurrent = 0.0;
    double cellGain = 0.0;
};

// Dynamic state of a solver, for returning a circuit to a settled point.
struct CircuitSolverState
{
    std::array<double, solverlimits::maxReactive> reactiveStates {};
    std::array<double, solverlimits::maxPorts> portVoltages {};
    std::array<double, solverlimits::maxPorts> previous1 {};
    std::array<double, solverlimits::maxPorts> previous2 {};
    std::array<double, solverlimits::maxPorts> portCurrents {};
    std::array<double, solverlimits::maxGroups> lightLevels {};
    bool lastSampleConverged = false;
};

// exp(x) below 40, its tangent continuation above.
double limitedExp (double x) noexcept;
double clampedTanh (double x) noexcept;
double photocellResistance (const PhotocellModel& model, double lightLevel) noexcept;

// Port currents and Jacobian rows (derivatives by the group's first, second and
// third port voltage) of one device group at the given port voltages.
void evaluateDeviceGroup (const DeviceGroup& group,
                          const double* portVoltages,
                          double* portCurrents,
                          double (*jacobianRows)[3]) noexcept;

// Modified nodal analysis of a netlist with every linear element eliminated in
// advance; per sample only the nonlinear port equations are solved by Newton
// iteration. The tables live on the heap: the object itself is small, and it
// never allocates after prepare.
class CircuitSolver
{
public:
    CircuitSolver();
    ~CircuitSolver();
    CircuitSolver (const CircuitSolver& other);
    CircuitSolver& operator= (const CircuitSolver& other);
    CircuitSolver (CircuitSolver&& other) noexcept;
    CircuitSolver& operator= (CircuitSolver&& other) noexcept;

    void prepare (double sampleRate, CircuitNetlist netlist);
    void setControls (std::span<const float> values);
    bool isSolvable() const noexcept;

    double processSample (std::span<const double> inputs) noexcept;
    double processSample (double input) noexcept; // the first input; the others 0
    void processSamples (float* samples, size_t count) noexcept; // each in place, as processSample (double)
    float processSingleInput (float input) noexcept;
    double processInputs (const double* inputs) noexcept; // all three inputs, as processSample (span)
    /** A sample with the first `count` external biases at `amps` (as setExternalBiases),
        the probe voltage after it in `probe`. */
    double processBiasedSample (const double* inputs, int32_t count, double amps, double& probe) noexcept;

    void solveOperatingPoint() noexcept;
    void settle (std::span<const double> inputs) noexcept;
    void setExternalBias (int32_t index, double amps) noexcept;
    void setExternalBiases (int32_t count, double amps) noexcept; // the first `count` of them, as setExternalBias

    /** Solvers prepared while this is set play the plain per-sample solve instead of
        the fast one. Only the tests that check the fast solve against it set it. */
    static void setPlainSolveForNewSolvers (bool plain) noexcept;

    double nodeVoltage (int32_t node) const noexcept;
    double probeVoltage() const noexcept;

    void saveState (CircuitSolverState& state) const noexcept;
    void restoreState (const CircuitSolverState& state) noexcept;

    // Read-only views of the prepared system.
    const CircuitNetlist& netlist() const noexcept;
    int deviceGroupCount() const noexcept;
    const DeviceGroup& deviceGroup (int index) const noexcept;
    int portCount() const noexcept;
    int solveBlockCount() const noexcept;
    int solveBlockPortCount (int block) const noexcept;
    int sourceCount() const noexcept;
    int reactiveCount() const noexcept;
    double portVoltage (int port) const noexcept;
    double portCurrent (int port) const noexcept;
    int rampSamplesLeft() const noexcept;
    bool lastSampleConverged() const noexcept;

    struct Data;

private:
    std::unique_ptr<Data> data;
};

void evaluateDeviceGroup (const CircuitSolver& solver,
                          int groupIndex,
                          const double* portVoltages,
                          double* portCurrents,
                          double (*jacobianRows)[3]) noexcept;
} // namespace quarn::ampsim
