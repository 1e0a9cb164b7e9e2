/*
 * Compiles a network of resistors, capacitors and pots into a small matrix filter and runs it
 * sample by sample. prepare numbers the nodes, and rebuild solves the nodal equations once for a
 * unit input and once for a unit history current of each tracked capacitor. The solutions form
 * stateSpace, which processSample multiplies by the input and the history, so no equations are
 * solved per sample. setControls repeats the solve when a knob moves, while responseDb solves its
 * own complex system at one frequency and leaves the filter alone.
 */
#include "ampsim/amps/PassiveNetwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
constexpr int rows = PassiveNetwork::maxUnknowns;
constexpr int columns = PassiveNetwork::stateSize;
constexpr double pivotFloor = 1.0e-30;

struct Complex
{
    double re = 0.0, im = 0.0;
};

Complex operator+ (Complex a, Complex b) { return { a.re + b.re, a.im + b.im }; }
Complex operator- (Complex a, Complex b) { return { a.re - b.re, a.im - b.im }; }
Complex operator* (Complex a, Complex b) { return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re }; }

// Smith's method: the quotient is formed with the ratio of the divisor's
// smaller to its larger part, which keeps it from overflowing.
Complex operator/ (Complex a, Complex b)
{
    if (std::abs (b.re) >= std::abs (b.im))
    {
        const double r = b.im / b.re;
        const double d = b.re + b.im * r;
        return { (a.re + a.im * r) / d, (a.im - a.re * r) / d };
    }
    const double r = b.re / b.im;
    const double d = b.re * r + b.im;
    return { (a.re * r + a.im) / d, (a.im * r - a.re) / d };
}

// The two overloads let solveSystem choose pivots for real and complex matrices with the same
// code.
double magnitude (double a) { return std::abs (a); }
double magnitude (Complex a) { return std::hypot (a.re, a.im); }

// Plain arrays: indexed by the signed node unknowns without conversions.
template <typename T>
struct Matrix
{
    T row[rows][rows];
    T* operator[] (int i) noexcept { return row[i]; }
};

// Column 0 is the response to the input; rebuild uses one further column for each tracked
// capacitor.
template <typename T>
struct Rhs
{
    T row[rows][columns];
    T* operator[] (int i) noexcept { return row[i]; }
};

/** Gaussian elimination with partial pivoting for n unknowns and m right-hand
    sides; the solution replaces b. False when a pivot is below 1e-30. */
template <typename T>
bool solveSystem (Matrix<T>& g, Rhs<T>& b, int n, int m) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        int pivot = i;
        double largest = magnitude (g[i][i]);
        for (int r = i + 1; r < n; ++r)
        {
            const double size = magnitude (g[r][i]);
            if (size > largest)
            {
                largest = size;
                pivot = r;
            }
        }

        // The negated test also rejects a NaN on the diagonal. On failure g and b are left partly
        // eliminated, so callers must not read b.
        if (! (largest >= pivotFloor))
            return false;

        if (pivot != i)
        {
            std::swap (g.row[pivot], g.row[i]);
            std::swap (b.row[pivot], b.row[i]);
        }

        for (int r = i + 1; r < n; ++r)
        {
            const T factor = g[r][i] / g[i][i];
            for (int c = i; c < n; ++c)
                g[r][c] = g[r][c] - factor * g[i][c];
            for (int c = 0; c < m; ++c)
                b[r][c] = b[r][c] - factor * b[i][c];
        }
    }

    // Back-substitution runs from the last unknown upwards, as each row needs the solutions below
    // it, which already stand in b.
    for (int c = 0; c < m; ++c)
        for (int i = n - 1; i >= 0; --i)
        {
            T sum = b[i][c];
            for (int k = i + 1; k < n; ++k)
                sum = sum - g[i][k] * b[k][c];
            b[i][c] = sum / g[i][i];
        }

    return true;
}

float clampUnit (float p) noexcept
{
    // A NaN fails the first comparison and becomes 0.
    return p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
}
} // namespace

