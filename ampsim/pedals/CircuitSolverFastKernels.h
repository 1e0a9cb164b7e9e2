// The fast per-sample solve, included by CircuitSolverFast.cpp once for every
// instruction set it is compiled for, each time inside a namespace of its own with
// `Lanes` (a vector of doubles), `Values` and `Integers` (the same without aliasing,
// of doubles and of 64-bit integers), `laneWidth`, `multiplyAdd`, `broadcast`,
// `anyLane` and `gatherBits` defined.
// No include guard: it is meant to be included more than once.

using Data = CircuitSolver::Data;
using solvertuning::fallbackIterations;
using solvertuning::sampleIterations;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr int maxFixedBlock = 16; // larger blocks run the kernels with the widest stride
// How a block's rail clamps let it be solved more simply while they conduct nothing:
// not at all, the whole block linear (up to maxClampedBlock ports), or a transistor
// beside one clamp.
enum ClampSolve : int { clampNone, clampLinear, clampBeside };
constexpr int maxClampedBlock = 4;
// Blocks of this many ports and more evaluate their photocells from a list of their own
// (in smaller ones the list's loop would cost more than it saves).
constexpr int photoresistorListBlock = 12;

// The l-th vector of an array aligned to 32 bytes.
inline Lanes& lanesAt (double* a, int l) noexcept { return reinterpret_cast<Lanes*> (a)[l]; }
inline const Lanes& lanesAt (const double* a, int l) noexcept { return reinterpret_cast<const Lanes*> (a)[l]; }

// |x| lane by lane, as std::abs gives it: the sign bit cleared.
inline Lanes magnitudes (Lanes x) noexcept { return (Lanes) ((Integers) x & ~std::bit_cast<int64_t> (-0.0)); }

// The unaligned l-th vector of an array, and its store.
[[gnu::always_inline]] inline Lanes lanesFrom (const double* a, int l) noexcept
{
    Lanes lanes;
    __builtin_memcpy (&lanes, a + l * laneWidth, sizeof (lanes));
    return lanes;
}

[[gnu::always_inline]] inline void storeLanes (double* a, int l, Lanes lanes) noexcept
{
    __builtin_memcpy (a + l * laneWidth, &lanes, sizeof (lanes));
}

// y[0..W) = y0 + A x, with A stored by columns of W rows (every pointer aligned to 32
// bytes; y0 zero when `add` is false). The columns are summed in several interleaved
// sets of partial sums, so that the chains of multiply-adds do not wait on each other.
// `sets` of them (by default two up to four vectors of rows, else one).
template <int W, bool add, int sets = (W / laneWidth <= 4 ? 2 : 1)>
[[gnu::always_inline]] inline void multiplyColumns (const double* __restrict a, int columns, const double* __restrict x, double* __restrict y) noexcept
{
    constexpr int lanes = W / laneWidth;
    Lanes sum[(size_t) sets][(size_t) lanes];
#pragma GCC unroll 16
    for (int s = 0; s < sets; ++s)
#pragma GCC unroll 16
        for (int l = 0; l < lanes; ++l)
            sum[s][l] = add && s == 0 ? reinterpret_cast<const Lanes*> (y)[l] : broadcast (0.0);
    int c = 0;
    for (; c + sets <= columns; c += sets)
#pragma GCC unroll 4
        for (int s = 0; s < sets; ++s)
        {
            const Lanes xc = broadcast (x[c + s]);
            const auto* column = reinterpret_cast<const Lanes*> (a + (c + s) * W);
#pragma GCC unroll 16
            for (int l = 0; l < lanes; ++l)
                sum[s][l] = multiplyAdd (column[l], xc, sum[s][l]);
        }
    for (; c < columns; ++c)
    {
        const Lanes xc = broadcast (x[c]);
        const auto* column = reinterpret_cast<const Lanes*> (a + c * W);
#pragma GCC unroll 16
        for (int l = 0; l < lanes; ++l)
            sum[0][l] = multiplyAdd (column[l], xc, sum[0][l]);
    }
#pragma GCC unroll 16
    for (int l = 0; l < lanes; ++l)
    {
        Lanes total = sum[0][l];
#pragma GCC unroll 4
        for (int s = 1; s < sets; ++s)
            total += sum[s][l];
        reinterpret_cast<Lanes*> (y)[l] = total;
    }
}

// yp[0..Wp) = P x and yo[0..Wo) = O x in one pass over x, P and O stored by columns
// one above the other (Wp + Wo rows each), x the `first` values from one array, then
// the `second` ones from another; both sums formed as columnsTimes forms them apart
// (column c in the partial sums c mod sets). Where Second is not negative, `second`
// is Second and `first` at most four, and the loops are unrolled.
template <int Wp, int Wo, int Second = -1>
[[gnu::always_inline]] inline void columnsTimesStacked (const double* __restrict a, int first, const double* __restrict x1, int second,
                                                       const double* __restrict x2, double* __restrict yp, double* __restrict yo) noexcept
{
    constexpr int upperLanes = Wp / laneWidth, lowerLanes = Wo / laneWidth;
    constexpr int upperSets = upperLanes <= 4 ? 2 : 1, lowerSets = lowerLanes <= 4 ? 2 : 1;
    Lanes upper[(size_t) upperSets][(size_t) std::max (upperLanes, 1)], lower[(size_t) lowerSets][(size_t) lowerLanes];
#pragma GCC unroll 16
    for (int s = 0; s < upperSets; ++s)
#pragma GCC unroll 16
        for (int l = 0; l < upperLanes; ++l)
            upper[s][l] = broadcast (0.0);
#pragma GCC unroll 16
    for (int s = 0; s < lowerSets; ++s)
#pragma GCC unroll 16
        for (int l = 0; l < lowerLanes; ++l)
            lower[s][l] = broadcast (0.0);
    auto addColumn = [&]<int set> (int c, double value) {
        const Lanes xc = broadcast (value);
        const auto* column = reinterpret_cast<const Lanes*> (a + c * (Wp + Wo));
#pragma GCC unroll 16
        for (int l = 0; l < upperLanes; ++l)
            upper[set % upperSets][l] = multiplyAdd (column[l], xc, upper[set % upperSets][l]);
#pragma GCC unroll 16
        for (int l = 0; l < lowerLanes; ++l)
            lower[set % lowerSets][l] = multiplyAdd (column[upperLanes + l], xc, lower[set % lowerSets][l]);
    };
    if constexpr (Second >= 0)
    {
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            if (c < first)
            {
                if (c % 2 == 0)
                    addColumn.template operator()<0> (c, x1[c]);
                else
                    addColumn.template operator()<1> (c, x1[c]);
            }
        // State k is column first + k.
        auto addStates = [&]<int parity, int... k> (std::integer_sequence<int, k...>) {
            (addColumn.template operator()<(k + parity) % 2> (first + k, x2[k]), ...);
        };
        if (first % 2 == 0)
            addStates.template operator()<0> (std::make_integer_sequence<int, Second>());
        else
            addStates.template operator()<1> (std::make_integer_sequence<int, Second>());
    }
    else
    {
        int c = 0;
        for (; c + 2 <= first; c += 2)
        {
            addColumn.template operator()<0> (c, x1[c]);
            addColumn.template operator()<1> (c + 1, x1[c + 1]);
        }
        int k = 0;
        if (c < first)
        {
            addColumn.template operator()<0> (c, x1[c]);
            if (second > 0)
            {
                addColumn.template operator()<1> (first, x2[0]);
                k = 1;
            }
        }
        for (; k + 2 <= second; k += 2)
        {
            addColumn.template operator()<0> (first + k, x2[k]);
            addColumn.template operator()<1> (first + k + 1, x2[k + 1]);
        }
        if (k < second)
            addColumn.template operator()<0> (first + k, x2[k]);
    }
#pragma GCC unroll 16
    for (int l = 0; l < upperLanes; ++l)
        reinterpret_cast<Lanes*> (yp)[l] = upperSets == 2 ? upper[0][l] + upper[upperSets - 1][l] : upper[0][l];
#pragma GCC unroll 16
    for (int l = 0; l < lowerLanes; ++l)
        reinterpret_cast<Lanes*> (yo)[l] = lowerSets == 2 ? lower[0][l] + lower[lowerSets - 1][l] : lower[0][l];
}

// y[0..W) = A x.
template <int W>
[[gnu::always_inline]] inline void columnsTimes (const double* __restrict a, int columns, const double* __restrict x, double* __restrict y) noexcept
{
    multiplyColumns<W, false> (a, columns, x, y);
}

// y[0..W) += A x.
template <int W>
[[gnu::always_inline]] inline void addColumnsTimes (const double* __restrict a, int columns, const double* __restrict x, double* __restrict y) noexcept
{
    multiplyColumns<W, true> (a, columns, x, y);
}

// The bits of the fast exponential's table entries, lane by lane.
struct PowerBits
{
    Integers operator() (Integers j) const noexcept { return gatherBits (equations::fastExpTable.powers, j); }
};

// equations::junctionExp with the fast exponential, lane by lane: 0 below the cutoff,
// the tangent continuation above 40; `nested`: each lane to the last bit as it gives one value.
template <bool nested = false>
inline void junctionExps (Values x, Values& value, Values& slope, double cutoff = -36.0) noexcept
{
    const Values zero = broadcast (0.0), top = broadcast (40.0), bottom = broadcast (cutoff);
    Values inRange = x < top ? x : top; // a NaN becomes 40 here and stays a NaN below
    inRange = inRange > bottom ? inRange : bottom;
    const Values e = equations::fastExpInRange<Values, Integers, nested> (inRange, PowerBits {});
    const Values above = broadcast (equations::exp40);
    value = x < bottom ? zero : (x < top ? e : above * (x - 39.0));
    slope = x < bottom ? zero : (x < top ? e : above);
}

// to[0..count) = from[0..count), count at most 16, by vectors and the rest one by one:
// short copies, not worth a library call (the empty statements keep the compiler from
// making the loops one).
[[gnu::always_inline]] inline void copyValues (const double* __restrict from, double* __restrict to, int count) noexcept
{
    int k = 0;
    for (; k + laneWidth <= count; k += laneWidth)
    {
        Lanes lanes;
        __builtin_memcpy (&lanes, from + k, sizeof (lanes));
        __builtin_memcpy (to + k, &lanes, sizeof (lanes));
        asm ("");
    }
    for (; k < count; ++k)
    {
        to[k] = from[k];
        asm ("");
    }
}

