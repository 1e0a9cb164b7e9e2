/*
 * Checks the node palette from its layout through its mouse handling to its picture. An artificial
 * catalogue with interleaved categories pins down the grouping, the pixel positions, the drag
 * threshold and the double-click callback. The catalogue of the real pedal types is then rendered,
 * and the pixels where headings, icons and titles belong are counted. The catalogues and the asset
 * library are handed over by reference and, where they are built here, held in function statics
 * that outlive the palettes.
 */
#include <gtest/gtest.h>

#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "plugins/graph/GraphCanvas.h"
#include "plugins/graph/NodePalette.h"
#include "plugins/ui/UiColours.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"

namespace quarn::plugins::graph
{
namespace
{
using ui::UiColours;

/** 16 types in 3 categories that interleave in catalogue order: "A" takes types
    0, 3, 6, ..., "B" 1, 4, ..., "C" 2, 5, ... */
const std::vector<NodeType>& sixteenTypes()
{
    static const std::vector<NodeType> catalogue = []
    {
        std::vector<NodeType> c;
        for (int i = 0; i < 16; ++i)
        {
            NodeType t;
            t.type = "t" + juce::String (i);
            t.title = "Type " + juce::String (i);
            t.category = juce::String::charToString ((juce::juce_wchar) ('A' + i % 3));
            // Type 0 alone has no help text, which gives the tooltip test its fallback case.
            t.help = i == 0 ? juce::String() : "Help of " + t.type;
            t.icon = "node-icon/fx/gain";
            appendNodeInfo (c, std::move (t));
        }
        return c;
    }();
    return catalogue;
}

const ui::AssetLibrary& assets()
{
    // The returned library is a member of the store, so the store has to be static: with a local
    // one the reference would dangle.
    static const ampsim::RigAssetStore store;
    return store.library;
}

TEST (NodePalette, ItemsByCategoryUnderHeadingsWithTheirHeight)
{
    NodePalette palette (sixteenTypes(), assets());
    // Each category costs 30 px, a heading of 24 and a gap of 6 after its items, and each item 40
    // px: 90 + 640 = 730.
    EXPECT_EQ (palette.preferredHeight(), 3 * 30 + 16 * 40); // 730
    palette.setSize (200, palette.preferredHeight());

    // Categories in order of first appearance, within each the catalogue order.
    juce::StringArray order;
    for (const auto& item : palette.items())
        order.add (item->nodeType().type);
    EXPECT_EQ (order.joinIntoString (","), "t0,t3,t6,t9,t12,t15,t1,t4,t7,t10,t13,t2,t5,t8,t11,t14");

    ASSERT_EQ (palette.headings().size(), 3u);
    EXPECT_EQ (palette.headings()[0].y, 0);
    // "A" has six types and the other two have five each, so "B" starts at 24 + 240 + 6 = 270 and
    // "C" at 60 + 11 * 40 = 500.
    EXPECT_EQ (palette.headings()[1].y, 24 + 6 * 40 + 6);
    EXPECT_EQ (palette.headings()[2].y, 2 * (24 + 6) + 11 * 40);
    EXPECT_EQ (palette.headings()[1].category, "B");

    EXPECT_EQ (palette.items().front()->getBounds(), juce::Rectangle<int> (0, 24, 200, 40));
    // The gap follows the last category too: its items end at 500 + 24 + 5 * 40 = 724.
    EXPECT_EQ (palette.items().back()->getBottom(), palette.preferredHeight() - 6);

    // The tooltip is the help text, or the title without one.
    EXPECT_EQ (palette.items().front()->getTooltip(), "Type 0");
    EXPECT_EQ (palette.items()[1]->getTooltip(), "Help of t3");
}

TEST (NodePalette, DragsFromFourPixelsAndDoubleClickPicks)
{
    NodePalette palette (sixteenTypes(), assets());
    palette.setSize (200, palette.preferredHeight());
    // The second item in display order is t3, not t1, because the items are grouped by category.
    auto& item = *palette.items()[1];

    EXPECT_FALSE (item.dragDescription (0));
    EXPECT_FALSE (item.dragDescription (3));
    EXPECT_EQ (item.dragDescription (4).value_or (""), "quarn-node:t3");
    // The canvas's own prefix constant ties the text written here to the one the canvas declares.
    EXPECT_TRUE (item.dragDescription (4)->startsWith (GraphCanvas::dragPrefix));

    // Without a callback a double-click does nothing; with one it names the type.
    item.mouseDoubleClick (test::mouseAt (item, { 10.0f, 10.0f }));
    juce::StringArray picked;
    palette.onPick = [&] (const juce::String& type) { picked.add (type); };
    item.mouseDoubleClick (test::mouseAt (item, { 10.0f, 10.0f }));
    EXPECT_EQ (picked, juce::StringArray ("t3"));
}

TEST (NodePalette, DrawsHeadingsIconsAndTitlesOfThePedalCatalogue)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    NodePalette palette (ampsim::pedalNodeTypes(), assets());
    palette.setSize (200, palette.preferredHeight());
    const auto image = test::screenshot (palette, "node-palette-pedal", 1.0f, juce::Colour (UiColours::surface));

    for (const auto& heading : palette.headings())
        EXPECT_GT (test::countPixels (image, juce::Colour (UiColours::textDim), 40, juce::Rectangle<int> (6, heading.y + 4, 188, 18)), 0)
            << heading.category;

    // Each item: an icon in its 32 px box, its title to the right of it.
    for (const auto& item : palette.items())
    {
        const auto box = item->getBounds();
        const auto icon = juce::Rectangle<int> (box.getX() + 4, box.getY() + 4, 32, 32);
        // Fewer background pixels than the 1024 of the whole box means that something was drawn in
        // it.
        EXPECT_LT (test::countPixels (image, juce::Colour (UiColours::surface), 4, icon), icon.getWidth() * icon.getHeight())
            << item->nodeType().type;
        // 42 px skip the margin of 4, the icon box of 32 and 6 more, so the icon cannot be counted
        // as title text.
        EXPECT_GT (test::countPixels (image, juce::Colour (UiColours::text), 60, box.withTrimmedLeft (42)), 0)
            << item->nodeType().type;
    }
}

} // namespace
} // namespace quarn::plugins::graph
