/*
 * Exercises an AssetLibrary built from a small inline manifest, a loader callback that hands out
 * bitmap bytes and a generator callback that hands out drawables. The tests follow one lookup: the
 * loader is asked first under the bitmap's file name, then the generator, and drawing with neither
 * ends in a placeholder. Counting supplies both callbacks and records their calls, so a test can
 * tell where an image came from and how often each source was asked. Its lambdas point back at it,
 * so it must outlive the library it makes. Placeholders and drawn images are checked by probing
 * pixels of a freshly cleared image.
 */
#include <gtest/gtest.h>

#include "ampsim/artwork/AssetLibrary.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"

#include <map>

namespace
{
using quarn::plugins::ui::AssetKind;
using quarn::plugins::ui::AssetLibrary;
using quarn::plugins::ui::AssetSize;
using quarn::plugins::ui::UiColours;

// Holds the odd cases on purpose: the kind "knob" and the asset "knob/pointer-cream" occur twice,
// "empty" has width 0 and no states, and "orphan/id" names a kind that is not declared. The two
// asset entries differ in colour, so a test can see which one survived; the two knob kinds are
// identical. The titles hold non-ASCII letters, hence fromUTF8.
const juce::String manifest = juce::String::fromUTF8 (R"json({
  "version": 2,
  "kinds": {
    "amp-face": {"title": "Verstärker-Frontplatte", "width": 1200, "height": 300, "transparent": false, "rotates": false, "states": []},
    "knob": {"title": "Drehknopf (Kappe)", "width": 64, "height": 64, "transparent": true, "rotates": true, "states": []},
    "switch": {"title": "Kippschalter", "width": 24, "height": 40, "transparent": true, "rotates": false, "states": ["up", "down"]},
    "lamp": {"title": "Kontrolllampe", "width": 32, "height": 32, "transparent": true, "rotates": false, "states": ["off", "on"]},
    "footswitch": {"title": "Fußschalter", "width": 56, "height": 56, "transparent": true, "rotates": false, "states": ["up", "down"]},
    "empty": {"title": "Leer", "width": 0, "height": 10},
    "knob": {"title": "Drehknopf (Kappe)", "width": 64, "height": 64, "transparent": true, "rotates": true, "states": []}
  },
  "assets": [
    {"id": "amp-face/custom", "kind": "amp-face", "style": {"colour": "#1a1a1a"}},
    {"id": "knob/pointer-cream", "kind": "knob", "style": {"colour": "#aaaaaa"}},
    {"id": "knob/pointer-cream", "kind": "knob", "style": {"colour": "#efe6cf"}},
    {"id": "switch/rocker", "kind": "switch"},
    {"id": "lamp/jewel-red", "kind": "lamp"},
    {"id": "footswitch/chrome", "kind": "footswitch"},
    {"id": "nothing/here", "kind": "empty"},
    {"id": "orphan/id", "kind": "no-such-kind"}
  ]
})json");

// Gives the encoded bytes of a one-colour PNG, the form in which the loader callback returns a
// file. The tests choose sizes that differ from the kind's own, so that a loaded bitmap cannot be
// mistaken for generated artwork.
juce::MemoryBlock pngOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A drawable that fills its logical area, so that rendered images can be checked.
std::unique_ptr<juce::Drawable> filledSquare (float side, juce::Colour colour)
{
    auto drawable = std::make_unique<juce::DrawablePath>();
    juce::Path path;
    path.addRectangle (0.0f, 0.0f, side, side);
    drawable->setPath (path);
    drawable->setFill (colour);
    return drawable;
}

// Fake sources for a library. Fill files before the first query for a name: the loader reads the
// map only when asked, but the library keeps the answer, even an empty one.
struct Counting
{
    std::map<juce::String, int> loads, generated;
    std::map<juce::String, juce::MemoryBlock> files;

    AssetLibrary library (bool withGenerator = true)
    {
        // Stays an empty std::function when withGenerator is false, which gives a library without
        // a generator.
        AssetLibrary::Generator generator;
        if (withGenerator)
            generator = [this] (const juce::String& id, const juce::String& state) -> std::unique_ptr<juce::Drawable>
            {
                // The key joins id and state with a bar, so an asset without a state is counted
                // under a trailing bar, as in "knob/pointer-cream|".
                ++generated[id + "|" + state];
                // Stands for a generator that has no artwork for an id, which lets the tests check
                // that a null result is remembered too.
                if (id == "switch/rocker")
                    return nullptr;
                return filledSquare (64.0f, juce::Colours::red);
            };
        return AssetLibrary (manifest,
                             [this] (const juce::String& name)
                             {
                                 // Counted before the lookup, so that a request for an absent file
                                 // counts as well. An empty block is the answer for "no such
                                 // file".
                                 ++loads[name];
                                 const auto file = files.find (name);
                                 return file != files.end() ? file->second : juce::MemoryBlock();
                             },
                             std::move (generator));
    }
};

