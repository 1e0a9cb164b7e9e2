// The fast per-sample solve (CircuitSolverFastKernels.h), compiled for the plain
// instruction set and, where the processor has them, for AVX2 with fused
// multiply-add; its plan, derived from the solver's matrices.

// The device equations' vector templates are instantiated for AVX2 lanes inside the
// AVX2 namespace only (always inlined there): the note on their ABI without AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "ampsim/pedals/CircuitDeviceEquations.h"
#include "ampsim/pedals/CircuitSolverData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUARN_SOLVER_AVX2 1
#endif

namespace quarn::ampsim
{
namespace fastsolve
{
typedef double Lanes __attribute__ ((vector_size (16), may_alias));
typedef double Values __attribute__ ((vector_size (16)));
typedef int64_t Integers __attribute__ ((vector_size (16)));
constexpr int laneWidth = 2;
inline Integers gatherBits (const double* table, Integers index) noexcept
{
    return Integers { std::bit_cast<int64_t> (table[index[0]]), std::bit_cast<int64_t> (table[index[1]]) };
}
inline Lanes multiplyAdd (Lanes a, Lanes b, Lanes c) noexcept { return a * b + c; }
// Whether any lane of a comparison's mask is set.
inline bool anyLane (Integers mask) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_pd ((__m128d) mask) != 0;
#else
    return (mask[0] | mask[1]) != 0;
#endif
}
inline Lanes broadcast (double x) noexcept
{
#if defined(__SSE2__)
    return (Lanes) _mm_set1_pd (x);
#else
    return Lanes { x, x };
#endif
}
#include "ampsim/pedals/CircuitSolverFastKernels.h"
} // namespace fastsolve

#if QUARN_SOLVER_AVX2
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace fastsolveAvx2
{
typedef double Lanes __attribute__ ((vector_size (32), may_alias));
typedef double Values __attribute__ ((vector_size (32)));
typedef int64_t Integers __attribute__ ((vector_size (32)));
constexpr int laneWidth = 4;
inline Integers gatherBits (const double* table, Integers index) noexcept
{
    return (Integers) _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (table), (__m256i) index, 8);
}
inline Lanes multiplyAdd (Lanes a, Lanes b, Lanes c) noexcept { return _mm256_fmadd_pd (a, b, c); }
inline bool anyLane (Integers mask) noexcept { return _mm256_movemask_pd ((__m256d) mask) != 0; }
inline Lanes broadcast (double x) noexcept { return (Lanes) _mm256_set1_pd (x); }
#include "ampsim/pedals/CircuitSolverFastKernels.h"
} // namespace fastsolveAvx2
#pragma GCC pop_options
#endif

namespace
{
using Data = CircuitSolver::Data;
constexpr double infinity = std::numeric_limits<double>::infinity();

#if QUARN_SOLVER_AVX2
bool processorHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
const bool avx2 = processorHasAvx2();
#endif

// Samples a photocell's conductance follows from the last one by its series before it
// is computed anew: the series' rounding errors add up to less than 1e-13 meanwhile.
constexpr int trackedSamples = 256;

// 1 / R on segment s of the photocell's curve, R = R_s (light / I_s)^exponent_s, as an
// exponential of the light's logarithm.
[[gnu::always_inline]] inline double powerLaw (const Data::FastPhotocell& cell, int s, double light) noexcept
{
    return equations::fastExp (-cell.logResistance[s] - cell.exponent[s] * (equations::fastLog (light) - cell.logCurrent[s]));
}

// The conductance as photocellConductance of photocellResistance gives it, from the
// power law's on segment s: 1 / min (dark, R) above 1 ohm.
[[gnu::always_inline]] inline double limitedConductance (const Data::FastPhotocell& cell, int s, double g) noexcept
{
    if (! (g > 0.0))
        return photocellConductance (std::min (cell.darkOhms, cell.resistance[s])); // R not finite
    return std::min (1.0, std::max (cell.darkConductance, g));
}

// The power law computed at a light level on segment s, kept for the samples after.
[[gnu::noinline]] double recomputedConductance (Data::FastPhotocell& cell, int s, double light) noexcept
{
    const double g = powerLaw (cell, s, light);
    cell.trackedLight = light;
    cell.trackedConductance = g;
    cell.tracked = g > 0.0 && g < infinity ? trackedSamples : 0;
    return limitedConductance (cell, s, g);
}

// The same at any light level: unlit, at or above the last point, or on the segment
// found anew.
[[gnu::noinline]] double searchedConductance (Data::FastPhotocell& cell, double light) noexcept
{
    const int count = cell.points;
    cell.tracked = 0;
    if (! (light > 0.0))
        return cell.darkConductance;
    if (light >= cell.current[count - 1])
        return cell.brightConductance;
    int s = count - 2;
    for (int k = 0; k + 1 < count; ++k)
        if (light <= cell.current[k + 1])
        {
            s = k;
            break;
        }
    cell.segment = s;
    return recomputedConductance (cell, s, light);
}

// The conductance at a light level: on the last level's segment, by the series from
// the last conductance while it is tracked and the light moved little (mostly: the
// light follows its drive slowly).
[[gnu::always_inline]] inline double cellConductance (Data::FastPhotocell& cell, double light) noexcept
{
    const int s = cell.segment;
    if (! (light > cell.lower[s] && light < cell.current[s + 1]))
        return searchedConductance (cell, light);
    const double x = (light - cell.trackedLight) / cell.trackedLight;
    if (cell.tracked <= 0 || ! (std::abs (x) <= cell.reach[s]))
        return recomputedConductance (cell, s, light);
    const double* c = cell.series[s];
    const double g = cell.trackedConductance * (1.0 + x * (c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * (c[4] + x * (c[5] + x * c[6])))))));
    cell.trackedLight = light;
    cell.trackedConductance = g;
    --cell.tracked;
    return limitedConductance (cell, s, g);
}
} // namespace

