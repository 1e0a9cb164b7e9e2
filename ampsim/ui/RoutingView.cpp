/*
 * Draws the routing graph as cards and cables below a toolbar, and turns clicks, drags and keys
 * into edits of the routing document that belongs to the chain. Nodes, ports and cables are placed
 * and hit-tested in graph coordinates; a single Transform of zoom and offset maps them to the
 * view, so painting and mouse handling agree. An edit first opens an undo transaction and then
 * changes the document or the chain. The document's tree reports changes back through listener
 * callbacks, which are gathered into one asynchronous refresh() that drops a stale selection and
 * repaints. A timer running twice a second ends status messages and re-reads the button states.
 */
#include "ampsim/ui/RoutingView.h"

#include "ampsim/chain/RigChain.h"
#include "ampsim/routing/RoutingNodes.h"
#include "ampsim/ui/RigIcons.h"
#include "plugins/graph/GraphViewSupport.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{
using plugins::graph::EdgeRef;
using plugins::graph::NodeInfo;
using plugins::graph::NodeType;
using plugins::ui::UiColours;

namespace
{
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// Node colours by type; every other type (split, mix, pan) is violet.
constexpr juce::uint32 ampColour = 0xffe0803a;
constexpr juce::uint32 cabColour = 0xffb08d57;
constexpr juce::uint32 effectColour = 0xff30c56a;
constexpr juce::uint32 routingColour = 0xff9a7bff;

juce::Colour errorBright (float amount) { return colour (UiColours::error).brighter (amount); }

// Kept untranslated here; addNode and duplicateSelected pass it through TRANS when they show it,
// so it follows the language in force at that moment.
const char* const freeDeviceMissing = "No free device of this kind left";
} // namespace

// Transform ----------------------------------------------------------------------

juce::Point<float> RoutingView::Transform::toView (juce::Point<float> graph) const noexcept
{
    // The toolbar height is added after scaling, so it stays the same at every zoom. With zoom 2
    // and offset (10, 0), graph point (50, 20) lands at x = 110 and y = 40 + toolbarHeight.
    return { graph.x * zoom + offset.x, graph.y * zoom + (float) toolbarHeight + offset.y };
}

juce::Point<float> RoutingView::Transform::toGraph (juce::Point<float> view) const noexcept
{
    // Inverse of toView: the shifts come off before the division, in the reverse order. Zoom must
    // not be zero.
    return { (view.x - offset.x) / zoom, (view.y - (float) toolbarHeight - offset.y) / zoom };
}

juce::AffineTransform RoutingView::Transform::affine() const noexcept
{
    // The same mapping as toView in matrix form, scaling first so that the translation is not
    // scaled. Change both together, or the painted nodes drift away from where the mouse finds
    // them.
    return juce::AffineTransform::scale (zoom).translated (offset.x, (float) toolbarHeight + offset.y);
}

// Construction -------------------------------------------------------------------

RoutingView::RoutingView (RigChain& c) : chain (c), document (c.routingDocument())
{
    using plugins::ui::IconButton;
    namespace shared = plugins::ui::icons;

    // The position in this list is the button's index, so the order must match the tool constants
    // used below: an entry moved here alone would get another button's action.
    const std::array<std::pair<juce::Path, const char*>, toolCount> toolbar { {
        { icons::plus(), "Add a device or a routing node" },
        { icons::duplicate(), "Duplicate the selected node with its settings" },
        { shared::trash(), "Remove the selected node or cable (Del)" },
        { shared::undo(), "Undo the last routing change" },
        { icons::mirrored (shared::undo()), "Redo the routing change" },
        { icons::arrange(), "Arrange all nodes from left to right" },
        { icons::fitAll(), "Show the whole signal path" },
        { icons::magnifier (true), "Zoom in (mouse wheel)" },
        { icons::magnifier (false), "Zoom out (mouse wheel)" },
        { icons::chain(), "Back to the simple chain: input, pedals, amp, cab, output" },
    } };

    for (size_t i = 0; i < toolbar.size(); ++i)
    {
        tools[i] = std::make_unique<IconButton> (toolbar[i].first, TRANS (toolbar[i].second), false);
        addAndMakeVisible (*tools[i]);
    }

    tools[addTool]->onClick = [this] { showAddMenu(); };
    tools[duplicateTool]->onClick = [this] { duplicateSelected(); };
    tools[removeTool]->onClick = [this] { deleteSelected(); };
    tools[undoTool]->onClick = [this] { undo(); };
    tools[redoTool]->onClick = [this] { redo(); };
    tools[arrangeTool]->onClick = [this] { arrange(); };
    tools[fitTool]->onClick = [this] { fitToView(); };
    tools[zoomInTool]->onClick = [this] { zoomIn(); };
    tools[zoomOutTool]->onClick = [this] { zoomOut(); };
    tools[chainTool]->onClick = [this] { backToChain(); };

    document.tree().addListener (this);
    setWantsKeyboardFocus (true);
    // Two ticks a second; statusTicks counts in this unit, so another rate also changes how long
    // messages stay.
    startTimerHz (2);
    // Dereferences the tool buttons, so it can only run once the loop above has created them.
    updateButtons();
}

RoutingView::~RoutingView()
{
    stopTimer();
    // The listener goes before the pending update is cancelled; the other way round, a late tree
    // change could trigger a new update after the cancel.
    document.tree().removeListener (this);
    cancelPendingUpdate();
}

