// The plain per-sample solve: every block solved with its ports reached through the
// solver's port tables. The fast solve (CircuitSolverFast.cpp) is checked against it.

#include "ampsim/pedals/CircuitSolverData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quarn::ampsim
{
namespace
{
using solvertuning::fallbackIterations;
using solvertuning::sampleIterations;
// Advances the nonlinear circuit by one sample. Each call reduces the inputs and reactive states
// to a linear voltage per port, guesses the port voltages, then solves block after block for
// voltages and currents that satisfy v = vlin + K_B x i. The output, the probe and the next states
// are row products over the solved currents. The block methods work through shared members:
// evaluateBlock leaves i and jac for the present v, blockResidual leaves residual, the solve
// methods leave step, and limitStep, isConvergedStep and applyStep act on that step, in this
// order.
constexpr double infinity = std::numeric_limits<double>::infinity();
// target = factor x source, unrolled by four.
inline void scaled (double* __restrict target, const double* __restrict source, double factor, int n)
{
    // The second loop takes the n % 4 entries left over: n = 6 runs one pass of four and two
    // single steps, and n = 0 writes nothing. The __restrict promise means target and source must
    // not overlap.
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        target[k] = source[k] * factor;
        target[k + 1] = source[k + 1] * factor;
        target[k + 2] = source[k + 2] * factor;
        target[k + 3] = source[k + 3] * factor;
    }
    for (; k < n; ++k)
        target[k] = source[k] * factor;
}

// target += factor x source, unrolled by four.
inline void addScaled (double* __restrict target, const double* __restrict source, double factor, int n)
{
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        target[k] += source[k] * factor;
        target[k + 1] += source[k + 1] * factor;
        target[k + 2] += source[k + 2] * factor;
        target[k + 3] += source[k + 3] * factor;
    }
    for (; k < n; ++k)
        target[k] += source[k] * factor;
}

// target -= factor x source, unrolled by four.
inline void subtractScaled (double* __restrict target, const double* __restrict source, double factor, int n)
{
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        target[k] -= factor * source[k];
        target[k + 1] -= factor * source[k + 1];
        target[k + 2] -= factor * source[k + 2];
        target[k + 3] -= factor * source[k + 3];
    }
    for (; k < n; ++k)
        target[k] -= factor * source[k];
}
} // namespace

// Returns the output for the three inputs in u, or 0.0 when the circuit is not solvable or a
// result is not finite. This sample's new states are committed only at the end, after the finite
// checks, so a bad sample cannot leave some of them updated and others not.
double CircuitSolver::Data::processSampleReference (const double* u)
{
    if (! solvable)
        return 0.0;

    double ramp = 1.0;
    if (rampCounter > 0)
    {
        // Counting down before the division makes the ramp end on exactly 1: with rampLength and
        // rampCounter both 4, the calls give 0.25, 0.5, 0.75 and 1.0.
        --rampCounter;
        ramp = 1.0 - (double) rampCounter / (double) rampLength;
    }

    // Everything the per-sample rows multiply, in their packed column order.
    double x[cols];
    x[constantColumn] = ramp;
    x[inputColumn] = u[0];
    x[inputColumn + 1] = u[1];
    x[inputColumn + 2] = u[2];
    std::copy (states, states + reactiveCount, x + stateColumn);
    // Only the constant, input and state columns enter the linear part. The device currents follow
    // from index linearWidth and are filled in once the blocks are solved.
    const int linearWidth = stateColumn + reactiveCount;
    for (int k = 0; k < portCount; ++k)
        linearPort[k] = solverDot (packedPortRows[k], x, linearWidth);

    // Clamped quadratic extrapolation of the last three solutions.
    for (int k = 0; k < portCount; ++k)
    {
        // With 1.0 now, 0.9 before it and 0.81 before that, the guess is 3 x 0.1 + 0.81 = 1.11,
        // inside the 0.25 band.
        const double now = v[k];
        double guess = now;
        if (lastConverged)
            guess = std::clamp (3.0 * (now - prev1[k]) + prev2[k], now - 0.25, now + 0.25);
        // prev2 must take the old prev1 before that is overwritten. After an unconverged sample
        // both slots become the present value, so extrapolation restarts from a flat history.
        prev2[k] = lastConverged ? prev1[k] : now;
        prev1[k] = now;
        v[k] = guess;
    }

    bool converged = true;
    // The call stands left of && so that a block is still solved after an earlier one failed.
    // Blocks couple through i: a block sees the new currents of lower-numbered blocks and the not
    // yet updated currents of higher-numbered ones.
    for (int b = 0; b < blockCount; ++b)
        converged = solveBlockReference (b, sampleIterations) && converged;
    lastConverged = converged;

    updatePhotocells (1.0 / sampleRate);

    bool finite = true;
    for (int k = 0; k < portCount; ++k)
        finite = finite && std::isfinite (v[k]) && std::isfinite (i[k]);
    // A NaN or infinity here would enter the states through the row products and persist in later
    // samples, so the operating point is solved again instead.
    if (! finite)
    {
        solveOperatingPoint();
        return 0.0;
    }

    // Completes x for packedRows, where the rows below reactiveCount feed the states, row
    // reactiveCount gives the output and the next one the probe.
    std::copy (i, i + portCount, x + linearWidth);
    const double out = solverDot (packedRows[reactiveCount], x, packedWidth);
    const double probe = netlist.probe > 0 ? solverDot (packedRows[reactiveCount + 1], x, packedWidth) : probeValue;

    double next[sl::maxReactive];
    for (int r = 0; r < reactiveCount; ++r)
        next[r] = coefA[r] * solverDot (packedRows[r], x, packedWidth) + coefB[r] * states[r];

    finite = std::isfinite (out) && std::isfinite (probe);
    for (int r = 0; r < reactiveCount; ++r)
        finite = finite && std::isfinite (next[r]);
    if (! finite)
    {
        solveOperatingPoint();
        return 0.0;
    }

    std::copy (next, next + reactiveCount, states);
    probeValue = probe;
    return out;
}