// kernel.operator()<W>() for the smallest multiple of four W, from Start up to Max,
// that holds `stride` rows.
template <int Max, int Start = 4, typename Kernel>
[[gnu::always_inline]] inline void withStride (int stride, Kernel&& kernel)
{
    if constexpr (Start >= Max)
        kernel.template operator()<Max>();
    else if (stride <= Start)
        kernel.template operator()<Start>();
    else
        withStride<Max, Start + 4> (stride, kernel);
}

// Two values side by side.
typedef double TwoValues __attribute__ ((vector_size (16)));

// |x| lane by lane, as std::abs gives it.
[[gnu::always_inline]] inline TwoValues twoMagnitudes (TwoValues x) noexcept
{
    typedef int64_t TwoIntegers __attribute__ ((vector_size (16)));
    return (TwoValues) ((TwoIntegers) x & ~std::bit_cast<int64_t> (-0.0));
}

// a b lane by lane, rounded as products of their own: never fused into a sum that follows.
[[gnu::always_inline]] inline TwoValues roundedProducts (TwoValues a, TwoValues b) noexcept
{
    TwoValues p = a * b;
    asm ("" : "+x"(p));
    return p;
}

// A block's port count: a constant of the type where it is fixed, so that every loop
// over the ports has a known length.
template <int N>
struct BlockSize
{
    static constexpr int n = N;
    explicit BlockSize (int) noexcept {}
};

template <>
struct BlockSize<0>
{
    const int n;
    explicit BlockSize (int count) noexcept : n (count) {}
};

// A block's linear part plus the part of the other blocks' port currents (its W rows).
template <int W>
[[gnu::always_inline]] inline void addCrossCurrents (const Data& d, const Data::FastBlock& block, double* vlin) noexcept
{
    const double* crossColumns = d.fastCross + block.crossStart;
    const int32_t* crossPorts = d.fastCrossPorts + block.crossPortStart;
    for (int k = 0; k < block.crossCount; ++k)
    {
        const double current = d.i[crossPorts[k]];
        const double* __restrict column = crossColumns + k * W;
        for (int r = 0; r < W; ++r)
            vlin[r] += column[r] * current;
    }
}

// Whether a rail clamp at voltage p conducts nothing: both soft rails below their
// cut-off, as the clamp's equations (scaled by 20 as evaluateByKind scales) test it.
inline bool conductsNothing (const Data::FastRailClamp& rail, double p) noexcept
{
    return (p - rail.upper) * 20.0 < equations::softRailCutoff && (rail.lower - p) * 20.0 < equations::softRailCutoff;
}

// Keeps block b's two-port step operator M = (I - K_B x jm)^-1, by rows, for the
// next sample's guess: a = I - K_B x jm of the step, det its determinant.
[[gnu::always_inline]] inline void keepTwoPortInverse (Data& d, int b, double a00, double a01, double a10, double a11,
                                                       double det) noexcept
{
    const double scale = 1.0 / det;
    double* inverse = d.directInverse[b];
    inverse[0] = a11 * scale;
    inverse[1] = -a01 * scale;
    inverse[2] = -a10 * scale;
    inverse[3] = a00 * scale;
    d.directValid[b] = true;
}

// A block of rail clamps and at most one amplifier of fixed gain c per bias current,
// solved as the linear system it is while no clamp conducts: v = vlin + K_B i, the
// only current the amplifier's output c v_in. True when every clamp's voltage x lies
// where its current is exactly zero; `out` is then the amplifier's output current.
template <int W>
[[gnu::always_inline]] inline bool silentClampSolution (const Data& d, const Data::FastBlock& block, const double* K, int n,
                                                       const double* vlin, double* x, double& out) noexcept
{
    const int o = block.linearOtaFirst;
    const double* column = o >= 0 ? K + (o + 1) * W : K;
    out = 0.0;
    if (o >= 0)
    {
        const auto& g = d.groups[block.linearOtaGroup];
        const double c = g.cellGain * g.externalBiasCurrent;
        out = c * (vlin[o] / (1.0 - column[o] * c));
    }
    for (int r = 0; r < n; ++r)
        x[r] = vlin[r] + column[r] * out;
    const auto& lists = block.devices;
    for (int k = 0; k < lists.railCount; ++k)
    {
        const auto& rail = d.fastRailClamps[lists.railStart + k];
        if (! conductsNothing (rail, x[rail.first]))
            return false;
    }
    return true;
}

// One block's solve on contiguous copies of its ports' values. N is the block's port
// count when it is at most maxFixedBlock, else 0 (counted at run time); W the rows
// of its matrices. `whole`: the block is the only one and holds every port in order,
// so that its values move between the solver's arrays and the copies by vectors over
// the padding rows (which no port holds), masked to zero on the way in;
// `oneTransistor`: the block is a single transistor of the list of those evaluated one
// by one. (Each kind is a type of its own, so that the compiler weighs the inlining of
// each apart.)
template <int N, int W, bool whole = false, bool oneTransistor = false>
struct BlockSolve : BlockSize<N>
{
    static constexpr int capacity = N > 0 ? N : sl::maxPorts;
    using BlockSize<N>::n;

    Data& d;
    const int b;
    Data::FastBlock& block;
    const int32_t* ports;          // the solver's port numbers, block order
    const Data::FastGroup* groups; // the block's device groups
    const double* K;               // K_B by columns
    const double* tolerance;
    const int8_t* limitKind;
    const int8_t* groupFirst; // the block-local first port of each port's device group
    double (*kept)[3];        // the slopes the kept step operator stands for

    // The rows past n are zero (set here, kept so by the kernels); F is written
    // before it is read.
    alignas (32) double v[(size_t) W];
    alignas (32) double i[(size_t) W];
    alignas (32) double vlin[(size_t) W];
    alignas (32) double F[(size_t) W];
    alignas (32) double step[(size_t) W + 2]; // two beyond: read, times zero, by currentChange
    alignas (32) double change[(size_t) W];   // J x step
    alignas (32) double cross[(size_t) W];    // see currentChange
    double J[(size_t) W][3];
    double bestV[(size_t) W];
    bool residualSmall = false;
    bool evaluatedAtGuess = false;
    double evaluatedResidual = 0.0;
    bool trackBest = false;
    double bestResidual = infinity;

    BlockSolve (Data& data, int blockIndex)
        : BlockSize<N> (data.fastBlocks[blockIndex].n),
          d (data),
          b (blockIndex),
          block (data.fastBlocks[blockIndex]),
          ports (data.blockPorts + data.blockPortStart[blockIndex]),
          groups (data.fastGroups + block.groupStart),
          K (data.fastCoupling + block.couplingStart),
          tolerance (data.fastTolerance + data.blockPortStart[blockIndex]),
          limitKind (data.fastLimitKind + data.blockPortStart[blockIndex]),
          groupFirst (data.fastGroupFirst + data.blockPortStart[blockIndex]),
          kept (data.fastStepSlopes + data.blockPortStart[blockIndex])
    {
        for (int r = n; r < W; ++r)
            v[r] = i[r] = vlin[r] = step[r] = change[r] = 0.0;
        if constexpr (byGroups)
            for (int r = n; r < W; ++r)
                cross[r] = 0.0;
        step[W] = step[W + 1] = 0.0;
    }

    void copyPorts (const double* from, double* to) const noexcept
    {
        for (int r = 0; r < n; ++r)
            to[r] = from[r];
    }

    // The port currents and slopes at v: the groups of each kind in a list of their
    // own, the rest through their device groups, the transistors, JFETs and externally
    // biased OTAs of a batch side by side.
    void evaluate() noexcept
    {
        if constexpr (oneTransistor)
        {
            // As the list evaluates it, without the other lists' counts.
            const auto& t = d.fastSingleBjts[block.devices.bjtStart];
            equations::evaluateBjt<equations::FastMath> (t.polarity, t.saturationCurrent, t.inverseThermalVoltage, t.forwardFactor,
                                                         t.reverseFactor, t.leakage, v, i, J);
            return;
        }
        if constexpr (N == 1)
        {
            // One group of one port: no batches, and one of the lists holds it.
            evaluateByKind (block.devices);
            if (block.devices.restCount > 0)
            {
                const auto& g = d.fastRestGroups[block.devices.restStart];
                equations::evaluateGroup<equations::FastMath> (d.groups[g.group], v, i, J);
            }
            return;
        }
        if (block.otherCount > 0)
        {
            const auto& lists = block.devices;
            if (lists.typedCount > 0)
                evaluateByKind (lists);
            const auto* rest = d.fastRestGroups + lists.restStart;
            for (int k = 0; k < lists.restCount; ++k)
            {
                const auto& g = rest[k];
                equations::evaluateGroup<equations::FastMath> (d.groups[g.group], v + g.first, i + g.first, J + g.first);
            }
        }
        if (block.batchCount == 0)
            return;
        // Transistors are batched from three on (six ports), OTAs from two on (four).
        if constexpr (N == 0 || N >= 6)
            eachBatch (d.fastBjtBatches + block.bjtBatchStart, block.bjtBatchCount,
                       [this]<bool inOrder> (const auto& batch, int o) { evaluateTransistors<inOrder> (batch, o); });
        eachBatch (d.fastJfetBatches + block.jfetBatchStart, block.jfetBatchCount,
                   [this]<bool inOrder> (const auto& batch, int o) { evaluateJfets<inOrder> (batch, o); });
        if constexpr (N == 0 || N >= 4)
            eachBatch (d.fastOtaBatches + block.otaBatchStart, block.otaBatchCount,
                       [this]<bool inOrder> (const auto& batch, int o) { evaluateOtas<inOrder> (batch, o); });
        // Diodes are batched from three on.
        if constexpr (N == 0 || N >= 3)
            for (int k = 0; k < block.diodeBatchCount; ++k)
            {
                const auto& batch = d.fastDiodeBatches[block.diodeBatchStart + k];
                for (int o = 0; o < batch.count; o += laneWidth)
                    evaluateDiodes (batch, o);
            }
    }

