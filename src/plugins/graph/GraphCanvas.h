#pragma once

#include <JuceHeader.h>

#include <functional>
#include <optional>
#include <vector>

#include "plugins/graph/GraphDocument.h"
#include "plugins/graph/GraphViewSupport.h"
#include "plugins/graph/Problem.h"

namespace quarn::plugins::ui
{
class AssetLibrary;
}

namespace quarn::plugins::graph
{

/** The board of a builder: the nodes of one graph document as boxes with ports,
    joined by cables that leave an output downwards and enter an input from above.
    Nodes are moved, cables drawn from an output to an input, nodes and cables
    selected and deleted, and node types dropped from the palette ("quarn-node:" +
    type) onto the board or onto a node. Every edit goes straight into the document,
    each as its own undo transaction; the canvas keeps no copy of the graph and
    repaints after each change (one asynchronous update per burst). It scrolls in a
    viewport of its owner and never shrinks below it.

    Message thread only. */
class GraphCanvas : public juce::Component,
                    public juce::DragAndDropTarget,
                    public juce::ValueTree::Listener,
                    public juce::AsyncUpdater
{
public:
    /** A port under the mouse, and the start of a cable being drawn. */
    using PortHit = graph::PortHit;

    static constexpr float nodeWidth = 150.0f;
    static constexpr float nodeHeight = 84.0f;
    static constexpr float gridStep = 10.0f;
    static constexpr int extentMargin = 120;
    static constexpr float portHitRadius = 12.0f;
    static constexpr float cableHitDistance = 6.0f;
    static constexpr int dragThreshold = 2;
    static inline const juce::String dragPrefix { "quarn-node:" };

    /** The summary text of a node by its id; may be empty (no summary is drawn). */
    std::function<juce::String (const juce::String&)> nodeSummary;
    std::function<void()> onSelectionChanged;

    GraphCanvas (GraphDocument& document, const ui::AssetLibrary& assets, juce::String backgroundId);
    ~GraphCanvas() override;

    void setProblems (std::vector<Problem> problems);
    const std::vector<Problem>& getProblems() const noexcept { return problems; }
    /** The messages of every problem of the node, in list order, joined by new lines. */
    juce::String problemText (const juce::String& nodeId) const;

    const juce::String& getSelectedNode() const noexcept { return selectedNode; }
    const std::optional<EdgeRef>& getSelectedEdge() const noexcept { return selectedEdge; }
    void selectNode (const juce::String& nodeId);
    void setSelection (const juce::String& nodeId, std::optional<EdgeRef> cable);

    /** What the Delete key does, without the key test. */
    void deleteSelected();

    /** Where a node inserted without a drop point goes: below the lowest node. */
    juce::Point<float> placeForNewNode() const;

    // Geometry (canvas pixels) -----------------------------------------------------
    static juce::Rectangle<float> nodeBounds (const NodeInfo& node) noexcept;
    /** Inputs along the top edge, outputs along the bottom; an unknown type or port
        sits at the node's centre. */
    static juce::Point<float> portPosition (const std::vector<NodeType>& catalogue, const NodeInfo& node,
                                            const juce::String& portId);
    static juce::Path cablePath (juce::Point<float> start, juce::Point<float> end);
    static juce::Point<float> placeBelow (const std::vector<NodeInfo>& nodes);
    /** The snapped top-left of a box grabbed at the offset and moved to the mouse. */
    static juce::Point<float> movedPosition (juce::Point<float> mouse, juce::Point<float> grabOffset) noexcept;
    /** The snapped top-left of a box dropped centred under the mouse. */
    static juce::Point<float> droppedPosition (juce::Point<float> drop) noexcept;

    std::optional<NodeInfo> nodeAt (juce::Point<float> point) const;
    std::optional<PortHit> portAt (juce::Point<float> point) const;
    std::optional<EdgeRef> cableAt (juce::Point<float> point) const;

    // Component, drop target, listener -------------------------------------------
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void handleAsyncUpdate() override;

private:
    GraphDocument& document;
    const ui::AssetLibrary& assets;
    juce::String backgroundId;
    std::vector<Problem> problems;

    juce::String selectedNode;
    std::optional<EdgeRef> selectedEdge;

    juce::String grabbedNode;
    juce::Point<float> grabOffset;

    std::optional<PortHit> pendingConnection;
    juce::Point<float> pendingEnd;

    void valueTreeChanged();
    void beginTransaction (const char* name);
    bool hasProblem (const juce::String& nodeId) const;
    juce::Point<float> portPosition (const NodeInfo& node, const juce::String& portId) const;
    PortLocator portLocator() const;
    void paintBoard (juce::Graphics&);
    void drawNode (juce::Graphics&, const NodeInfo& node);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphCanvas)
};

} // namespace quarn::plugins::graph
