/*
 * Renders small hand-written pedal and cabinet styles and checks the drawing, mostly through exact
 * attribute text in the SVG. The records in `pedals` go through `generateAssetSvg`, and
 * `bodyLines` or `svgOf` turns the result into text. Two records that differ in one style field
 * then show by equal or unequal bodies whether that field changes the picture. Other tests skip
 * the library and call the geometry helpers or the grille painter directly with plain numbers.
 * Attribute order and number formatting are part of what the text checks pin, so a change to the
 * SVG writer shows up here as well.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"
#include "ampsim/artwork/Painters.h"
#include "ampsim/artwork/RigAssetStore.h"

namespace
{
using quarn::ampsim::generateAssetSvg;
using quarn::test::countElements;
using quarn::test::libraryOf;
using quarn::test::svgOf;

// One constant library is shared by the tests in this file and built before they run. The ids
// matter as much as the styles, because random details are seeded from them: `stars` and
// `stars-two` have the same style but must look different. `band` and `Band` differ in letter case
// alone.
const auto pedals = libraryOf (R"([
    {"id": "pedal-face/band", "kind": "pedal-face", "style": {"colour": "#2f8f4a", "accent": "#c9ccd0", "pattern": "band"}},
    {"id": "pedal-face/Band", "kind": "pedal-face", "style": {"colour": "#2f8f4a", "accent": "#c9ccd0", "pattern": "Band"}},
    {"id": "pedal-face/none", "kind": "pedal-face", "style": {"colour": "#2f8f4a", "accent": "#c9ccd0", "pattern": "none"}},
    {"id": "pedal-face/treadle-band", "kind": "pedal-face-treadle", "style": {"colour": "#1a1a1a", "pattern": "band"}},
    {"id": "pedal-face/treadle-none", "kind": "pedal-face-treadle", "style": {"colour": "#1a1a1a", "pattern": "none"}},
    {"id": "pedal-face/stars", "kind": "pedal-face", "style": {"pattern": "stars"}},
    {"id": "pedal-face/stars-two", "kind": "pedal-face", "style": {"pattern": "stars"}},
    {"id": "pedal-face/wide-gradient", "kind": "pedal-face-wide", "style": {"pattern": "gradient"}},
    {"id": "pedal-face/vintage", "kind": "pedal-template", "style": {"form": "vintage-box"}},
    {"id": "pedal-thumb/band", "kind": "pedal-thumb", "style": {"pattern": "band"}},
    {"id": "pedal-thumb/none", "kind": "pedal-thumb", "style": {"pattern": "none"}},
    {"id": "pedal-thumb/gradient", "kind": "pedal-thumb", "style": {"pattern": "gradient"}},
    {"id": "cab-face/dark", "kind": "cab-face", "style": {"colour": "#1a1a1a", "pattern": "weave", "form": "box", "speakers": [[300, 300, 120]]}},
    {"id": "cab-face/light", "kind": "cab-face", "style": {"colour": "#c8a96a", "pattern": "weave", "speakers": [[300, 300, 120]]}},
    {"id": "cab-face/slant", "kind": "cab-face", "style": {"colour": "#1a1a1a", "pattern": "weave", "form": "slant", "speakers": [[300, 300, 120]]}},
    {"id": "cab-face/odd-speakers", "kind": "cab-face", "style": {"speakers": [[300, 300], [190, 300, 105], "x", [1, 2, "a"], 5, [410, 300, 105, 9]]}},
    {"id": "cab-thumb/odd-speakers", "kind": "cab-thumb", "style": {"speakers": [[300], [300, 300, 120]]}}
])");

// The body's elements as text lines, for comparisons that ignore the id-seeded grain.
juce::StringArray bodyLines (const juce::String& id)
{
    // The id must exist in `pedals`, since the result is dereferenced without a check. The
    // document stays in a local because the body element belongs to it.
    const auto svg = generateAssetSvg (pedals, id, {});
    return juce::StringArray::fromLines (quarn::ampsim::artwork::svgText (*svg->getChildByAttribute ("id", "body")));
}

// The width passed in is that of the body, 6 units in from both edges: 200 - 12 = 188 and 300 - 12
// = 288. A round form takes half of it, so 188 gives 94 and 288 gives 144. Form names match
// exactly, so "Round" falls through to the plain radius of 10 instead of 94.
TEST (PedalArtwork, CornerRadiusByKindAndForm)
{
    const std::tuple<const char*, const char*, float, float> cases[] = {
        { "pedal-face", "round", 188, 94 }, { "pedal-face-wide", "round", 288, 144 }, { "pedal-face", "compact", 188, 24 },
        { "pedal-face-treadle", "", 208, 14 }, { "pedal-face", "standard", 188, 10 }, { "pedal-template", "modern-bevel", 188, 10 },
        { "pedal-face", "Round", 188, 10 },
    };
    for (const auto& [kind, form, width, radius] : cases)
        EXPECT_EQ (quarn::ampsim::artwork::pedalCornerRadius (kind, form, width), radius) << kind << " " << form;
}

// Zones are given in face units for the full face width, not the body width. A plain 200-unit face
// has zones 188 wide starting at x 6, and a 300-unit one has zones 288 wide. The treadle returns
// an empty third rectangle, so callers must accept a zone with no area.
TEST (PedalArtwork, ZonesByKind)
{
    using R = juce::Rectangle<float>;
    const auto treadle = quarn::ampsim::artwork::pedalZones ("pedal-face-treadle", 220);
    EXPECT_EQ (treadle[0], R (20, 40, 180, 300));
    EXPECT_EQ (treadle[1], R (10, 345, 200, 30));
    EXPECT_TRUE (treadle[2].isEmpty());
    const auto wide = quarn::ampsim::artwork::pedalZones ("pedal-face-wide", 300);
    EXPECT_EQ (wide[1], R (6, 180, 288, 60));
    const auto plain = quarn::ampsim::artwork::pedalZones ("pedal-template", 200);
    EXPECT_EQ (plain[0], R (6, 30, 188, 120));
    EXPECT_EQ (plain[1], R (6, 160, 188, 80));
    EXPECT_EQ (plain[2], R (6, 250, 188, 80));
}

// Pattern names are compared with their case: "Band" draws the same body as "none", while "band"
// adds something. On a treadle even the correct name leaves the body unchanged.
TEST (PedalArtwork, PatternsAreExactTextsAndTreadlesHaveNoGraphic)
{
    EXPECT_EQ (bodyLines ("pedal-face/Band"), bodyLines ("pedal-face/none"));
    EXPECT_NE (bodyLines ("pedal-face/band"), bodyLines ("pedal-face/none"));
    EXPECT_EQ (bodyLines ("pedal-face/treadle-band"), bodyLines ("pedal-face/treadle-none"));

    // The treadle: plate, pad, 26 ribs from y 64 to y 314 and the heel.
    const auto treadle = svgOf (pedals, "pedal-face/treadle-none");
    // This rectangle lies inside the first treadle zone, 12 units in at the sides and 16 at top
    // and bottom: 20 + 12 = 32, 180 - 24 = 156, 40 + 16 = 56 and 300 - 32 = 268.
    EXPECT_TRUE (treadle.contains ("<rect x=\"32\" y=\"56\" width=\"156\" height=\"268\" rx=\"6\" ry=\"6\" fill=\"#1c1c1c\"/>"));
    EXPECT_TRUE (treadle.contains ("<rect x=\"30\" y=\"334\" width=\"160\" height=\"8\""));
    const auto svg = generateAssetSvg (pedals, "pedal-face/treadle-none", {});
    // The stroke width of 3 is what tells ribs from other lines. From 64 to 314 in steps of 10
    // there are 25 gaps, hence 26 ribs.
    EXPECT_EQ (countElements (*svg, "line", [] (const juce::XmlElement& e) { return e.getStringAttribute ("stroke-width") == "3"; }), 26);
    EXPECT_TRUE (treadle.contains ("<line x1=\"38\" y1=\"64\" x2=\"182\" y2=\"64\""));
    EXPECT_TRUE (treadle.contains ("<line x1=\"38\" y1=\"314\" x2=\"182\" y2=\"314\""));
}

TEST (PedalArtwork, StarsFollowTheIdAndComeAfterTheMaterial)
{
    // Picks out the stars by their fill opacity of 0.75, the mark this test relies on. A style
    // change to that opacity would make the list empty and fail the count of 18.
    const auto stars = [] (const juce::String& id)
    {
        juce::StringArray sparkles;
        for (const auto& line : bodyLines (id))
            if (line.contains ("<path") && line.contains ("fill-opacity=\"0.75\""))
                sparkles.add (line.trim());
        return sparkles;
    };
    EXPECT_EQ (stars ("pedal-face/stars").size(), 18);
    EXPECT_EQ (stars ("pedal-face/stars"), stars ("pedal-face/stars"));
    EXPECT_NE (stars ("pedal-face/stars"), stars ("pedal-face/stars-two"));
    // The material draws its random numbers first: the same id with a material has other stars.
    const auto plain = libraryOf (R"([{"id": "pedal-face/x", "kind": "pedal-face", "style": {"pattern": "stars"}}])");
    // Both libraries use the same id, so the random seed is the same and the material is the one
    // difference left.
    const auto brushed = libraryOf (R"([{"id": "pedal-face/x", "kind": "pedal-face", "style": {"pattern": "stars", "material": "brushed"}}])");
    // Cuts out the attributes of the first star: the text before the first 0.75 opacity, then what
    // follows the last path tag in it. The check for a match comes first because
    // `upToFirstOccurrenceOf` returns the whole string when nothing is found.
    const auto firstStar = [] (const juce::String& svg)
    { return svg.fromFirstOccurrenceOf ("fill-opacity=\"0.75\"", false, false).isNotEmpty()
                 ? svg.upToFirstOccurrenceOf ("fill-opacity=\"0.75\"", false, false).fromLastOccurrenceOf ("<path", false, false)
                 : juce::String(); };
    EXPECT_NE (firstStar (svgOf (plain, "pedal-face/x")), firstStar (svgOf (brushed, "pedal-face/x")));
}

TEST (PedalArtwork, GradientCoversTheWholeBodyAndIsTheOnlyPatternOnTiles)
{
    // The size is the 300 by 340 face less 6 units at each edge, 288 by 328. The fill text stops
    // after the bracket so that the gradient's number is left open.
    EXPECT_TRUE (svgOf (pedals, "pedal-face/wide-gradient").contains ("<rect x=\"6\" y=\"6\" width=\"288\" height=\"328\" rx=\"10\" ry=\"10\" fill=\"url("));
    EXPECT_EQ (bodyLines ("pedal-thumb/band"), bodyLines ("pedal-thumb/none"));
    EXPECT_NE (bodyLines ("pedal-thumb/gradient"), bodyLines ("pedal-thumb/none"));
}

// The frame is two nested rectangles, the inner one 8 units further in: 6 + 8 = 14, 188 - 16 = 172
// and 328 - 16 = 312. The sheen covers the outer rectangle but keeps the radius of 10, although
// the outer frame has 4.
TEST (PedalArtwork, VintageBoxFrameAndOuterSheen)
{
    const auto svg = svgOf (pedals, "pedal-face/vintage");
    EXPECT_TRUE (svg.contains ("<rect x=\"6\" y=\"6\" width=\"188\" height=\"328\" rx=\"4\" ry=\"4\""));
    EXPECT_TRUE (svg.contains ("<rect x=\"14\" y=\"14\" width=\"172\" height=\"312\" rx=\"10\" ry=\"10\""));
    EXPECT_TRUE (svg.contains ("<rect x=\"6\" y=\"6\" width=\"188\" height=\"328\" rx=\"10\" ry=\"10\" fill=\"url(")); // sheen
    EXPECT_TRUE (svg.contains ("<rect x=\"7\" y=\"7\" width=\"186\" height=\"326\" rx=\"10\" ry=\"10\" stroke=\"#ffffff\""));
}

TEST (CabArtwork, CoveringFollowsTheBrightnessOfTheColour)
{
    // Joins tag, width and stroke with spaces. A missing attribute reads as empty text, which is
    // why the expected strings below have a trailing or a doubled space.
    const auto layerAfterBase = [] (const char* id)
    {
        // cabinet rectangle, covering base, then the covering's first layer
        const auto svg = generateAssetSvg (pedals, id, {});
        const auto* e = svg->getChildByAttribute ("id", "body")->getChildElement (2);
        return e->getTagName() + " " + e->getStringAttribute ("width") + " " + e->getStringAttribute ("stroke");
    };
    // The dark covering starts with a 2-unit rectangle that has no stroke. The light one starts
    // with a line, whose colour is the cabinet's own made darker by 0.4.
    EXPECT_EQ (layerAfterBase ("cab-face/dark"), "rect 2 ");
    EXPECT_EQ (layerAfterBase ("cab-face/light"), "line  " + quarn::ampsim::colourText (juce::Colour (0xffc8a96a).darker (0.4f)));
}

TEST (CabArtwork, SlantAddsOnlyTheLightBand)
{
    auto box = bodyLines ("cab-face/dark"), slant = bodyLines ("cab-face/slant");
    juce::StringArray grainFree[2];
    for (int i = 0; i < 2; ++i)
        for (const auto& line : i == 0 ? box : slant)
            if (! line.contains ("width=\"2\" height=\"2\"")) // tolex grains follow the id
                grainFree[i].add (line);
    // The fatal check stops the test here if more than one line was added or lost, before the
    // search for the band.
    ASSERT_EQ (grainFree[1].size(), grainFree[0].size() + 1);
    int band = -1;
    for (int i = 0; i < grainFree[1].size(); ++i)
        if (grainFree[1][i].contains ("<rect x=\"44\" y=\"44\" width=\"512\" height=\"90\""))
            band = i;
    // The index is still -1 if no line matched, so this must hold before the removal.
    ASSERT_GE (band, 0);
    grainFree[1].remove (band);
    // Gradient numbers shift by one after the band's own gradient.
    EXPECT_EQ (grainFree[1].size(), grainFree[0].size());
}

TEST (CabArtwork, SpeakerEntriesThatAreNotThreeNumbersAreSkipped)
{
    // Of the six entries, `[300, 300]` is too short, `[1, 2, "a"]` holds a text, and "x" and 5 are
    // not arrays. That leaves the one at 190 and the last, whose fourth value is ignored.
    const auto speakers = quarn::ampsim::artwork::speakersOf (quarn::ampsim::parseAssetStyle (pedals.style ("cab-face/odd-speakers")));
    ASSERT_EQ (speakers.size(), 2u);
    EXPECT_EQ (speakers[0].x, 190.0);
    EXPECT_EQ (speakers[1].r, 105.0);
    const auto svg = generateAssetSvg (pedals, "cab-face/odd-speakers", {});
    // A stroke width of 3 picks one ring per accepted speaker, so the painter must skip the same
    // entries as `speakersOf`.
    EXPECT_EQ (countElements (*svg, "circle", [] (const juce::XmlElement& e) { return e.getStringAttribute ("stroke-width") == "3"; }), 2);
    EXPECT_EQ (countElements (*generateAssetSvg (pedals, "cab-thumb/odd-speakers", {}), "circle"), 1);
}

TEST (CabArtwork, ThumbnailSpeakerSitsOnTheBaffle)
{
    // The radius shrinks by 13.59375 / 120 = 0.11328125, or 58 / 512. A speaker in the middle of
    // the 600-unit face lands at 41, 52 and not at the tile's centre of 48, 48.
    const auto disc = quarn::ampsim::artwork::thumbnailSpeaker ({ 300, 300, 120 });
    EXPECT_DOUBLE_EQ (disc.x, 41.0);
    EXPECT_DOUBLE_EQ (disc.y, 52.0);
    EXPECT_DOUBLE_EQ (disc.r, 13.59375);
}

TEST (CabArtwork, UnknownGrillePatternsGetTheFineWeave)
{
    quarn::ampsim::artwork::Document document (600, 600);
    auto canvas = quarn::ampsim::artwork::bodyCanvas (document);
    const auto threads = [&] (const char* pattern)
    {
        // Clears the previous grille so that the text holds one painting. The body element itself
        // stays, which keeps the canvas usable.
        document.body->deleteAllChildElements();
        quarn::ampsim::artwork::paintGrille (canvas, { 44, 44, 512, 512 }, juce::Colours::grey, pattern);
        return quarn::ampsim::artwork::svgText (*document.body);
    };
    EXPECT_EQ (threads ("weave"), threads (""));
    EXPECT_EQ (threads ("Mesh"), threads ("weave"));
    EXPECT_NE (threads ("mesh"), threads ("weave"));
    // Painted again because the order in which the two arguments above are evaluated is not fixed,
    // so the body may hold the mesh. The grille is 512 units wide, so 512 / 4 = 128 threads each
    // way, and with one more element the total is 257.
    threads ("weave");
    EXPECT_EQ (document.body->getNumChildElements(), 1 + 128 + 128); // 4-unit weave: 128 threads each way
}
} // namespace
