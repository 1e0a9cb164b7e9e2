#include "ampsim/amps/TriodeStage.h"

#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/dsp/TablePosition.h"
#include "ampsim/amps/TubeMath.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// The input capacitance is integrated a little more implicitly than by the trapezoidal
// rule. Driven from a low resistance (a gain control near either end) its node is stiff,
// and there the trapezoidal rule keeps an undamped oscillation at half the sample rate
// going, which the tube curve folds into the audio band; this weight damps it within
// some tens of samples and moves the in-band response by hundredths of a dB.
constexpr double millerTheta = 0.51;

// Resistances divide currents; a zero part value must not produce infinities.
double floorOhms (double ohms) noexcept { return std::max (ohms, 1.0); }

double tubePlateCurrent (double vgk, double plateVolts, const TubeConstants& tube, double screenVolts) noexcept
{
    if (tube.pentode)
        return korenPentodePlateCurrent (vgk, plateVolts, screenVolts, PentodeConstants::of (tube), TubeSpread {});
    return korenTriodeCurrent (vgk, plateVolts, tube);
}
} // namespace

double korenTriodeCurrent (double vgk, double vpk, const TubeConstants& t) noexcept
{
    if (! (vpk > 0.0))
        return 0.0;

    const double z = t.kp * (1.0 / t.mu + vgk / std::sqrt (t.kvb + vpk * vpk));
    const double e1 = (vpk / t.kp) * softplus (z);
    if (! (e1 > 0.0))
        return 0.0;

    return 2.0 * std::pow (e1, t.ex) / t.kg1;
}

GridCurrent gridCurrent (double vgk) noexcept
{
    const double x = vgk + 0.5;
    const double v = x / 0.08;
    if (v < -36.0)
        return {};

    double s, sigma;
    if (v > 30.0)
    {
        s = x;
        sigma = 1.0;
    }
    else
    {
        const double e = std::exp (v);
        s = 0.08 * std::log1p (e);
        sigma = e / (1.0 + e);
    }

    return { 6.0e-4 * s * std::sqrt (s), 9.0e-4 * std::sqrt (s) * sigma };
}

GridCurrentTable::GridCurrentTable() noexcept
{
    constexpr double h = 1.0 / segmentsPerVolt;
    for (int k = 0; k < segments; ++k)
    {
        const auto a = gridCurrent (start + k * h);
        const auto b = gridCurrent (start + (k + 1) * h);
        const double m0 = a.derivative * h, m1 = b.derivative * h;
        table[k] = { a.current, m0, 3.0 * (b.current - a.current) - 2.0 * m0 - m1, 2.0 * (a.current - b.current) + m0 + m1 };
    }
    double before = 0.0;
    for (int k = 0; k < segments; ++k)
    {
        const auto& c = table[k];
        integrals[k] = { before, h * c.c0, h * c.c1 / 2.0, h * c.c2 / 3.0, h * c.c3 / 4.0 };
        before += integrals[k].k1 + integrals[k].k2 + integrals[k].k3 + integrals[k].k4;
    }
    double ofIntegral = 0.0, ofSquare = 0.0;
    for (int k = 0; k < segments; ++k)
    {
        const auto& g = integrals[k];
        const double a[5] = { g.start, g.k1, g.k2, g.k3, g.k4 }; // the integral in t
        const auto& c = table[k];
        const double p[7] = { c.c0 * c.c0, 2.0 * c.c0 * c.c1, c.c1 * c.c1 + 2.0 * c.c0 * c.c2, 2.0 * (c.c0 * c.c3 + c.c1 * c.c2),
                              c.c2 * c.c2 + 2.0 * c.c1 * c.c3, 2.0 * c.c2 * c.c3, c.c3 * c.c3 }; // the squared current in t
        auto& out = higher[k];
        out.ofIntegral[0] = ofIntegral;
        for (int i = 0; i < 5; ++i)
            ofIntegral += out.ofIntegral[i + 1] = h * a[i] / (i + 1);
        out.ofSquare[0] = ofSquare;
        for (int i = 0; i < 7; ++i)
            ofSquare += out.ofSquare[i + 1] = h * p[i] / (i + 1);
    }
}

GridCurrentTable::HigherIntegrals GridCurrentTable::higherIntegrals (double vgk) const noexcept
{
    return evaluateHigherIntegrals (vgk);
}

