/*
 * Checks how the plugin look and feel colours and draws sliders, toggles and combo boxes. Knob and
 * toggle shapes come from static geometry functions, so their proportions are tested as numbers
 * without a component. The painting tests then install the look for their scope, render a real
 * JUCE control and probe pixels where the geometry puts a given part. Each control is rendered
 * enabled and then disabled, so the order of state changes and renders matters.
 */
#include <gtest/gtest.h>

#include "support/Screenshots.h"

#include "plugins/ui/PluginLookAndFeel.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
using test::countPixels;

juce::Colour col (juce::uint32 argb) { return juce::Colour (argb); }

TEST (PluginLookAndFeel, MapsThePaletteOntoJuceColourIds)
{
    PluginLookAndFeel lnf;
    // Pairs a JUCE colour ID with the palette entry it must return. The slider's text box
    // background has zero alpha, so whatever lies behind it shows through.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::ResizableWindow::backgroundColourId, UiColours::background },
        { juce::TextButton::buttonColourId, UiColours::raised },
        { juce::TextButton::buttonOnColourId, UiColours::accent },
        { juce::ComboBox::backgroundColourId, UiColours::field },
        { juce::ComboBox::outlineColourId, UiColours::border },
        { juce::ComboBox::arrowColourId, UiColours::textDim },
        { juce::Slider::rotarySliderFillColourId, UiColours::accent },
        { juce::Slider::rotarySliderOutlineColourId, UiColours::outline },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, UiColours::accentSoft },
        { juce::PopupMenu::highlightedBackgroundColourId, UiColours::accent },
        { juce::TooltipWindow::outlineColourId, UiColours::outline },
    };
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << std::hex << id;

    // LookAndFeel_V4 keeps its colour scheme apart from the single colour IDs, so the scheme needs
    // its own check.
    const auto scheme = lnf.getCurrentColourScheme();
    using S = juce::LookAndFeel_V4::ColourScheme;
    EXPECT_EQ (scheme.getUIColour (S::windowBackground).getARGB(), UiColours::background);
    EXPECT_EQ (scheme.getUIColour (S::defaultFill).getARGB(), UiColours::field);
    EXPECT_EQ (scheme.getUIColour (S::highlightedFill).getARGB(), UiColours::accent);

    juce::Label label;
    // The label asks for a large bold font to show that the look ignores it and returns its own
    // plain 12 px font.
    label.setFont (juce::Font (16.0f, juce::Font::bold));
    const auto font = lnf.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_FALSE (font.isBold());
    EXPECT_EQ (UiColours::error, UiColours::clip);
}

TEST (PluginLookAndFeel, KnobValueArcStartsAtZeroOnBipolarRanges)
{
    // JUCE measures rotary angles clockwise from twelve o'clock. The sweep from 1.2 pi to 2.8 pi
    // has its middle at 2 pi, which is straight up.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    const float middle = 0.5f * (start + end);
    struct Case
    {
        double minimum, maximum;
        float position, angle, origin;
    };
    // The value arc runs from origin to angle. On -12 to 12 the position 0.75 means +6, drawn
    // clockwise from the top, while 0.25 means -6, drawn the other way. Zero must lie strictly
    // inside the range for the arc to start in the middle.
    const Case cases[] = {
        { -12.0, 12.0, 0.75f, start + 0.75f * (end - start), middle }, // positive: towards the end
        { -12.0, 12.0, 0.25f, start + 0.25f * (end - start), middle }, // negative: towards the start
        { -12.0, 12.0, 0.5f, middle, middle },                         // zero length at 0
        { 0.0, 10.0, 0.3f, start + 0.3f * (end - start), start },      // unipolar: from the start
        { -10.0, 0.0, 0.3f, start + 0.3f * (end - start), start },     // 0 at an end is not bipolar
    };
    for (const auto& c : cases)
    {
        // The shorter side, 66, sets the size, and the rest follows from the radius: 0.12 * 30 =
        // 3.6 for the line, 30 - 1.8 = 28.2 for the arc and 28.2 - 5.4 = 22.8 for the body.
        const auto k = PluginLookAndFeel::knobGeometry ({ 0, 0, 72, 66 }, c.position, start, end, c.minimum, c.maximum);
        EXPECT_NEAR (k.angle, c.angle, 1e-5f);
        EXPECT_NEAR (k.originAngle, c.origin, 1e-5f);
        EXPECT_FLOAT_EQ (k.radius, 30.0f);             // half of 66 - 6
        EXPECT_FLOAT_EQ (k.lineWidth, 3.6f);           // 0.12 r
        EXPECT_FLOAT_EQ (k.arcRadius, 28.2f);          // r - lw / 2
        EXPECT_FLOAT_EQ (k.bodyRadius, 28.2f - 5.4f);  // ra - 1.5 lw
        EXPECT_EQ (k.centre, juce::Point<float> (36.0f, 33.0f));
    }
    // Small knobs keep a line of at least 2 px: here the radius is 7, and 0.12 * 7 would give only
    // 0.84.
    EXPECT_FLOAT_EQ (PluginLookAndFeel::knobGeometry ({ 0, 0, 20, 20 }, 0, start, end, 0, 1).lineWidth, 2.0f);
}

