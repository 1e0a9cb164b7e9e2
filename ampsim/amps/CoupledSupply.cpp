/*
 * Settles the supply's idle operating point once and turns it into the constants and the table
 * that later steps read. The screen node and the tube currents are solved together through a
 * callback; their total load then fixes the winding peak at which the rectifier is sampled.
 * Preparation ends by loading the idle values into the running state, and the sag readings compare
 * that state with them.
 */
#include "ampsim/amps/CoupledSupply.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int rectifierPoints = 1024;

    double clamp01 (double x) noexcept
    {
        return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
    }
}

double averageRectifierCurrent (double reservoirVolts, double peakVolts, double windingOhms, int rectifierType) noexcept
{
    constexpr int points = 192;
    double e = 0.0;
    switch (rectifierType)
    {
        case 0: break;
        // The 3/2 power law is fixed by one point of the drop curve, here 0.225 A at 17 V.
        case 1: e = 0.225 / std::pow (17.0, 1.5); break;
        case 2: e = 0.225 / std::pow (44.0, 1.5); break;
        default: e = 0.125 / std::pow (60.0, 1.5); break;
    }

    const double rw = windingOhms;
    double sum = 0.0;
    for (int k = 0; k < points; ++k)
    {
        const double h = peakVolts * std::sin ((k + 0.5) * pi / points) - reservoirVolts;
        if (! (h > 0.0))
            continue;

        if (rectifierType == 0)
        {
            sum += std::max (0.0, h - 0.8) / (rw + 0.2);
            continue;
        }

        // The tube drop t solves t + rw * e * t^1.5 = h. Each limit leaves out one term of that
        // sum, so the start is not below the root, and Newton steps on this convex curve descend
        // to it.
        double t = std::min (h, std::pow (h / std::max (e * rw, 1.0e-9), 2.0 / 3.0));
        for (int i = 0; i < 12; ++i)
        {
            const double root = std::sqrt (t);
            t = std::max (0.0, t - (rw * e * t * root + t - h) / (1.5 * rw * e * root + 1.0));
        }
        sum += e * t * std::sqrt (t);
    }
    // Blocked angles added nothing but still count here, which makes this the mean over the whole
    // half period.
    return sum / points;
}

void CoupledSupply::prepare (const SupplySettings& parts, double plateVolts, double vs, double rs, double ex,
                             const SideAtScreen& sideAt, double (&vg2)[2])
{
    supply = parts;
    b0 = std::max (50.0, plateVolts);
    rd = std::max (1.0, supply.droppingOhms);
    tap = 1.0;
    const double draw = supply.preampAmps1 + supply.preampAmps2;

    SideIdle idle[2];
    for (int side = 0; side < 2; ++side)
    {
        vg2[side] = vs;
        idle[side] = sideAt (side, vs);
    }

    const double screenSum = idle[0].screen + idle[1].screen;
    const double needed = rs * 0.5 * screenSum + vs;
    // With b0 = 600, needed = 400 and 20 mA in total, r is 10000 ohms, so an rd of 100 stays and
    // the tap becomes (2 + 400) / 600 = 0.67. At 5000 ohms or less the tap stays 1 and rd is at
    // most raised.
    const double r = (b0 - needed) / std::max (screenSum + draw, 1.0e-9);
    if (r > 5000.0)
        tap = (rd * (screenSum + draw) + needed) / b0;
    else if (rd < r)
        rd = r;

    double node = b0;
    for (int round = 0; round < 12; ++round)
    {
        node = b0 * tap - (idle[0].screen + idle[1].screen + draw) * rd;
        for (int side = 0; side < 2; ++side)
        {
            const double ig2 = idle[side].screen;
            double v = vg2[side];
            // A Newton step on v = node - ig2 * rs that takes ig2 to grow as v^ex. The floor below
            // keeps v positive for the next division.
            v -= (ig2 * rs + v - node) / (rs * ex * ig2 / v + 1.0);
            v = std::max (0.05 * vs, std::min (v, node));
            vg2[side] = v;
            idle[side] = sideAt (side, v);
        }
    }

    s0 = std::max (1.0, node);
    p1Idle = std::max (0.3 * s0, s0 - draw * supply.preampOhms1);
    p2Idle = std::max (0.3 * s0, p1Idle - supply.preampAmps2 * supply.preampOhms2);
    // As conductances, the preamp loads draw less when their nodes sag.
    g1 = supply.preampAmps1 / p1Idle;
    g2 = supply.preampAmps2 / p2Idle;
    stageIdle = idle[0].plate + idle[1].plate + idle[0].screen + idle[1].screen;

    // The winding's peak voltage that holds the reservoir at the plate voltage at idle. The
    // screen branch is drawn through the tap, so its share counts with the tap ratio.
    const double load = idle[0].plate + idle[1].plate + (idle[0].screen + idle[1].screen + draw) * tap;
    const int type = supply.rectifierType;
    const double rw = supply.windingOhms;
    double lo = b0, hi = 3.0 * b0 + 100.0;
    for (int stepIndex = 0; stepIndex < 48; ++stepIndex)
    {
        const double mid = 0.5 * (lo + hi);
        if (averageRectifierCurrent (b0, mid, rw, type) < load)
            lo = mid;
        else
            hi = mid;
    }
    vpk = 0.5 * (lo + hi);

    // The table ends at the peak, where the current is 0, so a reservoir above the peak also reads
    // 0.
    rectifier.fill (rectifierPoints, 0.0, (rectifierPoints - 1) / vpk,
                    [&] (double v) { return averageRectifierCurrent (v, vpk, rw, type); });

    inverse.choke = supply.chokeHenry > 0.0 ? 1.0 / supply.chokeHenry : 0.0;
    inverse.dropping = 1.0 / rd;
    inverse.preampOhms1 = 1.0 / std::max (supply.preampOhms1, 1.0);
    inverse.preampOhms2 = 1.0 / std::max (supply.preampOhms2, 1.0);
    inverse.reservoir = 1.0 / std::max (supply.reservoirFarads, 1.0e-9);
    inverse.screenNode = 1.0 / std::max (supply.screenNodeFarads, 1.0e-9);
    inverse.preampFarads1 = 1.0 / std::max (supply.preampFarads1, 1.0e-9);
    inverse.preampFarads2 = 1.0 / std::max (supply.preampFarads2, 1.0e-9);

    reset();
}

void CoupledSupply::reset() noexcept
{
    b = b0;
    s = s0;
    p1 = p1Idle;
    p2 = p2Idle;
    // With a choke this current is a running state, so it must start at its idle value or the
    // screen node would drift after a reset.
    il = (b0 * tap - s0) / rd;
}

double CoupledSupply::supplySag() const noexcept
{
    return clamp01 (1.0 - p2 / p2Idle);
}

double CoupledSupply::powerSag() const noexcept
{
    return clamp01 (1.0 - b / b0);
}

} // namespace quarn::ampsim