// Selection ------------------------------------------------------------------------

void RoutingView::refresh()
{
    // An undo or another edit may have removed the selected node, so its id is looked up again
    // after each document change.
    if (selectedNode.isNotEmpty() && ! document.findNode (selectedNode).has_value())
        selectedNode.clear();

    // Cables have no id of their own here; the selected one survives as long as an equal edge is
    // still in the document.
    if (selectedCable.has_value())
    {
        const auto edges = document.edges();
        if (std::find (edges.begin(), edges.end(), *selectedCable) == edges.end())
            selectedCable.reset();
    }

    updateButtons();
    repaint();
}

// Replaces node and cable together, so passing one and leaving the other empty keeps them
// exclusive. Selecting a node that carries a device also selects that device in the chain;
// clearing the selection leaves the chain's choice as it was.
void RoutingView::setSelection (const juce::String& nodeId, std::optional<EdgeRef> cable)
{
    selectedNode = nodeId;
    selectedCable = std::move (cable);

    if (nodeId.isNotEmpty())
        if (auto* device = chain.moduleOfNode (nodeId))
            chain.selectDevice (device->info().id);

    updateButtons();
    repaint();
}

void RoutingView::selectNode (const juce::String& nodeId) { setSelection (nodeId, std::nullopt); }

// Edits ------------------------------------------------------------------------------

void RoutingView::addNode (const juce::String& type)
{
    // Starts a separate undo step, so that one undo takes back this addition and not the edit
    // before it.
    chain.undoManager().beginNewTransaction();

    const auto area = graphArea();
    const auto centre = toGraph (area.getCentre());
    // Each node of this type already present shifts the new one by 18 units right and down, so
    // repeated adds do not cover each other exactly: with two present the shift is 36.
    const auto stacked = 18.0f * (float) document.countNodesOfType (type);
    // The position is the card's top left corner, hence the half card taken off the centre of the
    // visible area. An empty id means that no node was added.
    const auto id = chain.addDeviceNode (type, { centre.x - nodeWidth * 0.5f + stacked, centre.y - nodeHeight * 0.5f + stacked });

    if (id.isNotEmpty())
        selectNode (id);
    else
        showStatus (TRANS (freeDeviceMissing));
}

// Builds the menu as plain data: one section for each category, with the items in catalogue order.
// showAddMenu turns it into a popup.
std::vector<RoutingView::MenuSection> RoutingView::addMenuModel() const
{
    std::vector<MenuSection> sections;
    const auto& catalogue = document.nodeTypes();

    for (const auto& category : plugins::graph::nodeCategories (catalogue))
    {
        MenuSection section { category, {} };

        for (const auto& type : catalogue)
        {
            if (type.category != category || isInputOrOutput (type.type))
                continue;

            // A negative maxCount means no limit. With a limit of 2 and two nodes present the item
            // stays in the menu but is disabled.
            const bool enabled = type.maxCount < 0 || document.countNodesOfType (type.type) < type.maxCount;
            section.items.push_back ({ type.type, type.title, enabled });
        }

        // A category that holds nothing but input or output would otherwise show up as an empty
        // submenu.
        if (! section.items.empty())
            sections.push_back (std::move (section));
    }

    return sections;
}

// The popup reports a single number, so item ids run on across all submenus and types keeps the
// matching type for each. Submenus of 3 and 2 items get ids 1 to 3 and 4 to 5; result 4 reads
// types[3].
void RoutingView::showAddMenu()
{
    juce::PopupMenu menu;
    juce::StringArray types;

    for (const auto& section : addMenuModel())
    {
        juce::PopupMenu sub;
        for (const auto& item : section.items)
        {
            types.add (item.type);
            // The id is the list size after adding, so it starts at 1; JUCE returns 0 when the
            // menu is dismissed.
            sub.addItem (types.size(), item.title, item.enabled);
        }
        menu.addSubMenu (section.category, sub);
    }

    // The menu closes after this method has returned, and the view may be deleted by then; the
    // safe pointer turns null in that case. The list of types is captured by value for the same
    // reason.
    juce::Component::SafePointer<RoutingView> view (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (tools[addTool].get()),
                        [view, types] (int result)
                        {
                            if (view != nullptr && result >= 1 && result <= types.size())
                                view->addNode (types[result - 1]);
                        });
}

void RoutingView::duplicateSelected()
{
    // A selected cable leaves selectedNode empty, so it ends here too.
    if (selectedNode.isEmpty())
        return;

    chain.undoManager().beginNewTransaction();
    const auto id = chain.duplicateDeviceNode (selectedNode);

    if (id.isNotEmpty())
        selectNode (id);
    else
        showStatus (TRANS (freeDeviceMissing));
}

// Reached from the toolbar button and the Delete key. A selected cable is handled first; otherwise
// the selected node is removed unless it is the input or the output.
void RoutingView::deleteSelected()
{
    if (selectedCable.has_value())
    {
        const auto cable = *selectedCable;
        chain.undoManager().beginNewTransaction();
        {
            // The inner scope ends the batch before setSelection reads the button states again.
            RigChain::EditBatch batch (chain);
            document.disconnect (cable);
        }
        setSelection ({}, std::nullopt);
        return;
    }

    const auto node = document.findNode (selectedNode);
    if (! node.has_value())
        return;

    // The toolbar button is disabled for these nodes, but the Delete key still arrives here, so
    // the refusal is explained in the status line.
    if (isInputOrOutput (node->type))
    {
        showStatus (TRANS ("Input and output always stay"));
        return;
    }

    chain.undoManager().beginNewTransaction();
    {
        RigChain::EditBatch batch (chain);
        document.removeNode (node->id);
    }
    setSelection ({}, std::nullopt);
}

