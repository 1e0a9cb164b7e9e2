#pragma once

#include <JuceHeader.h>

#include <optional>
#include <vector>

#include "plugins/Result.h"
#include "plugins/graph/NodeType.h"
#include "plugins/graph/Problem.h"

namespace quarn::plugins::graph
{

/** A node as read out of a document. */
struct NodeInfo
{
    juce::String id;
    juce::String type;
    juce::String name;
    float x = 0.0f;
    float y = 0.0f;
};

/** One cable: source node and output port, target node and input port. */
struct EdgeRef
{
    juce::String from;
    juce::String fromPort;
    juce::String to;
    juce::String toPort;

    bool operator== (const EdgeRef& other) const
    {
        return from == other.from && fromPort == other.fromPort && to == other.to && toPort == other.toPort;
    }

    bool operator!= (const EdgeRef& other) const { return ! operator== (other); }
};

/** The node/cable document used for the routing, built amplifiers and built pedals.
    Content lives in a value tree ("Graph" with "Nodes" and "Edges") so views can
    listen to it; edits go through the undo manager when there is one, but the
    document never begins a transaction itself. Message thread only. */
class GraphDocument
{
public:
    /** Limits of a loaded document. */
    static constexpr int maxTextLength = 8 * 1024 * 1024;
    static constexpr int maxNodes = 5000;
    static constexpr int maxEdges = 20000;
    static constexpr int maxNesting = 64;

    GraphDocument (juce::String schemaId, const std::vector<NodeType>& catalogue, juce::UndoManager* undo);

    GraphDocument (const GraphDocument&) = delete;
    GraphDocument& operator= (const GraphDocument&) = delete;

    const juce::String& schemaId() const noexcept { return schema; }
    const std::vector<NodeType>& nodeTypes() const noexcept { return catalogue; }
    juce::UndoManager* undoManager() const noexcept { return undo; }

    juce::String documentId() const;
    juce::String getName() const;
    void setName (const juce::String& name);

    /** The new node's id, or empty when the type is unknown, its maximum count is
        reached or the node numbers are used up. */
    juce::String addNode (const juce::String& type, juce::Point<float> position);
    void removeNode (const juce::String& id);
    void moveNode (const juce::String& id, juce::Point<float> position);
    void renameNode (const juce::String& id, const juce::String& name);
    bool replaceNodeType (const juce::String& id, const juce::String& newType);

    void setParameter (const juce::String& nodeId, const juce::String& parameterId, double value);
    double parameter (const juce::String& nodeId, const juce::String& parameterId) const;

    bool connect (const EdgeRef& edge);
    void disconnect (const EdgeRef& edge);

    std::vector<NodeInfo> nodes() const;
    std::optional<NodeInfo> findNode (const juce::String& id) const;
    std::vector<EdgeRef> edges() const;
    int countNodesOfType (const juce::String& type) const;

    /** Empties the document and its undo history (not undoable). */
    void clear();

    juce::String toJson() const;

    /** Replaces the whole document from JSON (not undoable, clears the history). On
        failure the document is left unchanged. */
    Result<void> loadJson (const juce::String& text);

    juce::ValueTree& tree() noexcept { return root; }
    const juce::ValueTree& tree() const noexcept { return root; }
    juce::ValueTree nodeTree (const juce::String& id) const;
    juce::ValueTree nodesTree() const;
    juce::ValueTree edgesTree() const;

    /** "n" + "nextId", then "nextId" + 1; empty when the numbers are used up. */
    juce::String allocateNodeId();

    /** Value-tree identifiers of the document. */
    struct Ids
    {
        static const juce::Identifier graph, nodes, node, edges, edge, parameters;
        static const juce::Identifier schema, version, id, name, nextId, type, x, y;
        static const juce::Identifier from, fromPort, to, toPort;
    };

private:
    juce::String schema;
    const std::vector<NodeType>& catalogue;
    juce::UndoManager* undo = nullptr;
    juce::ValueTree root;

    const NodeType* typeOfNode (const juce::ValueTree& node) const;
    void removeEdgeAt (int index);
};

/** Result of followChain. */
struct ChainWalk
{
    std::vector<NodeInfo> nodes;
    bool reachedEnd = false;
    bool branches = false;
    bool loops = false;
};

/** Walks from the first node of startType along the first cable leaving each node
    until endType, a dead end or a node already visited. */
ChainWalk followChain (const GraphDocument& document, const juce::String& startType, const juce::String& endType);

/** The builder's own texts (English source texts) for the chain problems it reports. */
struct ChainMessages
{
    const char* circle;
    const char* branch;
    const char* deadEnd;
};

/** Appends the problems every builder's chain shares, translated, in this order: each
    node whose type the catalogue lacks, a circle, a branch, a dead end (at the walk's
    last node, unless it ran in a circle) and each node the walk did not visit. */
void appendChainProblems (const GraphDocument& document, const std::vector<NodeType>& catalogue, const ChainWalk& walk,
                          const ChainMessages& messages, std::vector<Problem>& problems);

} // namespace quarn::plugins::graph
