/*
 * Simulates a guitar amplifier's power section one sample at a time. Preparation solves the
 * circuit's rest point and picks one of three paths: curves tabulated from a phase inverter plus
 * power tubes, the tubes evaluated directly, or a plain tanh limiter. A sample is scaled, shaped
 * by two shelving filters, bent by the chosen curve with negative feedback included, then
 * band-limited by two corner filters. The level of the curve's output feeds a follower that lowers
 * the headroom for the next sample, and the grid drive moves the tube bias in the same delayed
 * way. Preparation has to come before processing or the knob setters, since they rely on its
 * sample rate and settings.
 */
#include "ampsim/amps/LegacyPowerStage.h"

#include "ampsim/dsp/TablePosition.h"
#include "ampsim/amps/TriodeStage.h"
#include "ampsim/amps/TubeMath.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{


namespace
{
    constexpr double pi = 3.14159265358979323846;
}

//==============================================================================
double LongTailedPairInverter::halfCurrent (double vg, double vk, double vth, double i0, double rth) const noexcept
{
    double vgk = vg - vk;
    // Positive grid voltage is limited softly: with clip at 1 V, 2 V becomes about 0.96 V while
    // 0.1 V stays almost unchanged. Negative voltages pass as they are.
    if (vgk > 0.0)
        vgk = clip * std::tanh (vgk / clip);

    // At this current the plate has fallen to the cathode's voltage, so it is the upper end of the
    // search. It is held at zero when the cathode is already above what the load line can reach.
    const double hi = std::max (0.0, (rth * i0 + vth - vk) / rth);
    const auto& tube = design.tube;
    return illinoisRoot ([&] (double i) { return korenTriodeCurrent (vgk, vth - (i - i0) * rth - vk, tube) - i; },
                         0.0, hi, 1e-12);
}

void LongTailedPairInverter::prepare (const LongTailedPairDesign& d, double gridClipVolts)
{
    design = d;
    // The floor matters because halfCurrent divides by this value.
    clip = std::max (0.05, gridClipVolts);
    ra = std::max (1.0, d.plateResistorOhms);
    // Zero or a negative value for the second plate resistor means both halves share the first
    // one's value.
    ra2 = d.otherPlateResistorOhms > 0.0 ? d.otherPlateResistorOhms : ra;

    const double vb = d.supplyVolts;
    const double rk = d.cathodeResistorOhms;
    const double rt = d.tailResistorOhms;
    // The tail current cannot exceed what the supply would push through the two resistors alone,
    // which bounds the root search.
    const double tailMax = std::max (0.0, vb / std::max (1.0, rk + rt));

    // The idle tail current is the one that both halves together reproduce. Grid and cathode
    // voltages both follow from it, and their difference is -i * rk, so more current biases the
    // tubes further off and the balance settles.
    tail = illinoisRoot ([&] (double i)
                         {
                             const double vg = i * rt, vk = i * (rk + rt);
                             return halfCurrent (vg, vk, vb, 0.0, ra) + halfCurrent (vg, vk, vb, 0.0, ra2) - i;
                         },
                         0.0, tailMax, 1e-14);

    vg0 = tail * rt;
    const double vk0 = tail * (rk + rt);
    i1 = halfCurrent (vg0, vk0, vb, 0.0, ra);
    i2 = halfCurrent (vg0, vk0, vb, 0.0, ra2);
    vp1 = vb - ra * i1;
    vp2 = vb - ra2 * i2;
    const double rl = d.loadOhms;
    // For signals the load sits in parallel with the plate resistor: 100k with a 1M load gives
    // about 91k. The idle point above uses the plate resistor by itself, so the signal load line
    // pivots around vp1 and i1.
    r1 = rl > 0.0 ? ra * rl / (ra + rl) : ra;
    r2 = rl > 0.0 ? ra2 * rl / (ra2 + rl) : ra2;

    // The table spans 60 percent of the supply either way, so 300 V gives -180 V to +180 V. The
    // lower bound keeps the step above zero without a supply.
    range = std::max (1.0e-3, 0.6 * vb);
    step = 2.0 * range / (tableSize - 1);
    table.resize (tableSize);
    for (int k = 0; k < tableSize; ++k)
        table[(size_t) k] = (float) transfer (k * step - range);
    // The idle point already solves the circuit for zero input, so this takes out the small
    // residue left by the root search.
    const auto zero = (float) transfer (0.0);
    for (auto& v : table)
        v -= zero;

    // Slope at rest as a central difference across 0.02 V, taken from the solved circuit and not
    // from the rounded table.
    smallGain = (transfer (0.01) - transfer (-0.01)) / 0.02;
}

