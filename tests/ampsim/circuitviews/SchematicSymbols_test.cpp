/*
 * Checks the schematic symbols by their results: colour bands and capacitor classes are compared
 * as plain values, while the draw functions paint onto a blank image whose pixels are then
 * examined. paintSymbol makes a new image for each drawing, and opaquePixels, sameImage or a
 * single pixel read turns it into something to assert on. No reference pictures are used, so the
 * drawing tests pin thresholds and relative changes, not exact shapes.
 */
#include <gtest/gtest.h>

#include "ampsim/circuitviews/SchematicSymbols.h"

#include <functional>

namespace quarn::ampsim
{
namespace
{
using namespace symbols;

// Band colours are compared exactly, so a change to the palette used by the symbols has to be
// repeated here.
const juce::Colour black (0xff1a1a1a), brown (0xff7a4a1e), red (0xffd0312d), yellow (0xfff2d21b), violet (0xff8a3fc0),
    white (0xfff2f2f2), gold (0xffc9a227), silver (0xffc0c0c8);

TEST (SchematicSymbols, ResistorBandsCarryTwoDigitsAndTheMultiplier)
{
    struct Case
    {
        double ohms;
        std::array<juce::Colour, 4> bands;
    };
    // The first two bands are the leading digits and the third is a power of ten: 470000 is 47 x
    // 10^4, hence yellow, violet, yellow. For 4.7 the power is -1 (gold) and for 0.47 it is -2
    // (silver). Zero and negative values fall back to three black bands.
    const Case cases[] = {
        { 470000.0, { yellow, violet, yellow, gold } },
        { 1000.0, { brown, black, red, gold } },
        { 99.96, { brown, black, brown, gold } }, // rounds up to 100
        { 4.7, { yellow, violet, gold, gold } },
        { 0.47, { yellow, violet, silver, gold } },
        { 0.0, { black, black, black, gold } },
        { -5.0, { black, black, black, gold } },
        { 1.0e12, { brown, black, white, gold } }, // the multiplier clamps to the last colour
        { 0.001, { brown, black, black, gold } },  // and to the first
    };
    for (const auto& c : cases)
    {
        const auto bands = resistorBands (c.ohms);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (bands[i], c.bands[i]) << c.ohms << " band " << i;
    }
    EXPECT_EQ (resistorColour (-3), black);
    EXPECT_EQ (resistorColour (12), white);
}

TEST (SchematicSymbols, CapacitorClassesByValue)
{
    // Each class includes its lower limit: exactly 1e-6 is already class 2, while 0.999e-6 is
    // still class 1.
    EXPECT_EQ (capacitorUnit (1e-6), 2);
    EXPECT_EQ (capacitorUnit (0.999e-6), 1);
    EXPECT_EQ (capacitorUnit (1e-9), 1);
    EXPECT_EQ (capacitorUnit (999e-12), 0);
    EXPECT_EQ (capacitorUnit (0.0), 0);
}

/** Paints onto a transparent 100 x 100 image. */
juce::Image paintSymbol (const std::function<void (juce::Graphics&)>& painter)
{
    // The last argument clears the image to transparent, so any alpha found later was painted.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    painter (g);
    return image;
}

// Counts every pixel with alpha above zero, so faint antialiased edges count too. The right and
// bottom edges of the area are exclusive.
int opaquePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (SchematicSymbols, TwoPointPartsShorterThanOneDrawNothingButASwitchKeepsItsPins)
{
    // The points are sqrt (0.6^2 + 0.5^2), about 0.78, apart, just under the limit of one.
    const juce::Point<float> a (50, 50), b (50.6f, 50.5f);
    const SymbolStyle style { true, true, false, 1.0f, 1.0f };
    const auto all = juce::Rectangle<int> (0, 0, 100, 100);
    EXPECT_EQ (opaquePixels (paintSymbol ([&] (auto& g) { drawResistor (g, a, b, 1000.0, style); }), all), 0);
    EXPECT_EQ (opaquePixels (paintSymbol ([&] (auto& g) { drawCapacitor (g, a, b, 1e-6, style); }), all), 0);
    EXPECT_EQ (opaquePixels (paintSymbol ([&] (auto& g) { drawInductor (g, a, b, style); }), all), 0);
    EXPECT_EQ (opaquePixels (paintSymbol ([&] (auto& g) { drawDiode (g, a, b, true, style); }), all), 0);
    EXPECT_GT (opaquePixels (paintSymbol ([&] (auto& g) { drawSwitch (g, a, b, true, style); }), all), 20);
    // The same style over 80 pixels does paint, so the zero counts above come from the short
    // distance and not from the style.
    EXPECT_GT (opaquePixels (paintSymbol ([&] (auto& g) { drawResistor (g, { 10, 50 }, { 90, 50 }, 1000.0, style); }), all), 500);
}

TEST (SchematicSymbols, GlowThresholds)
{
    // an LED glows only above a peak of 0.02: look beside its body, above and below it
    const auto led = [] (float peak)
    { return paintSymbol ([=] (auto& g) { drawDiode (g, { 20, 50 }, { 80, 50 }, true, { false, false, false, 0.0f, peak }); }); };
    // Covers rows 30 to 40, clear of the diode's own line at y = 50. It must be empty at 0.02, so
    // paint found at 0.021 is the glow.
    const juce::Rectangle<int> beside (30, 30, 40, 11);
    EXPECT_EQ (opaquePixels (led (0.02f), beside), 0);
    EXPECT_GT (opaquePixels (led (0.021f), beside), 0);

    // a signal wire glows above a level of 0.01; a supply wire never does
    const auto wire = [] (int kind, float level)
    { return paintSymbol ([=] (auto& g) { drawWire (g, { 10, 50 }, { 90, 50 }, kind, level); }); };
    // The wire itself is painted at any level, so the glow shows only as a difference from the
    // image at level 0.
    EXPECT_TRUE (sameImage (wire (signalWire, 0.01f), wire (signalWire, 0.0f)));
    EXPECT_FALSE (sameImage (wire (signalWire, 0.02f), wire (signalWire, 0.0f)));
    EXPECT_TRUE (sameImage (wire (supplyWire, 1.0f), wire (supplyWire, 0.0f)));

    // a cold tube still shows a faint heater; full level makes it brighter
    const auto heater = [] (float level)
    {
        return paintSymbol ([=] (auto& g) { drawTube (g, { 50, 50 }, 26.0f, false, false, { false, false, false, level, 0.0f }); })
            .getPixelAt (50, 50);
    };
    const auto cold = heater (0.0f), hot = heater (1.0f);
    // The channels are 8-bit values that promote to int, so these sums can pass 255 without
    // wrapping.
    EXPECT_GT (cold.getRed(), cold.getBlue() + 60);
    EXPECT_GT (hot.getRed() + hot.getGreen(), cold.getRed() + cold.getGreen());
}

} // namespace
} // namespace quarn::ampsim
