#include <gtest/gtest.h>

#include "ampsim/artwork/AssetLibrary.h"
#include "plugins/graph/GraphCanvas.h"
#include "plugins/ui/UiColours.h"
#include "support/GraphTestSupport.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"

namespace quarn::plugins::graph
{
namespace
{
using test::testCatalogue;
using ui::UiColours;

/** A PNG of one colour, as a replacement bitmap's bytes. */
juce::MemoryBlock pngOf (juce::Colour colour, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics (image).fillAll (colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** Boards: "board/tiled" of a 64 px kind and "board/sizeless" of a kind without a
    size, both with a bitmap; anything else has no image. */
ui::AssetLibrary& boards()
{
    static ui::AssetLibrary library (
        R"({ "kinds": { "board": { "width": 64, "height": 64 }, "odd": { "width": 0, "height": 0 } },
             "assets": [ { "id": "board/tiled", "kind": "board" }, { "id": "board/sizeless", "kind": "odd" } ] })",
        [] (const juce::String& file)
        {
            if (file == "board_tiled@2x.png" || file == "board_sizeless@2x.png")
                return pngOf (juce::Colour (0xff336699), 16);
            return juce::MemoryBlock();
        },
        {});
    return library;
}

struct GraphCanvasTest : ::testing::Test
{
    juce::UndoManager undo { 30000, 30 };
    GraphDocument doc { "quarn.amp-circuit", testCatalogue(), &undo };
    GraphCanvas canvas { doc, boards(), "board/missing" };
    int selectionChanges = 0;

    GraphCanvasTest()
    {
        canvas.setSize (800, 500);
        canvas.onSelectionChanged = [this] { ++selectionChanges; };
    }

    NodeInfo nodeOf (const juce::String& id) const { return doc.findNode (id).value_or (NodeInfo {}); }
    juce::Point<float> port (const juce::String& id, const juce::String& portId) const
    {
        return GraphCanvas::portPosition (testCatalogue(), nodeOf (id), portId);
    }

    void press (juce::Point<float> p) { canvas.mouseDown (quarn::test::mouseAt (canvas, p)); }
    void release (juce::Point<float> p) { canvas.mouseUp (quarn::test::mouseAt (canvas, p)); }
    void dragTo (juce::Point<float> from, juce::Point<float> to)
    {
        // A drag event whose press lies at `from` (the threshold measures from there).
        const auto now = juce::Time::getCurrentTime();
        canvas.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to, {},
                                            juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &canvas, &canvas, now,
                                            from, now, 1, false));
    }

    /** A drop of a palette item at a point. */
    void drop (const juce::String& type, juce::Point<int> at)
    {
        juce::Component source;
        canvas.itemDropped ({ juce::var (GraphCanvas::dragPrefix + type), &source, at });
    }

    void settle() { canvas.handleAsyncUpdate(); }
};

TEST (GraphCanvasGeometry, PortsCablesAndPlaces)
{
    const NodeInfo fork { "n1", "fork", "Fork", 100.0f, 50.0f };
    // Inputs along the top, outputs along the bottom, spread evenly; unknown ones at the centre.
    EXPECT_EQ (GraphCanvas::portPosition (testCatalogue(), fork, "in"), juce::Point<float> (175.0f, 50.0f));
    EXPECT_EQ (GraphCanvas::portPosition (testCatalogue(), fork, "a"), juce::Point<float> (150.0f, 134.0f));
    EXPECT_EQ (GraphCanvas::portPosition (testCatalogue(), fork, "b"), juce::Point<float> (200.0f, 134.0f));
    EXPECT_EQ (GraphCanvas::portPosition (testCatalogue(), fork, "zz"), juce::Point<float> (175.0f, 92.0f));
    EXPECT_EQ (GraphCanvas::portPosition (testCatalogue(), { "n2", "alien", "", 0.0f, 0.0f }, "in"),
               juce::Point<float> (75.0f, 42.0f));

    // A cable leaves downwards and enters from above, bending at least 40 px.
    const auto path = GraphCanvas::cablePath ({ 0.0f, 0.0f }, { 100.0f, 10.0f });
    juce::Path::Iterator it (path);
    ASSERT_TRUE (it.next());
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::cubicTo);
    EXPECT_FLOAT_EQ (it.y1, 40.0f);
    EXPECT_FLOAT_EQ (it.x1, 0.0f);
    EXPECT_FLOAT_EQ (it.y2, -30.0f);
    EXPECT_FLOAT_EQ (it.x3, 100.0f);

    struct Place
    {
        std::vector<NodeInfo> nodes;
        juce::Point<float> expected;
    };
    const Place places[] = {
        { {}, { 40.0f, 40.0f } },
        { { { "n1", "", "", 300.0f, 100.0f } }, { 300.0f, 224.0f } },
        { { { "n1", "", "", 300.0f, 100.0f }, { "n2", "", "", 500.0f, 100.0f } }, { 300.0f, 224.0f } }, // a tie keeps the earlier
        { { { "n1", "", "", 300.0f, 100.0f }, { "n2", "", "", 20.0f, 180.0f } }, { 20.0f, 304.0f } },
    };
    for (const auto& p : places)
        EXPECT_EQ (GraphCanvas::placeBelow (p.nodes), p.expected) << p.nodes.size();

    // Moves and drops snap to 10 px, halves away from zero, and never leave the board.
    struct Snap
    {
        juce::Point<float> mouse, grab, expected;
    };
    const Snap moves[] = {
        { { 134.9f, 77.0f }, { 10.0f, 12.0f }, { 120.0f, 70.0f } },
        { { 135.0f, 85.0f }, { 0.0f, 0.0f }, { 140.0f, 90.0f } },
        { { 5.0f, 3.0f }, { 40.0f, 40.0f }, { 0.0f, 0.0f } },
    };
    for (const auto& m : moves)
        EXPECT_EQ (GraphCanvas::movedPosition (m.mouse, m.grab), m.expected) << m.mouse.toString();

    EXPECT_EQ (GraphCanvas::droppedPosition ({ 300.0f, 200.0f }), juce::Point<float> (230.0f, 160.0f));
    // (10, 10) would land at (-70, -30), where the viewport cannot scroll to.
    EXPECT_EQ (GraphCanvas::droppedPosition ({ 10.0f, 10.0f }), juce::Point<float> (0.0f, 0.0f));
}

