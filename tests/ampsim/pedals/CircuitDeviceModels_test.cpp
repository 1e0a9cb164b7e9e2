/*
 * Builds one-device netlists, takes the DeviceGroup out of a prepared solver and evaluates its
 * equations directly at chosen port voltages, with no signal run through the circuit. The broad
 * test sweeps voltage grids and compares the returned derivative rows with finite differences of
 * the returned currents. The edge-case tests pin closed-form or exact values at cutoffs, polarity
 * changes and curve ends. The fast exp, log and log1p routines and the photocell curve are called
 * without a netlist.
 */
#include <gtest/gtest.h>

#include "ampsim/pedals/CircuitDeviceEquations.h"
#include "ampsim/pedals/NetlistBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace quarn::ampsim
{
namespace
{
using test::NetlistBuilder;
using test::prepared;
using Point = std::array<double, 3>;

// currents[row] is the current of a port and rows[row][column] its derivative by the voltage of
// port column. Both start at zero, so entries that the evaluation does not write read as 0.
struct Evaluation
{
    double currents[3] {};
    double rows[3][3] {};
};

Evaluation evaluate (const DeviceGroup& g, const Point& p)
{
    Evaluation e;
    evaluateDeviceGroup (g, p.data(), e.currents, e.rows);
    return e;
}

// Both ends are included: range (-1.0, 1.0, 201) steps by 0.01. The count must be at least 2,
// because the step divides by count - 1.
std::vector<double> range (double from, double to, int count)
{
    std::vector<double> values;
    for (int k = 0; k < count; ++k)
        values.push_back (from + (to - from) * k / (count - 1));
    return values;
}

// Forms every combination of the three lists, the third varying fastest; 41 by 41 values give 1681
// points. The defaults pad missing ports with 0, so a one-port group needs just its first list.
std::vector<Point> grid (const std::vector<double>& first, const std::vector<double>& second = { 0.0 },
                         const std::vector<double>& third = { 0.0 })
{
    std::vector<Point> points;
    for (double a : first)
        for (double b : second)
            for (double c : third)
                points.push_back ({ a, b, c });
    return points;
}

// The group a one-device netlist produces, taken from a prepared solver.
DeviceGroup groupOf (CircuitNetlist net, int index = 0)
{
    auto solver = prepared (48000.0, std::move (net));
    // EXPECT instead of ASSERT, because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value. A failure here is recorded and the lookup below still runs.
    EXPECT_TRUE (solver->isSolvable());
    EXPECT_GT (solver->deviceGroupCount(), index);
    return solver->deviceGroup (index);
}

// The optional second diode lies the other way round across the same two nodes. Both end up in the
// group at index 0, which is why the pair's slope at 0 V is twice that of one diode.
CircuitNetlist diodeNet (DiodeModel model, bool pair)
{
    auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e3).diode (2, 0);
    if (pair)
        b.diode (0, 2);
    b.net.diodes.push_back (model);
    return b.build();
}

CircuitNetlist bjtNet (TransistorModel model)
{
    auto b = NetlistBuilder (4, 2).supply (3, 0, 9.0).resistor (3, 2, 1e3).resistor (3, 1, 1e5).bjt (2, 1, 0);
    b.net.transistors.push_back (model);
    return b.build();
}

// The input drives the gate. The group's first port is the gate-source voltage and its second the
// drain-source voltage, the order in which the grids and edge cases below give them.
CircuitNetlist jfetNet (JfetModel model)
{
    auto b = NetlistBuilder (4, 2).supply (3, 0, 9.0).resistor (3, 2, 1e3).input (1).jfet (2, 1, 0);
    b.net.jfets.push_back (model);
    return b.build();
}

CircuitNetlist otaNet (OtaModel model)
{
    auto b = NetlistBuilder (5, 3).input (1).resistor (1, 2, 1e3).resistor (2, 0, 1e3).resistor (3, 0, 1e4)
                 .supply (4, 0, 1.0).resistor (4, 0, 1e3).ota (2, 0, 3, 4);
    b.net.otas.push_back (model);
    return b.build();
}

TEST (CircuitDeviceModels, DerivativesAgreeWithFiniteDifferences)
{
    TransistorModel npn;
    npn.emission = 1.2;
    npn.leakage = 5e-7;
    npn.betaR = 5.0;
    TransistorModel pnp = npn;
    pnp.pnp = true;
    pnp.is = 2e-6;
    JfetModel nChannel;
    nChannel.lambda = 0.02;
    JfetModel pChannel = nChannel;
    pChannel.pChannel = true;
    pChannel.pinchOff = 2.5;
    // A gate saturation of 0 switches the gate current off, so its derivatives have to vanish too.
    JfetModel noGate = nChannel;
    noGate.gateSaturation = 0.0;
    OtaModel biasPin;
    OtaModel cell;
    cell.externalBias = true;
    cell.cellOhms = 1000.0;
    OtaModel tanhCell;
    tanhCell.externalBias = true;

    // The output is tied back to the minus input, which makes a follower.
    auto slewNet = [] {
        auto b = NetlistBuilder (3, 2).input (1).opAmp (1, 2, 2);
        b.net.opAmps.push_back ({ 1e5, false, 9.0, 0.0, 1e6, 1e6 });
        return b.build();
    };
    auto clampNet = [] {
        auto b = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e4).opAmp (2, 0, 2);
        b.net.opAmps.push_back ({ 1e5, true, 9.0, 0.0, 0.0, 0.0 });
        return b.build();
    };
    // The diode comes first and forms group 0, so the case list asks for group 1 to get the
    // photoresistor.
    auto photoNet = [] {
        auto b = NetlistBuilder (4, 3).input (1).resistor (1, 2, 1e3).diode (2, 0).supply (3, 0, 1.0).photoresistor (3, 0);
        b.net.diodes.push_back ({});
        b.net.photocells.push_back ({});
        return b.build();
    };

    struct Case
    {
        std::string name;
        DeviceGroup group;
        std::vector<Point> points;
        // Copied into the group before it is evaluated; the two OTA cases with an external bias
        // set it to 2e-4.
        double externalBias = 0.0;
    };
    // The p-channel gate range mirrors the n-channel one. The 53 drain voltages from -6 to 6
    // contain 0 exactly (-6 + 12 * 26 / 52), so the difference quotient there straddles the point
    // where drain and source swap roles.
    const std::vector<Case> cases {
        { "diode", groupOf (diodeNet ({}, false)), grid (range (-2.5, 2.6, 211)) },
        { "steep diode", groupOf (diodeNet ({ 1e-14, 1.0 }, false)), grid (range (-1.0, 1.3, 191)) },
        { "diode pair", groupOf (diodeNet ({}, true)), grid (range (-2.6, 2.6, 211)) },
        { "npn", groupOf (bjtNet (npn)), grid (range (-1.3, 1.3, 41), range (-1.3, 1.3, 41)) },
        { "pnp", groupOf (bjtNet (pnp)), grid (range (-1.1, 1.1, 41), range (-1.1, 1.1, 41)) },
        { "n-channel jfet", groupOf (jfetNet (nChannel)), grid (range (-4.0, 0.9, 37), range (-6.0, 6.0, 53)) },
        { "p-channel jfet", groupOf (jfetNet (pChannel)), grid (range (-0.9, 4.0, 37), range (-6.0, 6.0, 53)) },
        { "jfet without gate current", groupOf (jfetNet (noGate)), grid (range (-4.0, 0.9, 37), range (-6.0, 6.0, 53)) },
        { "slew-limited input stage", groupOf (slewNet()), grid (range (-1.0, 1.0, 201)) },
        { "rail clamp", groupOf (clampNet()), grid (range (-3.013, 12.0, 301)) },
        { "photoresistor", groupOf (photoNet(), 1), grid (range (-5.0, 5.0, 11)) },
        { "ota with bias pin", groupOf (otaNet (biasPin)), grid (range (-0.3, 0.3, 31), range (-0.5, 0.85, 41)) },
        { "ota with linear cell", groupOf (otaNet (cell)), grid (range (-0.3, 0.3, 31)), 2e-4 },
        { "ota with tanh cell", groupOf (otaNet (tanhCell)), grid (range (-0.3, 0.3, 61)), 2e-4 },
    };

    // Taken by value, because the list is const and the bias current is written into the group.
    for (auto c : cases)
    {
        c.group.externalBiasCurrent = c.externalBias;
        const int ports = c.group.portCount;
        for (const auto& point : c.points)
        {
            const auto at = evaluate (c.group, point);
            for (int column = 0; column < ports; ++column)
            {
                const double h = 1e-6;
                Point up = point, down = point;
                up[(size_t) column] += h;
                down[(size_t) column] -= h;
                const auto plus = evaluate (c.group, up), minus = evaluate (c.group, down);
                for (int row = 0; row < ports; ++row)
                {
                    const double fd = (plus.currents[row] - minus.currents[row]) / (2.0 * h);
                    const double analytic = at.rows[row][column];
                    const double scale = std::max (std::abs (fd), std::abs (analytic));
                    // The relative 1e-4 allows for the curvature that a central difference misses.
                    // Rounding of the currents, about 1e-16 of their size, grows by the division
                    // by 2h to about 1e-10 of the current, which the second term covers. The last
                    // term is a floor for slopes near zero.
                    const double tolerance = 1e-4 * scale + 1e-9 * std::abs (at.currents[row]) + 1e-13;
                    ASSERT_NEAR (analytic, fd, tolerance) << c.name << " d i" << row << " / d v" << column << " at ("
                                                          << point[0] << ", " << point[1] << ", " << point[2] << ")";
                }
            }
            // An infinite current would make the tolerance above infinite as well and let a wrong
            // derivative pass, so finiteness has its own check.
            for (int row = 0; row < ports; ++row)
                ASSERT_TRUE (std::isfinite (at.currents[row])) << c.name;
        }
    }
}

