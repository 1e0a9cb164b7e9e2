/*
 * Tests the board that draws the rig as nodes and cables and lets the mouse and keys edit it. The
 * geometry tests call static functions with plain numbers; the others share a fixture in which a
 * view edits the routing document of a real rig chain. Mouse and key events go straight into the
 * view's handlers, the view changes the document, the chain compiles it, and the tests read the
 * cables, the status text and a count of rebuilds. Further tests render the view to an image or
 * play sound through an edited graph.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/ui/RoutingView.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"
#include "support/SinePlayer.h"

namespace quarn::ampsim
{
namespace
{
using plugins::graph::EdgeRef;
using plugins::graph::NodeInfo;
using plugins::ui::UiColours;

/** A routing view on a real processor's rig chain, laid out wide enough to show
    the default row at zoom 1. */
struct RoutingViewTest : ::testing::Test
{
    AmpSimProcessor processor;
    RigChain& chain = processor.rigChain();
    plugins::graph::GraphDocument& doc = chain.routingDocument();
    RoutingView view { chain };
    int rebuilds = 0;

    RoutingViewTest()
    {
        view.setSize (1400, 300);
        // Counts the chain's compiles, so a test can tell an edit that rebuilds the signal path
        // from one that just moves a node.
        chain.onRebuilt = [this] { ++rebuilds; };
    }

    // The callback writes to rebuilds, which is destroyed before the view and the processor;
    // clearing it here keeps a rebuild during teardown from touching a dead counter.
    ~RoutingViewTest() override { chain.onRebuilt = nullptr; }

    // Returns a copy taken at the time of the call, so a test can keep it and compare positions
    // after an edit. A missing node is recorded as a failure and gives an empty node, which lets
    // the test go on.
    NodeInfo node (const juce::String& deviceId) const
    {
        auto n = doc.findNode (chain.nodeOfDevice (deviceId));
        EXPECT_TRUE (n.has_value()) << deviceId;
        return n.value_or (NodeInfo {});
    }

    juce::String nodeId (const juce::String& deviceId) const { return chain.nodeOfDevice (deviceId); }

    EdgeRef cable (const juce::String& from, const juce::String& fromPort, const juce::String& to,
                   const juce::String& toPort) const
    {
        return { nodeId (from), fromPort, nodeId (to), toPort };
    }

    bool has (const EdgeRef& edge) const
    {
        const auto edges = doc.edges();
        return std::find (edges.begin(), edges.end(), edge) != edges.end();
    }

    /** A port's position in view coordinates. */
    juce::Point<float> portInView (const juce::String& deviceId, const juce::String& port) const
    {
        return view.viewTransform().toView (view.portPosition (node (deviceId), port));
    }

    void press (juce::Point<float> p) { view.mouseDown (test::mouseAt (view, p)); }
    void drag (juce::Point<float> p) { view.mouseDrag (test::mouseAt (view, p)); }
    void release (juce::Point<float> p) { view.mouseUp (test::mouseAt (view, p)); }
    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }
};

TEST (RoutingViewGeometry, PortsBypassAreaAndBoard)
{
    const auto& catalogue = [] () -> const std::vector<plugins::graph::NodeType>&
    {
        // Static, because the returned reference points into this processor's document and has to
        // outlive the lambda.
        static AmpSimProcessor processor;
        return processor.rigChain().routingDocument().nodeTypes();
    }();
    // A node card is 132 by 64, so this one spans x 100 to 232 and y 200 to 264. Ports share an
    // edge evenly: one sits at 200 + 64 / 2 = 232, two at a third and two thirds of the height,
    // 221.3 and 242.7.
    const NodeInfo at { "n1", "", "", 100.0f, 200.0f };

    struct Case
    {
        const char* type;
        const char* port;
        juce::Point<float> expected;
    };
    const Case cases[] = {
        { "amp", "in", { 100.0f, 232.0f } },     // one input on the left edge, centred
        { "amp", "out", { 232.0f, 232.0f } },    // one output on the right edge
        { "mix", "a", { 100.0f, 200.0f + 64.0f / 3.0f } },
        { "mix", "b", { 100.0f, 200.0f + 128.0f / 3.0f } },
        { "mix", "out", { 232.0f, 232.0f } },
        { "split", "a", { 232.0f, 200.0f + 64.0f / 3.0f } },
        { "split", "b", { 232.0f, 200.0f + 128.0f / 3.0f } },
        { "amp", "nope", { 166.0f, 232.0f } },   // unknown port: the centre
        { "unknown", "in", { 166.0f, 232.0f } }, // unknown type: the centre
    };

    for (const auto& c : cases)
    {
        auto n = at;
        n.type = c.type;
        const auto p = RoutingView::portPosition (catalogue, n, c.port);
        EXPECT_NEAR (p.x, c.expected.x, 1.0e-4f) << c.type << "." << c.port;
        EXPECT_NEAR (p.y, c.expected.y, 1.0e-4f) << c.type << "." << c.port;
    }

    // The switch is a 20 px square, 1 px in from the right edge and 2 px down from the top: 100 +
    // 132 - 1 - 20 = 211.
    EXPECT_EQ (RoutingView::bypassClickArea (at), juce::Rectangle<float> (211.0f, 202.0f, 20.0f, 20.0f));
    // The board loses 30 px at the top and 20 at the bottom: 400 - 50 = 350. Heights of 40 and 10
    // would go negative and give an area of height 0, with the top edge still at 30.
    EXPECT_EQ (RoutingView::graphAreaFor (800, 400), juce::Rectangle<float> (0.0f, 30.0f, 800.0f, 350.0f));
    EXPECT_EQ (RoutingView::graphAreaFor (800, 40), juce::Rectangle<float> (0.0f, 30.0f, 800.0f, 0.0f));
    EXPECT_EQ (RoutingView::graphAreaFor (800, 10), juce::Rectangle<float> (0.0f, 30.0f, 800.0f, 0.0f));
}