TEST (AssetLibrary, ReadsKindsAndAssetsWithLaterEntriesReplacingEarlierOnes)
{
    // With neither loader nor generator, the answers here can come from the manifest alone.
    const AssetLibrary library (manifest, {}, {});
    EXPECT_TRUE (library.contains ("knob/pointer-cream"));
    EXPECT_FALSE (library.contains ("knob/unknown"));

    const auto knob = library.kindOf ("knob/pointer-cream");
    ASSERT_TRUE (knob.has_value());
    EXPECT_EQ (knob->name, "knob");
    EXPECT_EQ (knob->title, juce::String (juce::CharPointer_UTF8 ("Drehknopf (Kappe)")));
    EXPECT_TRUE (knob->rotates && knob->transparent);
    EXPECT_EQ (library.kindOf ("switch/rocker")->states, juce::StringArray ({ "up", "down" }));
    // The second entry's colour; "#aaaaaa" would mean that the first of the two had been kept.
    EXPECT_EQ (library.style ("knob/pointer-cream")["style"]["colour"].toString(), "#efe6cf");

    // Sizes are the logical ones of the kind, not the doubled pixel size that images are rendered
    // at. An unknown id gives a default AssetSize instead of an error.
    EXPECT_EQ (library.size ("amp-face/custom"), (AssetSize { 1200, 300 }));
    EXPECT_EQ (library.size ("knob/unknown"), AssetSize {});
    // An asset counts as contained even if its kind is undeclared; only what depends on the kind,
    // such as the size, is then missing.
    EXPECT_TRUE (library.contains ("orphan/id"));
    EXPECT_FALSE (library.kindOf ("orphan/id").has_value());
    EXPECT_EQ (library.size ("orphan/id"), AssetSize {});
    EXPECT_TRUE (library.style ("knob/unknown").isVoid());
}

TEST (AssetLibrary, ManifestThatIsNotJsonGivesAnEmptyLibrary)
{
    // Both callbacks share this counter, so the final total of 1 also shows that the metadata
    // queries before hasImage touch neither of them.
    int calls = 0;
    const AssetLibrary library ("{ not json", [&] (const juce::String&) { ++calls; return juce::MemoryBlock(); },
                                [&] (const juce::String&, const juce::String&) { ++calls; return filledSquare (4, juce::Colours::red); });
    EXPECT_FALSE (library.contains ("knob/pointer-cream"));
    EXPECT_FALSE (library.kindOf ("knob/pointer-cream").has_value());
    EXPECT_TRUE (library.style ("knob/pointer-cream").isVoid());
    EXPECT_EQ (library.size ("knob/pointer-cream"), AssetSize {});
    EXPECT_FALSE (library.hasImage ("knob/pointer-cream"));
    EXPECT_EQ (calls, 1); // the bitmap was sought once; nothing can be generated without a kind
}

TEST (AssetLibrary, BitmapFileNames)
{
    // Slashes become underscores, a state is added after a hyphen, and an empty state adds no
    // hyphen. Hyphens already in the id stay, as the third case shows with two slashes and one
    // hyphen.
    EXPECT_EQ (AssetLibrary::bitmapFileName ("switch/rocker", "down"), "switch_rocker-down@2x.png");
    EXPECT_EQ (AssetLibrary::bitmapFileName ("switch/rocker", ""), "switch_rocker@2x.png");
    EXPECT_EQ (AssetLibrary::bitmapFileName ("node-icon/amp/input", ""), "node-icon_amp_input@2x.png");
}