// --- block solve -------------------------------------------------------------

void CircuitSolver::Data::evaluateBlock (int b)
{
    const int g0 = blockGroupStart[b];
    for (int k = 0; k < blockGroupCount[b]; ++k)
    {
        // The ports of a group are consecutive, so offsetting v, i and jac by firstPort gives the
        // device its own slice of each.
        const auto& g = groups[blockGroups[g0 + k]];
        evaluateDeviceGroup (g, v + g.firstPort, i + g.firstPort, jac + g.firstPort);
    }
}

// Stores F = v - vlin - K_B x i by local port and returns its sum of squares. The currents must
// already belong to v, so evaluateBlock comes first. A NaN sum is returned as infinity, which can
// never pass the less-than tests in newtonSolve.
double CircuitSolver::Data::blockResidual (int b)
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    const double* kb = blockCoupling + blockMatrixStart[b];
    double currents[sl::maxPorts];
    for (int c = 0; c < n; ++c)
        currents[c] = i[bp[c]];
    double sum = 0.0;
    bool small = true;
    for (int r = 0; r < n; ++r)
    {
        const double f = v[bp[r]] - vlin[r] - solverDot (kb + r * n, currents, n);
        residual[r] = f;
        sum += f * f;
        small = small && std::abs (f) < 1e-7;
    }
    residualSmall = small;
    return std::isnan (sum) ? infinity : sum;
}

namespace
{
// Offset of a block's local port r within its device group.
inline int groupOffset (const CircuitSolver::Data& d, int port) { return port - d.portGroupFirst[port]; }
} // namespace

// Moves v by step and i by J x step instead of evaluating the devices again: a slope of 0.01 and a
// step of 1e-5 change the current by 1e-7. The currents are therefore first-order values, which
// suits only a small final step; an iteration that goes on evaluates them afresh.
void CircuitSolver::Data::applyStep (int b)
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    for (int r = 0; r < n; ++r)
    {
        const int p = bp[r];
        // Ports of one group are also adjacent in local order, so this is the local index of the
        // group's first port, and step[r0 + t] pairs with jac[p][t].
        const int r0 = r - groupOffset (*this, p);
        double di = 0.0;
        for (int t = 0; t < portGroupCount[p]; ++t)
            di += jac[p][t] * step[r0 + t];
        i[p] += di;
    }
    for (int r = 0; r < n; ++r)
        v[bp[r]] += step[r];
}

