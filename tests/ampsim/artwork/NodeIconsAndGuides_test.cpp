/*
 * Pins down two parts of the artwork: which picture a node icon's id selects, and what the guide
 * overlay proposes and draws for an asset. Most tests run on a small library built from JSON,
 * whose ids are near misses of one another so that fallbacks can be compared body against body.
 * For the overlay, options are first proposed from a pedal face or filled in by hand, then passed
 * to the SVG generator, which adds a guide group whose text is searched for exact marks.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"
#include "ampsim/artwork/GuideOverlay.h"
#include "ampsim/artwork/Painters.h"
#include "ampsim/artwork/RigAssetStore.h"


#include <map>

namespace
{
using quarn::ampsim::GuideOptions;
using quarn::ampsim::generateAssetSvg;
using quarn::plugins::ui::FaceControl;
using quarn::test::libraryOf;
using quarn::test::svgOf;

// Built during static initialisation and shared by the tests below. The cabinet's second speaker
// has only two numbers on purpose: the overlay test expects it to get no mark.
const auto icons = libraryOf (R"([
    {"id": "node-icon/amp/triode-12ax7", "kind": "node-icon"}, {"id": "node-icon/amp/triode-6sn7", "kind": "node-icon"},
    {"id": "node-icon/amp/triode", "kind": "node-icon"}, {"id": "node-icon/fx/opamp", "kind": "node-icon"},
    {"id": "node-icon/fx/Opamp", "kind": "node-icon"}, {"id": "node-icon/fx/filter-tone", "kind": "node-icon"},
    {"id": "node-icon/fx/filter-notch", "kind": "node-icon"}, {"id": "node-icon/fx/lfo", "kind": "node-icon"},
    {"id": "node-icon/amp/tone-stack", "kind": "node-icon"}, {"id": "node-icon/amp/tone-stack-vox", "kind": "node-icon"},
    {"id": "node-icon/fx/triode-12ax7", "kind": "node-icon"}, {"id": "bare-key", "kind": "node-icon"},
    {"id": "pedal-face/wide", "kind": "pedal-face-wide", "subject": "Wide Delay"},
    {"id": "pedal-face/small", "kind": "pedal-face"},
    {"id": "pedal-face/wah", "kind": "pedal-face-treadle"},
    {"id": "knob/k", "kind": "knob"}, {"id": "amp-thumb/t", "kind": "amp-thumb"},
    {"id": "cab-face/c", "kind": "cab-face", "style": {"speakers": [[300, 300, 120], [1, 2]]}}
])");

juce::String body (const juce::String& id)
{
    // Only the body group is compared, and it must exist: neither pointer is checked.
    const auto svg = generateAssetSvg (icons, id, {});
    return quarn::ampsim::artwork::svgText (*svg->getChildByAttribute ("id", "body"));
}

// Centres of the potentiometer bodies (the circles filled with a gradient, radius 11).
juce::StringArray potCentres (const juce::String& id)
{
    juce::StringArray centres;
    const auto svg = generateAssetSvg (icons, id, {});
    // Visits direct children only and compares the radius as text, so a circle nested in another
    // group or written as "11.0" would not be found. Centres come out in drawing order, which the
    // expected lists rely on.
    for (auto* e : svg->getChildByAttribute ("id", "body")->getChildIterator())
        if (e->hasTagName ("circle") && e->getStringAttribute ("r") == "11")
            centres.add (e->getStringAttribute ("cx") + "," + e->getStringAttribute ("cy"));
    return centres;
}

TEST (NodeIcons, KeysAndFallbacks)
{
    // The expected key is the text after the last slash. An id without a slash is its own key, and
    // an empty id gives an empty key.
    const std::pair<const char*, const char*> keys[] = {
        { "node-icon/amp/triode-12ax7", "triode-12ax7" }, { "node-icon/fx/opamp", "opamp" }, { "bare-key", "bare-key" }, { "", "" },
    };
    for (const auto& [id, key] : keys)
        EXPECT_EQ (quarn::ampsim::artwork::nodeIconKey (id), juce::String (key));

    EXPECT_EQ (body ("node-icon/amp/triode-6sn7"), body ("node-icon/amp/triode-12ax7")); // default glass
    EXPECT_EQ (body ("node-icon/amp/triode"), body ("node-icon/fx/opamp"));              // the fallback chip
    EXPECT_EQ (body ("node-icon/fx/Opamp"), body ("node-icon/fx/opamp"));
    EXPECT_EQ (body ("bare-key"), body ("node-icon/fx/opamp"));
    EXPECT_EQ (body ("node-icon/fx/triode-12ax7"), body ("node-icon/amp/triode-12ax7")); // only the key counts
    EXPECT_EQ (body ("node-icon/fx/filter-notch"), body ("node-icon/fx/lfo"));           // unknown curve: the sine
    // The response curves are recognised by a path that starts at x 16, so this search depends on
    // how the path text is written.
    EXPECT_FALSE (body ("node-icon/fx/filter-tone").contains ("<path d=\"M16 "));          // no curve, a board
}

TEST (NodeIcons, ToneStacksCarryTheirPotentiometers)
{
    // The positions are symmetric about x 48: three pots stand 26.67 apart, two stand 20 to either
    // side. They are compared as text, so rounding to two decimals is part of the expectation.
    EXPECT_EQ (potCentres ("node-icon/amp/tone-stack"), juce::StringArray ({ "21.33,44", "48,44", "74.67,44" }));
    EXPECT_EQ (potCentres ("node-icon/amp/tone-stack-vox"), juce::StringArray ({ "28,44", "68,44" }));
    EXPECT_EQ (potCentres ("node-icon/fx/filter-tone"), juce::StringArray ({ "28,44", "68,44" }));
}

TEST (NodeIcons, EveryManifestIconIsItsOwnPictureExceptSharedKeys)
{
    const quarn::ampsim::RigAssetStore store;
    // Keyed by the complete SVG text, so ids with identical pictures gather under one entry.
    std::map<juce::String, juce::StringArray> byPicture;
    const auto manifest = quarn::test::embeddedManifest();
    for (const auto& asset : *manifest["assets"].getArray())
        if (asset["kind"] == juce::var ("node-icon"))
            byPicture[svgOf (store.library, asset["id"].toString())].add (asset["id"].toString());
    // Icons that share a row of the table share a picture; the opamp is also the fallback chip.
    for (const auto& [picture, ids] : byPicture)
        EXPECT_LE (ids.size(), 3) << ids.joinIntoString (" ");
    EXPECT_GT (byPicture.size(), 60u);
}

TEST (GuideOverlay, PedalFaceProposals)
{
    const auto wide = quarn::ampsim::guideOptionsForPedalFace (icons, "pedal-face/wide");
    // The lettering is the asset's subject from the manifest.
    EXPECT_EQ (wide.lettering, "Wide Delay");
    EXPECT_EQ (wide.titleArea, juce::Rectangle<float> (10, 175, 280, 50));
    // Six knobs, then the LED, then the footswitch; the checks below index into this order.
    ASSERT_EQ (wide.controls.size(), 8u);
    // Four knobs 70 apart in the upper row and two in the lower, each row symmetric about x 150
    // (45 + 255 = 80 + 220 = 300).
    const std::tuple<float, float, float> knobs[] = { { 45, 52, 46 }, { 115, 52, 46 }, { 185, 52, 46 }, { 255, 52, 46 },
                                                      { 80, 124, 46 }, { 220, 124, 46 } };
    for (int i = 0; i < 6; ++i)
    {
        const auto& c = wide.controls[(size_t) i];
        EXPECT_EQ (c.kind, FaceControl::knob);
        // Parameter ids take the last part of the asset id as prefix and number the knobs from
        // one.
        EXPECT_EQ (c.parameterId, "wide.knob" + juce::String (i + 1));
        EXPECT_FLOAT_EQ (c.x, std::get<0> (knobs[i])) << i;
        EXPECT_FLOAT_EQ (c.y, std::get<1> (knobs[i])) << i;
        EXPECT_FLOAT_EQ (c.size, std::get<2> (knobs[i])) << i;
        EXPECT_EQ (c.asset, "knob/davies-black");
        EXPECT_EQ (wide.labels.at (c.parameterId), "Knob " + juce::String (i + 1));
    }
    EXPECT_EQ (wide.controls[6].kind, FaceControl::led);
    EXPECT_EQ (juce::Point<float> (wide.controls[6].x, wide.controls[6].y), juce::Point<float> (150, 258));
    EXPECT_EQ (wide.controls[7].kind, FaceControl::footswitch);
    EXPECT_EQ (wide.controls[7].parameterId, "wide.bypass");
    EXPECT_EQ (juce::Point<float> (wide.controls[7].x, wide.controls[7].y), juce::Point<float> (150, 300));

    const auto small = quarn::ampsim::guideOptionsForPedalFace (icons, "pedal-face/small");
    ASSERT_EQ (small.controls.size(), 5u);
    for (int i = 0; i < 3; ++i)
    {
        // The knobs stand at x 40, 100 and 160. A tolerance is allowed for x only; y and size must
        // match exactly.
        EXPECT_NEAR (small.controls[(size_t) i].x, 40 + 60 * i, 1e-4);
        EXPECT_EQ (small.controls[(size_t) i].y, 80.0f);
        EXPECT_EQ (small.controls[(size_t) i].size, 60.0f);
    }

    const auto treadle = quarn::ampsim::guideOptionsForPedalFace (icons, "pedal-face/wah");
    // The title strip starts at y 345, just below the treadle, which ends at 40 + 300 = 340.
    EXPECT_EQ (treadle.titleArea, juce::Rectangle<float> (10, 345, 200, 30));
    ASSERT_EQ (treadle.controls.size(), 2u);
    EXPECT_EQ (treadle.controls[0].kind, FaceControl::treadle);
    EXPECT_EQ (treadle.controls[0].parameterId, "wah.position");
    // A treadle is placed by its rectangle, whereas knobs and switches use a centre and a size.
    EXPECT_EQ (treadle.controls[0].area, juce::Rectangle<float> (20, 40, 180, 300));
    EXPECT_EQ (juce::Point<float> (treadle.controls[1].x, treadle.controls[1].y), juce::Point<float> (196, 24));

    // Another kind or an unknown id gives a proposal without controls, not an error.
    EXPECT_TRUE (quarn::ampsim::guideOptionsForPedalFace (icons, "knob/k").controls.empty());
    EXPECT_TRUE (quarn::ampsim::guideOptionsForPedalFace (icons, "no/such").controls.empty());
}

juce::XmlElement* guideGroup (const juce::XmlElement& svg)
{
    // Null when the SVG has no guide. The element belongs to the SVG, so it must not be used after
    // the document is gone.
    return svg.getChildByAttribute ("id", "guide");
}

TEST (GuideOverlay, ZonesMarksAndCaptions)
{
    // Options without title or controls: only the kind's zones.
    const GuideOptions none;
    // Passing a pointer to options is what asks for the guide; even options with nothing filled in
    // add the group.
    const auto face = generateAssetSvg (icons, "pedal-face/small", {}, &none);
    ASSERT_NE (guideGroup (*face), nullptr);
    // SVG paints later siblings over earlier ones, so the guide has to be the last child to stay
    // visible.
    EXPECT_EQ (face->getChildElement (face->getNumChildElements() - 1), guideGroup (*face)); // over the picture
    juce::StringArray zones;
    for (auto* e : guideGroup (*face)->getChildIterator())
        if (e->hasAttribute ("data-zone"))
            zones.add (e->getStringAttribute ("data-zone"));
    // The title zone is missing because the title area is empty, and the order of the two zones is
    // fixed.
    EXPECT_EQ (zones, juce::StringArray ({ "knobs", "footswitch" }));

    // The proposal of a face: captions for knobs from the labels, none for LED and footswitch.
    const auto proposal = quarn::ampsim::guideOptionsForPedalFace (icons, "pedal-face/small");
    auto options = proposal;
    options.labels.erase ("small.knob3");
    const auto marked = generateAssetSvg (icons, "pedal-face/small", {}, &options);
    const auto text = quarn::ampsim::artwork::svgText (*guideGroup (*marked));
    // This face has no subject, so the note says that code sets the name; with lettering the note
    // quotes it, as checked further down.
    EXPECT_TRUE (text.contains ("data-zone=\"title\" data-note=\"name set by code\""));
    EXPECT_TRUE (text.contains (">Knob 1</text>"));
    EXPECT_TRUE (text.contains (">small.knob3</text>")); // no labels entry: the parameter id
    EXPECT_FALSE (text.contains (">small.bypass</text>"));
    // The mark's radius is half the control's size, 56 / 2 = 28, and the data attributes repeat
    // what the proposal held.
    EXPECT_TRUE (text.contains ("<circle cx=\"100\" cy=\"300\" r=\"28\" fill=\"#00d0ff\" fill-opacity=\"0.12\" stroke=\"#00d0ff\""
                                " stroke-width=\"1.5\" data-control=\"small.bypass\" data-kind=\"footswitch\""
                                " data-asset=\"footswitch/chrome\" data-size=\"56\"/>"));

    // A kind without zones still gets the controls' marks; a switch mark is 5/3 of its size high.
    GuideOptions toggle;
    toggle.lettering = "Name";
    toggle.titleArea = { 1, 2, 3, 4 };
    FaceControl control;
    control.kind = FaceControl::toggle;
    control.parameterId = "amp.bright";
    control.x = 50;
    control.y = 60;
    control.size = 24;
    control.asset = "switch/toggle-chrome";
    toggle.controls.push_back (control);
    // The generated document is a temporary that lives until the end of this statement, so the
    // group has to be turned into text here and not kept as a pointer.
    const auto onKnob = quarn::ampsim::artwork::svgText (*guideGroup (*generateAssetSvg (icons, "knob/k", {}, &toggle)));
    EXPECT_TRUE (onKnob.contains ("data-note=\"rotated by code -135..+135 degrees, pointer must face up\""));
    // An arc of radius 30 around (32, 32) covering the knob's travel. At 135 degrees the offset is
    // 30 * sin 45 = 21.21, giving 32 - 21.21 = 10.79 at the lower left and 53.21 at the lower
    // right; the large-arc flag is needed because the sweep is 270 degrees.
    EXPECT_TRUE (onKnob.contains ("<path d=\"M10.79 53.21 A30 30 0 1 1 53.21 53.21\""));
    EXPECT_TRUE (onKnob.contains ("data-note=\"name lettering allowed: Name\""));
    // Size 24 gives a height of 24 * 5 / 3 = 40. Centred on (50, 60), the mark starts at x 50 - 12
    // = 38 and y 60 - 20 = 40.
    EXPECT_TRUE (onKnob.contains ("<rect x=\"38\" y=\"40\" width=\"24\" height=\"40\" rx=\"3\" ry=\"3\""));
    // The caption's baseline lies 11 below the mark's lower edge at y 80. With no labels given, it
    // shows the parameter id.
    EXPECT_TRUE (onKnob.contains ("<text x=\"50\" y=\"91\" font-family=\"sans-serif\" font-size=\"9\" text-anchor=\"middle\""
                                  " fill=\"#00d0ff\">amp.bright</text>"));

    // Speakers of a cabinet, and the content margin of a tile.
    const auto cab = quarn::ampsim::artwork::svgText (*guideGroup (*generateAssetSvg (icons, "cab-face/c", {}, &none)));
    // The third number of a speaker is its radius, so 120 becomes a size of 240.
    EXPECT_TRUE (cab.contains ("data-speaker=\"300,300\" data-size=\"240\""));
    // The check above proves that one mark exists; equal first and last positions prove that there
    // is no second.
    EXPECT_EQ (cab.indexOf ("data-speaker"), cab.lastIndexOf ("data-speaker"));
    const auto tile = quarn::ampsim::artwork::svgText (*guideGroup (*generateAssetSvg (icons, "amp-thumb/t", {}, &none)));
    // A margin of 8 on every side of a 160 x 96 tile leaves 144 x 80.
    EXPECT_TRUE (tile.contains ("<rect x=\"8\" y=\"8\" width=\"144\" height=\"80\""));
}

TEST (GuideOverlay, TheGuideGroupIsCreatedOnce)
{
    quarn::ampsim::artwork::Document document (200, 340);
    const GuideOptions none;
    // Calls the overlay directly on a bare document, without the generator. The second call finds
    // the existing group and appends to it; nothing drawn before is cleared, so the marks double
    // while the group stays single.
    quarn::ampsim::artwork::addGuideOverlay (document, "pedal-face", {}, none);
    quarn::ampsim::artwork::addGuideOverlay (document, "pedal-face", {}, none);
    int groups = 0;
    for (auto* e : document.root->getChildIterator())
        groups += e->getStringAttribute ("id") == "guide" ? 1 : 0;
    EXPECT_EQ (groups, 1);
    EXPECT_EQ (document.root->getChildByAttribute ("id", "guide")->getNumChildElements(), 8); // two zones with captions, twice
}
} // namespace
