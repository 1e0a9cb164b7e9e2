/*
 * Looks up node types, and the ports and parameters within them, by linear search with exact,
 * case-sensitive text comparison. The returned pointers refer into the vectors searched and are
 * null on a miss.
 */
#include "plugins/graph/NodeType.h"

namespace quarn::plugins::graph
{

const NodeType::Parameter* NodeType::findParameter (const juce::String& id) const
{
    for (auto& p : parameters)
        if (p.id == id)
            return &p;

    return nullptr;
}

const NodeType::Port* NodeType::findPort (const juce::String& id) const
{
    for (auto& p : ports)
        if (p.id == id)
            return &p;

    return nullptr;
}

const NodeType* findNodeInfo (const std::vector<NodeType>& catalogue, const juce::String& type)
{
    for (auto& entry : catalogue)
        if (entry.type == type)
            return &entry;

    return nullptr;
}

void appendNodeInfo (std::vector<NodeType>& catalogue, NodeType&& entry)
{
    // Growth may move all entries, so pointers obtained earlier from findNodeInfo must be fetched
    // again.
    catalogue.push_back (std::move (entry));
}

juce::StringArray nodeCategories (const std::vector<NodeType>& catalogue)
{
    juce::StringArray result;

    // Spelling counts: "Filter" and "filter" become two categories.
    for (auto& entry : catalogue)
        if (! result.contains (entry.category))
            result.add (entry.category);

    return result;
}

} // namespace quarn::plugins::graph