TEST (PluginLookAndFeel, KnobPaintsArcBodyAndPointerByState)
{
    test::ScopedPluginLookAndFeel lnf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (-12.0, 12.0);
    // At the maximum the pointer aims to the lower right, which keeps it away from the body pixel
    // probed at the lower left.
    knob.setValue (12.0);
    knob.setSize (80, 80);

    auto enabled = test::render (knob);
    const auto centre = juce::Point<int> (40, 40);
    EXPECT_GT (countPixels (enabled, col (UiColours::accent), 4), 100); // value arc from 0 to the end
    // The value arc runs from twelve o'clock clockwise: none on the left half.
    EXPECT_EQ (countPixels (enabled, col (UiColours::accent), 4, juce::Rectangle<int> (0, 0, 38, 80)), 0);
    // This point is about 17 px from the centre, well inside the body radius of roughly 28 px for
    // an 80 px knob.
    EXPECT_TRUE (test::pixelIs (enabled, centre.x - 12, centre.y + 12, col (UiColours::raised), 2));

    // The enabled image is already rendered, so the same slider can serve for the disabled one.
    knob.setEnabled (false);
    auto disabled = test::render (knob);
    test::saveScreenshot (enabled, "knob-bipolar-full");
    // A disabled knob loses its accent and text colours, shows textFaint instead, and its body
    // changes from raised to surface.
    EXPECT_EQ (countPixels (disabled, col (UiColours::accent), 30), 0);
    EXPECT_TRUE (test::pixelIs (disabled, centre.x - 12, centre.y + 12, col (UiColours::surface), 2));
    EXPECT_GT (countPixels (disabled, col (UiColours::textFaint), 4), 10);
    EXPECT_EQ (countPixels (disabled, col (UiColours::text), 4), 0);
}

TEST (PluginLookAndFeel, ToggleTrackIsCappedAndThumbSlides)
{
    struct Case
    {
        float height;
        bool on;
        juce::Rectangle<float> track, thumb;
    };
    // The track is 4 px lower than the control but at most 18 px, and 1.8 times as wide as high:
    // 10 gives 6 x 10.8, while 40 is capped at 18 x 32.4 and centred at y = 11. The thumb is inset
    // by 2 px, so when on it starts at 2 + 32.4 - 2 - 14 = 18.4.
    const Case cases[] = {
        { 10.0f, false, { 2.0f, 2.0f, 10.8f, 6.0f }, { 4.0f, 4.0f, 2.0f, 2.0f } },
        { 10.0f, true, { 2.0f, 2.0f, 10.8f, 6.0f }, { 8.8f, 4.0f, 2.0f, 2.0f } },
        { 40.0f, false, { 2.0f, 11.0f, 32.4f, 18.0f }, { 4.0f, 13.0f, 14.0f, 14.0f } },
        { 40.0f, true, { 2.0f, 11.0f, 32.4f, 18.0f }, { 18.4f, 13.0f, 14.0f, 14.0f } },
    };
    for (const auto& c : cases)
    {
        const auto t = PluginLookAndFeel::toggleGeometry (100.0f, c.height, c.on);
        for (auto [a, b] : { std::pair { t.track, c.track }, std::pair { t.thumb, c.thumb } })
        {
            EXPECT_NEAR (a.getX(), b.getX(), 1e-4f) << c.height << c.on;
            EXPECT_NEAR (a.getY(), b.getY(), 1e-4f);
            EXPECT_NEAR (a.getWidth(), b.getWidth(), 1e-4f);
            EXPECT_NEAR (a.getHeight(), b.getHeight(), 1e-4f);
        }
    }

    test::ScopedPluginLookAndFeel lnf;
    juce::ToggleButton toggle ("Bright");
    toggle.setSize (100, 24);
    toggle.setToggleState (true, juce::dontSendNotification);
    // At a height of 24 the thumb of a switched-on toggle starts at x = 18.4, so x = 8 hits the
    // bare track.
    EXPECT_TRUE (test::pixelIs (test::render (toggle), 8, 12, col (UiColours::accent), 2));
    toggle.setEnabled (false);
    // The toggle is still on here; being disabled takes precedence and removes the accent colour.
    EXPECT_TRUE (test::pixelIs (test::render (toggle), 8, 12, col (UiColours::field), 2));
}

TEST (PluginLookAndFeel, DisabledComboDrawsItsArrowAtFortyPercent)
{
    test::ScopedPluginLookAndFeel lnf;
    juce::ComboBox box;
    box.setSize (104, 24);
    // Finds the brightest pixel around the arrow, staying 4 px clear of the box's top, bottom and
    // right edges so that the frame is not measured. It relies on the arrow being lighter than the
    // field behind it.
    auto brightest = [] (const juce::Image& image)
    {
        float b = 0.0f;
        for (int y = 4; y < 20; ++y)
            for (int x = 84; x < 100; ++x)
                b = std::max (b, image.getPixelAt (x, y).getBrightness());
        return b;
    };
    const float on = brightest (test::render (box));
    box.setEnabled (false);
    const float off = brightest (test::render (box));
    const float dim = col (UiColours::textDim).getBrightness(), field = col (UiColours::field).getBrightness();
    // Brightness is judged as a share of the way from the field colour to the arrow colour, with
    // some slack for smoothed edges.
    EXPECT_GT (on, field + 0.8f * (dim - field));
    EXPECT_LT (off, field + 0.45f * (dim - field));
    // Full coverage at 40 % opacity would give a share of 0.4. The upper limit of 0.45 proves the
    // dimming, and this lower one proves that the arrow is still drawn.
    EXPECT_GT (off, field + 0.2f * (dim - field));
}

} // namespace
} // namespace quarn::plugins::ui