// Half the difference of the two plate swings: -20 V and +18 V give 19 V. A rising input pulls the
// first plate down and lifts the second, so the result keeps the input's sign.
double LongTailedPairInverter::transfer (double x) const noexcept
{
    double first, second;
    plateSwings (x, first, second);
    return (second - first) * 0.5;
}

// The input reaches the first grid while the second stays at its idle voltage. The second half is
// driven through the shared cathode, whose voltage follows from the summed current found here.
void LongTailedPairInverter::plateSwings (double x, double& first, double& second) const noexcept
{
    const double rk = design.cathodeResistorOhms, rt = design.tailResistorOhms;
    const double tailMax = std::max (0.0, design.supplyVolts / std::max (1.0, rk + rt));
    const double i = illinoisRoot ([&] (double c)
                                   {
                                       const double vk = c * (rk + rt);
                                       return halfCurrent (vg0 + x, vk, vp1, i1, r1) + halfCurrent (vg0, vk, vp2, i2, r2) - c;
                                   },
                                   0.0, tailMax, 1e-12);
    const double vk = i * (rk + rt);
    const double ia = halfCurrent (vg0 + x, vk, vp1, i1, r1);
    const double ib = halfCurrent (vg0, vk, vp2, i2, r2);
    // Swings are counted from idle: 0.1 mA above i1 into 90k moves the plate down by 9 V.
    first = -(ia - i1) * r1;
    second = -(ib - i2) * r2;
}

float LongTailedPairInverter::lookup (float x, float& slope) const noexcept
{
    // The entry after the index is read too, so the limit passed here stays just below the last
    // position.
    const auto p = dsp::tablePosition ((float) ((range + x) / step), (float) (tableSize - 1) - 0.001f);
    const float a = table[(size_t) p.index];
    const float b = table[(size_t) p.index + 1];
    // Outside the table the slope is reported as zero, which also ends the range search in
    // buildTables.
    slope = std::abs (x) < range ? (float) ((b - a) / step) : 0.0f;
    return a + (b - a) * p.fraction;
}

//==============================================================================
LegacyPowerStage::LegacyPowerStage()
{
    settings = {};
    sampleRate = 44100.0;
}