// Returns true only if the new cable stays. There are two ways to fail: the document refuses the
// ports, or the finished routing contains a loop. The loop test needs the cable in place, so it
// runs after the batch and takes the edit back if necessary.
bool RoutingView::connect (const EdgeRef& cable)
{
    auto& history = chain.undoManager();
    history.beginNewTransaction();

    // The output's other cable gives way (an output feeds one cable), the document
    // drops the one entering the input; a refusal rolls the whole step back, and so
    // leaves the previous cables and the redo list as they were.
    bool added = false;
    {
        RigChain::EditBatch batch (chain);
        // With A to B present, drawing A to C from the same output removes A to B. A cable equal
        // to the new one is skipped, so drawing an existing cable again does not take it out
        // first.
        for (const auto& edge : document.edges())
            if (edge.from == cable.from && edge.fromPort == cable.fromPort && edge != cable)
                document.disconnect (edge);

        added = document.connect (cable);
        if (! added)
            history.undoCurrentTransactionOnly();
    }

    if (! added)
    {
        showStatus (TRANS ("Not connected: these two ports cannot be joined"));
        return false;
    }

    if (chain.hasFeedbackLoop())
    {
        {
            RigChain::EditBatch batch (chain);
            // The transaction opened at the top is still the current one, so this takes back the
            // new cable and also restores any cable it displaced.
            history.undoCurrentTransactionOnly();
        }
        showStatus (TRANS ("Not connected: this cable would close a circle (feedback loops are not possible)"));
        return false;
    }

    return true;
}

void RoutingView::fitToView()
{
    const auto nodes = document.nodes();
    // front() below needs at least one node; an empty graph keeps the present view.
    if (nodes.empty())
        return;

    auto bounds = nodeBounds (nodes.front());
    for (const auto& node : nodes)
        bounds = bounds.getUnion (nodeBounds (node));

    // There is no result while the graph area has no size, for instance before the first layout;
    // the transform then stays as it is.
    if (auto fitted = fittedTransform (bounds, graphArea()))
        setViewTransform (*fitted);
}

// The offset is kept, so the graph's origin stays in place on screen, unlike wheel zoom, which
// holds the point under the mouse. From zoom 1, two steps give 1.2 and 1.44, up to maximumZoom.
void RoutingView::zoomIn() { setViewTransform ({ juce::jmin (transform.zoom * 1.2f, maximumZoom), transform.offset }); }

void RoutingView::zoomOut() { setViewTransform ({ juce::jmax (transform.zoom / 1.2f, minimumZoom), transform.offset }); }

void RoutingView::undo() { chain.undoEdit(); }

void RoutingView::redo() { chain.redoEdit(); }

void RoutingView::arrange()
{
    chain.undoManager().beginNewTransaction();
    {
        RigChain::EditBatch batch (chain);
        routing::arrange (document);
    }
    // Reads the new positions straight from the document, so it need not wait for the asynchronous
    // refresh.
    fitToView();
}

void RoutingView::backToChain()
{
    chain.undoManager().beginNewTransaction();
    chain.resetRouting();
    fitToView();
}

// Queries ------------------------------------------------------------------------------

juce::Rectangle<int> RoutingView::nodeArea (const juce::String& deviceId) const
{
    // Finds the device's node and gives its card in view pixels at the present zoom and offset; a
    // device without a node yields an empty rectangle.
    const auto node = document.findNode (chain.nodeOfDevice (deviceId));
    if (! node.has_value())
        return {};

    const auto bounds = nodeBounds (*node);
    const auto topLeft = transform.toView (bounds.getTopLeft());
    const auto bottomRight = transform.toView (bounds.getBottomRight());
    // Rounds the two corners rather than position and size, so each edge stays within half a pixel
    // of the drawn card. Edges at 10.4 and 20.6 become 10 and 21, a width of 11, where rounding
    // the width alone would give 10.
    return juce::Rectangle<int>::leftTopRightBottom (juce::roundToInt (topLeft.x), juce::roundToInt (topLeft.y),
                                                     juce::roundToInt (bottomRight.x), juce::roundToInt (bottomRight.y));
}

void RoutingView::showStatus (const juce::String& text)
{
    status = text;
    // A new message restarts the countdown that timerCallback runs, so it gets its full time even
    // if it replaces another.
    statusTicks = statusDurationTicks;
    repaint();
}

juce::String RoutingView::statusText() const
{
    // A passing message hides the routing state until it expires; after that the first routing
    // error shows, or the all-clear if there is none.
    if (status.isNotEmpty())
        return status;

    const auto& errors = chain.routingErrors();
    if (errors.empty())
        return TRANS ("The signal path plays exactly as drawn");

    return TRANS ("Not playing yet") + ": " + errors.front().second;
}

// Returns the first message for the node; an empty string means no error, which paintNode and
// mouseMove test for.
juce::String RoutingView::errorFor (const juce::String& nodeId) const
{
    for (const auto& [node, message] : chain.routingErrors())
        if (node == nodeId)
            return message;

    return {};
}