// Inlined into the per-sample steps of the tube stage (like the stage's own helpers below):
// a call would make them spill their live values around it.
[[gnu::always_inline]] inline GridCurrentTable::HigherIntegrals GridCurrentTable::evaluateHigherIntegrals (double vgk) const noexcept
{
    if (! (vgk > start))
        return {};

    auto tabulated = [this] (double v)
    {
        const double position = (v - start) * segmentsPerVolt;
        const int k = std::min (static_cast<int> (position), segments - 1);
        const double t = position - k;
        const auto& c = higher[k];
        const auto& g = integrals[k];
        HigherIntegrals r;
        r.integral = g.start + t * (g.k1 + t * (g.k2 + t * (g.k3 + t * g.k4)));
        double a = c.ofIntegral[5];
        for (int i = 4; i >= 1; --i)
            a = c.ofIntegral[i] + t * a;
        r.ofIntegral = c.ofIntegral[0] + t * a;
        double b = c.ofSquare[7];
        for (int i = 6; i >= 1; --i)
            b = c.ofSquare[i] + t * b;
        r.ofSquare = c.ofSquare[0] + t * b;
        return r;
    };
    if (vgk < end)
        return tabulated (vgk);

    // Beyond the table the current is 6e-4 x^1.5 (x = v + 0.5): its integral 2.4e-4 x^2.5
    // integrates to 2.4e-4 x^3.5 / 3.5, its square 3.6e-7 x^3 to 9e-8 x^4.
    auto r = tabulated (end);
    const double xe = end + 0.5, x = vgk + 0.5;
    const double pe = 2.4e-4 * xe * xe * std::sqrt (xe);
    r.ofIntegral += r.integral * (vgk - end) + (2.4e-4 / 3.5) * (x * x * x * std::sqrt (x) - xe * xe * xe * std::sqrt (xe)) - pe * (vgk - end);
    r.ofSquare += 9.0e-8 * (x * x * x * x - xe * xe * xe * xe);
    r.integral = (r.integral + 2.4e-4 * x * x * std::sqrt (x)) - pe;
    return r;
}

double GridCurrentTable::integral (double vgk) const noexcept
{
    if (! (vgk > start))
        return 0.0;

    auto tabulated = [this] (double v)
    {
        const double position = (v - start) * segmentsPerVolt;
        const int k = std::min (static_cast<int> (position), segments - 1);
        const double t = position - k;
        const auto& c = integrals[k];
        return c.start + t * (c.k1 + t * (c.k2 + t * (c.k3 + t * c.k4)));
    };
    if (vgk < end)
        return tabulated (vgk);

    // The closed form 6e-4 (v + 0.5)^1.5 integrates to 2.4e-4 (v + 0.5)^2.5.
    auto closed = [] (double v) { const double x = v + 0.5; return 2.4e-4 * x * x * std::sqrt (x); };
    return tabulated (end) + closed (vgk) - closed (end);
}

GridCurrent GridCurrentTable::at (double vgk) const noexcept
{
    if (! (vgk > start))
        return {};

    if (vgk >= end)
    {
        const double x = vgk + 0.5;
        const double r = std::sqrt (x);
        return { 6.0e-4 * x * r, 9.0e-4 * r };
    }

    const double position = (vgk - start) * segmentsPerVolt;
    const int k = std::min (static_cast<int> (position), segments - 1);
    const double t = position - k;
    const auto& s = table[k];
    const double t2 = t * t; // Estrin's scheme: the halves are formed side by side
    return { (s.c0 + t * s.c1) + t2 * (s.c2 + t * s.c3), ((s.c1 + 2.0 * t * s.c2) + t2 * (3.0 * s.c3)) * segmentsPerVolt };
}

const GridCurrentTable& GridCurrentTable::instance() noexcept
{
    static const GridCurrentTable shared;
    return shared;
}

double solvePlateVoltage (double gridVolts, double cathodeVolts, const StageParameters& p, const TubeConstants& tube, double screenVolts) noexcept
{
    const double ra = floorOhms (p.plateResistorOhms);
    const double vgk = gridVolts - cathodeVolts;
    return illinoisRoot ([&] (double x) { return (p.supplyVolts - x) / ra - tubePlateCurrent (vgk, x, tube, screenVolts); },
                         0.0, p.supplyVolts, 1.0e-7);
}

double pentodeScreenCurrent (double vgk, double plateVolts, const TubeConstants& tube, double screenVolts) noexcept
{
    if (! tube.pentode)
        return 0.0;

    const auto constants = PentodeConstants::of (tube);
    const TubeSpread nominal;
    const double lost = korenPentodePlateCurrent (vgk, 1.0e9, screenVolts, constants, nominal)
                        - korenPentodePlateCurrent (vgk, plateVolts, screenVolts, constants, nominal);
    return std::max (lost, 0.0) + korenScreenCurrent (vgk, screenVolts, constants, nominal);
}

double solveCathodeVoltage (double gridVolts, const StageParameters& p, const TubeConstants& tube, double screenVolts) noexcept
{
    const double ra = floorOhms (p.plateResistorOhms);
    return illinoisRoot (
        [&] (double vk)
        {
            const double vp = solvePlateVoltage (gridVolts, vk, p, tube, screenVolts);
            const double ip = (p.supplyVolts - vp) / ra;
            const double is = pentodeScreenCurrent (gridVolts - vk, vp, tube, screenVolts);
            return (ip + is) * p.cathodeResistorOhms - vk;
        },
        0.0, p.supplyVolts, 1.0e-8);
}

double smallSignalGain (const StageParameters& p, const TubeConstants& tube, bool bypassed, double screenVolts) noexcept
{
    if (bypassed)
    {
        const double vk0 = solveCathodeVoltage (0.0, p, tube, screenVolts);
        return std::abs (solvePlateVoltage (0.01, vk0, p, tube, screenVolts) - solvePlateVoltage (-0.01, vk0, p, tube, screenVolts)) / 0.02;
    }

    const double up = solvePlateVoltage (0.01, solveCathodeVoltage (0.01, p, tube, screenVolts), p, tube, screenVolts);
    const double down = solvePlateVoltage (-0.01, solveCathodeVoltage (-0.01, p, tube, screenVolts), p, tube, screenVolts);
    return std::abs (up - down) / 0.02;
}

