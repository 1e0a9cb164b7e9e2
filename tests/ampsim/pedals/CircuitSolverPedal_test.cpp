/*
 * Checks a germanium fuzz circuit first at rest, then playing one second of a decaying tone at 96
 * kHz. The node voltages are read before any sample runs, so they show the bias point alone.
 */
#include <gtest/gtest.h>

#include "ampsim/pedals/ExampleCircuits.h"
#include "ampsim/pedals/NetlistBuilder.h"

#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
TEST (CircuitSolverPedal, GermaniumFuzzBiasesAndPlays)
{
    const double fs = 96000.0;
    auto solver = test::prepared (fs, test::roundFuzzWithGuitar());
    ASSERT_TRUE (solver->isSolvable());
    // With ramp samples left, the supplies would still be rising and the voltages read below would
    // not be the resting ones.
    EXPECT_EQ (solver->rampSamplesLeft(), 0) << "the operating point converged";
    EXPECT_EQ (solver->solveBlockCount(), 1);
    EXPECT_EQ (solver->portCount(), 4);

    // Positive ground: every node sits between the -9 V rail and ground.
    for (int node = 1; node < 14; ++node)
    {
        EXPECT_LE (solver->nodeVoltage (node), 1e-6) << node;
        EXPECT_GE (solver->nodeVoltage (node), -9.0 - 1e-6) << node;
    }
    // Q2 conducts: its collector sits well inside the rails.
    EXPECT_LT (solver->nodeVoltage (6), -0.5);
    EXPECT_GT (solver->nodeVoltage (6), -8.5);

    const float controls[6] = { 1.0f, 0.7f, 0.5f, 0.5f, 0.5f, 1.0f };
    solver->setControls (controls);
    ASSERT_TRUE (solver->isSolvable());

    int failed = 0;
    double peak = 0.0, sum = 0.0;
    const int samples = (int) fs;
    for (int n = 0; n < samples; ++n)
    {
        const double t = n / fs;
        // The level falls from 0.3 to about 0.04 (0.3 x e^-2) over the second, so loud and quiet
        // playing both have to converge.
        const double x = 0.3 * std::sin (2.0 * std::numbers::pi * 196.0 * t) * std::exp (-2.0 * t);
        const double y = solver->processSample ({ &x, 1 });
        ASSERT_TRUE (std::isfinite (y)) << n;
        failed += solver->lastSampleConverged() ? 0 : 1;
        // Skips the first 9600 samples (0.1 s), so that the start-up transient counts towards
        // neither peak nor mean.
        if (n > samples / 10)
        {
            peak = std::max (peak, std::abs (y));
            sum += y;
        }
    }
    EXPECT_EQ (failed, 0);
    EXPECT_GT (peak, 0.05);
    EXPECT_LT (peak, 9.0);
    // The limit scales with the peak: at 1 V peak, the mean may be at most 50 mV off zero.
    EXPECT_LT (std::abs (sum / (0.9 * samples)), 0.05 * peak) << "the output is AC coupled";
}
} // namespace
} // namespace quarn::ampsim