TEST (RoutingViewGeometry, ToolbarGroupsAndNarrowWidths)
{
    const auto wide = RoutingView::toolbarLayout (800, 400);
    // Buttons are 24 px wide with 2 px between them, a step of 26; between groups the step is 32.
    // That makes groups of three, two, four and one, starting at 8, 92, 150 and 260.
    const int xs[] = { 8, 34, 60, 92, 118, 150, 176, 202, 228, 260 };
    for (int i = 0; i < RoutingView::toolCount; ++i)
        EXPECT_EQ (wide[(size_t) i], juce::Rectangle<int> (xs[i], 3, 24, 24)) << i;

    // 16 px wide: nothing is left for buttons; 50 px: one full button, a gap, a cut one.
    for (const auto& b : RoutingView::toolbarLayout (16, 400))
        EXPECT_EQ (b.getWidth(), 0);
    // 8 px stay free at both ends, so 50 px leave the range 8 to 42. The first button ends at 32;
    // the second starts at 34 and is cut to 42 - 34 = 8.
    const auto narrow = RoutingView::toolbarLayout (50, 400);
    EXPECT_EQ (narrow[0], juce::Rectangle<int> (8, 3, 24, 24));
    EXPECT_EQ (narrow[1], juce::Rectangle<int> (34, 3, 8, 24));
    EXPECT_EQ (narrow[2].getWidth(), 0);

    // A strip lower than 30 px shrinks the buttons.
    EXPECT_EQ (RoutingView::toolbarLayout (800, 20)[0], juce::Rectangle<int> (8, 3, 14, 14));
}

TEST (RoutingViewGeometry, FitCentresWithinTheZoomLimits)
{
    const juce::Rectangle<float> one (40.0f, 40.0f, 132.0f, 64.0f);

    struct Case
    {
        juce::Rectangle<float> area;
        float zoom;
    };
    // The node with a margin of 24 around it is 180 by 112. A width of 90 gives 90 / 180 = 0.5; a
    // width of 20 gives 0.11, which is raised to the lower limit of 0.4.
    const Case cases[] = {
        { { 0.0f, 30.0f, 900.0f, 450.0f }, 1.0f },  // a big board never zooms in
        { { 0.0f, 30.0f, 180.0f, 112.0f }, 1.0f },  // exactly the node and its margin
        { { 0.0f, 30.0f, 90.0f, 300.0f }, 0.5f },   // too narrow: shrinks
        { { 0.0f, 30.0f, 20.0f, 20.0f }, 0.4f },    // tiny: never below 0.4
    };

    for (const auto& c : cases)
    {
        const auto t = RoutingView::fittedTransform (one, c.area);
        ASSERT_TRUE (t.has_value());
        EXPECT_FLOAT_EQ (t->zoom, c.zoom) << c.area.toString();
        const auto centre = t->toView (one.getCentre());
        EXPECT_NEAR (centre.x, c.area.getWidth() * 0.5f, 1.0e-3f) << c.area.toString();
        // toView() adds the 30 px above the board, so y is taken relative to the board's top
        // before it is compared with half the height.
        EXPECT_NEAR (centre.y - 30.0f, c.area.getHeight() * 0.5f, 1.0e-3f) << c.area.toString();
    }

    EXPECT_FALSE (RoutingView::fittedTransform (one, { 0.0f, 30.0f, 0.0f, 100.0f }).has_value());
}

TEST (RoutingViewGeometry, WheelZoomKeepsThePointUnderTheMouse)
{
    const RoutingView::Transform start { 1.0f, { 12.0f, 8.0f } };
    const juce::Point<float> mouse (300.0f, 150.0f);

    // One event multiplies the zoom by 1 + dy, with dy held between -0.5 and 0.5: from zoom 1, a
    // dy of 2.0 gives 1.5 and -2.0 gives 0.5.
    for (const float dy : { 0.25f, -0.25f, 2.0f, -2.0f })
    {
        const auto t = RoutingView::wheelZoomed (start, mouse, dy);
        EXPECT_FLOAT_EQ (t.zoom, juce::jlimit (0.4f, 1.6f, 1.0f + juce::jlimit (-0.5f, 0.5f, dy))) << dy;
        // The point of the graph that lay under the mouse before has to lie there afterwards, so
        // the offset changes along with the zoom.
        EXPECT_NEAR (t.toGraph (mouse).x, start.toGraph (mouse).x, 1.0e-3f) << dy;
        EXPECT_NEAR (t.toGraph (mouse).y, start.toGraph (mouse).y, 1.0e-3f) << dy;
    }

    // Repeated steps multiply: 1.5, then 2.25, which is cut to 1.6 and stays there for the
    // remaining steps.
    auto t = start;
    for (int i = 0; i < 10; ++i)
        t = RoutingView::wheelZoomed (t, mouse, 0.5f);
    EXPECT_FLOAT_EQ (t.zoom, 1.6f);
}