// The two fixed ends of the graph: the add menu leaves them out and deleteSelected refuses them.
bool RoutingView::isInputOrOutput (const juce::String& type) { return type == "input" || type == "output"; }

// Takes the zoom as given; the callers in this class have already limited it or pass on the
// present one.
void RoutingView::setViewTransform (Transform newTransform)
{
    transform = newTransform;
    repaint();
}

// Derives every state afresh from the document, the undo history and the chain, so it can be
// called at any time. Duplicate and remove share the node test, which keeps the input and output
// nodes out of both.
void RoutingView::updateButtons()
{
    const auto node = document.findNode (selectedNode);
    const bool removableNode = node.has_value() && ! isInputOrOutput (node->type);
    auto& history = chain.undoManager();

    tools[duplicateTool]->setEnabled (removableNode);
    tools[removeTool]->setEnabled (removableNode || selectedCable.has_value());
    tools[undoTool]->setEnabled (history.canUndo());
    tools[redoTool]->setEnabled (history.canRedo());
    tools[chainTool]->setEnabled (! chain.isRow());
}

// Geometry ---------------------------------------------------------------------------------

juce::Rectangle<float> RoutingView::graphAreaFor (int width, int height) noexcept
{
    // Both subtractions stop at zero: a view no taller than its toolbar gets a graph area of
    // height 0, for which fittedTransform returns nothing.
    const int below = juce::jmax (0, height - toolbarHeight);
    return { 0.0f, (float) toolbarHeight, (float) width, (float) juce::jmax (0, below - statusHeight) };
}

juce::Rectangle<float> RoutingView::nodeBounds (const NodeInfo& node) noexcept
{
    return { node.x, node.y, nodeWidth, nodeHeight };
}

juce::Rectangle<float> RoutingView::bypassToggleBounds (const NodeInfo& node) noexcept
{
    return { node.x + 114.0f, node.y + 5.0f, 14.0f, 14.0f };
}

juce::Rectangle<float> RoutingView::bypassClickArea (const NodeInfo& node) noexcept
{
    // Adds 3 units on each side, so the 14 unit symbol reacts in a square of 20.
    return bypassToggleBounds (node).expanded (3.0f);
}

juce::Point<float> RoutingView::portPosition (const std::vector<NodeType>& catalogue, const NodeInfo& node,
                                              const juce::String& portId)
{
    // An unknown type or port falls back to the centre of the card, so a cable to it still has an
    // end point to be drawn to.
    const auto* type = plugins::graph::findNodeInfo (catalogue, node.type);
    const auto* port = type != nullptr ? type->findPort (portId) : nullptr;
    if (port == nullptr)
        return { node.x + nodeWidth * 0.5f, node.y + nodeHeight * 0.5f };

    // Counts just the ports on the same side as the wanted one, so inputs and outputs are spaced
    // independently.
    int count = 0, index = 0;
    for (const auto& p : type->ports)
    {
        if (p.isInput != port->isInput)
            continue;
        // Compared by address, which relies on findPort returning a pointer into this same list.
        if (&p == port)
            index = count;
        ++count;
    }

    const float x = port->isInput ? node.x : node.x + nodeWidth;
    // Spreads the ports evenly without touching the corners: a single port sits at 1/2 of the
    // height, two sit at 1/3 and 2/3.
    return { x, node.y + (float) (index + 1) * nodeHeight / (float) (count + 1) };
}

juce::Point<float> RoutingView::portPosition (const NodeInfo& node, const juce::String& portId) const
{
    return portPosition (document.nodeTypes(), node, portId);
}

// The curve leaves a to the right and enters b from the left, so callers pass the output end first
// and the input end second.
juce::Path RoutingView::cablePath (juce::Point<float> a, juce::Point<float> b)
{
    // The control points reach out half the horizontal distance but at least 30 units, which keeps
    // a visible bend on short or vertical cables: a distance of 100 gives 50, one of 20 gives 30.
    const float d = juce::jmax (std::abs (b.x - a.x) * 0.5f, 30.0f);
    juce::Path path;
    path.startNewSubPath (a);
    path.cubicTo (a.x + d, a.y, b.x - d, b.y, b.x, b.y);
    return path;
}

std::optional<NodeInfo> RoutingView::nodeAt (juce::Point<float> p) const
{
    return plugins::graph::topmostNodeAt (document.nodes(), p, nodeWidth, nodeHeight);
}

plugins::graph::PortLocator RoutingView::portLocator() const
{
    // The function captures this view, so it must not be kept longer than the view lives.
    return [this] (const NodeInfo& node, const juce::String& portId) { return portPosition (node, portId); };
}

std::optional<RoutingView::PortRef> RoutingView::portAt (juce::Point<float> p) const
{
    // The point and the radius are both in graph units, so the target on screen grows and shrinks
    // with the zoom.
    return plugins::graph::portWithin (document, p, portHitRadius, portLocator());
}

std::optional<EdgeRef> RoutingView::cableAt (juce::Point<float> p) const
{
    for (const auto& cable : plugins::graph::placedCables (document.nodes(), document.edges(), portLocator()))
    {
        juce::Path stroke;
        // Widens the drawn curve to 10 units, so a click up to about 5 units beside the thin line
        // still counts. The first hit in list order wins.
        juce::PathStrokeType (10.0f).createStrokedPath (stroke, cablePath (cable.from, cable.to));
        if (stroke.contains (p, 1.0f))
            return cable.edge;
    }

    return std::nullopt;
}