// The result is stored by column, with row r of column c at kj[c * n + r]. It uses the slopes in
// jac, so the block must have been evaluated first.
void CircuitSolver::Data::formCoupledJacobian (int b)
{
    // kj = K_B x J with J block-diagonal by device group: for a group on local ports
    // s..s+count-1, column s+o of kj is the sum over t of K_B column s+t times J[s+t][o].
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    const double* kc = blockCouplingColumns + blockMatrixStart[b];
    const int g0 = blockGroupStart[b];
    const int groupsInBlock = blockGroupCount[b];
    int s = 0;
    for (int k = 0; k < groupsInBlock; ++k)
    {
        const int count = groups[blockGroups[g0 + k]].portCount;
        const double (*local)[3] = jac + bp[s];
        for (int o = 0; o < count; ++o)
        {
            // A junction far in reverse has an exactly zero slope: its column is zero.
            double* __restrict out = kj + (s + o) * n;
            int t = 0;
            while (t < count && local[t][o] == 0.0)
                ++t;
            kjZeroColumn[s + o] = t == count;
            if (t == count)
            {
                std::fill (out, out + n, 0.0);
                continue;
            }
            // The first nonzero slope writes the column and later ones add to it, so kj needs no
            // clearing beforehand.
            scaled (out, kc + (s + t) * n, local[t][o], n);
            for (++t; t < count; ++t)
                if (local[t][o] != 0.0)
                    addScaled (out, kc + (s + t) * n, local[t][o], n);
        }
        s += count;
    }
}

// Newton iteration for one or two ports, solving (I - K_B x J) x step = -F in closed form and
// without step limiting. It gives up on a large step or after four iterations, and then puts v and
// i back so that the next method starts from the same guess.
bool CircuitSolver::Data::directSolve (int b)
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    for (int r = 0; r < n; ++r)
    {
        savedV[r] = v[bp[r]];
        savedI[r] = i[bp[r]];
    }
    auto restore = [&] {
        for (int r = 0; r < n; ++r)
        {
            v[bp[r]] = savedV[r];
            i[bp[r]] = savedI[r];
        }
        // With the factors marked invalid, reuseStoredFactors declines and the block goes on to
        // newtonSolve.
        blockFactorsValid[b] = false;
        return false;
    };

    for (int iteration = 0; iteration < 4; ++iteration)
    {
        evaluateBlock (b);
        blockResidual (b);
        formCoupledJacobian (b);
        if (n == 1)
            step[0] = -residual[0] / (1.0 - kj[0]);
        else
        {
            // kj is stored by column, so kj[2] is row 0, column 1. The two steps below are
            // Cramer's rule.
            const double a00 = 1.0 - kj[0], a01 = -kj[2], a10 = -kj[1], a11 = 1.0 - kj[3];
            const double det = a00 * a11 - a01 * a10;
            step[0] = -(residual[0] * a11 - a01 * residual[1]) / det;
            step[1] = -(a00 * residual[1] - a10 * residual[0]) / det;
        }
        bool small = true;
        for (int r = 0; r < n; ++r)
        {
            // The negated comparison also rejects a NaN step, which a plain test for greater than
            // 0.05 would let through.
            if (! (std::abs (step[r]) <= 0.05))
                return restore();
            small = small && std::abs (step[r]) < 3e-5;
        }
        applyStep (b);
        if (small)
            return true;
    }
    return restore();
}

// Factors the Newton matrix over the active ports only and leaves the full step. A port whose
// column has no entry above 1e-6 hardly affects the other equations, so it is left out here and
// recovered after the solve. On an unusable pivot it returns false and no step is computed.
bool CircuitSolver::Data::factorAndSolve (int b)
{
    const int n = blockPortCount[b];
    const int start = blockPortStart[b];
    formCoupledJacobian (b);

    int32_t* active = blockActiveList + start;
    int na = 0;
    for (int c = 0; c < n; ++c)
    {
        const double* column = kj + c * n;
        bool isActive = false;
        if (! kjZeroColumn[c])
            for (int r = 0; r < n && ! isActive; ++r)
                isActive = std::abs (column[r]) > 1e-6;
        blockActive[start + c] = isActive;
        if (isActive)
            active[na++] = c;
    }

    double* lu = blockFactors + blockMatrixStart[b];
    int32_t* pivot = blockPivot + start;
    // Copies from column order into row order, na entries per row. The matrix is K_B x J - I, the
    // negative of the usual one, so residual can serve as the right-hand side without a sign
    // change.
    for (int r = 0; r < na; ++r)
        for (int c = 0; c < na; ++c)
            lu[r * na + c] = kj[active[c] * n + active[r]] - (r == c ? 1.0 : 0.0);

    for (int col = 0; col < na; ++col)
    {
        int best = col;
        double largest = std::abs (lu[col * na + col]);
        for (int r = col + 1; r < na; ++r)
            if (std::abs (lu[r * na + col]) > largest)
            {
                largest = std::abs (lu[r * na + col]);
                best = r;
            }
        pivot[col] = best;
        // Written as a negated comparison so that a NaN pivot fails as well as a vanishing one.
        if (! (largest >= 1e-300))
        {
            blockFactorsValid[b] = false;
            return false;
        }
        // Whole rows are exchanged, including the multipliers already stored on the left. That is
        // what allows solveWithStoredFactors to apply all swaps to rhs before its forward pass.
        if (best != col)
            std::swap_ranges (lu + col * na, lu + col * na + na, lu + best * na);
        const double inv = 1.0 / lu[col * na + col];
        blockInverseDiagonal[start + col] = inv;
        const double* __restrict pivotRow = lu + col * na;
        for (int r = col + 1; r < na; ++r)
        {
            double* __restrict target = lu + r * na;
            const double factor = target[col] * inv;
            // The multiplier takes the place of the eliminated entry; the unit diagonal of the
            // lower factor is implied.
            target[col] = factor;
            if (factor != 0.0)
                subtractScaled (target + col + 1, pivotRow + col + 1, factor, na - col - 1);
        }
    }
    blockActiveCount[b] = na;
    blockFactorsValid[b] = true;
    solveWithStoredFactors (b);
    return true;
}

