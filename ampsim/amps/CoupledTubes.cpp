/*
 * Turns the tube equations and the grid circuit into tables, so that evaluating a side per
 * sub-step needs lookups instead of powers and root searches. Pentode curves are stored over the
 * grid-to-screen voltage ratio and scaled by a power of the screen voltage when read. Above -1.5 V
 * of drive the grid conducts: the actual grid voltage then comes from a solved table and the
 * cathode curve from a parabola around zero. The running integrals built here give the
 * antiderivative that the anti-aliased evaluation differences.
 */
#include "ampsim/amps/CoupledTubes.h"

#include "ampsim/dsp/TablePosition.h"
#include "ampsim/amps/TriodeStage.h"
#include "ampsim/amps/TubeMath.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{


namespace
{
    constexpr double gridSpan = 24.525496936861444; // sqrt (601.5)
    constexpr double conductionVolts = -1.5;
}

//==============================================================================
void CurveTable::buildIntegral()
{
    integral.assign ((size_t) last + 1, 0.0);
    const double step = 1.0 / scale;
    // The trapezoid is exact for the straight lines between points, so the integral matches what a
    // lookup returns.
    for (size_t i = 1; i <= (size_t) last; ++i)
        integral[i] = integral[i - 1] + ((double) values[i - 1] + (double) values[i]) * 0.5 * step;
}

double CurveTable::integralAt (double x) const noexcept
{
    const double pos = (x - offset) * scale;
    // Below the first point the curve is held flat, which makes the integral negative there; NaN
    // falls through to 0.
    if (! (pos > 0.0))
        return pos < 0.0 ? (double) values[0] * (x - offset) : 0.0;
    if (pos >= last)
        return integral[(size_t) last] + (double) values[(size_t) last] * (x - (offset + last / scale));

    const auto p = dsp::tablePosition (pos, (double) last);
    const double d = p.fraction / scale;
    const double a = values[(size_t) p.index], b = values[(size_t) p.index + 1];
    return integral[(size_t) p.index] + a * d + (b - a) * scale * 0.5 * d * d;
}

//==============================================================================
const TubeSpread& CoupledTubes::spreadOf (int tubeIndex) const noexcept
{
    static const TubeSpread nominal;
    // Tubes without an entry in the spread list share one default record, so a short or empty list
    // is valid.
    return tubeIndex >= 0 && tubeIndex < (int) spread.size() ? spread[(size_t) tubeIndex] : nominal;
}

