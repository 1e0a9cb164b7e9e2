/*
 * Paints components into images in memory, writes images as PNG files and measures colours in
 * them. The screenshot function chains render and saveScreenshot; pixelIs probes one point, while
 * countPixels and boundsOfColour scan an area through forEachPixel. These three match colours
 * through coloursNear, so a tolerance means the same in each. ScopedPluginLookAndFeel has to be
 * alive while a component is painted to affect its picture.
 */
#include "support/Screenshots.h"

#include "plugins/ui/PluginLookAndFeel.h"

namespace quarn::test
{

juce::File screenshotFolder()
{
#ifdef QUARN_SCREENSHOT_DIR
    juce::File folder (QUARN_SCREENSHOT_DIR);
#else
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quarn-screenshots");
#endif
    folder.createDirectory();
    return folder;
}

juce::File saveScreenshot (const juce::Image& image, const juce::String& name)
{
    auto file = screenshotFolder().getChildFile (name + ".png");
    // A FileOutputStream on an existing file starts at its end, so without this the new PNG would
    // land behind the old one.
    file.deleteFile();
    juce::PNGImageFormat png;
    {
        // The inner scope closes the stream, which flushes its buffer, before the file is
        // returned.
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            ADD_FAILURE() << "could not write screenshot " << file.getFullPathName();
            return {};
        }
    }
    return file;
}

juce::Image render (juce::Component& component, float scale, juce::Colour background)
{
    // A component of zero size still gets a one-pixel image; a width of 300 at scale 1.5 gives
    // 450.
    const auto w = std::max (1, juce::roundToInt ((float) component.getWidth() * scale));
    const auto h = std::max (1, juce::roundToInt ((float) component.getHeight() * scale));
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    if (! background.isTransparent())
        g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    // With true the component's own alpha level is ignored, so a half-faded one is painted at full
    // strength.
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image screenshot (juce::Component& component, const juce::String& name, float scale, juce::Colour background)
{
    auto image = render (component, scale, background);
    // A failed write marks the test as failed, but the image is still returned for probing.
    saveScreenshot (image, name);
    return image;
}

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    auto near = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue())
        && near (a.getAlpha(), b.getAlpha());
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    if (! image.isValid() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return juce::Colours::transparentBlack;
    return image.getPixelAt (x, y);
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = pixel (image, x, y);
    if (coloursNear (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << actual.toDisplayString (true)
                                         << ", expected 0x" << expected.toDisplayString (true);
}

namespace
{
template <typename Visit>
void forEachPixel (const juce::Image& image, std::optional<juce::Rectangle<int>> area, Visit&& visit)
{
    // Clipping keeps the reads inside the image: an area from x 90 to 110 on an image 100 wide
    // visits 90 to 99.
    const auto r = area.value_or (image.getBounds()).getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            visit (x, y, data.getPixelColour (x, y));
}
} // namespace

int countPixels (const juce::Image& image, juce::Colour colour, int tolerance, std::optional<juce::Rectangle<int>> area)
{
    int count = 0;
    forEachPixel (image, area, [&] (int, int, juce::Colour c) { count += coloursNear (c, colour, tolerance) ? 1 : 0; });
    return count;
}

std::optional<juce::Rectangle<int>> boundsOfColour (const juce::Image& image, juce::Colour colour, int tolerance,
                                                    std::optional<juce::Rectangle<int>> area)
{
    // The start values lie outside any image, so the first match replaces all four; right stays -1
    // when nothing matches.
    int left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;
    forEachPixel (image, area,
                  [&] (int x, int y, juce::Colour c)
                  {
                      if (! coloursNear (c, colour, tolerance))
                          return;
                      left = std::min (left, x);
                      top = std::min (top, y);
                      right = std::max (right, x);
                      bottom = std::max (bottom, y);
                  });
    if (right < 0)
        return std::nullopt;
    // The edges of a rectangle are exclusive, hence the + 1: matches from x 10 to 19 give a width
    // of 10.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

ScopedPluginLookAndFeel::ScopedPluginLookAndFeel() : lookAndFeel (std::make_unique<plugins::ui::PluginLookAndFeel>())
{
    // JUCE does not take ownership, so the member keeps the object alive while it is the default.
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
}

ScopedPluginLookAndFeel::~ScopedPluginLookAndFeel()
{
    // Runs before the member is destroyed, so the default never points at a dead object; null
    // selects JUCE's own look, not one set earlier.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::LookAndFeel& ScopedPluginLookAndFeel::get() { return *lookAndFeel; }

} // namespace quarn::test
