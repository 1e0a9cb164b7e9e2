/*
 * Checks how an icon button places and colours its icon, and that the icon paths fit the space
 * they are given. The icons are drawn in a unit square, which iconTransform maps into the button,
 * so a path that leaves the square would leave its inset too. The colour rule is tested twice, as
 * a plain function and by counting pixels of a rendered button. The last test also draws the icons
 * side by side into one picture.
 */
#include <gtest/gtest.h>

#include "support/Screenshots.h"

#include "plugins/ui/IconButton.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
juce::Colour col (juce::uint32 argb) { return juce::Colour (argb); }

TEST (IconButton, IconIsInsetByAFifthOfTheWidthOnBothAxes)
{
    struct Case
    {
        juce::Rectangle<float> bounds;
        juce::Rectangle<float> icon; // where the unit square lands
    };
    // The inset is 0.2 of the width on all four sides. For the second case that is 4 px: x 10 + 4,
    // y 5 + 4, width 20 - 8 and height 40 - 8. In the third it is 8 px, and 10 - 16 would be
    // negative.
    const Case cases[] = {
        { { 0, 0, 30, 30 }, { 6, 6, 18, 18 } },
        { { 10, 5, 20, 40 }, { 14, 9, 12, 32 } }, // taller than wide: stretched to height - 0.4 w
        { { 0, 0, 40, 10 }, { 8, 8, 24, 0 } },    // too flat: height clamped at 0
    };
    for (const auto& c : cases)
    {
        const auto t = IconButton::iconTransform (c.bounds);
        juce::Point<float> a (0, 0), b (1, 1);
        a.applyTransform (t);
        b.applyTransform (t);
        // The rectangle is made from two corners in either order, so a height of -6 would show up
        // as a box 6 px tall starting at y 2, not as an empty one at y 8.
        EXPECT_EQ (juce::Rectangle<float> (a, b), c.icon) << c.bounds.toString();
    }
}

TEST (IconButton, StrokeColourFollowsEnablementThenToggle)
{
    // The arguments are enabled, then toggled. Being disabled wins: the third case is toggled and
    // still faint.
    EXPECT_EQ (IconButton::strokeColour (true, false), col (UiColours::textDim));
    EXPECT_EQ (IconButton::strokeColour (true, true), col (UiColours::accent));
    EXPECT_EQ (IconButton::strokeColour (false, true), col (UiColours::textFaint));

    IconButton save (icons::save(), "Save preset");
    EXPECT_EQ (save.getName(), "Save preset");
    EXPECT_EQ (save.getButtonText(), "Save preset");
    EXPECT_EQ (save.getTooltip(), "Save preset");
    EXPECT_FALSE (save.getClickingTogglesState());

    // A disabled toggled button is faint, not accented; the owner sets the state
    // of one that does not toggle on click.
    IconButton live (icons::live(), "Live", true);
    EXPECT_TRUE (live.getClickingTogglesState());
    live.setSize (28, 28);
    live.setToggleState (true, juce::dontSendNotification);
    // Counted before the button is disabled, so the zero further down shows that the accent went
    // away and not that it was never drawn.
    EXPECT_GT (test::countPixels (test::render (live), col (UiColours::accent), 40), 10);
    live.setEnabled (false);
    const auto image = test::render (live);
    EXPECT_EQ (test::countPixels (image, col (UiColours::accent), 40), 0);
    EXPECT_GT (test::countPixels (image, col (UiColours::textFaint), 40), 10);
}

TEST (IconButton, EveryIconStaysInTheUnitSquare)
{
    const std::pair<const char*, juce::Path> all[] = {
        { "back", icons::back() },         { "folder", icons::folder() },     { "live", icons::live() },
        { "play", icons::play() },         { "save", icons::save() },         { "sliders", icons::sliders() },
        { "trash", icons::trash() },       { "undo", icons::undo() },         { "row", icons::row() },
        { "graph", icons::graph() },       { "frontPanel", icons::frontPanel() }, { "circuit", icons::circuit() },
        { "compare", icons::compare() },   { "reset", icons::reset() },       { "fit", icons::fit() },
        { "zoomIn", icons::zoom (true) },  { "zoomOut", icons::zoom (false) }, { "chassis", icons::chassis() },
    };
    // One 36 px cell for each entry, 648 px for these 18. The width follows the table, so a new
    // icon needs only its entry.
    juce::Image sheet (juce::Image::ARGB, 36 * (int) std::size (all), 36, true);
    juce::Graphics g (sheet);
    g.fillAll (col (UiColours::background));
    int i = 0;
    for (const auto& [name, path] : all)
    {
        EXPECT_FALSE (path.isEmpty()) << name;
        const auto b = path.getBounds();
        // The small margin allows for float rounding in the path coordinates.
        EXPECT_GE (b.getX(), -1e-4f) << name;
        EXPECT_GE (b.getY(), -1e-4f) << name;
        EXPECT_LE (b.getRight(), 1.0001f) << name;
        EXPECT_LE (b.getBottom(), 1.0001f) << name;
        g.setColour (col (UiColours::textDim));
        // The transform is applied before the stroke, so lines stay 1.6 px wide whatever the
        // scale. The i++ moves on to the next cell.
        g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      IconButton::iconTransform (juce::Rectangle<float> (36.0f * (float) i++, 0, 36, 36)));
    }
    // The two zoom icons must differ, and zoom (true) has to be the one with more line in it.
    EXPECT_GT (icons::zoom (true).getLength(), icons::zoom (false).getLength());
    test::saveScreenshot (sheet, "icons");
}

} // namespace
} // namespace quarn::plugins::ui
