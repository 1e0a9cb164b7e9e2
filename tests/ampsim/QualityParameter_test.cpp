/*
 * Checks how a raw parameter value becomes a quality from 0 to 2, with 1 for a missing value.
 */
#include <gtest/gtest.h>

#include "ampsim/QualityParameter.h"

#include <limits>

namespace quarn::ampsim
{
namespace
{
TEST (QualityParameter, EveryDeviceReadsTheSameQualityFromARawValue)
{
    EXPECT_EQ (playingQuality (nullptr), 1);

    // Finite values are truncated and clamped, so 1.9 gives 1 and 1.0e9 gives 2; infinity falls
    // back to 1 instead.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float raw;
        int quality;
    } cases[] = { { 0.0f, 0 }, { 1.0f, 1 }, { 2.0f, 2 }, { 1.9f, 1 }, { -3.0f, 0 }, { 3.0f, 2 },
                  { 1.0e9f, 2 }, { nan, 1 }, { inf, 1 }, { -inf, 1 } };
    for (const auto& c : cases)
    {
        const std::atomic<float> raw { c.raw };
        EXPECT_EQ (playingQuality (&raw), c.quality) << c.raw;
    }
}

} // namespace
} // namespace quarn::ampsim
