/*
 * Generates amplifier, panel, texture and background artwork and checks the structure of the SVG
 * or the pixels instead of comparing them with stored pictures. Most tests pass an asset id, from
 * the small library declared here or from the store's own, to generateAssetSvg and then count or
 * read the elements under the group with id body. Others call paintMaterial directly on a new
 * document with a fixed random seed, which lets them choose area and material freely. The tiling
 * tests rest on a tile of 512 logical units: what leaves one edge must come back 512 units away.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"
#include "ampsim/artwork/Painters.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "support/Screenshots.h"

#include <set>

namespace
{
using quarn::ampsim::generateAssetSvg;
using quarn::test::countElements;
using quarn::test::libraryOf;
using quarn::test::svgOf;

// Apart from their ids, tweed and Tweed differ only in the case of the pattern, and plain and
// plain-twin not at all. The last entry has kind flat although its id begins with texture/, so the
// kind has to decide how it is drawn.
const auto amps = libraryOf (R"([
    {"id": "amp-face/tweed", "kind": "amp-face", "style": {"colour": "#c8a96a", "panel": "#bdbdb5", "material": "metal", "pattern": "tweed"}},
    {"id": "amp-face/Tweed", "kind": "amp-face", "style": {"colour": "#c8a96a", "panel": "#bdbdb5", "material": "metal", "pattern": "Tweed"}},
    {"id": "amp-face/plain", "kind": "amp-face", "style": {"colour": "#1a1a1a", "panel": "#1c1c1c", "material": "plain"}},
    {"id": "amp-face/plain-twin", "kind": "amp-face", "style": {"colour": "#1a1a1a", "panel": "#1c1c1c", "material": "plain"}},
    {"id": "amp-back/mesh", "kind": "amp-back", "style": {"material": "mesh"}},
    {"id": "amp-back/none", "kind": "amp-back"},
    {"id": "texture/no-accent", "kind": "texture", "style": {"colour": "#5a2a22", "pattern": "weave"}},
    {"id": "texture/flat", "kind": "flat", "style": {"pattern": "tolex"}}
])");

// The first element drawn after the covering's base rectangle: lines for tweed, 2 x 2 grains for tolex.
juce::String coveringLayer (const juce::XmlElement& svg)
{
    // Child 0 is the base rectangle, so child 1 is the first thing painted on it. The asset needs
    // a body with at least two elements, as neither lookup result is tested for null.
    const auto* second = svg.getChildByAttribute ("id", "body")->getChildElement (1);
    return second->getTagName() + " " + second->getStringAttribute ("width");
}

TEST (AmpArtwork, TweedBandsOnlyForTheTweedPattern)
{
    // A line has no width attribute, so its text ends in the separating space. The pattern match
    // is case-sensitive: Tweed gets the same grains as a face with no pattern.
    EXPECT_EQ (coveringLayer (*generateAssetSvg (amps, "amp-face/tweed", {})), "line ");
    EXPECT_EQ (coveringLayer (*generateAssetSvg (amps, "amp-face/Tweed", {})), "rect 2");
    EXPECT_EQ (coveringLayer (*generateAssetSvg (amps, "amp-face/plain", {})), "rect 2");
}

TEST (AmpArtwork, PanelsWithoutAPainterOfTheirOwnAreThePlainGradient)
{
    quarn::ampsim::artwork::Document document (100, 50);
    auto canvas = quarn::ampsim::artwork::bodyCanvas (document);
    juce::Random random (1);
    const juce::Colour c (0xff1c1c1c);
    // An empty name, wrong capitals and an unknown word must all give the same result as plain.
    // The red argument takes no part in the expected stops, which derive from c alone.
    for (const char* material : { "plain", "", "Brushed", "velvet" })
    {
        // Emptying the body makes child 1 belong to the current material. The definitions are not
        // emptied, so the gradient is found by the id its fill names: url(#a) is cut down to a.
        document.body->deleteAllChildElements();
        quarn::ampsim::artwork::paintMaterial (canvas, { 0, 24, 100, 2 }, material, c, juce::Colours::red, random);
        ASSERT_EQ (document.body->getNumChildElements(), 2) << material;
        const auto* gradient = document.defs->getChildByAttribute ("id", document.body->getChildElement (1)
                                                                             ->getStringAttribute ("fill")
                                                                             .fromFirstOccurrenceOf ("#", false, false)
                                                                             .upToFirstOccurrenceOf (")", false, false));
        ASSERT_NE (gradient, nullptr) << material;
        EXPECT_EQ (gradient->getChildElement (0)->getStringAttribute ("stop-color"), quarn::ampsim::colourText (c.brighter (0.08f)));
        EXPECT_EQ (gradient->getChildElement (1)->getStringAttribute ("stop-color"), quarn::ampsim::colourText (c.darker (0.1f)));
    }
}

TEST (AmpArtwork, BackHasFortyPairsOfVentsWhateverTheMaterial)
{
    for (const char* id : { "amp-back/mesh", "amp-back/none" })
    {
        const auto svg = generateAssetSvg (amps, id, {});
        const auto vents = [&] (const char* y, const char* height)
        {
            return countElements (*svg, "rect", [&] (const juce::XmlElement& e)
                                  { return e.getStringAttribute ("y") == y && e.getStringAttribute ("height") == height
                                           && e.getStringAttribute ("width") == "16"; });
        };
        // The two rows are told apart by y and height; 40 in each makes the forty pairs, with or
        // without a material in the style.
        EXPECT_EQ (vents ("24", "26"), 40) << id;
        EXPECT_EQ (vents ("166", "12"), 40) << id;
    }
}

TEST (AmpArtwork, ThumbnailBoxesOfCombosAndHeads)
{
    // Only the exact word combo selects the combo box; an empty form and the capitalised Combo get
    // the head's box and panel height.
    const std::tuple<const char*, juce::Rectangle<float>, double> cases[] = {
        { "combo", { 22, 8, 108, 80 }, 16 },
        { "head", { 10, 22, 128, 56 }, 20 },
        { "", { 10, 22, 128, 56 }, 20 },
        { "Combo", { 10, 22, 128, 56 }, 20 },
    };
    for (const auto& [form, front, panel] : cases)
    {
        const auto box = quarn::ampsim::artwork::ampThumbBox (form);
        EXPECT_EQ (box.front, front) << form;
        EXPECT_EQ (box.panelHeight, panel) << form;
    }
}

TEST (AmpArtwork, RandomGrainFollowsTheIdAndStaysStable)
{
    const auto plain = svgOf (amps, "amp-face/plain");
    EXPECT_EQ (plain, svgOf (amps, "amp-face/plain"));
    EXPECT_NE (plain, svgOf (amps, "amp-face/plain-twin")); // same style, other id: other speckle
}

TEST (AmpArtwork, BrandMarkIsStrokedLetteringWithoutDefinitions)
{
    const quarn::ampsim::RigAssetStore store;
    const auto svg = generateAssetSvg (store.library, "brand/quarn-rig", {});
    EXPECT_EQ (svg->getChildByName ("defs"), nullptr);
    EXPECT_GE (countElements (*svg, "path"), 8);
    // An amplifier face, with its gradients, keeps them.
    EXPECT_NE (generateAssetSvg (store.library, "amp-face/british-800", {})->getChildByName ("defs"), nullptr);
}

// A 2 x 2 tiling of the rendered tile, compared around its seams with the same
// pattern around the tile's middle lines (256 logical units, which every period of the
// patterns divides): a band of 16 pixels each side must look the same.
double seamMismatch (const juce::Image& tile, bool acrossColumns)
{
    // The width serves for both directions, so the tile must be square. With n = 1024 the seam
    // lies at 1024 and the middle line at 512.
    const int n = tile.getWidth();
    juce::Image tiling (juce::Image::ARGB, 2 * n, 2 * n, true);
    {
        juce::Graphics g (tiling);
        for (int i = 0; i < 4; ++i)
            g.drawImageAt (tile, (i % 2) * n, (i / 2) * n);
    }
    double sum = 0;
    int count = 0;
    for (int k = 0; k < 2 * n; ++k)
        for (int d = -16; d < 16; ++d)
        {
            // Negative d samples the end of one tile, the rest the start of the next. The middle
            // sample lies n / 2 pixels earlier, so a pattern whose period divides half a tile has
            // the same phase in both and leaves only small differences.
            const auto seam = acrossColumns ? tiling.getPixelAt (n + d, k) : tiling.getPixelAt (k, n + d);
            const auto middle = acrossColumns ? tiling.getPixelAt (n / 2 + d, k) : tiling.getPixelAt (k, n / 2 + d);
            sum += std::abs (seam.getRed() - middle.getRed()) + std::abs (seam.getGreen() - middle.getGreen())
                   + std::abs (seam.getBlue() - middle.getBlue());
            ++count;
        }
    // This is a mean per pixel of three summed channels, from 0 to 765, so the limit of 8.0 used
    // below allows under 3 levels per channel on average.
    return sum / count;
}

TEST (SurfaceArtwork, PeriodicTexturesAndBackgroundsTileWithoutSeams)
{
    const quarn::ampsim::RigAssetStore store;
    // id, and whether its rows repeat too (grain drawn at random per row does not)
    const std::pair<const char*, bool> tiles[] = {
        { "texture/tweed-lacquered", true }, { "texture/grille-silver", true }, { "texture/grille-oxblood", true },
        { "texture/grille-diamond-brown", true }, { "texture/grille-basketweave", true }, { "texture/diamond-plate", true },
        { "texture/brushed-aluminium", false }, { "builder-background/amp", false },
    };
    for (const auto& [id, rowsToo] : tiles)
    {
        const auto tile = store.library.image (id);
        EXPECT_LT (seamMismatch (tile, true), 8.0) << id << " left/right";
        if (rowsToo)
            EXPECT_LT (seamMismatch (tile, false), 8.0) << id << " top/bottom";
    }
}

TEST (SurfaceArtwork, CircuitBoardTracesContinueAcrossTheEdges)
{
    const quarn::ampsim::RigAssetStore store;
    const auto svg = generateAssetSvg (store.library, "builder-background/fx", {});
    juce::StringArray paths;
    for (auto* e : svg->getChildByAttribute ("id", "body")->getChildIterator())
        if (e->hasTagName ("path"))
            paths.add (e->getStringAttribute ("d"));
    // Each trace is four consecutive paths: the original, then its copies shifted up, left, and
    // both ways. The loop below indexes paths up to 4 * trace + 3, so a wrong count must stop the
    // test here.
    ASSERT_EQ (paths.size(), 26 * 4);
    for (int trace = 0; trace < 26; ++trace)
    {
        // M500 40 L520 60 becomes 500 40 520 60, read in pairs below. This relies on absolute move
        // and line commands.
        const auto points = juce::StringArray::fromTokens (paths[4 * trace].removeCharacters ("ML"), " ", "");
        juce::String expected[3];
        for (int i = 0; i < points.size(); i += 2)
        {
            const double x = points[i].getDoubleValue(), y = points[i + 1].getDoubleValue();
            const auto add = [&] (juce::String& d, double px, double py)
            { d << (i == 0 ? "M" : " L") << quarn::ampsim::formatNumber (px) << " " << quarn::ampsim::formatNumber (py); };
            // A point at 500 40 gives 500 -472, -12 40 and -12 -472. The numbers go through
            // formatNumber because the paths are compared as text.
            add (expected[0], x, y - 512);
            add (expected[1], x - 512, y);
            add (expected[2], x - 512, y - 512);
        }
        for (int copy = 0; copy < 3; ++copy)
            EXPECT_EQ (paths[4 * trace + 1 + copy], expected[copy]) << trace;
    }
    // A different id with the same pattern lays other traces.
    const auto other = quarn::test::libraryOf (R"([{"id": "builder-background/other", "kind": "builder-background", "style": {"pattern": "pcb"}}])");
    EXPECT_NE (svgOf (other, "builder-background/other").fromFirstOccurrenceOf ("<path", false, false).upToFirstOccurrenceOf ("/>", false, false),
               paths[0]);
}

TEST (SurfaceArtwork, DotsCrossingAnEdgeReappearOnTheOppositeEdge)
{
    const quarn::ampsim::RigAssetStore store;
    for (const char* id : { "texture/tolex-black", "texture/powder-coat", "texture/hammertone" })
    {
        const auto svg = generateAssetSvg (store.library, id, {});
        std::set<juce::String> circles;
        std::vector<std::tuple<double, double, juce::String>> crossing;
        for (auto* e : svg->getChildByAttribute ("id", "body")->getChildIterator())
        {
            if (! e->hasTagName ("circle"))
                continue;
            const double x = e->getDoubleAttribute ("cx"), y = e->getDoubleAttribute ("cy"), r = e->getDoubleAttribute ("r");
            // Radius, stroke and fill are part of the key, so a copy counts only if it also looks
            // like its original.
            const auto key = [&] (double cx, double cy) { return quarn::ampsim::formatNumber (cx) + "," + quarn::ampsim::formatNumber (cy) + "," + e->getStringAttribute ("r") + e->getStringAttribute ("stroke") + e->getStringAttribute ("fill"); };
            circles.insert (key (x, y));
            // True for a circle that straddles the left edge: with r = 2, x = -1 qualifies and
            // needs a copy at 511, while x = 3 does not. Copies are looked up after the loop,
            // since they may come later in the body.
            if (x - r < 0 && x > -r)
                crossing.emplace_back (x, y, key (x + 512, y));
        }
        // Without this, a texture where no dot crosses the edge would pass the loop below
        // unchecked.
        EXPECT_GT (crossing.size(), 0u) << id;
        for (const auto& [x, y, copy] : crossing)
            EXPECT_EQ (circles.count (copy), 1u) << id << " " << x << "," << y;
    }
}

TEST (SurfaceArtwork, TexturesAreStableAndDifferByIdInColourAndGrain)
{
    const quarn::ampsim::RigAssetStore store;
    const auto black = svgOf (store.library, "texture/tolex-black");
    EXPECT_EQ (black, svgOf (store.library, "texture/tolex-black"));
    const auto cream = svgOf (store.library, "texture/tolex-cream");
    // Grain positions: the dots' centres differ, not only their base colour.
    const auto firstDot = [] (const juce::String& svg) { return svg.fromFirstOccurrenceOf ("<circle", false, false).upToFirstOccurrenceOf ("r=", false, false); };
    EXPECT_NE (firstDot (black), firstDot (cream));
    // Accents: weave strands use the style's accent, else the default accent.
    EXPECT_TRUE (svgOf (store.library, "texture/grille-oxblood").contains ("stroke=\"#3a1a16\""));
    EXPECT_TRUE (svgOf (amps, "texture/no-accent").contains ("stroke=\"#e8e8ea\""));
}

TEST (SurfaceArtwork, TolexAreasSmallerThanTheGrainSizeHaveNoGrains)
{
    quarn::ampsim::artwork::Document document (100, 100);
    auto canvas = quarn::ampsim::artwork::bodyCanvas (document);
    juce::Random random (7);
    // The counts fit one grain per 220 square units, rounded down: 20 x 10.9 is 218 and gives
    // none, 22 x 10 is 220 and gives one, 44 x 10 gives two.
    const std::pair<juce::Rectangle<float>, int> cases[] = {
        { { 0, 0, 20, 10.9f }, 0 }, { { 0, 0, 22, 10 }, 1 }, { { 0, 0, 44, 10 }, 2 }, { { 0, 0, 0, 50 }, 0 },
    };
    for (const auto& [area, grains] : cases)
    {
        document.body->deleteAllChildElements();
        const auto before = random.nextInt (1000);
        juce::ignoreUnused (before);
        quarn::ampsim::artwork::paintMaterial (canvas, area, "tolex", juce::Colours::black, juce::Colours::black, random);
        // The 1 is the base rectangle, which is drawn even for an area of zero width.
        EXPECT_EQ (document.body->getNumChildElements(), 1 + grains) << area.toString();
    }
}

TEST (SurfaceArtwork, AKindWithoutSizeDrawsNothing)
{
    const auto svg = generateAssetSvg (amps, "texture/flat", {});
    // A missing size is not an error: the SVG still has its body group, which stays empty although
    // the style asks for tolex.
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getChildByAttribute ("id", "body")->getNumChildElements(), 0);
}
} // namespace