bool LegacyPowerStage::prepare (double rate, const PowerStageSettings& s)
{
    settings = s.power;
    // A switchable rectifier set away from the tube keeps 30 percent of the sag: 0.5 becomes 0.15.
    if (s.rectifierSwitch && ! s.tubeRectifier)
        settings.sagAmount *= 0.3;

    sampleRate = rate > 0.0 ? rate : 44100.0;
    inputScale = (float) settings.driverGain;
    fullSwing = (float) settings.fullSwingVolts;
    crossover = (float) settings.crossoverVolts;
    sagAmount = (float) settings.sagAmount;
    // Turns decibels of feedback into loop gain, as the ratio minus one: 6 dB gives about 1.0.
    // Zero or negative decibels give 0, which selects the paths without a loop.
    feedback = (float) (std::pow (10.0, std::max (settings.feedbackDb, 0.0) / 20.0) - 1.0);

    tubeMode = settings.hasPowerTube;
    if (tubeMode)
    {
        pair.prepare (settings.tubes);
        biasVolts = (float) pair.biasVolts();
        cathodeBias = settings.tubes.biasMode == 1;
        // Volts of bias shift for each unit of supply current above rest. The floor keeps the
        // quotient finite when the idle current is tiny.
        cathodeRatio = (float) (pair.biasVolts() * pair.normalisation() / std::max (pair.idleSupplyCurrent(), 1e-6));
        biasFollower.attackMs = 2.0;
        biasFollower.releaseMs = settings.powerShiftReleaseMs;
        biasFollower.prepare (sampleRate);
        cathodeFilter.sampleRate = sampleRate;
        cathodeFilter.highPass = 0;
        // Converts a settling time in milliseconds to a corner frequency, 1 / (2 pi tau): 50 ms
        // gives about 3.2 Hz.
        cathodeFilter.setCutoff (1.0 / (2.0 * pi * 0.001 * std::max (settings.powerShiftSettleMs, 1.0e-3)));
        // Rest current for a grid at exactly zero. In table mode buildTables replaces it with the
        // value at the tabulated rest point.
        restSupply = pair.supplyCurrent (0.0f, 0.0f);
    }

    tableMode = tubeMode && settings.hasInverterDesign;
    if (tableMode)
    {
        inverter.prepare (settings.inverter, 1.0);
        inverterGain = (float) std::max (inverter.gain(), 0.001);
        // The inverter's own gain is divided out so that small signals reach the tube grids with
        // the configured driver gain: 40 with an inverter gain of 20 scales the input by 2.
        inputScale = (float) (settings.driverGain / inverterGain);
        // Has to follow the bias, feedback and inverter gain assignments, since the tables have
        // all three built in.
        buildTables();
    }
    else
    {
        inverterGain = 1.0f;
        outputTable.clear();
        gridTable.clear();
        integralTable.clear();
        secondIntegralTable.clear();
    }
    plainTable = tableMode && s.plainTable;
    // The plain table takes precedence over both anti-aliased forms. Otherwise second order is
    // used on request or once the sample rate is high enough.
    secondOrder = tableMode && ! plainTable && (s.secondOrderAntiAliasing || sampleRate >= secondOrderRate);

    lowCorner.sampleRate = sampleRate;
    lowCorner.highPass = 1;
    lowCorner.setCutoff (settings.transformerLowHz);
    highCorner.sampleRate = sampleRate;
    highCorner.highPass = 0;
    highCorner.setCutoff (settings.transformerHighHz);

    sagFollower.attackMs = settings.sagAttackMs;
    sagFollower.releaseMs = settings.sagReleaseMs;
    sagFollower.prepare (sampleRate);

    sagSmoother.sampleRate = sampleRate;
    sagSmoother.highPass = 0;
    // Kept under half the sample rate, so very low rates still get a usable corner.
    sagSmoother.setCutoff (std::min (8.0, 0.49 * sampleRate));

    // Both knobs return to the middle on every preparation, so positions set earlier must be
    // applied again afterwards.
    setPresence (0.5f);
    setResonance (0.5f);
    reset();
    return true;
}

