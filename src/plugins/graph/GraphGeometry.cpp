/*
 * Answers placement and lookup questions about nodes and ports by linear scans over the lists
 * passed in, keeping no state between calls. A miss comes back as an empty optional or null, so
 * callers test before use. The pointer from findIn refers into the caller's vector and lasts only
 * while that vector is unchanged.
 */
#include "plugins/graph/GraphGeometry.h"

namespace quarn::plugins::graph
{

std::optional<PortSlot> portSlot (const NodeType* type, const juce::String& portId)
{
    if (type == nullptr)
        return std::nullopt;

    for (const bool inputs : { true, false })
    {
        PortSlot slot { inputs, -1, 0 };

        for (const auto& port : type->ports)
        {
            if (port.isInput != inputs)
                continue;

            if (slot.index < 0 && port.id == portId)
                slot.index = slot.count;

            // Counting goes on after the match: for inputs a, b, c, asking for b gives index 1 and
            // count 3.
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
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (point.x >= it->x && point.x < it->x + width && point.y >= it->y && point.y < it->y + height)
            return *it;

    return std::nullopt;
}

const NodeInfo* findIn (const std::vector<NodeInfo>& nodes, const juce::String& id)
{
    for (const auto& node : nodes)
        if (node.id == id)
            return &node;

    return nullptr;
}

} // namespace quarn::plugins::graph
