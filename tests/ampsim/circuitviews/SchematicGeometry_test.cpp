/*
 * Tests the geometry behind the schematic without a canvas: layout of a description into boxes,
 * hit tests and places on those boxes, pan and zoom of a view, decay of glow values, and the
 * choice of label sides. Boxes and places are in content coordinates, which a view maps to the
 * component by its scale and offset. The view and glow functions change the object they are given,
 * so later steps in a test often start from the result of earlier ones. Many expected numbers
 * follow from a few spacings, so changing one spacing moves results in several tests.
 */
#include <gtest/gtest.h>

#include "ampsim/circuitviews/SchematicDrawing.h"
#include "ampsim/circuitviews/SchematicGeometry.h"
#include "ampsim/circuitviews/SchematicTestSupport.h"

namespace quarn::ampsim
{
namespace
{
using schematic::Kind;
using schematic::Place;
using schematic::SectionKind;

// The last flag opens the gaps between blocks as if places were on offer; the other inputs stay
// empty.
SchematicBoxes layoutOf (const schematic::Description& d, bool placing = false)
{
    return layoutSchematic ({ d, {}, {}, nullptr, placing });
}

// A general block is 90 + 168 per column wide, with up to five parts in a column: 5 parts give
// 258, 6 give 426 and 12 give 594. Without parts it shrinks to 84. Tube stages and tone stacks
// have their own drawers and widths, but only when the parts those drawers expect are there;
// otherwise the section falls back to the general block.
TEST (SchematicLayout, SectionWidthsByDrawer)
{
    struct Case
    {
        const char* what;
        std::function<void (test::DescriptionBuilder&)> build;
        float width;
    };
    const Case cases[] = {
        { "tube stage", [] (auto& b) { b.tubeStage ("ch0.s0"); }, 262.0f },
        { "tube stage with a cathode follower", [] (auto& b) { b.tubeStage ("ch0.s0", true); }, 392.0f },
        { "a stage without a plate resistor is a block",
          [] (auto& b)
          {
              b.section ("ch0.s0", SectionKind::stage);
              b.part ("ch0.s0.tube", Kind::preampTube, Place::tube);
          },
          258.0f },
        { "tone stack",
          [] (auto& b)
          {
              b.section ("ch0.tone", SectionKind::tone);
              b.part ("ch0.tone.c1", Kind::capacitor);
              b.part ("ch0.tone.r1", Kind::potentiometer);
          },
          272.0f },
        { "a tone network of elements is a block",
          [] (auto& b)
          {
              b.section ("ch0.tone", SectionKind::tone);
              b.part ("ch0.tone.e1", Kind::capacitor);
          },
          258.0f },
        { "a tone section whose first part is not of the stack",
          [] (auto& b)
          {
              // The first part decides: ch0.bright comes before the stack's own c1, so the section
              // becomes a block with two parts in one column, 258 wide.
              b.section ("ch0.tone", SectionKind::tone);
              b.part ("ch0.bright", Kind::capacitor);
              b.part ("ch0.tone.c1", Kind::capacitor);
          },
          258.0f },
        { "empty block", [] (auto& b) { b.section ("master", SectionKind::master); }, 84.0f },
        { "five parts: one column", [] (auto& b) { b.section ("pa", SectionKind::powerAmp); b.parts (5); }, 258.0f },
        { "six parts: two columns", [] (auto& b) { b.section ("pa", SectionKind::powerAmp); b.parts (6); }, 426.0f },
        { "twelve parts: three columns", [] (auto& b) { b.section ("pa", SectionKind::powerAmp); b.parts (12); }, 594.0f },
    };

    for (const auto& c : cases)
    {
        test::DescriptionBuilder b;
        c.build (b);
        const auto boxes = layoutOf (b.d);
        // Fatal, because the next lines read sections[0].
        ASSERT_EQ (boxes.sections.size(), 1u) << c.what;
        EXPECT_EQ (boxes.sections[0].box, juce::Rectangle<float> (0.0f, 8.0f, c.width, 324.0f)) << c.what;
        EXPECT_EQ (boxes.size.width, c.width) << c.what;
        EXPECT_EQ (boxes.size.height, 330.0f) << c.what;
    }
}

TEST (SchematicLayout, BlocksAreFortyApartWhilePlacesAreOffered)
{
    test::DescriptionBuilder b;
    b.section ("in", SectionKind::input);
    b.tubeStage ("ch0.s0");
    b.section ("load", SectionKind::load);

    const auto normal = layoutOf (b.d);
    ASSERT_EQ (normal.sections.size(), 3u);
    // 84 + 10 = 94, then 94 + 262 + 10 = 366, and the last block ends at 366 + 84 = 450.
    EXPECT_EQ (normal.sections[1].box.getX(), 94.0f);
    EXPECT_EQ (normal.sections[2].box.getX(), 366.0f);
    EXPECT_EQ (normal.size.width, 450.0f);

    const auto placing = layoutOf (b.d, true);
    // With gaps of 40 the same blocks start at 84 + 40 = 124 and 124 + 262 + 40 = 426. Two gaps,
    // each 30 wider, add 60 to the width.
    EXPECT_EQ (placing.sections[1].box.getX(), 124.0f);
    EXPECT_EQ (placing.sections[2].box.getX(), 426.0f);
    EXPECT_EQ (placing.size.width, 510.0f);

    const auto empty = layoutOf (schematic::Description {});
    EXPECT_TRUE (empty.sections.empty());
    EXPECT_EQ (empty.size.width, 1.0f);
    EXPECT_EQ (empty.size.height, 330.0f);
}

TEST (SchematicLayout, PartBoxesOfCellsAndOfPartsBetweenPoints)
{
    test::DescriptionBuilder b;
    b.section ("pa", SectionKind::powerAmp);
    b.parts (7);
    b.tubeStage ("ch0.s1", true);
    const auto boxes = layoutOf (b.d);

    // cells: five rows around the signal line, then the next column
    const float rows[] = { 50.0f, 92.0f, 198.0f, 240.0f, 282.0f };
    // i / 5 is the column and i % 5 the row. Part 5 starts the second column at x 84 + 168 = 252,
    // y 50. The indices match because the block was added first and its parts are recorded first.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (boxes.parts[(size_t) i].box, juce::Rectangle<float> (84.0f + (float) (i / 5) * 168.0f, rows[i % 5], 160.0f, 38.0f));

    // a part between two points pads its box by 10 and joins its label; one at a point by 21
    const float x = 426.0f + 10.0f;
    const auto boxOf = [&] (const char* id)
    {
        for (const auto& p : boxes.parts)
            if (b.d.parts[(size_t) p.part].id == id)
                return p.box;
        // An empty rectangle for an unknown id matches none of the expected boxes, so a missing
        // part fails the comparison.
        return juce::Rectangle<float>();
    };
    // The resistor runs from y 58 to 110 at x + 150. Padding by 10 gives 20 x 72, and the label to
    // its left widens the union to x + 76.
    EXPECT_EQ (boxOf ("ch0.s1.ra"), juce::Rectangle<float> (x + 140.0f, 48.0f, 20.0f, 72.0f).getUnion ({ x + 76.0f, 70.0f, 62.0f, 26.0f }));
    EXPECT_EQ (boxOf ("ch0.s1.cf"), juce::Rectangle<float> (x + 271.0f, 149.0f, 42.0f, 42.0f).getUnion ({ x + 320.0f, 156.0f, 50.0f, 28.0f }));
    // the coupling capacitor sits after the follower, at y 210
    EXPECT_EQ (boxOf ("ch0.s1.cc"), juce::Rectangle<float> (x + 320.0f, 200.0f, 56.0f, 20.0f).getUnion ({ x + 318.0f, 220.0f, 62.0f, 26.0f }));
}

TEST (SchematicLayout, AnOwnDrawingRecordsPartsButNoSections)
{
    test::DescriptionBuilder b;
    b.section ("in", SectionKind::input);
    b.part ("e0", Kind::resistor);
    b.part ("e1", Kind::capacitor);
    b.d.width = 600.0f;
    b.d.height = 420.0f;
    b.d.placements.push_back ({ "e0", { 100, 100 }, { 100, 160 }, 3, {} });
    b.d.placements.push_back ({ "e1", { 200, 240 }, { 260, 240 }, 1, {} });
    // No part has this id, so the placement is skipped and only two boxes are recorded.
    b.d.placements.push_back ({ "missing", { 300, 240 }, { 360, 240 }, 1, {} });

    const auto boxes = layoutOf (b.d, true);
    EXPECT_TRUE (boxes.sections.empty());
    ASSERT_EQ (boxes.parts.size(), 2u);
    // Side 3 puts the label 12 to the right of the part's middle at (100, 130): x 112, and y 130 -
    // 13 = 117 for a height of 26. Side 1 below puts it 12 under the middle at (230, 240),
    // centred: x 230 - 34 = 196, y 252.
    EXPECT_EQ (boxes.parts[0].box, juce::Rectangle<float> (90, 90, 20, 80).getUnion ({ 112, 117, 64, 26 }));
    EXPECT_EQ (boxes.parts[1].box, juce::Rectangle<float> (190, 230, 80, 20).getUnion ({ 196, 252, 68, 26 }));
    // the drawing keeps its own width, and its height when it is taller than a row of blocks
    EXPECT_EQ (boxes.size.width, 600.0f);
    EXPECT_EQ (boxes.size.height, 420.0f);

    // A drawing lower than a row of blocks still gets the row's height of 330.
    b.d.height = 300.0f;
    EXPECT_EQ (layoutOf (b.d).size.height, 330.0f);
}

TEST (SchematicHitTests, TheSmallestBoxWinsAndEdgesFollowTheLeftTopRule)
{
    SchematicBoxes boxes;
    // Parts 1 and 2 have equal boxes inside part 0, and part 3 touches part 0 at x 100. These are
    // the cases where the order of the list and the edge rule decide.
    boxes.parts = { { 0, { 0, 0, 100, 100 } }, { 1, { 10, 10, 20, 20 } }, { 2, { 10, 10, 20, 20 } }, { 3, { 100, 0, 50, 50 } } };

    struct Case
    {
        float x, y;
        int part;
    };
    const Case cases[] = {
        { 50, 50, 0 },   // only the big box
        { 15, 15, 1 },   // the smaller box, the earlier of two equal ones
        { 30, 30, 0 },   // right and bottom edges belong outside
        { 10, 10, 1 },   // left and top edges belong inside
        { 100, 20, 3 },  // the boundary between two boxes goes to the right one
        { 99.9f, 20, 0 },
        { 200, 20, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (partAt (boxes, { c.x, c.y }), c.part) << c.x << ", " << c.y;

    boxes.sections = { { 0, { 0, 8, 84, 324 } }, { 1, { 94, 8, 262, 324 } } };
    // 84 is the right edge of the first section and so already in the gap; 332 = 8 + 324 below is
    // likewise the first y outside.
    EXPECT_EQ (sectionAt (boxes, { 84, 100 }), -1);
    EXPECT_EQ (sectionAt (boxes, { 94, 8 }), 1);
    EXPECT_EQ (sectionAt (boxes, { 94, 332 }), -1);
}

TEST (SchematicHitTests, PlacesAreTheGapsInFrontOfSections)
{
    test::DescriptionBuilder b;
    b.section ("in", SectionKind::input);
    b.section ("a", SectionKind::master);
    b.section ("b", SectionKind::master);
    auto boxes = layoutOf (b.d, true); // in 0..84, a 124..208, b 248..332
    const juce::StringArray places { "a", "b", "unknown" };

    struct Case
    {
        float x, limit;
        const char* place;
    };
    // The middles of the gaps are 104 and 228. At 127.9 the distance is 23.9 and counts, at 128 it
    // is 24 and does not. At 166 both are 62 away, so the limit of 24 rejects them, and without a
    // real limit the earlier place is taken.
    const Case cases[] = {
        { 104, 24, "a" },   // the middle of the gap in front of a
        { 127.9f, 24, "a" },
        { 128, 24, "" },    // 24 away: strictly below the limit only
        { 80, 24, "" },
        { 166, 24, "" },    // halfway between: too far for a click ...
        { 166, 1e9f, "a" }, // ... but the earlier wins a tie without a limit
        { 1000, 1e9f, "b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (placeNear (boxes, b.d, places, c.x, c.limit), juce::String (c.place)) << c.x;

    // The gap from 208 to 248 less 3 on either side gives x 211 and width 34. Vertically the
    // marker keeps 4 inside the block, from 12 to 328.
    EXPECT_EQ (placeMarkerArea (boxes, b.d, places, "b"), juce::Rectangle<float> (211, 12, 34, 316));
    EXPECT_TRUE (placeMarkerArea (boxes, b.d, places, "in").isEmpty());      // not offered
    EXPECT_TRUE (placeMarkerArea (boxes, b.d, places, "unknown").isEmpty()); // no section
}

TEST (SchematicView, ClampKeepsTheContentInView)
{
    struct Case
    {
        const char* what;
        float scale, offsetX, offsetY, w, h, contentWidth;
        float expectedX, expectedY;
    };
    // Margins are 8 at the sides and 4 above and below. Content that fits between them is centred:
    // (1000 - 500) / 2 = 250. Otherwise the offset runs from the margin down to view - content -
    // margin, here 400 - 1000 - 8 = -608, and vertically at scale 2, 338 - 660 - 4 = -326.
    const Case cases[] = {
        { "narrow content is centred", 1.0f, 0, 0, 1000, 400, 500, 250, 35 },
        { "at exactly the margins it is centred on the margin", 1.0f, 100, 0, 516, 338, 500, 8, 4 },
        { "wide content starts at the margin", 1.0f, 100, 0, 400, 338, 1000, 8, 4 },
        { "and keeps a pan inside", 1.0f, -300, 0, 400, 338, 1000, -300, 4 },
        { "and stops at its right end", 1.0f, -900, 0, 400, 338, 1000, -608, 4 },
        { "tall content is clamped vertically", 2.0f, 0, 50, 400, 338, 1000, 0, 4 },
        { "with margin 4 at its bottom", 2.0f, 0, -500, 400, 338, 1000, 0, -326 },
    };
    for (const auto& c : cases)
    {
        SchematicView v { c.scale, c.offsetX, c.offsetY };
        clampView (v, c.w, c.h, { c.contentWidth, 330.0f });
        EXPECT_FLOAT_EQ (v.offsetX, c.expectedX) << c.what;
        EXPECT_FLOAT_EQ (v.offsetY, c.expectedY) << c.what;
    }
}

TEST (SchematicView, ZoomsAndFits)
{
    const ContentSize wide { 3000.0f, 330.0f };

    // zoom keeps the centre of the view in place and clamps the scale
    SchematicView v { 1.0f, -500.0f, 4.0f };
    zoomViewBy (v, 1.25f, 800, 338, wide);
    EXPECT_FLOAT_EQ (v.scale, 1.25f);
    // The centre at x 400 shows content x 400 + 500 = 900. To keep it there at scale 1.25 the
    // offset has to be 400 - 900 * 1.25 = -725.
    EXPECT_FLOAT_EQ (v.offsetX, 400.0f - 900.0f * 1.25f);
    // The scale stays between 0.35 and 2.5 whatever the factor.
    zoomViewBy (v, 10.0f, 800, 338, wide);
    EXPECT_FLOAT_EQ (v.scale, 2.5f);
    zoomViewBy (v, 0.01f, 800, 338, wide);
    EXPECT_FLOAT_EQ (v.scale, 0.35f);

    // a factor of 1 only clamps
    SchematicView same { 1.0f, -500.0f, 4.0f };
    zoomViewBy (same, 1.0f, 800, 338, wide);
    EXPECT_FLOAT_EQ (same.scale, 1.0f);
    EXPECT_FLOAT_EQ (same.offsetX, -500.0f);

    struct Fit
    {
        const char* what;
        bool height;
        float w, h;
        ContentSize content;
        float scale, offsetX;
    };
    // Fitting all takes the smaller of the two ratios after the margins. For 4000 x 173 the height
    // decides: (173 - 8) / 330 = 0.5, and the content, now 1500 wide, is centred at 1250. For 800
    // x 338 the width asks for 784 / 3000, about 0.26, and the lower limit of 0.35 takes over.
    const Fit fits[] = {
        { "fit all by the width", false, 800, 338, wide, 0.35f, 8 },
        { "fit all by the height, centred", false, 4000, 173, wide, 0.5f, 1250 },
        { "fit all at most 1.6", false, 4000, 2000, { 100, 330 }, 1.6f, 1920 },
        { "fit height", true, 800, 338, wide, 1.0f, 8 },
        { "fit height at least 0.6", true, 800, 100, wide, 0.6f, 8 },
        { "fit height at most 1.45", true, 800, 1000, wide, 1.45f, 8 },
    };
    for (const auto& f : fits)
    {
        // Starts from a panned view. Content wider than the view would allow an offset of -100, so
        // an expected 8 shows that a fit goes back to the left margin and does not merely clamp.
        SchematicView fitted { 2.0f, -100.0f, -100.0f };
        if (f.height)
            fitViewHeight (fitted, f.w, f.h, f.content);
        else
            zoomViewToFit (fitted, f.w, f.h, f.content);
        EXPECT_FLOAT_EQ (fitted.scale, f.scale) << f.what;
        EXPECT_FLOAT_EQ (fitted.offsetX, f.offsetX) << f.what;
    }

    SchematicView untouched { 2.0f, -100.0f, -100.0f };
    // Without a width or a height there is nothing to fit to, and the view keeps its scale.
    zoomViewToFit (untouched, 0, 338, wide);
    fitViewHeight (untouched, 800, 0, wide);
    EXPECT_EQ (untouched.scale, 2.0f);
}

TEST (SchematicView, WheelZoomKeepsThePointUnderTheMouseAndPans)
{
    const ContentSize wide { 3000.0f, 330.0f };
    SchematicView v { 1.0f, -500.0f, 4.0f };
    const juce::Point<float> mouse (300.0f, 150.0f);
    const auto before = v.toContent (mouse);
    // The factor is 1 plus the wheel delta, limited to 1.4. The mouse is over content x 800, so
    // the offset becomes 300 - 800 * 1.4 = -820.
    wheelZoomView (v, mouse, 0.9f, 800, 338, wide); // clamped to +0.4
    EXPECT_FLOAT_EQ (v.scale, 1.4f);
    EXPECT_NEAR (v.toContent (mouse).x, before.x, 1e-3f);

    SchematicView p { 1.0f, -500.0f, 4.0f };
    // The larger of the two deltas moves the view sideways by 260 per unit, whichever axis it
    // comes from: -0.5 gives -130, and the 0.5 below moves it back. offsetY cannot change, as the
    // content just fits the height.
    wheelPanView (p, 0.1f, -0.5f, 800, 338, wide);
    EXPECT_FLOAT_EQ (p.offsetX, -630.0f);
    wheelPanView (p, 0.5f, -0.1f, 800, 338, wide);
    EXPECT_FLOAT_EQ (p.offsetX, -500.0f);
    EXPECT_FLOAT_EQ (p.offsetY, 4.0f);

    SchematicView s { 1.0f, -500.0f, 4.0f };
    // The box is given in component coordinates, not content ones. It has to keep 24 from the
    // sides: a left edge at 10 moves the view by 14, from -500 to -486. The next box ends at 800,
    // 24 past the limit of 776, which gives -510. The last one is already inside and moves
    // nothing.
    scrollViewToBox (s, { 10, 50, 100, 20 }, 800, 338, wide);
    EXPECT_FLOAT_EQ (s.offsetX, -486.0f);
    scrollViewToBox (s, { 700, 50, 100, 20 }, 800, 338, wide);
    EXPECT_FLOAT_EQ (s.offsetX, -510.0f);
    scrollViewToBox (s, { 100, 50, 100, 20 }, 800, 338, wide);
    EXPECT_FLOAT_EQ (s.offsetX, -510.0f);
}

TEST (SchematicGlow, DecaysByTheFactorAndSettlesToZero)
{
    GlowMap shown;
    // The result says whether something changed visibly, which takes more than 0.004 in the level
    // or the peak.
    EXPECT_FALSE (decayGlow (shown, { { "a", { 0.004f, 0.0f } } })); // not visibly new
    EXPECT_TRUE (decayGlow (shown, { { "b", { 0.0f, 0.0041f } } }));

    shown = { { "a", { 0.0035f, 0.5f } } };
    EXPECT_TRUE (decayGlow (shown, {})); // the peak falls visibly; the level to 0.00294, kept as 0
    EXPECT_EQ (shown.at ("a").level, 0.0f);
    // Each call multiplies by 0.84: 0.5 becomes 0.42.
    EXPECT_FLOAT_EQ (shown.at ("a").peak, 0.42f);

    shown = { { "a", { 0.0035f, 0.0f } } };
    // The level drops from 0.0035 to 0, but a step that small is not reported as a change.
    EXPECT_FALSE (decayGlow (shown, {}));
    EXPECT_EQ (shown.at ("a").level, 0.0f);

    shown = { { "a", { 0.5f, 0.5f } } };
    // Each field takes the larger of the new value and the decayed one: the level 0.9 beats 0.42,
    // while the new peak of 0.1 loses to 0.42.
    EXPECT_TRUE (decayGlow (shown, { { "a", { 0.9f, 0.1f } } })); // a louder value takes over at once
    EXPECT_FLOAT_EQ (shown.at ("a").level, 0.9f);
    EXPECT_FLOAT_EQ (shown.at ("a").peak, 0.42f);

    // 100 steps are ample: 0.9 * 0.84^100 is far below the point where a value is set to 0. After
    // that a call changes nothing and returns false.
    for (int i = 0; i < 100; ++i)
        decayGlow (shown, {});
    ASSERT_EQ (shown.count ("a"), 1u); // entries stay
    EXPECT_EQ (shown.at ("a").level, 0.0f);
    EXPECT_FALSE (decayGlow (shown, {}));
}

TEST (SchematicLayout, LabelsTakeTheFirstFreeSide)
{
    using R = juce::Rectangle<float>;
    const juce::Point<float> p0 { 100.0f, 100.0f }, p1 { 100.0f, 140.0f };
    // text areas by side: 0 {90, 82, 20, 26}, 1 {90, 132, 20, 26}, 3 {112, 107, 20, 26}
    const LabelWish vertical { p0, p1, 3, {}, 20.0f, 60.0f };
    const LabelWish below { { 250.0f, 100.0f }, { 250.0f, 140.0f }, 1, {}, 20.0f, 60.0f };
    const LabelWish farAway { { 400.0f, 100.0f }, { 400.0f, 140.0f }, 3, {}, 20.0f, 60.0f };
    struct Case
    {
        const char* what;
        std::vector<LabelWish> labels;
        std::vector<R> fixed;
        std::vector<int> sides;
    };
    // Labels are placed in list order, and an earlier one is not moved for a later one. Each tries
    // its own side first, then the others from 0 upwards, and gives way to fixed texts and to
    // labels already placed. The result holds one side per label, in the same order.
    const Case cases[] = {
        { "apart: nothing moves", { vertical, farAway, below }, {}, { 3, 3, 1 } },
        { "the same spot twice: the second takes side 0", { vertical, vertical }, {}, { 3, 0 } },
        { "a title over the own side", { vertical }, { R (115.0f, 110.0f, 20.0f, 20.0f) }, { 0 } },
        { "fixed texts elsewhere: nothing moves", { vertical, below }, { R (0.0f, 0.0f, 50.0f, 14.0f) }, { 3, 1 } },
        { "own side and 0 taken: side 1", { vertical, vertical, vertical }, {}, { 3, 0, 1 } },
        { "every side taken: the own side stays", { vertical }, { R (0.0f, 0.0f, 500.0f, 500.0f) }, { 3 } },
        { "touching edges are free", { vertical }, { R (132.0f, 107.0f, 20.0f, 26.0f) }, { 3 } },
        { "no label (side 9) takes no room", { { p0, p1, 9, {}, 40.0f, 60.0f }, vertical }, {}, { 9, 3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (placeLabelsApart (c.labels, c.fixed), c.sides) << c.what;
}

TEST (SchematicLayout, LabelAreasBySide)
{
    const juce::Point<float> a { 100.0f, 100.0f }, b { 100.0f, 140.0f }, at { 5.0f, 6.0f };
    using R = juce::Rectangle<float>;
    // The part's middle is (100, 120). Sides 0 to 3 lie 12 away from it: above, y 120 - 12 - 26 =
    // 82; to the left, x 100 - 12 - 64 = 24. Side 5 starts at the given point instead, and side 6
    // has no area.
    const std::pair<int, R> cases[] = {
        { 0, R (66.0f, 82.0f, 68.0f, 26.0f) },  { 1, R (66.0f, 132.0f, 68.0f, 26.0f) },
        { 2, R (24.0f, 107.0f, 64.0f, 26.0f) }, { 3, R (112.0f, 107.0f, 64.0f, 26.0f) },
        { 4, R (54.0f, 98.0f, 92.0f, 13.0f) },  { 5, R (5.0f, 6.0f, 68.0f, 26.0f) },
        { 6, R() },
    };
    for (const auto& [side, area] : cases)
        EXPECT_EQ (placedLabelArea (a, b, side, at), area) << side;
    // a part drawn at a point keeps its labels 24 away instead of 12
    EXPECT_EQ (placedLabelArea (a, a, 1, at), R (66.0f, 124.0f, 68.0f, 26.0f));
    // The area shrinks to the text's width at the justified end, 70 - 20 = 50. A text wider than
    // its area, as in the next line, is limited to the area.
    EXPECT_EQ (textArea (R (10.0f, 0.0f, 60.0f, 10.0f), juce::Justification::centredRight, 20.0f), R (50.0f, 0.0f, 20.0f, 10.0f));
    EXPECT_EQ (textArea (R (10.0f, 0.0f, 60.0f, 10.0f), juce::Justification::centred, 100.0f), R (10.0f, 0.0f, 60.0f, 10.0f));
}

} // namespace
} // namespace quarn::ampsim