void LegacyPowerStage::buildTables()
{
    // Feedback volts per unit of output, referred to the inverter's input, because the loop closes
    // ahead of the inverter.
    const double k = biasVolts * feedback / inverterGain;

    // Widens d by a fifth per step until the inverter is flat on both sides, meaning slopes below
    // a thousandth of its gain. Sixty steps would take 0.5 to about 28000.
    double d = 0.5;
    for (int n = 0; n < 60; ++n)
    {
        float sp, sn;
        inverter.lookup ((float) d, sp);
        inverter.lookup ((float) -d, sn);
        if (std::max (std::abs (sp), std::abs (sn)) < 0.001f * inverterGain)
            break;
        d *= 1.2;
    }

    // The solver below bounds the output to 4, so feedback takes at most 4k from the input. With k
    // = 2 and d = 10 the edge is 23, which leaves at least 15 at the inverter, well into its flat
    // part.
    inputRange = 4.0 * k + 1.5 * d;
    inputStep = 2.0 * inputRange / (columns - 1);
    inverseInputStep = 1.0 / inputStep;
    // Seven steps cover the bias shift from zero to its maximum, one row per step. The floor keeps
    // the inverse finite.
    shiftStep = std::max (pair.shiftMaximum() / 7.0f, 1.0e-6f);
    inverseShiftStep = 1.0f / shiftStep;

    outputTable.assign ((size_t) (rows * columns), 0.0f);
    gridTable.assign ((size_t) (rows * columns), 0.0f);
    integralTable.assign ((size_t) (rows * columns), 0.0);
    secondIntegralTable.assign ((size_t) (rows * columns), 0.0);

    for (int r = 0; r < rows; ++r)
    {
        const float b = (float) r * shiftStep;
        const size_t base = (size_t) r * columns;

        for (int j = 0; j < columns; ++j)
        {
            const double t = j * inputStep - inputRange;
            // The feedback loop is solved for every table point: y must equal the curve's output
            // at t - k * y. Processing in table mode therefore needs neither iteration nor a
            // one-sample delay in the loop.
            auto g = [&] (double y)
            {
                float slope;
                return (double) pair.transfer (inverter.lookup ((float) (t - k * y)), b, slope) - y;
            };
            const double y = illinoisRoot (g, -4.0, 4.0, 1e-7);

            outputTable[base + (size_t) j] = (float) y;
            // The grid drive at the same solved point is stored as well, so the bias shift sees
            // the signal after feedback.
            gridTable[base + (size_t) j] = inverter.lookup ((float) (t - k * y));
            // Running trapezoid sum, which matches the linear interpolation between points:
            // outputs 0.2 and 0.4 with a step of 0.5 add 0.15.
            integralTable[base + (size_t) j] = j == 0 ? 0.0
                                                      : integralTable[base + (size_t) j - 1]
                                                            + ((double) outputTable[base + (size_t) j - 1] + (double) outputTable[base + (size_t) j]) * 0.5 * inputStep;
        }
        restRowOutput[r] = rowValue (outputTable, r, 0.0);

        // The second integral of the row's integral counted from the rest input, exact for
        // the piecewise-linear row, then counted from the rest input itself: near rest the
        // quotients divide small values, not the difference of two large ones.
        rowRestIntegral[r] = rowIntegral (r, 0.0);
        double second = 0.0;
        for (int j = 0; j < columns; ++j)
        {
            if (j > 0)
            {
                const size_t n = base + (size_t) j - 1;
                const double t0 = outputTable[n], t1 = outputTable[n + 1];
                // With a step of 0.5, outputs 0.2 and 0.4 and a first integral of 0.1 at the left
                // point, the cell adds 0.5 * (0.1 + 0.5 * (0.1 + 0.0333)), about 0.083.
                second += inputStep * ((integralTable[n] - rowRestIntegral[r]) + inputStep * (0.5 * t0 + (t1 - t0) * (1.0 / 6.0)));
            }
            secondIntegralTable[base + (size_t) j] = second;
        }
        // Read before the loop below changes the row, because rowSecondIntegral works from the
        // entries being shifted.
        const double atRest = rowSecondIntegral (r, 0.0);
        for (int j = 0; j < columns; ++j)
            secondIntegralTable[base + (size_t) j] -= atRest;
    }
    restSupply = pair.supplyCurrent (rowValue (gridTable, 0, 0.0), 0.0f);
}

void LegacyPowerStage::reset()
{
    presence.clear();
    resonance.clear();
    lowCorner.state = 0.0f;
    highCorner.state = 0.0f;
    sagFollower.reset();
    biasFollower.reset();
    cathodeFilter.state = 0.0f;
    sagEnvelope = 0.0f;
    lastOutput = 0.0f;
    biasShift = 0.0f;
    lastTableInput = 0.0;
    olderTableInput = 0.0;
    // Matches no row, so the first sample rebuilds the stored integrals from the cleared inputs.
    lastRow = -1;
    sagSmoother.state = 0.0f;
}

void LegacyPowerStage::setPresence (float position)
{
    // The comparison also turns NaN into 0. The gain in decibels is proportional to the position:
    // 0.5 of a 10 dB maximum gives 5 dB.
    const float p = position > 0.0f ? std::min (position, 1.0f) : 0.0f;
    presence.setCoefficients (dsp::designBiquad (dsp::BiquadType::highShelf, sampleRate, settings.presenceHz, 0.707, p * settings.presenceMaxDb));
}

void LegacyPowerStage::setResonance (float position)
{
    const float p = position > 0.0f ? std::min (position, 1.0f) : 0.0f;
    resonance.setCoefficients (dsp::designBiquad (dsp::BiquadType::lowShelf, sampleRate, settings.resonanceHz, 0.707, p * settings.resonanceMaxDb));
}