TEST_F (RoutingViewTest, ConnectingReplacesBothCablesInOneUndoStepAndCompilesOnce)
{
    // Default row: input, gate, overdrive, delay, reverb, amp, cab, output.
    const auto oldOut = cable ("gate", "out", "overdrive", "in");
    const auto oldIn = cable ("overdrive", "out", "delay", "in");
    const auto added = cable ("gate", "out", "delay", "in");
    ASSERT_TRUE (has (oldOut) && has (oldIn));

    // The output of gate and the input of delay hold one cable each, so the new cable pushes out
    // two old ones. Two removals and one addition must reach the chain as a single compile and a
    // single undo step; overdrive stays on the board without cables, which is no error.
    EXPECT_TRUE (view.connect (added));
    EXPECT_EQ (rebuilds, 1);
    EXPECT_TRUE (has (added));
    EXPECT_FALSE (has (oldOut));
    EXPECT_FALSE (has (oldIn));
    EXPECT_TRUE (chain.routingErrors().empty()) << chain.routingErrors().front().second;

    view.undo();
    EXPECT_EQ (rebuilds, 2);
    EXPECT_TRUE (has (oldOut) && has (oldIn));
    EXPECT_FALSE (has (added));
    EXPECT_TRUE (chain.isRow());
}

TEST_F (RoutingViewTest, RefusedCablesLeaveThePreviousOnesAndTheRedoList)
{
    const auto edgesBefore = doc.edges();

    // cab -> amp replaces reverb -> amp and cab -> output and closes amp -> cab -> amp.
    view.connect (cable ("gate", "out", "delay", "in"));
    view.undo();
    // Undoing an accepted cable leaves a redo step. A refused attempt that added to the undo
    // history would erase it, which the checks below would notice.
    ASSERT_TRUE (chain.undoManager().canRedo());

    EXPECT_FALSE (view.connect (cable ("cab", "out", "amp", "in")));
    EXPECT_EQ (doc.edges(), edgesBefore);
    EXPECT_FALSE (chain.hasFeedbackLoop());
    EXPECT_TRUE (chain.routingErrors().empty());
    EXPECT_TRUE (view.statusText().contains ("circle")) << view.statusText();
    EXPECT_TRUE (chain.undoManager().canRedo());
    EXPECT_TRUE (chain.isRow());

    // A port the type does not have: the document refuses, and the output's cable stays.
    EXPECT_FALSE (view.connect (cable ("gate", "out", "amp", "nope")));
    EXPECT_EQ (doc.edges(), edgesBefore);
    EXPECT_EQ (view.statusText(), "Not connected: these two ports cannot be joined");
    EXPECT_TRUE (chain.undoManager().canRedo());
}

TEST_F (RoutingViewTest, APressNearAPortDrawsACableInsteadOfDragging)
{
    const auto amp = node ("amp");
    const auto grab = portInView ("amp", "in").translated (6.0f, 4.0f); // inside the card, 7.2 from the port
    ASSERT_TRUE (view.nodeAt (view.toGraph (grab)).has_value());

    press (grab);
    drag (grab.translated (-200.0f, 60.0f));
    // The port wins over the card beneath it: the node neither moves nor gets selected.
    EXPECT_EQ (node ("amp").x, amp.x);
    EXPECT_EQ (node ("amp").y, amp.y);
    EXPECT_TRUE (view.selectedNodeId().isEmpty());

    // Released on an output: the cable runs from that output into the pressed input.
    release (portInView ("gate", "out"));
    EXPECT_TRUE (has (cable ("gate", "out", "amp", "in")));
    EXPECT_FALSE (has (cable ("reverb", "out", "amp", "in")));
}

TEST_F (RoutingViewTest, ReleasingAwayFromAPortOrOnTheSameKindChangesNothing)
{
    const auto edges = doc.edges();
    const auto start = portInView ("gate", "out");

    struct Case
    {
        juce::Point<float> end;
        const char* status;
    };
    const Case cases[] = {
        { { 700.0f, 250.0f }, "" },                                        // empty board
        { view.viewTransform().toView ({ node ("delay").x + 66.0f, node ("delay").y + 32.0f }), "" }, // a body
        { portInView ("reverb", "out"), "Connect an output to an input" }, // two outputs
        { portInView ("gate", "in"), "A node cannot feed itself" },
    };

    for (const auto& c : cases)
    {
        press (start);
        release (c.end);
        EXPECT_EQ (doc.edges(), edges) << c.status;
        // An empty status in the table means that the text is not checked, just that the cables
        // stay.
        if (*c.status != 0)
            EXPECT_EQ (view.statusText(), c.status);
    }

    press (portInView ("delay", "in"));
    release (portInView ("amp", "in"));
    EXPECT_EQ (view.statusText(), "Connect an input to an output");
    EXPECT_EQ (doc.edges(), edges);
}

