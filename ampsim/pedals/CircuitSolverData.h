#pragma once

// Internal tables of CircuitSolver, shared by its set-up, run and device files.

#include "ampsim/pedals/CircuitSolver.h"

namespace quarn::ampsim
{
namespace sl = solverlimits;

// 1 / max (1, ohms): a photocell never conducts more than 1 S.
double photocellConductance (double ohms) noexcept;

struct CircuitSolver::Data
{
    static constexpr int constantColumn = 0;
    static constexpr int inputColumn = 1;
    static constexpr int stateColumn = 4;
    static constexpr int currentColumn = 20;
    static constexpr int cols = sl::rhsColumns;

    // --- set-up ----------------------------------------------------------
    double sampleRate = 48000.0;
    CircuitNetlist netlist;
    bool solvable = false;
    std::array<float, 6> controls { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };

    int32_t nodeVariable[sl::maxNodes] {};
    int nodeVariableCount = 0;

    int32_t sources[sl::maxSources] {};
    int32_t sourceInputSlot[sl::maxSources] {};
    int sourceCount = 0;
    int32_t inputSources[sl::maxInputs] {};
    int inputCount = 0;

    int32_t reactive[sl::maxReactive] {};
    int reactiveCount = 0;
    double reactiveConductance[sl::maxReactive] {};
    bool reactiveHasInitial[sl::maxReactive] {};
    double reactiveInitial[sl::maxReactive] {};

    DevicePort ports[sl::maxPorts] {};
    int portCount = 0;
    bool portCarriesNoCurrent[sl::maxPorts] {};
    double portTolerance[sl::maxPorts] {};
    DeviceGroup groups[sl::maxGroups] {};
    int groupCount = 0;
    int32_t portGroupFirst[sl::maxPorts] {};
    int32_t portGroupCount[sl::maxPorts] {};
    int32_t portGroup[sl::maxPorts] {};
    int32_t groupOrder[sl::maxGroups] {};
    int32_t externalBiasGroups[sl::maxGroups] {};
    int externalBiasCount = 0;

    // Solve blocks: ports listed contiguously, matrices stored contiguously.
    int blockCount = 0;
    int32_t blockPortStart[sl::maxBlocks] {};
    int32_t blockPortCount[sl::maxBlocks] {};
    int32_t blockGroupStart[sl::maxBlocks] {};
    int32_t blockGroupCount[sl::maxBlocks] {};
    int32_t blockMatrixStart[sl::maxBlocks] {};
    int32_t blockPorts[sl::maxPorts] {};
    int32_t blockGroups[sl::maxGroups] {};
    int32_t portBlock[sl::maxPorts] {};
    double blockCoupling[sl::maxPorts * sl::maxPorts] {};
    // The same matrices by columns: column c of a block holds K_B[.][c].
    double blockCouplingColumns[sl::maxPorts * sl::maxPorts] {};
    // Stored Newton factors: LU of the reduced Jacobian over the active ports.
    double blockFactors[sl::maxPorts * sl::maxPorts] {};
    int32_t blockPivot[sl::maxPorts] {};
    double blockInverseDiagonal[sl::maxPorts] {}; // 1 / U[r][r] of the stored factors
    bool blockActive[sl::maxPorts] {};
    int32_t blockActiveList[sl::maxPorts] {}; // local indices of the active ports, per block from its port start
    int32_t blockActiveCount[sl::maxBlocks] {};
    bool blockFactorsValid[sl::maxBlocks] {};
    int32_t blockReuseCountdown[sl::maxBlocks] {};

    // Linear system and its solution.
    int systemSize = 0;
    double G[sl::maxVariables][sl::maxVariables] {};
    double R[sl::maxVariables][cols] {};

    // Derived rows, all in the right-hand-side column layout:
    // constant, three inputs, 16 states, 32 port currents.
    double portRow[sl::maxPorts][cols] {};
    double reactiveRow[sl::maxReactive][cols] {};
    double outputRow[cols] {};
    double probeRow[cols] {};
    double nodeRow[sl::maxNodes][cols] {};
    // The per-sample rows packed over the columns in use: constant, inputs, the
    // reactive states, then the port currents (ports: without the currents).
    // Rows 0..reactiveCount-1 are the reactive elements, then output and probe.
    int packedWidth = 4;
    double packedPortRows[sl::maxPorts][4 + sl::maxReactive] {};
    double packedRows[sl::maxReactive + 2][cols] {};

    // --- dynamic state ---------------------------------------------------
    double states[sl::maxReactive] {};
    double coefA[sl::maxReactive] {};
    double coefB[sl::maxReactive] {};
    double v[sl::maxPorts] {};
    double prev1[sl::maxPorts] {};
    double prev2[sl::maxPorts] {};
    bool lastConverged = false;
    double i[sl::maxPorts] {};
    double storedLinear[sl::maxPorts] {};
    double nodeVoltages[sl::maxNodes] {};
    double dcInputs[sl::maxInputs] {};
    double probeValue = 0.0;
    int32_t rampCounter = 0;
    int32_t rampLength = 0;

    // --- scratch of the block solve ---------------------------------------
    double jac[sl::maxPorts][3] {};
    double linearPort[sl::maxPorts] {};
    double vlin[sl::maxPorts] {};
    double residual[sl::maxPorts] {};
    double step[sl::maxPorts] {};
    double savedV[sl::maxPorts] {};
    double savedI[sl::maxPorts] {};
    double startV[sl::maxPorts] {};
    double bestV[sl::maxPorts] {};
    double bestResidual = 0.0;
    bool trackBest = false;
    bool residualSmall = false;
    // The devices and the residual are already evaluated at v (by a rejected reuse).
    bool evaluatedAtGuess = false;
    double evaluatedResidual = 0.0;
    // K_B x J by columns: kj[c * n + r] is row r, column c.
    double kj[sl::maxPorts * sl::maxPorts] {};
    bool kjZeroColumn[sl::maxPorts] {};
    double work[sl::maxPorts * sl::maxPorts] {};
    int32_t workPivot[sl::maxPorts] {};
    double rhs[sl::maxPorts] {};

    // set-up (CircuitSolverSetup.cpp)
    void expandNetlist();
    void numberVariables();
    void buildDeviceGroups();
    bool buildLinearSystem (double w);
    bool solveDenseSystem();
    void deriveMatrices();
    void buildSolveBlocks();
    double controlValue (const CircuitElement& e) const;
    int variableOf (int32_t node) const noexcept
    {
        return (node >= 1 && node < netlist.nodes) ? node - 1 : -1;
    }

    // running (CircuitSolverRun.cpp)
    void solveOperatingPoint();
    double processSample (const double* inputs);
    bool solveBlock (int block, int iterationLimit);
    bool directSolve (int block);
    bool reuseStoredFactors (int block);
    bool newtonSolve (int block, int iterationLimit, bool damped);
    void evaluateBlock (int block);
    double blockResidual (int block);
    bool factorAndSolve (int block);
    void solveWithStoredFactors (int block);
    void formCoupledJacobian (int block);
    void applyStep (int block);
    void limitStep (int block);
    bool isConvergedStep (int block) const;
    void updatePhotocells (double dt);
    double rowValue (const double* row, const double* inputs, double ramp, bool withStates) const;
};
} // namespace quarn::ampsim