void CoupledTubes::prepare (const PowerStageSettings& settings, const CoupledGridSetup& setup)
{
    const auto& power = settings.power;
    const auto& t = power.tubes;

    tube = PentodeConstants::of (t);
    if (settings.coupledKg1 > 0.0)
        tube.kg1 = settings.coupledKg1;
    if (settings.coupledKg2 > 0.0)
        tube.kg2 = settings.coupledKg2;

    perSide = std::max (1, t.tubesPerSide);
    spread = t.spread;
    vpNominal = std::max (50.0, t.plateVolts);
    vsNominal = std::clamp (t.screenVolts, 30.0, 1.2 * vpNominal);
    vsInverse = 1.0 / vsNominal;

    const double mu = tube.mu, ex = tube.ex, kp = tube.kp;

    // Pentode tables over the grid ratio Vg1 / Vg2.
    double lower = 0.0;
    // The axis starts where the softplus argument of the last tube to cut off has reached -20, a
    // factor of about 2e-9. With mu = 10, kp = 50 and no spread that is -0.1 - 0.4 = -0.5. All
    // tubes of both sides share this range, so one position serves both pentode tables.
    for (int i = 0; i < 2 * perSide; ++i)
    {
        const auto& s = spreadOf (i);
        lower = std::min (lower, -1.0 / (s.muScale * mu) - 20.0 / kp - std::abs (s.biasOffsetVolts) / vsNominal);
    }
    const double ratioScale = (pentodePoints - 1) / (0.2 - lower);
    pentodeScale = ratioScale;
    pentodeOffset = lower * ratioScale;

    for (int side = 0; side < 2; ++side)
    {
        auto& sd = sides[(size_t) side];
        const int first = side * perSide;

        auto cathode = [&] (double x)
        {
            double sum = 0.0;
            for (int i = first; i < first + perSide; ++i)
            {
                const auto& s = spreadOf (i);
                // The screen voltage is factored out of the curve, so a bias offset enters as a
                // fixed ratio to the nominal screen voltage.
                sum += 2.0 * s.currentScale * std::pow (softplus (kp * (1.0 / (s.muScale * mu) + x + s.biasOffsetVolts / vsNominal)) / kp, ex) / tube.kg1;
            }
            return sum;
        };
        auto screen = [&] (double x)
        {
            double sum = 0.0;
            for (int i = first; i < first + perSide; ++i)
            {
                const auto& s = spreadOf (i);
                sum += s.currentScale * std::pow (std::max (0.0, 1.0 / (s.muScale * mu) + x + s.biasOffsetVolts / vsNominal), ex) / tube.kg2;
            }
            return sum;
        };

        sd.t1.fill (pentodePoints, lower, ratioScale, cathode);
        sd.t1.buildIntegral();
        sd.t2.fill (pentodePoints, lower, ratioScale, screen);

        // Central differences at +-0.01 give value, slope and half the curvature at ratio 0. While
        // the grid conducts, the curve is read as this parabola, because its integral over the
        // drive then needs only the integrals of v and v^2.
        const double c0 = cathode (0.0), cp = cathode (0.01), cm = cathode (-0.01);
        sd.t1At0 = c0;
        sd.t1Slope0 = (cp - cm) / 0.02;
        sd.t1HalfCurve0 = (cp - 2.0 * c0 + cm) / 2.0e-4;
        sd.idleFactor = 1.0;
    }

    plateFactor.fill (platePoints, 0.0, (platePoints - 1) / (3.0 * vpNominal), [&] (double v) { return std::atan (v / tube.kvb); });
    // Covers 0.02 to 1.6 times the nominal screen voltage, since 1023 / 647.47 = 1.58; outside it
    // the factor is held.
    screenTable.fill (screenPoints, 0.02, 647.4683544303797, [&] (double r) { return std::pow (r * vsNominal, ex); });

    // Dividing by the arctangent cancels the plate factor that later multiplies the slope: two
    // tubes of 22500 ohms add 2 / 22500 A per volt at the nominal plate voltage. A resistance of 0
    // or less turns the slope off.
    knee = settings.plateResistanceOhms > 0.0 ? perSide / (settings.plateResistanceOhms * std::atan (vpNominal / tube.kvb)) : 0.0;

    // Grid networks.
    const auto& inv = power.inverter;
    const bool hasInverter = power.hasInverterDesign;
    const double leak = hasInverter && inv.loadOhms > 0.0 ? inv.loadOhms : setup.gridLeakOhms;
    coupling = std::max (setup.couplingFarads, 1.0e-12);
    for (int side = 0; side < 2; ++side)
    {
        auto& sd = sides[(size_t) side];
        double source = setup.driveSourceOhms;
        if (hasInverter)
            source = side == 0 ? (inv.otherPlateResistorOhms > 0.0 ? inv.otherPlateResistorOhms : inv.plateResistorOhms)
                               : inv.plateResistorOhms;
        sd.sourceOhms = std::max (source, 1.0);
        sd.leakOhms = std::max (leak, 1.0);
        // The resistance seen by the grid: source and leak in parallel, plus the stopper. 100k and
        // 220k give 68750, and 1500 more make 70250 ohms.
        sd.gridOhms = sd.sourceOhms * sd.leakOhms / (sd.sourceOhms + sd.leakOhms) + std::max (0.0, setup.gridStopperOhms);
        sd.inverseGridOhms = 1.0 / sd.gridOhms;
    }

    // Grid tables on a square-root axis, with the integrals the anti-aliased grid needs.
    const double gridScale = (gridPoints - 1) / gridSpan;
    gridCellSpan.resize ((size_t) gridPoints);
    for (int i = 0; i < gridPoints; ++i)
    {
        const double u0 = i / gridScale, u1 = (i + 1) / gridScale;
        // Cells are equal in u but not in drive: the first spans about 0.00014 V, the last about
        // 0.59 V. The steps are therefore finest where conduction sets in. The extra last entry
        // belongs to the flat cell, whose difference is 0.
        gridCellSpan[(size_t) i] = 1.0 / (u1 * u1 - u0 * u0);
    }
    for (int side = 0; side < 2; ++side)
    {
        auto& sd = sides[(size_t) side];
        const double r = sd.gridOhms;
        sd.grid.fill (gridPoints, 0.0, gridScale, [&] (double u)
                      {
                          const double d = u * u + conductionVolts;
                          // The open-circuit drive d equals the grid voltage plus the drop of the
                          // grid current across r. The root cannot lie above d unless the current
                          // is negative, so d + 1 bounds it from above.
                          auto f = [&] (double v) { return d - v - gridCurrent (v).current * r; };
                          return illinoisRoot (f, -2.5, std::max (d, conductionVolts) + 1.0, 1.0e-9);
                      });

        sd.gridJ1.assign ((size_t) gridPoints, 0.0);
        sd.gridJ2.assign ((size_t) gridPoints, 0.0);
        const double w = 1.0 / gridScale;
        for (int i = 0; i + 1 < gridPoints; ++i)
        {
            const double ui = i / gridScale;
            const double vi = sd.grid.values[(size_t) i];
            const double s = ((double) sd.grid.values[(size_t) i + 1] - vi) * gridScale;
            // With v linear in u inside a cell, these polynomials are its exact integrals. Since
            // 2u du is the change in drive, the two sums are the integrals of v and v^2 over the
            // drive from -1.5 V.
            sd.gridJ1[(size_t) i + 1] = sd.gridJ1[(size_t) i] + 2.0 * (ui * vi * w + (ui * s + vi) * w * w / 2.0 + s * w * w * w / 3.0);
            sd.gridJ2[(size_t) i + 1] = sd.gridJ2[(size_t) i]
                                        + 2.0 * (ui * vi * vi * w + (2.0 * ui * vi * s + vi * vi) * w * w / 2.0
                                                 + (ui * s * s + 2.0 * vi * s) * w * w * w / 3.0 + s * s * w * w * w * w / 4.0);
        }
    }
}