void CircuitSolver::Data::buildFastPlan()
{
    // The next reactive states (the state update folded in: s' = a u + b s with u the
    // element's voltage), the output and the probe where there is one, by the
    // right-hand-side column.
    fastOutputRows = reactiveCount + (netlist.probe > 0 ? 2 : 1);
    fastOutputStride = fastStride (fastOutputRows);
    auto outputEntry = [this] (int r, int source) {
        if (r == reactiveCount)
            return outputRow[source];
        if (r > reactiveCount)
            return probeRow[source];
        const auto& e = netlist.elements[(size_t) reactive[r]];
        const double g = reactiveConductance[r];
        const bool capacitor = e.kind == kindCapacitor;
        const double a = capacitor && e.backwardEuler ? g : 2.0 * g;
        const double b = capacitor ? (e.backwardEuler ? 0.0 : -1.0) : 1.0;
        return a * reactiveRow[r][source] + (source == stateColumn + r ? b : 0.0);
    };

    // Both products take the columns of the constant and the inputs that either uses,
    // then every state; the outputs then every port current.
    fastPortStride = portCount > 0 ? fastStride (portCount) : 0;
    fastLiveCount = 0;
    for (int c = 0; c < stateColumn; ++c)
    {
        bool any = false;
        for (int p = 0; p < portCount; ++p)
            any = any || portRow[p][c] != 0.0;
        for (int r = 0; r < fastOutputRows; ++r)
            any = any || outputEntry (r, c) != 0.0;
        if (any)
            fastLiveColumns[fastLiveCount++] = c;
    }
    for (int p = 0; p < sl::maxPorts; ++p)
        fastPortMask[p] = p < portCount ? -1 : 0;
    fastShape = fastPortStride / 4 * (fastStride (sl::maxReactive + 2) / 4) + fastOutputStride / 4 - 1;
    auto copyColumn = [] (double* to, int stride, int rows, auto&& entry) {
        for (int r = 0; r < stride; ++r)
            to[r] = r < rows ? entry (r) : 0.0;
    };
    const int linearColumns = fastLiveCount + reactiveCount;
    for (int k = 0; k < linearColumns; ++k)
    {
        // The right-hand-side column of the products' k-th input.
        const int source = k < fastLiveCount ? fastLiveColumns[k] : stateColumn + (k - fastLiveCount);
        double* column = fastLinear + k * (fastPortStride + fastOutputStride);
        copyColumn (column, fastPortStride, portCount, [&] (int p) { return portRow[p][source]; });
        copyColumn (column + fastPortStride, fastOutputStride, fastOutputRows, [&] (int r) { return outputEntry (r, source); });
    }
    for (int q = 0; q < portCount; ++q)
        copyColumn (fastCurrents + q * fastOutputStride, fastOutputStride, fastOutputRows,
                    [&] (int r) { return outputEntry (r, currentColumn + q); });

    // The batch a block's next device of a kind joins: a new one when the block has none
    // of that kind yet or its last is full.
    auto joinBatch = [] (auto* batches, int& cursor, int& batchesOfBlock) -> auto& {
        if (batchesOfBlock == 0 || batches[cursor - 1].count == std::remove_reference_t<decltype (*batches)>::size)
        {
            batches[cursor++] = {};
            ++batchesOfBlock;
        }
        return batches[cursor - 1];
    };
    int limitCursor = 0, couplingCursor = 0, crossCursor = 0, crossPortCursor = 0, groupCursor = 0, batchCursor = 0, jfetBatchCursor = 0, otaBatchCursor = 0,
        diodeBatchCursor = 0;
    int bjts = 0, diodes = 0, pairs = 0, transconductances = 0, rails = 0, photoresistors = 0, rest = 0;
    for (int b = 0; b < blockCount; ++b)
    {
        auto& fb = fastBlocks[b];
        const int n = blockPortCount[b];
        const int stride = n <= fastsolve::maxFixedBlock ? fastStride (n) : sl::maxPorts;
        const int32_t* bp = blockPorts + blockPortStart[b];
        fb.n = n;
        fb.stride = stride;
        fastLimitStart[b] = limitCursor;
        fastOtherLimitCount[b] = 0;
        fb.contiguous = true;
        for (int r = 1; r < n; ++r)
            fb.contiguous = fb.contiguous && bp[r] == bp[0] + r;
        fb.groupStart = groupCursor;
        fb.groupCount = blockGroupCount[b];
        // Transistors go side by side where a block has three or more of them; one or two
        // are evaluated as cheaply one by one.
        // So do externally biased OTAs where a block has two or more, and diodes where it
        // has three or more.
        int transistors = 0, otas = 0, blockDiodes = 0;
        for (int k = 0; k < fb.groupCount; ++k)
        {
            const auto& group = groups[blockGroups[blockGroupStart[b] + k]];
            transistors += group.type == groupBjt ? 1 : 0;
            otas += group.type == groupOta && group.externalBias ? 1 : 0;
            blockDiodes += group.type == groupDiode ? 1 : 0;
        }
        int first = 0;
        fb.otherCount = 0;
        auto& lists = fb.devices;
        lists = { bjts, 0, diodes, 0, pairs, 0, transconductances, 0, rails, 0, rest, 0, 0 };
        fastPhotoresistorStart[b] = photoresistors;
        fastPhotoresistorCount[b] = 0;
        fb.bjtBatchStart = batchCursor;
        fb.bjtBatchCount = 0;
        fb.jfetBatchStart = jfetBatchCursor;
        fb.jfetBatchCount = 0;
        fb.otaBatchStart = otaBatchCursor;
        fb.otaBatchCount = 0;
        fb.diodeBatchStart = diodeBatchCursor;
        fb.diodeBatchCount = 0;
        for (int k = 0; k < fb.groupCount; ++k)
        {
            const int g = blockGroups[blockGroupStart[b] + k];
            const auto& group = groups[g];
            fastGroups[groupCursor++] = { g, group.type, first, group.portCount };
            if (group.type == groupBjt && transistors >= 3)
            {
                auto& batch = joinBatch (fastBjtBatches, batchCursor, fb.bjtBatchCount);
                const int lane = batch.count++;
                batch.first[lane] = first;
                batch.polarity[lane] = group.polarity;
                batch.saturationCurrent[lane] = group.saturationCurrent;
                batch.inverseThermalVoltage[lane] = group.inverseThermalVoltage;
                batch.forwardFactor[lane] = group.forwardFactor;
                batch.reverseFactor[lane] = group.reverseFactor;
                batch.leakage[lane] = group.leakage;
                batch.leaky = batch.leaky || group.leakage != 0.0;
            }
            else if (group.type == groupJfet)
            {
                // JFETs go side by side however many a block has.
                auto& batch = joinBatch (fastJfetBatches, jfetBatchCursor, fb.jfetBatchCount);
                const int lane = batch.count++;
                batch.first[lane] = first;
                batch.polarity[lane] = group.polarity;
                batch.threshold[lane] = group.jfetThreshold;
                batch.beta[lane] = group.jfetBeta;
                batch.lambda[lane] = group.jfetLambda;
                batch.saturationCurrent[lane] = std::max (0.0, group.saturationCurrent);
                batch.inverseThermalVoltage[lane] = group.inverseThermalVoltage;
            }
            else if (group.type == groupDiode && blockDiodes >= 3)
            {
                auto& batch = joinBatch (fastDiodeBatches, diodeBatchCursor, fb.diodeBatchCount);
                const int lane = batch.count++;
                batch.first[lane] = first;
                batch.saturationCurrent[lane] = group.saturationCurrent;
                batch.inverseThermalVoltage[lane] = group.inverseThermalVoltage;
            }
            else if (group.type == groupOta && group.externalBias && otas >= 2)
            {
                auto& batch = joinBatch (fastOtaBatches, otaBatchCursor, fb.otaBatchCount);
                const int lane = batch.count++;
                batch.first[lane] = first;
                batch.group[lane] = g;
                batch.cellGain[lane] = group.cellGain;
                batch.cellsOnly = batch.cellsOnly && group.cellGain > 0.0;
            }
            else
            {
                // One by one: from the list of its kind, or through its device group.
                switch (group.type)
                {
                    case groupBjt:
                        fastSingleBjts[bjts++] = { first, group.polarity, group.saturationCurrent, group.inverseThermalVoltage,
                                                   group.forwardFactor, group.reverseFactor, group.leakage };
                        ++lists.bjtCount;
                        break;
                    case groupDiode:
                        fastDiodes[diodes++] = { first, group.saturationCurrent, group.inverseThermalVoltage };
                        ++lists.diodeCount;
                        break;
                    case groupDiodePair:
                        fastDiodePairs[pairs++] = { first, group.saturationCurrent, group.inverseThermalVoltage };
                        ++lists.pairCount;
                        break;
                    case groupLimitedTransconductance:
                        fastTransconductances[transconductances++] = { first, group.jfetBeta, group.currentLimit,
                                                                       group.jfetBeta / group.currentLimit };
                        ++lists.transconductanceCount;
                        break;
                    case groupRailClamp:
                        fastRailClamps[rails++] = { first, group.upperRail, group.currentLimit };
                        ++lists.railCount;
                        break;
                    case groupPhotoresistor:
                        if (n < fastsolve::photoresistorListBlock)
                        {
                            fastRestGroups[rest++] = fastGroups[groupCursor - 1];
                            ++lists.restCount;
                            break;
                        }
                        fastPhotoresistors[photoresistors++] = { first, g };
                        ++fastPhotoresistorCount[b];
                        break;
                    default:
                        fastRestGroups[rest++] = fastGroups[groupCursor - 1];
                        ++lists.restCount;
                        break;
                }
                ++fb.otherCount;
            }
            first += group.portCount;
        }
        int byCount = fb.groupStart;
        for (int count = 1; count <= 3; ++count)
        {
            for (int k = 0; k < fb.groupCount; ++k)
                if (const auto& fg = fastGroups[fb.groupStart + k]; std::min (fg.count, 3) == count)
                    fastGroupFirstsByCount[byCount++] = fg.first;
            if (count == 1)
                fb.singleGroupCount = byCount - fb.groupStart;
            else if (count == 2)
                fb.pairGroupCount = byCount - fb.groupStart - fb.singleGroupCount;
        }
        lists.typedCount = lists.bjtCount + lists.diodeCount + lists.pairCount + lists.transconductanceCount + lists.railCount
                           + fastPhotoresistorCount[b];
        // The four lanes' ports, read two vectors at a time, stay within the block's rows.
        auto setOrder = [stride] (auto& batch) {
            batch.inOrder = batch.first[0] + 2 * batch.size <= stride;
            for (int t = 1; t < batch.count; ++t)
                batch.inOrder = batch.inOrder && batch.first[t] == batch.first[0] + 2 * t;
        };
        for (int k = 0; k < fb.bjtBatchCount; ++k)
            setOrder (fastBjtBatches[fb.bjtBatchStart + k]);
        for (int k = 0; k < fb.jfetBatchCount; ++k)
            setOrder (fastJfetBatches[fb.jfetBatchStart + k]);
        for (int k = 0; k < fb.otaBatchCount; ++k)
            setOrder (fastOtaBatches[fb.otaBatchStart + k]);
        fb.batchCount = fb.bjtBatchCount + fb.jfetBatchCount + fb.otaBatchCount + fb.diodeBatchCount;

        fb.linearWhileClamped = true; // unless a group other than a clamp or the one amplifier turns up
        fb.linearOtaFirst = fb.linearOtaGroup = -1;
        for (int k = 0; k < fb.groupCount; ++k)
        {
            const auto& fg = fastGroups[fb.groupStart + k];
            const auto& group = groups[fg.group];
            if (group.type == groupOta && group.externalBias && group.cellGain > 0.0 && fb.linearOtaGroup < 0)
            {
                fb.linearOtaFirst = fg.first;
                fb.linearOtaGroup = fg.group;
            }
            else if (group.type != groupRailClamp)
                fb.linearWhileClamped = false;
        }

        fb.linearWhileClamped = fb.linearWhileClamped && n <= fastsolve::maxClampedBlock;
        // A transistor on ports 0 and 1, a rail clamp on port 2.
        const bool transistorBesideClamp = n == 3 && fb.groupCount == 2 && fastGroups[fb.groupStart].type == groupBjt
                                           && fastGroups[fb.groupStart].first == 0 && fastGroups[fb.groupStart + 1].type == groupRailClamp;
        // The only block, holding every port in order.
        const bool whole = blockCount == 1 && n == portCount && fb.contiguous && bp[0] == 0;
        const bool oneTransistor = fb.groupCount == 1 && lists.bjtCount == 1;
        const int kernels = fb.linearWhileClamped ? 1 : (transistorBesideClamp ? 2 : (oneTransistor ? (whole ? 5 : 4) : (whole ? 3 : 0)));
        fb.solveIndex = n >= 1 && n <= fastsolve::maxFixedBlock ? kernels * fastsolve::maxFixedBlock + n - 1 : -1;

        fb.couplingStart = couplingCursor;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < stride; ++r)
                fastCoupling[couplingCursor + c * stride + r] = r < n ? portRow[bp[r]][currentColumn + bp[c]] : 0.0;
        couplingCursor += n * stride;
        fb.factorsValid = false;

        fb.crossStart = crossCursor;
        fb.crossPortStart = crossPortCursor;
        fb.crossCount = 0;
        for (int q = 0; q < portCount; ++q)
        {
            if (portBlock[q] == b)
                continue;
            bool any = false;
            for (int r = 0; r < n; ++r)
                any = any || portRow[bp[r]][currentColumn + q] != 0.0;
            if (! any)
                continue;
            for (int r = 0; r < stride; ++r)
                fastCross[crossCursor + r] = r < n ? portRow[bp[r]][currentColumn + q] : 0.0;
            crossCursor += stride;
            fastCrossPorts[crossPortCursor++] = q;
            ++fb.crossCount;
        }

        for (int r = 0; r < n; ++r)
        {
            const int p = bp[r];
            const auto& g = groups[portGroup[p]];
            const int k = p - g.firstPort;
            auto kind = limitJunction;
            if (g.type == groupLimitedTransconductance)
                kind = limitTransconductance;
            else if (g.type == groupJfet && k == 1)
                kind = limitDrainSource;
            else if (g.type == groupOta && (g.externalBias || k != 1))
                kind = limitNone;
            else if (! (g.criticalVoltage < infinity))
                kind = limitNone; // a junction limit that never applies
            else if (g.type == groupDiodePair)
                kind = limitPair;
            fastLimitKind[blockPortStart[b] + r] = kind;
            fastGroupFirst[blockPortStart[b] + r] = (int8_t) (r - k);
            fastTolerance[blockPortStart[b] + r] = portTolerance[p];
            // A junction of polarity P is limited only where P v passes its critical
            // voltage, a pair where |v| does.
            const bool junction = kind == limitJunction || kind == limitPair;
            const bool upward = junction && (kind == limitPair || g.polarity > 0.0);
            const bool downward = junction && (kind == limitPair || g.polarity < 0.0);
            fastLimitAbove[limitCursor + r] = upward ? g.criticalVoltage : infinity;
            fastLimitBelow[limitCursor + r] = downward ? -g.criticalVoltage : -infinity;
            fastLimitJunction[limitCursor + r] = junction ? -1 : 0;
            fastStepTolerance[limitCursor + r] = portTolerance[p];
            if (kind == limitTransconductance || kind == limitDrainSource)
                fastOtherLimitPorts[limitCursor + fastOtherLimitCount[b]++] = (int8_t) r;
        }
        for (int r = n; r < stride; ++r)
        {
            fastLimitAbove[limitCursor + r] = infinity;
            fastLimitBelow[limitCursor + r] = -infinity;
            fastLimitJunction[limitCursor + r] = 0;
            fastStepTolerance[limitCursor + r] = infinity;
        }
        limitCursor += stride;
    }