// Integral of one row's output from the left edge of the table to u. Beyond either edge the row
// continues at its end value, so the integral grows linearly there and stays continuous.
double LegacyPowerStage::rowIntegral (int row, double u) const noexcept
{
    const size_t base = (size_t) row * columns;
    const double c = (inputRange + u) * inverseInputStep;

    if (c <= 0.0)
        return outputTable[base] * (inputRange + u);
    if (c >= columns - 1)
        return (u - inputRange) * outputTable[base + columns - 1] + integralTable[base + columns - 1];

    const auto p = dsp::tablePosition (c, (double) (columns - 1) - 1.0e-9);
    const size_t n = base + (size_t) p.index;
    const double d = p.fraction * inputStep;
    const double t0 = outputTable[n], t1 = outputTable[n + 1];
    // The exact integral of the linear segment: (t1 - t0) / step * d^2 / 2.
    return integralTable[n] + d * (t0 + 0.5 * p.fraction * (t1 - t0));
}

// Integral of the first integral after its rest value is removed, with zero at the rest input.
// Beyond the edges it grows as a parabola, in step with the flat continuation in rowIntegral.
double LegacyPowerStage::rowSecondIntegral (int row, double u) const noexcept
{
    const size_t base = (size_t) row * columns;
    const double c = (inputRange + u) * inverseInputStep;
    const double i0 = rowRestIntegral[row];

    if (! (c > 0.0)) // also NaN
    {
        const double d = inputRange + u;
        return secondIntegralTable[base] + d * ((integralTable[base] - i0) + 0.5 * d * outputTable[base]);
    }
    if (c >= columns - 1)
    {
        const size_t n = base + columns - 1;
        const double d = u - inputRange;
        return secondIntegralTable[n] + d * ((integralTable[n] - i0) + 0.5 * d * outputTable[n]);
    }

    const auto p = dsp::tablePosition (c, (double) (columns - 1) - 1.0e-9);
    const size_t n = base + (size_t) p.index;
    const double d = p.fraction * inputStep;
    const double t0 = outputTable[n], t1 = outputTable[n + 1];
    return secondIntegralTable[n] + d * ((integralTable[n] - i0) + d * (0.5 * t0 + (t1 - t0) * p.fraction * (1.0 / 6.0)));
}

// Evaluates a row and the one after it from a single table position, so row + 1 must exist. Inputs
// at or past the edges, and NaN, take the slower single-row path.
[[gnu::always_inline]] inline void LegacyPowerStage::rowIntegralPair (int row, double u, double out[2]) const noexcept
{
    const double c = (inputRange + u) * inverseInputStep;
    if (! (c > 0.0 && c < columns - 1))
    {
        out[0] = rowIntegral (row, u);
        out[1] = rowIntegral (row + 1, u);
        return;
    }
    const auto p = dsp::tablePosition (c, (double) (columns - 1) - 1.0e-9);
    const double d = p.fraction * inputStep;
    for (int i = 0; i < 2; ++i)
    {
        const size_t n = (size_t) (row + i) * columns + (size_t) p.index;
        const double t0 = outputTable[n], t1 = outputTable[n + 1];
        out[i] = integralTable[n] + d * (t0 + 0.5 * p.fraction * (t1 - t0));
    }
}

[[gnu::always_inline]] inline void LegacyPowerStage::rowSecondIntegralPair (int row, double u, double out[2]) const noexcept
{
    const double c = (inputRange + u) * inverseInputStep;
    if (! (c > 0.0 && c < columns - 1))
    {
        out[0] = rowSecondIntegral (row, u);
        out[1] = rowSecondIntegral (row + 1, u);
        return;
    }
    const auto p = dsp::tablePosition (c, (double) (columns - 1) - 1.0e-9);
    const double d = p.fraction * inputStep;
    for (int i = 0; i < 2; ++i)
    {
        const size_t n = (size_t) (row + i) * columns + (size_t) p.index;
        const double t0 = outputTable[n], t1 = outputTable[n + 1];
        out[i] = secondIntegralTable[n] + d * ((integralTable[n] - rowRestIntegral[row + i]) + d * (0.5 * t0 + (t1 - t0) * p.fraction * (1.0 / 6.0)));
    }
}

