/*
 * Tests for SchematicCanvas, driven by calling its mouse, wheel and drop handlers directly instead
 * of through an event loop. The fixture cases share one small amp and a log of selection changes,
 * and they turn content points into component points through the canvas's current view, so a point
 * must be computed after the layout it is meant for. The other tests send catalogue circuits
 * through description, layout and painting and look at boxes, pixels or brightness. Some of them
 * also save screenshots, painted by the same canvas code.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/SchematicBuilder.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/circuitviews/SchematicCanvas.h"
#include "ampsim/circuitviews/SchematicDrawing.h"
#include "ampsim/pedals/CircuitDescription.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "ampsim/circuitviews/SchematicTestSupport.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"
#include "support/SinePlayer.h"

#include <set>

namespace quarn::ampsim
{
namespace
{
using schematic::Kind;
using schematic::Place;
using schematic::SectionKind;

/** in, two tube stages, load: 722 wide, centred in a 1400 x 338 canvas at scale 1. */
schematic::Description smallAmp()
{
    // The order of these calls is the order of the blocks. A block without parts is 84 wide, a
    // tube stage 262, and neighbours stand 10 apart: in 0 to 84, ch0.s0 94 to 356, ch0.s1 366 to
    // 628, load 638 to 722. The content coordinates in the fixture tests are built on these edges.
    quarn::test::DescriptionBuilder b;
    b.section ("in", SectionKind::input);
    b.tubeStage ("ch0.s0");
    b.tubeStage ("ch0.s1");
    b.section ("load", SectionKind::load);
    return b.d;
}

// Logs every reported selection as part/section, so a section alone reads "/ch0.s0" and a cleared
// selection reads "/".
struct CanvasFixture : ::testing::Test
{
    SchematicCanvas canvas;
    juce::StringArray selections;

    CanvasFixture()
    {
        // The callback is set last, so nothing the set-up itself does can reach the log. The
        // height of 338 is 330 of content plus a margin of 4 above and below, which gives scale 1.
        canvas.setSize (1400, 338);
        canvas.setDescription (smallAmp());
        canvas.onSelectionChanged = [this] (const juce::String& part, const juce::String& section)
        { selections.add (part + "/" + section); };
    }

    /** A content point in component coordinates. */
    juce::Point<float> at (float x, float y) const { return canvas.view().toComponent (juce::Point<float> (x, y)); }

    // These helpers take component coordinates; a content point has to go through at() first, and
    // again after the gaps or the view have changed.
    void press (juce::Point<float> p) { canvas.mouseDown (quarn::test::mouseAt (canvas, p)); }
    void drag (juce::Point<float> p) { canvas.mouseDrag (quarn::test::mouseAt (canvas, p)); }
    void release (juce::Point<float> p) { canvas.mouseUp (quarn::test::mouseAt (canvas, p)); }
    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }
};

TEST_F (CanvasFixture, ClicksSelectThePartTheSectionOrNothing)
{
    // (1400 - 722) / 2 = 339. If this fails, the layout or the scale has changed and the clicks
    // below miss their targets.
    EXPECT_FLOAT_EQ (canvas.view().offsetX, 339.0f);
    click (at (94 + 150, 80));  // the plate resistor of the first stage
    click (at (94 + 100, 300)); // the stage's board beside its parts
    click (at (89, 300));       // the gap between two blocks
    // Three entries joined by spaces: the part with its section, the section alone, and a bare
    // slash because the click in the gap cleared both.
    EXPECT_EQ (selections.joinIntoString (" "), "ch0.s0.ra/ch0.s0 /ch0.s0 /");
    EXPECT_TRUE (canvas.selectedPartId().isEmpty());
    EXPECT_TRUE (canvas.selectedSectionId().isEmpty());

    // a new description keeps only the selection it still has
    canvas.setSelection ("ch0.s1.ra", "ch0.s1");
    canvas.setDescription (smallAmp());
    EXPECT_EQ (canvas.selectedPartId(), "ch0.s1.ra");
    auto fewer = smallAmp();
    fewer.parts.erase (fewer.parts.begin() + 5); // ch0.s1.ra
    // The sections hold indices into parts. Erasing one part shifts the later ones down, so the
    // old lists would point at the wrong parts or past the end.
    for (auto& s : fewer.sections)
        s.parts.clear();
    canvas.setDescription (fewer);
    // The two halves of the selection are kept or dropped separately: the part is gone, its
    // section is still there.
    EXPECT_TRUE (canvas.selectedPartId().isEmpty());
    EXPECT_EQ (canvas.selectedSectionId(), "ch0.s1");
}