#if QUARN_SOLVER_AVX2
    fastKernel = avx2 ? fastsolveAvx2::sampleKernel (fastShape, reactiveCount) : fastsolve::sampleKernel (fastShape, reactiveCount);
#else
    fastKernel = fastsolve::sampleKernel (fastShape, reactiveCount);
#endif

    fastPhotocellCount = 0;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        if (groups[gi].type != groupPhotoresistor)
            continue;
        auto& cell = fastPhotocells[fastPhotocellCount++];
        const auto& model = netlist.photocells[(size_t) groups[gi].photocellIndex];
        cell.group = gi;
        cell.model = groups[gi].photocellIndex;
        cell.ledPort = groups[gi].ledPort;
        cell.followsPrevious = fastPhotocellCount > 1 && fastPhotocells[fastPhotocellCount - 2].model == cell.model;
        cell.darkOhms = model.darkOhms;
        const double dt = 1.0 / sampleRate;
        auto coefficient = [dt] (double tau) { return tau > 0.0 ? 1.0 - std::exp (-dt / tau) : 1.0; };
        cell.onCoefficient = coefficient (model.onTime);
        cell.offCoefficient = coefficient (model.offTime);
        const auto count = model.curve.size();
        cell.points = count >= 2 && count <= (size_t) FastPhotocell::maxPoints ? (int) count : 0;
        cell.segment = 0;
        cell.darkConductance = photocellConductance (model.darkOhms);
        for (int k = 0; k < cell.points; ++k)
        {
            cell.current[k] = model.curve[(size_t) k].first;
            cell.lower[k] = k == 0 ? 0.0 : cell.current[k];
            cell.resistance[k] = model.curve[(size_t) k].second;
            cell.logCurrent[k] = std::log (cell.current[k]);
            cell.logResistance[k] = std::log (cell.resistance[k]);
        }
        if (cell.points > 0)
            cell.brightConductance = photocellConductance (cell.resistance[cell.points - 1]);
        cell.tracked = 0;
        for (int k = 0; k + 1 < cell.points; ++k)
        {
            cell.exponent[k] = std::log (cell.resistance[k + 1] / cell.resistance[k]) / std::log (cell.current[k + 1] / cell.current[k]);
            // The binomial coefficients of -exponent from the first power's on; within
            // the reach the terms beyond the seventh power stay far below one unit in
            // the last place.
            const double power = -cell.exponent[k];
            double binomial = 1.0;
            for (int t = 0; t < 7; ++t)
            {
                binomial *= (power - t) / (t + 1);
                cell.series[k][t] = binomial;
            }
            cell.reach[k] = std::isfinite (power) ? (1.0 / 256.0) / std::max (1.0, std::abs (power)) : 0.0;
            const bool usable = std::isfinite (cell.exponent[k]) && std::isfinite (cell.logCurrent[k])
                                && std::isfinite (cell.logResistance[k]) && cell.current[k] > 0.0 && cell.resistance[k] > 0.0;
            if (! usable)
                cell.points = 0; // a degenerate curve: the plain function handles it
        }
    }
}

