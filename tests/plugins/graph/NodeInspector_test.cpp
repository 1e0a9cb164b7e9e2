#include <gtest/gtest.h>

#include "plugins/graph/NodeInspector.h"
#include "plugins/graph/ValueText.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"

#include <cmath>

namespace quarn::plugins::graph
{
namespace
{
/** One type with a plain, a logarithmic, an expert and a choice value, in that order. */
const std::vector<NodeType>& filterTypes()
{
    static const std::vector<NodeType> catalogue = []
    {
        std::vector<NodeType> c;
        NodeType filter;
        filter.type = "filter";
        filter.title = "Filter";
        filter.category = "Tone";
        filter.help = "Cuts what it must.";
        filter.ports = { { "in", "In", true }, { "out", "Out", false } };
        filter.parameters = {
            { "level", "Level", "dB", -20.0, 20.0, 0.0 },
            { "r", "Resistor", "Ohm", 100.0, 1.0e6, 4700.0, true },
            { "q", "Q", "", 0.1, 10.0, 0.7, false, {}, true },
            { "mode", "Mode", "", 0.0, 2.0, 1.0, false, { "Low", "Band", "High" } },
        };
        appendNodeInfo (c, std::move (filter));
        return c;
    }();
    return catalogue;
}

struct NodeInspectorTest : ::testing::Test
{
    juce::UndoManager undo { 30000, 30 };
    GraphDocument doc { "quarn.pedal-circuit", filterTypes(), &undo };
    NodeInspector inspector { doc };
    juce::String node;

    NodeInspectorTest()
    {
        node = doc.addNode ("filter", { 100.0f, 100.0f });
        undo.clearUndoHistory();
        inspector.setSize (270, 400);
        inspector.setNode (node);
    }

    juce::StringArray rowTexts()
    {
        juce::StringArray texts;
        for (int i = 0; i < inspector.rowCount(); ++i)
            texts.add (inspector.rowLabel (i).getText());
        return texts;
    }