TEST_F (RoutingViewTest, DraggingANodeIsOneUndoStepWithoutACompile)
{
    const auto delay = node ("delay");
    const auto start = view.viewTransform().toView ({ delay.x + 40.0f, delay.y + 40.0f });

    press (start);
    EXPECT_EQ (view.selectedNodeId(), delay.id);
    EXPECT_EQ (chain.selectedDevice(), "delay");
    // Both positions count from the press, not from the last drag: 10, 20 and then 30, 50 must end
    // at 30, 50 and not at 40, 70. At zoom 1 view and graph distances are equal.
    drag (start.translated (10.0f, 20.0f));
    drag (start.translated (30.0f, 50.0f));
    release (start.translated (30.0f, 50.0f));

    EXPECT_FLOAT_EQ (node ("delay").x, delay.x + 30.0f);
    EXPECT_FLOAT_EQ (node ("delay").y, delay.y + 50.0f);
    EXPECT_EQ (rebuilds, 0);

    view.undo();
    EXPECT_FLOAT_EQ (node ("delay").x, delay.x);
    EXPECT_FLOAT_EQ (node ("delay").y, delay.y);
}

TEST_F (RoutingViewTest, ThePowerCornerTogglesBypassOnlyWhereThereIsOne)
{
    auto* bypass = chain.bypassParameter ("gate");
    ASSERT_NE (bypass, nullptr);
    const auto gate = node ("gate");
    // The switch covers 111 to 131 across and 2 to 22 down from the card's corner, so 120, 10
    // falls inside it.
    const auto corner = view.viewTransform().toView ({ gate.x + 120.0f, gate.y + 10.0f });

    click (corner);
    EXPECT_GT (bypass->getValue(), 0.5f);
    EXPECT_EQ (view.selectedNodeId(), gate.id);
    drag (corner.translated (40.0f, 40.0f)); // no drag starts from the switch
    EXPECT_EQ (node ("gate").x, gate.x);
    click (corner);
    EXPECT_LT (bypass->getValue(), 0.5f);

    // The input has no switch: the corner selects and drags it.
    const auto input = node ("input");
    const auto inputCorner = view.viewTransform().toView ({ input.x + 120.0f, input.y + 10.0f });
    press (inputCorner);
    drag (inputCorner.translated (0.0f, 40.0f));
    release (inputCorner.translated (0.0f, 40.0f));
    EXPECT_EQ (view.selectedNodeId(), input.id);
    EXPECT_FLOAT_EQ (node ("input").y, input.y + 40.0f);
}

TEST_F (RoutingViewTest, FitToViewOfOneNodeGivesZoomOneCentred)
{
    for (const auto& n : doc.nodes())
        if (n.type != "input")
            doc.removeNode (n.id);

    view.fitToView();
    EXPECT_FLOAT_EQ (view.viewTransform().zoom, 1.0f);
    const auto area = view.graphArea();
    const auto centre = view.viewTransform().toView (RoutingView::nodeBounds (doc.nodes().front()).getCentre());
    EXPECT_NEAR (centre.x, area.getCentreX(), 1.0e-3f);
    EXPECT_NEAR (centre.y, area.getCentreY(), 1.0e-3f);
}

TEST_F (RoutingViewTest, DeleteKeysInputAndOutputAndTheToolbar)
{
    auto& remove = view.toolButton (RoutingView::removeTool);
    auto& duplicate = view.toolButton (RoutingView::duplicateTool);
    auto& toChain = view.toolButton (RoutingView::chainTool);
    const int nodes = (int) doc.nodes().size();

    // Row mode: "back to the chain" is off; nothing selected, nothing to remove.
    EXPECT_FALSE (toChain.isEnabled());
    EXPECT_FALSE (remove.isEnabled());
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ ((int) doc.nodes().size(), nodes);

    for (const auto* io : { "input", "output" })
    {
        view.selectNode (nodeId (io));
        EXPECT_FALSE (remove.isEnabled()) << io;
        EXPECT_FALSE (duplicate.isEnabled()) << io;
        EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
        EXPECT_EQ (view.statusText(), "Input and output always stay");
        EXPECT_EQ ((int) doc.nodes().size(), nodes);
    }

    view.setSelection ({}, cable ("gate", "out", "overdrive", "in"));
    EXPECT_TRUE (remove.isEnabled());
    EXPECT_FALSE (duplicate.isEnabled());

    view.selectNode (nodeId ("overdrive"));
    EXPECT_TRUE (remove.isEnabled() && duplicate.isEnabled());
    // With one of these modifiers the view reports the key as unhandled, which in JUCE passes it
    // on to the parent component.
    for (const auto mods : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::shiftModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, mods, 0)));
    EXPECT_EQ ((int) doc.nodes().size(), nodes);

    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ ((int) doc.nodes().size(), nodes - 1);
    // The node and its cables go in one compile. The gap is not bridged, so the graph stops being
    // a row and the way back to the chain becomes available.
    EXPECT_EQ (rebuilds, 1);
    EXPECT_TRUE (view.selectedNodeId().isEmpty());
    view.updateButtons();
    EXPECT_TRUE (toChain.isEnabled());
    EXPECT_TRUE (view.toolButton (RoutingView::undoTool).isEnabled());
    EXPECT_FALSE (view.toolButton (RoutingView::redoTool).isEnabled());

    view.toolButton (RoutingView::undoTool).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ ((int) doc.nodes().size(), nodes);
    view.updateButtons();
    EXPECT_TRUE (view.toolButton (RoutingView::redoTool).isEnabled());
    EXPECT_FALSE (toChain.isEnabled());
}

