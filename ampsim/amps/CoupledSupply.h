#pragma once

#include "ampsim/amps/CoupledTubes.h"
#include "ampsim/amps/PowerStage.h"

#include <functional>

namespace quarn::ampsim
{

/** Mean current of a rectifier into a reservoir at `reservoirVolts` over a half period of
    a winding with peak `peakVolts` and resistance `windingOhms` (type 0 silicon, 1 GZ34,
    2 5U4GB, 3 5Y3GT). */
double averageRectifierCurrent (double reservoirVolts, double peakVolts, double windingOhms, int rectifierType) noexcept;

/** The supply of the coupled power stage: rectifier and reservoir (plate supply), dropping
    resistor or choke to the screen node, and two resistor-capacitor sections to the preamp.
    It answers the mean current, so it sags without ripple. */
class CoupledSupply
{
public:
    /** The idle currents of one side at a screen voltage (relative to the cathode). */
    struct SideIdle
    {
        double plate = 0.0;
        double screen = 0.0;
    };
    using SideAtScreen = std::function<SideIdle (int side, double screenVolts)>;

    /** Idle operating point: the tap ratio, dropping resistance, screen node, screen grid
        voltages (written to screenGrids) and preamp nodes, then the transformer peak voltage
        and the rectifier table. Message thread. */
    void prepare (const SupplySettings& parts, double plateVolts, double nominalScreenVolts,
                  double screenResistorOhmsPerSide, double exponent, const SideAtScreen& sideAt,
                  double (&screenGrids)[2]);

    /** Back to the idle voltages and currents. */
    void reset() noexcept;

    /** One step of h seconds with the plate and screen currents of both sides together. */
    void step (double h, double plateCurrent, double screenCurrent) noexcept;

    double plateSupply() const noexcept { return b; }
    double screenNode() const noexcept { return s; }
    double preampNode1() const noexcept { return p1; }
    double preampNode2() const noexcept { return p2; }

    /** Relative droop of the last preamp node, 0..1. */
    double supplySag() const noexcept;
    /** Relative droop of the plate supply, 0..1. */
    double powerSag() const noexcept;

    double idlePlateSupply() const noexcept { return b0; }
    double idleScreenNode() const noexcept { return s0; }
    double idlePreampNode2() const noexcept { return p2Idle; }
    double idleStageCurrent() const noexcept { return stageIdle; }
    double tapRatio() const noexcept { return tap; }
    double droppingOhms() const noexcept { return rd; }
    double peakVolts() const noexcept { return vpk; }
    const SupplySettings& parts() const noexcept { return supply; }
    double rectifierCurrent (double reservoirVolts) const noexcept { return rectifier.lookup (reservoirVolts); }

private:
    SupplySettings supply;
    double b0 = 450.0, s0 = 440.0, p1Idle = 400.0, p2Idle = 370.0;
    double g1 = 0.0, g2 = 0.0;
    double tap = 1.0, rd = 100.0, vpk = 500.0, stageIdle = 0.0;
    CurveTable rectifier;
    struct
    {
        double choke = 0.0, dropping = 0.01, preampOhms1 = 1.0, preampOhms2 = 1.0;
        double reservoir = 1.0, screenNode = 1.0, preampFarads1 = 1.0, preampFarads2 = 1.0;
    } inverse;

    double b = 450.0, s = 440.0, il = 0.0, p1 = 400.0, p2 = 370.0;
};

inline void CoupledSupply::step (double h, double plateCurrent, double screenCurrent) noexcept
{
    const double bOld = b, sOld = s, p1Old = p1, p2Old = p2;

    if (supply.chokeHenry > 0.0)
        il += (bOld * tap - sOld - rd * il) * h * inverse.choke;
    else
        il = (bOld * tap - sOld) * inverse.dropping;

    const double i1 = (sOld - p1Old) * inverse.preampOhms1;
    const double i2 = (p1Old - p2Old) * inverse.preampOhms2;

    b = std::max (1.0, bOld + (rectifier.lookup (bOld) - plateCurrent - il * tap) * h * inverse.reservoir);
    s = std::max (1.0, sOld + (il - screenCurrent - i1) * h * inverse.screenNode);
    p1 = p1Old + (i1 - p1Old * g1 - i2) * h * inverse.preampFarads1;
    p2 = p2Old + (i2 - p2Old * g2) * h * inverse.preampFarads2;
}

} // namespace quarn::ampsim