void PassiveNetwork::prepare (double newSampleRate, ToneNetwork network)
{
    sampleRate = newSampleRate;
    nodes = std::clamp (network.nodes, 2, maxNodes);
    input = network.input;
    output = network.output;
    elements = std::move (network.elements);

    int next = 0;
    // Ground (node 0) and the driven input have known voltages and get -1; the others are numbered
    // without gaps. With five nodes and input 1, nodes 2, 3 and 4 become unknowns 0, 1 and 2.
    for (int n = 0; n < maxNodes; ++n)
        nodeIndex[static_cast<std::size_t> (n)] = (n >= 1 && n < nodes && n != input) ? next++ : -1;
    unknownCount = next;

    capacitorCount = 0;
    for (std::size_t e = 0; e < elements.size() && capacitorCount < maxCapacitors; ++e)
        if (elements[e].kind == NetworkElement::capacitor)
            capacitors[static_cast<std::size_t> (capacitorCount++)] = static_cast<int> (e);

    controls.fill (0.5f);
    rebuild();
    reset();
}

int PassiveNetwork::unknownOf (int node) const noexcept
{
    return (node >= 1 && node < nodes) ? nodeIndex[static_cast<std::size_t> (node)] : -1;
}

bool PassiveNetwork::isInput (int node) const noexcept
{
    return node == input && input >= 1 && input < nodes;
}

float PassiveNetwork::positionOf (const NetworkElement& element) const noexcept
{
    // An element without a valid control index sits at mid position, still before its taper.
    const float p = (element.control >= 0 && element.control < 4) ? controls[static_cast<std::size_t> (element.control)] : 0.5f;
    return applyTaper (element.taper, clampUnit (p));
}

template <typename Fn>
void PassiveNetwork::forEachBranch (Fn&& fn) const
{
    for (const auto& e : elements)
    {
        switch (e.kind)
        {
            case NetworkElement::resistor:
                fn (e.from, e.to, 1.0 / std::max (1.0, e.value), 0.0);
                break;
            case NetworkElement::capacitor:
                fn (e.from, e.to, 0.0, e.value);
                break;
            case NetworkElement::pot:
            {
                const double p = positionOf (e);
                // A pot is two resistors meeting at the wiper: 250k at a tapered position of 0.25
                // gives 187.5k towards from and 62.5k towards to. The 1 ohm floor keeps the
                // conductance finite at either end of the travel.
                fn (e.from, e.wiper, 1.0 / std::max (1.0, (1.0 - p) * e.value), 0.0);
                fn (e.wiper, e.to, 1.0 / std::max (1.0, p * e.value), 0.0);
                break;
            }
            case NetworkElement::variableResistor:
                fn (e.from, e.to, 1.0 / std::max (1.0, positionOf (e) * e.value), 0.0);
                break;
            default:
                break;
        }
    }
}

void PassiveNetwork::setControls (std::span<const float> positions) noexcept
{
    bool changed = false;
    const auto count = std::min (positions.size(), controls.size());
    // Controls beyond the given positions keep their values. The comparison is negated so that a
    // NaN counts as a change; positionOf then reads it as 0.
    for (std::size_t i = 0; i < count; ++i)
        if (! (controls[i] == positions[i]))
        {
            controls[i] = positions[i];
            changed = true;
        }

    // The history survives a rebuild, because the capacitors' conductances do not depend on the
    // knobs.
    if (changed)
        rebuild();
}

void PassiveNetwork::reset() noexcept
{
    history.fill (0.0);
}

float PassiveNetwork::processSample (float x) noexcept
{
    const double in = x;
    const auto n = static_cast<std::size_t> (capacitorCount);

    std::array<double, maxCapacitors> voltage;
    for (std::size_t k = 0; k < n; ++k)
    {
        const auto& row = stateSpace[k];
        double v = row[0] * in;
        for (std::size_t j = 0; j < n; ++j)
            v += row[j + 1] * history[j];
        voltage[k] = v;
    }

    const auto& outputRow = stateSpace[n];
    double y = outputRow[0] * in;
    for (std::size_t j = 0; j < n; ++j)
        y += outputRow[j + 1] * history[j];

    // Runs after all voltages and the output are formed, since they need the old history. The
    // trapezoidal rule makes the next history current twice conductance times voltage minus the
    // present one; the conductance must match the one stamped in rebuild.
    const double twoFs = 2.0 * sampleRate;
    for (std::size_t k = 0; k < n; ++k)
    {
        const double conductance = twoFs * elements[static_cast<std::size_t> (capacitors[k])].value;
        history[k] = 2.0 * conductance * voltage[k] - history[k];
    }

    return static_cast<float> (y);
}