TEST_F (RoutingViewTest, AddingStacksNodesOfOneTypeAndReportsWhenNoneIsLeft)
{
    const auto centre = view.toGraph (view.graphArea().getCentre());

    view.addNode ("split");
    const auto first = doc.findNode (view.selectedNodeId());
    ASSERT_TRUE (first.has_value());
    // 66 and 32 are half of the card's 132 by 64, so the card's middle sits on the board's middle.
    EXPECT_FLOAT_EQ (first->x, centre.x - 66.0f);
    EXPECT_FLOAT_EQ (first->y, centre.y - 32.0f);

    view.addNode ("split");
    const auto second = doc.findNode (view.selectedNodeId());
    ASSERT_TRUE (second.has_value());
    // The second node moves 18 right and 18 down, so that it does not hide the first.
    EXPECT_FLOAT_EQ (second->x, first->x + 18.0f);
    EXPECT_FLOAT_EQ (second->y, first->y + 18.0f);

    // The pool has two amplifiers; the second lands under the second instance's name.
    view.addNode ("amp");
    EXPECT_EQ (chain.moduleOfNode (view.selectedNodeId())->info().id, "amp2");
    EXPECT_EQ (chain.selectedDevice(), "amp2");
    view.addNode ("amp");
    EXPECT_EQ (view.statusText(), "No free device of this kind left");

    view.duplicateSelected(); // amp2 is still selected: no third amplifier
    EXPECT_EQ (view.statusText(), "No free device of this kind left");
    view.selectNode (nodeId ("delay"));
    view.duplicateSelected();
    EXPECT_EQ (chain.moduleOfNode (view.selectedNodeId())->info().id, "delay2");
}

TEST_F (RoutingViewTest, AddMenuListsTypesByCategoryWithoutInputAndOutput)
{
    const auto model = view.addMenuModel();
    ASSERT_FALSE (model.empty());

    int items = 0;
    for (const auto& section : model)
    {
        EXPECT_FALSE (section.items.empty()) << section.category;
        for (const auto& item : section.items)
        {
            EXPECT_FALSE (RoutingView::isInputOrOutput (item.type));
            EXPECT_TRUE (item.enabled) << item.type;
            ++items;
        }
    }
    EXPECT_EQ (items, (int) doc.nodeTypes().size() - 2);

    // Four adds use up the splits. A menu entry of that type must now be disabled, while entries
    // of other types stay enabled.
    for (int i = 0; i < 4; ++i)
        view.addNode ("split");
    for (const auto& section : view.addMenuModel())
        for (const auto& item : section.items)
            EXPECT_EQ (item.enabled, item.type != "split") << item.type;
}

TEST_F (RoutingViewTest, WheelAtTheLargestZoomOpensDevicesOnly)
{
    juce::StringArray opened;
    view.onOpenDevice = [&] (const juce::String& id) { opened.add (id); };
    // At zoom 1.6 the graph point 100, 190 lies 190 * 1.6 + 30 = 334 px down the view, below the
    // fixture's 300, so the view is made taller.
    view.setSize (1400, 600);
    view.addNode ("split");
    const auto split = view.selectedNodeId();
    view.addNode ("mix");
    // The nodes are set side by side so that the graph points used below hit the intended card:
    // split covers 40 to 172 across and mix 206 to 338, both 160 to 224 down.
    doc.moveNode (split, { 40.0f, 160.0f });
    doc.moveNode (nodeId ("mix"), { 206.0f, 160.0f });
    view.setViewTransform ({ 1.6f, { 0.0f, 0.0f } });

    auto wheelAt = [&] (juce::Point<float> graphPoint, float dy)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = dy;
        view.mouseWheelMove (test::mouseAt (view, view.viewTransform().toView (graphPoint)), wheel);
    };

    // Zooming in further is impossible at 1.6, so the same wheel turn opens the device under the
    // mouse instead.
    wheelAt ({ 100.0f, 70.0f }, 0.2f); // the input node
    wheelAt ({ 260.0f, 190.0f }, 0.2f); // the mixer
    EXPECT_EQ (opened, juce::StringArray ({ "input", "mix" }));
    EXPECT_FLOAT_EQ (view.viewTransform().zoom, 1.6f);

    wheelAt ({ 100.0f, 190.0f }, 0.2f); // the split has no device
    wheelAt ({ 700.0f, 250.0f }, 0.2f); // empty board
    EXPECT_EQ (opened.size(), 2);
    EXPECT_FLOAT_EQ (view.viewTransform().zoom, 1.6f);

    // Turning the other way still zooms, even over a node: 1.6 * (1 - 0.2) = 1.28.
    wheelAt ({ 100.0f, 190.0f }, -0.2f);
    EXPECT_FLOAT_EQ (view.viewTransform().zoom, 1.6f * 0.8f);

    view.mouseDoubleClick (test::mouseAt (view, view.viewTransform().toView ({ 260.0f, 190.0f })));
    EXPECT_EQ (opened.size(), 3);
}