double CoupledTubes::gridVoltage (int side, double drive) const noexcept
{
    if (! (drive > conductionVolts))
        return drive;
    return sides[(size_t) side].grid.lookup (std::sqrt (drive - conductionVolts));
}

double CoupledTubes::factorIntegral (int side, double drive, const Screen& screen) const noexcept
{
    const auto& sd = sides[(size_t) side];
    const double vg2 = screen.volts;
    const double f = screen.factor;

    // The table integrates over the ratio, so vg2 converts to an integral over the drive. The
    // result depends on the screen voltage even at a fixed drive, so two values may be differenced
    // only if both were taken with the same screen.
    if (! (drive > conductionVolts))
        return f * vg2 * sd.t1.integralAt (drive / vg2);

    const double base = f * vg2 * sd.t1.integralAt (conductionVolts / vg2);
    const double u = std::sqrt (drive - conductionVolts);

    const auto& g = sd.grid;
    const int last = gridPoints - 1;
    const double pos = u * g.scale;
    double j1, j2;
    if (pos >= last)
    {
        // Past 600 V of drive the grid voltage is held, so both integrals grow in proportion to
        // the excess drive.
        const double v = g.values[(size_t) last];
        const double uMax = last / g.scale;
        const double du2 = u * u - uMax * uMax;
        j1 = sd.gridJ1[(size_t) last] + v * du2;
        j2 = sd.gridJ2[(size_t) last] + v * v * du2;
    }
    else
    {
        const auto p = dsp::tablePosition (pos, (double) last);
        const double ui = p.index / g.scale;
        const double vi = g.values[(size_t) p.index];
        const double s = ((double) g.values[(size_t) p.index + 1] - vi) * g.scale;
        // The same cell polynomials as in prepare, stopped at the fraction reached; at a full cell
        // they meet the next stored sum, which keeps the antiderivative continuous.
        const double w = p.fraction / g.scale;
        j1 = sd.gridJ1[(size_t) p.index] + 2.0 * (ui * vi * w + (ui * s + vi) * w * w / 2.0 + s * w * w * w / 3.0);
        j2 = sd.gridJ2[(size_t) p.index]
             + 2.0 * (ui * vi * vi * w + (2.0 * ui * vi * s + vi * vi) * w * w / 2.0 + (ui * s * s + 2.0 * vi * s) * w * w * w / 3.0 + s * s * w * w * w * w / 4.0);
    }

    return base + f * (sd.t1At0 * (drive - conductionVolts) + sd.t1Slope0 / vg2 * j1 + sd.t1HalfCurve0 / (vg2 * vg2) * j2);
}

} // namespace quarn::ampsim
