/*
 * Shows a graph document as a board of boxes and cables, and turns mouse, key and drop gestures
 * into edits of that document. Painting and hit tests read the nodes and edges afresh from the
 * document; the canvas itself keeps the selection, the problems and the gesture in progress. Edits
 * return through the tree listener as one asynchronous update, which drops a stale selection, fits
 * the size and repaints. Drawing and hit tests share the same port and cable geometry, so a change
 * there moves both together.
 */
#include "plugins/graph/GraphCanvas.h"

#include "ampsim/artwork/AssetLibrary.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::graph
{
using ui::UiColours;

namespace
{
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// Rounds to the nearest grid line. With a step of 8, for example, 19 / 8 = 2.375 rounds to 2 and
// gives 16.
float snap (float value) { return std::round (value / GraphCanvas::gridStep) * GraphCanvas::gridStep; }
} // namespace

GraphCanvas::GraphCanvas (GraphDocument& d, const ui::AssetLibrary& a, juce::String background)
    : document (d), assets (a), backgroundId (std::move (background))
{
    setWantsKeyboardFocus (true);
    // JUCE keeps listeners with the ValueTree object they were added to, not with the data it
    // refers to, so tree() has to give the same object here and in the destructor.
    document.tree().addListener (this);
}

GraphCanvas::~GraphCanvas()
{
    // An update still queued would otherwise run on a canvas that is being destroyed.
    cancelPendingUpdate();
    document.tree().removeListener (this);
}

// Problems and selection --------------------------------------------------------------

void GraphCanvas::setProblems (std::vector<Problem> newProblems)
{
    problems = std::move (newProblems);
    // Problems are not part of the document tree, so no listener call would redraw the boxes.
    repaint();
}

// One message per line in the order of the problem list; empty when the node has none.
juce::String GraphCanvas::problemText (const juce::String& nodeId) const
{
    juce::StringArray lines;
    for (const auto& problem : problems)
        if (problem.nodeId == nodeId)
            lines.add (problem.message);

    return lines.joinIntoString ("\n");
}

bool GraphCanvas::hasProblem (const juce::String& nodeId) const
{
    return std::any_of (problems.begin(), problems.end(), [&] (const Problem& p) { return p.nodeId == nodeId; });
}

void GraphCanvas::selectNode (const juce::String& nodeId) { setSelection (nodeId, std::nullopt); }

// Callers pass a node or a cable or neither, so at most one of the two is selected. The comparison
// has to come before the assignments, and the callback after them, so that it finds the new
// selection in place. Selecting the same thing again repaints but does not call back.
void GraphCanvas::setSelection (const juce::String& nodeId, std::optional<EdgeRef> cable)
{
    const bool changed = nodeId != selectedNode || cable != selectedEdge;
    selectedNode = nodeId;
    selectedEdge = std::move (cable);
    repaint();

    if (changed && onSelectionChanged)
        onSelectionChanged();
}

// Has to run before the edit it names: the undo manager gathers what follows into one step until
// the next call. A document without an undo manager is edited all the same.
void GraphCanvas::beginTransaction (const char* name)
{
    if (auto* undo = document.undoManager())
        undo->beginNewTransaction (TRANS (name));
}

void GraphCanvas::deleteSelected()
{
    beginTransaction ("Delete");

    if (selectedNode.isNotEmpty())
        document.removeNode (selectedNode);
    else if (selectedEdge.has_value())
        document.disconnect (*selectedEdge);

    // Clears the selection at once instead of leaving it to the asynchronous update, so nothing
    // refers to the deleted item meanwhile.
    setSelection ({}, std::nullopt);
}

juce::Point<float> GraphCanvas::placeForNewNode() const { return placeBelow (document.nodes()); }

// Geometry -----------------------------------------------------------------------------

juce::Rectangle<float> GraphCanvas::nodeBounds (const NodeInfo& node) noexcept
{
    return { node.x, node.y, nodeWidth, nodeHeight };
}

juce::Point<float> GraphCanvas::portPosition (const std::vector<NodeType>& catalogue, const NodeInfo& node,
                                              const juce::String& portId)
{
    const auto slot = portSlot (findNodeInfo (catalogue, node.type), portId);
    // A port without a slot gets the middle of the box, so that callers still have a point to work
    // with.
    if (! slot.has_value())
        return { node.x + nodeWidth * 0.5f, node.y + nodeHeight * 0.5f };

    // Spreads the ports evenly and keeps them off the corners: slot 0 of 2 lies a third of the way
    // across, slot 1 two thirds. Inputs sit on the top edge, outputs on the bottom edge.
    return { node.x + nodeWidth * (float) (slot->index + 1) / (float) (slot->count + 1),
             slot->isInput ? node.y : node.y + nodeHeight };
}

juce::Point<float> GraphCanvas::portPosition (const NodeInfo& node, const juce::String& portId) const
{
    return portPosition (document.nodeTypes(), node, portId);
}

// The control points lie straight below the start and straight above the end, so a cable leaves an
// output downwards and enters an input from above. Their distance is half the height difference
// but at least 40: a difference of 200 gives 100, one of 30 gives 40. The absolute value keeps
// this shape when the end is higher than the start.
juce::Path GraphCanvas::cablePath (juce::Point<float> start, juce::Point<float> end)
{
    const float d = juce::jmax (40.0f, std::abs (end.y - start.y) * 0.5f);
    juce::Path path;
    path.startNewSubPath (start);
    path.cubicTo (start.x, start.y + d, end.x, end.y - d, end.x, end.y);
    return path;
}

// Finds the box that reaches lowest and gives the point 40 below it, at the same x. Of boxes that
// reach equally low, the first one counts. An empty board gives (40, 40).
juce::Point<float> GraphCanvas::placeBelow (const std::vector<NodeInfo>& nodes)
{
    float bottom = 0.0f, x = 40.0f;

    for (const auto& node : nodes)
    {
        if (node.y + nodeHeight > bottom)
        {
            bottom = node.y + nodeHeight;
            x = node.x;
        }
    }

    return { x, bottom > 0.0f ? bottom + 40.0f : 40.0f };
}

// The grab offset keeps the box under the same point of the mouse during a drag. Clamping comes
// after snapping and leaves the result on the grid, as 0 is a grid line: a mouse at 30 with a grab
// of 50 gives -20 and ends at 0. There is no upper limit, because the canvas grows with its boxes.
juce::Point<float> GraphCanvas::movedPosition (juce::Point<float> mouse, juce::Point<float> grab) noexcept
{
    return { juce::jmax (0.0f, snap (mouse.x - grab.x)), juce::jmax (0.0f, snap (mouse.y - grab.y)) };
}

juce::Point<float> GraphCanvas::droppedPosition (juce::Point<float> drop) noexcept
{
    // Clamped like a move, so that a box dropped near the corner stays where the
    // viewport can show it.
    return movedPosition (drop, { nodeWidth * 0.5f, nodeHeight * 0.5f });
}

std::optional<NodeInfo> GraphCanvas::nodeAt (juce::Point<float> point) const
{
    return topmostNodeAt (document.nodes(), point, nodeWidth, nodeHeight);
}

// The function refers to this canvas and must not outlive it.
PortLocator GraphCanvas::portLocator() const
{
    return [this] (const NodeInfo& node, const juce::String& portId) { return portPosition (node, portId); };
}

std::optional<GraphCanvas::PortHit> GraphCanvas::portAt (juce::Point<float> point) const
{
    return portWithin (document, point, portHitRadius, portLocator());
}

// Measures the distance to the curve as it is drawn, not to a straight line between the ports.
// Where several cables are near enough, the first in the list is taken.
std::optional<EdgeRef> GraphCanvas::cableAt (juce::Point<float> point) const
{
    for (const auto& cable : placedCables (document.nodes(), document.edges(), portLocator()))
    {
        juce::Point<float> nearest;
        cablePath (cable.from, cable.to).getNearestPoint (point, nearest);
        if (nearest.getDistanceFrom (point) < cableHitDistance)
            return cable.edge;
    }

    return std::nullopt;
}

// Painting ------------------------------------------------------------------------------

void GraphCanvas::paintBoard (juce::Graphics& g)
{
    const auto image = assets.image (backgroundId);
    const int tile = assets.size (backgroundId).width;

    // A valid image whose kind has no size cannot be tiled: it shows the placeholder.
    if (image.isValid() && tile > 0)
    {
        // Tiles are squares with the asset's width as their side. The last column and row may run
        // past the edge, where they are clipped: a width of 500 with tiles of 200 draws at 0, 200
        // and 400. A step of 0 would never end, hence the check above.
        for (int y = 0; y < getHeight(); y += tile)
            for (int x = 0; x < getWidth(); x += tile)
                g.drawImage (image, juce::Rectangle<int> (x, y, tile, tile).toFloat());
        return;
    }

    g.fillAll (colour (UiColours::field));
    g.setColour (colour (UiColours::border));
    for (int y = 20; y < getHeight(); y += 20)
        for (int x = 20; x < getWidth(); x += 20)
            g.fillRect ((float) x, (float) y, 1.5f, 1.5f);

    // Names the background, so that one sees which asset has no usable image.
    g.setColour (colour (UiColours::textFaint));
    g.setFont (ui::makeFont (10.0f));
    g.drawText (backgroundId + " " + TRANS ("(placeholder)"), getLocalBounds().reduced (8).removeFromBottom (14),
                juce::Justification::bottomRight, true);
}

void GraphCanvas::paint (juce::Graphics& g)
{
    paintBoard (g);

    // One list serves the cables, the pending connection and the boxes, so they agree within a
    // paint.
    const auto nodes = document.nodes();
    if (nodes.empty())
    {
        g.setColour (colour (UiColours::textDim));
        g.setFont (ui::makeFont (14.0f));
        g.drawFittedText (TRANS ("Drag components from the palette onto the board, or double-click them. Connect an "
                                 "output (bottom) to an input (top) by dragging."),
                          getLocalBounds().reduced (60), juce::Justification::centred, 3);
    }

    // Cables come before the boxes, which then cover the cable ends and keep their ports visible
    // on top.
    for (const auto& cable : placedCables (nodes, document.edges(), portLocator()))
    {
        const bool selected = selectedEdge.has_value() && *selectedEdge == cable.edge;
        g.setColour (colour (selected ? UiColours::accent : UiColours::textDim));
        g.strokePath (cablePath (cable.from, cable.to), juce::PathStrokeType (selected ? 3.0f : 2.0f));
    }

    if (pendingConnection.has_value())
    {
        // The node may have been removed since the drag began; then there is no start to draw
        // from.
        if (const auto* start = findIn (nodes, pendingConnection->nodeId))
        {
            g.setColour (colour (UiColours::accent).withAlpha (0.8f));
            g.strokePath (cablePath (portPosition (*start, pendingConnection->portId), pendingEnd),
                          juce::PathStrokeType (2.0f));
        }
    }

    for (const auto& node : nodes)
        drawNode (g, node);
}

void GraphCanvas::drawNode (juce::Graphics& g, const NodeInfo& node)
{
    // Null for a type that the catalogue does not have. Such a node still gets its box, name and
    // summary, but a question mark for its icon and no ports.
    const auto* type = findNodeInfo (document.nodeTypes(), node.type);
    const bool selected = node.id == selectedNode;
    const bool faulty = hasProblem (node.id);
    const auto box = nodeBounds (node);

    g.setColour (colour (selected ? UiColours::raised : UiColours::surface));
    g.fillRoundedRectangle (box, 4.0f);
    // An error takes the outline even from the selection, which then still shows in the fill.
    g.setColour (colour (faulty ? UiColours::error : selected ? UiColours::accent : UiColours::outline));
    g.drawRoundedRectangle (box, 4.0f, selected || faulty ? 2.0f : 1.0f);

    const juce::Rectangle<float> iconBox (node.x + 8.0f, node.y + 18.0f, 48.0f, 48.0f);
    if (type != nullptr)
    {
        assets.draw (g, type->icon, iconBox, {}, 0.0f);
    }
    else
    {
        g.setColour (colour (UiColours::error));
        g.setFont (ui::makeFont (20.0f, true));
        g.drawText ("?", iconBox, juce::Justification::centred, false);
    }

    g.setColour (colour (UiColours::text));
    g.setFont (ui::makeFont (12.0f, true));
    g.drawFittedText (node.name, juce::Rectangle<float> (node.x + 64.0f, node.y + 8.0f, 78.0f, 18.0f).toNearestInt(),
                      juce::Justification::topLeft, 1);

    // The type's title is left out when the node simply bears it as its name. The summary then
    // moves up from 40 to 26 and grows from 36 to 50 high, so it ends 76 below the top of the box
    // either way.
    const bool titleLine = type != nullptr && type->title != node.name;
    g.setColour (colour (UiColours::textDim));
    g.setFont (ui::makeFont (10.5f));
    if (titleLine)
        g.drawFittedText (type->title, juce::Rectangle<float> (node.x + 64.0f, node.y + 26.0f, 78.0f, 14.0f).toNearestInt(),
                          juce::Justification::topLeft, 1);

    if (nodeSummary)
    {
        const auto summaryBox = titleLine ? juce::Rectangle<float> (node.x + 64.0f, node.y + 40.0f, 78.0f, 36.0f)
                                          : juce::Rectangle<float> (node.x + 64.0f, node.y + 26.0f, 78.0f, 50.0f);
        g.drawFittedText (nodeSummary (node.id), summaryBox.toNearestInt(), juce::Justification::topLeft, 3);
    }

    if (type == nullptr)
        return;

    for (const bool inputs : { true, false })
    {
        for (const auto& port : type->ports)
        {
            if (port.isInput != inputs)
                continue;

            const auto p = portPosition (node, port.id);
            // Clears the box outline and the cable end behind the port. The ring of an input, 10
            // across with a line of 2, reaches exactly to the edge of this disc of 12; the dot of
            // an output, 9 across, leaves a rim of 1.5.
            g.setColour (colour (UiColours::background));
            g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (p));

            if (inputs)
            {
                g.setColour (colour (UiColours::textDim));
                g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (p), 2.0f);
            }
            else
            {
                g.setColour (colour (UiColours::accent));
                g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (p));
            }
        }
    }
}