TEST_F (CanvasFixture, ADragPansFromFivePixels)
{
    // The content is 722 wide, so at scale 1 the offset may run from 8 down to 400 - 722 - 8 =
    // -330. That leaves room for the 100 pixels dragged below without the clamp cutting them
    // short.
    canvas.setSize (400, 338); // narrower than the content
    const auto start = canvas.view();
    press ({ 200, 300 });
    drag ({ 196, 300 });
    EXPECT_EQ (canvas.view().offsetX, start.offsetX);
    // The pan counts from the press, not from where the threshold was crossed: the fifth pixel
    // moves the view by all 5 at once.
    drag ({ 195, 300 });
    EXPECT_EQ (canvas.view().offsetX, start.offsetX - 5.0f);
    drag ({ 100, 300 });
    EXPECT_EQ (canvas.view().offsetX, start.offsetX - 100.0f);
    release ({ 100, 300 });
    EXPECT_TRUE (selections.isEmpty()); // a pan selects nothing
}

TEST_F (CanvasFixture, ASectionDragOffersPlacesAndReportsTheMove)
{
    juce::StringArray asked, moves;
    int ended = 0;
    canvas.placesForMove = [&] (const juce::String& id)
    {
        asked.add (id);
        return id == "ch0.s0" ? juce::StringArray { "ch0.s0", "ch0.s1", "load" } : juce::StringArray();
    };
    canvas.onSectionMoved = [&] (const juce::String& id, const juce::String& place) { moves.add (id + ">" + place); };
    canvas.onMoveEnded = [&] { ++ended; };

    // Content y 30 lies in the block's title band, the only part of a block that starts a move.
    // The point is taken before the move begins, because the offered places push the blocks apart.
    const auto heading = at (94 + 60, 30);
    press (heading);
    drag (heading + juce::Point<float> (4, 0));
    EXPECT_TRUE (asked.isEmpty());
    drag (heading + juce::Point<float> (5, 0));
    EXPECT_EQ (asked.joinIntoString (","), "ch0.s0");
    EXPECT_TRUE (canvas.isMovingSection());
    EXPECT_EQ (canvas.places().size(), 3);
    // at() now reads the view with the gaps open. The point is far to the right of the last gap,
    // and during a move no distance limit applies, unlike for a click.
    drag (at (2000, 100)); // the nearest place, however far
    EXPECT_EQ (canvas.hoveredPlace(), "load");
    release (at (2000, 100));
    EXPECT_EQ (moves.joinIntoString (","), "ch0.s0>load");
    EXPECT_EQ (ended, 1);
    // The release also withdraws the places, so the layout returns to its normal gaps and the
    // points computed below fit it again.
    EXPECT_TRUE (canvas.places().isEmpty());
    EXPECT_FALSE (canvas.isMovingSection());

    // a section without places pans instead, and so does a press below a heading
    for (const auto& p : { at (94 + 262 + 10 + 60, 30), at (94 + 60, 100) })
    {
        const auto before = canvas.view().offsetY;
        // A height of 200 is less than the content needs, so there is room to pan upwards. At 338
        // the content and its margins fit exactly, and the clamp would hold offsetY still.
        canvas.setSize (1400, 200);
        press (p);
        drag (p + juce::Point<float> (0, -20));
        release (p + juce::Point<float> (0, -20));
        EXPECT_FALSE (canvas.isMovingSection());
        EXPECT_NE (canvas.view().offsetY, before);
        canvas.setSize (1400, 338);
    }
    // Both values still stand where the first drag left them, so neither pan was reported as a
    // move.
    EXPECT_EQ (moves.size(), 1);
    EXPECT_EQ (ended, 1);
}