void CircuitSolver::Data::updatePhotocellsFast()
{
    // A cell of the model of the one before it (lit by the same lamp, as fast) takes its
    // light and conductance where it had its light: several cells lit by one lamp
    // compute them once.
    double before = 0.0, light = 0.0, conductance = 0.0;
    for (int k = 0; k < fastPhotocellCount; ++k)
    {
        auto& cell = fastPhotocells[k];
        auto& g = groups[cell.group];
        if (cell.followsPrevious && g.lightLevel == before)
        {
            g.lightLevel = light;
            g.conductance = conductance;
            continue;
        }
        const double drive = std::max (0.0, i[cell.ledPort]);
        before = light = g.lightLevel;
        light += (drive > light ? cell.onCoefficient : cell.offCoefficient) * (drive - light);
        if (cell.points == 0)
            conductance = photocellConductance (photocellResistance (netlist.photocells[(size_t) cell.model], light));
        else
            conductance = cellConductance (cell, light);
        g.lightLevel = light;
        g.conductance = conductance;
    }
}

bool CircuitSolver::Data::solveBlockFast (int b, int iterationLimit)
{
    return fastsolve::solveBlock (*this, b, iterationLimit, false);
}

void CircuitSolver::Data::processSamplesFast (float* samples, size_t count)
{
    for (size_t k = 0; k < count; ++k)
    {
        const double u[sl::maxInputs] { samples[k], 0.0, 0.0 };
        samples[k] = static_cast<float> (processSampleFast (u));
    }
}
} // namespace quarn::ampsim