[[gnu::always_inline]] inline float LegacyPowerStage::valueBetween (const std::vector<float>& table, int row, float f, double u) const noexcept
{
    const size_t n = (size_t) row * columns;
    const auto p = dsp::tablePosition ((inputRange + u) * inverseInputStep, (double) (columns - 2) + 0.999999);
    const size_t i = n + (size_t) p.index;
    const auto fraction = (float) p.fraction;
    const float a0 = table[i], b0 = table[i + 1];
    const float a1 = table[i + columns], b1 = table[i + columns + 1];
    const float ga = a0 + (b0 - a0) * fraction;
    return ga + f * ((a1 + (b1 - a1) * fraction) - ga);
}

namespace
{
constexpr double nearInputs = 1.0e-4; // closer table inputs take the series at their midpoint
}

// Mean of the rest-referred first integral between a and b, obtained as a difference quotient of
// the second integral, with fa and fb its values at those inputs.
double LegacyPowerStage::rowQuotient (int row, double a, double b, double fa, double fb) const noexcept
{
    const double h = a - b;
    if (std::abs (h) > nearInputs)
        return (fa - fb) / h;
    const double m = 0.5 * (a + b);
    const auto p = dsp::tablePosition ((inputRange + m) * inverseInputStep, (double) (columns - 2) + 0.999999);
    const size_t n = (size_t) row * columns + (size_t) p.index;
    const double slope = ((double) outputTable[n + 1] - outputTable[n]) * inverseInputStep;
    // For close inputs the subtraction would lose its digits. The mean of a parabola over a width
    // h is its midpoint value plus the second derivative times h squared over 24, and that
    // derivative is the output's slope.
    return (rowIntegral (row, m) - rowRestIntegral[row]) + slope * h * h * (1.0 / 24.0);
}

// Returns the mean of the curve along a straight line from the last input to this one, which
// softens the harmonics that would fold back. Integrals of 0.05 and 0.15 at inputs 0.5 apart give
// 0.2.
[[gnu::always_inline]] inline double LegacyPowerStage::firstOrderTableOutput (int k, float f, double u) noexcept
{
    double y;
    const double du = u - lastTableInput;
    // Equal inputs make this infinite, but it is used just for steps larger than 1e-6.
    const double inverseStep = 1.0 / du; // waits for the input alone: runs beside the lookups
    double integrals[2];
    rowIntegralPair (k, u, integrals);
    const double ik = integrals[0], ik1 = integrals[1];
    if (std::abs (du) > 1e-6)
    {
        // The rows' integrals at the last input carry over while the bias row holds.
        if (lastRow != k)
        {
            lastRowIntegral[0] = rowIntegral (k, lastTableInput);
            lastRowIntegral[1] = rowIntegral (k + 1, lastTableInput);
        }
        const double dk = ik - lastRowIntegral[0];
        const double dk1 = ik1 - lastRowIntegral[1];
        // Both ends use the present rows and the present f, so a moving bias does not show up as a
        // jump divided by a small step.
        y = (dk + f * (dk1 - dk)) * inverseStep;
    }
    else
    {
        // With almost no movement the mean equals the curve's value at the midpoint.
        const double mid = 0.5 * (u + lastTableInput);
        const float a = rowValue (outputTable, k, mid);
        y = a + f * (rowValue (outputTable, k + 1, mid) - a);
    }
    // The stored integrals belong to this input and row, so the four values have to change
    // together, once per sample.
    lastTableInput = u;
    lastRow = k;
    lastRowIntegral[0] = ik;
    lastRowIntegral[1] = ik1;
    return y;
}