TEST_F (CanvasFixture, OfferedPlacesTakeClicksNearTheirGap)
{
    juce::StringArray clicked, dropped;
    canvas.onPlaceClicked = [&] (const juce::String& place) { clicked.add (place); };
    canvas.onBlockDropped = [&] (const juce::String& kind, const juce::String& place) { dropped.add (kind + "@" + place); };

    // Follows the protocol of a JUCE drag container, which drops only on a target that has
    // declared interest. A refused text therefore never reaches itemDropped.
    const auto dropAt = [&] (const juce::String& text, juce::Point<float> p)
    {
        const juce::DragAndDropTarget::SourceDetails details (text, nullptr, p.roundToInt());
        if (canvas.isInterestedInDragSource (details))
            canvas.itemDropped (details);
    };
    dropAt ("block:triode", at (100, 170)); // nothing offered: nothing lands
    EXPECT_TRUE (dropped.isEmpty());

    canvas.setPlaces ({ "ch0.s1", "load" }); // blocks 40 apart: ch0.s0 at 124, ch0.s1 at 426, load at 728
    // The gap in front of ch0.s1 runs from 386 to 426. The marker keeps 3 away from either block,
    // which gives x 389 and width 34.
    EXPECT_EQ (canvas.placeBounds ("ch0.s1"), canvas.view().toComponent (juce::Rectangle<float> (389, 12, 34, 316)));
    EXPECT_TRUE (canvas.placeBounds ("ch0.s0").isEmpty());

    canvas.mouseMove (quarn::test::mouseAt (canvas, at (410, 170)));
    EXPECT_EQ (canvas.hoveredPlace(), "ch0.s1");
    EXPECT_EQ (canvas.getTooltip(), "Put the block here");

    // 14 to the right of the gap's middle at 406, near enough to count as the place. Such a click
    // selects nothing, which is why the log below holds only the entry of the next one.
    click (at (420, 170));
    EXPECT_EQ (clicked.joinIntoString (","), "ch0.s1");
    click (at (124 + 150, 80)); // far from every gap: a selection
    EXPECT_EQ (selections.joinIntoString (" "), "ch0.s0.ra/ch0.s0");

    // The middle of the gap before load is at 708, so this drop is 292 away and still lands there:
    // a drop takes the nearest place at any distance. The callback gets the kind without its
    // "block:" prefix, and a text with another prefix is refused.
    dropAt ("block:cathode-follower", at (1000, 170));
    dropAt ("quarn-node:triode", at (400, 170));
    EXPECT_EQ (dropped.joinIntoString (","), "cathode-follower@load");
    EXPECT_TRUE (canvas.hoveredPlace().isEmpty());

    canvas.setPlaces ({});
    EXPECT_EQ (canvas.boxes().sections[1].box.getX(), 94.0f); // the gaps close again
}

TEST_F (CanvasFixture, TooltipsNameThePartAndItsValue)
{
    canvas.mouseMove (quarn::test::mouseAt (canvas, at (94 + 150, 80)));
    // The two escaped bytes are the ohm sign in UTF-8. CharPointer_UTF8 is needed because a plain
    // char literal given to juce::String is taken as ASCII.
    EXPECT_EQ (canvas.getTooltip(), juce::String (juce::CharPointer_UTF8 ("RA: part ch0.s0.ra (100 k\xce\xa9)")));
    canvas.mouseMove (quarn::test::mouseAt (canvas, at (94 + 150, 170)));
    EXPECT_EQ (canvas.getTooltip(), "TUBE: part ch0.s0.tube (12AX7)");
    canvas.mouseMove (quarn::test::mouseAt (canvas, at (89, 300)));
    EXPECT_TRUE (canvas.getTooltip().isEmpty());
}

