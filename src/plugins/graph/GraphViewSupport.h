#pragma once

#include <JuceHeader.h>

#include <functional>
#include <optional>
#include <vector>

#include "plugins/graph/GraphDocument.h"

namespace quarn::plugins::graph
{

/** Where a port sits among the ports of its direction: the k-th (0-based) of n
    inputs or of n outputs of its type, in catalogue order. */
struct PortSlot
{
    bool isInput = false;
    int index = 0;
    int count = 0;
};

/** The slot of a port id on a node type, the inputs searched first; none for an
    unknown type or port. */
std::optional<PortSlot> portSlot (const NodeType* type, const juce::String& portId);

/** The last node in document order whose box of the given size, with its top-left
    at the node's position, contains the point (left and top edges inclusive). */
std::optional<NodeInfo> topmostNodeAt (const std::vector<NodeInfo>& nodes, juce::Point<float> point, float width,
                                       float height);

/** Delete or Backspace without Shift, Ctrl or Alt: the key that deletes the selection. */
bool isPlainDeleteKey (const juce::KeyPress& key);

/** The node of an id in a list read out of a document, or null. */
const NodeInfo* findIn (const std::vector<NodeInfo>& nodes, const juce::String& id);

/** A port of a node: an input when `isInput` is set. */
struct PortHit
{
    juce::String nodeId;
    juce::String portId;
    bool isInput = false;

    bool operator== (const PortHit&) const = default;
};

/** Where a view draws a port of a node. */
using PortLocator = std::function<juce::Point<float> (const NodeInfo& node, const juce::String& portId)>;

/** Walking the nodes in document order and each node's catalogue ports in entry
    order, the first port that the locator puts within the radius of the point
    (inclusive); nodes of unknown types have no ports. */
std::optional<PortHit> portWithin (const GraphDocument& document, juce::Point<float> point, float radius,
                                   const PortLocator& locate);

/** A cable whose two nodes exist, with the points of its two ports. */
struct PlacedCable
{
    EdgeRef edge;
    juce::Point<float> from;
    juce::Point<float> to;
};

/** The document's cables in order, without those whose node is missing. */
std::vector<PlacedCable> placedCables (const std::vector<NodeInfo>& nodes, const std::vector<EdgeRef>& edges,
                                       const PortLocator& locate);

} // namespace quarn::plugins::graph