LongTailedPairPoint longTailedPairOperatingPoint (const LongTailedPairDesign& d, const TubeConstants& tube) noexcept
{
    const double b = d.supplyVolts;
    double ra = d.plateResistorOhms;
    double rb = d.otherPlateResistorOhms > 0.0 ? d.otherPlateResistorOhms : ra;
    const double rk = d.cathodeResistorOhms;
    const double rsum = d.tailResistorOhms + rk;
    const double ravg = 0.5 * (ra + rb);

    double lo = 0.0;
    double hi = b / std::max (2.0 * rsum + ravg, 1.0);
    double current = 0.5 * (lo + hi);
    for (int step = 0; step < 80; ++step)
    {
        current = 0.5 * (lo + hi);
        const double vgk = -2.0 * current * rk;
        const double vpk = b - current * ravg - 2.0 * current * rsum;
        if (korenTriodeCurrent (vgk, vpk, tube) - current > 0.0)
            lo = current;
        else
            hi = current;
    }
    current = 0.5 * (lo + hi);

    LongTailedPairPoint point;
    point.current = current;
    point.plateVolts = b - current * ravg;
    point.tailVolts = 2.0 * current * rsum;
    const double vpk = point.plateVolts - point.tailVolts;
    const double vgk = -2.0 * current * rk;

    const double gm = (korenTriodeCurrent (vgk + 0.001, vpk, tube) - korenTriodeCurrent (vgk - 0.001, vpk, tube)) / 0.002;
    const double dIdV = (korenTriodeCurrent (vgk, vpk + 0.001, tube) - korenTriodeCurrent (vgk, vpk - 0.001, tube)) / 0.002;
    const double rp = dIdV > 0.0 ? 1.0 / dIdV : 0.0;
    const double mu = rp * gm;

    if (d.loadOhms > 0.0)
    {
        rb = rb * d.loadOhms / (rb + d.loadOhms);
        ra = ra * d.loadOhms / (ra + d.loadOhms);
    }

    const double ha = rp + ra > 0.0 ? 1.0 / (rp + ra) : 0.0;
    const double hb = rp + rb > 0.0 ? 1.0 / (rp + rb) : 0.0;
    const double h = (mu * rsum * ha) / (mu * rsum * (hb + ha) + 1.0);

    point.mu = mu;
    point.rp = rp;
    point.gainB = h * mu * rb * hb;
    point.gainA = (1.0 - h) * mu * ra * ha;
    return point;
}

