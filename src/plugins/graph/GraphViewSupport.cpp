/*
 * Turns a graph document's nodes, edges and catalogue into the facts a view needs for hit tests
 * and cable drawing. The functions share no state; the view supplies its geometry as a box size or
 * as a PortLocator callback, so the same port positions can serve both portWithin and
 * placedCables. Both of these skip entries that cannot be resolved instead of failing.
 */
#include "plugins/graph/GraphViewSupport.h"

namespace quarn::plugins::graph
{

std::optional<PortSlot> portSlot (const NodeType* type, const juce::String& portId)
{
    if (type == nullptr)
        return std::nullopt;

    for (const bool inputs : { true, false })
    {
        // An index of -1 marks a port not yet found in this direction, while count runs over all
        // ports of the direction.
        PortSlot slot { inputs, -1, 0 };

        for (const auto& port : type->ports)
        {
            if (port.isInput != inputs)
                continue;

            if (slot.index < 0 && port.id == portId)
                slot.index = slot.count;

            ++slot.count;
        }

        if (slot.index >= 0)
            return slot;
    }

    return std::nullopt;
}

std::optional<NodeInfo> topmostNodeAt (const std::vector<NodeInfo>& nodes, juce::Point<float> point, float width,
                                       float height)
{
    // The reverse walk lets the later of two overlapping nodes win. Right and bottom edges are
    // exclusive: at x 0 and width 100, 99.5 hits and 100 misses.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (point.x >= it->x && point.x < it->x + width && point.y >= it->y && point.y < it->y + height)
            return *it;

    return std::nullopt;
}

bool isPlainDeleteKey (const juce::KeyPress& key)
{
    const bool deleteKey = key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey;
    const auto mods = key.getModifiers();
    return deleteKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}

const NodeInfo* findIn (const std::vector<NodeInfo>& nodes, const juce::String& id)
{
    for (const auto& node : nodes)
        if (node.id == id)
            return &node;

    return nullptr;
}

std::optional<PortHit> portWithin (const GraphDocument& document, juce::Point<float> point, float radius,
                                   const PortLocator& locate)
{
    const auto& catalogue = document.nodeTypes();

    for (const auto& node : document.nodes())
    {
        const auto* type = findNodeInfo (catalogue, node.type);
        if (type == nullptr)
            continue;

        // The first hit ends the search even if a later port is nearer: with radius 8, a port 7
        // away beats a later one 1 away.
        for (const auto& port : type->ports)
            if (locate (node, port.id).getDistanceFrom (point) <= radius)
                return PortHit { node.id, port.id, port.isInput };
    }

    return std::nullopt;
}

std::vector<PlacedCable> placedCables (const std::vector<NodeInfo>& nodes, const std::vector<EdgeRef>& edges,
                                       const PortLocator& locate)
{
    std::vector<PlacedCable> cables;

    for (const auto& edge : edges)
    {
        const auto* from = findIn (nodes, edge.from);
        const auto* to = findIn (nodes, edge.to);
        // One missing end drops the whole cable. Port ids are not checked, so the locator must
        // return some point for an id its node type does not have.
        if (from != nullptr && to != nullptr)
            cables.push_back ({ edge, locate (*from, edge.fromPort), locate (*to, edge.toPort) });
    }

    return cables;
}

} // namespace quarn::plugins::graph