// Computes step from the present residual and the stored factors, which may stem from an earlier
// sample. The active list must be the one saved with those factors.
void CircuitSolver::Data::solveWithStoredFactors (int b)
{
    const int n = blockPortCount[b];
    const int start = blockPortStart[b];
    const int na = blockActiveCount[b];
    const double* lu = blockFactors + blockMatrixStart[b];
    const int32_t* pivot = blockPivot + start;
    const int32_t* active = blockActiveList + start;
    const double* inverseDiagonal = blockInverseDiagonal + start;

    for (int r = 0; r < na; ++r)
        rhs[r] = residual[active[r]];
    // The swaps must run in the order they were recorded, since a later one may move an entry that
    // an earlier one placed.
    for (int r = 0; r < na; ++r)
        std::swap (rhs[r], rhs[pivot[r]]);
    for (int r = 1; r < na; ++r)
        rhs[r] -= solverDot (lu + r * na, rhs, r);
    for (int r = na - 1; r >= 0; --r)
    {
        const int after = r + 1;
        rhs[r] = (rhs[r] - solverDot (lu + r * na + after, rhs + after, na - after)) * inverseDiagonal[r];
    }

    for (int c = 0; c < n; ++c)
        step[c] = 0.0;
    for (int r = 0; r < na; ++r)
        step[active[r]] = rhs[r];
    if (na == n)
        return;

    // Passive ports follow from the active ones: their step is -F + K_B x (J x d),
    // with J x d the current change the active steps cause.
    const int32_t* bp = blockPorts + start;
    const double* kb = blockCoupling + blockMatrixStart[b];
    double currentChange[sl::maxPorts];
    for (int r = 0; r < n; ++r)
    {
        const int p = bp[r];
        const int r0 = r - (p - portGroupFirst[p]);
        double di = 0.0;
        for (int t = 0; t < portGroupCount[p]; ++t)
            di += jac[p][t] * step[r0 + t];
        currentChange[r] = di;
    }
    for (int l = 0; l < n; ++l)
        if (! blockActive[start + l])
            step[l] = solverDot (kb + l * n, currentChange, n) - residual[l];
}

// Tries one step with the factors of an earlier solve, which saves a factorization when the slopes
// have changed little. If that step does not count as converged, the next eight calls for this
// block only count down and return false.
bool CircuitSolver::Data::reuseStoredFactors (int b)
{
    if (blockReuseCountdown[b] > 0)
    {
        --blockReuseCountdown[b];
        return false;
    }
    if (! blockFactorsValid[b])
        return false;
    evaluateBlock (b);
    const double sum = blockResidual (b);
    solveWithStoredFactors (b);
    if (isConvergedStep (b))
    {
        applyStep (b);
        return true;
    }
    blockReuseCountdown[b] = 8;
    // v is unchanged: the Newton iteration that follows starts from this evaluation.
    evaluatedAtGuess = true;
    // newtonSolve takes this sum in place of its first evaluation; residual, residualSmall and jac
    // still belong to the same guess.
    evaluatedResidual = sum;
    return false;
}

