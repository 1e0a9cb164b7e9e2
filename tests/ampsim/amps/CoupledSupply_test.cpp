/*
 * Checks the supply model by itself, with a simple formula standing in for the tubes. `prepare`
 * takes the wanted idle voltages and the current of each side, and settles the winding voltage and
 * the dropping resistance. `step` then advances the nodes by a time in seconds under given plate
 * and screen currents, and the tests read voltages and sag. The last test covers how the power
 * stage settings are turned into supply parts, speaker loads and solver limits.
 */
#include "ampsim/amps/CoupledPowerBackend.h"
#include "ampsim/amps/CoupledSupply.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn::ampsim;

namespace
{
    /** Two sides of about two 6L6 tubes each at idle: plate current falls with the screen voltage. */
    CoupledSupply::SideIdle sixL6Side (int, double screenVolts)
    {
        // At 440 V the factor is 1, giving 68 mA plate and 1.6 mA screen current; at 220 V it is
        // about 0.39. The side index is ignored, so both sides are equal.
        const double f = std::pow (screenVolts / 440.0, 1.35);
        return { 0.068 * f, 0.0016 * f };
    }

    // `prepare` writes the idle screen voltage of each side into `screens`, so the tests can work
    // out the matching idle currents.
    struct Prepared
    {
        CoupledSupply supply;
        double screens[2] {};
    };

    void prepareSupply (Prepared& p, const SupplySettings& parts, double plateVolts = 450.0,
                        const CoupledSupply::SideAtScreen& side = sixL6Side, double screenVolts = 440.0)
    {
        p.supply.prepare (parts, plateVolts, screenVolts, 235.0, 1.35, side, p.screens);
    }
}

TEST (CoupledSupply, RectifierCurrentFallsWithTheReservoirVoltage)
{
    for (int type = 0; type < 4; ++type)
    {
        const auto parts = supplyDefaults (type);
        // Starts above any current expected here, so the first comparison of each type passes and
        // later ones check the fall.
        double last = 1.0e9;
        for (double v : { 0.0, 200.0, 400.0, 480.0, 499.0 })
        {
            const double i = averageRectifierCurrent (v, 500.0, parts.windingOhms, type);
            EXPECT_GT (i, 0.0) << type << " at " << v;
            EXPECT_LT (i, last) << type << " at " << v;
            last = i;
        }
        // With the reservoir at or above the winding peak the current is exactly 0: nothing flows
        // back through the rectifier.
        EXPECT_EQ (averageRectifierCurrent (500.0, 500.0, parts.windingOhms, type), 0.0);
        EXPECT_EQ (averageRectifierCurrent (600.0, 500.0, parts.windingOhms, type), 0.0);
    }
    // The silicon diode drops 0.8 V: a reservoir 0.8 V below the peak takes nothing.
    EXPECT_EQ (averageRectifierCurrent (499.2, 500.0, 30.0, 0), 0.0);
    // Here 1.0 V is available, 0.2 V more than the diode drops, so a little current flows.
    EXPECT_GT (averageRectifierCurrent (499.0, 500.0, 30.0, 0), 0.0);
}

TEST (CoupledSupply, TubeRectifiersNeedAHigherWindingVoltage)
{
    double last = 0.0;
    for (int type = 0; type < 4; ++type)
    {
        Prepared p;
        prepareSupply (p, supplyDefaults (type));
        EXPECT_GT (p.supply.peakVolts(), last) << type; // silicon lowest, 5Y3GT highest
        EXPECT_GT (p.supply.peakVolts(), 450.0);
        last = p.supply.peakVolts();

        // At idle the rectifier delivers what the stage, the screens and the preamp draw.
        const double load = 2.0 * sixL6Side (0, p.screens[0]).plate + 2.0 * sixL6Side (0, p.screens[0]).screen + 0.005;
        // The load is two plates, two screens and 5 mA for the preamp. With 440 V on the screens
        // that is 0.136 + 0.0032 + 0.005, about 0.144 A.
        EXPECT_NEAR (p.supply.rectifierCurrent (450.0), load, 0.01 * load) << type;
    }
}