[[gnu::always_inline]] inline double LegacyPowerStage::secondOrderTableOutput (int k, float f, double u) noexcept
{
    // Both rows' quotients at the last two inputs are rebuilt when the bias row moved.
    if (lastRow != k)
        for (int i = 0; i < 2; ++i)
        {
            lastRowSecondIntegral[i] = rowSecondIntegral (k + i, lastTableInput);
            lastRowQuotient[i] = rowQuotient (k + i, lastTableInput, olderTableInput, lastRowSecondIntegral[i],
                                              rowSecondIntegral (k + i, olderTableInput));
        }

    // Per row the mean under a triangle two steps wide over the inputs drawn as straight
    // lines: the second difference quotient of the second integral.
    // The two rows share the table position and the reciprocals of the steps, which wait
    // for the input alone.
    double y[2], f2s[2];
    const double h = u - lastTableInput;
    const double span = u - olderTableInput;
    const double inverseStep = 1.0 / h, twoOverSpan = 2.0 / span;
    rowSecondIntegralPair (k, u, f2s);
    for (int i = 0; i < 2; ++i)
    {
        const int r = k + i;
        const double f2 = f2s[i];
        // Quotient over the newest step. It is kept for the next sample, where it serves as the
        // older of the two.
        const double q = std::abs (h) > nearInputs ? (f2 - lastRowSecondIntegral[i]) * inverseStep
                                                   : rowQuotient (r, u, lastTableInput, f2, lastRowSecondIntegral[i]);
        if (std::abs (span) > nearInputs)
            y[i] = (q - lastRowQuotient[i]) * twoOverSpan;
        else
        {
            // The input has come back to where it was two samples ago, as in 1, 2, 1, so the outer
            // quotient would divide by nearly zero. This limit form needs just the mean of the
            // outer inputs and the one between them.
            const double mean = 0.5 * (u + olderTableInput);
            const double delta = mean - lastTableInput;
            if (std::abs (delta) > nearInputs)
                y[i] = (2.0 / delta) * ((rowIntegral (r, mean) - rowRestIntegral[r])
                                        + (lastRowSecondIntegral[i] - rowSecondIntegral (r, mean)) / delta);
            else
                y[i] = rowValue (outputTable, r, 0.5 * (mean + lastTableInput));
        }
        lastRowSecondIntegral[i] = f2;
        lastRowQuotient[i] = q;
    }
    // The older input must take over the last one before that is overwritten.
    olderTableInput = lastTableInput;
    lastTableInput = u;
    lastRow = k;
    return y[0] + f * (y[1] - y[0]);
}

float LegacyPowerStage::rowValue (const std::vector<float>& table, int row, double u) const noexcept
{
    const size_t base = (size_t) row * columns;
    const auto p = dsp::tablePosition ((inputRange + u) * inverseInputStep, (double) (columns - 2) + 0.999999);
    const float a = table[base + (size_t) p.index];
    const float b = table[base + (size_t) p.index + 1];
    return a + (b - a) * (float) p.fraction;
}

[[gnu::always_inline]] inline void LegacyPowerStage::updateBiasShift (float drive) noexcept
{
    const float largest = pair.shiftMaximum();
    // With cathode bias, supply current above its rest value raises the shift through a slow
    // filter, and falls below rest count as zero.
    if (cathodeBias)
    {
        const float s = cathodeFilter.process (cathodeRatio * (pair.supplyCurrent (drive, biasShift) - restSupply));
        biasShift = s > 0.0f ? std::min (s, largest) : 0.0f;
    }
    else
    {
        // With fixed bias, half of the drive beyond the bias voltage feeds the follower: 50 V
        // against 40 V gives 5 V. The cap matches the last table row.
        const float s = biasFollower.process (std::max (0.0f, std::abs (drive) - biasVolts) * 0.5f);
        biasShift = std::min (largest, s);
    }
}