//==============================================================================
void TriodeStage::prepare (double rate, const StageParameters& p, const TubeConstants& tube, bool secondOrderAtAnyRate,
                           bool smoothGridConduction)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    cathodeResistor = p.cathodeResistorOhms;
    plateResistor = floorOhms (p.plateResistorOhms);
    supply = p.supplyVolts;
    outputResistance = p.plateResistorOhms;
    gridStopper = std::max (p.gridStopperOhms, 0.0);
    inverseCathodeResistor = 1.0 / floorOhms (cathodeResistor);
    inversePlateResistor = 1.0 / plateResistor;
    gridTable = &GridCurrentTable::instance();

    // 1. Screen voltage of a pentode behind its dropping resistor.
    screen = 0.0;
    if (tube.pentode)
    {
        if (p.screenResistorOhms <= 0.0)
        {
            screen = supply;
        }
        else
        {
            screen = illinoisRoot (
                [&] (double vs)
                {
                    const double vk = solveCathodeVoltage (0.0, p, tube, vs);
                    const double vp = solvePlateVoltage (0.0, vk, p, tube, vs);
                    return supply - pentodeScreenCurrent (-vk, vp, tube, vs) * p.screenResistorOhms - vs;
                },
                0.0, supply, 1.0e-7);
        }
    }

    // 2. A partly bypassed cathode as a low shelf between the two gains.
    shelf = {};
    shelfOn = false;
    if (p.cathodeBypassed && p.cathodeBypassHz > 0.0)
    {
        const double g0 = smallSignalGain (p, tube, false, screen);
        const double g1 = smallSignalGain (p, tube, true, screen);
        const double db = 20.0 * std::log10 (std::max (g0 / std::max (g1, 1.0e-9), 0.05));
        const double f = std::min (p.cathodeBypassHz, 0.4 * sampleRate);
        shelf.setCoefficients (dsp::designBiquad (dsp::BiquadType::lowShelf, sampleRate, f, 0.707, db));
        shelfOn = true;
    }

    // 3. Rest point.
    restCathode = solveCathodeVoltage (0.0, p, tube, screen);
    restPlate = solvePlateVoltage (0.0, restCathode, p, tube, screen);

    // 4, 5. Transfer table over the useful grid range.
    tableStart = static_cast<float> (-(restCathode + 20.0));
    tableEnd = static_cast<float> (restCathode + 5.0);
    tableStep = (tableEnd - tableStart) / static_cast<float> (transferSize - 1);

    transferTable.assign (transferSize, 0.0f);
    for (int i = 0; i < transferSize; ++i)
    {
        const float vg = tableStep * static_cast<float> (i) + tableStart;
        const double vk = p.cathodeBypassed ? restCathode : solveCathodeVoltage (vg, p, tube, screen);
        transferTable[static_cast<size_t> (i)] = static_cast<float> (solvePlateVoltage (vg, vk, p, tube, screen));
    }

    // 6. Rest output and cutoff.
    restOutput = transferAt (0.0f);
    cutoffGrid = tableStart;
    for (int j = 0; j < transferSize; ++j)
    {
        if (transferTable[static_cast<size_t> (j)] < 0.99 * supply)
        {
            cutoffGrid = tableStart + tableStep * static_cast<float> (j);
            break;
        }
    }

    // 7. Gain and Miller input capacitance.
    smallGain = smallSignalGain (p, tube, p.cathodeBypassed, screen);
    inputFarads = (smallGain + 1.0) * tube.cgp + tube.cgk;

    // 8. Cathode follower swing limit.
    const double limit = p.followerHeadroomVolts > 0.0 ? std::max (supply - p.followerHeadroomVolts - restPlate, 1.0) : 0.0;
    followerLimit = static_cast<float> (limit);
    followerKnee = static_cast<float> (std::max (0.25 * limit, 1.0));

    // 9. Plate bypass capacitor as a one-pole low-pass.
    plateLowPass = {};
    plateLowPass.sampleRate = sampleRate;
    plateLowPassOn = p.plateBypassFarads > 0.0;
    if (plateLowPassOn)
        plateLowPass.setCutoff (1.0 / (2.0 * pi * plateResistor * p.plateBypassFarads));

    // 10. Cathode capacitor, simulated when fully bypassed by a known capacitor.
    cathodeCapacitor = p.cathodeBypassed && p.cathodeBypassHz <= 0.0 && p.cathodeBypassFarads > 0.0;
    cathodeStep = cathodeCapacitor ? 1.0 / (sampleRate * p.cathodeBypassFarads) : 0.0;

    // 11. Input network.
    gridLeak = std::max (p.gridLeakOhms, 1000.0);
    coupled = p.inputCouplingHz > 0.0;
    sourceOhms = std::max (p.sourceOhms, 1.0);
    inputConductance = sampleRate * inputFarads / millerTheta;
    if (coupled)
        couplingFarads = 1.0 / (2.0 * pi * p.inputCouplingHz * (sourceOhms + gridLeak));
    else
        couplingFarads = 0.0;
    updateInputNetwork();

    // 12. Swing table and its running integral.
    swingStart = tableStart;
    swingStep = (static_cast<double> (tableEnd) - static_cast<double> (tableStart)) / (swingSize - 1);
    inverseSwingStep = 1.0 / swingStep;
    swingTable.assign (swingSize, SwingPoint { 0.0, 0.0f, 0.0f, 0.0 });
    const double r = followerLimit;
    const double knee = followerKnee;
    for (int j = 0; j < swingSize; ++j)
    {
        double g = static_cast<double> (transferAt (static_cast<float> (swingStart + j * swingStep))) - restOutput;
        if (r > 0.0 && g > r - knee)
            g = (r - knee) + knee * std::tanh ((g - (r - knee)) / knee);
        auto& point = swingTable[static_cast<size_t> (j)];
        point.value = point.next = static_cast<float> (g);
        if (j > 0)
        {
            auto& before = swingTable[static_cast<size_t> (j - 1)];
            before.next = point.value;
            point.integral = before.integral + (static_cast<double> (before.value) + point.value) * 0.5 * swingStep;
        }
    }
    // The integral counted from the knot next to the rest point: near rest, where the
    // drive moves least, the anti-aliasing quotient then divides small values instead
    // of the difference of two large ones.
    const auto restKnot = std::clamp (static_cast<int> (std::lround (-swingStart / swingStep)), 0, swingSize - 1);
    const double restIntegral = swingTable[static_cast<size_t> (restKnot)].integral;
    for (auto& point : swingTable)
        point.integral -= restIntegral;
    // The second integral, exact for the piecewise-linear swing, from the same knot.
    for (int j = 1; j < swingSize; ++j)
    {
        const auto& before = swingTable[static_cast<size_t> (j - 1)];
        const double s0 = before.value;
        swingTable[static_cast<size_t> (j)].secondIntegral
            = before.secondIntegral + swingStep * (before.integral + swingStep * (0.5 * s0 + (before.next - s0) * (1.0 / 6.0)));
    }
    const double restSecondIntegral = swingTable[static_cast<size_t> (restKnot)].secondIntegral;
    for (auto& point : swingTable)
        point.secondIntegral -= restSecondIntegral;

    // 13.
    secondOrder = secondOrderAtAnyRate || sampleRate >= secondOrderRate;
    smoothGrid = smoothGridConduction;
    settleStep = smoothGrid ? fineSettleStep : coarseSettleStep;
    solveRest();
    reset();
}

void TriodeStage::updateInputNetwork() noexcept
{
    couplingConductance = coupled ? 2.0 * sampleRate * couplingFarads : 0.0;
    seriesOhms = sourceOhms + (coupled && couplingConductance > 0.0 ? 1.0 / couplingConductance : 0.0);
    dividerRatio = gridLeak / (seriesOhms + gridLeak);
    theveninOhms = seriesOhms * gridLeak / (seriesOhms + gridLeak);

    inverseCouplingConductance = couplingConductance > 0.0 ? 1.0 / couplingConductance : 0.0;
    gridOhms = gridStopper + theveninOhms;
    inverseGridOhms = 1.0 / gridOhms;
    linearConductance = inverseGridOhms + inputConductance;
    inverseLinearConductance = 1.0 / linearConductance;
    theveninShare = theveninOhms * inverseGridOhms;
    inverseSeriesOhms = 1.0 / seriesOhms;
}

