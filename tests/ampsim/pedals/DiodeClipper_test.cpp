/*
 * Checks the lookup table that stands in for a resistor feeding clipping diodes. tableFor() turns
 * a diode type, an arrangement and a series resistance into a stage, then builds the table from
 * it. The tests compare the table with reference voltages, probe its ends and beyond, and check
 * the ordering of diode types.
 */
#include "ampsim/pedals/DiodeClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quarn::ampsim
{
namespace
{

ClipperTable tableFor (int type, int arrangement, double ohms)
{
    ClipperTable t;
    t.build (setupClipperStage (type, arrangement, ohms));
    return t;
}

TEST (ClipperTable, SymmetricSiliconReferenceValues)
{
    const auto t = tableFor (0, 0, 2200.0);
    // The range of 24 V, from -12 to 12, divided by this step gives 2047 intervals, hence 2048
    // entries.
    EXPECT_NEAR (t.stepVolts(), 0.0117245f, 1.0e-7f);

    struct Case { float in, out; };
    const Case cases[] = { { 0.1f, 0.09995f }, { 0.5f, 0.42857f }, { 1.0f, 0.51532f }, { 2.0f, 0.56450f },
                           { 5.0f, 0.61507f }, { -1.0f, -0.51532f } };
    for (const auto& c : cases)
        EXPECT_NEAR (t.lookup (c.in), c.out, 6.0e-5f) << c.in;

    EXPECT_NEAR (t.entry (0), -0.65811f, 6.0e-5f);
    EXPECT_NEAR (t.entry (ClipperTable::size - 1), 0.65811f, 6.0e-5f);
}

TEST (ClipperTable, EndsAndNoExtrapolationBeyondTheRange)
{
    struct Case { int arrangement; float low, high; };
    // Arrangement 1 has two diodes in the negative direction. Its low end is slightly less than
    // twice 0.65811, because the larger drop leaves less current through the resistor.
    const Case cases[] = { { 0, -0.65811f, 0.65811f }, { 1, -1.31085f, 0.65811f } };
    for (const auto& c : cases)
    {
        const auto t = tableFor (0, c.arrangement, 2200.0);
        EXPECT_NEAR (t.lookup (-12.0f), c.low, 6.0e-5f) << c.arrangement;
        EXPECT_NEAR (t.lookup (12.0f), c.high, 6.0e-5f) << c.arrangement;
        // Inputs this large must be clamped before they become a table index, since converting an
        // out-of-range float to an integer is undefined.
        for (float beyond : { 12.5f, 100.0f, 1.0e30f, INFINITY })
        {
            EXPECT_EQ (t.lookup (beyond), t.lookup (12.0f)) << beyond;
            EXPECT_EQ (t.lookup (-beyond), t.lookup (-12.0f)) << beyond;
        }
        EXPECT_TRUE (std::isfinite (t.lookup (NAN)));
    }
}

TEST (ClipperTable, DiodeTypesAndArrangements)
{
    // Forward voltages grow germanium < silicon < MOSFET < LED; two in series
    // double the conduction voltage each way.
    const float ge = tableFor (1, 0, 2200.0).lookup (5.0f);
    const float si = tableFor (0, 0, 2200.0).lookup (5.0f);
    const float mos = tableFor (3, 0, 2200.0).lookup (5.0f);
    const float led = tableFor (2, 0, 2200.0).lookup (5.0f);
    EXPECT_LT (ge, si);
    EXPECT_LT (si, mos);
    EXPECT_LT (mos, led);
    EXPECT_EQ (tableFor (7, 0, 2200.0).lookup (5.0f), si); // unknown types are silicon

    const auto series = tableFor (0, 2, 2200.0);
    const auto single = tableFor (0, 0, 2200.0);
    // The factor is 1.8 and not 2 because two diodes leave less voltage across the resistor and so
    // carry less current.
    EXPECT_GT (series.lookup (5.0f), 1.8f * single.lookup (5.0f));
    EXPECT_LT (series.lookup (-5.0f), -1.8f * single.lookup (5.0f));

    const auto s = setupClipperStage (2, 1, 470.0);
    EXPECT_EQ (s.forwardCount, 1);
    EXPECT_EQ (s.reverseCount, 2);
    EXPECT_EQ (s.seriesOhms, 470.0);
    EXPECT_EQ (s.rangeVolts, 12.0);
    EXPECT_EQ (s.diode.saturationCurrent, ledClipperDiode.saturationCurrent);
}

} // namespace
} // namespace quarn::ampsim
