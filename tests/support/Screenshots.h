#pragma once

// Screenshots and pixel probes for view tests.
//
// A view test renders a real component offscreen and probes its pixels where the
// view fixes a colour or a position:
//
//     quarn::test::ScopedPluginLookAndFeel lookAndFeel; // views as the editor shows them
//     view.setSize (600, 300);
//     auto image = quarn::test::render (view);
//     EXPECT_TRUE (quarn::test::pixelIs (image, 10, 20, juce::Colour (UiColours::good)));
//     quarn::test::saveScreenshot (image, "tuner-a4");
//
// Views worth looking at are also written as PNG files into screenshots/ of the
// build folder (for example build/release/screenshots/tuner-a4.png); the folder is
// a compile definition of the test programs, QUARN_SCREENSHOT_DIR.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quarn::test
{

/** The screenshots/ folder of the build, created on first use. */
juce::File screenshotFolder();

/** Writes the image as <name>.png into the screenshots folder and returns the file
    (an empty File when writing failed; the test that wrote it then fails). */
juce::File saveScreenshot (const juce::Image& image, const juce::String& name);

/** Paints the component and its children into a new ARGB image of its size
    (times the scale), without a window or display, over the given background
    (transparent by default; views that paint no background of their own look as
    in an editor over UiColours::background). */
juce::Image render (juce::Component& component, float scale = 1.0f,
                    juce::Colour background = juce::Colours::transparentBlack);

/** render followed by saveScreenshot. */
juce::Image screenshot (juce::Component& component, const juce::String& name, float scale = 1.0f,
                        juce::Colour background = juce::Colours::transparentBlack);

/** True when every channel of the two colours differs by at most the tolerance. */
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 8);

/** The pixel at (x, y); transparent black outside the image. */
juce::Colour pixel (const juce::Image& image, int x, int y);

/** Assertion for gtest: the pixel at (x, y) is near the expected colour. */
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 8);

/** Number of pixels in the area (the whole image by default) near the colour. */
int countPixels (const juce::Image& image, juce::Colour colour, int tolerance = 8,
                 std::optional<juce::Rectangle<int>> area = std::nullopt);

/** The smallest rectangle holding every pixel near the colour, or none. */
std::optional<juce::Rectangle<int>> boundsOfColour (const juce::Image& image, juce::Colour colour, int tolerance = 8,
                                                    std::optional<juce::Rectangle<int>> area = std::nullopt);

/** Installs the program's look and feel as JUCE's default for the scope, so that
    views rendered on their own look as they do inside an editor. */
class ScopedPluginLookAndFeel
{
public:
    ScopedPluginLookAndFeel();
    ~ScopedPluginLookAndFeel();

    juce::LookAndFeel& get();

private:
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
};

} // namespace quarn::test