    // The diodes o .. o + laneWidth - 1 of a batch side by side, each to the last bit as
    // equations::evaluateDiode gives it.
    void evaluateDiodes (const Data::FastDiodeBatch& batch, int o) noexcept
    {
        const int count = std::min (laneWidth, batch.count - o);
        Values voltage;
        // Element by element, as the transistors' (the voltages were just written so).
        for (int k = 0; k < laneWidth; ++k)
            voltage[k] = v[batch.first[o + k]];
        const Values is = lanesAt (batch.saturationCurrent + o, 0), m = lanesAt (batch.inverseThermalVoltage + o, 0);
        Values e, slope;
        junctionExps<true> (m * voltage, e, slope);
        const Values current = is * (e - 1.0), conductance = is * m * slope;
        for (int k = 0; k < count; ++k)
        {
            const int r = batch.first[o + k];
            i[r] = current[k];
            J[r][0] = conductance[k];
            J[r][1] = J[r][2] = 0.0;
        }
    }

    // kernel<inOrder> (batch, o) for every vector of lanes of `count` batches; inOrder
    // where their devices follow each other in the ports (which takes at least eight rows).
    template <typename Batch, typename Kernel>
    [[gnu::always_inline]] static void eachBatch (const Batch* batches, int count, Kernel&& kernel) noexcept
    {
        constexpr bool byPairs = laneWidth == 4 && W >= 2 * Batch::size;
        for (int k = 0; k < count; ++k)
            for (int o = 0; o < batches[k].count; o += laneWidth)
                if (byPairs && batches[k].inOrder)
                    kernel.template operator()<byPairs> (batches[k], o);
                else
                    kernel.template operator()<false> (batches[k], o);
    }

    [[gnu::always_inline]] void evaluateByKind (const Data::FastDeviceLists& lists) noexcept
    {
        using Math = equations::FastMath;
        for (int k = 0; k < lists.bjtCount; ++k)
        {
            const auto& t = d.fastSingleBjts[lists.bjtStart + k];
            equations::evaluateBjt<Math> (t.polarity, t.saturationCurrent, t.inverseThermalVoltage, t.forwardFactor, t.reverseFactor,
                                          t.leakage, v + t.first, i + t.first, J + t.first);
        }
        for (int k = 0; k < lists.diodeCount; ++k)
        {
            const auto& diode = d.fastDiodes[lists.diodeStart + k];
            equations::evaluateDiode<Math> (diode.saturationCurrent, diode.inverseThermalVoltage, v + diode.first, i + diode.first,
                                            J + diode.first);
        }
        for (int k = 0; k < lists.pairCount; ++k)
        {
            const auto& pair = d.fastDiodePairs[lists.pairStart + k];
            equations::evaluateDiodePair<Math> (pair.saturationCurrent, pair.inverseThermalVoltage, v + pair.first, i + pair.first,
                                                J + pair.first);
        }
        for (int k = 0; k < lists.transconductanceCount; ++k)
        {
            const auto& gm = d.fastTransconductances[lists.transconductanceStart + k];
            equations::evaluateTransconductance<Math> (v[gm.first] * gm.gainOverLimit, gm.gain, gm.limit, i + gm.first, J + gm.first);
        }
        for (int k = 0; k < lists.railCount; ++k)
        {
            const auto& rail = d.fastRailClamps[lists.railStart + k];
            equations::evaluateRailClamp<Math> (
                rail.upper, rail.lower, [] (double x) { return x * 20.0; }, v + rail.first, i + rail.first, J + rail.first);
        }
        // Photocells are listed in the largest blocks only (see the plan).
        if constexpr (N == 0 || N >= photoresistorListBlock)
            for (int k = 0; k < d.fastPhotoresistorCount[b]; ++k)
            {
                const auto& cell = d.fastPhotoresistors[d.fastPhotoresistorStart[b] + k];
                const double g = d.groups[cell.group].conductance;
                i[cell.first] = g * v[cell.first];
                J[cell.first][0] = g;
                J[cell.first][1] = J[cell.first][2] = 0.0;
            }
    }

    // The transistors o .. o + laneWidth - 1 of a batch side by side, as the device
    // equations give each (the lanes past the batch's count have no saturation current;
    // they are not kept). Where they follow each other in the ports, their currents and
    // slopes are written by vectors of four.
    template <bool inOrder>
    void evaluateTransistors (const Data::FastBjtBatch& batch, int o) noexcept
    {
        const int count = std::min (laneWidth, batch.count - o);
        Values base, collector;
        // Element by element: the voltages were just written so (a vector read of
        // them would wait for the stores).
        for (int k = 0; k < laneWidth; ++k)
        {
            base[k] = v[batch.first[o + k]];
            collector[k] = v[batch.first[o + k] + 1];
        }
        const Values polarity = lanesAt (batch.polarity + o, 0);
        const Values m = lanesAt (batch.inverseThermalVoltage + o, 0);
        Values ef, sf, er, sr;
        junctionExps (polarity * base * m, ef, sf);
        junctionExps (polarity * collector * m, er, sr);
        equations::BjtTerms<Values> t;
        equations::bjtCurrents (polarity, lanesAt (batch.saturationCurrent + o, 0), m, lanesAt (batch.forwardFactor + o, 0),
                                lanesAt (batch.reverseFactor + o, 0), ef, sf, er, sr, t);
        if (batch.leaky) [[unlikely]] // as the single transistor, which adds no leakage of 0
            equations::addBjtLeakage (polarity, m, lanesAt (batch.leakage + o, 0), er, sr, t);
        writeTerms<inOrder> (t, batch.first + o, count);
    }

    // The two-port devices whose first ports are firsts[0 .. count): their currents and
    // rows of slopes from vectors of terms, by vectors of four where they follow each
    // other in the ports.
    template <bool inOrder>
    [[gnu::always_inline]] void writeTerms (const equations::BjtTerms<Values>& t, const int32_t* firsts, int count) noexcept
    {
        if constexpr (inOrder)
            writePairs (t, count, i + firsts[0], J + firsts[0]);
        else
        {
            alignas (32) double terms[6][(size_t) laneWidth];
            lanesAt (terms[0], 0) = t.emitter;
            lanesAt (terms[1], 0) = t.collector;
            lanesAt (terms[2], 0) = t.emitterByBase;
            lanesAt (terms[3], 0) = t.emitterByCollector;
            lanesAt (terms[4], 0) = t.collectorByBase;
            lanesAt (terms[5], 0) = t.collectorByCollector;
            for (int k = 0; k < count; ++k)
            {
                const int r = firsts[k];
                i[r] = terms[0][k];
                i[r + 1] = terms[1][k];
                J[r][0] = terms[2][k];
                J[r][1] = terms[3][k];
                J[r][2] = 0.0;
                J[r + 1][0] = terms[4][k];
                J[r + 1][1] = terms[5][k];
                J[r + 1][2] = 0.0;
            }
        }
    }

    // The externally biased OTAs o .. o + laneWidth - 1 of a batch side by side, as
    // equations::evaluateGroup gives each: an output current of the bias current times
    // tanh of the input voltage over 2 Vt, or times the cell's gain by the input voltage.
    template <bool inOrder>
    void evaluateOtas (const Data::FastOtaBatch& batch, int o) noexcept
    {
        const int count = std::min (laneWidth, batch.count - o);
        Values input, bias;
        for (int k = 0; k < laneWidth; ++k)
        {
            input[k] = v[batch.first[o + k]];
            bias[k] = k < count ? d.groups[batch.group[o + k]].externalBiasCurrent : 0.0;
        }
        const Values zero = broadcast (0.0);
        const Values gain = lanesAt (batch.cellGain + o, 0);
        const Values cellSlope = gain * bias;
        equations::BjtTerms<Values> terms; // the same layout: the input port's current and row first
        terms.emitter = terms.emitterByBase = terms.emitterByCollector = terms.collectorByCollector = zero;
        terms.collector = cellSlope * input;
        terms.collectorByBase = cellSlope;
        if (! batch.cellsOnly)
        {
            constexpr double inverseScale = 1.0 / equations::otaInputScale;
            const Values one = broadcast (1.0), top = broadcast (19.0), bottom = broadcast (-19.0);
            // tanh as equations::clampedTanh gives it: +-1 beyond +-19, a NaN kept.
            const Values x = input * inverseScale;
            const Values inRange = x < bottom ? bottom : (x > top ? top : x);
            const Values e = equations::fastExpInRange<Values, Integers> (inRange + inRange, PowerBits {});
            const Values t = x > top ? one : (x < bottom ? -one : (e - 1.0) / (e + 1.0));
            const auto cell = gain > zero;
            terms.collector = cell ? terms.collector : t * bias;
            terms.collectorByBase = cell ? cellSlope : ((1.0 - t * t) * bias) * inverseScale;
        }
        writeTerms<inOrder> (terms, batch.first + o, count);
    }

    // The JFETs o .. o + laneWidth - 1 of a batch side by side, as equations::evaluateJfet
    // gives each, without its branches: a reverse channel is the forward one of the
    // swapped drain and source, the saturated one the triode one at the pinch-off point.
    // Below the cutoff a gate junction's exponential is under 2^-54: its current is -Is
    // to the last bit and its slope below 1e-29 S, taken as 0 (the exponentials are not
    // evaluated where every lane's two junctions lie there, as they mostly do).
    template <bool inOrder>
    void evaluateJfets (const Data::FastJfetBatch& batch, int o) noexcept
    {
        constexpr double cutoff = -38.0;
        const int count = std::min (laneWidth, batch.count - o);
        Values gate, drain;
        // Element by element, as the transistors' (the voltages were just written so).
        for (int k = 0; k < laneWidth; ++k)
        {
            gate[k] = v[batch.first[o + k]];
            drain[k] = v[batch.first[o + k] + 1];
        }
        const Values zero = broadcast (0.0), one = broadcast (1.0);
        const Values polarity = lanesAt (batch.polarity + o, 0);
        const Values beta = lanesAt (batch.beta + o, 0), lambda = lanesAt (batch.lambda + o, 0);
        const Values vgs = polarity * gate, vds = polarity * drain;
        const Values vgd = vgs - vds;
        const auto forward = vds >= zero;
        const Values w = forward ? vds : -vds;
        const Values ov = (forward ? vgs : vgd) - lanesAt (batch.threshold + o, 0);
        const auto on = ov > zero;
        const auto triode = w < ov;
        const Values k = 1.0 + lambda * w;
        const Values shape = 2.0 * ov * w - w * w;
        // beta shape in the triode region, beta ov ov in saturation, rounded as each is.
        const Values scaled = beta * (triode ? shape : ov) * (triode ? one : ov);
        const Values channel = on ? scaled * k : zero;
        const Values byOverdrive = on ? 2.0 * beta * (triode ? w : ov) * k : zero;
        const Values byChannel = on ? (triode ? beta * (2.0 * (ov - w) * k + shape * lambda) : scaled * lambda) : zero;
        const Values id = forward ? channel : -channel;
        const Values gm = forward ? byOverdrive : -byOverdrive;
        const Values gds = forward ? byChannel : byChannel + byOverdrive;

        const Values is = lanesAt (batch.saturationCurrent + o, 0), m = lanesAt (batch.inverseThermalVoltage + o, 0);
        const Values xs = vgs * m, xd = vgd * m;
        const Values bottom = broadcast (cutoff);
        const auto reverse = ((xs < bottom) & (xd < bottom)) | (is == zero);
        bool allReverse = true;
        for (int q = 0; q < laneWidth; ++q)
            allReverse = allReverse && reverse[q] != 0;
        Values es = zero, ss = zero, ed = zero, sd = zero;
        if (! allReverse)
        {
            junctionExps (xs, es, ss, cutoff);
            junctionExps (xd, ed, sd, cutoff);
        }
        const Values igs = is * (es - 1.0), igd = is * (ed - 1.0);
        const Values ggs = is * m * ss, ggd = is * m * sd;

        equations::BjtTerms<Values> t; // the same layout: the gate-source port's current and row first
        t.emitter = polarity * (igs + igd);
        t.collector = polarity * (id - igd);
        t.emitterByBase = ggd + ggs;
        t.emitterByCollector = -ggd;
        t.collectorByBase = gm - ggd;
        t.collectorByCollector = ggd + gds;
        writeTerms<inOrder> (t, batch.first + o, count);
    }

