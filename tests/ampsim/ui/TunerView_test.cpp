/*
 * Checks the tuner display twice: first its pure layout and note names, then live readings from
 * synthesised plucked strings. In the second test samples go through the input module in blocks,
 * its tuner feed passes the pitch on, and the view picks it up when update is called, which
 * returns whether something visible changed. The feed's clock is a plain variable in the fixture,
 * so the timeout happens only when the test moves time on.
 */
#include <gtest/gtest.h>

#include "ampsim/input/InputModule.h"
#include "ampsim/ui/TunerView.h"
#include "plugins/ui/UiColours.h"
#include "support/GuitarSignal.h"
#include "support/Screenshots.h"
#include "support/StateHost.h"

#include <random>

namespace quarn::ampsim
{
namespace
{
using plugins::ui::UiColours;

juce::Colour col (juce::uint32 argb) { return juce::Colour (argb); }

TEST (TunerView, NoteNamesAndNeedleLayout)
{
    const std::pair<int, const char*> names[] = { { 60, "C4" }, { 69, "A4" }, { 70, "A#4" }, { 40, "E2" },
                                                  { 0, "C-1" }, { 127, "G9" } };
    for (const auto& [note, name] : names)
        EXPECT_EQ (TunerView::noteName (note), name);

    // With 45 px for 50 cents the needle moves 0.9 px per cent, and its left edge sits 2 px left
    // of its position. For 4.9 cents that is 99 + 4.41 - 2 = 101.41. The colour goes by the size
    // of the deviation: 4.9 is still good, while exactly 5 already counts as caution.
    struct Case
    {
        float cents;
        float needleX;
        juce::uint32 colour;
    };
    // 150 x 28: bar (52, 8, 94, 12), centre line at 99, needle travel 45 px each way.
    const Case cases[] = {
        { 0.0f, 97.0f, UiColours::good },       { 4.9f, 101.41f, UiColours::good },
        { -5.0f, 92.5f, UiColours::caution },   { 14.9f, 110.41f, UiColours::caution },
        { 19.6f, 114.64f, UiColours::warning }, { 50.0f, 142.0f, UiColours::warning },
        { -80.0f, 52.0f, UiColours::warning }, // clamped at -50
    };
    for (const auto& c : cases)
    {
        PitchReading r;
        r.valid = true;
        r.note = 69;
        r.cents = c.cents;
        const auto l = TunerView::layout ({ 0, 0, 150, 28 }, r);
        EXPECT_EQ (l.note, juce::Rectangle<int> (0, 0, 44, 28));
        EXPECT_EQ (l.bar, juce::Rectangle<int> (52, 8, 94, 12));
        EXPECT_EQ (l.centreX, 99);
        EXPECT_NEAR (l.needle.getX(), c.needleX, 0.01f) << c.cents;
        EXPECT_EQ (l.needle.getY(), 9.0f);
        EXPECT_EQ (l.needle.getHeight(), 10.0f);
        EXPECT_EQ (l.needleColour, col (c.colour)) << c.cents;
    }
    EXPECT_TRUE (TunerView::layout ({ 0, 0, 150, 28 }, {}).needle.isEmpty());
    // The bar would start at x 52, far beyond a width of 20, so its size must stop at zero instead
    // of going negative.
    const auto tiny = TunerView::layout ({ 0, 0, 20, 10 }, {});
    EXPECT_EQ (tiny.bar.getWidth(), 0);
    EXPECT_EQ (tiny.bar.getHeight(), 0);
    EXPECT_EQ (tiny.note.getWidth(), 20);
}

struct TunedInput
{
    InputModule input;
    // The lambda reaches input through this, so input is declared before host and destroyed after
    // it.
    test::StateHost host { [this] (auto& layout) { input.addParameters (layout); } };
    // Milliseconds, as read by the feed's clock.
    juce::uint32 now = 5000;

    TunedInput()
    {
        input.attachParameters (host.parameters());
        input.tunerFeed().setClock ([this] { return now; });
        input.prepare (48000.0, 512);
    }

    void play (std::vector<float> samples)
    {
        // Blocks stay within the 512 samples given to prepare. The last one may be shorter: 24000
        // samples make 46 full blocks and one of 448. The samples are processed in place, which is
        // why the vector is taken by value.
        for (size_t i = 0; i < samples.size(); i += 512)
        {
            float* channels[] = { samples.data() + i };
            input.process (juce::dsp::AudioBlock<float> (channels, 1, std::min<size_t> (512, samples.size() - i)));
        }
    }
};

std::vector<float> pluck (double hz, double seconds)
{
    std::vector<float> x ((size_t) (seconds * 48000.0), 0.0f);
    // The fixed seed gives the same string on each run, so the cent tolerances below stay
    // repeatable.
    std::mt19937 rng (7);
    test::addPluckedString (x, 48000.0, 0, hz, seconds, 2.5, 0.5f, rng);
    return x;
}

TEST (TunerView, PluckedStringsThroughTheInputDevice)
{
    test::ScopedPluginLookAndFeel lnf;
    TunedInput rig;
    TunerView view (rig.input.tunerFeed());
    view.setSize (150, 28);
    EXPECT_EQ (view.getTooltip(), "Tuner: note and deviation in cents (green = in tune)");

    auto idle = test::render (view);
    EXPECT_FALSE (view.update()); // nothing played: stays invalid, no repaint
    EXPECT_EQ (test::countPixels (idle, col (UiColours::good), 30), 0);
    EXPECT_GT (test::countPixels (idle, col (UiColours::textFaint), 40), 5); // "--"

    rig.play (pluck (440.0, 0.5));
    EXPECT_TRUE (view.update());
    ASSERT_TRUE (view.reading().valid);
    EXPECT_EQ (TunerView::noteName (view.reading().note), "A4");
    EXPECT_NEAR (view.reading().cents, 0.0f, 3.0f);
    auto a4 = test::screenshot (view, "tuner-a4", 2.0f, col (UiColours::background));
    const auto needle = test::boundsOfColour (a4, col (UiColours::good), 10);
    ASSERT_TRUE (needle.has_value());
    // The screenshot has scale 2, so the centre line at 99 lies at 198. The tolerance of 4 view
    // pixels covers the 3 cents allowed above, which move the needle by 2.7 px.
    EXPECT_NEAR (needle->getCentreX(), 2 * 99, 2 * 4);

    // The same note a little later, within half a cent: no repaint.
    EXPECT_FALSE (view.update());

    TunedInput sharp;
    TunerView sharpView (sharp.input.tunerFeed());
    sharpView.setSize (150, 28);
    sharp.play (pluck (445.0, 0.5));
    EXPECT_TRUE (sharpView.update());
    // 1200 * log2 (445 / 440) is about 19.6 cents.
    EXPECT_NEAR (sharpView.reading().cents, 19.6f, 3.0f);
    const auto warned = test::render (sharpView);
    EXPECT_GT (test::countPixels (warned, col (UiColours::warning), 10), 20);

    // After 600 ms without a valid reading the view shows "--" again.
    rig.play (std::vector<float> (9600, 0.0f));
    view.update(); // the windows still holding the note's end
    // One millisecond past the limit; the clock has stood still until here.
    rig.now += 601;
    EXPECT_TRUE (view.update());
    EXPECT_FALSE (view.reading().valid);
    EXPECT_EQ (test::countPixels (test::render (view), col (UiColours::good), 30), 0);
}

} // namespace
} // namespace quarn::ampsim