// Mouse and keys ---------------------------------------------------------------------------

void GraphCanvas::mouseDown (const juce::MouseEvent& e)
{
    // JUCE expects a component to be showing when it takes the focus. Without the focus the delete
    // key would not arrive here.
    if (isShowing())
        grabKeyboardFocus();

    // Ports are tested before boxes because they lie on a box's edge, where a press would
    // otherwise grab the box. Only an output starts a connection; a press on an input goes on to
    // the tests below.
    if (const auto port = portAt (e.position); port.has_value() && ! port->isInput)
    {
        pendingConnection = *port;
        pendingEnd = e.position;
        return;
    }

    if (const auto node = nodeAt (e.position))
    {
        setSelection (node->id, std::nullopt);
        grabbedNode = node->id;
        grabOffset = e.position - juce::Point<float> (node->x, node->y);
        // Opened once at the press, so that all the moves of one drag are undone together. A click
        // without a drag makes no edit and so adds no undo step.
        beginTransaction ("Move component");
        return;
    }

    if (const auto cable = cableAt (e.position))
        setSelection ({}, *cable);
    else
        setSelection ({}, std::nullopt);
}

void GraphCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (pendingConnection.has_value())
    {
        pendingEnd = e.position;
        repaint();
        return;
    }

    // The threshold keeps a slightly unsteady click from shifting the box.
    if (grabbedNode.isNotEmpty() && e.getDistanceFromDragStart() > dragThreshold)
        document.moveNode (grabbedNode, movedPosition (e.position, grabOffset));
}

