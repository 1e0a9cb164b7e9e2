/*
 * Compares the currents CoupledTubes reads from its tables with the closed-form Koren laws, and
 * checks how grid resistance, plate resistance and tube spread change them. Settings from sixL6 go
 * into prepare together with a grid setup; evaluate then turns a side, its drive, the screen and
 * the plate voltage into plate, screen and grid currents. The queries rest on what prepare builds,
 * so prepare comes first in each test.
 */
#include "ampsim/amps/CoupledTubes.h"
#include "ampsim/amps/PowerTubePair.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn::ampsim;
using quarn::ampsim::korenPentodePlateCurrent;
using quarn::ampsim::korenScreenCurrent;
using quarn::ampsim::PentodeConstants;

namespace
{
    // The factor 2.0 in the expected currents further down rests on this default of two tubes per
    // side.
    PowerStageSettings sixL6 (int perSide = 2)
    {
        PowerStageSettings s;
        s.power.hasPowerTube = true;
        s.power.hasInverterDesign = true;
        s.power.tubes.tubesPerSide = perSide;
        s.power.tubes.plateVolts = 450.0;
        s.power.tubes.screenVolts = 440.0;
        return s;
    }
}

TEST (CoupledTubes, SideCurrentsFollowTheKorenLaws)
{
    CoupledTubes tubes;
    const auto settings = sixL6();
    tubes.prepare (settings, {});
    const auto k = PentodeConstants::of (settings.power.tubes);

    // Away from the knee (plate at its nominal voltage) the tables give the pentode laws of two tubes.
    for (double grid : { -60.0, -45.0, -30.0, -15.0, -5.0 })
    {
        for (double screen : { 440.0, 400.0, 300.0 })
        {
            const auto c = tubes.evaluate (0, grid, screen, 450.0);
            const double plate = 2.0 * korenPentodePlateCurrent (grid, 450.0, screen, k, {});
            const double screenCurrent = 2.0 * korenScreenCurrent (grid, screen, k, {});
            EXPECT_NEAR (c.plate, plate, 0.005 * plate + 1e-6) << grid << " V, screen " << screen;
            // acos (0.0) is pi / 2, the limit of the plate law's arctangent. At 450 V the
            // arctangent falls short of it, and that remainder times the factor is added to the
            // Koren screen current.
            EXPECT_NEAR (c.screen, screenCurrent + c.factor * (std::acos (0.0) - std::atan (450.0 / k.kvb)), 0.01 * screenCurrent + 1e-6) << grid;
            EXPECT_EQ (c.grid, 0.0);
        }
    }
}

TEST (CoupledTubes, GridConductsOnlyAboveMinusOneAndAHalfVolts)
{
    CoupledTubes tubes;
    tubes.prepare (sixL6(), {});

    // -1.5 V itself still counts as not conducting: no current flows, so nothing drops across the
    // grid resistance and the grid sits exactly at the drive.
    for (double drive : { -80.0, -10.0, -1.5 })
    {
        const auto c = tubes.evaluate (1, drive, 440.0, 450.0);
        EXPECT_EQ (c.grid, 0.0) << drive;
        EXPECT_EQ (c.gridVolts, drive) << drive;
    }

    double lastGrid = 0.0, lastVolts = -1.5;
    for (double drive : { -1.0, 0.0, 5.0, 50.0, 300.0, 600.0 })
    {
        const auto c = tubes.evaluate (1, drive, 440.0, 450.0);
        EXPECT_GE (c.grid, lastGrid) << drive;
        EXPECT_GT (c.gridVolts, lastVolts) << drive;
        EXPECT_LT (c.gridVolts, drive) << drive;
        // The actual grid voltage and the current through the grid resistance agree.
        EXPECT_NEAR (c.grid, (drive - c.gridVolts) / tubes.gridOhms (1), 1e-12);
        lastGrid = c.grid;
        lastVolts = c.gridVolts;
    }

    // Beyond the table the last grid voltage holds.
    const double edge = tubes.gridVoltage (0, 600.0);
    EXPECT_EQ (tubes.gridVoltage (0, 700.0), edge);
    EXPECT_EQ (tubes.gridVoltage (0, 1.0e6), edge);
    // The grid voltage is held past the table, yet the current keeps growing, because it is the
    // drive minus the held voltage, divided by the grid resistance.
    EXPECT_GT (tubes.evaluate (0, 1.0e6, 440.0, 450.0).grid, tubes.evaluate (0, 700.0, 440.0, 450.0).grid);
}

TEST (CoupledTubes, GridNetworkFromTheInverterOrTheSetup)
{
    auto s = sixL6();
    s.power.inverter.plateResistorOhms = 82000.0;
    s.power.inverter.otherPlateResistorOhms = 100000.0;
    s.power.inverter.loadOhms = 220000.0;
    CoupledTubes withInverter;
    withInverter.prepare (s, {});
    // The sides are crossed over: side 0 takes otherPlateResistorOhms and side 1 takes
    // plateResistorOhms.
    EXPECT_EQ (withInverter.sourceOhms (0), 100000.0);
    EXPECT_EQ (withInverter.sourceOhms (1), 82000.0);
    // Source and load in parallel give 82000 * 220000 / 302000 = 59735 ohms, and 1500 ohms in
    // series make 61235. The plain case below sets gridStopperOhms to 0 and has no series term.
    EXPECT_NEAR (withInverter.gridOhms (1), 82000.0 * 220000.0 / 302000.0 + 1500.0, 1e-6);

    s.power.hasInverterDesign = false;
    CoupledGridSetup grid;
    grid.driveSourceOhms = 50000.0;
    grid.gridLeakOhms = 100000.0;
    grid.gridStopperOhms = 0.0;
    CoupledTubes plain;
    plain.prepare (s, grid);
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ (plain.sourceOhms (side), 50000.0);
        EXPECT_EQ (plain.leakOhms (side), 100000.0);
        EXPECT_NEAR (plain.gridOhms (side), 50000.0 * 100000.0 / 150000.0, 1e-6);
    }
}

