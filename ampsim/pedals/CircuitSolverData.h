#pragma once

// Internal tables of CircuitSolver, shared by its set-up, run and device files.

#include "ampsim/pedals/CircuitSolver.h"

namespace quarn::ampsim
{
namespace sl = solverlimits;

namespace solvertuning
{
inline constexpr int operatingPointIterations = 200;
inline constexpr int sampleIterations = 32;
inline constexpr int fallbackIterations = 96;
} // namespace solvertuning

// Dot product with four partial sums, so that the compiler can keep several lanes busy.
inline double solverDot (const double* a, const double* b, int n) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k)
        s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// 1 / max (1, ohms): a photocell never conducts more than 1 S.
double photocellConductance (double ohms) noexcept;

// Rows of the fast solve's matrices, padded to a multiple of four.
constexpr int fastStride (int rows) noexcept { return rows <= 4 ? 4 : (rows + 3) / 4 * 4; }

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

    // --- fast solve (CircuitSolverFast.cpp) -------------------------------
    // Derived from the matrices above whenever the linear system is built. Every
    // matrix is stored by columns with its rows padded to a multiple of four (the
    // padding is zero), so that the kernels run loops of a fixed length.
    struct FastDeviceLists
    {
        int bjtStart = 0, bjtCount = 0;
        int diodeStart = 0, diodeCount = 0;
        int pairStart = 0, pairCount = 0;
        int transconductanceStart = 0, transconductanceCount = 0;
        int railStart = 0, railCount = 0;
        int restStart = 0, restCount = 0; // in fastRestGroups
        int typedCount = 0;               // in the lists before the rest
    };
    struct FastBlock
    {
        int n = 0;
        int stride = 4;
        int groupStart = 0;    // in fastGroups
        int groupCount = 0;
        // The groups of one port and of two (their first ports, from groupStart on in
        // fastGroupFirstsByCount, before those of three).
        int singleGroupCount = 0;
        int pairGroupCount = 0;
        int couplingStart = 0; // K_B, n columns, in fastCoupling
        int crossStart = 0;    // K[block ports][q] for the ports q of other blocks, in fastCross
        int crossCount = 0;
        int crossPortStart = 0;
        bool contiguous = false; // the block's ports are consecutive ports of the solver
        bool factorsValid = false; // fastStep holds the Newton step operator of a recent guess
        int updates = 0;           // rank-one updates of it since it was formed
        int otherCount = 0;    // the groups evaluated one by one
        int bjtBatchStart = 0; // the transistors, evaluated side by side, in fastBjtBatches
        int bjtBatchCount = 0;
        int jfetBatchStart = 0; // the JFETs, evaluated side by side, in fastJfetBatches
        int jfetBatchCount = 0;
        int otaBatchStart = 0; // the externally biased OTAs, side by side, in fastOtaBatches
        int otaBatchCount = 0;
        int diodeBatchStart = 0; // the diodes, side by side, in fastDiodeBatches
        int diodeBatchCount = 0;
        int batchCount = 0; // of all four kinds
        FastDeviceLists devices; // those groups, by kind
        // A block of rail clamps and at most one transconductance amplifier of fixed
        // gain per bias current: linear while every clamp conducts nothing.
        bool linearWhileClamped = false;
        int linearOtaFirst = -1; // the amplifier's block-local first port, -1 without one
        int linearOtaGroup = -1;
        int solveIndex = -1; // the block's kernel (see solveBySize), -1 for the kernel of any size
    };
    // Up to four bipolar transistors of a block, their constants side by side.
    struct FastBjtBatch
    {
        static constexpr int size = 4;
        int32_t count = 0;
        int32_t first[size] {}; // the block-local port of each one's base-emitter junction
        alignas (32) double polarity[size] {};
        alignas (32) double saturationCurrent[size] {};
        alignas (32) double inverseThermalVoltage[size] {};
        alignas (32) double forwardFactor[size] {};
        alignas (32) double reverseFactor[size] {};
        alignas (32) double leakage[size] {};
        bool inOrder = false; // first[k] = first[0] + 2 k, and first[0] + 8 within the block's stride
        bool leaky = false;   // some lane's leakage is not 0
    };
    // Up to four JFETs of a block (gate-source port first), their constants side by
    // side; the lanes past the count have none (no gate current, no channel).
    struct FastJfetBatch
    {
        static constexpr int size = 4;
        int32_t count = 0;
        int32_t first[size] {};
        alignas (32) double polarity[size] { 1.0, 1.0, 1.0, 1.0 };
        alignas (32) double threshold[size] {};
        alignas (32) double beta[size] {};
        alignas (32) double lambda[size] {};
        alignas (32) double saturationCurrent[size] {};
        alignas (32) double inverseThermalVoltage[size] {};
        bool inOrder = false; // as a transistor batch's
    };
    // Up to four externally biased OTAs of a block (input port first), side by side:
    // their bias currents are read from their device groups as they are set.
    struct FastOtaBatch
    {
        static constexpr int size = 4;
        int32_t count = 0;
        int32_t first[size] {};
        int32_t group[size] {};
        alignas (32) double cellGain[size] {};
        bool cellsOnly = true; // every one amplifies by its cell's gain (none by tanh)
        bool inOrder = false;  // as a transistor batch's
    };
    // Up to four diodes of a block, their constants side by side (the lanes past the
    // count have no saturation current).
    struct FastDiodeBatch
    {
        static constexpr int size = 4;
        int32_t count = 0;
        int32_t first[size] {};
        alignas (32) double saturationCurrent[size] {};
        alignas (32) double inverseThermalVoltage[size] {};
    };
    // The groups a block evaluates one by one, by kind, each with the constants its
    // equations read (the others through their device group).
    struct FastSingleBjt
    {
        int32_t first = 0; // block-local, as in FastBjtBatch
        double polarity = 1.0, saturationCurrent = 0.0, inverseThermalVoltage = 0.0;
        double forwardFactor = 0.0, reverseFactor = 0.0, leakage = 0.0;
    };
    struct FastDiode
    {
        int32_t first = 0;
        double saturationCurrent = 0.0, inverseThermalVoltage = 0.0;
    };
    struct FastDiodePair
    {
        int32_t first = 0;
        double saturationCurrent = 0.0, inverseThermalVoltage = 0.0;
    };
    struct FastTransconductance
    {
        int32_t first = 0;
        double gain = 0.0, limit = 0.0, gainOverLimit = 0.0;
    };
    struct FastRailClamp
    {
        int32_t first = 0;
        double upper = 0.0, lower = 0.0;
    };
    // A photocell's conductance is its device group's, set each sample.
    struct FastPhotoresistor
    {
        int32_t first = 0;
        int32_t group = 0;
    };
    // A device group of a block, its ports numbered within the block.
    struct FastGroup
    {
        int32_t group = 0;
        int32_t type = 0;
        int32_t first = 0;
        int32_t count = 1;
    };
    // How a Newton step of a port is limited, by the kind of its device group.
    enum FastLimit : int8_t { limitJunction, limitPair, limitTransconductance, limitDrainSource, limitNone };
    struct FastPhotocell
    {
        static constexpr int maxPoints = 8;
        int32_t group = 0;
        int32_t model = 0;
        int32_t ledPort = 0;
        bool followsPrevious = false; // of the model of the cell before it: lit by its lamp, as fast
        int32_t points = 0; // 0: the curve does not fit (or is degenerate), the plain function serves
        int32_t segment = 0; // of the last light level: the next one mostly lies on it too
        double onCoefficient = 1.0, offCoefficient = 1.0;
        double darkOhms = 0.0;
        double darkConductance = 0.0, brightConductance = 0.0; // unlit, and at or above the last point
        // Segment s of the curve runs from lower[s] to current[s + 1] (lower[0] is 0: the
        // first one extends down to no light).
        double current[maxPoints] {}, lower[maxPoints] {}, logCurrent[maxPoints] {}, resistance[maxPoints] {},
            logResistance[maxPoints] {}, exponent[maxPoints] {};
        // The power law's conductance (before the limits) at trackedLight on the segment:
        // for `tracked` more samples the next light level's follows from it by the series
        // of (1 + x)^-exponent_s, x the light's relative change, while |x| <= reach[s].
        double trackedLight = 0.0, trackedConductance = 0.0;
        int32_t tracked = 0;
        double reach[maxPoints] {};
        double series[maxPoints][7] {}; // (1 + x)^-exponent_s = 1 + x (c[0] + x (c[1] + ... x c[6]))
    };

    bool reference = false; // plays the plain solve instead (the fast one is checked against it)
    int fastPortStride = 4; // 0 for a circuit without ports
    // The columns of the constant and the inputs that are not zero throughout in the
    // port rows or the output rows (their count and indices).
    int fastLiveCount = 0;
    int32_t fastLiveColumns[4] {};
    // Output rows: the next reactive states, the output, the probe (where the netlist
    // has one).
    int fastOutputRows = 1;
    int fastOutputStride = 4;
    // One column per live input, then one per reactive state, each the port rows
    // (fastPortStride of them) above the output rows (fastOutputStride).
    alignas (32) double fastLinear[(4 + sl::maxReactive) * (sl::maxPorts + fastStride (sl::maxReactive + 2))] {};
    // The output rows' columns of the port currents (by the solver's port numbers).
    alignas (32) double fastCurrents[sl::maxPorts * fastStride (sl::maxReactive + 2)] {};
    // The live inputs, the products' input before the states.
    alignas (32) double fastInput[4] {};
    // The output rows' values, their part of the port currents added after the solve.
    alignas (32) double fastOutputs[fastStride (sl::maxReactive + 2)] {};
    // All bits set for the ports, none for the padding of the port rows.
    alignas (32) int64_t fastPortMask[sl::maxPorts] {};
    // The per-sample kernel, by the strides of the port rows and of the output rows,
    // and the instance of it for this processor (picked with the plan).
    int fastShape = 0;
    double (*fastKernel) (Data&, const double*) noexcept = nullptr;
    FastBlock fastBlocks[sl::maxBlocks] {};
    FastGroup fastGroups[sl::maxGroups] {};
    // Each block's groups' first ports, block-local: those of one port, then of two, then
    // of three (laid out as fastGroups).
    int32_t fastGroupFirstsByCount[sl::maxGroups] {};
    FastBjtBatch fastBjtBatches[sl::maxGroups] {};
    FastJfetBatch fastJfetBatches[sl::maxGroups] {};
    FastOtaBatch fastOtaBatches[sl::maxGroups] {};
    FastDiodeBatch fastDiodeBatches[sl::maxGroups] {};
    FastSingleBjt fastSingleBjts[sl::maxGroups] {};
    FastDiode fastDiodes[sl::maxGroups] {};
    FastDiodePair fastDiodePairs[sl::maxGroups] {};
    FastTransconductance fastTransconductances[sl::maxGroups] {};
    FastRailClamp fastRailClamps[sl::maxGroups] {};
    FastPhotoresistor fastPhotoresistors[sl::maxGroups] {};
    // Each block's photocells in fastPhotoresistors (kept apart from the blocks' lists,
    // which every block reads).
    int fastPhotoresistorStart[sl::maxBlocks] {};
    int fastPhotoresistorCount[sl::maxBlocks] {};
    // Blocks linear while clamped whose clamps the last solve left without current.
    bool fastClampsSilent[sl::maxBlocks] {};
    FastGroup fastRestGroups[sl::maxGroups] {};
    double fastTolerance[sl::maxPorts] {};   // by position in blockPorts
    int8_t fastLimitKind[sl::maxPorts] {};   // by position in blockPorts
    // By the blocks' padded rows: the new voltages of a port between which junction
    // limiting leaves its step as it is (infinite for the ports it does not limit), and
    // all bits set for the ports it limits.
    alignas (32) double fastLimitAbove[4 * sl::maxPorts] {};
    alignas (32) double fastLimitBelow[4 * sl::maxPorts] {};
    alignas (32) int64_t fastLimitJunction[4 * sl::maxPorts] {};
    alignas (32) double fastStepTolerance[4 * sl::maxPorts] {}; // infinite for the padding
    int8_t fastOtherLimitPorts[4 * sl::maxPorts] {};
    // Each block's rows (its stride of them) in the arrays above, and its ports limited
    // otherwise than as junctions (transconductances, drain-source channels; block-local,
    // from its first row on in fastOtherLimitPorts).
    int fastLimitStart[sl::maxBlocks] {};
    int fastOtherLimitCount[sl::maxBlocks] {};
    int8_t fastGroupFirst[sl::maxPorts] {};  // by position in blockPorts: the block-local first port of its group
    alignas (32) double fastCoupling[sl::maxPorts * (sl::maxPorts + 4)] {};
    alignas (32) double fastCross[sl::maxPorts * 4 * sl::maxPorts] {};
    int32_t fastCrossPorts[sl::maxPorts * sl::maxBlocks] {};
    // The kept Newton step operator of each block, laid out as fastCoupling is.
    alignas (32) double fastStep[sl::maxPorts * (sl::maxPorts + 4)] {};
    // The device slopes the kept operator stands for (zero for a passive port's
    // column), by position in blockPorts, laid out as the block solve's slopes.
    double fastStepSlopes[sl::maxPorts][3] {};
    FastPhotocell fastPhotocells[sl::maxGroups] {};
    int fastPhotocellCount = 0;
    // The linear parts of the last three samples, for the guess of the next one.
    double linearPrevious1[sl::maxPorts] {}, linearPrevious2[sl::maxPorts] {}, linearPrevious3[sl::maxPorts] {};
    int predictionHistory = 0; // samples converged in a row
    // Blocks of two ports: (I - K_B x J)^-1 at the last direct step, by rows, and
    // whether it stands for the last sample's solution.
    double directInverse[sl::maxBlocks][4] {};
    bool directValid[sl::maxBlocks] {};
    // Whether a block of this sample, and of the last one, needed Newton iterations
    // beyond the kept operator's steps.
    bool iterated = false, lastIterated = false;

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
    alignas (32) double linearPort[sl::maxPorts] {};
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
    alignas (32) double kj[sl::maxPorts * sl::maxPorts] {};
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
    void updatePhotocells (double dt);
    double rowValue (const double* row, const double* inputs, double ramp, bool withStates) const;
    bool solveBlockFor (int block, int iterationLimit)
    {
        return reference ? solveBlockReference (block, iterationLimit) : solveBlockFast (block, iterationLimit);
    }

    // the fast solve (CircuitSolverFast.cpp)
    void buildFastPlan();
    void updatePhotocellsFast();
    double processSampleFast (const double* inputs) noexcept
    {
        return solvable && fastKernel != nullptr ? fastKernel (*this, inputs) : 0.0;
    }
    // One sample by the solve this solver plays.
    double processSampleOf (const double* inputs) noexcept
    {
        return reference ? processSampleReference (inputs) : processSampleFast (inputs);
    }
    void processSamplesFast (float* samples, size_t count);
    bool solveBlockFast (int block, int iterationLimit);

    // the plain solve (CircuitSolverReference.cpp)
    double processSampleReference (const double* inputs);
    bool solveBlockReference (int block, int iterationLimit);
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
};
} // namespace quarn::ampsim
