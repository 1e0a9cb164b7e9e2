#pragma once

#include "ampsim/amps/PowerStage.h"
#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/dsp/TablePosition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quarn::ampsim
{

/** A sampled curve over x = offset + i / scale, read with linear interpolation and held
    flat (slope 0) beyond its ends; optionally with its running trapezoid integral. */
struct CurveTable
{
    std::vector<float> values;     // the points and one copy of the last
    std::vector<double> integral;  // at each point
    double offset = 0.0;
    double scale = 1.0;
    int last = 0; // index of the last point
    double lastPosition = 0.0;

    /** Fills `count` points of f over [offset, offset + (count - 1) / scale]. One copy of
        the last point follows them, so that a lookup at the upper end reads a flat cell. */
    template <typename F>
    void fill (int count, double from, double pointScale, F&& f)
    {
        offset = from;
        scale = pointScale;
        values.resize ((size_t) count + 1);
        last = count - 1;
        lastPosition = last;
        for (int i = 0; i < count; ++i)
            values[(size_t) i] = (float) f (from + i / pointScale);
        values[(size_t) count] = values[(size_t) last];
    }

    void buildIntegral();

    /** The clamped position of x; at or below the lower end it is the first point
        (fraction 0), at or above the upper end the flat cell after the last point. */
    dsp::TablePosition<double> position (double x) const noexcept { return cell ((x - offset) * scale); }

    /** The clamped table position of a fractional position (x - offset) x scale. */
    dsp::TablePosition<double> cell (double fractional) const noexcept
    {
        return dsp::tablePosition (fractional, lastPosition);
    }

    double at (dsp::TablePosition<double> p) const noexcept
    {
        const double a = values[(size_t) p.index], b = values[(size_t) p.index + 1];
        return a + (b - a) * p.fraction;
    }

    /** The value at a position with its slope (0 at or beyond the ends). */
    double at (dsp::TablePosition<double> p, double& slope) const noexcept
    {
        const double a = values[(size_t) p.index], b = values[(size_t) p.index + 1];
        slope = p.index > 0 || p.fraction > 0.0 ? (b - a) * scale : 0.0;
        return a + (b - a) * p.fraction;
    }

    double lookup (double x, double& slope) const noexcept { return at (position (x), slope); }
    double lookup (double x) const noexcept { return at (position (x)); }

    /** The integral from the first point to x of the interpolated curve (flat beyond the ends). */
    double integralAt (double x) const noexcept;
};

/** Grid-side network and tables of the coupled power stage's fields that shape the tubes. */
struct CoupledGridSetup
{
    double gridLeakOhms = 220000.0;
    double gridStopperOhms = 1500.0;
    double couplingFarads = 4.7e-8;
    double driveSourceOhms = 100000.0;
};

/** What one push-pull side delivers for a grid drive, screen voltage and plate voltage. */
struct SideCurrents
{
    double factor;       // cathode factor k
    double factorSlope;  // dk / d drive
    double plate;        // Ip
    double plateByDrive; // dIp / d drive
    double plateByPlate; // dIp / d plate voltage
    double screen;       // Ig2
    double grid;         // Ig
    double gridVolts;    // the actual grid voltage
    double plateFactor;  // atan (plate / Kvb) from its table
};

/** The two sides (A and B) of pentode power tubes with their grid circuits, all as tables. */
class CoupledTubes
{
public:
    static constexpr int pentodePoints = 4096;
    static constexpr int platePoints = 4096;
    static constexpr int screenPoints = 1024;
    static constexpr int gridPoints = 2048;

    /** A screen voltage relative to the cathode (floored at 1 V) with its factor Vg2^Ex. */
    struct Screen
    {
        double volts = 1.0;
        double inverse = 1.0;
        double factor = 1.0;
        double pentodeScale = 1.0; // the pentode tables' scale over the grid voltage: scale / volts
    };
    Screen screenAt (double vg2) const noexcept
    {
        const double v = std::max (1.0, vg2);
        const double inverse = 1.0 / v;
        return { v, inverse, screenTable.lookup (v * vsInverse), inverse * pentodeScale };
    }

    /** Builds the pentode tables, the grid networks and the grid tables. Message thread. */
    void prepare (const PowerStageSettings& settings, const CoupledGridSetup& grid);

    /** Drive d is the grid voltage relative to the cathode (bias included); plate the plate
        voltage. With antiAlias the factor is the divided difference of its antiderivative
        between previousDrive and d, and previousIntegral must come from factorIntegral at
        that drive. Without withScreen the screen current is left at 0. */
    void evaluate (SideCurrents& out, int side, double drive, const Screen& screen, double plate, bool withScreen = true,
                   bool antiAlias = false, double previousDrive = 0.0, double previousIntegral = 0.0) const noexcept;

    SideCurrents evaluate (int side, double drive, const Screen& screen, double plate, bool withScreen = true,
                           bool antiAlias = false, double previousDrive = 0.0, double previousIntegral = 0.0) const noexcept
    {
        SideCurrents out;
        evaluate (out, side, drive, screen, plate, withScreen, antiAlias, previousDrive, previousIntegral);
        return out;
    }

    SideCurrents evaluate (int side, double drive, double vg2, double plate) const noexcept
    {
        return evaluate (side, drive, screenAt (vg2), plate);
    }

    /** Screen current of a side for the grid voltage, factor and plate factor of an
        evaluation; the plate's complement pi/2 - atan (plate / Kvb) goes to the screen. */
    double screenCurrent (int side, const SideCurrents& c, const Screen& screen) const noexcept
    {
        return screen.factor * sides[(size_t) side].t2.lookup (c.gridVolts * screen.inverse) + c.factor * (halfPi - c.plateFactor);
    }

    /** The antiderivative over the drive of the cathode factor at a screen voltage. */
    double factorIntegral (int side, double drive, const Screen& screen) const noexcept;
    double factorIntegral (int side, double drive, double vg2) const noexcept { return factorIntegral (side, drive, screenAt (vg2)); }

    /** Actual grid voltage for an open-circuit drive from the grid table. */
    double gridVoltage (int side, double drive) const noexcept;

    void setIdleFactor (int side, double k0) noexcept
    {
        auto& sd = sides[(size_t) side];
        sd.idleFactor = std::max (k0, 1.0e-9);
        sd.inverseIdleFactor = 1.0 / sd.idleFactor;
    }

    const PentodeConstants& constants() const noexcept { return tube; }
    int tubesPerSide() const noexcept { return perSide; }
    double nominalPlateVolts() const noexcept { return vpNominal; }
    double nominalScreenVolts() const noexcept { return vsNominal; }
    double kneeSlope() const noexcept { return knee; }
    double sourceOhms (int side) const noexcept { return sides[(size_t) side].sourceOhms; }
    double leakOhms (int side) const noexcept { return sides[(size_t) side].leakOhms; }
    double gridOhms (int side) const noexcept { return sides[(size_t) side].gridOhms; }
    double couplingFarads() const noexcept { return coupling; }
    const TubeSpread& spreadOf (int tubeIndex) const noexcept;

    /** Cathode-factor table of a side over the grid ratio Vg1 / Vg2. */
    const CurveTable& cathodeTable (int side) const noexcept { return sides[(size_t) side].t1; }
    /** Screen factor Vg2^Ex. */
    double screenFactor (double vg2) const noexcept { return screenTable.lookup (vg2 / vsNominal); }

private:
    struct Side
    {
        CurveTable t1, t2;
        double t1At0 = 0.0, t1Slope0 = 0.0, t1HalfCurve0 = 0.0;
        CurveTable grid;              // actual grid voltage over u = sqrt (drive + 1.5)
        std::vector<double> gridJ1;   // running integral of 2u v du
        std::vector<double> gridJ2;   // running integral of 2u v^2 du
        double sourceOhms = 100000.0, leakOhms = 220000.0, gridOhms = 70000.0, inverseGridOhms = 1.0 / 70000.0;
        double idleFactor = 1.0, inverseIdleFactor = 1.0;
    };

    PentodeConstants tube;
    int perSide = 1;
    std::vector<TubeSpread> spread;
    double vpNominal = 450.0, vsNominal = 440.0, vsInverse = 1.0 / 440.0;
    double knee = 0.0;
    double coupling = 4.7e-8;
    static constexpr double halfPi = 1.57079632679489661923;
    CurveTable plateFactor, screenTable;
    double pentodeScale = 1.0, pentodeOffset = 0.0; // of the pentode tables: scale and offset x scale
    std::array<Side, 2> sides;
    std::vector<double> gridCellSpan; // per cell of the grid tables: 1 / its width in drive
};

inline void CoupledTubes::evaluate (SideCurrents& out, int side, double drive, const Screen& screen, double plate, bool withScreen,
                                    bool antiAlias, double previousDrive, double previousIntegral) const noexcept
{
    const auto& sd = sides[(size_t) side];
    const double inv = screen.inverse;
    const double f = screen.factor;

    double k, dk, screenTerm = 0.0;
    if (! (drive > -1.5))
    {
        // Below conduction the grid voltage is the drive: T1 and T2 share its position.
        const auto p = sd.t1.cell (drive * screen.pentodeScale - pentodeOffset);
        double slope;
        k = f * sd.t1.at (p, slope);
        dk = f * slope * inv;
        if (withScreen)
            screenTerm = sd.t2.at (p);
        out.gridVolts = drive;
        out.grid = 0.0;
    }
    else
    {
        // The flat cell after the last point holds the last grid voltage beyond the table.
        const auto& g = sd.grid;
        const double u = std::sqrt (drive + 1.5);
        const auto p = dsp::tablePosition (u * g.scale, g.lastPosition);
        const double a = g.values[(size_t) p.index], b = g.values[(size_t) p.index + 1];
        const double v = a + (b - a) * p.fraction;
        const double dvdd = (b - a) * gridCellSpan[(size_t) p.index];
        const double r = v * inv;
        k = f * (sd.t1At0 + sd.t1Slope0 * r + sd.t1HalfCurve0 * r * r);
        dk = f * (sd.t1Slope0 + 2.0 * sd.t1HalfCurve0 * r) * inv * dvdd;
        if (withScreen)
            screenTerm = sd.t2.lookup (r);
        out.gridVolts = v;
        out.grid = std::max (0.0, (drive - v) * sd.inverseGridOhms);
    }

    if (antiAlias)
    {
        const double dd = drive - previousDrive;
        if (std::abs (dd) > 1.0e-6)
        {
            const double ka = (factorIntegral (side, drive, screen) - previousIntegral) / dd;
            dk = (k - ka) / dd;
            k = ka;
        }
        else
        {
            dk *= 0.5;
        }
    }

    out.factor = k;
    out.factorSlope = dk;

    double slopeA;
    const double a = plateFactor.lookup (plate, slopeA);
    out.plateFactor = a;
    const bool belowIdle = k < sd.idleFactor;
    const double ratio = belowIdle ? k * sd.inverseIdleFactor : 1.0;
    const double over = plate - vpNominal;
    const double bracket = k + knee * ratio * over;
    if (bracket > 0.0)
    {
        out.plate = bracket * a;
        out.plateByDrive = a * (1.0 + (belowIdle ? knee * over * sd.inverseIdleFactor : 0.0)) * dk;
        out.plateByPlate = knee * ratio * a + bracket * slopeA;
    }
    else
    {
        out.plate = out.plateByDrive = out.plateByPlate = 0.0;
    }

    out.screen = withScreen ? f * screenTerm + k * (halfPi - a) : 0.0;
}

} // namespace quarn::ampsim
