#include "AmpTestSupport.h"

#include "support/GuitarSignal.h"
#include "support/SoundMeasures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quarn::ampsim
{
namespace
{
constexpr double rate = 48000.0;

// Stepping through the factory channels at their default knobs, a player hears roughly
// the same loudness: every channel's RMS on the same guitar part lies within 4 dB of the
// channels' median.
TEST (AmpLevels, EveryFactoryChannelPlaysNearTheMedianLoudness)
{
    const auto phrase = test::guitarPhrase (rate, 7.15);
    test::AmpRig rig { 0, rate, 256 };
    const auto& models = rig.amp->models();
    struct Level
    {
        juce::String where;
        double db;
    };
    std::vector<Level> levels;
    for (int m = 0; m < rig.amp->customModelIndex(); ++m)
        for (int c = 0; c < (int) models[(size_t) m].channels.size(); ++c)
        {
            rig.set ("model", (float) m);
            rig.set ("channel", (float) c);
            rig.amp->prepare (rate, 256);
            const double db = test::decibels (test::rmsOf (rig.render (phrase)));
            levels.push_back ({ models[(size_t) m].id + " channel " + juce::String (c + 1), db });
            std::printf ("level %s: %.1f dBFS RMS\n", levels.back().where.toRawUTF8(), db);
        }

    std::vector<double> values;
    for (const auto& l : levels)
        values.push_back (l.db);
    const double middle = test::median (values);
    for (const auto& l : levels)
        EXPECT_NEAR (l.db, middle, 4.0) << l.where << " against the median " << middle;
}

} // namespace
} // namespace quarn::ampsim
