#pragma once

#include <JuceHeader.h>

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

/** The node of an id in a list read out of a document, or null. */
const NodeInfo* findIn (const std::vector<NodeInfo>& nodes, const juce::String& id);

} // namespace quarn::plugins::graph