TEST_F (CanvasFixture, CtrlWheelOutwardsAtTheSmallestScaleGoesToTheCallback)
{
    canvas.zoomBy (0.01f);
    // The factor 0.01 runs into the lower limit of the scale. The rest of the test means something
    // only from that floor, hence the ASSERT.
    ASSERT_FLOAT_EQ (canvas.view().scale, 0.35f);
    juce::MouseWheelDetails out {};
    out.deltaY = -0.2f;
    const auto ctrl = quarn::test::mouseAt (canvas, { 300, 100 }, juce::ModifierKeys::ctrlModifier);

    canvas.mouseWheelMove (ctrl, out); // no callback: the scale stays at its floor
    EXPECT_FLOAT_EQ (canvas.view().scale, 0.35f);

    int handedOn = 0;
    canvas.onZoomOutPastMinimum = [&] (const juce::MouseEvent&, const juce::MouseWheelDetails&) { ++handedOn; };
    canvas.mouseWheelMove (ctrl, out);
    EXPECT_EQ (handedOn, 1);

    juce::MouseWheelDetails in {};
    in.deltaY = 0.2f;
    // 0.35 * (1 + 0.2) = 0.42. Zooming in is possible from the floor, so the canvas handles the
    // event itself and the callback is not called again.
    canvas.mouseWheelMove (ctrl, in);
    EXPECT_FLOAT_EQ (canvas.view().scale, 0.42f);
    EXPECT_EQ (handedOn, 1);

    const auto view = canvas.view();
    canvas.zoomBy (1.0f);
    EXPECT_EQ (canvas.view().scale, view.scale);
    EXPECT_EQ (canvas.view().offsetX, view.offsetX);
}

TEST (SchematicCanvas, AnOwnDrawingSelectsPartsOnly)
{
    auto records = test::catalogueRecord ("round-fuzz");
    ASSERT_EQ (records.size(), 1u);
    SchematicCanvas canvas;
    canvas.setSize (800, 338);
    canvas.setDescription (describeCircuitRecord (records[0], records[0]));
    ASSERT_TRUE (canvas.boxes().sections.empty());
    ASSERT_FALSE (canvas.boxes().parts.empty());
    // Places are gaps in front of section boxes. This layout has none, so even an offered place
    // gets no area.
    canvas.placesForMove = [] (const juce::String&) { return juce::StringArray { "in" }; };
    canvas.setPlaces ({ "in" });
    EXPECT_TRUE (canvas.placeBounds ("in").isEmpty());

    // a part whose box centre no smaller box covers
    const auto& boxes = canvas.boxes();
    // A part's box includes its label, so boxes may overlap, and partAt prefers the smallest. The
    // centre of a box can thus belong to another part; this looks for one that hits itself.
    auto first = std::find_if (boxes.parts.begin(), boxes.parts.end(),
                               [&] (const auto& p) { return partAt (boxes, p.box.getCentre()) == p.part; });
    ASSERT_NE (first, boxes.parts.end());
    const auto& part = canvas.getDescription().parts[(size_t) first->part];
    const auto centre = canvas.view().toComponent (first->box.getCentre());
    canvas.mouseDown (quarn::test::mouseAt (canvas, centre));
    canvas.mouseUp (quarn::test::mouseAt (canvas, centre));
    EXPECT_EQ (canvas.selectedPartId(), part.id);
    EXPECT_EQ (canvas.selectedSectionId(), part.sectionId);

    const auto beside = canvas.view().toComponent (juce::Point<float> (2, 320));
    canvas.mouseDown (quarn::test::mouseAt (canvas, beside));
    canvas.mouseUp (quarn::test::mouseAt (canvas, beside));
    EXPECT_TRUE (canvas.selectedPartId().isEmpty());
    EXPECT_TRUE (canvas.selectedSectionId().isEmpty());
}

/** Section boxes in order without overlap; every part of a section and of the drawing has a
    hit box inside the content. */