    // The first `count` transistors' currents into currents[0 .. 2 count) and their
    // rows of slopes into rows[0 .. 2 count), from vectors of four.
    template <typename V>
    [[gnu::always_inline]] static void writePairs (const equations::BjtTerms<V>& t, int count, double* currents, double (*rows)[3]) noexcept
    {
        if constexpr (sizeof (V) == 4 * sizeof (double))
        {
            const V currentsLo = __builtin_shufflevector (t.emitter, t.collector, 0, 4, 1, 5);
            const V currentsHi = __builtin_shufflevector (t.emitter, t.collector, 2, 6, 3, 7);
            const V emitterLo = __builtin_shufflevector (t.emitterByBase, t.emitterByCollector, 0, 4, 1, 5);
            const V emitterHi = __builtin_shufflevector (t.emitterByBase, t.emitterByCollector, 2, 6, 3, 7);
            const V collectorLo = __builtin_shufflevector (t.collectorByBase, t.collectorByCollector, 0, 4, 1, 5);
            const V collectorHi = __builtin_shufflevector (t.collectorByBase, t.collectorByCollector, 2, 6, 3, 7);
            // Two values, the k-th pair of a vector of two pairs.
            auto pair = [] (double* to, const V& from, int k) { __builtin_memcpy (to, reinterpret_cast<const double*> (&from) + 2 * k, 2 * sizeof (double)); };
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                if (k < count)
                {
                    pair (currents + 2 * k, k < 2 ? currentsLo : currentsHi, k & 1);
                    pair (rows[2 * k], k < 2 ? emitterLo : emitterHi, k & 1);
                    rows[2 * k][2] = 0.0;
                    pair (rows[2 * k + 1], k < 2 ? collectorLo : collectorHi, k & 1);
                    rows[2 * k + 1][2] = 0.0;
                }
        }
    }

    // F = v - vlin - K_B i over the padded rows (the padding stays zero); its sum of
    // squares, infinite when not a number, and whether every entry is below 1e-7.
    double residual() noexcept
    {
        alignas (32) double ki[(size_t) W];
        columnsTimes<W> (K, n, i, ki);
        Lanes sum {};
        Integers large {}; // squares not below 1e-14, or not numbers
        for (int l = 0; l < W / laneWidth; ++l)
        {
            const Lanes f = lanesAt (v, l) - lanesAt (vlin, l) - lanesAt (ki, l);
            lanesAt (F, l) = f;
            const Lanes square = f * f;
            sum += square;
            large |= ~(square < 1e-14);
        }
        double total = 0.0;
        for (int k = 0; k < laneWidth; ++k)
            total += sum[k];
        residualSmall = ! anyLane (large);
        return std::isnan (total) ? infinity : total;
    }

    // The largest step magnitude; not a number when a step is not.
    double largestStep() const noexcept
    {
        Lanes largest {};
        Integers nan {};
        for (int l = 0; l < W / laneWidth; ++l)
        {
            const Lanes square = lanesAt (step, l) * lanesAt (step, l);
            largest = square > largest ? square : largest;
            nan |= square != square;
        }
        double maximum = 0.0;
        for (int k = 0; k < laneWidth; ++k)
            maximum = std::max (maximum, largest[k]);
        return anyLane (nan) ? std::numeric_limits<double>::quiet_NaN() : std::sqrt (maximum);
    }

    // change = J x step, J block-diagonal by device group: row r holds the slopes by
    // the ports of its group from the group's first on, zero past the group's last.
    // Blocks of up to five ports go by rows (the loop unrolls whole); larger ones group
    // by group, each step read once, keeping in cross the part of each change that the
    // other ports of the group make.
    static constexpr bool byGroups = N == 0 || N > 5;

    void currentChange() noexcept
    {
        if constexpr (! byGroups)
        {
            for (int r = 0; r < n; ++r)
            {
                const int s = groupFirst[r];
                change[r] = J[r][0] * step[s] + J[r][1] * step[s + 1] + J[r][2] * step[s + 2];
            }
        }
        else
        {
            // The groups by their port count: one loop each.
            const int32_t* firsts = d.fastGroupFirstsByCount + block.groupStart;
            const int singles = block.singleGroupCount, pairs = singles + block.pairGroupCount;
            for (int k = 0; k < singles; ++k)
            {
                const int s = firsts[k];
                change[s] = J[s][0] * step[s];
                cross[s] = 0.0;
            }
            for (int k = singles; k < pairs; ++k)
            {
                const int s = firsts[k];
                const double s0 = step[s], s1 = step[s + 1];
                // Both rows side by side: each port's own term, and the other port's.
                const TwoValues by = roundedProducts (TwoValues { J[s][1], J[s + 1][0] }, TwoValues { s1, s0 });
                const TwoValues sum = roundedProducts (TwoValues { J[s][0], J[s + 1][1] }, TwoValues { s0, s1 }) + by;
                change[s] = sum[0];
                change[s + 1] = sum[1];
                cross[s] = by[0];
                cross[s + 1] = by[1];
            }
            for (int k = pairs; k < block.groupCount; ++k)
            {
                const int s = firsts[k];
                const double s0 = step[s], s1 = step[s + 1], s2 = step[s + 2];
                const double others0 = J[s][1] * s1 + J[s][2] * s2;
                const double others1 = J[s + 1][0] * s0 + J[s + 1][2] * s2;
                const double others2 = J[s + 2][0] * s0 + J[s + 2][1] * s1;
                change[s] = J[s][0] * s0 + others0;
                change[s + 1] = J[s + 1][1] * s1 + others1;
                change[s + 2] = J[s + 2][2] * s2 + others2;
                cross[s] = others0;
                cross[s + 1] = others1;
                cross[s + 2] = others2;
            }
        }
    }

    // The part of port r's current change that the other ports of its group make.
    double otherPortsChange (int r) const noexcept
    {
        if constexpr (byGroups)
            return cross[r];
        else
            return change[r] - J[r][r - groupFirst[r]] * step[r];
    }

    // Element by element: change and step were just written so (a vector read of
    // them would wait for the stores).
    void applyStep() noexcept
    {
        for (int r = 0; r < n; ++r)
        {
            i[r] += change[r];
            v[r] += step[r];
        }
    }

    // The columns of K_B x J - I of the `count` ports of the group from port s on (each
    // the sum of the group's columns of K_B times their slopes by the port's voltage),
    // into T; a port is active when an entry of its column of K_B x J is above 1e-6 in
    // magnitude, else its column counts as zero and its row's sign turns.
    template <int count>
    [[gnu::always_inline]] void formColumns (int s, double* T, int* active, int& na, double* sign) noexcept
    {
        constexpr int lanes = W / laneWidth;
        const Values threshold = broadcast (1e-6);
#pragma GCC unroll 3
        for (int o = 0; o < count; ++o)
        {
            Lanes out[(size_t) lanes];
            for (int l = 0; l < lanes; ++l)
                out[l] = broadcast (0.0);
#pragma GCC unroll 3
            for (int t = 0; t < count; ++t)
            {
                const Lanes f = broadcast (J[s + t][o]);
                for (int l = 0; l < lanes; ++l)
                    out[l] = multiplyAdd (lanesAt (K + (s + t) * W, l), f, out[l]);
            }
            // The padding rows are zero (a zero's or a NaN's sign does not change the test).
            Values largest = broadcast (0.0);
            for (int l = 0; l < lanes; ++l)
            {
                const Values magnitude = magnitudes (out[l]);
                largest = magnitude > largest ? magnitude : largest;
            }
            const bool isActive = anyLane (largest > threshold);
            const int c = s + o;
            double* __restrict column = T + c * W;
            if (isActive)
            {
                active[na++] = c;
                for (int l = 0; l < lanes; ++l)
                    lanesAt (column, l) = out[l];
            }
            else
            {
                for (int l = 0; l < lanes; ++l)
                    lanesAt (column, l) = broadcast (0.0);
                sign[c] = -1.0;
            }
            column[c] -= 1.0;
#pragma GCC unroll 3
            for (int t = 0; t < count; ++t)
                kept[s + t][o] = isActive ? J[s + t][o] : 0.0;
        }
    }