void GraphCanvas::mouseUp (const juce::MouseEvent& e)
{
    if (pendingConnection.has_value())
    {
        // Copied and reset before the edit, so that whatever the edit sets off finds no connection
        // in progress. Releasing anywhere but on an input drops the connection without touching
        // the document.
        const auto start = *pendingConnection;
        pendingConnection.reset();

        if (const auto end = portAt (e.position); end.has_value() && end->isInput)
        {
            beginTransaction ("Connect");
            document.connect ({ start.nodeId, start.portId, end->nodeId, end->portId });
        }

        // The loose cable has to vanish even when nothing was connected and the tree sends no
        // change.
        repaint();
    }

    grabbedNode.clear();
}

bool GraphCanvas::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on, so parents can still use it.
    if (! isPlainDeleteKey (key))
        return false;

    deleteSelected();
    return true;
}

// Drag and drop ------------------------------------------------------------------------------

bool GraphCanvas::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (dragPrefix);
}

void GraphCanvas::itemDropped (const SourceDetails& details)
{
    // A drag carries the prefix followed by the node type, and what remains after the prefix is
    // the type. The palette's descriptions have to keep this form.
    const auto type = details.description.toString().fromFirstOccurrenceOf (dragPrefix, false, false);
    const auto drop = details.localPosition.toFloat();
    beginTransaction ("Insert component");

    // A drop on a box changes that node's type instead of adding a node. The transaction is
    // already open, so either edit can be undone as a step of its own.
    if (const auto node = nodeAt (drop))
    {
        document.replaceNodeType (node->id, type);
        selectNode (node->id);
        return;
    }

    const auto id = document.addNode (type, droppedPosition (drop));
    // An empty id means that no node was added; the selection then stays as it was.
    if (id.isNotEmpty())
        selectNode (id);
}

