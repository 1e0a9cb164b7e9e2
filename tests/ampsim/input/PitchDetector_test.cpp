#include <gtest/gtest.h>

#include "ampsim/input/PitchDetector.h"
#include "ampsim/input/TunerFeed.h"

#include <cmath>
#include <vector>

namespace quarn::ampsim
{
namespace
{
std::vector<float> sine (double hz, int n, float level = 0.5f, double rate = 48000.0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
    return x;
}

TEST (PitchDetector, ReadsNotesAndCentsAndRejectsWhatIsOutOfRange)
{
    PitchDetector detector;
    detector.prepare (48000.0, 4096, 30.0, 1200.0);
    EXPECT_EQ (detector.minimumLag(), 40u);
    EXPECT_EQ (detector.maximumLag(), 1600u);

    struct Case
    {
        double hz;
        float level;
        bool valid;
        int note;
        float cents;
    };
    const Case cases[] = {
        { 440.0, 0.5f, true, 69, 0.0f },
        { 445.0, 0.5f, true, 69, 19.56f },
        { 82.41, 0.5f, true, 40, 0.0f },  // low E
        { 1046.5, 0.5f, true, 84, 0.0f }, // C6
        { 29.0, 0.5f, false, 0, 0.0f },   // lag beyond the maximum
        { 25.0, 0.5f, false, 0, 0.0f },
        { 1300.0, 0.5f, false, 0, 0.0f }, // lag below the minimum
        { 1210.0, 0.5f, false, 0, 0.0f },
        { 31.0, 0.5f, true, 23, 7.4f },   // just inside the range
        { 1190.0, 0.5f, true, 86, 22.46f },
        { 440.0, 0.002f, false, 0, 0.0f }, // RMS 0.0014, under the level gate
    };
    for (const auto& c : cases)
    {
        const auto x = sine (c.hz, 4096, c.level);
        const auto r = detector.detect (x.data(), (int) x.size());
        EXPECT_EQ (r.valid, c.valid) << c.hz;
        if (! c.valid)
            continue;
        EXPECT_EQ (r.note, c.note) << c.hz;
        EXPECT_NEAR (r.cents, c.cents, 0.5f) << c.hz;
        EXPECT_NEAR (r.frequency, c.hz, c.hz * 0.0005) << c.hz;
    }

    const std::vector<float> silence (4096, 0.0f);
    EXPECT_FALSE (detector.detect (silence.data(), 4096).valid);
    EXPECT_FALSE (detector.detect (silence.data(), 100).valid); // shorter than the window

    // Exactly between A4 and A#4 rounds away from zero: A#4 at -50 cents.
    const auto half = PitchDetector::readingOf (440.0 * std::pow (2.0, 0.5 / 12.0));
    EXPECT_EQ (half.note, 70);
    EXPECT_NEAR (half.cents, -50.0f, 1e-3f);
}

struct FakeClock
{
    juce::uint32 now = 1000;
    std::function<juce::uint32()> function()
    {
        return [this] { return now; };
    }
};

TEST (TunerFeed, KeepsAReadingForSixHundredMillisecondsOfSilence)
{
    TunerFeed feed;
    FakeClock clock;
    feed.setClock (clock.function());
    feed.prepare (48000.0);
    EXPECT_FALSE (feed.poll().valid);

    const auto tone = sine (440.0, 8192);
    for (int i = 0; i < 8192; i += 512)
        feed.push (tone.data() + i, 512);
    auto r = feed.poll();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.note, 69);

    const std::vector<float> silence (8192, 0.0f);
    feed.push (silence.data(), (int) silence.size());
    EXPECT_TRUE (feed.poll().valid); // the windows still holding the tone's end read at 1000 ms
    clock.now += 600;
    EXPECT_TRUE (feed.poll().valid); // silence is no reading: the last one stays
    clock.now += 1;
    EXPECT_FALSE (feed.poll().valid);

    // A flood beyond the FIFO is dropped; analysis goes on with what arrived.
    const auto flood = sine (220.0, 40000);
    feed.push (flood.data(), (int) flood.size());
    EXPECT_EQ (feed.numReady(), TunerFeed::fifoSize - 1);
    r = feed.poll();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.note, 57);
    EXPECT_EQ (feed.numReady(), 0);
}

} // namespace
} // namespace quarn::ampsim