TEST (AssetLibrary, LoaderAndGeneratorRunAtMostOncePerFileNameAlsoWhenTheyGiveNothing)
{
    Counting counting;
    const auto library = counting.library();

    // Each pass asks twice about the switch and once about the knob. Six questions about the
    // switch still have to end in one load and one generator call, although both sources gave
    // nothing.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (library.hasBitmap ("switch/rocker", "down"));
        EXPECT_FALSE (library.hasImage ("switch/rocker", "down")); // the generator gives nothing
        EXPECT_TRUE (library.hasImage ("knob/pointer-cream"));
    }
    EXPECT_EQ (counting.loads["switch_rocker-down@2x.png"], 1);
    EXPECT_EQ (counting.loads["knob_pointer-cream@2x.png"], 1);
    EXPECT_EQ (counting.generated["switch/rocker|down"], 1);
    EXPECT_EQ (counting.generated["knob/pointer-cream|"], 1);

    // The generator is not asked for unknown ids or kinds without a size.
    EXPECT_FALSE (library.image ("knob/unknown").isValid());
    EXPECT_FALSE (library.image ("nothing/here").isValid());
    EXPECT_FALSE (library.image ("orphan/id").isValid());
    // Two keys, the switch and the knob from the loop. Reading the map with [] would insert an
    // absent key, but the lines above read only keys that exist, so the size is not disturbed.
    EXPECT_EQ (counting.generated.size(), 2u);
}

TEST (AssetLibrary, GeneratedArtworkIsRenderedAtTwiceTheLogicalSize)
{
    Counting counting;
    const auto library = counting.library();
    const auto image = library.image ("knob/pointer-cream");
    ASSERT_TRUE (image.isValid());
    // The kind is 64 by 64, so the rendering is 128 by 128. The far corner pixel proves that the
    // drawable was scaled as well: unscaled, its 64-unit square would end at pixel 63 and leave
    // the corner transparent.
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 128);
    EXPECT_TRUE (quarn::test::pixelIs (image, 127, 127, juce::Colours::red)); // 64 logical units fill it
}

TEST (AssetLibrary, BitmapWinsOverTheGeneratorAtItsOwnSize)
{
    Counting counting;
    // 10 by 6 matches neither the logical 64 nor the rendered 128, so the checks below show that a
    // bitmap keeps its own pixel size.
    counting.files["knob_pointer-cream@2x.png"] = pngOf (10, 6, juce::Colours::blue);
    const auto library = counting.library();
    const auto image = library.image ("knob/pointer-cream");
    EXPECT_TRUE (library.hasBitmap ("knob/pointer-cream"));
    EXPECT_EQ (image.getWidth(), 10);
    EXPECT_EQ (image.getHeight(), 6);
    EXPECT_TRUE (quarn::test::pixelIs (image, 5, 3, juce::Colours::blue));
    // Uses count rather than [] because the key is expected to be absent, and asks only after
    // image has run, when a generator call would have been recorded.
    EXPECT_EQ (counting.generated.count ("knob/pointer-cream|"), 0u);
}

TEST (AssetLibrary, ReplacementBitmapsBeyondTheSizeLimitOrUndecodableAreAbsent)
{
    Counting counting;
    // The limit is inclusive: a side of exactly maximumBitmapSide is accepted and one pixel more
    // is not. A height of 1 keeps these images small in memory.
    counting.files["lamp_jewel-red-off@2x.png"] = pngOf (AssetLibrary::maximumBitmapSide, 1, juce::Colours::blue);
    counting.files["lamp_jewel-red-on@2x.png"] = pngOf (AssetLibrary::maximumBitmapSide + 1, 1, juce::Colours::blue);
    // Four bytes that begin like a PNG and then stop, followed by plain text: the first looks
    // right at the start, the second does not, and both must count as no bitmap.
    counting.files["switch_rocker-up@2x.png"] = juce::MemoryBlock ("\x89PNG", 4);
    counting.files["switch_rocker-down@2x.png"] = juce::MemoryBlock ("not an image at all", 19);
    const auto library = counting.library();
    EXPECT_TRUE (library.hasBitmap ("lamp/jewel-red", "off"));
    EXPECT_FALSE (library.hasBitmap ("lamp/jewel-red", "on"));
    EXPECT_TRUE (library.hasImage ("lamp/jewel-red", "on")); // the generated artwork instead
    EXPECT_FALSE (library.hasBitmap ("switch/rocker", "up"));
    EXPECT_FALSE (library.hasBitmap ("switch/rocker", "down"));
}