std::optional<RoutingView::Transform> RoutingView::fittedTransform (juce::Rectangle<float> bounds,
                                                                    juce::Rectangle<float> area)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return std::nullopt;

    // The extra 48 units leave a margin of 24 on each side of the nodes.
    const float w = juce::jmax (0.0f, bounds.getWidth() + 48.0f);
    const float h = juce::jmax (0.0f, bounds.getHeight() + 48.0f);
    // The tighter direction decides, and small graphs are never enlarged beyond 1. A padded size
    // of 800 by 300 in an area of 400 by 300 gives 0.5, provided that minimumZoom allows it.
    const float zoom = juce::jlimit (minimumZoom, 1.0f, juce::jmin (area.getHeight() / h, area.getWidth() / w));

    // Centres the padded bounds in the area. The area's own top is left out, because toView
    // already adds the toolbar height.
    return Transform { zoom,
                       { (area.getWidth() - w * zoom) * 0.5f - (bounds.getX() - 24.0f) * zoom,
                         (area.getHeight() - h * zoom) * 0.5f - (bounds.getY() - 24.0f) * zoom } };
}

// Zooms around the mouse: the graph point under it before the change is still under it afterwards,
// even where a zoom limit cuts the step short.
RoutingView::Transform RoutingView::wheelZoomed (Transform t, juce::Point<float> mouse, float deltaY)
{
    const auto before = t.toGraph (mouse);
    // Limiting the delta keeps the factor of one event between 0.5 and 1.5, so a strong wheel
    // movement cannot make it zero or negative.
    t.zoom = juce::jlimit (minimumZoom, maximumZoom, t.zoom * (1.0f + juce::jlimit (-0.5f, 0.5f, deltaY)));
    const auto after = t.toGraph (mouse);
    // The drift is in graph units, so the new zoom converts it to view units. At zoom 1, offset 0
    // and mouse x 100, a change to 1.25 moves the point from 100 to 80; the offset becomes -25,
    // and 100 * 1.25 - 25 is 100 again.
    t.offset += (after - before) * t.zoom;
    return t;
}

// Hands out the width from left to right and never more than is left, so a narrow view shrinks the
// later buttons to zero width instead of pushing them outside. With a size of 28, a width of 60
// leaves 44: the first button takes 28, a gap 2, the second 14, and the rest nothing.
std::array<juce::Rectangle<int>, RoutingView::toolCount> RoutingView::toolbarLayout (int width, int height)
{
    std::array<juce::Rectangle<int>, toolCount> bounds;
    const int strip = juce::jmin (height, toolbarHeight);
    const int size = juce::jmax (0, strip - 6);
    int x = 8;
    int available = juce::jmax (0, width - 16);

    for (int i = 0; i < toolCount; ++i)
    {
        const int w = juce::jmin (available, size);
        bounds[(size_t) i] = { x, 3, w, size };
        x += w;
        available -= w;

        // The wider gaps after remove, redo and zoom out divide the buttons into groups.
        const int gap = juce::jmin (available, (i == removeTool || i == redoTool || i == zoomOutTool) ? 8 : 2);
        x += gap;
        available -= gap;
    }

    return bounds;
}

juce::Colour RoutingView::nodeColour (const juce::String& type)
{
    if (type == "amp")
        return colour (ampColour);
    if (type == "cab")
        return colour (cabColour);
    // Effects are recognised by their prefix, so a further effect type gets its colour without an
    // entry here.
    if (type.startsWith ("fx:"))
        return colour (effectColour);
    if (isInputOrOutput (type))
        return colour (UiColours::text);
    return colour (routingColour);
}

// Painting --------------------------------------------------------------------------------

bool RoutingView::deviceHasBypass (const NodeInfo& node) const
{
    auto* device = chain.moduleOfNode (node.id);
    return device != nullptr && chain.bypassParameter (device->info().id) != nullptr;
}

bool RoutingView::isUnreached (const juce::String& nodeId) const { return chain.unreachedNodes().contains (nodeId); }

void RoutingView::paint (juce::Graphics& g)
{
    g.fillAll (colour (UiColours::surface));

    const auto area = graphArea();
    g.setColour (colour (UiColours::field));
    g.fillRoundedRectangle (area, 4.0f);

    // One copy of the node list serves cables, cards and the pending cable, so they are all drawn
    // from the same positions.
    const auto nodes = document.nodes();
    {
        juce::Graphics::ScopedSaveState save (g);
        // The clip is set before the transform because the area is in view coordinates. The saved
        // state ends with this block, so the status line and legend are drawn unclipped and
        // unscaled.
        g.reduceClipRegion (area.toNearestInt());
        g.addTransform (transform.affine());

        // Cables come first, so that the cards and port discs drawn later cover their ends.
        for (const auto& cable : plugins::graph::placedCables (nodes, document.edges(), portLocator()))
            paintCable (g, cable);

        for (const auto& node : nodes)
            paintNode (g, node);

        if (pendingCable.has_value())
        {
            // Looks the start node up again on each paint; if it has left the document during the
            // drag, nothing is drawn for it.
            if (const auto* start = plugins::graph::findIn (nodes, pendingCable->nodeId))
            {
                const auto port = portPosition (*start, pendingCable->portId);
                // The order of the ends depends on where the drag began, because cablePath wants
                // the output end first.
                const auto path = pendingCable->isInput ? cablePath (pendingEnd, port) : cablePath (port, pendingEnd);
                g.setColour (colour (UiColours::text));
                g.strokePath (path, juce::PathStrokeType (2.0f));
            }
        }
    }

    paintStatusAndLegend (g);
}

