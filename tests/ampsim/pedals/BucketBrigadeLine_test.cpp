#include <gtest/gtest.h>

#include "ampsim/pedals/BucketBrigadeLine.h"

#include <cmath>
#include <limits>

namespace quarn::ampsim
{
namespace
{
BucketBrigadeLine preparedLine (int stages, double sampleRate = 48000.0, double gain = 1.0)
{
    BucketBrigadeLine line;
    line.prepare (sampleRate, { stages, 0.0, 9.0, gain });
    return line;
}

TEST (BucketBrigadeLine, CellCountsAndRestingOutput)
{
    for (auto [stages, cells] : { std::pair { 1024, 512 }, { 0, 1 }, { 1, 1 }, { 3, 1 }, { 7, 3 } })
        EXPECT_EQ (preparedLine (stages).cellCount(), cells) << stages;

    BucketBrigadeLine unprepared;
    EXPECT_EQ (unprepared.process (1.0, 48000.0), 0.0);

    // Right after prepare the line holds the middle of its range times the gain.
    auto line = preparedLine (1024, 48000.0, 0.8);
    EXPECT_DOUBLE_EQ (line.process (2.0, 0.0), 4.5 * 0.8);
    EXPECT_DOUBLE_EQ (line.process (2.0, -5.0), 4.5 * 0.8) << "a negative clock writes nothing";
}

TEST (BucketBrigadeLine, AValueReachesTheOutputAfterCellCountEdges)
{
    // One clock edge per sample, at each sample's end: the value written at edge 0
    // is half of the output set at edge 512 and half of the one set at edge 513,
    // which samples 513 and 514 return (a sample returns the output held before
    // its own edge).
    auto line = preparedLine (1024);
    line.fill (0.0);
    const double clock = 48000.0;
    std::vector<double> out;
    out.push_back (line.process (1.0, clock)); // the previous input is 0: the edge at the sample's end writes 1
    for (int n = 1; n < 520; ++n)
        out.push_back (line.process (0.0, clock));

    for (int n = 0; n < 520; ++n)
    {
        const double expected = (n == 513 || n == 514) ? 0.5 : 0.0;
        EXPECT_NEAR (out[(size_t) n], expected, 1e-12) << n;
    }
}

TEST (BucketBrigadeLine, FastClocksAverageAndInputsAreClamped)
{
    // Four edges per sample into an 8-cell line: the output averages the held values.
    auto line = preparedLine (16);
    line.fill (0.0);
    const double first = line.process (8.0, 4.0 * 48000.0);
    EXPECT_EQ (first, 0.0) << "the written values have not come through yet";
    line.process (8.0, 4.0 * 48000.0);
    // Third sample: the first sample's ramp 2, 4, 6, 8 arrives. Its edges at 1/4,
    // 1/2, 3/4 and 1 set outputs of 1, 3, 5 and 7, so the four quarters hold 0, 1, 3, 5.
    EXPECT_NEAR (line.process (8.0, 4.0 * 48000.0), 0.25 * (0.0 + 1.0 + 3.0 + 5.0), 1e-12);
    for (int n = 0; n < 10; ++n)
        line.process (8.0, 4.0 * 48000.0);
    EXPECT_NEAR (line.process (8.0, 4.0 * 48000.0), 8.0, 1e-12);

    // Above the range's top the cells store the top.
    for (int n = 0; n < 10; ++n)
        line.process (20.0, 4.0 * 48000.0);
    EXPECT_NEAR (line.process (20.0, 4.0 * 48000.0), 9.0, 1e-12);

    line.setRange (5.0, 1.0);
    EXPECT_EQ (line.low(), 1.0);
    EXPECT_EQ (line.high(), 5.0);
}

TEST (BucketBrigadeLine, AbsurdClocksStayBounded)
{
    // A clock that is not finite stops the line; one beyond an edge per cell and
    // sample is held there, so a sample never loops more than the cell count.
    auto line = preparedLine (1024);
    line.fill (1.0);
    for (double clock : { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_DOUBLE_EQ (line.process (3.0, clock), 1.0);

    line.fill (1.0);
    const double out = line.process (3.0, 1e300);
    EXPECT_TRUE (std::isfinite (out));
    // At most 512 edges a sample: after a few samples every cell holds the input.
    for (int n = 0; n < 3; ++n)
        line.process (3.0, 1e300);
    EXPECT_NEAR (line.process (3.0, 1e300), 3.0, 1e-9);

    EXPECT_TRUE (std::isfinite (line.process (std::numeric_limits<double>::quiet_NaN(), 48000.0)));
}

TEST (ClockFrequency, FormulasOfTheOscillatorAndTheDrives)
{
    ClockSpec plain;
    // start = max(-0.6, 0 - 0.6) = -0.6; charge = R C ln((9 + 0.6) / (9 - 4.5)).
    const double charge = 150000.0 * 4.7e-11 * std::log (9.6 / 4.5);
    EXPECT_NEAR (clockFrequency (plain, 0.0), 0.5 / (charge + 3e-7), 1e-6);
    // A start at or above the threshold leaves only the reset time.
    EXPECT_NEAR (clockFrequency (plain, 6.0), 0.5 / 3e-7, 1e-3);

    ClockSpec current;
    current.current = CurrentDriveSpec {};
    const double amps = (4.5 - 1.0) / 4700.0;
    EXPECT_NEAR (clockFrequency (current, 1.0), 0.5 / (4.7e-11 * 3.4 / amps + 2e-7), 1e-6);
    // At the sense voltage the current is the 1 nA floor: a very slow clock, no division by 0.
    EXPECT_NEAR (clockFrequency (current, 4.5), 0.5 / (4.7e-11 * 3.4 / 1e-9 + 2e-7), 1e-9);

    ClockSpec resistance;
    resistance.resistance = ResistanceDriveSpec {};
    resistance.current = CurrentDriveSpec {}; // the resistance drive wins
    const double ohms = (1.0 - 0.25) * 1.0 / 0.25;
    EXPECT_NEAR (clockFrequency (resistance, 0.25), 0.5 / (ohms * 1.91 * 1e-10 + 1.32e-6), 1e-6);
    EXPECT_NEAR (clockFrequency (resistance, 2.0), 0.5 / 1.32e-6, 1e-3) << "above the test voltage R is 0";

    // A half period of 0 would be an infinite clock: it reads as 0.
    ClockSpec zero;
    zero.resetSeconds = 0.0;
    EXPECT_EQ (clockFrequency (zero, 6.0), 0.0);
    ClockSpec nan;
    nan.chargeOhms = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (clockFrequency (nan, 0.0), 0.0);
}
} // namespace
} // namespace quarn::ampsim