TEST_F (GraphCanvasTest, HitTestsTakeTheTopNodeAndReachablePorts)
{
    const auto a = doc.addNode ("stage", { 100.0f, 100.0f });
    const auto b = doc.addNode ("stage", { 100.0f, 100.0f });
    const auto alien = doc.addNode ("stage", { 400.0f, 100.0f });
    doc.tree().getChildWithName ("Nodes").getChild (2).setProperty ("type", "alien", nullptr);

    EXPECT_EQ (canvas.nodeAt ({ 120.0f, 120.0f })->id, b); // the later node is on top
    EXPECT_FALSE (canvas.nodeAt ({ 250.0f, 120.0f }).has_value()); // right edge excluded
    EXPECT_EQ (canvas.nodeAt ({ 100.0f, 100.0f })->id, b);

    // Ports: the first node in document order wins within 12 px (inclusive).
    const auto in = canvas.portAt ({ 175.0f, 112.0f });
    ASSERT_TRUE (in.has_value());
    EXPECT_EQ (*in, (GraphCanvas::PortHit { a, "in", true }));
    EXPECT_FALSE (canvas.portAt ({ 175.0f, 112.1f }).has_value());
    EXPECT_FALSE (canvas.portAt ({ 475.0f, 100.0f }).has_value()); // unknown type: no ports
    EXPECT_EQ (canvas.nodeAt ({ 420.0f, 110.0f })->id, alien);

    // Cables: closer than 6 px to the path; a cable whose node is gone cannot be hit.
    const auto c = doc.addNode ("stage", { 100.0f, 300.0f });
    ASSERT_TRUE (doc.connect ({ a, "out", c, "in" }));
    const auto mid = GraphCanvas::cablePath (port (a, "out"), port (c, "in"));
    const auto onPath = mid.getPointAlongPath (mid.getLength() * 0.5f);
    EXPECT_TRUE (canvas.cableAt (onPath.translated (5.5f, 0.0f)).has_value());
    EXPECT_FALSE (canvas.cableAt (onPath.translated (6.5f, 0.0f)).has_value());
    doc.tree().getChildWithName ("Edges").getChild (0).setProperty ("to", "n99", nullptr);
    EXPECT_FALSE (canvas.cableAt (onPath).has_value());
}

