#include <gtest/gtest.h>

#include "ampsim/ui/ZoomTransition.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"

namespace quarn::ampsim
{
namespace
{
TEST (ZoomTransition, TargetsOutsideOrTooSmallUseTheCentredThirtyPercent)
{
    const juce::Rectangle<float> overlay (0.0f, 0.0f, 1000.0f, 600.0f);
    const auto fallback = juce::Rectangle<float> (350.0f, 210.0f, 300.0f, 180.0f);

    struct Case
    {
        juce::Rectangle<float> target, expected;
    };
    const Case cases[] = {
        { { 100.0f, 50.0f, 92.0f, 84.0f }, { 100.0f, 50.0f, 92.0f, 84.0f } },
        { { 980.0f, 50.0f, 92.0f, 84.0f }, fallback },          // only 20 px inside
        { { 2000.0f, 50.0f, 92.0f, 84.0f }, fallback },         // outside
        { { 100.0f, 50.0f, 23.0f, 84.0f }, fallback },          // too narrow
        { { -40.0f, -20.0f, 100.0f, 60.0f }, { 0.0f, 0.0f, 60.0f, 40.0f } }, // clipped to the overlay
    };
    for (const auto& c : cases)
        EXPECT_EQ (ZoomTransition::effectiveTarget (c.target, overlay), c.expected) << c.target.toString();
}

TEST (ZoomTransition, FramesRunThroughTheTarget)
{
    const juce::Rectangle<float> target (100.0f, 50.0f, 200.0f, 120.0f);
    const juce::Point<float> size (1000.0f, 600.0f);

    // Zooming in at the start: the old view whole and opaque, the new one in the target.
    auto f = ZoomTransition::frameAt (0.0, true, target, size, size);
    EXPECT_EQ (f.outer, juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 600.0f));
    EXPECT_FLOAT_EQ (f.outerOpacity, 1.0f);
    EXPECT_EQ (f.inner, juce::Rectangle<float> (100.0f, 50.0f, 200.0f, 120.0f));
    EXPECT_FLOAT_EQ (f.innerOpacity, 0.0f);

    // Half way (smooth 0.5): the old view at 0.3, the new one at 0.65.
    f = ZoomTransition::frameAt (0.5, true, target, size, size);
    EXPECT_FLOAT_EQ (f.outerOpacity, 0.3f);
    EXPECT_FLOAT_EQ (f.innerOpacity, 0.65f);
    EXPECT_FLOAT_EQ (f.inner.getX(), 50.0f);
    EXPECT_FLOAT_EQ (f.inner.getWidth(), 600.0f);
    EXPECT_FLOAT_EQ (f.outer.getX(), -250.0f); // -px * s = -500 at the end, half of it now
    EXPECT_FLOAT_EQ (f.outer.getWidth(), 3000.0f);

    // Zooming out starts where zooming in ends and ends where it starts.
    const auto outStart = ZoomTransition::frameAt (0.0, false, target, size, size);
    const auto inEnd = ZoomTransition::frameAt (1.0, true, target, size, size);
    EXPECT_EQ (outStart.outer, inEnd.outer);
    EXPECT_EQ (outStart.inner, inEnd.inner);
    EXPECT_FLOAT_EQ (outStart.innerOpacity, 1.0f);
    EXPECT_FLOAT_EQ (outStart.outerOpacity, 0.0f);
    const auto outEnd = ZoomTransition::frameAt (1.0, false, target, size, size);
    EXPECT_FLOAT_EQ (outEnd.outerOpacity, 1.0f);
    EXPECT_FLOAT_EQ (outEnd.innerOpacity, 0.0f);
    EXPECT_EQ (outEnd.inner, target);
}

TEST (ZoomTransition, RunsOverTheBodyAndHidesWhenDone)
{
    juce::Component parent;
    parent.setSize (800, 500);
    ZoomTransition zoom;
    parent.addChildComponent (zoom);
    EXPECT_FALSE (zoom.isVisible());
    EXPECT_DOUBLE_EQ (zoom.progress(), 1.0);

    juce::Image before (juce::Image::ARGB, 800, 460, true), after (juce::Image::ARGB, 800, 460, true);
    before.clear (before.getBounds(), juce::Colours::red);
    after.clear (after.getBounds(), juce::Colours::blue);
    zoom.start (before, after, { 0, 40, 800, 460 }, { 100, 60, 92, 84 }, true);
    EXPECT_TRUE (zoom.isRunning());
    EXPECT_TRUE (zoom.isVisible());
    bool self = false, children = true;
    zoom.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self); // clicks during the animation do not reach the views below
    EXPECT_FALSE (children);
    EXPECT_EQ (zoom.getTarget(), juce::Rectangle<float> (100.0f, 20.0f, 92.0f, 84.0f));

    zoom.setProgress (0.5);
    const auto image = quarn::test::screenshot (zoom, "zoom-transition-half");
    // The new view (blue, 0.65) over the old (red, 0.3) over the background.
    const auto mixed = quarn::test::pixel (image, 400, 230);
    EXPECT_GT (mixed.getBlue(), mixed.getRed());
    EXPECT_GT (mixed.getRed(), 20); // blue alone over the background would leave about 9

    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_FALSE (zoom.isRunning());
    EXPECT_FALSE (zoom.isVisible());
    EXPECT_DOUBLE_EQ (zoom.progress(), 1.0);
}

} // namespace
} // namespace quarn::ampsim
