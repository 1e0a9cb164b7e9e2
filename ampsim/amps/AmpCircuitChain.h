#pragma once

#include "plugins/graph/GraphDocument.h"

#include <vector>

namespace quarn::ampsim
{

/** The nodes along the chain from the first "input" towards "output". */
std::vector<plugins::graph::NodeInfo> ampChainNodes (const plugins::graph::GraphDocument& document);

/** Whether a chain of block types, from "input" to "output", keeps the amp's order. */
bool isValidAmpBlockOrder (const juce::StringArray& types);

/** The chain positions (ascending) where a block of the type may be inserted. */
std::vector<int> ampInsertPlaces (const plugins::graph::GraphDocument& document, const juce::String& type);

/** Inserts a new block before the chain node now at the position; its id, or empty
    when the position is not offered or the document refuses the node. */
juce::String insertAmpBlock (plugins::graph::GraphDocument& document, const juce::String& type, int position);

/** The nodes that move or go together (a tube stage with the cathode follower
    directly behind it), the chain without them and their position in the chain. */
struct StageGroup
{
    std::vector<plugins::graph::NodeInfo> group;
    std::vector<plugins::graph::NodeInfo> rest;
    int index = -1;
};

StageGroup ampStageGroup (const plugins::graph::GraphDocument& document, const juce::String& nodeId);

/** Positions in the group's rest (ascending) where the node's group may move. */
std::vector<int> ampMovePlaces (const plugins::graph::GraphDocument& document, const juce::String& nodeId);

bool moveAmpStage (plugins::graph::GraphDocument& document, const juce::String& nodeId, int position);

/** Removes the node's group when the rest keeps the order. */
bool removeAmpBlock (plugins::graph::GraphDocument& document, const juce::String& nodeId);

/** Clears the document (and its history) to an input cabled to an output, named "My amp". */
void resetToEmptyAmp (plugins::graph::GraphDocument& document);

/** Removes every cable, then lays the named nodes out as one cabled column. */
void relinkAmpChain (plugins::graph::GraphDocument& document, const juce::StringArray& nodeIds);

/** The schematic section of a chain node ("in", "ch0.s0", "ch0.gain", "pa", ...), or empty. */
juce::String sectionIdOfNode (const plugins::graph::GraphDocument& document, const juce::String& nodeId);

/** The chain's main node of a section ("psu" counts as "pa"), never a follower or divider; or empty. */
juce::String nodeOfSection (const plugins::graph::GraphDocument& document, const juce::String& sectionId);

/** The cathode followers and dividers of the chain that share the node's section. */
std::vector<plugins::graph::NodeInfo> attachedBlocks (const plugins::graph::GraphDocument& document, const juce::String& nodeId);

/** A short text of a node's main values for the board; empty for other types. */
juce::String ampNodeSummary (const plugins::graph::GraphDocument& document, const juce::String& nodeId);

} // namespace quarn::ampsim