void TriodeStage::setSourceOhms (double ohms) noexcept
{
    const double floored = ohms > 1.0 ? ohms : 1.0;
    if (floored == sourceOhms)
        return;
    sourceOhms = floored;
    updateInputNetwork();
    // Behind a coupling capacitor the grid current at rest returns through the grid leak
    // alone; without one it returns through the source, which moves the rest point.
    if (! coupled)
        solveRest();
    // The grid conduction memory holds the drop through the source: a stage at rest stays
    // at rest at the new source.
    if (resting)
        reset();
}

float TriodeStage::transferAt (float x) const noexcept
{
    if (transferTable.empty())
        return 0.0f;

    const auto at = dsp::tablePosition ((x - tableStart) / tableStep, static_cast<float> (transferSize - 1));
    const float a = transferTable[static_cast<size_t> (at.index)];
    const float b = transferTable[static_cast<size_t> (std::min (at.index + 1, transferSize - 1))];
    return a + (b - a) * at.fraction;
}

[[gnu::always_inline]] inline double TriodeStage::integralAt (double u) const noexcept
{
    constexpr int last = swingSize - 1;
    const double c = (u - swingStart) * inverseSwingStep;

    if (! (c > 0.0)) // also NaN: stays finite-safe, never indexes
        return swingTable[0].integral + swingTable[0].value * (u - swingStart);
    if (c >= last)
        return (u - (swingStart + last * swingStep)) * swingTable[last].value + swingTable[last].integral;

    // 0 < c < last here, so the cell is c's whole part.
    const int index = static_cast<int> (c);
    const double fraction = c - index;
    const auto& point = swingTable[static_cast<size_t> (index)];
    const double d = fraction * swingStep;
    const double s0 = point.value;
    // The exact integral of the linear segment: (s1 - s0) / step * d^2 / 2.
    return (point.integral + d * s0) + (0.5 * fraction * d) * (point.next - s0);
}

[[gnu::always_inline]] inline double TriodeStage::secondIntegralAt (double u) const noexcept
{
    constexpr int last = swingSize - 1;
    const double c = (u - swingStart) * inverseSwingStep;
    if (! (c > 0.0)) // also NaN
    {
        const auto& p = swingTable[0];
        const double d = u - swingStart;
        return p.secondIntegral + d * (p.integral + 0.5 * d * p.value);
    }
    if (c >= last)
    {
        const auto& p = swingTable[last];
        const double d = u - (swingStart + last * swingStep);
        return p.secondIntegral + d * (p.integral + 0.5 * d * p.value);
    }
    // 0 < c < last: the cell is c's whole part; the exact second integral of the segment.
    const int index = static_cast<int> (c);
    const double fraction = c - index;
    const auto& p = swingTable[static_cast<size_t> (index)];
    const double d = fraction * swingStep;
    const double s0 = p.value;
    return p.secondIntegral + d * (p.integral + d * (0.5 * s0 + (p.next - s0) * fraction * (1.0 / 6.0)));
}

[[gnu::always_inline]] inline double TriodeStage::antiAliasedSwing (double u) noexcept
{
    if (! secondOrder)
    {
        // The mean of the curve over the drive drawn as a straight line from the last one.
        const double du = u - previousDrive;
        const double inverseStep = 1.0 / du; // only waits for the drive: runs beside the lookup
        const double integral = integralAt (u);
        const double y = std::abs (du) > 1.0e-5 ? (integral - previousIntegral) * inverseStep : swingAt (0.5 * (u + previousDrive));
        previousDrive = u;
        previousIntegral = integral;
        return y;
    }

    // The mean of the curve under a triangle two steps wide, over the drive drawn as
    // straight lines through the last three drives: the second difference quotient of
    // the second integral. Where two drives lie closer than `near` the quotients are
    // taken at the midpoint by their series instead of from a tiny difference.
    // The reciprocals of the two steps wait for the drive alone: they are formed beside
    // the lookup, and the quotients multiply by them.
    constexpr double near = 1.0e-3;
    const double h = u - previousDrive;
    const double span = u - olderDrive;
    const double inverseStep = 1.0 / h, twoOverSpan = 2.0 / span;
    const double f2 = secondIntegralAt (u);
    double q;
    if (std::abs (h) > near)
        q = (f2 - previousSecondIntegral) * inverseStep;
    else
    {
        const double m = 0.5 * (u + previousDrive);
        q = integralAt (m) + swingSlopeAt (m) * h * h * (1.0 / 24.0);
    }
    double y;
    if (std::abs (span) > near)
        y = (q - previousQuotient) * twoOverSpan;
    else
    {
        // Out and back: the drive turned round at the middle one.
        const double mean = 0.5 * (u + olderDrive);
        const double delta = mean - previousDrive;
        if (std::abs (delta) > near)
            y = (2.0 / delta) * (integralAt (mean) + (previousSecondIntegral - secondIntegralAt (mean)) / delta);
        else
            y = swingAt (0.5 * (mean + previousDrive));
    }
    olderDrive = previousDrive;
    previousDrive = u;
    previousSecondIntegral = f2;
    previousQuotient = q;
    return y;
}