// Shortens each port's step according to its device type, so that steep curves do not throw the
// iteration far off. The result is written back to step, so the convergence test and the update
// both see the limited move.
void CircuitSolver::Data::limitStep (int b)
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    for (int r = 0; r < n; ++r)
    {
        const int p = bp[r];
        const auto& g = groups[portGroup[p]];
        const int k = p - g.firstPort;
        const double old = v[p];
        const double proposed = old + step[r];
        double next = proposed;
        switch (g.type)
        {
            case groupLimitedTransconductance:
            {
                // With a limit of 0.3 and an old value of 0.1, a proposal of 5 becomes 0.3 and one
                // of -5 becomes 0. A value already beyond the limit on the same side may move
                // freely.
                const double limit = 3.0 * g.currentLimit / g.jfetBeta;
                if (std::abs (next) > limit)
                {
                    if (next * old < 0.0)
                        next = 0.0;
                    else if (std::abs (old) < limit)
                        next = std::copysign (limit, next);
                }
                break;
            }
            case groupJfet:
                if (k == 1)
                {
                    // From 1.0 the bound is 5, so a proposal of 9 becomes 5, while -9 is first
                    // clamped to -5 and then, having changed sign, cut to -0.5.
                    const double bound = 3.0 * std::abs (old) + 2.0;
                    next = std::clamp (next, -bound, bound);
                    if (next * old < 0.0 && std::abs (next) > 0.5)
                        next = std::copysign (0.5, next);
                    break;
                }
                [[fallthrough]];
            default:
            {
                if (g.type == groupOta && (g.externalBias || k != 1))
                    break;
                // Mirrors the voltage so that the limited direction is positive. A diode pair is
                // limited on both sides, so its sign follows the proposal.
                const double polarity = g.type == groupDiodePair ? (proposed < 0.0 ? -1.0 : 1.0) : g.polarity;
                const double vlim = g.limitingVoltage;
                double nn = polarity * proposed;
                const double o = polarity * old;
                // Large moves above the critical voltage are compressed logarithmically. With vlim
                // = 0.05, a move from 0.6 to 1.6 gives 0.6 + 0.05 x ln 21, about 0.75; from 0 or
                // below, a proposal of 1.0 gives 0.05 x ln 20, about 0.15.
                if (nn > g.criticalVoltage && std::abs (nn - o) > 2.0 * vlim)
                {
                    if (o > 0.0)
                    {
                        const double arg = 1.0 + (nn - o) / vlim;
                        nn = arg > 0.0 ? o + vlim * std::log (arg) : g.criticalVoltage;
                    }
                    else
                        nn = vlim * std::log (nn / vlim);
                }
                const double limited = nn * polarity;
                if (std::isfinite (limited))
                    next = limited;
                break;
            }
        }
        step[r] = next - old;
    }
}

// A port passes if its step is under its tolerance, or if the step is at most 0.05 and changes the
// current by less than 1e-9. The second case lets a junction with almost no slope pass: a step of
// 0.01 at a slope of 1e-9 moves the current by only 1e-11. A NaN step fails.
bool CircuitSolver::Data::isConvergedStep (int b) const
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    for (int r = 0; r < n; ++r)
    {
        const int p = bp[r];
        const double size = std::abs (step[r]);
        if (size < portTolerance[p])
            continue;
        if (! (size <= 0.05))
            return false;
        const int r0 = r - groupOffset (*this, p);
        double di = 0.0;
        for (int t = 0; t < portGroupCount[p]; ++t)
            di += jac[p][t] * step[r0 + t];
        if (! (std::abs (di) < 1e-9))
            return false;
    }
    return true;
}