TEST (CircuitDeviceModels, ExpAndTanhHelpers)
{
    EXPECT_EQ (limitedExp (40.0), std::exp (40.0));
    // Above 40 the exponential goes on along its tangent: exp (40) * (1 + (41 - 40)) is twice exp
    // (40).
    EXPECT_DOUBLE_EQ (limitedExp (41.0), 2.0 * std::exp (40.0));
    EXPECT_DOUBLE_EQ (limitedExp (1.5), std::exp (1.5));
    // Clamping costs no accuracy here: 1 - tanh (19.5) is about 2.3e-17, less than half the
    // spacing of doubles just below 1.
    EXPECT_EQ (clampedTanh (19.5), 1.0);
    EXPECT_EQ (clampedTanh (-19.5), -1.0);
    EXPECT_NEAR (clampedTanh (0.3), std::tanh (0.3), 1e-15);
}

TEST (CircuitDeviceModels, FastExponentialWithinTwoUnitsInTheLastPlace)
{
    using equations::fastExp;
    double worst = 0.0;
    for (int k = -70000; k <= 70000; ++k)
    {
        const double x = k * 0.01 + 0.0037; // off the table's grid
        worst = std::max (worst, std::abs (fastExp (x) - std::exp (x)) / std::exp (x));
    }
    EXPECT_LT (worst, 2.5 * std::numeric_limits<double>::epsilon());

    EXPECT_EQ (fastExp (0.0), 1.0);
    // std::exp still gives about 1.2e-308 at -709 and 8.2e307 at 709. The fast version has cut off
    // to 0 and infinity by then, and these two lines fix that as its contract.
    EXPECT_EQ (fastExp (-709.0), 0.0);
    EXPECT_EQ (fastExp (709.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (fastExp (std::numeric_limits<double>::quiet_NaN())));
}

TEST (CircuitDeviceModels, FastLogarithmWithinTwoUnitsInTheLastPlace)
{
    using equations::fastLog;
    // Off the table's grid, over the whole normal range and closely around 1 (where the
    // bound is absolute).
    double worst = 0.0;
    // The first argument runs from about 1e-304 to 1e304, the second from 0.909 to 1.091. Dividing
    // by at least 1 keeps the measure usable where the logarithm itself goes to 0.
    for (int k = -70000; k <= 70000; ++k)
        for (double x : { std::exp (k * 0.01 + 0.0037), 1.0 + k * 1.3e-6 })
            worst = std::max (worst, std::abs (fastLog (x) - std::log (x)) / std::max (1.0, std::abs (std::log (x))));
    EXPECT_LT (worst, 2.5 * std::numeric_limits<double>::epsilon());

    constexpr double inf = std::numeric_limits<double>::infinity();
    const double smallest = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ (fastLog (1.0), 0.0);
    EXPECT_EQ (fastLog (0.0), -inf);
    EXPECT_EQ (fastLog (inf), inf);
    // A subnormal number has no implied leading bit, so its exponent field does not give its
    // magnitude as it does for normal numbers.
    EXPECT_EQ (fastLog (smallest), std::log (smallest));
    EXPECT_TRUE (std::isnan (fastLog (-1.0)));
    EXPECT_TRUE (std::isnan (fastLog (std::numeric_limits<double>::quiet_NaN())));
}

TEST (CircuitDeviceModels, FastLog1pWithinTwoUnitsInTheLastPlace)
{
    using equations::FastMath;
    // From far below one unit in the last place of 1 (where 1 + x rounds to 1) to far
    // above 1, and closely around 2^-26 (where the series gives way).
    double worst = 0.0;
    for (int k = -70000; k <= 70000; ++k)
        for (double x : { std::exp (k * 0.01 + 0.0037), 0x1p-26 + k * 1e-13 })
            worst = std::max (worst, std::abs (FastMath::log1p (x) - std::log1p (x)) / std::max (1.0, std::abs (std::log1p (x))));
    EXPECT_LT (worst, 2.5 * std::numeric_limits<double>::epsilon());

    // Tiny, negative and not finite arguments.
    EXPECT_EQ (FastMath::log1p (0.0), 0.0);
    // Computing log (1 + x) would give 0 here, since 1 + 1e-300 rounds to 1.
    EXPECT_EQ (FastMath::log1p (1e-300), 1e-300);
    EXPECT_EQ (FastMath::log1p (-0.5), std::log1p (-0.5));
    EXPECT_EQ (FastMath::log1p (-1.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (FastMath::log1p (std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE (std::isnan (FastMath::log1p (std::numeric_limits<double>::quiet_NaN())));
}

TEST (CircuitDeviceModels, JunctionEdgeCases)
{
    const DiodeModel model;
    const auto diode = groupOf (diodeNet (model, false));
    const auto reverse = evaluate (diode, { -2.0, 0.0, 0.0 });
    // A plain exponential would leave a tiny positive slope at -2 V. The exact comparisons require
    // that it is dropped altogether, leaving -is and a slope of 0.
    EXPECT_EQ (reverse.currents[0], -model.is);
    EXPECT_EQ (reverse.rows[0][0], 0.0);

    const auto pair = groupOf (diodeNet (model, true));
    const auto zero = evaluate (pair, { 0.0, 0.0, 0.0 });
    EXPECT_EQ (zero.currents[0], 0.0);
    // The two opposed diodes carry 2 * is * sinh (v / (n * Vt)), whose slope at 0 is 2 * is / (n *
    // Vt).
    EXPECT_DOUBLE_EQ (zero.rows[0][0], 2.0 * model.is / (model.emission * solverThermalVoltage));

    // A PNP with its base 0.6 V below its emitter conducts like an NPN with every current reversed.
    TransistorModel n;
    TransistorModel p = n;
    p.pnp = true;
    const auto npn = evaluate (groupOf (bjtNet (n)), { 0.6, -2.0, 0.0 });
    const auto pnp = evaluate (groupOf (bjtNet (p)), { -0.6, 2.0, 0.0 });
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_DOUBLE_EQ (pnp.currents[k], -npn.currents[k]);
        // Voltage and current both change sign, and the two signs cancel in the derivative, so
        // these entries are equal, not opposite.
        for (int c = 0; c < 2; ++c)
            EXPECT_DOUBLE_EQ (pnp.rows[k][c], npn.rows[k][c]);
    }
    // Guards against a comparison of two transistors that do not conduct.
    EXPECT_GT (npn.currents[0], 1e-4);
}

TEST (CircuitDeviceModels, JfetEdgeCases)
{
    JfetModel model;
    // Without lambda the saturated drain current does not depend on the drain voltage, hence the
    // slope of exactly 0 below.
    model.lambda = 0.0;
    model.gateSaturation = 0.0;
    const auto jfet = groupOf (jfetNet (model));
    const auto saturated = evaluate (jfet, { -1.0, 5.0, 0.0 });
    EXPECT_EQ (saturated.rows[1][1], 0.0);
    const double beta = model.idss / (model.pinchOff * model.pinchOff);
    // The factor 2.0 is the overdrive, gate voltage plus pinch-off voltage: -1 + 3 with the
    // default pinch-off. The 5 V at the drain exceed it, so the device is saturated.
    EXPECT_DOUBLE_EQ (saturated.currents[1], beta * 2.0 * 2.0);
    for (double vgs : { -1.0, 1.0 })
        EXPECT_EQ (evaluate (jfet, { vgs, 0.5, 0.0 }).currents[0], 0.0);
    // Drain and source swap roles when vds is negative.
    const auto forward = evaluate (jfet, { -1.0, 0.5, 0.0 });
    // Seen from the drain the gate is at -1.5 - (-0.5) = -1.0 V, the same as the gate-source
    // voltage of the forward case.
    const auto backward = evaluate (jfet, { -1.5, -0.5, 0.0 });
    EXPECT_NEAR (backward.currents[1], -forward.currents[1], 1e-15);
}

TEST (CircuitDeviceModels, RailClampOtaAndPhotocellEdgeCases)
{
    auto clampNet = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e4).opAmp (2, 0, 2);
    clampNet.net.opAmps.push_back ({ 1e5, true, 9.0, 1.0, 0.0, 0.0 });
    auto solver = prepared (48000.0, clampNet.build());
    // Searched by type, so the test does not depend on the order of the groups; -1 means none was
    // found.
    int clampGroup = -1;
    for (int g = 0; g < solver->deviceGroupCount(); ++g)
        if (solver->deviceGroup (g).type == groupRailClamp)
            clampGroup = g;
    ASSERT_GE (clampGroup, 0);
    const auto& clamp = solver->deviceGroup (clampGroup);
    // The values fit g * s * log (1 + exp ((v - 9) / s)) with g = 0.1 and s = 0.05, and its mirror
    // image at 1 V. On a rail the exponential is 1, which leaves 0.005 * log (2).
    EXPECT_NEAR (evaluate (clamp, { 9.0, 0.0, 0.0 }).currents[0], 0.005 * std::log (2.0), 1e-12);
    EXPECT_NEAR (evaluate (clamp, { 1.0, 0.0, 0.0 }).currents[0], -0.005 * std::log (2.0), 1e-12);
    EXPECT_NEAR (evaluate (clamp, { 5.0, 0.0, 0.0 }).currents[0], 0.0, 1e-15);
    EXPECT_NEAR (evaluate (clamp, { 10.0, 0.0, 0.0 }).rows[0][0], 0.1, 1e-9);
    // Two volts above the rail the slope differs from 0.1 by a factor of exp (-40), too little for
    // a double to show.
    EXPECT_EQ (evaluate (clamp, { 11.0, 0.0, 0.0 }).rows[0][0], 0.1);

    const auto ota = groupOf (otaNet ({}));
    const auto below = evaluate (ota, { 0.1, -0.3, 0.0 });
    // With the bias port below 0 V just the bias current remains, although the input port is at
    // 0.1 V.
    EXPECT_LT (below.currents[1], 0.0);
    EXPECT_EQ (below.currents[2], 0.0);
    EXPECT_EQ (below.currents[0], 0.0);

    struct Case { std::vector<std::pair<double, double>> curve; double light; double expected; };
    const std::vector<std::pair<double, double>> twoPoints { { 1e-3, 1e4 }, { 1e-2, 1e3 } };
    // A single point makes no curve and gives 1e7. Interpolation is linear in the logarithms: the
    // geometric mean of 1e-3 and 1e-2 gives that of 1e4 and 1e3. Below the first point its segment
    // is extended, so 1e-4 gives 1e5, but 1e-8 would give 1e9 and is held at 1e7. Above the last
    // point the last value stays. Two points at the same light have no slope, so the first value
    // is held below them.
    const Case cases[] = {
        { { { 1e-3, 5e3 } }, 1e-3, 1e7 },
        { twoPoints, std::sqrt (1e-5), std::sqrt (1e7) },
        { twoPoints, 1e-4, 1e5 },
        { twoPoints, 1e-8, 1e7 },
        { twoPoints, 5e-2, 1e3 },
        { twoPoints, 0.0, 1e7 },
        { twoPoints, -1.0, 1e7 },
        { { { 1e-3, 2e3 }, { 1e-2, 2e3 }, { 1e-1, 100.0 } }, 4e-3, 2e3 },
        { { { 1e-3, 2e3 }, { 1e-3, 1e3 }, { 1e-1, 100.0 } }, 5e-4, 2e3 },
    };
    for (const auto& c : cases)
    {
        PhotocellModel model;
        model.curve = c.curve;
        // Compared as a ratio, because the expected values run from 1e3 to 1e7 and need a relative
        // tolerance.
        EXPECT_NEAR (photocellResistance (model, c.light) / c.expected, 1.0, 1e-9) << c.light;
    }
}
} // namespace
} // namespace quarn::ampsim
