/*
 * Checks the generated SVG of knobs, switches, lamps, LEDs and footswitches by looking for exact
 * fragments in its text. A small in-memory library supplies assets with chosen or absent styles,
 * and two helpers turn an asset and state into either the whole SVG text or just its body group.
 * The last test leaves that library aside: it renders the real store's controls in their states,
 * checks a few pixels and saves a contact sheet.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"

#include "ContactSheet.h"
#include "ampsim/artwork/ArtworkGenerator.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/artwork/SvgDocument.h"
#include "support/Screenshots.h"


namespace
{
using quarn::ampsim::colourText;
using quarn::ampsim::generateAssetSvg;
using quarn::plugins::ui::AssetLibrary;

// Control kinds of the manifest with test styles; "plain" assets have no style at all.
const AssetLibrary& testLibrary()
{
    // Parsed once on the first call and shared by the tests that follow. The styles differ only in
    // what a test compares: no form, a wrongly cased form, an accent darker or brighter than the
    // body, or no style at all.
    static const AssetLibrary library (R"({
      "kinds": {
        "knob": {"width": 64, "height": 64, "rotates": true},
        "switch": {"width": 24, "height": 40, "states": ["up", "down"]},
        "lamp": {"width": 32, "height": 32, "states": ["off", "on"]},
        "led": {"width": 16, "height": 16, "states": ["off", "on"]},
        "footswitch": {"width": 56, "height": 56, "states": ["up", "down"]}
      },
      "assets": [
        {"id": "knob/none", "kind": "knob", "style": {"colour": "#efe6cf", "accent": "#3a2a1a"}},
        {"id": "knob/pointer", "kind": "knob", "style": {"colour": "#efe6cf", "accent": "#3a2a1a", "form": "pointer"}},
        {"id": "knob/Dome", "kind": "knob", "style": {"colour": "#efe6cf", "accent": "#3a2a1a", "form": "Dome"}},
        {"id": "knob/dome-dark-accent", "kind": "knob", "style": {"colour": "#c9ccd0", "accent": "#111111", "form": "dome"}},
        {"id": "knob/dome-bright-accent", "kind": "knob", "style": {"colour": "#121212", "accent": "#c8ccd0", "form": "dome"}},
        {"id": "knob/plain", "kind": "knob"},
        {"id": "switch/plain", "kind": "switch"},
        {"id": "switch/toggle", "kind": "switch", "style": {"form": "toggle"}},
        {"id": "lamp/plain", "kind": "lamp"},
        {"id": "lamp/jewel", "kind": "lamp", "style": {"form": "jewel"}},
        {"id": "led/plain", "kind": "led"},
        {"id": "footswitch/plain", "kind": "footswitch"}
      ]})", {}, {});
    return library;
}

juce::String svgOf (const juce::String& id, const juce::String& state = {})
{
    // A null result becomes empty text, so comparing a refused asset with a drawn one fails the
    // expectation instead of crashing.
    const auto svg = generateAssetSvg (testLibrary(), id, state);
    return svg != nullptr ? quarn::ampsim::artwork::svgText (*svg) : juce::String();
}

juce::String body (const juce::String& id, const juce::String& state = {})
{
    // Neither the document nor its body group is checked for null, so this is only for ids and
    // states that are sure to be drawn.
    const auto svg = generateAssetSvg (testLibrary(), id, state);
    return quarn::ampsim::artwork::svgText (*svg->getChildByAttribute ("id", "body"));
}

TEST (ControlArtwork, UnknownOrMissingFormsFallBackToTheirDefaultPicture)
{
    // Knobs: the plain pointer knob (disc and rim of radius 26, pointer from y 7 to 32).
    EXPECT_EQ (svgOf ("knob/none"), svgOf ("knob/pointer"));
    EXPECT_EQ (svgOf ("knob/Dome"), svgOf ("knob/pointer")); // forms are case-sensitive
    const auto knob = body ("knob/pointer");
    EXPECT_TRUE (knob.contains ("<circle cx=\"32\" cy=\"32\" r=\"26\" fill=\"url(#g0)\"/>"));
    // The expected rim colour is computed from the body colour and formatted by the generator's
    // own text function, so only the shade is pinned. With radius 26 around 32 the disc begins at
    // y 6, which puts the pointer's tip at y 7 just inside it.
    EXPECT_TRUE (knob.contains ("<circle cx=\"32\" cy=\"32\" r=\"26\" stroke=\"" + colourText (juce::Colour (0xffefe6cf).darker (0.4f))));
    EXPECT_TRUE (knob.contains ("<line x1=\"32\" y1=\"7\" x2=\"32\" y2=\"32\" stroke=\"#3a2a1a\" stroke-width=\"3\""));
    // Switches and lamps: the toggle and the jewel.
    for (const char* state : { "up", "down" })
        EXPECT_EQ (body ("switch/plain", state), body ("switch/toggle", state));
    for (const char* state : { "off", "on" })
        EXPECT_EQ (body ("lamp/plain", state), body ("lamp/jewel", state));
}

TEST (ControlArtwork, DomeKnobTopAndPointerFollowTheBrighterOfBodyAndAccent)
{
    const auto dark = body ("knob/dome-dark-accent");
    // Equal first and last positions mean that there is no second circle.
    EXPECT_EQ (dark.indexOf ("<circle"), dark.lastIndexOf ("<circle")); // no inset top disc
    EXPECT_TRUE (dark.contains ("stroke=\"#111111\" stroke-width=\"2.5\""));

    const auto bright = body ("knob/dome-bright-accent");
    // Here the accent is the brighter colour, so an inset disc appears. Its upper edge lies at 32
    // - 14 = 18, exactly where the pointer ends, so the two radii and the line have to change
    // together.
    EXPECT_TRUE (bright.contains ("<circle cx=\"32\" cy=\"32\" r=\"14\""));
    EXPECT_TRUE (bright.contains ("<line x1=\"32\" y1=\"6\" x2=\"32\" y2=\"18\" stroke=\"#c8ccd0\" stroke-width=\"2.5\""));
}

TEST (ControlArtwork, StatesAreExactTexts)
{
    // Switch and footswitch: only "down" is down; "mid" of a three-way toggle is up.
    EXPECT_EQ (svgOf ("switch/toggle", "mid"), svgOf ("switch/toggle", "up"));
    EXPECT_EQ (svgOf ("switch/toggle", "Down"), svgOf ("switch/toggle", "up"));
    EXPECT_NE (svgOf ("switch/toggle", "down"), svgOf ("switch/toggle", "up"));
    // The lever starts at the centre of the 24 x 40 picture and points downwards.
    EXPECT_TRUE (body ("switch/toggle", "down").contains ("<line x1=\"12\" y1=\"20\" x2=\"12\" y2=\"35\""));
    EXPECT_EQ (svgOf ("footswitch/plain", "pressed"), svgOf ("footswitch/plain", "up"));
    EXPECT_TRUE (body ("footswitch/plain", "down").contains ("r=\"15\""));
    EXPECT_TRUE (body ("footswitch/plain", "up").contains ("r=\"17\""));

    // Lamps and LEDs: only "on" is lit, with ten glow discs beneath.
    for (const char* id : { "lamp/jewel", "led/plain" })
    {
        EXPECT_EQ (svgOf (id, "On"), svgOf (id, "off")) << id;
        EXPECT_EQ (svgOf (id, ""), svgOf (id, "off")) << id;
        // Counts lines of text, not circles. The difference is ten only while each glow disc is
        // written on a line of its own; whatever else the two bodies share cancels out.
        const auto circles = [] (const juce::String& text) { return juce::StringArray::fromTokens (text, "\n", "").size(); };
        EXPECT_EQ (circles (body (id, "on")), circles (body (id, "off")) + 10) << id;
    }
}

TEST (ControlArtwork, MissingColoursUseTheStyleDefaults)
{
    // The body and accent colours expected when an asset has no style.
    const juce::Colour body3a (0xff3a3d42), accent (0xffe8e8ea);
    const auto led = svgOf ("led/plain", "off");
    // The unlit lens is derived from the body colour in two steps: darkened by 0.7, then
    // brightened by 0.3 from that result for the highlight. Swapping the steps would give another
    // colour.
    const auto lens = body3a.darker (0.7f);
    EXPECT_TRUE (led.contains (colourText (lens.brighter (0.3f))));
    EXPECT_TRUE (led.contains (colourText (lens)));
    const auto knob = body ("knob/plain");
    EXPECT_TRUE (knob.contains ("stroke=\"" + colourText (body3a.darker (0.4f))));
    EXPECT_TRUE (knob.contains ("stroke=\"" + colourText (accent) + "\" stroke-width=\"3\""));
}

TEST (ControlArtwork, ContactSheetOfEveryControlInEveryState)
{
    const quarn::ampsim::RigAssetStore store;
    juce::StringArray ids;
    const auto manifest = quarn::test::embeddedManifest();
    for (const auto& asset : *manifest["assets"].getArray())
        if (juce::StringArray { "knob", "knob-shadow", "switch", "lamp", "led", "footswitch" }.contains (asset["kind"].toString()))
            ids.add (asset["id"].toString());
    // Pinned together with the total in the asset sheets test: 401 assets less these 32 controls
    // are the 369 drawn there.
    ASSERT_EQ (ids.size(), 32);

    const auto entries = quarn::test::entriesInAllStates (store.library, ids);
    // A kind with states gives one entry per state, any other kind a single entry. The 14 entries
    // beyond the 32 ids come from kinds with more than one state.
    EXPECT_EQ (entries.size(), 46u);
    for (const auto& entry : entries)
    {
        const auto image = store.library.image (entry.id, entry.state);
        ASSERT_TRUE (image.isValid()) << entry.id;
        EXPECT_FALSE (store.library.hasBitmap (entry.id, entry.state));
        // Controls are drawn on a transparent ground: the corners stay clear.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << entry.id;
        // Together with the clear corner this rejects both an empty picture and one that fills its
        // whole rectangle.
        EXPECT_GT (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getAlpha(), 0) << entry.id;
    }
    // 46 entries in 8 columns need (46 + 7) / 8 = 6 rows, the last one partly filled.
    const auto sheet = quarn::test::contactSheet (store.library, entries, 8, 200, 128);
    EXPECT_TRUE (quarn::test::saveScreenshot (sheet, "controls").existsAsFile());
}
} // namespace