void expectLaidOut (const schematic::Description& d, const juce::String& what)
{
    const auto boxes = layoutSchematic ({ d, {}, {}, nullptr, false });
    const juce::Rectangle<float> content (0.0f, 0.0f, boxes.size.width, boxes.size.height);
    // Starting at 1 compares each box with its left neighbour and skips the loop for no section or
    // a single one.
    for (size_t i = 1; i < boxes.sections.size(); ++i)
        EXPECT_LE (boxes.sections[i - 1].box.getRight(), boxes.sections[i].box.getX()) << what;
    std::set<int> boxed;
    for (const auto& p : boxes.parts)
    {
        boxed.insert (p.part);
        // a drawing's labels may reach into the margin beside it
        if (hasOwnDrawing (d))
            EXPECT_TRUE (content.intersects (p.box)) << what << " " << d.parts[(size_t) p.part].id;
        else
            EXPECT_TRUE (content.contains (p.box)) << what << " " << d.parts[(size_t) p.part].id;
    }
    if (hasOwnDrawing (d))
    {
        for (const auto& placement : d.placements)
            EXPECT_NE (d.findPart (placement.partId), nullptr) << what;
        // In an own drawing the boxes come from the placements, not from the sections' part lists,
        // so the check below applies to rows of blocks only.
        return;
    }
    for (const auto& s : d.sections)
        for (int index : s.parts)
            EXPECT_EQ (boxed.count (index), 1u) << what << " " << d.parts[(size_t) index].id;
}

/** Paints the description on a canvas of the given size, fitted to the height. */
juce::Image paintOnCanvas (schematic::Description d, int w, int h, const GlowMap& glow = {})
{
    SchematicCanvas canvas;
    // The size and the description come before fitHeight, which needs both: fitting a view without
    // height leaves it as it was.
    canvas.setSize (w, h);
    canvas.setDescription (std::move (d));
    canvas.fitHeight();
    canvas.setLevels (glow);
    return quarn::test::render (canvas);
}

TEST (SchematicCanvas, EveryFactoryAmpAndCircuitRecordIsLaidOutAndPainted)
{
    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    int described = 0;
    for (const auto& model : ampCatalogue())
        for (int channel = 0; channel < (int) model.channels.size(); ++channel)
            for (bool coupled : { false, true })
            {
                const auto d = schematic::schematicFor (model, channel, coupled);
                const auto what = model.id + " " + juce::String (channel) + (coupled ? " coupled" : "");
                expectLaidOut (d, what);
                if (! coupled)
                    EXPECT_FALSE (paintOnCanvas (d, 600, 338).isNull()) << what;
                ++described;
            }
    for (const auto& record : circuitCatalogue())
    {
        const auto d = describeCircuitRecord (record, record);
        expectLaidOut (d, record.id);
        EXPECT_FALSE (paintOnCanvas (d, 600, 338).isNull()) << record.id;
        ++described;
    }
    // Guards against an empty or shrunken catalogue, with which the loops above would pass without
    // testing much.
    EXPECT_GT (described, 70);
}

/** The first model of the catalogue with this id. */
const AmpModel& factoryAmp (const juce::String& id)
{
    // Static, so that the returned reference stays valid after the call and the catalogue is built
    // only once.
    static const auto catalogue = ampCatalogue();
    for (const auto& model : catalogue)
        if (model.id == id)
            return model;
    // ASSERT macros return without a value and cannot be used here. The failure is recorded, and
    // the caller still gets a model to go on with.
    ADD_FAILURE() << "no amp " << id;
    return catalogue.front();
}

/** A screenshot of the whole description at scale 1. */
juce::Image screenshotOf (const schematic::Description& d, const juce::String& name, const GlowMap& glow = {})
{
    const auto size = layoutSchematic ({ d, {}, {}, nullptr, false }).size;
    // Adds the margins of 8 at the sides and 4 above and below, so that fitting the height gives
    // scale 1: content 330 high gets an image of 338. Rounding up keeps a fractional edge inside.
    auto image = paintOnCanvas (d, (int) std::ceil (size.width) + 16, (int) std::ceil (size.height) + 8, glow);
    EXPECT_TRUE (quarn::test::saveScreenshot (image, name).existsAsFile()) << name;
    return image;
}