// Runs one sample through the chain and advances the filters, the stored inputs, the bias shift
// and the sag, so samples must arrive in order.
float LegacyPowerStage::processSample (float input)
{
    const float g = clampPowerStageInput (input) * inputScale;
    const float shelved = static_cast<float> (presence.processUnflushed (g));
    const float t = static_cast<float> (resonance.processUnflushed (shelved));
    // Remaining headroom, from the previous sample's envelope, because this sample's output is not
    // known yet. A sag amount of 0.2 and an envelope of 0.5 leave 0.9. The table and tube paths
    // divide the input by it and multiply the output, which shrinks the whole curve.
    const float v = 1.0f - sagAmount * sagEnvelope;
    const float beta = feedback;
    float w = 0.0f;

    if (tableMode)
    {
        const auto rowPos = dsp::tablePosition (biasShift * inverseShiftStep, 6.999f);
        const int k = rowPos.index;
        const float f = rowPos.fraction;
        // Beyond the table the rows are flat; holding the input near the edge keeps the
        // anti-aliased difference finite for huge inputs.
        const double limit = 2.0 * inputRange;
        double u = (double) t / (double) v;
        // The order of the comparisons sends NaN to the lower limit.
        u = u > -limit ? (u < limit ? u : limit) : -limit;

        double y;
        if (plainTable)
            y = valueBetween (outputTable, k, f, u);
        else
            y = secondOrder ? secondOrderTableOutput (k, f, u) : firstOrderTableOutput (k, f, u);
        // Removes the rest output, blended between the rows with the same f as the signal, so a
        // moving bias adds no offset.
        y -= restRowOutput[k] + f * (restRowOutput[k + 1] - restRowOutput[k]);

        // Comes after the output, so the new bias shift takes effect from the next sample.
        updateBiasShift (valueBetween (gridTable, k, f, u));
        w = (float) y * v;
    }
    else if (tubeMode)
    {
        const float k2 = beta * biasVolts;
        float slope;
        // Measured from the pair's output at rest: the feedback, taken behind the
        // transformer, carries no DC.
        float restSlope;
        const float rest = pair.transfer (0.0f, biasShift, restSlope);
        if (beta <= 0.0f)
        {
            const float d = t / v;
            w = (pair.transfer (d, biasShift, slope) - rest) * v;
            updateBiasShift (d);
        }
        else
        {
            float y = lastOutput;
            // Two Newton steps on y = v * p((t - k2 * y) / v), started from the previous output,
            // which is close for a slowly moving signal. The divisor is the derivative, 1 + k2 *
            // slope.
            for (int step = 0; step < 2; ++step)
            {
                const float e = t - k2 * y;
                const float p = pair.transfer (e / v, biasShift, slope) - rest;
                y = y - (y - v * p) / (k2 * slope + 1.0f);
            }
            updateBiasShift ((t - k2 * y) / v);
            lastOutput = y;
            w = y;
        }
    }
    else
    {
        const float c = crossover;
        // Takes out a dead zone around zero: with c = 1, an input of 0.1 shrinks to about 0.0003
        // while 5 becomes 4. A c of zero passes the input through.
        auto cross = [c] (float e) { return c > 0.0f ? e - c * std::tanh (e / c) : e; };
        const float swing = v * fullSwing;

        if (beta > 0.0f)
        {
            const float A = beta * swing;
            float y = lastOutput;
            for (int step = 0; step < 2; ++step)
            {
                const float e = t - A * y;
                const float G = std::tanh (cross (e) / swing);
                const float H = c > 0.0f ? std::tanh (e / c) : 1.0f;
                // Newton step for the tanh loop. H squared is the derivative of the crossover
                // curve and 1 - G * G that of tanh; the swing cancels between A and the division,
                // leaving beta.
                y = y - (y - G) / ((1.0f - G * G) * H * H * beta + 1.0f);
            }
            // The exact solution lies within one either way, but two steps may overshoot it.
            y = std::clamp (y, -1.0f, 1.0f);
            lastOutput = y;
            w = y * v;
        }
        else
        {
            w = std::tanh (cross (t) / swing) * v;
        }
    }

    // Measured ahead of the transformer corners, so sag follows the level the tubes deliver.
    sagEnvelope = sagFollower.process (std::abs (w));
    return highCorner.process (lowCorner.process (w));
}

// Each call moves the smoother one step, so reading the value changes state and the corner
// frequency holds at one call per sample.
float LegacyPowerStage::supplySag()
{
    return sagSmoother.process (sagAmount * sagEnvelope);
}

// Estimates how far a peak drives the output stage, where 1 means the bias voltage or the full
// swing is reached. A peak of 0.5, scale 80, bias 40 and feedback 1 give 40 / 80 = 0.5. Tone
// filters and sag are left out, and no state changes.
float LegacyPowerStage::gridDrive (float peakInput)
{
    const float beta1 = feedback + 1.0f;
    const float peak = clampPowerStageInput (peakInput);
    if (tableMode)
        return std::abs (inverter.lookup (peak * inputScale)) / (beta1 * biasVolts);
    return std::abs (peak) * inputScale / (beta1 * (tubeMode ? biasVolts : fullSwing));
}

// The same product without smoothing, so it can be read at any rate.
float LegacyPowerStage::powerSag()
{
    return sagAmount * sagEnvelope;
}

// Copies the running state along with the settings and tables, so the copy continues from the same
// point in the signal.
std::unique_ptr<PowerStageBackend> LegacyPowerStage::clone() const
{
    return std::make_unique<LegacyPowerStage> (*this);
}

} // namespace quarn::ampsim