TEST (CoupledSupply, IdleStaysAtItsOperatingPoint)
{
    for (int type = 0; type < 4; ++type)
    {
        Prepared p;
        prepareSupply (p, supplyDefaults (type));
        auto& s = p.supply;
        EXPECT_EQ (s.tapRatio(), 1.0);
        EXPECT_GE (s.droppingOhms(), 100.0);
        EXPECT_LT (p.screens[0], s.idleScreenNode());
        // The first resistor carries the full 5 mA and drops 23.5 V, the second carries 3 mA and
        // drops 30 V, so this node idles 53.5 V below the screen node.
        EXPECT_NEAR (s.idlePreampNode2(), s.idleScreenNode() - 0.005 * 4700.0 - 0.003 * 10000.0, 1e-9);

        const auto idle = sixL6Side (0, p.screens[0]);
        // Feeds the idle currents back for one second; a mismatch between `prepare` and `step`
        // would show as drift.
        for (int n = 0; n < 96000; ++n)
            s.step (1.0 / 96000.0, 2.0 * idle.plate, 2.0 * idle.screen);
        EXPECT_NEAR (s.plateSupply(), 450.0, 0.5) << type;
        EXPECT_NEAR (s.screenNode(), s.idleScreenNode(), 0.5) << type;
        EXPECT_LT (s.supplySag(), 0.002);
        EXPECT_LT (s.powerSag(), 0.002);
    }
}

TEST (CoupledSupply, AScreenNodeFarBelowTheSupplyLowersTheTap)
{
    // Tiny screen currents would need far more than 5000 ohm of dropping resistance.
    auto tiny = [] (int, double v) { return CoupledSupply::SideIdle { 0.05, 1.0e-6 * v / 440.0 }; };
    Prepared p;
    prepareSupply (p, supplyDefaults (1), 520.0, tiny, 420.0);
    // Dropping 520 V to 420 V at about 5 mA would take some 20000 ohm. The supply uses a lower tap
    // instead and keeps the resistor at its 100 ohm minimum.
    EXPECT_EQ (p.supply.droppingOhms(), 100.0);
    EXPECT_LT (p.supply.tapRatio(), 1.0);
    EXPECT_NEAR (p.supply.idleScreenNode(), 420.0, 1.0);

    // Still the reservoir idles at the plate voltage.
    for (int n = 0; n < 96000; ++n)
        p.supply.step (1.0 / 96000.0, 0.1, 2.0e-6);
    EXPECT_NEAR (p.supply.plateSupply(), 520.0, 0.01 * 520.0);
}

TEST (CoupledSupply, NodesNeverFallBelowOneVolt)
{
    Prepared p;
    prepareSupply (p, supplyDefaults (3));
    // A load of 50 A and 20 A for about 0.2 s would pull the nodes far below zero without the 1 V
    // floor.
    for (int n = 0; n < 20000; ++n)
        p.supply.step (1.0 / 96000.0, 50.0, 20.0);
    EXPECT_EQ (p.supply.plateSupply(), 1.0);
    EXPECT_EQ (p.supply.screenNode(), 1.0);
    // With 1 V left of 450 V, about 0.998 of the supply is gone.
    EXPECT_GT (p.supply.powerSag(), 0.99);
    EXPECT_LE (p.supply.supplySag(), 1.0);
    p.supply.reset();
    EXPECT_EQ (p.supply.plateSupply(), 450.0);
}

TEST (CoupledSupply, SetupTakesTheRectifierAndTheEditedParts)
{
    PowerStageSettings s;
    s.rectifier = "silicon";
    // A winding resistance of 0 selects the default of the rectifier type, 30 ohm for silicon; a
    // positive value replaces it.
    s.windingOhms = 0.0;
    EXPECT_EQ (makeCoupledSetup (s).supply.rectifierType, 0);
    EXPECT_EQ (makeCoupledSetup (s).supply.windingOhms, 30.0);
    s.windingOhms = 55.0;
    s.reservoirFarads = 2.2e-4;
    EXPECT_EQ (makeCoupledSetup (s).supply.windingOhms, 55.0);
    EXPECT_EQ (makeCoupledSetup (s).supply.reservoirFarads, 2.2e-4);

    // Loads: one default load when there is none, at most two.
    EXPECT_EQ (makeCoupledSetup (s).loads, std::vector<SpeakerLoad> ({ { 6.5, 6e-4, 100.0, 8.0, 0.8, 8.0 } }));
    // Three loads go in and the first two are kept in order, so index 1 is the 8 ohm load and the
    // 16 ohm one is dropped.
    s.speakerLoads = { { 5.0, 1e-4, 70.0, 3.0, 0.4, 4.0 }, { 6.0, 2e-4, 80.0, 4.0, 0.5, 8.0 }, { 7.0, 3e-4, 90.0, 5.0, 0.6, 16.0 } };
    const auto setup = makeCoupledSetup (s);
    ASSERT_EQ (setup.loads.size(), 2u);
    EXPECT_EQ (setup.loads[1].nominalOhms, 8.0);
    EXPECT_EQ (setup.maxDoublings, 2);
    EXPECT_FALSE (setup.antiAliasing);
    s.highQuality = true;
    EXPECT_EQ (makeCoupledSetup (s).maxDoublings, 3);
    EXPECT_TRUE (makeCoupledSetup (s).antiAliasing);
}