TEST (SchematicCanvas, ScreenshotsOfFactoryCircuits)
{
    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    for (const char* id : { "blackface-deluxe", "british-800", "tweed-59" })
    {
        const auto& model = factoryAmp (id);
        auto d = schematic::schematicFor (model, 0, false);
        // Takes the values from the model before drawing. Both fields get the same one, so no part
        // differs from its factory value.
        for (auto& part : d.parts)
            part.value = part.factoryValue = part.getter (model);
        const auto image = screenshotOf (d, juce::String ("schematic-") + id);
        // the first block's title band in its section colour: the input's tab
        EXPECT_TRUE (quarn::test::pixelIs (image, 8 + 11, 4 + 8 + 15, sectionColour (SectionKind::input), 40)) << id;
    }

    for (const char* id : { "green-drive", "yellow-drive" })
    {
        const auto records = test::catalogueRecord (id);
        ASSERT_EQ (records.size(), 1u);
        screenshotOf (describeCircuitRecord (records[0], records[0]), juce::String ("schematic-") + id);
    }
}

/** Pairs of texts (title, rails, jacks, part labels) of a free drawing that cover each other. */
int overlappingTexts (const SchematicBoxes& boxes)
{
    int count = 0;
    // Starting j after i counts each pair once and no text against itself. Touching edges are not
    // an overlap for juce::Rectangle.
    for (size_t i = 0; i < boxes.texts.size(); ++i)
        for (size_t j = i + 1; j < boxes.texts.size(); ++j)
            count += boxes.texts[i].intersects (boxes.texts[j]) ? 1 : 0;
    return count;
}

TEST (SchematicCanvas, LabelsOfFactoryPedalDrawingsStayApart)
{
    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    int drawings = 0, overlaps = 0;
    for (const auto& record : circuitCatalogue())
    {
        const auto d = describeCircuitRecord (record, record);
        if (! hasOwnDrawing (d))
            continue;
        ++drawings;
        // 330 is the height of a row of blocks; a taller drawing would make the content taller.
        EXPECT_LE (d.height, 330.0f) << record.id;
        // transistors and chips have a symbol only when placed at a point
        for (const auto& placement : d.placements)
            if (const auto* part = d.findPart (placement.partId);
                part != nullptr && (part->kind == Kind::transistor || part->kind == Kind::amplifierChip))
                EXPECT_EQ (placement.from, placement.to) << record.id << " " << part->symbol;
        const auto boxes = layoutSchematic ({ d, {}, {}, nullptr, false });
        overlaps += overlappingTexts (boxes);
        screenshotOf (d, juce::String ("schematic-pedal-") + record.id);
    }
    EXPECT_GT (drawings, 0);
    EXPECT_EQ (overlaps, 0);
}

TEST (SchematicCanvas, ProbeLevelsOfAPlayingAmpMakeItGlow)
{
    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    AmpSimProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    auto* amp = processor.editableCircuit ("amp");
    ASSERT_NE (amp, nullptr);
    // Probing is on before the sine plays and goes off only after the levels have been read.
    amp->setProbing (true);
    quarn::test::playSine (processor, 48000.0, 256, 256 * 48, 0, 0.5f);

    GlowMap glow;
    // The probe's drive goes into the second field of a glow entry, its peak.
    for (const auto& [id, level] : amp->probeLevels())
        glow[id] = { level.level, level.drive };
    ASSERT_FALSE (glow.empty());
    amp->setProbing (false);

    const auto d = amp->describeCircuit();
    const auto cold = screenshotOf (d, "schematic-cold");
    const auto hot = screenshotOf (d, "schematic-glow", glow);
    // The sums below are comparable only over the same number of pixels.
    ASSERT_EQ (cold.getBounds(), hot.getBounds());
    // the glowing picture is brighter where the tubes and the signal wires are
    const auto brightness = [] (const juce::Image& image)
    {
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum;
    };
    // Asks for at least one percent more, so that a mere rounding difference between the two sums
    // does not pass as glow.
    EXPECT_GT (brightness (hot), brightness (cold) * 1.01);
}

} // namespace
} // namespace quarn::ampsim
