#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/graph/GraphDocument.h"
#include "plugins/graph/GraphViewSupport.h"
#include "plugins/ui/IconButton.h"

namespace quarn::ampsim
{
class RigChain;

/** The free routing editor of the rig: the nodes of the rig chain's routing
    document (input, output, devices, splits, mixers, panners) on a board that
    zooms and pans, joined by cables drawn from port to port, with a toolbar of ten
    buttons, a status line and a mono/stereo legend. Every edit goes into the
    routing document through the chain's edit batches, so that one gesture saves
    and compiles once; the drawing shows the last compile's errors, unreached
    nodes and cable channel counts.

    Message thread only. */
class RoutingView : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::ValueTree::Listener,
                    public juce::AsyncUpdater,
                    public juce::Timer
{
public:
    /** A port of a node: an input when `isInput` is set. */
    using PortRef = plugins::graph::PortHit;

    /** The toolbar, in order. */
    enum Tool
    {
        addTool,
        duplicateTool,
        removeTool,
        undoTool,
        redoTool,
        arrangeTool,
        fitTool,
        zoomInTool,
        zoomOutTool,
        chainTool,
        toolCount
    };

    /** The view transform: view = graph x zoom + (offset.x, toolbarHeight + offset.y). */
    struct Transform
    {
        float zoom = 1.0f;
        juce::Point<float> offset { 12.0f, 8.0f };

        juce::Point<float> toView (juce::Point<float> graph) const noexcept;
        juce::Point<float> toGraph (juce::Point<float> view) const noexcept;
        juce::AffineTransform affine() const noexcept;

        bool operator== (const Transform&) const = default;
    };

    static constexpr float nodeWidth = 132.0f;
    static constexpr float nodeHeight = 64.0f;
    static constexpr int toolbarHeight = 30;
    static constexpr int statusHeight = 20;
    static constexpr float minimumZoom = 0.4f;
    static constexpr float maximumZoom = 1.6f;
    static constexpr float portHitRadius = 10.8f;
    static constexpr int statusDurationTicks = 10;

    explicit RoutingView (RigChain& chain);
    ~RoutingView() override;

    /** Called with a device id when the user opens a device (double-click, or the
        wheel turned up at the largest zoom over a device node). */
    std::function<void (const juce::String&)> onOpenDevice;

    // Selection ------------------------------------------------------------------
    /** Drops a selection the document no longer holds, updates the buttons, repaints. */
    void refresh();
    void setSelection (const juce::String& nodeId, std::optional<plugins::graph::EdgeRef> cable);
    void selectNode (const juce::String& nodeId);
    const juce::String& selectedNodeId() const noexcept { return selectedNode; }
    const std::optional<plugins::graph::EdgeRef>& selectedEdge() const noexcept { return selectedCable; }

    // Edits ----------------------------------------------------------------------
    void addNode (const juce::String& type);
    void showAddMenu();
    void duplicateSelected();
    void deleteSelected();

    /** Joins an output to an input: the output's other cable and the cable that
        entered the input give way, in one undoable step. A cable the document refuses
        or that closes a circle changes nothing and shows why; returns whether it stays. */
    bool connect (const plugins::graph::EdgeRef& cable);

    void fitToView();
    void zoomIn();
    void zoomOut();
    void undo();
    void redo();
    void arrange();
    void backToChain();

    /** One submenu of the add menu: a category and its node types. */
    struct MenuItem
    {
        juce::String type;
        juce::String title;
        bool enabled = true;
    };
    struct MenuSection
    {
        juce::String category;
        std::vector<MenuItem> items;
    };

    /** The add menu's content; item ids count up from 1 across the sections. */
    std::vector<MenuSection> addMenuModel() const;

    // Queries --------------------------------------------------------------------
    /** A device's node in view coordinates, or an empty rectangle. */
    juce::Rectangle<int> nodeArea (const juce::String& deviceId) const;
    void showStatus (const juce::String& text);
    juce::String statusText() const;
    juce::String errorFor (const juce::String& nodeId) const;
    static bool isInputOrOutput (const juce::String& type);

    const Transform& viewTransform() const noexcept { return transform; }
    void setViewTransform (Transform newTransform);
    juce::Point<float> toGraph (juce::Point<float> view) const noexcept { return transform.toGraph (view); }
    juce::Rectangle<float> graphArea() const noexcept { return graphAreaFor (getWidth(), getHeight()); }

    juce::Button& toolButton (Tool tool) noexcept { return *tools[(size_t) tool]; }
    void updateButtons();

    // Geometry (graph coordinates) ------------------------------------------------
    static juce::Rectangle<float> graphAreaFor (int width, int height) noexcept;
    static juce::Rectangle<float> nodeBounds (const plugins::graph::NodeInfo& node) noexcept;
    static juce::Rectangle<float> bypassToggleBounds (const plugins::graph::NodeInfo& node) noexcept;
    static juce::Rectangle<float> bypassClickArea (const plugins::graph::NodeInfo& node) noexcept;
    static juce::Point<float> portPosition (const std::vector<plugins::graph::NodeType>& catalogue,
                                            const plugins::graph::NodeInfo& node, const juce::String& portId);
    juce::Point<float> portPosition (const plugins::graph::NodeInfo& node, const juce::String& portId) const;
    plugins::graph::PortLocator portLocator() const;
    static juce::Path cablePath (juce::Point<float> a, juce::Point<float> b);

    std::optional<plugins::graph::NodeInfo> nodeAt (juce::Point<float> graphPoint) const;
    std::optional<PortRef> portAt (juce::Point<float> graphPoint) const;
    std::optional<plugins::graph::EdgeRef> cableAt (juce::Point<float> graphPoint) const;

    /** The whole graph centred in the area with a 24-unit margin, zoom within 0.4..1;
        none when the union is empty or the area has no width or height. */
    static std::optional<Transform> fittedTransform (juce::Rectangle<float> nodesUnion, juce::Rectangle<float> area);
    /** The wheel's zoom about a view point, keeping the graph point under it in place. */
    static Transform wheelZoomed (Transform transform, juce::Point<float> mouse, float deltaY);
    /** The toolbar buttons' bounds in a view of this size. */
    static std::array<juce::Rectangle<int>, toolCount> toolbarLayout (int width, int height);
    /** Cable labels are drawn only above this zoom. */
    static bool showsCableLabels (float zoom) noexcept { return zoom > 0.6f; }
    /** A cable's label is drawn only where it leaves the port discs (radius 6) at both
        ends of the cable clear, with 3 units to spare. */
    static bool labelFitsCable (float cableLength, float labelWidth) noexcept { return cableLength >= labelWidth + 18.0f; }
    static juce::Colour nodeColour (const juce::String& type);

    // Component ------------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

private:
    RigChain& chain;
    plugins::graph::GraphDocument& document;
    std::array<std::unique_ptr<plugins::ui::IconButton>, toolCount> tools;

    juce::String selectedNode;
    std::optional<plugins::graph::EdgeRef> selectedCable;

    juce::String dragNodeId;
    juce::Point<float> grabOffset;
    bool nodeMoved = false;

    bool panning = false;
    juce::Point<float> panStart;
    juce::Point<float> panStartOffset;

    std::optional<PortRef> pendingCable;
    juce::Point<float> pendingEnd;

    Transform transform;

    juce::String status;
    int statusTicks = 0;

    void valueTreeChanged();
    bool deviceHasBypass (const plugins::graph::NodeInfo& node) const;
    bool isUnreached (const juce::String& nodeId) const;
    void paintCable (juce::Graphics&, const plugins::graph::PlacedCable& cable);
    void paintNode (juce::Graphics&, const plugins::graph::NodeInfo&);
    void paintStatusAndLegend (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingView)
};

} // namespace quarn::ampsim