double TriodeStage::swingSlopeAt (double u) const noexcept
{
    const double c = (u - swingStart) * inverseSwingStep;
    if (! (c > 0.0) || c >= swingSize - 1)
        return 0.0; // flat beyond the table (and for NaN)
    const auto& point = swingTable[static_cast<size_t> (c)];
    return (static_cast<double> (point.next) - point.value) * inverseSwingStep;
}

double TriodeStage::swingAt (double u) const noexcept
{
    const auto at = dsp::tablePosition ((u - swingStart) * inverseSwingStep, 4094.999999);
    const auto& point = swingTable[static_cast<size_t> (at.index)];
    const double s0 = point.value;
    return s0 + (point.next - s0) * at.fraction;
}

double TriodeStage::solveGridReference (double vth, double& ig) const noexcept
{
    const double rs = gridStopper + theveninOhms;
    double vg = grid;
    ig = 0.0;
    for (int iteration = 0; iteration < 12; ++iteration)
    {
        const double vgk = vg - cathode;
        double dig = 0.0;
        ig = 0.0;
        if (vgk > -1.5)
        {
            const auto gc = gridCurrent (vgk);
            ig = gc.current;
            dig = gc.derivative;
        }
        const double f = (vth - vg) / rs + inputHistory - inputConductance * vg - ig;
        const double df = -1.0 / rs - inputConductance - dig;
        const double step = std::clamp (f / df, -5.0, 5.0);
        vg -= step;
        if (std::abs (step) < 1.0e-7)
            break;
    }
    return vg;
}

[[gnu::always_inline]] inline double TriodeStage::solveGrid (double vth, double& ig) noexcept
{
    // In the grid-cathode voltage x the node reads G x + Ig(x) = J, with J the source
    // current less G times the cathode voltage: a rising curve of J alone.
    const double source = vth * inverseGridOhms + inputHistory;
    const double nodeCurrent = source - linearConductance * cathode;
    const double linear = source * inverseLinearConductance;
    ig = 0.0;

    // Without grid current the node is linear: its solution is also the upper bound of
    // the root with grid current (the current only pulls the grid down).
    if (linear - cathode <= GridCurrentTable::start)
    {
        lastNodeCurrent = nodeCurrent;
        lastGridCathode = linear - cathode;
        lastInverseSlope = 0.0;
        return linear;
    }

    const double predicted = lastGridCathode + std::clamp ((nodeCurrent - lastNodeCurrent) * lastInverseSlope, -5.0, 5.0);
    lastNodeCurrent = nodeCurrent;

    // The residual is concave and falling, and Newton converges quadratically on it (from
    // above after at most one step past the root). It starts on the tangent of the last
    // solve, moved by at most 5 V like a step, and not below the start of the grid current
    // law, which the root lies above; from further down it would only climb in clamped
    // steps. One or two steps then suffice. Once a step is below 4e-5 V the remaining
    // error is below 2e-8 V (it falls with the step's square: below 1.2e-4 V after a step
    // of 3e-3 V, where the solved voltage drives the curve directly), and the node
    // equation gives the grid current at the final voltage without another evaluation.
    double vg = std::min (linear, cathode + std::max (predicted, GridCurrentTable::start)); // NaN: linear
    // The step divides by the slope directly; the inverse slope the next prediction needs
    // is formed once after the loop, beside the rest of the sample.
    bool settled = false;
    double slope = linearConductance;
    for (int iteration = 0; iteration < 12 && ! settled; ++iteration)
    {
        const auto gc = gridTable->at (vg - cathode);
        const double f = source - linearConductance * vg - gc.current;
        slope = linearConductance + gc.derivative;
        const double step = std::clamp (-f / slope, -5.0, 5.0);
        vg -= step;
        settled = std::abs (step) < settleStep;
    }
    lastInverseSlope = 1.0 / slope;
    lastGridCathode = vg - cathode;
    ig = settled ? source - linearConductance * vg : gridTable->at (vg - cathode).current;
    return vg;
}

[[gnu::always_inline]] inline void TriodeStage::solveSample (float input) noexcept
{
    if (swingTable.empty()) // not prepared: the three steps play silence
        return;

    // 1. Coupling capacitor as its trapezoidal companion.
    const double e = static_cast<double> (input) - (coupled ? couplingHistory * inverseCouplingConductance : 0.0);
    const double vth = e * dividerRatio;

    // 2. The grid node with grid current and input capacitance.
    pending.e = e;
    pending.vth = vth;
    pending.vg = solveGrid (vth, pending.ig);
}

float TriodeStage::processSampleReference (float input) noexcept
{
    if (swingTable.empty())
        return 0.0f;

    const double x = input;
    const double e = x - (coupled ? couplingHistory / couplingConductance : 0.0);
    const double vth = e * dividerRatio;
    pending.e = e;
    pending.vth = vth;
    pending.vg = solveGridReference (vth, pending.ig);
    smoothSample();
    return finishSample();
}

[[gnu::always_inline]] inline double TriodeStage::gridDropIntegral (double z, double drop) const noexcept
{
    // The drop d = x - z = Ig(z) R (R = 1 / G) integrates over x to R (integral of Ig)
    // + d^2 / 2: by parts, with dx = (1 + R Ig'(z)) dz. Written with the drop the solve
    // left rather than with R Ig, whose square would weigh the current's rounding by R^2.
    if (! (z > GridCurrentTable::start))
        return 0.0;
    return inverseLinearConductance * gridTable->integral (z) + 0.5 * drop * drop;
}