    juce::Slider& slider (int row) { return dynamic_cast<juce::Slider&> (inspector.rowEditor (row)); }
    juce::ComboBox& box (int row) { return dynamic_cast<juce::ComboBox&> (inspector.rowEditor (row)); }
};

TEST_F (NodeInspectorTest, EmptyForNoNodeAnUnknownTypeOrAVanishedId)
{
    juce::String unknown;
    {
        // A node of a type the catalogue lacks, as a file would bring it.
        auto json = juce::JSON::parse (doc.toJson());
        auto nodes = json.getProperty ("nodes", {});
        nodes[0].getDynamicObject()->setProperty ("type", "mystery");
        ASSERT_TRUE (doc.loadJson (juce::JSON::toString (json)));
        unknown = doc.nodes().front().id;
    }

    for (const auto& id : { juce::String(), unknown, juce::String ("n999") })
    {
        inspector.setNode (id);
        EXPECT_EQ (inspector.titleLabel().getText(), "Component") << id;
        EXPECT_TRUE (inspector.hintLabel().isVisible()) << id;
        EXPECT_FALSE (inspector.nameEditor().isVisible()) << id;
        EXPECT_EQ (inspector.rowCount(), 0) << id;
    }
}

TEST_F (NodeInspectorTest, RowsInCatalogueOrderWithTheExpertOnesOnlyInTheExpertView)
{
    EXPECT_EQ (inspector.titleLabel().getText(), "Filter");
    EXPECT_EQ (inspector.titleLabel().getTooltip(), "Cuts what it must.");
    EXPECT_TRUE (inspector.nameEditor().isVisible());
    EXPECT_FALSE (inspector.hintLabel().isVisible());
    EXPECT_EQ (inspector.nameEditor().getText(), doc.findNode (node)->name);
    EXPECT_EQ (rowTexts().joinIntoString (","), "Level,Resistor,Mode");

    inspector.setExpert (true);
    EXPECT_EQ (rowTexts().joinIntoString (","), "Level,Resistor,Q,Mode");
    inspector.setExpert (false);

    // Values: the stored value or the default; choices by rounded index.
    EXPECT_DOUBLE_EQ (slider (1).getValue(), 4700.0);
    EXPECT_EQ (slider (1).getTextFromValue (4700.0), "4.70 kOhm");
    EXPECT_EQ (box (2).getSelectedItemIndex(), 1);
    EXPECT_EQ (box (2).getNumItems(), 3);
    EXPECT_EQ (box (2).getItemId (0), 1);

    // The logarithmic value has the geometric mean at the middle of its track.
    EXPECT_NEAR (slider (1).proportionOfLengthToValue (0.5), std::sqrt (100.0 * 1.0e6), 1.0);
    EXPECT_NEAR (slider (0).proportionOfLengthToValue (0.5), 0.0, 1e-9);

    // Typed text: decimal comma and prefix; unreadable text is 0, clamped to the range.
    EXPECT_DOUBLE_EQ (slider (1).getValueFromText ("4,7k"), 4700.0);
    slider (1).setValue (slider (1).getValueFromText ("nothing"), juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (doc.parameter (node, "r"), 100.0);
}

TEST_F (NodeInspectorTest, LayoutTakesRowsFromTheTop)
{
    // Title 22, name 24, gap 6, hint 60 (kept while hidden), then label 16, editor 24, gap 6.
    EXPECT_EQ (inspector.titleLabel().getBounds(), juce::Rectangle<int> (8, 8, 254, 22));
    EXPECT_EQ (inspector.nameEditor().getBounds(), juce::Rectangle<int> (8, 30, 254, 24));
    EXPECT_EQ (inspector.rowLabel (0).getBounds(), juce::Rectangle<int> (8, 120, 254, 16));
    EXPECT_EQ (inspector.rowEditor (0).getBounds(), juce::Rectangle<int> (8, 136, 254, 24));
    EXPECT_EQ (inspector.rowLabel (1).getY(), 166);

    // Heights shrink to what is left.
    inspector.setSize (270, 200);
    EXPECT_EQ (inspector.rowEditor (1).getHeight(), 10);
    EXPECT_EQ (inspector.rowEditor (2).getHeight(), 0);
}

TEST_F (NodeInspectorTest, EveryEditIsItsOwnUndoStep)
{
    // Two typed values and a choice: three steps, undone one by one.
    slider (0).setValue (5.0, juce::sendNotificationSync);
    slider (0).setValue (7.0, juce::sendNotificationSync);
    box (2).setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (doc.parameter (node, "level"), 7.0);
    EXPECT_DOUBLE_EQ (doc.parameter (node, "mode"), 2.0);
    EXPECT_EQ (undo.getUndoDescription(), "Change value");

    // A rename through the editor after them is a step of its own too.
    inspector.nameEditor().setText ("Low cut", juce::sendNotificationSync);
    EXPECT_NE (doc.findNode (node)->name, "Low cut"); // not on every keystroke
    inspector.nameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the editor posts its Return
    EXPECT_EQ (doc.findNode (node)->name, "Low cut");
    EXPECT_EQ (inspector.nameEditor().getText(), "Low cut"); // rebuilt without losing the text
    EXPECT_EQ (undo.getUndoDescription(), "Rename component");

    ASSERT_TRUE (undo.undo());
    EXPECT_NE (doc.findNode (node)->name, "Low cut");
    EXPECT_EQ (inspector.nameEditor().getText(), doc.findNode (node)->name);
    EXPECT_DOUBLE_EQ (doc.parameter (node, "mode"), 2.0);

    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (doc.parameter (node, "mode"), 1.0);
    EXPECT_EQ (box (2).getSelectedItemIndex(), 1); // the rows follow the undo
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (doc.parameter (node, "level"), 5.0);
    EXPECT_DOUBLE_EQ (slider (0).getValue(), 5.0);
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (doc.parameter (node, "level"), 0.0);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (NodeInspectorTest, OwnEditsAndMovesKeepTheRowsOtherChangesRebuildThem)
{
    auto* first = &inspector.rowEditor (0);
    slider (0).setValue (3.0, juce::sendNotificationSync);
    doc.moveNode (node, { 300.0f, 40.0f });
    EXPECT_EQ (&inspector.rowEditor (0), first);

    doc.setParameter (node, "level", -4.0); // from elsewhere: a file, another view
    EXPECT_DOUBLE_EQ (slider (0).getValue(), -4.0);

    // A second node's changes leave the rows alone.
    first = &inspector.rowEditor (0);
    const auto other = doc.addNode ("filter", { 0.0f, 0.0f });
    doc.setParameter (other, "level", 9.0);
    doc.renameNode (other, "Other");
    EXPECT_EQ (&inspector.rowEditor (0), first);
}

TEST_F (NodeInspectorTest, DrawsOnItsSurface)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    inspector.setExpert (true);
    const auto image = test::screenshot (inspector, "node-inspector");
    EXPECT_TRUE (test::pixelIs (image, 2, 2, juce::Colour (ui::UiColours::surface)));
    EXPECT_TRUE (test::pixelIs (image, 2, 398, juce::Colour (ui::UiColours::surface)));
}

} // namespace
} // namespace quarn::plugins::graph