TEST (CoupledTubes, MissingSpreadEntriesAreNominalTubes)
{
    auto nominal = sixL6();
    auto spread = sixL6();
    spread.power.tubes.spread = { { 1.1, 2.0, 0.98 } }; // only the first tube of side A

    CoupledTubes a, b;
    a.prepare (nominal, {});
    b.prepare (spread, {});
    // The spread widens the table's grid axis, so the points differ a little: compare the curves.
    for (double ratio : { -0.2, -0.1, -0.05, 0.0 })
    {
        const double x = ratio;
        EXPECT_NEAR (b.cathodeTable (1).lookup (x), a.cathodeTable (1).lookup (x), 1e-4 * a.cathodeTable (1).lookup (x)) << ratio;
        EXPECT_GT (b.cathodeTable (0).lookup (x), a.cathodeTable (0).lookup (x)) << ratio;
    }
    EXPECT_EQ (b.spreadOf (0).currentScale, 1.1);
    // The list holds one entry, so index 3 lies past its end and must read as a default spread.
    EXPECT_EQ (b.spreadOf (3), TubeSpread {});
}

TEST (CoupledTubes, WithoutPlateResistanceThereIsNoKnee)
{
    auto s = sixL6();
    s.plateResistanceOhms = 0.0;
    CoupledTubes tubes;
    tubes.prepare (s, {});
    EXPECT_EQ (tubes.kneeSlope(), 0.0);
    tubes.setIdleFactor (0, tubes.evaluate (0, -45.0, 440.0, 450.0).factor);

    const auto k = PentodeConstants::of (s.power.tubes);
    const auto high = tubes.evaluate (0, -30.0, 440.0, 450.0);
    for (double plate : { 30.0, 100.0, 250.0 })
    {
        const auto low = tubes.evaluate (0, -30.0, 440.0, plate);
        // Drive and screen are the same for both readings, so the factor cancels and the ratio of
        // the two arctangents remains.
        EXPECT_NEAR (low.plate / high.plate, std::atan (plate / k.kvb) / std::atan (450.0 / k.kvb), 1e-3) << plate;
    }

    auto knee = sixL6();
    knee.plateResistanceOhms = 22500.0;
    CoupledTubes withKnee;
    withKnee.prepare (knee, {});
    EXPECT_NEAR (withKnee.kneeSlope(), 2.0 / (22500.0 * std::atan (450.0 / k.kvb)), 1e-15);
    withKnee.setIdleFactor (0, withKnee.evaluate (0, -45.0, 440.0, 450.0).factor);
    EXPECT_GT (withKnee.evaluate (0, -30.0, 440.0, 500.0).plate, withKnee.evaluate (0, -30.0, 440.0, 450.0).plate);
}

TEST (CoupledTubes, FactorIntegralIsTheAntiderivativeAcrossTheConductionKnee)
{
    CoupledTubes tubes;
    tubes.prepare (sixL6(), {});
    const double screen = 420.0;

    // -1.6 and -1.4 straddle the start of grid conduction at -1.5 V, and 650 lies beyond the 600 V
    // end of the grid table, so the integral is tested across both joins.
    for (double d : { -120.0, -50.0, -20.0, -3.0, -1.6, -1.4, -0.5, 0.0, 2.0, 20.0, 200.0, 650.0 })
    {
        const double h = 1e-3;
        const double numeric = (tubes.factorIntegral (0, d + h, screen) - tubes.factorIntegral (0, d - h, screen)) / (2.0 * h);
        const double plain = tubes.evaluate (0, d, screen, 450.0).factor;
        EXPECT_NEAR (numeric, plain, 2e-3 * std::abs (plain) + 1e-9) << d;

        // The anti-aliased factor over a short step is the plain one; over a long one it is the mean.
        const auto s = tubes.screenAt (screen);
        // The previous drive equals the new one here, so a difference quotient would be 0 / 0; the
        // result has to match the plain factor instead.
        const auto aa = tubes.evaluate (0, d, s, 450.0, true, true, d, tubes.factorIntegral (0, d, s));
        EXPECT_NEAR (aa.factor, plain, 1e-12 + 1e-9 * plain) << d;
    }

    const auto s = tubes.screenAt (screen);
    const double from = -60.0, to = -10.0;
    // The step runs from -60 to -10 V, so the factor should be the integral's difference divided
    // by 50. The loop below checks it against 1000 midpoints spaced 0.05 V apart, the first at
    // -59.975 V.
    const auto aa = tubes.evaluate (0, to, s, 450.0, true, true, from, tubes.factorIntegral (0, from, s));
    double mean = 0.0;
    for (int i = 0; i < 1000; ++i)
        mean += tubes.evaluate (0, from + (to - from) * (i + 0.5) / 1000.0, screen, 450.0).factor / 1000.0;
    EXPECT_NEAR (aa.factor, mean, 1e-3 * mean);
}