    // The Newton step operator at v, kept for later steps: T = (K_B x J - I)^-1 by
    // columns, so that a step is one product, step = T F. Ports whose column of
    // K_B x J has no entry above 1e-6 are passive: their column counts as zero,
    // so that their steps follow from the active ones. Inverted in place by
    // Gauss-Jordan elimination on columns, the passive pivots first (each only
    // turns the sign of its row), then the active ones, each the largest entry of
    // its row among the active columns left; false when the matrix is singular.
    bool factor() noexcept
    {
        constexpr int lanes = W / laneWidth;
        double* T = d.fastStep + block.couplingStart;
        int active[(size_t) capacity];
        int na = 0;
        // The sign of each row: -1 where the row's column is passive.
        alignas (32) double sign[(size_t) W];
        for (int r = 0; r < W; ++r)
            sign[r] = 1.0;
        for (int k = 0; k < block.groupCount; ++k)
        {
            const int s = groups[k].first;
            // A group has at most three ports.
            switch (groups[k].count)
            {
                case 1: formColumns<1> (s, T, active, na, sign); break;
                case 2: formColumns<2> (s, T, active, na, sign); break;
                default: formColumns<3> (s, T, active, na, sign); break;
            }
        }

        // Columns by position among the active ones.
        double* columns[(size_t) capacity];
        for (int q = 0; q < na; ++q)
            columns[q] = T + active[q] * W;
        if (na < n)
            for (int q = 0; q < na; ++q)
                for (int l = 0; l < lanes; ++l)
                    lanesAt (columns[q], l) *= lanesAt (sign, l);

        int swapped[(size_t) capacity];
        for (int q = 0; q < na; ++q)
        {
            const int k = active[q];
            int best = q;
            double largest = std::abs (columns[q][k]);
            for (int x = q + 1; x < na; ++x)
                if (const double magnitude = std::abs (columns[x][k]); magnitude > largest)
                {
                    largest = magnitude;
                    best = x;
                }
            if (! (largest >= 1e-300))
            {
                block.factorsValid = false;
                return false;
            }
            swapped[q] = active[best];
            double* __restrict pivotColumn = columns[q];
            if (best != q)
                for (int l = 0; l < lanes; ++l)
                    std::swap (lanesAt (pivotColumn, l), lanesAt (columns[best], l));
            const double inverse = 1.0 / pivotColumn[k];
            auto eliminate = [&] (double* __restrict column) {
                const double scale = column[k] * inverse;
                if (scale == 0.0)
                    return;
                const Lanes f = broadcast (-scale);
                for (int l = 0; l < lanes; ++l)
                    lanesAt (column, l) = multiplyAdd (lanesAt (pivotColumn, l), f, lanesAt (column, l));
                column[k] = scale;
            };
            for (int x = 0; x < q; ++x)
                eliminate (columns[x]);
            for (int x = q + 1; x < na; ++x)
                eliminate (columns[x]);
            const Lanes f = broadcast (-inverse);
            for (int l = 0; l < lanes; ++l)
                lanesAt (pivotColumn, l) *= f;
            pivotColumn[k] = inverse;
        }
        // Columns were swapped: the inverse's rows go back in the reverse order.
        for (int q = na - 1; q >= 0; --q)
            if (const int k = active[q], other = swapped[q]; other != k)
                for (int c = 0; c < n; ++c)
                    std::swap (T[c * W + k], T[c * W + other]);
        block.factorsValid = true;
        block.updates = 0;
        return true;
    }

    // The Newton step operator at v from the kept one. Where the slopes of a few
    // ports' columns (up to a third of the block's ports, two to four) moved by more
    // than a thousandth since it stood for them, each such column is one rank-one
    // change of K_B x J - I, taken into the inverse by the Sherman-Morrison formula
    // at a fraction of the cost of forming it; else, or after 24 such updates, it is
    // formed anew.
    bool refresh() noexcept
    {
        constexpr int mostRank = 4, maxUpdates = 24;
        const int maxRank = std::clamp (n / 3, 2, mostRank);
        if (! block.factorsValid || block.updates >= maxUpdates)
            return factor();
        int moved[mostRank], movedFirst[mostRank], movedCount[mostRank];
        int rank = 0;
        // Column o of the group of `count` ports from port s on joins the moved ones;
        // false when they would be more than the updates take.
        auto addMoved = [&] (int s, int o, int count) {
            if (rank == maxRank)
                return false;
            moved[rank] = s + o;
            movedFirst[rank] = s;
            movedCount[rank++] = count;
            return true;
        };
        for (int k = 0; k < block.groupCount; ++k)
        {
            const int s = groups[k].first, count = groups[k].count;
            if (count == 2)
            {
                // A device of two ports: its four slopes side by side, by rows.
                auto rowMoved = [&] (int t) {
                    TwoValues now, then;
                    __builtin_memcpy (&now, J[s + t], sizeof (now));
                    __builtin_memcpy (&then, kept[s + t], sizeof (then));
                    const TwoValues x = twoMagnitudes (now), y = twoMagnitudes (then);
                    return ~(twoMagnitudes (now - then) <= 1e-3 * (x < y ? y : x)); // std::max (x, y)
                };
                const auto moved2 = rowMoved (0) | rowMoved (1);
                for (int o = 0; o < 2; ++o)
                    if (moved2[o] != 0 && ! addMoved (s, o, count))
                        return factor();
                continue;
            }
            for (int o = 0; o < 3 && o < count; ++o)
            {
                bool changed = false;
                for (int t = 0; t < 3 && t < count; ++t)
                {
                    const double now = J[s + t][o], then = kept[s + t][o];
                    changed = changed || ! (std::abs (now - then) <= 1e-3 * std::max (std::abs (now), std::abs (then)));
                }
                if (changed && ! addMoved (s, o, count))
                    return factor();
            }
        }
        double* T = d.fastStep + block.couplingStart;
        for (int q = 0; q < rank; ++q)
        {
            const int c = moved[q], s = movedFirst[q], o = c - s, count = movedCount[q];
            // u, the change of column c; T_new = T - (T u) (row c of T) / (1 + (T u)[c]).
            double slopes[3] {};
            for (int t = 0; t < 3 && t < count; ++t)
                slopes[t] = J[s + t][o] - kept[s + t][o];
            alignas (32) double u[(size_t) W];
            alignas (32) double tu[(size_t) W];
            columnsTimes<W> (K + s * W, count, slopes, u);
            columnsTimes<W> (T, n, u, tu);
            Lanes check {};
            for (int l = 0; l < W / laneWidth; ++l)
                check += lanesAt (tu, l) - lanesAt (tu, l);
            double finite = 0.0;
            for (int k = 0; k < laneWidth; ++k)
                finite += check[k];
            const double denominator = 1.0 + tu[c];
            if (! (finite == 0.0 && std::abs (denominator) > 1e-9))
                return factor();
            const double inverse = 1.0 / denominator;
            for (int j = 0; j < n; ++j)
                if (const double scale = T[j * W + c] * inverse; scale != 0.0)
                {
                    const Lanes f = broadcast (-scale);
                    double* __restrict column = T + j * W;
                    for (int l = 0; l < W / laneWidth; ++l)
                        lanesAt (column, l) = multiplyAdd (lanesAt (tu, l), f, lanesAt (column, l));
                }
            for (int t = 0; t < 3 && t < count; ++t)
                kept[s + t][o] = J[s + t][o];
        }
        block.updates += rank;
        return true;
    }

    // The Newton step for the residual F with the kept operator.
    void stepFromStored() noexcept { columnsTimes<W> (d.fastStep + block.couplingStart, n, F, step); }

    // The step limited by the kinds of the ports' device groups, port by port.
    void limitStep() noexcept
    {
        for (int r = 0; r < n; ++r)
            limitPortStep (r);
    }

    // The same for a Newton iteration's step. Junctions are limited only where a new
    // voltage passes its bounds: in blocks of more than two ports, where none does,
    // their steps are those the limiting leaves (the new voltage less the old, by
    // vectors) and only the ports of other kinds go one by one. (In smaller blocks the
    // direct solve takes the short steps: the Newton iteration's are mostly limited.)
    [[gnu::always_inline]] void limitNewtonStep() noexcept
    {
        if constexpr (N > 0 && N <= 2)
        {
            limitStep();
            return;
        }
        const double* above = d.fastLimitAbove + d.fastLimitStart[b];
        const double* below = d.fastLimitBelow + d.fastLimitStart[b];
        Integers passes {};
        for (int l = 0; l < W / laneWidth; ++l)
        {
            const Lanes proposed = lanesAt (v, l) + lanesAt (step, l);
            passes |= (proposed > lanesAt (above, l)) | (proposed < lanesAt (below, l));
        }
        if (anyLane (passes))
        {
            limitPortSteps (allPorts, n);
            return;
        }
        const auto* junction = reinterpret_cast<const Integers*> (d.fastLimitJunction + d.fastLimitStart[b]);
        for (int l = 0; l < W / laneWidth; ++l)
        {
            const Lanes old = lanesAt (v, l), proposed = old + lanesAt (step, l);
            lanesAt (step, l) = junction[l] ? proposed - old : lanesAt (step, l);
        }
        const int8_t* others = d.fastOtherLimitPorts + d.fastLimitStart[b];
        for (int k = 0; k < d.fastOtherLimitCount[b]; ++k)
            limitPortStep<false> (others[k]);
    }

    static constexpr int8_t allPorts[] = { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 };

    // The steps of the listed ports limited one by one. Out of line: seldom needed.
    [[gnu::noinline]] void limitPortSteps (const int8_t* list, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            limitPortStep (list[k]);
    }