TEST_F (RoutingViewTest, StatusFallsBackToTheCompileStateAfterTenTicks)
{
    view.showStatus ("Something");
    // Ticks are called by hand, so the test does not wait for real time. The message survives one
    // tick fewer than its duration and is gone with the last.
    for (int i = 0; i < RoutingView::statusDurationTicks - 1; ++i)
        view.timerCallback();
    EXPECT_EQ (view.statusText(), "Something");
    view.timerCallback();
    EXPECT_EQ (view.statusText(), "The signal path plays exactly as drawn");

    // The change is made in the document, past the view; the status follows without a tick because
    // no message is being held.
    doc.disconnect (cable ("cab", "out", "output", "in"));
    EXPECT_TRUE (view.statusText().startsWith ("Not playing yet: ")) << view.statusText();
}

TEST_F (RoutingViewTest, NodeAreaFollowsTheViewTransform)
{
    view.setViewTransform ({ 0.5f, { 100.0f, 20.0f } });
    const auto amp = node ("amp");
    // The offset of 20 plus the 30 px above the board gives the 50. The corners are rounded one by
    // one, so the size is not simply a rounded 66 by 32.
    EXPECT_EQ (view.nodeArea ("amp"),
               juce::Rectangle<int>::leftTopRightBottom (juce::roundToInt (amp.x * 0.5f + 100.0f), juce::roundToInt (amp.y * 0.5f + 50.0f),
                                                         juce::roundToInt ((amp.x + 132.0f) * 0.5f + 100.0f),
                                                         juce::roundToInt ((amp.y + 64.0f) * 0.5f + 50.0f)));
    EXPECT_TRUE (view.nodeArea ("amp2").isEmpty());
}

// Drawing -------------------------------------------------------------------------------------

struct RoutingViewDrawing : RoutingViewTest
{
    test::ScopedPluginLookAndFeel lookAndFeel;

    juce::Path cablePath (const EdgeRef& edge) const
    {
        return RoutingView::cablePath (view.portPosition (*doc.findNode (edge.from), edge.fromPort),
                                       view.portPosition (*doc.findNode (edge.to), edge.toPort));
    }

    /** A point on a cable in graph units, the fraction of its length along it. */
    juce::Point<float> alongCable (const EdgeRef& edge, float along) const
    {
        const auto path = cablePath (edge);
        return path.getPointAlongPath (path.getLength() * along);
    }

    juce::Point<int> inView (juce::Point<float> graph) const { return view.viewTransform().toView (graph).toInt(); }
};

TEST_F (RoutingViewDrawing, MonoAndStereoCablesAndLabelsAboveZeroPointSix)
{
    view.fitToView();
    test::screenshot (view, "routing-view-default-rig");

    // The default row's cables are too short for a label: none covers their ports.
    const auto monoBox = plugins::ui::textWidth (plugins::ui::makeFont (9.5f), "mono") + 8.0f;
    EXPECT_TRUE (RoutingView::labelFitsCable (monoBox + 18.0f, monoBox));
    EXPECT_FALSE (RoutingView::labelFitsCable (monoBox + 17.0f, monoBox));
    const auto shortCable = cable ("gate", "out", "overdrive", "in");
    ASSERT_FALSE (RoutingView::labelFitsCable (cablePath (shortCable).getLength(), monoBox));

    // The default row in two rows with room between the nodes; cables sit on pixel centres.
    const char* order[] = { "input", "gate", "overdrive", "delay", "reverb", "amp", "cab", "output" };
    // Five nodes go in the first row and three in the second, 250 apart, which leaves 250 - 132 =
    // 118 between cards. Both cables tested join neighbours in one row and are level: the upper
    // ports lie 40.5 + 32 + 30 = 102.5 px down the view, the middle of a pixel.
    for (int i = 0; i < 8; ++i)
        doc.moveNode (nodeId (order[i]), { 40.0f + 250.0f * (float) (i % 5), i < 5 ? 40.5f : 200.5f });
    // The lower row ends at 200.5 + 64 + 30 = 294.5, past the 280 where the board of a 300 px view
    // stops.
    view.setSize (1400, 400);

    const auto mono = cable ("gate", "out", "overdrive", "in");
    const auto stereo = cable ("cab", "out", "output", "in");
    view.setViewTransform ({});
    const auto image = test::render (view);

    const auto m = inView (alongCable (mono, 0.25f));
    EXPECT_TRUE (test::pixelIs (image, m.x, m.y, juce::Colour (UiColours::changed)));
    // Stereo is a hollow blue double line: field in the middle, blue beside it.
    const auto s = inView (alongCable (stereo, 0.25f));
    EXPECT_TRUE (test::pixelIs (image, s.x, s.y, juce::Colour (UiColours::field), 24));
    EXPECT_TRUE (test::pixelIs (image, s.x, s.y - 2, juce::Colour (UiColours::accent), 70));
    EXPECT_TRUE (test::pixelIs (image, s.x, s.y + 2, juce::Colour (UiColours::accent), 70));

    // The label box covers the cable at its middle, beside the text.
    const auto labelWidth = plugins::ui::textWidth (plugins::ui::makeFont (9.5f), "mono");
    // The box reaches 4 px past the text on both sides; 2 px out lands in that margin, where
    // neither letters nor the cable show while the label is drawn.
    const auto besideText = alongCable (mono, 0.5f).translated (-(labelWidth * 0.5f + 2.0f), 0.0f);

    // The limit itself counts as too small: at 0.61 the box hides the cable's colour, at 0.6 the
    // cable is visible again.
    for (const float zoom : { 1.0f, 0.61f, 0.6f, 0.5f })
    {
        view.setViewTransform ({ zoom, { 12.0f, 8.0f } });
        const auto zoomed = test::render (view);
        const auto at = inView (besideText);
        EXPECT_EQ (test::pixelIs (zoomed, at.x, at.y, juce::Colour (UiColours::changed), 60), zoom <= 0.6f) << zoom;
        EXPECT_EQ (RoutingView::showsCableLabels (zoom), zoom > 0.6f);
    }
}