TEST (AssetLibrary, DeclaredImageSizes)
{
    const auto png = pngOf (300, 20, juce::Colours::green);
    // The size is found from the leading bytes of the encoded data, and formats are told apart by
    // content, since no file name is passed.
    EXPECT_EQ (quarn::plugins::ui::declaredImageSize (png.getData(), png.getSize()), juce::Point<int> (300, 20));

    juce::Image picture (juce::Image::RGB, 33, 17, true);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
    EXPECT_EQ (quarn::plugins::ui::declaredImageSize (jpeg.getData(), jpeg.getDataSize()), juce::Point<int> (33, 17));

    // GIF stores its sizes with the low byte first: 0x10, 0x27 is 0x2710, or 10000, and 0x02, 0x00
    // is 2. These ten bytes hold no picture, so the size must come from the header alone.
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 0x10, 0x27, 0x02, 0x00 };
    EXPECT_EQ (quarn::plugins::ui::declaredImageSize (gif, sizeof (gif)), juce::Point<int> (10000, 2));

    // In a PNG the width takes bytes 16 to 19 and the height follows, so 20 bytes end just before
    // the height. Truncated, unknown and empty input all give no value.
    EXPECT_FALSE (quarn::plugins::ui::declaredImageSize (png.getData(), 20).has_value());
    EXPECT_FALSE (quarn::plugins::ui::declaredImageSize (jpeg.getData(), 6).has_value());
    EXPECT_FALSE (quarn::plugins::ui::declaredImageSize ("BM plain bytes", 14).has_value());
    EXPECT_FALSE (quarn::plugins::ui::declaredImageSize (nullptr, 0).has_value());
}

// Draws an asset over the whole of a transparent image. The clear background lets the tests read
// the alpha of what was drawn, and the full bounds put the centre of rotation at half the width
// and height.
juce::Image drawInto (const AssetLibrary& library, int width, int height, const juce::String& id,
                      const juce::String& state, float angle = 0.0f)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    library.draw (g, id, image.getBounds().toFloat(), state, angle);
    return image;
}

TEST (AssetLibrary, PlaceholderOfALargeFaceIsHatchedAndLabelled)
{
    const AssetLibrary library (manifest, {}, {});
    const auto image = drawInto (library, 1200, 300, "amp-face/custom", "");
    const juce::Colour amber (0xffc08a3e);
    // Hatch lines run from (u, 300) to (u + 300, 0) for u = -300 + 14 k: through the middle
    // of pixel (17, 150), not through (24, 150).
    const auto onLine = quarn::test::pixel (image, 17, 150), between = quarn::test::pixel (image, 24, 150);
    // The centre of pixel (17, 150) has x + y = 168 = 12 * 14, exactly on a line. For (24, 150)
    // the sum is 175, halfway to the next line at 182, so only the faint fill is seen there.
    EXPECT_GT (onLine.getAlpha(), between.getAlpha() + 20);
    EXPECT_NEAR (between.getAlpha(), 0.12 * 255, 3);
    // Alpha is forced to 1 so that only the colour is compared; the two pixels differ in opacity,
    // not in hue.
    EXPECT_TRUE (quarn::test::coloursNear (between.withAlpha (1.0f), amber, 12));
    EXPECT_TRUE (quarn::test::coloursNear (onLine.withAlpha (1.0f), amber, 12));
    // The dashed outline 1 px inside the edge: dashes of 6 and gaps of 4.
    int dashed = 0;
    // Counts the more than half opaque pixels among 1180 columns, leaving out the corners. Dashes
    // of 6 in every 10 give about 708, with 118 either way for how the ends fall.
    for (int x = 10; x < 1190; ++x)
        dashed += quarn::test::pixel (image, x, 1).getAlpha() > 128 ? 1 : 0;
    EXPECT_NEAR (dashed, 0.6 * 1180, 0.1 * 1180);

    // Both optionals are kept in locals because placeholderLabel takes a pointer to the kind
    // inside them.
    const auto ampKind = library.kindOf ("amp-face/custom");
    const auto lampKind = library.kindOf ("lamp/jewel-red");
    const auto label = quarn::plugins::ui::placeholderLabel (&*ampKind, "amp-face/custom", "");
    EXPECT_EQ (label.first, "amp-face/custom");
    // The label gives the size in bitmap pixels, twice the logical 1200 by 300. Without a kind
    // there is no title or separator, and the size falls to 0×0.
    EXPECT_EQ (label.second, juce::String (juce::CharPointer_UTF8 ("Verstärker-Frontplatte · 2400×600 px")));
    const auto lamp = quarn::plugins::ui::placeholderLabel (&*lampKind, "lamp/jewel-red", "on");
    EXPECT_EQ (lamp.first, "lamp/jewel-red (on)");
    EXPECT_EQ (lamp.second, juce::String (juce::CharPointer_UTF8 ("Kontrolllampe · 64×64 px")));
    EXPECT_EQ (quarn::plugins::ui::placeholderLabel (nullptr, "x/y", "").second,
               juce::String (juce::CharPointer_UTF8 ("0×0 px")));
}