[[gnu::always_inline]] inline TriodeStage::DropIntegrals TriodeStage::gridDropIntegrals (double z, double drop) const noexcept
{
    // The first integral as above, and once more by parts the second:
    // R (integral of integral of Ig) - R^2 / 2 (integral of Ig^2) + R (integral of Ig) d + d^3 / 6.
    // One table lookup gives the three integrals of the current.
    if (! (z > GridCurrentTable::start))
        return {};
    const double r = inverseLinearConductance;
    const auto higher = gridTable->evaluateHigherIntegrals (z);
    return { r * higher.integral + 0.5 * drop * drop,
             r * (higher.ofIntegral - 0.5 * r * higher.ofSquare + higher.integral * drop) + drop * drop * drop * (1.0 / 6.0) };
}

[[gnu::always_inline]] inline double TriodeStage::secondOrderGridDrop (double x, double integral, double secondIntegral, double& q) const noexcept
{
    // As for the transfer curve: the second difference quotient of the second integral,
    // and the series at the midpoints where the grid voltages lie close together. The
    // reciprocals of the steps depend on the open voltages alone, so they are formed
    // beside the grid solve and the table lookups rather than after them.
    constexpr double near = 1.0e-3;
    const double h = x - previous.open;
    const double span = x - older.open;
    const double inverseStep = 1.0 / h, twoOverSpan = 2.0 / span;
    q = std::abs (h) > near ? (secondIntegral - previous.dropSecondIntegral) * inverseStep : 0.5 * (integral + previous.dropIntegral);
    if (std::abs (span) > near)
        return (q - previous.quotient) * twoOverSpan;
    // Out and back: taken at the mean of the outer two.
    const double delta = 0.5 * span + older.open - previous.open;
    if (std::abs (delta) <= near)
        return previous.drop;
    const double meanIntegral = 0.5 * (integral + older.dropIntegral);
    const double meanSecond = 0.5 * (secondIntegral + older.dropSecondIntegral);
    return (2.0 / delta) * (meanIntegral + (previous.dropSecondIntegral - meanSecond) / delta);
}

[[gnu::always_inline]] inline double TriodeStage::antiAliasedGrid (double vth, double vg) noexcept
{
    const double open = (vth * inverseGridOhms + inputHistory) * inverseLinearConductance;
    const double x = open - cathode;
    const double drop = open - vg;
    if (secondOrder)
    {
        const auto integrals = gridDropIntegrals (vg - cathode, drop);
        // Without grid current over the last two steps there is no drop to smooth.
        const bool conducting = integrals.first != 0.0 || previous.dropIntegral != 0.0 || older.dropIntegral != 0.0;
        double q = 0.0;
        const double smoothDrop = conducting ? secondOrderGridDrop (x, integrals.first, integrals.second, q) : 0.0;
        // The open voltage and the drop under the triangle, as corrections to the solved
        // voltage, which a stage at rest keeps exactly.
        const double smooth = vg + ((previous.openGrid - open) + (older.openGrid - open)) * (1.0 / 3.0) - (smoothDrop - drop);
        older = previous;
        previous = { x, integrals.first, drop, open, integrals.second, q };
        return smooth;
    }
    const double integral = gridDropIntegral (vg - cathode, drop);
    const double dx = x - previous.open;
    const double inverseStep = 1.0 / dx; // waits for the open voltage alone
    double smoothDrop = 0.0; // no grid current at either end of the step: no drop
    if (integral != 0.0 || previous.dropIntegral != 0.0)
        smoothDrop = std::abs (dx) > 1.0e-5 ? (integral - previous.dropIntegral) * inverseStep : 0.5 * (drop + previous.drop);
    // The grid voltage with both the open voltage and the drop averaged over the step;
    // written as corrections to the solved voltage, which a stage at rest keeps exactly.
    const double smooth = vg + 0.5 * (previous.openGrid - open) - (smoothDrop - drop);
    previous = { x, integral, drop, open, 0.0, 0.0 };
    return smooth;
}

[[gnu::always_inline]] inline void TriodeStage::smoothSample() noexcept
{
    if (swingTable.empty())
        return;

    const double e = pending.e, vth = pending.vth, vg = pending.vg;
    const double drive = smoothGrid ? antiAliasedGrid (vth, vg) : vg;

    // 3. Input capacitance history.
    inputHistory = (inputConductance * vg - (1.0 - millerTheta) * inputHistory) * (1.0 / millerTheta);
    grid = vg;

    // 4. Coupling capacitor history.
    if (coupled)
    {
        const double v = vth - (vth - vg) * theveninShare;
        const double i = (e - v) * inverseSeriesOhms;
        couplingHistory = 2.0 * i + couplingHistory;
    }

    // 5. Drive, with the cathode capacitor's excursion.
    double u = cathodeCapacitor ? drive - (cathode - restCathode) : drive;

    // 6. Partly bypassed cathode.
    if (shelfOn)
        u = shelf.processUnflushed (u);

    // 7.
    lastGrid = static_cast<float> (u);
    pending.drive = u;
}