// Iterates from the present v until the residual or the step is small enough. Undamped, each
// limited step is taken whole; damped, it is halved until the residual sum falls. With trackBest
// set, the voltages with the lowest sum are kept for the last resort in solveBlockReference.
bool CircuitSolver::Data::newtonSolve (int b, int iterationLimit, bool damped)
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    for (int iteration = 0; iteration < iterationLimit; ++iteration)
    {
        double sum = evaluatedResidual;
        if (! std::exchange (evaluatedAtGuess, false))
        {
            evaluateBlock (b);
            sum = blockResidual (b);
        }
        if (residualSmall)
            return true;
        if (trackBest && sum < bestResidual)
        {
            bestResidual = sum;
            for (int r = 0; r < n; ++r)
                bestV[r] = v[bp[r]];
        }
        if (! factorAndSolve (b))
            return false;
        limitStep (b);
        // Must be decided before the damped trials, because their evaluations overwrite the slopes
        // in jac that the test reads.
        const bool stepConverged = isConvergedStep (b);

        if (! damped)
        {
            applyStep (b);
            if (stepConverged)
                return true;
            continue;
        }

        for (int r = 0; r < n; ++r)
            startV[r] = v[bp[r]];
        double h = 1.0;
        for (int attempt = 0; attempt < 7; ++attempt, h *= 0.5)
        {
            for (int r = 0; r < n; ++r)
                v[bp[r]] = startV[r] + h * step[r];
            evaluateBlock (b);
            if (blockResidual (b) < sum)
                break;
            if (attempt == 6)
                break; // h = 1/64 stands
        }
        // A shortened step does not count as converged, since it covers only part of the distance
        // the Newton step asked for.
        if (h == 1.0 && stepConverged)
            return true;
    }
    return false;
}

// Solves one block by trying ever more robust methods, from the direct or reused-factor step to a
// restart from zero volts. Returns false if all of them fail, leaving the best voltages found and
// their currents; the next sample then skips extrapolation.
bool CircuitSolver::Data::solveBlockReference (int b, int iterationLimit)
{
    const int n = blockPortCount[b];
    const int32_t* bp = blockPorts + blockPortStart[b];
    const bool alone = n == portCount;
    for (int r = 0; r < n; ++r)
    {
        const int p = bp[r];
        double x = linearPort[p];
        if (! alone)
        {
            const double* row = portRow[p] + currentColumn;
            for (int q = 0; q < portCount; ++q)
                if (portBlock[q] != b)
                    x += row[q] * i[q];
        }
        vlin[r] = x;
    }

    auto solved = [&] {
        // Remembers the linear part that was solved, as the starting point for a later
        // continuation.
        for (int r = 0; r < n; ++r)
            storedLinear[bp[r]] = vlin[r];
        return true;
    };
    auto fromPrevious = [&] {
        // prev1 was set to the previous sample's voltages before the guess was made, so this
        // discards the extrapolation.
        for (int r = 0; r < n; ++r)
            v[bp[r]] = prev1[bp[r]];
    };
    if (n <= 2 && directSolve (b))
        return solved();
    if (reuseStoredFactors (b))
        return solved();

    bestResidual = infinity;
    // Starting from the guess with an infinite sum ensures that bestV is set even if no iteration
    // yields a usable residual.
    for (int r = 0; r < n; ++r)
        bestV[r] = v[bp[r]];
    trackBest = true;

    if (newtonSolve (b, iterationLimit, false))
        return solved();
    fromPrevious();
    if (newtonSolve (b, fallbackIterations, true))
        return solved();

    bool storedFinite = true;
    for (int r = 0; r < n; ++r)
        storedFinite = storedFinite && std::isfinite (storedLinear[bp[r]]);
    if (storedFinite)
    {
        // Continuation from the last solved linear part towards this one.
        double target[sl::maxPorts];
        for (int r = 0; r < n; ++r)
            target[r] = vlin[r];
        fromPrevious();
        bool all = true;
        for (int k = 1; k <= 8 && all; ++k)
        {
            // Moves in eighths, each stage starting from the voltages of the one before: from 1.0
            // towards 3.0, the stages are 1.25, 1.5 and so on up to 3.0.
            for (int r = 0; r < n; ++r)
                vlin[r] = storedLinear[bp[r]] + (k / 8.0) * (target[r] - storedLinear[bp[r]]);
            // Residuals of the earlier stages belong to a different linear part and must not
            // compete for bestV.
            trackBest = k == 8;
            all = newtonSolve (b, iterationLimit, true);
        }
        // Puts the exact target back, also after an abandoned stage, because solved and the
        // restart from zero both read vlin.
        for (int r = 0; r < n; ++r)
            vlin[r] = target[r];
        trackBest = true;
        if (all)
            return solved();
    }

    for (int r = 0; r < n; ++r)
        v[bp[r]] = 0.0;
    if (newtonSolve (b, fallbackIterations, false))
        return solved();

    for (int r = 0; r < n; ++r)
        v[bp[r]] = bestV[r];
    // Brings i back in line with the restored voltages, since the caller uses the currents even
    // when the solve has failed.
    evaluateBlock (b);
    return false;
}

} // namespace quarn::ampsim