// Document ------------------------------------------------------------------------------------

void GraphCanvas::valueTreeChanged() { triggerAsyncUpdate(); }

void GraphCanvas::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { valueTreeChanged(); }

void GraphCanvas::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { valueTreeChanged(); }

void GraphCanvas::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { valueTreeChanged(); }

void GraphCanvas::handleAsyncUpdate()
{
    // An undo or an edit from elsewhere can remove what is selected. The selection holds only an
    // id or an edge, so it has to be looked up again after each change.
    if (selectedNode.isNotEmpty() && ! document.findNode (selectedNode).has_value())
        setSelection ({}, std::nullopt);

    if (selectedEdge.has_value())
    {
        const auto edges = document.edges();
        if (std::find (edges.begin(), edges.end(), *selectedEdge) == edges.end())
            setSelection ({}, std::nullopt);
    }

    if (auto* parent = getParentComponent())
    {
        float right = 0.0f, bottom = 0.0f;
        for (const auto& node : document.nodes())
        {
            right = juce::jmax (right, node.x + nodeWidth);
            bottom = juce::jmax (bottom, node.y + nodeHeight);
        }

        // Fills the parent at least, and grows so that the furthest box keeps a margin. In a
        // parent 800 wide, a box that ends at 900 makes the canvas 900 plus the margin; it shrinks
        // again once the box moves back.
        setSize (juce::jmax (parent->getWidth(), juce::roundToInt (right) + extentMargin),
                 juce::jmax (parent->getHeight(), juce::roundToInt (bottom) + extentMargin));
    }

    // Setting the same size again does not redraw, so a change within the board needs this call.
    repaint();
}

} // namespace quarn::plugins::graph