void RoutingView::paintCable (juce::Graphics& g, const plugins::graph::PlacedCable& cable)
{
    const auto& edge = cable.edge;
    const auto signal = chain.channelCountAt (edge);

    auto cableColour = signal.channels == 2   ? colour (UiColours::accent)
                       : signal.channels == 1 ? colour (UiColours::changed)
                                              : colour (UiColours::textFaint);
    // Faded as soon as either end is unreached. The selection colour below replaces this tint, so
    // a selected cable shows at full strength.
    if (isUnreached (edge.from) || isUnreached (edge.to))
        cableColour = cableColour.withAlpha (0.35f);

    const bool selected = selectedCable.has_value() && *selectedCable == edge;
    const auto path = cablePath (cable.from, cable.to);
    g.setColour (selected ? colour (UiColours::text) : cableColour);

    if (signal.channels == 2)
    {
        // Stereo is drawn as two parallel lines: a wide stroke, then a 1.4 wide one in the
        // background colour along its middle. A width of 4.5 leaves about 1.55 on each side.
        g.strokePath (path, juce::PathStrokeType (selected ? 5.5f : 4.5f));
        g.setColour (colour (UiColours::field));
        g.strokePath (path, juce::PathStrokeType (1.4f));
    }
    else
    {
        g.strokePath (path, juce::PathStrokeType (selected ? 3.0f : 2.0f));
    }

    if (! showsCableLabels (transform.zoom) || signal.channels == 0)
        return;

    // Folding is tested first, so a stereo signal mixed down to mono gets its own label rather
    // than a channel count.
    const auto label = signal.folded ? TRANS ("L+R to mono") : signal.channels == 2 ? TRANS ("stereo") : TRANS ("mono");
    const auto font = plugins::ui::makeFont (9.5f);
    const auto centre = path.getPointAlongPath (path.getLength() * 0.5f);
    const auto box = juce::Rectangle<float> (plugins::ui::textWidth (font, label) + 8.0f, 13.0f).withCentre (centre);
    if (! labelFitsCable (path.getLength(), box.getWidth()))
        return; // it would cover the ports at both ends

    g.setColour (colour (UiColours::field).withAlpha (0.9f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (signal.folded ? errorBright (0.4f) : cableColour);
    g.setFont (font);
    g.drawText (label, box, juce::Justification::centred, false);
}

void RoutingView::paintNode (juce::Graphics& g, const NodeInfo& node)
{
    const auto* type = plugins::graph::findNodeInfo (document.nodeTypes(), node.type);
    auto* device = chain.moduleOfNode (node.id);
    // Stays null for a node without a device and for a device without a bypass parameter; the card
    // then has no toggle and the title keeps its full width.
    auto* bypass = device != nullptr ? chain.bypassParameter (device->info().id) : nullptr;
    const bool bypassed = bypass != nullptr && bypass->getValue() > 0.5f;
    const bool selected = node.id == selectedNode;
    const float a = isUnreached (node.id) ? 0.4f : 1.0f;
    const auto error = errorFor (node.id);
    const auto tint = nodeColour (node.type);
    const auto card = nodeBounds (node);

    g.setColour (colour (UiColours::raised).withMultipliedAlpha (a));
    g.fillRoundedRectangle (card, 6.0f);

    // The two fades multiply: a bypassed node that is also unreached has a strip at 0.4 * 0.35 =
    // 0.14.
    g.setColour (tint.withMultipliedAlpha (a * (bypassed ? 0.35f : 1.0f)));
    g.fillRoundedRectangle (card.withHeight (5.0f), 2.5f);

    auto textArea = juce::Rectangle<float> (node.x + 6.0f, node.y + 11.0f, 120.0f, 47.0f);
    if (device != nullptr && chain.thumbnailPainter)
    {
        // Restores the graphics state afterwards, so the opacity and anything the painter callback
        // changes do not reach the text.
        juce::Graphics::ScopedSaveState save (g);
        g.setOpacity (a * (bypassed ? 0.4f : 1.0f));
        chain.thumbnailPainter (device->info().id, g, { node.x + 7.0f, node.y + 12.0f, 38.0f, 45.0f });
        textArea = { node.x + 50.0f, node.y + 11.0f, 76.0f, 47.0f };
    }

    auto titleArea = textArea.toNearestInt();
    // Both text areas end 126 units from the card's left edge; taking off 18 ends the title near
    // 108, clear of the toggle that starts at 114.
    if (bypass != nullptr)
        titleArea.removeFromRight (18);
    g.setColour (colour (bypassed ? UiColours::textFaint : UiColours::text).withMultipliedAlpha (a));
    g.setFont (plugins::ui::makeFont (11.5f, true));
    g.drawFittedText (node.name, titleArea, juce::Justification::centredLeft, 2);

    if (bypass != nullptr)
    {
        auto icon = icons::power();
        const auto box = bypassToggleBounds (node);
        // The icon lives in the unit square and is scaled before stroking, so the line width of
        // 1.5 is not scaled with it.
        icon.applyTransform (juce::AffineTransform::scale (box.getWidth(), box.getHeight()).translated (box.getPosition()));
        g.setColour (bypassed ? colour (UiColours::textFaint) : tint);
        g.strokePath (icon, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // An error outranks the selection: a selected node with an error gets the error frame, not the
    // accent one.
    if (error.isNotEmpty())
    {
        g.setColour (colour (UiColours::error));
        g.drawRoundedRectangle (card, 6.0f, 2.0f);
    }
    else if (selected)
    {
        g.setColour (colour (UiColours::accent));
        g.drawRoundedRectangle (card, 6.0f, 2.0f);
    }
    else
    {
        g.setColour (colour (UiColours::outline).withMultipliedAlpha (a));
        g.drawRoundedRectangle (card, 6.0f, 1.0f);
    }

    if (error.isNotEmpty())
    {
        const juce::Rectangle<float> badge (node.x + 120.0f, node.y + 52.0f, 16.0f, 16.0f);
        g.setColour (colour (UiColours::error));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::white);
        g.setFont (plugins::ui::makeFont (11.0f, true));
        g.drawText ("!", badge, juce::Justification::centred, false);
    }

    // A type missing from the catalogue has no port list; its card is still drawn.
    if (type == nullptr)
        return;

    for (const auto& port : type->ports)
    {
        const auto p = portPosition (node, port.id);
        const auto disc = juce::Rectangle<float> (12.0f, 12.0f).withCentre (p);
        g.setColour (colour (UiColours::field));
        g.fillEllipse (disc);
        g.setColour (tint.withMultipliedAlpha (a));
        g.drawEllipse (disc, 1.6f);

        if (port.id == "a" || port.id == "b")
        {
            // Moves the label 12 units into the card, right of an input and left of an output, so
            // that it does not sit on the disc.
            const auto labelCentre = p.translated (port.isInput ? 12.0f : -12.0f, 0.0f);
            g.setColour (colour (UiColours::textDim).withMultipliedAlpha (a));
            g.setFont (plugins::ui::makeFont (9.0f, true));
            g.drawText (port.label, juce::Rectangle<float> (12.0f, 12.0f).withCentre (labelCentre),
                        juce::Justification::centred, false);
        }
    }
}

void RoutingView::paintStatusAndLegend (juce::Graphics& g)
{
    auto bounds = getLocalBounds();
    auto statusLine = bounds.removeFromBottom (juce::jmin (getHeight(), statusHeight)).reduced (8, 0);
    const bool alarming = status.isNotEmpty() || ! chain.routingErrors().empty();
    g.setColour (alarming ? errorBright (0.3f) : colour (UiColours::textDim));
    g.setFont (plugins::ui::makeFont (11.0f));
    g.drawText (statusText(), statusLine, juce::Justification::centredLeft, true);

    auto strip = getLocalBounds().removeFromTop (juce::jmin (getHeight(), toolbarHeight));
    // The legend shares the toolbar strip, at its right end, and is cut to the view's width when
    // that is under 150.
    auto legend = strip.removeFromRight (juce::jmin (getWidth(), 150)).reduced (8, 0);
    const auto font = plugins::ui::makeFont (10.0f);
    g.setFont (font);

    // swatch and word each cut their piece off the left of legend, so the order of the calls is
    // the layout. Together they take 14 + 44 + 14 + 48 = 120 of the 134 units left after the side
    // margins.
    auto swatch = [&] (juce::uint32 argb, float height)
    {
        const auto slot = legend.removeFromLeft (juce::jmin (legend.getWidth(), 14)).toFloat();
        g.setColour (colour (argb));
        g.fillRect (slot.withSizeKeepingCentre (slot.getWidth(), height));
    };
    auto word = [&] (const juce::String& text, int widest)
    {
        g.setColour (colour (UiColours::textDim));
        g.drawText (text, legend.removeFromLeft (juce::jmin (legend.getWidth(), widest)), juce::Justification::centred, true);
    };

    swatch (UiColours::changed, 2.0f);
    word (TRANS ("mono"), 44);
    swatch (UiColours::accent, 5.0f);
    word (TRANS ("stereo"), 48);
}

void RoutingView::resized()
{
    const auto bounds = toolbarLayout (getWidth(), getHeight());
    for (size_t i = 0; i < tools.size(); ++i)
        tools[i]->setBounds (bounds[i]);
}

// Mouse and keys ----------------------------------------------------------------------------

void RoutingView::mouseMove (const juce::MouseEvent& e)
{
    const auto node = nodeAt (toGraph (e.position));
    if (! node.has_value())
    {
        setTooltip ({});
        return;
    }

    // The routing error comes first; without one, the note about an unreached node replaces the
    // type's help text.
    auto tip = errorFor (node->id);
    if (tip.isEmpty())
    {
        if (const auto* type = plugins::graph::findNodeInfo (document.nodeTypes(), node->type))
            tip = type->help;
        if (isUnreached (node->id))
            tip = TRANS ("Not connected to the output: this node is not computed");
    }
    setTooltip (tip);
}

void RoutingView::mouseDown (const juce::MouseEvent& e)
{
    // keyPressed needs the keyboard focus to receive Delete, and JUCE expects a component to be
    // showing when it grabs it.
    if (isShowing())
        grabKeyboardFocus();

    if (! graphArea().contains (e.position))
        return;

    // Clears whatever the last gesture left, so that mouseDrag and mouseUp see only the one begun
    // by this press.
    dragNodeId.clear();
    nodeMoved = false;
    panning = false;
    pendingCable.reset();

    const auto p = toGraph (e.position);

    // The order of the tests decides who gets the click: ports sit on the card's edge and so come
    // before the card, and cables run underneath the cards and so come after them.
    if (auto port = portAt (p))
    {
        pendingCable = *port;
        pendingEnd = p;
        return;
    }

    if (auto node = nodeAt (p))
    {
        auto* device = chain.moduleOfNode (node->id);
        auto* bypass = device != nullptr ? chain.bypassParameter (device->info().id) : nullptr;

        if (bypass != nullptr && bypassClickArea (*node).contains (p))
        {
            // The begin and end calls bracket the switch, so the host can record it as one
            // complete gesture. No card drag starts from this click.
            bypass->beginChangeGesture();
            bypass->setValueNotifyingHost (bypass->getValue() > 0.5f ? 0.0f : 1.0f);
            bypass->endChangeGesture();
            selectNode (node->id);
            return;
        }

        selectNode (node->id);
        dragNodeId = node->id;
        // Remembers where on the card it was grabbed, so it does not jump to the pointer. Grabbed
        // at (130, 60), a node at (100, 50) gives (30, 10); dragging to (150, 80) puts it at (120,
        // 70).
        grabOffset = p - juce::Point<float> (node->x, node->y);
        return;
    }

    if (auto cable = cableAt (p))
    {
        setSelection ({}, *cable);
        return;
    }

    // A press on empty background starts a pan and leaves the selection alone.
    panning = true;
    panStart = e.position;
    panStartOffset = transform.offset;
}

void RoutingView::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = toGraph (e.position);

    if (pendingCable.has_value())
    {
        pendingEnd = p;
        repaint();
    }
    else if (dragNodeId.isNotEmpty())
    {
        // The undo step opens with the first movement rather than the press: a plain click adds
        // none, and a whole drag is undone in one go.
        if (! nodeMoved)
        {
            chain.undoManager().beginNewTransaction();
            nodeMoved = true;
        }
        document.moveNode (dragNodeId, p - grabOffset);
        repaint();
    }
    else if (panning)
    {
        // Measured from the start of the drag, so rounding does not add up. Mouse and offset are
        // both in view units, which is why no division by the zoom is needed.
        setViewTransform ({ transform.zoom, panStartOffset + (e.position - panStart) });
    }
}

void RoutingView::mouseUp (const juce::MouseEvent& e)
{
    if (pendingCable.has_value())
    {
        const auto start = *pendingCable;
        pendingCable.reset();

        // Releasing away from a port just drops the pending cable. Otherwise the ends must be on
        // two nodes and of opposite kinds, and they are swapped if the drag began at an input,
        // because connect() takes the output first.
        if (const auto end = portAt (toGraph (e.position)))
        {
            if (end->nodeId == start.nodeId)
                showStatus (TRANS ("A node cannot feed itself"));
            else if (end->isInput == start.isInput)
                showStatus (start.isInput ? TRANS ("Connect an input to an output") : TRANS ("Connect an output to an input"));
            else if (start.isInput)
                connect ({ end->nodeId, end->portId, start.nodeId, start.portId });
            else
                connect ({ start.nodeId, start.portId, end->nodeId, end->portId });
        }

        repaint();
    }

    dragNodeId.clear();
    panning = false;
}

void RoutingView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! onOpenDevice || ! graphArea().contains (e.position))
        return;

    // Routing nodes have no device behind them, so a double click on one does nothing.
    if (const auto node = nodeAt (toGraph (e.position)))
        if (auto* device = chain.moduleOfNode (node->id))
            onOpenDevice (device->info().id);
}

