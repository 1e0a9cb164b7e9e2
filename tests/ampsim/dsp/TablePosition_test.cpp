/*
 * Checks that `tablePosition` turns NaN, infinite, huge, negative and ordinary inputs into an
 * index and a fraction that stay within the table, for float and double.
 */
#include <gtest/gtest.h>

#include "ampsim/dsp/TablePosition.h"

#include <limits>

namespace quarn::ampsim::dsp
{
namespace
{
template <typename T>
void checkPositions (T maxPosition)
{
    // NaN and negative inputs land on 0, too large ones on the maximum: 1022.999 gives index 1022
    // and fraction 0.999. Converting NaN or 1e30 straight to int is undefined in C++, so the
    // limits must apply first.
    const struct
    {
        T in;
        int index;
        T fraction;
    } cases[] = {
        { std::numeric_limits<T>::quiet_NaN(), 0, T (0) },
        { -std::numeric_limits<T>::quiet_NaN(), 0, T (0) },
        { std::numeric_limits<T>::infinity(), static_cast<int> (maxPosition), maxPosition - static_cast<int> (maxPosition) },
        { -std::numeric_limits<T>::infinity(), 0, T (0) },
        { T (1e30), static_cast<int> (maxPosition), maxPosition - static_cast<int> (maxPosition) },
        { T (-1e30), 0, T (0) },
        { T (-0.25), 0, T (0) },
        { T (2.5), 2, T (0.5) },
        { T (0), 0, T (0) },
    };
    for (const auto& c : cases)
    {
        const auto p = tablePosition (c.in, maxPosition);
        EXPECT_EQ (p.index, c.index) << c.in;
        EXPECT_NEAR (p.fraction, c.fraction, T (1e-4)) << c.in;
        EXPECT_GE (p.fraction, T (0));
        EXPECT_LT (p.fraction, T (1));
    }
}

TEST (TablePosition, StaysInsideTheTableForNonFiniteAndHugeInputs)
{
    checkPositions<float> (1023.0f);
    checkPositions<float> (1022.999f);
    checkPositions<double> (4094.999999);
}
} // namespace
} // namespace quarn::ampsim::dsp