TEST_F (GraphCanvasTest, PressesMoveNodesAndDrawCablesFromOutputsOnly)
{
    const auto a = doc.addNode ("stage", { 100.0f, 100.0f });
    const auto b = doc.addNode ("stage", { 400.0f, 300.0f });

    // A press on an input port goes on like a press on the node: it selects and drags.
    const auto grab = port (b, "in");
    press (grab);
    EXPECT_EQ (canvas.getSelectedNode(), b);
    dragTo (grab, grab.translated (1.0f, 1.0f)); // within the threshold: no move
    EXPECT_EQ (nodeOf (b).x, 400.0f);
    dragTo (grab, grab.translated (-23.0f, 14.0f));
    release (grab.translated (-23.0f, 14.0f));
    EXPECT_EQ (nodeOf (b).x, 380.0f);
    EXPECT_EQ (nodeOf (b).y, 310.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Move component");

    // From an output: released on empty board, on an output or on the same port, no cable.
    for (const auto end : { juce::Point<float> (700.0f, 50.0f), port (a, "out"), port (b, "out") })
    {
        press (port (a, "out"));
        release (end);
        EXPECT_TRUE (doc.edges().empty()) << end.toString();
    }

    press (port (a, "out"));
    canvas.mouseDrag (quarn::test::mouseAt (canvas, { 300.0f, 200.0f }));
    EXPECT_EQ (nodeOf (a).x, 100.0f); // drawing a cable moves nothing
    release (port (b, "in"));
    ASSERT_EQ (doc.edges().size(), 1u);
    EXPECT_EQ (doc.edges().front(), (EdgeRef { a, "out", b, "in" }));
    EXPECT_EQ (undo.getUndoDescription(), "Connect");

    // Pressing the cable selects it; empty board clears the selection.
    const auto path = GraphCanvas::cablePath (port (a, "out"), port (b, "in"));
    press (path.getPointAlongPath (path.getLength() * 0.5f));
    EXPECT_EQ (canvas.getSelectedEdge(), doc.edges().front());
    EXPECT_TRUE (canvas.getSelectedNode().isEmpty());
    press ({ 700.0f, 480.0f });
    EXPECT_FALSE (canvas.getSelectedEdge().has_value());
}

TEST_F (GraphCanvasTest, DeleteKeysAndUndo)
{
    const auto a = doc.addNode ("stage", { 100.0f, 100.0f });
    const auto b = doc.addNode ("stage", { 100.0f, 300.0f });
    ASSERT_TRUE (doc.connect ({ a, "out", b, "in" }));
    undo.beginNewTransaction();

    // Nothing selected: an empty "Delete" transaction, the key consumed.
    EXPECT_TRUE (canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (doc.nodes().size(), 2u);

    canvas.selectNode (a);
    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (canvas.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, mods, 0)));
    EXPECT_EQ (doc.nodes().size(), 2u);

    EXPECT_TRUE (canvas.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (doc.nodes().size(), 1u);
    EXPECT_TRUE (doc.edges().empty());
    EXPECT_TRUE (canvas.getSelectedNode().isEmpty());
    EXPECT_EQ (undo.getUndoDescription(), "Delete");

    // Undo brings node and cable back; the node stays unselected.
    undo.undo();
    settle();
    EXPECT_EQ (doc.nodes().size(), 2u);
    EXPECT_EQ (doc.edges().size(), 1u);
    EXPECT_TRUE (canvas.getSelectedNode().isEmpty());

    // A selected cable that an undo removes is dropped from the selection.
    canvas.setSelection ({}, doc.edges().front());
    doc.disconnect (doc.edges().front());
    settle();
    EXPECT_FALSE (canvas.getSelectedEdge().has_value());
}

TEST_F (GraphCanvasTest, DropsReplaceANodesTypeOrAddACentredNode)
{
    const auto a = doc.addNode ("stage", { 100.0f, 100.0f });
    EXPECT_TRUE (canvas.isInterestedInDragSource ({ juce::var ("quarn-node:fork"), nullptr, {} }));
    EXPECT_FALSE (canvas.isInterestedInDragSource ({ juce::var ("block:triode"), nullptr, {} }));

    drop ("fork", { 150, 150 });
    EXPECT_EQ (nodeOf (a).type, "fork");
    EXPECT_EQ (canvas.getSelectedNode(), a);
    EXPECT_EQ (undo.getUndoDescription(), "Insert component");

    drop ("stage", { 500, 300 });
    const auto added = canvas.getSelectedNode();
    ASSERT_NE (added, a);
    EXPECT_EQ (nodeOf (added).x, 430.0f);
    EXPECT_EQ (nodeOf (added).y, 260.0f);

    drop ("stage", { 10, 10 });
    EXPECT_EQ (nodeOf (canvas.getSelectedNode()).x, 0.0f);
    EXPECT_EQ (nodeOf (canvas.getSelectedNode()).y, 0.0f);

    // A type at its maximum count adds nothing and selects nothing new.
    drop ("source", { 600, 400 });
    const auto source = canvas.getSelectedNode();
    drop ("source", { 700, 100 });
    EXPECT_EQ (canvas.getSelectedNode(), source);
    EXPECT_EQ (doc.countNodesOfType ("source"), 1);
}

TEST_F (GraphCanvasTest, SelectionReportsChangesOnly)
{
    const auto a = doc.addNode ("stage", { 100.0f, 100.0f });
    canvas.selectNode (a);
    canvas.selectNode (a);
    EXPECT_EQ (selectionChanges, 1);
    canvas.setSelection ({}, EdgeRef { a, "out", "n9", "in" });
    canvas.setSelection ({}, EdgeRef { a, "out", "n9", "in" });
    canvas.setSelection ({}, EdgeRef { a, "out", "n8", "in" });
    EXPECT_EQ (selectionChanges, 3);
}

TEST_F (GraphCanvasTest, ExtentGrowsWithTheNodesButNeverBelowTheParent)
{
    juce::Component parent;
    parent.setSize (600, 400);
    parent.addChildComponent (canvas);

    doc.addNode ("stage", { 700.0f, 500.0f });
    settle();
    EXPECT_EQ (canvas.getWidth(), 700 + 150 + 120);
    EXPECT_EQ (canvas.getHeight(), 500 + 84 + 120);

    doc.moveNode (doc.nodes().front().id, { 10.0f, 10.0f });
    settle();
    EXPECT_EQ (canvas.getWidth(), 600);
    EXPECT_EQ (canvas.getHeight(), 400);
    parent.removeChildComponent (&canvas);
}

// Drawing -------------------------------------------------------------------------------------

struct GraphCanvasDrawing : GraphCanvasTest
{
    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
};

TEST_F (GraphCanvasDrawing, PlaceholderBoardHintAndTiles)
{
    auto empty = quarn::test::render (canvas);
    // The dot grid every 20 px on the field, the hint text in the middle.
    EXPECT_TRUE (quarn::test::pixelIs (empty, 20, 20, juce::Colour (UiColours::border), 12));
    EXPECT_TRUE (quarn::test::pixelIs (empty, 30, 30, juce::Colour (UiColours::field)));
    EXPECT_GT (quarn::test::countPixels (empty, juce::Colour (UiColours::textDim), 30, juce::Rectangle<int> (60, 200, 680, 100)), 50);
    EXPECT_GT (quarn::test::countPixels (empty, juce::Colour (UiColours::textFaint), 30, juce::Rectangle<int> (500, 470, 300, 22)), 10);

    doc.addNode ("stage", { 300.0f, 300.0f });
    auto one = quarn::test::render (canvas);
    EXPECT_EQ (quarn::test::countPixels (one, juce::Colour (UiColours::textDim), 30, juce::Rectangle<int> (60, 200, 680, 90)), 0);

    GraphCanvas tiled (doc, boards(), "board/tiled");
    tiled.setSize (200, 150);
    const auto tiles = quarn::test::render (tiled);
    EXPECT_TRUE (quarn::test::pixelIs (tiles, 190, 10, juce::Colour (0xff336699)));

    // A valid image of a kind without a size cannot tile: the placeholder grid instead.
    GraphCanvas sizeless (doc, boards(), "board/sizeless");
    sizeless.setSize (200, 150);
    const auto flat = quarn::test::render (sizeless);
    EXPECT_TRUE (quarn::test::pixelIs (flat, 20, 20, juce::Colour (UiColours::border), 12));
    EXPECT_TRUE (quarn::test::pixelIs (flat, 10, 10, juce::Colour (UiColours::field)));
}

TEST_F (GraphCanvasDrawing, ProblemsSelectionAndUnknownTypes)
{
    const auto good = doc.addNode ("stage", { 40.0f, 40.0f });
    const auto bad = doc.addNode ("stage", { 240.0f, 40.0f });
    const auto alien = doc.addNode ("fork", { 440.0f, 40.0f });
    doc.tree().getChildWithName ("Nodes").getChild (2).setProperty ("type", "alien", nullptr);
    ASSERT_TRUE (doc.connect ({ good, "out", bad, "in" }));
    canvas.nodeSummary = [] (const juce::String& id) { return "R 100k\nC 22n (" + id + ")"; };
    canvas.setProblems ({ { bad, "First" }, { bad, "Second" }, { "n99", "Nowhere" } });
    canvas.selectNode (bad);

    EXPECT_EQ (canvas.problemText (bad), "First\nSecond");
    EXPECT_EQ (canvas.problemText ("n99"), "Nowhere");

    const auto image = quarn::test::screenshot (canvas, "graph-canvas");
    const auto red = juce::Colour (UiColours::error);
    // The faulty node's frame is red even though it is selected; the good one has none.
    EXPECT_TRUE (quarn::test::pixelIs (image, 240 + 30, 40, red, 40));
    EXPECT_EQ (quarn::test::countPixels (image, red, 30, juce::Rectangle<int> (36, 36, 158, 92)), 0);
    // The unknown type shows "?" in red in its icon box and no ports.
    EXPECT_GT (quarn::test::countPixels (image, red, 40, juce::Rectangle<int> (448, 58, 48, 48)), 5);
    EXPECT_TRUE (quarn::test::pixelIs (image, 440 + 75, 40, juce::Colour (UiColours::outline), 24));
}

} // namespace
} // namespace quarn::plugins::graph