[[gnu::always_inline]] inline float TriodeStage::finishSample() noexcept
{
    if (swingTable.empty())
        return 0.0f;

    // 8. Antiderivative anti-aliasing.
    const double y = antiAliasedSwing (pending.drive);
    resting = false;

    // 9, 10. Plate current into the cathode.
    const double ig = pending.ig;
    const double ip = std::max (0.0, (supply - (restOutput + y)) * inversePlateResistor);
    if (cathodeCapacitor)
        cathode = cathode + (ip + ig - cathode * inverseCathodeResistor) * cathodeStep;
    else
        cathode = cathodeResistor * (ip + ig);

    // 11. Plate bypass capacitor, on the swing from the operating point.
    const auto swing = static_cast<float> (y - rest.swing);
    return plateLowPassOn ? plateLowPass.processUnflushed (swing) : swing;
}

float TriodeStage::processSample (float input) noexcept
{
    solveSample (input);
    smoothSample();
    return finishSample();
}

void TriodeStage::solveSamples (TriodeStage* stages, const float* inputs, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        stages[i].solveSample (inputs[i]);
}

void TriodeStage::smoothSamples (TriodeStage* stages, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        stages[i].smoothSample();
}

void TriodeStage::finishSamples (TriodeStage* stages, float* outputs, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        outputs[i] = stages[i].finishSample();
}

void TriodeStage::solveRest() noexcept
{
    rest = {};
    if (swingTable.empty())
        return;

    // At rest the capacitors carry no current: the grid current flows through the grid
    // leak (behind the coupling capacitor) or through the source, and the cathode
    // resistor takes the plate and grid currents.
    const double gridReturn = coupled ? gridLeak * dividerRatio + gridOhms : gridOhms;
    const double shelfGain = shelfOn ? (shelf.b0 + shelf.b1 + shelf.b2) / (1.0 + shelf.a1 + shelf.a2) : 1.0;

    struct Point
    {
        double grid, gridCurrent, drive, swing, plateCurrent;
    };
    auto pointAt = [&] (double vk)
    {
        Point pt {};
        // The grid: vg = -Ig(vg - vk) R, rising in vg, so Newton from 0 (where the
        // residual is not negative) falls monotonically onto the root.
        double vg = 0.0;
        for (int i = 0; i < 40; ++i)
        {
            const auto gc = gridTable->at (vg - vk);
            const double f = vg + gc.current * gridReturn;
            const double step = f / (1.0 + gc.derivative * gridReturn);
            vg -= step;
            if (std::abs (step) < 1.0e-15)
                break;
        }
        pt.grid = vg;
        pt.gridCurrent = gridTable->at (vg - vk).current;
        const double u = cathodeCapacitor ? vg - (vk - restCathode) : vg;
        pt.drive = u * shelfGain;
        pt.swing = swingAt (pt.drive);
        pt.plateCurrent = std::max (0.0, (supply - (restOutput + pt.swing)) * inversePlateResistor);
        return pt;
    };

    // The cathode voltage at which its resistor takes the currents it is fed (as the
    // per-sample step computes it, with or without the bypass capacitor).
    const double rk = cathodeCapacitor ? 1.0 / inverseCathodeResistor : cathodeResistor;
    const double vk = illinoisRoot ([&] (double v)
                                    {
                                        const auto pt = pointAt (v);
                                        return rk * (pt.plateCurrent + pt.gridCurrent) - v;
                                    },
                                    0.0, std::max (supply, 1.0), 1.0e-12);
    const auto pt = pointAt (vk);

    rest.cathode = vk;
    rest.grid = pt.grid;
    rest.inputHistory = inputConductance * pt.grid;
    const double e = coupled ? -pt.gridCurrent * gridLeak : 0.0; // the coupling capacitor's grid side
    rest.couplingHistory = coupled ? -e * couplingConductance : 0.0;
    const double source = e * dividerRatio * inverseGridOhms + rest.inputHistory;
    rest.nodeCurrent = source - linearConductance * rest.cathode;
    if (shelfOn)
    {
        const double u = pt.drive / shelfGain;
        rest.shelf2 = shelf.b2 * u - shelf.a2 * pt.drive;
        rest.shelf1 = shelf.b1 * u - shelf.a1 * pt.drive + rest.shelf2;
    }
    rest.drive = pt.drive;
    rest.swing = pt.swing;
}

void TriodeStage::reset() noexcept
{
    resting = true;
    pending = {};
    cathode = rest.cathode;
    plateLowPass.state = 0.0f;
    shelf.s1 = rest.shelf1;
    shelf.s2 = rest.shelf2;
    couplingHistory = rest.couplingHistory;
    grid = rest.grid;
    // The first solve starts from the rest grid voltage.
    lastNodeCurrent = rest.nodeCurrent;
    lastGridCathode = rest.grid - rest.cathode;
    lastInverseSlope = 0.0;
    inputHistory = rest.inputHistory;
    previousDrive = rest.drive;
    previousIntegral = integralAt (rest.drive);
    olderDrive = rest.drive;
    previousSecondIntegral = secondIntegralAt (rest.drive);
    previousQuotient = integralAt (rest.drive);
    const double z = rest.grid - rest.cathode;
    const double ig = gridTable != nullptr ? gridTable->at (z).current : 0.0;
    const double drop = ig * inverseLinearConductance;
    const auto integrals = gridTable != nullptr ? gridDropIntegrals (z, drop) : DropIntegrals {};
    previous = { z + drop, integrals.first, drop, rest.grid + drop, integrals.second, integrals.first };
    older = previous;
}

} // namespace quarn::ampsim