    // Port r's step limited; a transconductance's or a channel's only where `junctions`
    // is false.
    template <bool junctions = true>
    [[gnu::always_inline]] void limitPortStep (int r) noexcept
    {
        const auto kind = limitKind[r];
        if (junctions && kind == Data::limitNone)
            return;
        const auto& g = d.groups[d.portGroup[ports[r]]];
        const double old = v[r];
        const double proposed = old + step[r];
        double next = proposed;
        switch (kind)
        {
            case Data::limitTransconductance:
            {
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
            case Data::limitDrainSource:
            {
                const double bound = 3.0 * std::abs (old) + 2.0;
                next = std::clamp (next, -bound, bound);
                if (next * old < 0.0 && std::abs (next) > 0.5)
                    next = std::copysign (0.5, next);
                break;
            }
            default:
            {
                if constexpr (! junctions)
                    break;
                const double polarity = kind == Data::limitPair ? (proposed < 0.0 ? -1.0 : 1.0) : g.polarity;
                const double vlim = g.limitingVoltage;
                double nn = polarity * proposed;
                const double o = polarity * old;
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

    // Needs change = J x step. The step and its current changes count `share` times
    // their size (below 1: the share of the step that a simplified step leaves).
    bool isConvergedStep (double share = 1.0) const noexcept { return passesByVectors<false> (share); }

    // Whether every port's step (`share` times its size) lies within its tolerance, or
    // within 0.05 V with a current change below 1e-9 A, and with `others` the change it
    // makes in the other ports of its device below 1e-9 A too: by vectors (the padding's
    // tolerance is infinite, its changes zero).
    template <bool others>
    [[gnu::always_inline]] bool passesByVectors (double share) const noexcept
    {
        const Lanes factor = broadcast (share);
        const double* stepTolerance = d.fastStepTolerance + d.fastLimitStart[b];
        Integers fails {};
        for (int l = 0; l < W / laneWidth; ++l)
        {
            const Lanes size = factor * magnitudes (lanesAt (step, l));
            const Integers small = factor * magnitudes (lanesAt (change, l)) < 1e-9;
            Integers passes = (size < lanesAt (stepTolerance, l)) | ((size <= 0.05) & small);
            if constexpr (others)
                passes &= factor * magnitudes (lanesAt (cross, l)) < 1e-9;
            fails |= ~passes;
        }
        return ! anyLane (fails);
    }

    // The test of a simplified Newton step. Such steps leave an error in proportion to
    // their size, where Newton's leave one in proportion to its square, so the test
    // holds the error the step leaves (its size times the contraction `share` seen
    // from the step before, 1 for the first) to the convergence test, and beyond that
    // the current that a port's step changes in the other ports of its device (the
    // output of a transconductance amplifier whose input moved, say) stays within the
    // test's current limit even when that port's own current does not change.
    bool isConvergedChordStep (double share) const noexcept
    {
        if constexpr (byGroups)
            return passesByVectors<true> (share);
        for (int r = 0; r < n; ++r)
        {
            const double size = share * std::abs (step[r]);
            if (! (size < tolerance[r]) && ! (size <= 0.05 && share * std::abs (change[r]) < 1e-9))
                return false;
            if (! (share * std::abs (otherPortsChange (r)) < 1e-9))
                return false;
        }
        return true;
    }

    // A large step of a block of one or two ports, limited as the Newton iteration's
    // are; false when it is not finite. Out of line: it is seldom taken.
    [[gnu::noinline]] bool limitDirectStep (double& s0, double& s1) noexcept
    {
        step[0] = s0;
        step[1] = s1;
        limitStep();
        s0 = step[0];
        s1 = n == 2 ? step[1] : 0.0;
        return std::abs (s0) <= 1e3 && std::abs (s1) <= 1e3;
    }

    // Blocks of one or two ports: a few undamped Newton steps, limited as the Newton
    // iteration's are, given up when one is not finite. The residual, the 2 x 2 system
    // and the step stay in registers.
    bool directSolve() noexcept
    {
        const double v0 = v[0], i0 = i[0];
        const double v1 = n == 2 ? v[1] : 0.0, i1 = n == 2 ? i[1] : 0.0;
        const bool oneGroup = block.groupCount == 1;
        for (int iteration = 0; iteration < 6; ++iteration)
        {
            evaluate();
            // F = v - vlin - K_B i, and the matrix I - K_B x jm, jm[q][c] being the slope
            // of port q's current by port c's voltage.
            const double j00 = J[0][0];
            const double j01 = n == 2 && oneGroup ? J[0][1] : 0.0;
            const double j10 = n == 2 ? J[1][0] : 0.0;
            const double j11 = n == 2 ? (oneGroup ? J[1][1] : J[1][0]) : 0.0;
            const double jm10 = n == 2 && oneGroup ? j10 : 0.0;
            const double f0 = v[0] - vlin[0] - (K[0] * i[0] + (n == 2 ? K[W] * i[1] : 0.0));
            const double a00 = 1.0 - (K[0] * j00 + K[W] * jm10);
            const double a01 = -(K[0] * j01 + K[W] * j11);
            const double a10 = -(K[1] * j00 + K[W + 1] * jm10);
            const double a11 = 1.0 - (K[1] * j01 + K[W + 1] * j11);
            const double det = a00 * a11 - a01 * a10;
            double s0, s1 = 0.0;
            if (n == 1)
                s0 = -f0 / a00;
            else
            {
                const double f1 = v[1] - vlin[1] - (K[1] * i[0] + K[W + 1] * i[1]);
                s0 = -(f0 * a11 - a01 * f1) / det;
                s1 = -(a00 * f1 - a10 * f0) / det;
            }
            if (! (std::abs (s0) <= 0.05) || ! (std::abs (s1) <= 0.05))
                if (! limitDirectStep (s0, s1))
                    break;
            i[0] += j00 * s0 + j01 * s1;
            v[0] += s0;
            if (n == 2)
            {
                i[1] += jm10 * s0 + j11 * s1;
                v[1] += s1;
            }
            if (std::abs (s0) < 3e-5 && std::abs (s1) < 3e-5)
            {
                if constexpr (N == 2)
                    keepTwoPortInverse (d, b, a00, a01, a10, a11, det);
                return true;
            }
        }
        v[0] = v0;
        i[0] = i0;
        if (n == 2)
        {
            v[1] = v1;
            i[1] = i1;
        }
        block.factorsValid = false;
        return false;
    }

    // v += the stored Newton step for F, each port's part clamped to 0.25 V.
    [[gnu::always_inline]] void stepFromStoredLimited() noexcept
    {
        stepFromStored();
        for (int r = 0; r < n; ++r)
            v[r] += std::clamp (step[r], -0.25, 0.25);
    }

    // v -= M F for a block of two ports, M kept by the direct solve (F: the expected
    // linear part less this one), each step clamped to 0.25 V.
    void stepFromDirect() noexcept
    {
        const double* m = d.directInverse[b];
        v[0] -= std::clamp (m[0] * F[0] + m[1] * F[1], -0.25, 0.25);
        v[1] -= std::clamp (m[2] * F[0] + m[3] * F[1], -0.25, 0.25);
    }

    // Simplified Newton: steps with the kept operator while they shrink fast enough.
    bool chordSolve() noexcept { return chordSteps(); }

    [[gnu::always_inline]] bool chordSteps() noexcept
    {
        if (! block.factorsValid)
            return false;
        double previous = infinity;
        for (int k = 0; k < 4; ++k)
        {
            evaluate();
            const double sum = residual();
            if (residualSmall)
                return true;
            stepFromStored();
            const double size = largestStep();
            if (! (size <= 0.05) || size > 0.3 * previous)
            {
                // v is unchanged: the Newton iteration that follows starts from this evaluation.
                evaluatedAtGuess = true;
                evaluatedResidual = sum;
                return false;
            }
            currentChange();
            // The currents move only with the last step: the next evaluation sets them.
            for (int r = 0; r < n; ++r)
                v[r] += step[r];
            if (isConvergedChordStep (k == 0 ? 1.0 : size / previous))
            {
                for (int r = 0; r < n; ++r)
                    i[r] += change[r];
                return true;
            }
            previous = size;
        }
        return false;
    }

    // Newton iteration; with `reuse` (per sample, undamped) an operator this run formed
    // takes the next steps too while they shrink fast enough (to a tenth of the one
    // before), held to the test of a simplified step (the share being how much the
    // step shrank, from at most 0.02 V: a longer step may have crossed a knee, and an
    // operator formed on its other side shrinks the next step at once, however far the
    // answer still is), and is brought up to date when they stop shrinking so.
    bool newtonSolve (int iterationLimit, bool damped, bool reuse = false) noexcept
    {
        bool formed = false;
        double previous = infinity;
        for (int iteration = 0; iteration < iterationLimit; ++iteration)
        {
            double sum = evaluatedResidual;
            if (! std::exchange (evaluatedAtGuess, false))
            {
                evaluate();
                sum = residual();
            }
            if (residualSmall)
                return true;
            if (trackBest && sum < bestResidual)
            {
                bestResidual = sum;
                copyPorts (v, bestV);
            }
            if (formed)
            {
                stepFromStored();
                const double size = largestStep();
                if (size <= 0.05 && size <= 0.1 * previous)
                {
                    currentChange();
                    applyStep();
                    if (isConvergedChordStep (size / std::min (previous, 0.02)))
                        return true;
                    previous = size;
                    continue;
                }
            }
            formed = reuse && ! damped;
            if (! (formed ? refresh() : factor()))
                return false;
            stepFromStored();
            limitNewtonStep();
            currentChange();
            const bool stepConverged = isConvergedStep();

            if (! damped)
            {
                if (formed)
                    previous = largestStep();
                applyStep();
                if (stepConverged)
                    return true;
                continue;
            }

            double startV[(size_t) W];
            copyPorts (v, startV);
            double h = 1.0;
            for (int attempt = 0; attempt < 7; ++attempt, h *= 0.5)
            {
                for (int r = 0; r < n; ++r)
                    v[r] = startV[r] + h * step[r];
                evaluate();
                if (residual() < sum)
                    break;
                if (attempt == 6)
                    break; // h = 1/64 stands
            }
            if (h == 1.0 && stepConverged)
                return true;
        }
        return false;
    }

    // Per sample the kept step operator serves first; the operating point takes Newton
    // steps only, for node voltages as exact as the plain solve's. Instantiated apart
    // for the solve of clamped blocks, so that each solve has one caller of its cascade.
    template <int clamp = clampNone>
    bool cascade (int iterationLimit, bool sample) noexcept
    {
        auto fromPrevious = [&] {
            for (int r = 0; r < n; ++r)
                v[r] = d.prev1[ports[r]];
        };
        if (n <= 2 && directSolve())
            return true;
        // In blocks of three ports (a transistor beside a clamp, mostly) the simplified
        // steps are taken inline: a call of them would cost more than they save.
        if (sample)
        {
            bool solved;
            if constexpr (N == 3)
                solved = chordSteps();
            else
                solved = chordSolve();
            if (solved)
                return true;
        }

        bestResidual = infinity;
        copyPorts (v, bestV);
        trackBest = true;
        d.iterated = true;

        if (newtonSolve (iterationLimit, false, sample && n > 2))
            return true;
        fromPrevious();
        if (newtonSolve (fallbackIterations, true))
            return true;

        bool storedFinite = true;
        for (int r = 0; r < n; ++r)
            storedFinite = storedFinite && std::isfinite (d.storedLinear[ports[r]]);
        if (storedFinite)
        {
            // Continuation from the last solved linear part towards this one.
            double target[(size_t) W];
            copyPorts (vlin, target);
            fromPrevious();
            bool all = true;
            for (int k = 1; k <= 8 && all; ++k)
            {
                for (int r = 0; r < n; ++r)
                {
                    const double stored = d.storedLinear[ports[r]];
                    vlin[r] = stored + (k / 8.0) * (target[r] - stored);
                }
                trackBest = k == 8;
                all = newtonSolve (iterationLimit, true);
            }
            copyPorts (target, vlin);
            trackBest = true;
            if (all)
                return true;
        }

        for (int r = 0; r < n; ++r)
            v[r] = 0.0;
        if (newtonSolve (fallbackIterations, false))
            return true;

        copyPorts (bestV, v);
        evaluate();
        return false;
    }

    // The block solved as the linear system it is while no clamp conducts (see
    // silentClampSolution); else v and i stay as they were.
    bool solveClampedLinear() noexcept
    {
        double x[(size_t) W], out;
        if (! silentClampSolution<W> (d, block, K, n, vlin, x, out))
            return false;
        for (int r = 0; r < n; ++r)
        {
            v[r] = x[r];
            i[r] = 0.0;
        }
        if (block.linearOtaFirst >= 0)
            i[block.linearOtaFirst + 1] = out;
        return true;
    }

    // A transistor (ports 0 and 1) beside a rail clamp (port 2) that conducts nothing:
    // the clamp's current and slope are zero, so the transistor's ports are solved as a
    // block of two would be (a few undamped Newton steps, limited as the Newton
    // iteration's are, until they are below 3e-5 V) and the clamp's voltage follows.
    // True when it lies where the clamp's current is exactly zero; tried where the last
    // sample left the clamp without current. Else v and i stay as they were.
    bool solveBesideClamp() noexcept
    {
        if (i[2] != 0.0)
            return false;
        double saved[4] = { v[0], v[1], i[0], i[1] };
        const double v2 = v[2], i2 = i[2];
        const double k00 = K[0], k10 = K[1], k01 = K[W], k11 = K[W + 1];
        // The silent clamp's current and slopes are zero: only the transistor is evaluated.
        const auto& t = d.fastSingleBjts[block.devices.bjtStart];
        for (int iteration = 0; iteration < 6; ++iteration)
        {
            equations::evaluateBjt<equations::FastMath> (t.polarity, t.saturationCurrent, t.inverseThermalVoltage, t.forwardFactor,
                                                         t.reverseFactor, t.leakage, v, i, J);
            const double j00 = J[0][0], j01 = J[0][1], j10 = J[1][0], j11 = J[1][1];
            const double f0 = v[0] - vlin[0] - (k00 * i[0] + k01 * i[1]);
            const double f1 = v[1] - vlin[1] - (k10 * i[0] + k11 * i[1]);
            const double a00 = 1.0 - (k00 * j00 + k01 * j10);
            const double a01 = -(k00 * j01 + k01 * j11);
            const double a10 = -(k10 * j00 + k11 * j10);
            const double a11 = 1.0 - (k10 * j01 + k11 * j11);
            const double det = a00 * a11 - a01 * a10;
            double s0 = -(f0 * a11 - a01 * f1) / det;
            double s1 = -(a00 * f1 - a10 * f0) / det;
            if (! (std::abs (s0) <= 0.05) || ! (std::abs (s1) <= 0.05))
            {
                step[0] = s0;
                step[1] = s1;
                step[2] = 0.0;
                limitStep();
                s0 = step[0];
                s1 = step[1];
                if (! (std::abs (s0) <= 1e3 && std::abs (s1) <= 1e3))
                    break;
            }
            i[0] += j00 * s0 + j01 * s1;
            i[1] += j10 * s0 + j11 * s1;
            v[0] += s0;
            v[1] += s1;
            if (std::abs (s0) < 3e-5 && std::abs (s1) < 3e-5)
            {
                const double p = vlin[2] + K[2] * i[0] + K[W + 2] * i[1];
                if (! conductsNothing (d.fastRailClamps[block.devices.railStart], p))
                    break;
                v[2] = p;
                i[2] = 0.0;
                keepTwoPortInverse (d, b, a00, a01, a10, a11, det);
                return true;
            }
        }
        v[0] = saved[0];
        v[1] = saved[1];
        i[0] = saved[2];
        i[1] = saved[3];
        v[2] = v2;
        i[2] = i2;
        return false;
    }

    // `clamp`: how the block's rail clamps let it be solved more simply (see above).
    template <int clamp = clampNone>
    [[gnu::always_inline]] bool solve (int iterationLimit, bool sample) noexcept
    {
        const bool predict = sample && d.lastConverged && d.predictionHistory >= 3;
        // body (r, p) for every row r of the block and its port p: where a block of
        // fixed size above five ports has ports that follow each other, with the ports
        // counted on from the first (for smaller ones the loops cost little either way).
        auto eachPort = [this] (auto&& body) {
            if (N > 5 && block.contiguous)
                for (int r = 0, first = ports[0]; r < n; ++r)
                    body (r, first + r);
            else
                for (int r = 0; r < n; ++r)
                    body (r, ports[r]);
        };
        if constexpr (whole)
            for (int l = 0; l < W / laneWidth; ++l)
            {
                const Integers mask = (Integers) lanesAt (reinterpret_cast<const double*> (d.fastPortMask), l);
                lanesAt (v, l) = (Lanes) ((Integers) lanesFrom (d.v, l) & mask);
                lanesAt (i, l) = (Lanes) ((Integers) lanesFrom (d.i, l) & mask);
                lanesAt (vlin, l) = (Lanes) ((Integers) lanesAt (d.linearPort, l) & mask);
            }
        else
        {
            eachPort ([this] (int r, int p) {
                v[r] = d.v[p];
                i[r] = d.i[p];
                vlin[r] = d.linearPort[p];
            });
            addCrossCurrents<W> (d, block, vlin);
        }

        // The guess extrapolated the port voltages (or held them, after a sample that
        // needed iterations) as if the linear part went on as it did (or held); the
        // stored Newton step (for blocks of two ports the direct solve's) adds the
        // response to what it does differently.
        // A clamped block solved at once needs no guess.
        // A transistor solved beside its silent clamp in the last sample steps by the
        // inverse that solve kept, as a block of two ports does.
        bool solved = false;
        if constexpr (clamp == clampLinear)
            solved = sample && solveClampedLinear();
        bool byInverse = false;
        if constexpr (clamp == clampBeside)
            byInverse = d.directValid[b];
        // The history moves on by one sample as the guess reads it.
        if (! solved && predict && (byInverse || (n > 2 ? block.factorsValid : N == 2 && d.directValid[b])))
        {
            const bool held = d.lastIterated;
            if constexpr (whole)
                for (int l = 0; l < W / laneWidth; ++l)
                {
                    const Lanes last = lanesFrom (d.linearPrevious1, l), before = lanesFrom (d.linearPrevious2, l),
                                third = lanesFrom (d.linearPrevious3, l);
                    const Lanes expected = held ? last : 3.0 * (last - before) + third;
                    lanesAt (F, l) = expected - lanesAt (vlin, l);
                    storeLanes (d.linearPrevious3, l, before);
                    storeLanes (d.linearPrevious2, l, last);
                    storeLanes (d.linearPrevious1, l, lanesAt (vlin, l));
                }
            else
                eachPort ([this, held] (int r, int p) {
                    const double last = d.linearPrevious1[p], before = d.linearPrevious2[p], third = d.linearPrevious3[p];
                    const double expected = held ? last : 3.0 * (last - before) + third;
                    F[r] = expected - vlin[r];
                    d.linearPrevious3[p] = before;
                    d.linearPrevious2[p] = last;
                    d.linearPrevious1[p] = vlin[r];
                });
            if constexpr (N == 2)
                stepFromDirect();
            else if constexpr (clamp == clampBeside)
            {
                if (byInverse)
                    stepFromDirect();
                else
                    stepFromStoredLimited();
            }
            else
                stepFromStoredLimited();
        }
        else if constexpr (whole)
            for (int l = 0; l < W / laneWidth; ++l)
            {
                storeLanes (d.linearPrevious3, l, lanesFrom (d.linearPrevious2, l));
                storeLanes (d.linearPrevious2, l, lanesFrom (d.linearPrevious1, l));
                storeLanes (d.linearPrevious1, l, lanesAt (vlin, l));
            }
        else
            eachPort ([this] (int r, int p) {
                d.linearPrevious3[p] = d.linearPrevious2[p];
                d.linearPrevious2[p] = d.linearPrevious1[p];
                d.linearPrevious1[p] = vlin[r];
            });

        if constexpr (N == 2 || clamp == clampBeside)
            d.directValid[b] = false; // until the direct solve keeps its inverse again
        if constexpr (clamp == clampBeside)
            solved = sample && solveBesideClamp();
        // The solves of clamped blocks of either kind share one cascade of their own.
        const bool ok = solved || cascade<clamp == clampNone ? clampNone : clampLinear> (iterationLimit, sample);
        if constexpr (whole)
        {
            for (int l = 0; l < W / laneWidth; ++l)
            {
                storeLanes (d.v, l, lanesAt (v, l));
                storeLanes (d.i, l, lanesAt (i, l));
                if (ok)
                    storeLanes (d.storedLinear, l, lanesAt (vlin, l));
            }
            return ok;
        }
        // In one pass where the block is larger than two ports (in smaller ones, apart
        // costs less).
        constexpr bool onePass = N == 0 || N > 2;
        eachPort ([this, ok] (int r, int p) {
            d.v[p] = v[r];
            d.i[p] = i[r];
            if (onePass && ok)
                d.storedLinear[p] = vlin[r];
        });
        if (! onePass && ok)
            eachPort ([this] (int r, int p) { d.storedLinear[p] = vlin[r]; });
        return ok;
    }
};

template <int N, int clamp = clampNone, bool whole = false, bool oneTransistor = false>
bool solveFixed (Data& d, int b, int iterationLimit, bool sample)
{
    return BlockSolve<N, fastStride (N), whole, oneTransistor> (d, b).template solve<clamp> (iterationLimit, sample);
}

// A block that is linear while its clamps conduct nothing, solved so on the solver's
// arrays without the copies of the block solve, as that solve would (the same linear
// part, history and stored values), where the last sample left every clamp without
// current; else, or when a clamp would conduct, the block solve follows with nothing
// changed before it. (It tries the linear solve again: a second caller of the plain
// block solve would keep the compiler from inlining its body.) Whether the clamps were
// silent only picks the way, never the result.
template <int N>
bool solveClampedFixed (Data& d, int b, int iterationLimit, bool sample)
{
    if constexpr (N > maxClampedBlock)
        return solveFixed<N> (d, b, iterationLimit, sample);
    else
    {
        constexpr int W = fastStride (N);
        const auto& block = d.fastBlocks[b];
        const int32_t* ports = d.blockPorts + d.blockPortStart[b];
        if (sample && d.fastClampsSilent[b])
        {
            alignas (32) double vlin[(size_t) W];
            for (int r = 0; r < W; ++r)
                vlin[r] = r < N ? d.linearPort[ports[r]] : 0.0;
            addCrossCurrents<W> (d, block, vlin);
            double x[(size_t) W], out;
            if (silentClampSolution<W> (d, block, d.fastCoupling + block.couplingStart, N, vlin, x, out))
            {
                for (int r = 0; r < N; ++r)
                {
                    const int p = ports[r];
                    d.linearPrevious3[p] = d.linearPrevious2[p];
                    d.linearPrevious2[p] = d.linearPrevious1[p];
                    d.linearPrevious1[p] = vlin[r];
                    d.v[p] = x[r];
                    d.i[p] = 0.0;
                    d.storedLinear[p] = vlin[r];
                }
                if (block.linearOtaFirst >= 0)
                    d.i[ports[block.linearOtaFirst + 1]] = out;
                if constexpr (N == 2)
                    d.directValid[b] = false;
                return true;
            }
        }
        // The block solve inlined here, its only caller.
        const bool ok = BlockSolve<N, W> (d, b).template solve<clampLinear> (iterationLimit, sample);
        // The clamps are the ports but the amplifier's (a block of one port is one clamp).
        bool silent = true;
        if constexpr (N == 1)
            silent = d.i[ports[0]] == 0.0;
        else
            for (int r = 0, o = block.linearOtaFirst; r < N; ++r)
                silent = silent && (r == o || r == o + 1 || d.i[ports[r]] == 0.0);
        d.fastClampsSilent[b] = silent;
        return ok;
    }
}

// A block of more ports than the fixed kernels hold. Out of line: solveBySize stays
// small enough to be inlined into the per-sample kernels.
[[gnu::noinline]] inline bool solveAnySize (Data& d, int b, int iterationLimit, bool sample)
{
    return BlockSolve<0, sl::maxPorts> (d, b).solve (iterationLimit, sample);
}

template <int... Ns>
bool solveBySize (Data& d, int b, int iterationLimit, bool sample, std::integer_sequence<int, Ns...>)
{
    using Solve = bool (*) (Data&, int, int, bool);
    // By fastBlocks[b].solveIndex: the plain kernels by size, then those of the blocks
    // that are linear while clamped, then those of a transistor beside a clamp, then
    // those of the only block of every port, then those of a block of one transistor,
    // apart from the others and as the only block.
    static constexpr Solve fixed[] = { &solveFixed<Ns + 1>..., &solveClampedFixed<Ns + 1>...,
                                       &solveFixed<Ns + 1, (Ns == 2 ? clampBeside : clampNone)>...,
                                       &solveFixed<Ns + 1, clampNone, true>...,
                                       &solveFixed<Ns + 1, clampNone, false, Ns == 1>...,
                                       &solveFixed<Ns + 1, clampNone, true, Ns == 1>... };
    const int k = d.fastBlocks[b].solveIndex;
    if (k >= 0)
        return fixed[k](d, b, iterationLimit, sample);
    return solveAnySize (d, b, iterationLimit, sample);
}

inline bool solveBlock (Data& d, int b, int iterationLimit, bool sample)
{
    return solveBySize (d, b, iterationLimit, sample, std::make_integer_sequence<int, maxFixedBlock>());
}

// One sample with the port rows' stride Wp and the output rows' stride Wo; with RC
// reactive states where RC is not negative.
template <int Wp, int Wo, int RC = -1>
double processSampleShaped (Data& d, const double* u) noexcept
{
    constexpr int portLanes = Wp / laneWidth;
    constexpr int outputLanes = Wo / laneWidth;
    double ramp = 1.0;
    if (d.rampCounter > 0)
    {
        --d.rampCounter;
        ramp = 1.0 - (double) d.rampCounter / (double) d.rampLength;
    }

    // Before the solve, the products of the live ones of the constant and the inputs,
    // then the states: the port rows' linear parts; the next states, the output and
    // the probe.
    const double prefix[4] = { ramp, u[0], u[1], u[2] };
    const int rc = RC >= 0 ? RC : d.reactiveCount;
    const int live = d.fastLiveCount;
    double* __restrict x = d.fastInput;
    for (int k = 0; k < live; ++k)
        x[k] = prefix[d.fastLiveColumns[k]];
    double* __restrict y = d.fastOutputs;
    columnsTimesStacked<Wp, Wo, RC> (d.fastLinear, live, x, rc, d.states, d.linearPort, y);

    // Clamped quadratic extrapolation of the last three solutions; after a sample
    // that needed iterations (an attack, a clipping knee) the last solution, which
    // lies closer then than any curve through the samples before. By vectors over
    // the rows' padding, whose values stay finite.
    if (d.lastConverged && ! d.lastIterated)
    {
        const Lanes three = broadcast (3.0), reach = broadcast (0.25);
#pragma GCC unroll 8
        for (int l = 0; l < portLanes; ++l)
        {
            const Lanes now = lanesFrom (d.v, l), before = lanesFrom (d.prev1, l);
            const Lanes curve = multiplyAdd (three, now - before, lanesFrom (d.prev2, l));
            const Lanes lower = now - reach, upper = now + reach;
            const Lanes above = lower > curve ? lower : curve;
            storeLanes (d.v, l, upper < above ? upper : above);
            storeLanes (d.prev2, l, before);
            storeLanes (d.prev1, l, now);
        }
    }
    else
    {
#pragma GCC unroll 8
        for (int l = 0; l < portLanes; ++l)
        {
            const Lanes now = lanesFrom (d.v, l);
            storeLanes (d.prev2, l, d.lastConverged ? lanesFrom (d.prev1, l) : now);
            storeLanes (d.prev1, l, now);
        }
    }

    bool converged = true;
    d.iterated = false;
    for (int b = 0; b < d.blockCount; ++b)
        converged = solveBlock (d, b, sampleIterations, true) && converged;
    d.predictionHistory = converged ? d.predictionHistory + 1 : 0;
    d.lastIterated = d.iterated;
    d.lastConverged = converged;

    if (d.fastPhotocellCount > 0)
        d.updatePhotocellsFast();

    // The port currents' part of the outputs; then the solution checked: x - x is +0
    // (no bit set) for every finite x and not a number otherwise, and a port current
    // that is not finite leaves no output finite (its column is multiplied into every row).
    if constexpr (Wp > 0)
        addColumnsTimes<Wo> (d.fastCurrents, d.portCount, d.i, y);
    Integers bits {};
#pragma GCC unroll 8
    for (int l = 0; l < portLanes; ++l)
    {
        const Lanes v = lanesFrom (d.v, l);
        bits |= (Integers) (v - v) & (Integers) lanesAt (reinterpret_cast<const double*> (d.fastPortMask), l);
    }
#pragma GCC unroll 8
    for (int l = 0; l < outputLanes; ++l)
        bits |= (Integers) (lanesAt (y, l) - lanesAt (y, l));
    int64_t notFinite = 0;
    for (int k = 0; k < laneWidth; ++k)
        notFinite |= bits[k];
    if (notFinite != 0)
    {
        d.solveOperatingPoint();
        return 0.0;
    }
    const double out = y[rc];
    const double probe = d.netlist.probe > 0 ? y[rc + 1] : d.probeValue;
    copyValues (y, d.states, rc);
    d.probeValue = probe;
    return out;
}

constexpr int maxOutputStride = fastStride (sl::maxReactive + 2);
constexpr int outputStrides = maxOutputStride / 4;

// The kernel of shape s: port stride 4 (s / outputStrides), 0 for a circuit without
// ports; output stride 4 (s % outputStrides + 1).
template <int s>
double processSampleOfShape (Data& d, const double* u) noexcept
{
    return processSampleShaped<4 * (s / outputStrides), 4 * (s % outputStrides + 1)> (d, u);
}

using SampleKernel = double (*) (Data&, const double*) noexcept;

template <int... s>
SampleKernel kernelByShape (int shape, std::integer_sequence<int, s...>) noexcept
{
    static constexpr SampleKernel kernels[] = { &processSampleOfShape<s>... };
    return kernels[shape];
}

// The kernels of port stride Wp and output stride Wo by their fixed reactive count,
// null for a count outside the ones the shape holds (Wo - 5 to Wo - 1: the output rows
// are the states, the output and perhaps the probe).
template <int Wp, int Wo, int... k>
SampleKernel kernelByCount (int count, std::integer_sequence<int, k...>) noexcept
{
    constexpr int least = std::max (0, Wo - 5);
    static constexpr SampleKernel kernels[] = { &processSampleShaped<Wp, Wo, least + k>... };
    return count >= least && count < least + (int) sizeof...(k) ? kernels[count - least] : nullptr;
}

// The per-sample kernel of shape s (Data::fastShape) for a circuit of that many
// reactive states: with vectors of four lanes and up to twelve port rows, one with
// the count fixed, whose loops are unrolled (the narrower instruction set, a fallback,
// keeps to the kernels by shape).
inline SampleKernel sampleKernel (int shape, int reactiveCount) noexcept
{
    const int portStride = 4 * (shape / outputStrides), outputStride = 4 * (shape % outputStrides + 1);
    SampleKernel fixed = nullptr;
    if constexpr (laneWidth >= 4)
        if (portStride <= 12)
            withStride<12, 0> (portStride, [&]<int Wp>() {
                withStride<maxOutputStride> (outputStride, [&]<int Wo>() {
                    fixed = kernelByCount<Wp, Wo> (reactiveCount, std::make_integer_sequence<int, std::min (Wo, 5)>());
                });
            });
    if (fixed != nullptr)
        return fixed;
    return kernelByShape (shape, std::make_integer_sequence<int, (sl::maxPorts / 4 + 1) * outputStrides>());
}