TEST_F (RoutingViewDrawing, ErrorsUnreachedNodesAndSelection)
{
    // input -> split -> (amp -> cab | amp2 -> cab2) -> mix -> pan -> output, and a
    // delay that the second cabinet also feeds: an output with two cables is an error,
    // and the delay is not reached.
    juce::String split, amp2, cab2, mix, pan;
    {
        RigChain::EditBatch batch (chain);
        for (const auto& e : doc.edges())
            doc.disconnect (e);
        for (const auto* id : { "gate", "overdrive", "reverb" })
            doc.removeNode (nodeId (id));

        auto add = [&] (const juce::String& type, float x, float y)
        {
            const auto id = chain.addDeviceNode (type, { x, y });
            EXPECT_TRUE (id.isNotEmpty()) << type;
            return id;
        };
        // Columns are 166 apart, a card of 132 and a gap of 34, so neighbouring cards do not
        // overlap.
        split = add ("split", 206, 140);
        amp2 = add ("amp", 372, 236);
        cab2 = add ("cab", 538, 236);
        mix = add ("mix", 704, 140);
        pan = add ("pan", 870, 140);
        doc.moveNode (nodeId ("input"), { 40, 140 });
        doc.moveNode (nodeId ("amp"), { 372, 60 });
        doc.moveNode (nodeId ("cab"), { 538, 60 });
        doc.moveNode (nodeId ("output"), { 1036, 140 });
        doc.moveNode (nodeId ("delay"), { 704, 236 });

        // Connects through the document, not the view: view.connect() would replace a cable
        // already on the port, while the second cable on cab2's output is what this test needs.
        auto join = [&] (const juce::String& a, const char* ap, const juce::String& b, const char* bp)
        { EXPECT_TRUE (doc.connect ({ a, ap, b, bp })) << a << ap << b << bp; };
        join (nodeId ("input"), "out", split, "in");
        join (split, "a", nodeId ("amp"), "in");
        join (split, "b", amp2, "in");
        join (nodeId ("amp"), "out", nodeId ("cab"), "in");
        join (amp2, "out", cab2, "in");
        join (nodeId ("cab"), "out", mix, "a");
        join (cab2, "out", mix, "b");
        join (mix, "out", pan, "in");
        join (pan, "out", nodeId ("output"), "in");
        join (cab2, "out", nodeId ("delay"), "in");
    }

    ASSERT_EQ (chain.routingErrors().size(), 1u);
    // The second cable is reported at the node it leaves. The delay, fed but leading nowhere, is
    // listed as unreached and adds no error of its own.
    EXPECT_EQ (chain.routingErrors().front().first, cab2);
    EXPECT_TRUE (chain.unreachedNodes().contains (nodeId ("delay")));

    view.setSize (1200, 380);
    view.fitToView();
    view.selectNode (cab2);
    const auto image = test::render (view);
    test::saveScreenshot (image, "routing-view-parallel-amps");

    // The faulty node keeps its red outline though selected, and shows its badge.
    const auto cab2Area = view.nodeArea (chain.moduleOfNode (cab2)->info().id);
    const auto red = juce::Colour (UiColours::error);
    EXPECT_GT (test::countPixels (image, red, 30, cab2Area.expanded (2)), 40);
    EXPECT_EQ (test::countPixels (image, juce::Colour (UiColours::accent), 10, cab2Area.reduced (4, 8)), 0);
    // The unreached delay is faded: no full-strength card outline or title around it.
    const auto delayArea = view.nodeArea ("delay");
    EXPECT_EQ (test::countPixels (image, juce::Colour (UiColours::text), 10, delayArea), 0);
    // The amplifier serves as the counter-check: the text colour does occur on a card that is
    // reached.
    EXPECT_GT (test::countPixels (image, juce::Colour (UiColours::text), 10, view.nodeArea ("amp")), 0);
    EXPECT_TRUE (view.statusText().startsWith ("Not playing yet: "));
}