void PassiveNetwork::rebuild() noexcept
{
    // Cleared before solving, so a network that cannot be solved outputs 0 rather than keeping the
    // previous filter.
    for (auto& row : stateSpace)
        row.fill (0.0);

    Matrix<double> g {};
    Rhs<double> b {};
    const double twoFs = 2.0 * sampleRate;

    forEachBranch ([&] (int u, int v, double conductance, double capacitance)
    {
        // A capacitor acts as a conductance of 2 fs C beside its history current source: 1 nF at
        // 48 kHz is 9.6e-5 S, about 10.4k.
        const double y = conductance + twoFs * capacitance;
        const int iu = unknownOf (u), iv = unknownOf (v);
        if (iu >= 0)
            g[iu][iu] += y;
        if (iv >= 0)
            g[iv][iv] += y;
        if (iu >= 0 && iv >= 0)
        {
            g[iu][iv] -= y;
            g[iv][iu] -= y;
        }
        // The input has no row of its own, so a branch to it moves to the right-hand side as the
        // current that 1 V would drive through it. Branches to ground only add to the diagonal.
        if (isInput (v) && iu >= 0)
            b[iu][0] += y;
        if (isInput (u) && iv >= 0)
            b[iv][0] += y;
    });

    // Unit history current of each tracked capacitor, injected into its from node.
    for (int k = 0; k < capacitorCount; ++k)
    {
        const auto& c = elements[static_cast<std::size_t> (capacitors[static_cast<std::size_t> (k)])];
        if (const int i = unknownOf (c.from); i >= 0)
            b[i][k + 1] += 1.0;
        if (const int i = unknownOf (c.to); i >= 0)
            b[i][k + 1] -= 1.0;
    }

    if (! solveSystem (g, b, unknownCount, capacitorCount + 1))
        return;

    for (int j = 0; j <= capacitorCount; ++j)
    {
        const auto voltageOf = [&] (int node)
        {
            // By superposition the input is 1 V in column 0 and 0 V in the columns that hold a
            // history current.
            if (isInput (node))
                return j == 0 ? 1.0 : 0.0;
            const int i = unknownOf (node);
            return i >= 0 ? b[i][j] : 0.0;
        };

        for (int k = 0; k < capacitorCount; ++k)
        {
            const auto& c = elements[static_cast<std::size_t> (capacitors[static_cast<std::size_t> (k)])];
            stateSpace[static_cast<std::size_t> (k)][static_cast<std::size_t> (j)] = voltageOf (c.from) - voltageOf (c.to);
        }
        // The output row follows directly after the last capacitor's row, where processSample
        // looks for it.
        stateSpace[static_cast<std::size_t> (capacitorCount)][static_cast<std::size_t> (j)] = voltageOf (output);
    }
}

// Uses the capacitors' true admittance instead of the trapezoidal one, so the result is the
// analogue response and does not depend on the sample rate.
double PassiveNetwork::responseDb (double hz) const noexcept
{
    if (output == input)
        return 0.0;
    if (output <= 0 || output >= nodes)
        return -240.0;
    const int out = unknownOf (output);
    if (out < 0)
        return -240.0;

    Matrix<Complex> g {};
    Rhs<Complex> b {};
    const double omega = 2.0 * std::numbers::pi * hz;

    forEachBranch ([&] (int u, int v, double conductance, double capacitance)
    {
        const Complex y { conductance, omega * capacitance };
        const int iu = unknownOf (u), iv = unknownOf (v);
        if (iu >= 0)
            g[iu][iu] = g[iu][iu] + y;
        if (iv >= 0)
            g[iv][iv] = g[iv][iv] + y;
        if (iu >= 0 && iv >= 0)
        {
            g[iu][iv] = g[iu][iv] - y;
            g[iv][iu] = g[iv][iu] - y;
        }
        if (isInput (v) && iu >= 0)
            b[iu][0] = b[iu][0] + y;
        if (isInput (u) && iv >= 0)
            b[iv][0] = b[iv][0] + y;
    });

    if (! solveSystem (g, b, unknownCount, 1))
        return -240.0;

    // The input is 1 V, so the node's magnitude is the gain itself. The 1e-12 floor keeps the
    // logarithm finite and equals the -240 dB given on failure.
    return 20.0 * std::log10 (std::max (1.0e-12, magnitude (b[out][0])));
}

} // namespace quarn::ampsim