void RoutingView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! graphArea().contains (e.position))
        return;

    // Scrolling further in at the closest zoom opens the device under the mouse. The margin of
    // 0.001 absorbs rounding in the zoom; with no device there, the event falls through to normal
    // zooming.
    if (wheel.deltaY > 0.0f && transform.zoom >= maximumZoom - 0.001f && onOpenDevice)
    {
        if (const auto node = nodeAt (toGraph (e.position)))
        {
            if (auto* device = chain.moduleOfNode (node->id))
            {
                onOpenDevice (device->info().id);
                return;
            }
        }
    }

    setViewTransform (wheelZoomed (transform, e.position, wheel.deltaY));
}

bool RoutingView::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets JUCE offer other keys to the parent components.
    if (! plugins::graph::isPlainDeleteKey (key))
        return false;

    deleteSelected();
    return true;
}

// Document and timer ------------------------------------------------------------------------

void RoutingView::valueTreeChanged() { triggerAsyncUpdate(); }

// The tree callbacks only trigger the asynchronous update, so a burst of changes from one edit
// leads to a single refresh() once the edit is over.
void RoutingView::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { valueTreeChanged(); }

void RoutingView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { valueTreeChanged(); }

void RoutingView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { valueTreeChanged(); }

void RoutingView::handleAsyncUpdate() { refresh(); }

void RoutingView::timerCallback()
{
    // Counts down only while a message is showing and clears it on the tick that reaches zero.
    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaint();
    }

    // Polled as well, because the undo history and the chain can change without a tree event
    // arriving here.
    updateButtons();
}

} // namespace quarn::ampsim