// Playing -------------------------------------------------------------------------------------

TEST_F (RoutingViewTest, EditsOfTheViewPlayWithAlignedLatency)
{
    processor.prepareToPlay (48000.0, 256);

    // input -> gate -> ... -> reverb -> split; a: amp -> cab; b: custom pedal -> amp2
    // -> cab2; both into a mixer, into the output.
    view.addNode ("split");
    // addNode() selects what it adds, so the selection gives the new node's id. It has to be read
    // before the next add.
    const auto split = view.selectedNodeId();
    view.addNode ("fx:custom-pedal");
    const auto pedal = view.selectedNodeId();
    view.addNode ("amp");
    const auto amp2 = view.selectedNodeId();
    view.addNode ("cab");
    const auto cab2 = view.selectedNodeId();
    view.addNode ("mix");
    const auto mix = view.selectedNodeId();
    ASSERT_TRUE (split.isNotEmpty() && pedal.isNotEmpty() && amp2.isNotEmpty() && cab2.isNotEmpty() && mix.isNotEmpty());

    // These edits work by replacement: reverb -> split takes away reverb -> amp, which frees amp's
    // input for split's output a, and cab -> mix takes away cab -> output, which leaves the output
    // to the mixer.
    const EdgeRef cables[] = {
        { nodeId ("reverb"), "out", split, "in" }, { split, "a", nodeId ("amp"), "in" }, { split, "b", pedal, "in" },
        { pedal, "out", amp2, "in" },              { amp2, "out", cab2, "in" },          { nodeId ("cab"), "out", mix, "a" },
        { cab2, "out", mix, "b" },                 { mix, "out", nodeId ("output"), "in" },
    };
    for (const auto& c : cables)
        EXPECT_TRUE (view.connect (c)) << c.from << "." << c.fromPort << " -> " << c.to << "." << c.toPort;

    ASSERT_TRUE (chain.routingErrors().empty()) << chain.routingErrors().front().second;
    const auto* program = chain.currentProgram();
    ASSERT_NE (program, nullptr);

    juce::StringArray devices;
    for (int i = 0; i < program->deviceCount; ++i)
        devices.add (program->devices[i]->info().id);
    for (const auto* id : { "amp", "amp2", "cab", "cab2", "custom-pedal", "mix" })
        EXPECT_TRUE (devices.contains (id)) << id;

    // The pedal's oversampler delays path b: path a waits for it in a delay step.
    const int pedalLatency = chain.findModule ("custom-pedal")->latencySamples();
    const int ampLatency = chain.findModule ("amp")->latencySamples();
    ASSERT_GT (pedalLatency, 0);
    // -1 stays if the program has no delay step, and then fails against the positive pedal
    // latency. The two branches differ by the pedal alone, an amplifier and a cabinet being in
    // both, so the wait equals its latency.
    int aligned = -1;
    for (int i = 0; i < program->stepCount; ++i)
        if (program->steps[i].kind == routing::StepKind::delay)
            aligned = (int) program->steps[i].delaySamples;
    EXPECT_EQ (aligned, pedalLatency);
    EXPECT_EQ (chain.latencySamples(), program->latencySamples);
    EXPECT_GE (program->latencySamples, pedalLatency + ampLatency);

    // The cabinets finish their render before a level is measured, so that both branches are heard
    // in their final state.
    for (const auto& device : chain.modules())
        if (auto* cab = dynamic_cast<CabModule*> (device.get()))
            EXPECT_TRUE (cab->waitForRender (20000)) << cab->info().id;
    auto play = [&]
    {
        // The thirty short runs with 5 ms pauses are thrown away: they give changes and background
        // work time to take effect, and the last, longer run is measured.
        for (int i = 0; i < 30; ++i)
        {
            juce::Thread::sleep (5);
            (void) test::playSine (processor, 48000.0, 256, 1024);
        }
        return test::playSine (processor, 48000.0, 256, 8192);
    };

    const auto both = play();
    ASSERT_TRUE (both.finite);
    // The first half is left out, so the start of the run does not colour the level.
    const double bothLevel = test::rmsOfSecondHalf (both.output);
    EXPECT_GT (bothLevel, 1.0e-3);

    // Switching the second amplifier off at its node's corner is heard.
    view.arrange();
    const auto amp2Node = *doc.findNode (amp2);
    click (view.viewTransform().toView ({ amp2Node.x + 120.0f, amp2Node.y + 10.0f }));
    ASSERT_GT (chain.bypassParameter ("amp2")->getValue(), 0.5f);
    const auto oneAmp = play();
    ASSERT_TRUE (oneAmp.finite);
    // The level may rise or fall, as two branches can add or cancel, so the test asks for a change
    // of more than 5 percent either way.
    EXPECT_GT (std::abs (test::rmsOfSecondHalf (oneAmp.output) - bothLevel), 0.05 * bothLevel);
}

} // namespace
} // namespace quarn::ampsim
