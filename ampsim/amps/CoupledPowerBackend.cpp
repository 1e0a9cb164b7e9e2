/*
 * Simulates a push-pull tube power stage as one coupled system, in which tubes, output
 * transformer, supply and negative feedback act on each other. prepare finds the bias and idle
 * point, builds the tables and transformer network, and matches the small-signal level to a
 * simpler tube pair; until it succeeds, processSample returns silence. For each sample,
 * processSample picks a number of sub-steps from how fast the signal moves, and subStep solves the
 * plate-to-plate voltage for each one. Slower quantities such as screen voltages, coupling charge,
 * cathode voltage and supply are held during that solve and moved on after it, so they reach the
 * tubes one sub-step later.
 */
#include "ampsim/amps/CoupledPowerBackend.h"

#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/amps/TubeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::ampsim
{


namespace
{
    constexpr double pi = 3.14159265358979323846;
    // The odd count puts input 0 exactly on a table point: 1024 cells over -range to +range place
    // it at index 512.
    constexpr int inverterPoints = 1025;

    double flush (double x) noexcept
    {
        // Decaying states would otherwise sink into denormal numbers, which are slow on many
        // processors. A NaN fails the comparison and passes through, so processSample can still
        // detect it.
        return std::abs (x) < 1.0e-25 ? 0.0 : x;
    }

    /** a[0] x[0] + ... + a[n-1] x[n-1], summed pairwise for a short chain of additions. */
    template <int n>
    double pairwiseDot (const double* a, const double* x) noexcept
    {
        if constexpr (n == 1)
            return a[0] * x[0];
        else
            return pairwiseDot<n / 2> (a, x) + pairwiseDot<n - n / 2> (a + n / 2, x + n / 2);
    }

    /** p = Ad x + Bd i for the first `count` states; returns the output C p, formed as
        (C Ad) x + (C Bd) i beside the product rather than after it. The product runs column
        by column; the output, which the solve waits for, is summed pairwise when the state
        count is fixed. */
    template <int size>
    double predict (const OutputTransformer::Configuration& cfg, const double* x, double current, double* p, int count = size) noexcept
    {
        // Columns lie maxStates apart even when the network has fewer states, so the stride must
        // not be replaced by count.
        constexpr int stride = OutputTransformer::maxStates;
        double acc[(size_t) size];
        for (int r = 0; r < count; ++r)
            acc[r] = cfg.bd[(size_t) r] * current;
        for (int k = 0; k < count; ++k)
        {
            const double* column = cfg.adColumns.data() + k * stride;
            const double xk = x[k];
            for (int r = 0; r < count; ++r)
                acc[r] += column[r] * xk;
        }
        for (int r = 0; r < count; ++r)
            p[r] = acc[r];

        if (count == size)
            return pairwiseDot<size> (cfg.cAd.data(), x) + cfg.gy * current;
        double y = cfg.gy * current;
        for (int k = 0; k < count; ++k)
            y += cfg.cAd[(size_t) k] * x[k];
        return y;
    }

    /** x = p + Bd i for the first `count` states, tiny values flushed to 0. */
    template <int size>
    void advance (const OutputTransformer::Configuration& cfg, const double* p, double current, double* x, int count = size) noexcept
    {
        for (int r = 0; r < count; ++r)
            x[r] = flush (p[r] + cfg.bd[(size_t) r] * current);
    }
}

CoupledSetup makeCoupledSetup (const PowerStageSettings& settings)
{
    CoupledSetup s;
    s.supply = supplyFor (settings);
    s.coupledKg1 = settings.coupledKg1;
    s.coupledKg2 = settings.coupledKg2;
    s.plateResistanceOhms = settings.plateResistanceOhms;
    s.screenResistorOhms = settings.screenResistorOhms;

    // Loads beyond maxLoads are dropped without an error. With none given, one default load stands
    // in, so the transformer always has something to drive.
    for (const auto& load : settings.speakerLoads)
        if (s.loads.size() < (size_t) OutputTransformer::maxLoads)
            s.loads.push_back (load);
    if (s.loads.empty())
        s.loads.push_back ({ 6.5, 6e-4, 100.0, 8.0, 0.8, 8.0 });

    if (settings.highQuality)
    {
        // Three doublings allow up to 2^3 = 8 sub-steps per sample.
        s.maxDoublings = 3;
        s.antiAliasing = true;
    }
    return s;
}

//==============================================================================
bool CoupledPowerBackend::prepare (double sampleRate, const PowerStageSettings& settings)
{
    config = makeCoupledSetup (settings);
    power = settings.power;
    fs = sampleRate;
    period = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;

    // The rate test is written as a negation so that a NaN rate is refused along with zero and
    // negative ones.
    if (! power.hasPowerTube || power.tubes.topology == 1 || ! (sampleRate > 0.0))
    {
        prepared = false;
        return false;
    }

    // Tubes, grid networks and the bias of the stage.
    PowerStageSettings tubeSettings = settings;
    tubeSettings.coupledKg1 = config.coupledKg1;
    tubeSettings.coupledKg2 = config.coupledKg2;
    tubeSettings.plateResistanceOhms = config.plateResistanceOhms;
    sides.prepare (tubeSettings, config.grid);

    const auto& tube = sides.constants();
    const double vs = sides.nominalScreenVolts();
    const double vp = sides.nominalPlateVolts();
    const int n = sides.tubesPerSide();
    cathodeBias = power.tubes.biasMode == 1;
    hasInverter = power.hasInverterDesign;

    if (power.tubes.idleAmps > 0.0)
    {
        const double idle = power.tubes.idleAmps;
        // Plate plus screen current at grid voltage -c, less the wanted idle current. This is the
        // Koren pentode formula with the plate arctangent at its limit pi/2, so the plate voltage
        // drops out. The current falls as c grows, and the root is the bias, stored as a positive
        // number of volts below the cathode.
        auto excess = [&] (double c)
        {
            const double e1 = vs / tube.kp * softplus (tube.kp * (1.0 / tube.mu - c / vs));
            return pi / 2.0 * 2.0 * std::pow (e1, tube.ex) / tube.kg1 + std::pow (std::max (0.0, vs / tube.mu - c), tube.ex) / tube.kg2 - idle;
        };
        bias = illinoisRoot (excess, 1.0, 200.0, 1.0e-9);
    }
    else
    {
        bias = power.tubes.biasVolts;
    }
    // Later code divides by the bias and derives the sub-step threshold from it, so a failed
    // search or a tiny setting must still give a finite value of at least 1 V.
    bias = std::max (1.0, std::isfinite (bias) ? bias : 1.0);

    // Inverter: one table per power-tube side. Side A takes the plate that swings with the
    // input, so that a rising input raises side A's grid as it does without an inverter.
    if (hasInverter)
    {
        LongTailedPairInverter inverter;
        inverter.prepare (power.inverter, 1.0);
        // Tables span 0.6 of the supply voltage each way: a 300 V supply gives -180 to +180 V. The
        // plate swings at input 0 are subtracted from the entries, so an idle inverter adds
        // nothing to the grid bias.
        const double range = std::max (1.0e-3, 0.6 * power.inverter.supplyVolts);
        double zeroFirst, zeroSecond;
        inverter.plateSwings (0.0, zeroFirst, zeroSecond);
        const double scale = (inverterPoints - 1) / (2.0 * range);
        inverterA.fill (inverterPoints, -range, scale, [&] (double v) { double f, s; inverter.plateSwings (v, f, s); return s - zeroSecond; });
        inverterB.fill (inverterPoints, -range, scale, [&] (double v) { double f, s; inverter.plateSwings (v, f, s); return f - zeroFirst; });

        double fp, sp, fm, sm;
        inverter.plateSwings (0.01, fp, sp);
        inverter.plateSwings (-0.01, fm, sm);
        // Half the difference of the two grid slopes, measured over 0.02 V. For outputs +v and -v
        // it gives (0.02 + 0.02) * 0.5 / 0.02 = 1, the value used when there is no inverter.
        invGain = std::max (0.001, ((sp - fp) - (sm - fm)) * 0.5 / 0.02);
    }
    else
    {
        inverterA = {};
        inverterB = {};
        invGain = 1.0;
    }
    // Dividing by the inverter's own gain cancels it for small signals, so the open-loop gain from
    // input to grids is driverGain with or without an inverter. The loop gain below is divided by
    // it for the same reason.
    inputScale = power.driverGain / invGain;

    // Idle operating point with the supply.
    screenOhms = config.screenResistorOhms / n;
    // Handed to the supply, which looks for the idle point by asking for side currents at trial
    // screen voltages. Each call also stores the side's idle factor. The bias and the tubes must
    // be ready before this.
    auto sideAt = [&] (int side, double vg2)
    {
        const auto c = sides.evaluate (side, -bias, vg2, vp);
        sides.setIdleFactor (side, c.factor);
        return CoupledSupply::SideIdle { c.plate, c.screen };
    };
    psu.prepare (config.supply, power.tubes.plateVolts, vs, screenOhms, tube.ex, sideAt, idleScreenGrid);
    {
        // Half the imbalance of the two idle plate currents. reset loads it into the transformer
        // as its standing current, so unequal sides start settled instead of with a thump.
        const auto a = sides.evaluate (0, -bias, idleScreenGrid[0], vp);
        const auto b = sides.evaluate (1, -bias, idleScreenGrid[1], vp);
        idleDifference = (a.plate - b.plate) * 0.5;
    }
    chargeRate = 1.0 / sides.couplingFarads();
    for (int side = 0; side < 2; ++side)
        dischargeRate[side] = 1.0 / ((sides.sourceOhms (side) + sides.leakOhms (side)) * sides.couplingFarads());
    // Movement allowed per sub-step: a quarter of the bias at the grids and a quarter of the
    // nominal plate voltage at the plates.
    driveThreshold = bias / 4.0;
    plateThreshold = vp / 4.0;
    // The upper limit of 6 matches the seven entries of stepFractions in processSample; raising it
    // needs a longer table there and a transformer configuration for each added step size.
    maxDoublings = std::clamp (config.maxDoublings, 0, 6);
    // Sized so that the idle current drops exactly the bias: 12 V at 0.1 A gives 120 ohms. The
    // cathode state, which holds the deviation from the bias, then rests at 0.
    cathodeOhms = bias / std::max (psu.idleStageCurrent(), 1.0e-6);

    // Output transformer and loads.
    TransformerDesign design;
    design.plateLoadOhms = power.tubes.plateLoadOhms;
    design.lowHz = power.transformerLowHz;
    design.highHz = power.transformerHighHz;
    design.plateVolts = power.tubes.plateVolts;
    design.sampleRate = fs;
    design.windingFraction = config.windingFraction;
    design.coreLossFactor = config.coreLossFactor;
    design.saturationHz = config.saturationHz;
    design.windingFarads = config.windingFarads;
    design.leakageHenry = config.leakageHenry;
    design.outputFilter = config.outputFilter;
    design.antiAliasing = config.antiAliasing;
    design.loads = config.loads;
    network.prepare (design);

    // Calibration against an ideal pair of the same tubes, as the classic stage sees them.
    PowerTubePair pair;
    pair.prepareOperatingPoint (power.tubes);
    calibrationBias = pair.biasVolts();
    {
        // A small drive, 4/1023 of the pair's bias (about 0.16 V at 40 V), measures the slope at
        // the idle point. The coupled stage's slope is reduced by the share of voltage lost in the
        // winding resistance. The ratio of the slopes becomes calib, so quiet signals leave both
        // stages at the same level. staticPlateToPlate reads the idle supply and screens, so the
        // supply must be prepared first.
        const double d = (double) (float) (4.0 * calibrationBias) / 1023.0;
        double supplyCurrent = 0.0;
        const double slopeB = (pair.solve (d, 0.0, supplyCurrent) - pair.solve (-d, 0.0, supplyCurrent)) / (2.0 * d * pair.normalisation());
        const double rrefl = network.reflectedOhms(), rw = network.windingOhms();
        const double slopeG = (staticPlateToPlate (d) - staticPlateToPlate (-d)) / (2.0 * d) * rrefl / (rrefl + rw);
        calib = slopeB / std::max (slopeG, 1.0e-9);
    }
    const double fb = std::max (power.feedbackDb, 0.0);
    // The feedback amount in dB sets the loop gain: 20 dB gives a factor of 10 - 1 = 9, and 0 dB
    // opens the loop. The bias converts from the calibrated output to volts at the grids.
    loopGain = (std::pow (10.0, fb / 20.0) - 1.0) * calibrationBias / invGain;

    for (int c = 0; c < OutputTransformer::configurationCount; ++c)
    {
        const double h = network.configuration (c).h;
        auto& r = rates[(size_t) c];
        r.charge = chargeRate * h;
        r.discharge[0] = dischargeRate[0] * h;
        r.discharge[1] = dischargeRate[1] * h;
        r.cathode = h / std::max (config.cathodeFarads, 1.0e-9);
    }

    prepared = true;
    presencePos = std::clamp (presencePos, 0.0f, 1.0f);
    resonancePos = std::clamp (resonancePos, 0.0f, 1.0f);
    // Knob positions set before prepare were merely stored; they take effect here, once the sample
    // rate, calibration and network that the coefficients depend on are known.
    updateFeedback();
    reset();
    return true;
}

// Finds the settled plate-to-plate voltage for a constant drive into a resistive load, with the
// supply held at idle. Each round solves the voltage for the present screen voltages, then
// corrects the screens for the new currents; 40 rounds let the two settle together.
double CoupledPowerBackend::staticPlateToPlate (double drive) const noexcept
{
    const double b0 = psu.idlePlateSupply();
    const double s0 = psu.idleScreenNode();
    const double raa = std::max (100.0, power.tubes.plateLoadOhms);
    const double vs = sides.nominalScreenVolts();
    const double ex = sides.constants().ex;
    double vg2[2] { idleScreenGrid[0], idleScreenGrid[1] };
    double v = 0.0;

    for (int round = 0; round < 40; ++round)
    {
        auto g = [&] (double vv)
        {
            const double ia = sides.evaluate (0, drive - bias, vg2[0], b0 - 0.5 * vv).plate;
            const double ib = sides.evaluate (1, -drive - bias, vg2[1], b0 + 0.5 * vv).plate;
            return raa * (ia - ib) * 0.5 - vv;
        };
        v = illinoisRoot (g, -4.0 * b0, 4.0 * b0, 1.0e-10);

        const double drives[2] { drive - bias, -drive - bias };
        const double plates[2] { b0 - 0.5 * v, b0 + 0.5 * v };
        for (int side = 0; side < 2; ++side)
        {
            const double ig2 = sides.evaluate (side, drives[side], vg2[side], plates[side]).screen;
            double u = vg2[side];
            // One Newton step on the drop across the screen resistor. Screen current is taken to
            // grow as u to the power ex, so its slope is ex * ig2 / u. The lower bound of 5 % of
            // nominal keeps u positive for that division.
            u -= (ig2 * screenOhms + u - s0) / (screenOhms * ex * ig2 / u + 1.0);
            vg2[side] = std::max (0.05 * vs, std::min (u, s0));
        }
    }
    return v;
}

void CoupledPowerBackend::updateFeedback() noexcept
{
    const double fb = std::max (power.feedbackDb, 0.0);
    const double beta = std::pow (10.0, fb / 20.0) - 1.0;
    const double P = presencePos * power.presenceMaxDb;
    const double Q = resonancePos * power.resonanceMaxDb;
    // The loop can raise a band by at most the feedback it has to give up, so each boost is split:
    // with 20 dB of feedback and 26 dB of presence, 20 dB comes from the loop and 6 dB from a
    // shelf ahead of it.
    const double gP = beta > 0.0 ? std::clamp (P, 0.0, fb) : 0.0;
    const double gQ = beta > 0.0 ? std::clamp (Q, 0.0, fb) : 0.0;
    const double lP = std::pow (10.0, gP / 20.0);
    const double lQ = std::pow (10.0, gQ / 20.0);
    // Share of the feedback left at the boosted end of the band, chosen so that 1 + beta * fP =
    // (beta + 1) / lP. With 20 dB of feedback, a boost of 0 dB gives 1 (full feedback) and 20 dB
    // gives 0 (none).
    fP = beta > 0.0 ? ((beta + 1.0) / lP - 1.0) / beta : 1.0;
    fQ = beta > 0.0 ? ((beta + 1.0) / lQ - 1.0) / beta : 1.0;

    const double top = 0.45 * fs;
    // Inside the loop, the corner cP becomes a zero at cP and a pole at cP * lP. Dividing by
    // sqrt(lP) centres the pair on the wanted frequency: 2000 Hz and lP = 4 give 1000 and 4000 Hz.
    // Resonance mirrors this, its pole lying below the zero.
    const double cP = std::clamp (power.presenceHz / std::sqrt (lP), 5.0, std::max (5.0, top));
    const double cQ = std::clamp (std::sqrt (lQ) * power.resonanceHz, 5.0, std::max (5.0, top));

    for (int c = 0; c < OutputTransformer::configurationCount; ++c)
    {
        const double h = network.configuration (c).h;
        auto& f = feedback[(size_t) c];
        const double uP = 2.0 * pi * cP * h;
        // Trapezoidal one-pole low-pass for this sub-step length. a + 2b = 1, so a constant input
        // passes at gain 1.
        f.bp = uP / (uP + 2.0);
        f.ap = (2.0 - uP) / (uP + 2.0);
        const double uQ = 2.0 * pi * cQ * h;
        f.br = uQ / (uQ + 2.0);
        f.ar = (2.0 - uQ) / (uQ + 2.0);
        // Part of the feedback that depends on the output being solved for; the presence and
        // resonance products below carry the part due to past values. This split lets subStep
        // close the loop without a delay.
        f.direct = 1.0 - (1.0 - f.bp) * (1.0 - fP) - f.br * (1.0 - fQ);
        f.loop = loopGain * f.direct * calib;
        f.presenceA = (1.0 - fP) * f.ap;
        f.presenceB = (1.0 - fP) * f.bp;
        f.resonanceA = (1.0 - fQ) * f.ar;
        f.resonanceB = (1.0 - fQ) * f.br;
    }

    // A shelf of 0 dB passes the signal unchanged and is left out (its state is kept clear).
    presenceShelf.setCoefficients (dsp::designBiquad (dsp::BiquadType::highShelf, fs, std::min (power.presenceHz, top), 0.707, P - gP));
    resonanceShelf.setCoefficients (dsp::designBiquad (dsp::BiquadType::lowShelf, fs, std::min (power.resonanceHz, top), 0.707, Q - gQ));
    presenceShelfOn = P - gP != 0.0;
    resonanceShelfOn = Q - gQ != 0.0;
    if (! presenceShelfOn)
        presenceShelf.clear();
    if (! resonanceShelfOn)
        resonanceShelf.clear();
}

void CoupledPowerBackend::reset()
{
    // All states go to the idle point rather than to zero: the grids sit at -bias and the
    // transformer carries the idle imbalance. Knob positions and coefficients are left alone.
    x.fill (0.0);
    x[1] = idleDifference;
    lastCurrent = idleDifference;
    v1 = v2 = v3 = 0.0;
    history = 0;
    coupling[0] = coupling[1] = 0.0;
    screenGrid[0] = idleScreenGrid[0];
    screenGrid[1] = idleScreenGrid[1];
    cathode = 0.0;
    sP = sQ = lastOutput = 0.0;
    previousInput = previousSubOutput = carry = 0.0;
    filterIn = filterOut = 0.0;
    previousInverter[0] = previousInverter[1] = 0.0;
    previousDrive[0] = previousDrive[1] = -bias;
    solution = {};
    active = 0;
    subStepsLast = subStepsMost = 0;
    presenceShelf.clear();
    resonanceShelf.clear();
    psu.reset();
}

void CoupledPowerBackend::setPresence (float position)
{
    // Written as a test for greater than 0 so that NaN becomes 0.
    presencePos = position > 0.0f ? std::min (position, 1.0f) : 0.0f;
    if (prepared)
        updateFeedback();
}

void CoupledPowerBackend::setResonance (float position)
{
    resonancePos = position > 0.0f ? std::min (position, 1.0f) : 0.0f;
    if (prepared)
        updateFeedback();
}

void CoupledPowerBackend::inverterOutputs (double input, double& a, double& b) const noexcept
{
    if (! hasInverter)
    {
        a = input;
        b = -input;
        return;
    }
    const auto p = inverterA.position (input); // both tables share their axis
    a = inverterA.at (p);
    b = inverterB.at (p);
}

//==============================================================================
double CoupledPowerBackend::subStep (double e0) noexcept
{
    const auto& cfg = network.configuration (active);
    const auto& fbk = feedback[(size_t) active];
    const int n = network.stateCount();

    // 1. Prediction without new current.
    std::array<double, OutputTransformer::maxStates> p;
    double y0;
    switch (n)
    {
        case 6: y0 = predict<6> (cfg, x.data(), lastCurrent, p.data()); break;
        case 9: y0 = predict<9> (cfg, x.data(), lastCurrent, p.data()); break;
        default: y0 = predict<OutputTransformer::maxStates> (cfg, x.data(), lastCurrent, p.data(), n); break;
    }
    const double v0 = p[0];

    // 2.-4. Saturation, references, screens, anti-aliasing memories.
    const double isat = network.saturationCurrent (x[1]);
    // Voltages from here on are relative to the cathode: a rising cathode lowers both grids,
    // plates and screens.
    const double gridRef = cathode + bias;
    const double mid = psu.plateSupply() - cathode;
    const CoupledTubes::Screen screenA = sides.screenAt (screenGrid[0] - cathode);
    const CoupledTubes::Screen screenB = sides.screenAt (screenGrid[1] - cathode);
    const bool aa = config.antiAliasing;
    // The integral at the previous drive is the starting point for averaging over the move to the
    // new one. It uses this sub-step's screen voltage, as the end point will, and is computed once
    // because all iterations share it.
    const double kPrevA = aa ? sides.factorIntegral (0, previousDrive[0], screenA) : 0.0;
    const double kPrevB = aa ? sides.factorIntegral (1, previousDrive[1], screenB) : 0.0;

    const double z = cfg.z;
    const double gyz = cfg.gyOverZ;
    const double filterPart = (sP * fbk.presenceA + lastOutput * fbk.presenceB) - (sQ * fbk.resonanceA + lastOutput * fbk.resonanceB);
    const double loop = fbk.loop;
    // The output moves by gyz per volt of v and is fed back inverted, which gives this slope of
    // the grid input.
    const double deDv = -loop * gyz;
    const double e1 = e0 - loopGain * filterPart;

    // The grid input is affine in V: e = eAtV0 + deDv (V - V0); the inverter tables are
    // read at the same form scaled to their positions.
    const double eAtV0 = e1 - loop * y0;
    const double cellAtV0 = (eAtV0 - inverterA.offset) * inverterA.scale;
    const double cellPerVolt = deDv * inverterA.scale;
    const double shiftA = coupling[0] + gridRef;
    const double shiftB = coupling[1] + gridRef;

    struct Eval
    {
        double r, dr;
        double drive[2];
        SideCurrents side[2];
    };

    // 5. Residual of the plate-to-plate voltage and its slope.
    auto evaluate = [&] (double v, Eval& ev) __attribute__ ((always_inline))
    {
        double a, b, sa, sb;
        if (hasInverter)
        {
            const auto cell = inverterA.cell (cellAtV0 + cellPerVolt * (v - v0)); // both tables share their axis
            a = inverterA.at (cell, sa);
            b = inverterB.at (cell, sb);
        }
        else
        {
            a = eAtV0 + deDv * (v - v0);
            b = -a;
            sa = 1.0;
            sb = -1.0;
        }
        ev.drive[0] = a - shiftA;
        ev.drive[1] = b - shiftB;
        sides.evaluate (ev.side[0], 0, ev.drive[0], screenA, mid - 0.5 * v, true, aa, previousDrive[0], kPrevA);
        sides.evaluate (ev.side[1], 1, ev.drive[1], screenB, mid + 0.5 * v, true, aa, previousDrive[1], kPrevB);
        const auto& A = ev.side[0];
        const auto& B = ev.side[1];
        const double current = (A.plate - B.plate) * 0.5 - isat;
        // v reaches each tube twice: through its own plate, which moves by half of v in opposite
        // directions on the two sides, and through feedback to its grid. Leaving out the feedback
        // term would spoil Newton's convergence at high loop gain.
        const double dI = 0.5 * (-0.5 * A.plateByPlate + A.plateByDrive * sa * deDv)
                          - 0.5 * (0.5 * B.plateByPlate + B.plateByDrive * sb * deDv);
        // Zero when v equals the prediction plus the voltage that the tube current, less the
        // core's saturation current, makes across z.
        ev.r = (v - v0) - z * current;
        ev.dr = 1.0 - z * dI;
    };

    // 6. Newton on the plate-to-plate voltage, guarded by a bracket.
    const double tol = 2.0e-5 * psu.idlePlateSupply();
    // Extrapolates from earlier solutions: 1, 4, 9 gives 3 * (9 - 4) + 1 = 16, while the straight
    // line gives 14. The curve needs evenly spaced points, so the line is used until two sub-steps
    // have run since a reset or a change of step length.
    double v = history < 2 ? 2.0 * v1 - v2 : 3.0 * (v1 - v2) + v3;
    if (! std::isfinite (v))
        v = std::isfinite (v1) ? v1 : 0.0;

    // A residual above tol still passes if the Newton step it implies is under 10 * tol, because
    // that step is applied after the search.
    auto isConverged = [tol] (double absR, double slope) { return absR <= tol || absR < 10.0 * tol * std::max (slope, 1.0); };

    // The predicted start usually meets the tolerance at once.
    Eval ev;
    evaluate (v, ev);
    double absR = std::abs (ev.r);
    if (! isConverged (absR, ev.dr)) [[unlikely]]
    {
        double lo = -1.0e30, hi = 1.0e30, rLo = 0.0, rHi = 0.0;
        int lastEnd = 0;
        double bestV = v;
        double bestAbs = std::numeric_limits<double>::infinity();
        double previousAbs = std::numeric_limits<double>::infinity();
        if (absR < bestAbs)
            bestAbs = absR;
        bool converged = false;

        for (int evaluations = 1; evaluations < 14;)
        {
            // The residual is expected to rise with v, so a value at or below 0 puts the root
            // above. When the same end moves twice running, the other end's remembered residual is
            // halved, which stops false position from creeping up from one side.
            if (ev.r <= 0.0)
            {
                lo = v;
                rLo = ev.r;
                if (lastEnd == -1)
                    rHi *= 0.5;
                lastEnd = -1;
            }
            else
            {
                hi = v;
                rHi = ev.r;
                if (lastEnd == 1)
                    rLo *= 0.5;
                lastEnd = 1;
            }

            // If the residual did not at least halve, Newton is making poor progress and the
            // bracket takes over once both ends are known.
            const bool slow = absR > 0.5 * previousAbs;
            previousAbs = absR;
            double next = v - ev.r / std::max (ev.dr, 0.05);

            if (std::abs (lo) > 1.0e29 || std::abs (hi) > 1.0e29)
            {
                if (! (next > lo && next < hi))
                    next = v - ev.r;
            }
            else if (! (next > lo && next < hi) || slow)
            {
                // False position: residuals -1 at 0 and 3 at 10 give (3 * 0 + 1 * 10) / 4 = 2.5.
                // The midpoint steps in if rounding or bad values put the result outside the
                // bracket.
                next = (rHi * lo - rLo * hi) / (rHi - rLo);
                if (! (next > lo && next < hi))
                    next = 0.5 * (lo + hi);
            }
            v = next;

            ++evaluations;
            evaluate (v, ev);
            absR = std::abs (ev.r);
            if (absR < bestAbs)
            {
                bestAbs = absR;
                bestV = v;
            }
            converged = isConverged (absR, ev.dr);
            if (converged)
                break;
        }

        // With the evaluation budget spent, the best point seen is used. It is evaluated again
        // because the update below takes its currents from ev, which must belong to this v.
        if (! converged && bestV != v)
        {
            v = bestV;
            evaluate (v, ev);
        }
    }
    {
        // A last Newton step without another evaluation. It is applied when small enough that the
        // currents in ev still fit; after a failed search it could be a wild jump.
        const double correction = ev.r / std::max (ev.dr, 1.0);
        if (std::abs (correction) < 10.0 * tol)
            v -= correction;
    }

    double y = y0 + (v - v0) * gyz;
    if (! std::isfinite (v) || ! std::isfinite (y))
    {
        v = std::isfinite (v1) ? v1 : 0.0;
        evaluate (v, ev);
        y = y0 + (v - v0) * gyz;
    }

    // 7. Update.
    const double current = (v - v0) * cfg.inverseZ;
    switch (n)
    {
        case 6: advance<6> (cfg, p.data(), current, x.data()); break;
        case 9: advance<9> (cfg, p.data(), current, x.data()); break;
        default: advance<OutputTransformer::maxStates> (cfg, p.data(), current, x.data(), n); break;
    }
    lastCurrent = current;
    v3 = v2;
    v2 = v1;
    v1 = v;
    history = std::min (2, history + 1);

    const double o = y * calib;
    // Both filters need the old lastOutput beside the new output, so it is overwritten after them.
    sP = flush (fbk.ap * sP + fbk.bp * (o + lastOutput));
    sQ = flush (fbk.ar * sQ + fbk.br * (o + lastOutput));
    lastOutput = o;

    const double h = cfg.h;
    const auto& rate = rates[(size_t) active];
    const double vs = sides.nominalScreenVolts();
    const double ex = sides.constants().ex;
    const double node = psu.screenNode();
    double plateSum = 0.0, screenSum = 0.0;
    for (int side = 0; side < 2; ++side)
    {
        const auto& s = ev.side[side];
        // Grid current charges the coupling capacitor and the grid resistors drain it, so grids
        // driven into conduction shift their own bias downwards for a while.
        coupling[side] = flush (coupling[side] + (s.grid * rate.charge - coupling[side] * rate.discharge[side]));

        double g2 = screenGrid[side];
        const double inverse = (side == 0 ? screenA : screenB).inverse; // of the screen voltage above the cathode
        // The same Newton step as in staticPlateToPlate, taken once per sub-step. The inner
        // maximum keeps the upper limit from falling below the lower one when the supply node sags
        // under 5 % of nominal.
        g2 -= (g2 - node + s.screen * screenOhms) / (1.0 + screenOhms * ex * s.screen * inverse);
        screenGrid[side] = std::max (0.05 * vs, std::min (g2, std::max (node, 0.05 * vs)));

        plateSum += s.plate;
        screenSum += s.screen;
        previousDrive[side] = ev.drive[side];

        solution.plate[side] = s.plate;
        solution.screen[side] = s.screen;
        solution.grid[side] = s.grid;
        solution.drive[side] = ev.drive[side];
    }
    // The supply moves last, after both sides have used the same screen node voltage, and takes
    // their summed currents.
    psu.step (h, plateSum, screenSum);

    if (cathodeBias)
        cathode = flush (cathode + ((plateSum + screenSum) - (cathode + bias) / cathodeOhms) * rate.cathode);

    solution.v = v;
    solution.y = y;
    return o;
}

float CoupledPowerBackend::processSample (float input)
{
    if (! prepared)
        return 0.0f;

    float shaped = (float) (clampPowerStageInput (input) * inputScale);
    if (presenceShelfOn)
        shaped = static_cast<float> (presenceShelf.processUnflushed (shaped));
    if (resonanceShelfOn)
        shaped = static_cast<float> (resonanceShelf.processUnflushed (shaped));
    const double u = shaped;

    int c = 0;
    if (maxDoublings > 0)
    {
        double a, b;
        inverterOutputs (u, a, b);
        // Largest grid movement since the last sample. At a 40 V bias the threshold is 10 V, so a
        // 25 V move needs 4 sub-steps (25 <= 4 * 10). Faster moves get the maximum count, as does
        // a NaN, which fails every comparison.
        const double w = std::max (std::abs (a - previousInverter[0]), std::abs (b - previousInverter[1]));
        previousInverter[0] = a;
        previousInverter[1] = b;
        const double dv = std::abs (v1 - v2);
        if (! (w <= driveThreshold && dv <= plateThreshold))
        {
            c = maxDoublings;
            for (int i = 1; i <= maxDoublings; ++i)
            {
                const double m = (double) (1 << i);
                if (w <= m * driveThreshold && dv <= m * plateThreshold)
                {
                    c = i;
                    break;
                }
            }
        }
    }
    if (c != active)
    {
        active = c;
        history = 0;
    }

    const int m = 1 << c;
    double s;
    if (m == 1)
    {
        // One sub-step: its mean output splits in halves between this sample and the next.
        const double o = subStep (previousInput + (u - previousInput));
        // The many-step formula below with its one weight at 0.5. A constant output o gives o/2
        // now and o/2 through carry, so the level is kept.
        const double half = 0.5 * (0.5 * (o + previousSubOutput));
        previousSubOutput = o;
        s = half + carry;
        carry = half;
    }
    else
    {
        static constexpr double stepFractions[] { 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625 };
        const double perStep = stepFractions[c]; // 1 / m
        double sum = 0.0, next = 0.0, before = previousSubOutput;
        for (int i = 1; i <= m; ++i)
        {
            // The input is taken as a straight line between samples. Each sub-step's average is
            // shared between this output and the next by its position: with m = 4, the weights w
            // are 0.125, 0.375, 0.625 and 0.875. Together the shares form a triangle peaking at
            // the previous sample's instant, which suppresses aliasing and delays the output by
            // one sample.
            const double o = subStep (previousInput + (u - previousInput) * (i * perStep));
            const double avg = 0.5 * (o + before);
            before = o;
            const double w = (i - 0.5) * perStep;
            sum += (1.0 - w) * avg;
            next += w * avg;
        }
        previousSubOutput = before;
        s = sum * perStep + carry;
        carry = next * perStep;
    }
    previousInput = u;

    subStepsLast = m;
    subStepsMost = std::max (subStepsMost, m);

    double y = s;
    if (network.hasOutputFilter())
    {
        y = flush ((s + filterIn) * network.outputFilterB() + network.outputFilterA() * filterOut);
        filterIn = s;
        filterOut = y;
    }
    y = flush (y);

    if (! std::isfinite (y) || ! std::isfinite (s))
    {
        // A state that left the finite range cannot recover by itself.
        reset();
        return 0.0f;
    }
    return (float) y;
}

float CoupledPowerBackend::supplySag()
{
    return prepared ? (float) psu.supplySag() : 0.0f;
}

float CoupledPowerBackend::powerSag()
{
    return prepared ? (float) psu.powerSag() : 0.0f;
}

// Estimates how far a peak drives the grids, as a fraction of the bias, without running the stage.
// Feedback divides the swing by 10^(fb/20): 400 V per side with 20 dB of feedback and a 40 V bias
// gives 400 / (10 * 40) = 1.
float CoupledPowerBackend::gridDrive (float peakInput)
{
    if (! prepared)
        return 0.0f;
    const double e = (double) clampPowerStageInput (peakInput) * inputScale;
    double a, b;
    inverterOutputs (e, a, b);
    const double fb = std::max (power.feedbackDb, 0.0);
    return (float) (std::abs (a - b) * 0.5 / (std::pow (10.0, fb / 20.0) * bias));
}

// Reports the last sub-step of the latest sample, not an average or a peak over time.
void CoupledPowerBackend::telemetry (PowerStageTelemetry& out) const
{
    out.valid = true;
    out.plateSupplyVolts = (float) psu.plateSupply();
    out.screenSupplyVolts = (float) psu.screenNode();
    out.plateCurrent = (float) (solution.plate[0] + solution.plate[1]);
    out.screenCurrent = (float) (solution.screen[0] + solution.screen[1]);
    out.gridCurrent = (float) (solution.grid[0] + solution.grid[1]);
    out.biasShiftVolts = (float) (0.5 * (coupling[0] + coupling[1]));
    out.plateToPlateVolts = (float) solution.v;
}

std::unique_ptr<PowerStageBackend> CoupledPowerBackend::clone() const
{
    return std::make_unique<CoupledPowerBackend> (*this);
}

} // namespace quarn::ampsim