TEST (AssetLibrary, PlaceholdersOfSmallControlsShowTheirState)
{
    const AssetLibrary library (manifest, {}, {});
    const juce::Colour violet (0xffb070e0), text (UiColours::text);

    const auto lampOn = drawInto (library, 32, 32, "lamp/jewel-red", "on");
    // A lit lamp is opaque at its centre and an unlit one has a quarter of the alpha, about 64 of
    // 255.
    EXPECT_TRUE (quarn::test::pixelIs (lampOn, 16, 16, violet));
    EXPECT_EQ (quarn::test::countPixels (lampOn, text, 30), 0); // no triangle
    const auto lampOff = drawInto (library, 32, 32, "lamp/jewel-red", "off");
    EXPECT_NEAR (quarn::test::pixel (lampOff, 16, 16).getAlpha(), 0.25 * 255, 3);

    // "up" points up: the apex is above the centre, the base below it.
    const auto up = drawInto (library, 56, 56, "footswitch/chrome", "up");
    // The centre is at 28. Pixels 10 to its left tell the directions apart: only the wide base
    // reaches that far out, near row 33 for "up" and near row 23 for "down".
    EXPECT_TRUE (quarn::test::pixelIs (up, 28, 24, text, 30));
    EXPECT_TRUE (quarn::test::pixelIs (up, 18, 33, text, 30));
    EXPECT_FALSE (quarn::test::pixelIs (up, 18, 23, text, 30));
    const auto down = drawInto (library, 56, 56, "footswitch/chrome", "down");
    EXPECT_TRUE (quarn::test::pixelIs (down, 28, 32, text, 30));
    EXPECT_TRUE (quarn::test::pixelIs (down, 18, 23, text, 30));
    EXPECT_FALSE (quarn::test::pixelIs (down, 18, 33, text, 30));
}

TEST (AssetLibrary, KnobPlaceholderTurnsWithTheAngle)
{
    const AssetLibrary library (manifest, {}, {});
    const juce::Colour purple (0xffb070e0);
    const auto upright = drawInto (library, 64, 64, "knob/pointer-cream", "", 0.0f);
    // The marker is probed 18 pixels above the centre (32, 32). A quarter turn must carry it to 18
    // pixels right of it, (50, 32), so angles are in radians and positive ones turn clockwise on
    // screen.
    EXPECT_TRUE (quarn::test::pixelIs (upright, 32, 14, purple));
    EXPECT_FALSE (quarn::test::pixelIs (upright, 50, 32, purple));
    const auto turned = drawInto (library, 64, 64, "knob/pointer-cream", "", juce::MathConstants<float>::halfPi);
    EXPECT_TRUE (quarn::test::pixelIs (turned, 50, 32, purple));
    EXPECT_FALSE (quarn::test::pixelIs (turned, 32, 14, purple));
}

TEST (AssetLibrary, DrawStretchesTheImageAndRotatesItAboutTheAreaCentre)
{
    Counting counting;
    // Red above blue, in only 2 by 2 pixels, makes both the stretching and the orientation
    // visible.
    juce::Image halves (juce::Image::ARGB, 2, 2, true);
    halves.setPixelAt (0, 0, juce::Colours::red);
    halves.setPixelAt (1, 0, juce::Colours::red);
    halves.setPixelAt (0, 1, juce::Colours::blue);
    halves.setPixelAt (1, 1, juce::Colours::blue);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (halves, out);
    counting.files["knob_pointer-cream@2x.png"] = out.getMemoryBlock();
    const auto library = counting.library();

    const auto plain = drawInto (library, 40, 40, "knob/pointer-cream", "");
    // Rows 2 and 37 lie near the edges, away from the middle where interpolation may blend the
    // colours; the tolerance of 30 allows for the rest.
    EXPECT_TRUE (quarn::test::pixelIs (plain, 20, 2, juce::Colours::red, 30));
    EXPECT_TRUE (quarn::test::pixelIs (plain, 20, 37, juce::Colours::blue, 30));
    // Half a turn about (20, 20) swaps the two halves in place. About any other point, the image
    // would be shifted from its area.
    const auto turned = drawInto (library, 40, 40, "knob/pointer-cream", "", juce::MathConstants<float>::pi);
    EXPECT_TRUE (quarn::test::pixelIs (turned, 20, 2, juce::Colours::blue, 30));
    EXPECT_TRUE (quarn::test::pixelIs (turned, 20, 37, juce::Colours::red, 30));
}
} // namespace
