#pragma once

#include <JuceHeader.h>

#include <vector>

#include "ampsim/Module.h"
#include "ampsim/routing/ModuleAccess.h"
#include "plugins/graph/GraphDocument.h"

namespace quarn::ampsim::routing
{

/** The row read out of a routing: input, stomps, amp, cab, post, output. */
struct RowLayout
{
    bool isRow = false;
    juce::StringArray stomps;
    juce::StringArray post;
};

/** The signal on a cable: channels 0 unknown, 1 mono, 2 stereo; folded when a
    stereo signal enters a node that processes mono. */
struct CableSignal
{
    int channels = 0;
    bool folded = false;
};

/** The routing node type of a device ("input", "amp", "cab", "output", "mix",
    "pan" or "fx:" + type id). */
juce::String nodeTypeOf (const ModuleInfo& device);

/** "split" -> empty; "fx:" + x -> x; any other type -> itself. */
juce::String deviceIdOfType (const juce::String& type);

/** The routing catalogue: one entry per device description (first instances, pool
    order), then "split". */
std::vector<plugins::graph::NodeType> nodeCatalogue (const std::vector<const ModuleInfo*>& devices);

/** The id of the device a node drives, by its type and "instance"; empty for a split. */
juce::String deviceIdOfNode (const plugins::graph::GraphDocument& document, const plugins::graph::NodeInfo& node);

/** Replaces the routing with a row; types the catalogue does not know are skipped. */
void writeRow (plugins::graph::GraphDocument& document, const juce::StringArray& stomps, const juce::StringArray& post);

/** Whether the routing is exactly a row, and its stomps and post devices. */
RowLayout readRow (const plugins::graph::GraphDocument& document);

/** Places the nodes in columns by depth from their sources and rows within a column. */
void arrange (plugins::graph::GraphDocument& document);

/** The channel count on a cable and whether it is folded to mono at its target. */
CableSignal channelCountAt (const plugins::graph::GraphDocument& document,
                            const ModuleAccess& access,
                            const plugins::graph::EdgeRef& cable);

} // namespace quarn::ampsim::routing
