#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plugins/graph/NodeType.h"

namespace quarn::plugins::ui
{
class AssetLibrary;
}

namespace quarn::plugins::graph
{

/** The node types of one catalogue as a list of items (icon and title) under
    category headings. An item is dragged onto a graph canvas ("quarn-node:" + type,
    through the parent drag-and-drop container) or double-clicked to insert a node.
    Items and headings are made once; only their positions follow the size.

    Message thread only. */
class NodePalette : public juce::Component
{
public:
    static constexpr int headingHeight = 24;
    static constexpr int itemHeight = 40;
    static constexpr int categoryGap = 6;
    static constexpr int dragThreshold = 4;

    /** One node type of the list; its tooltip is the type's help text (else its title). */
    class Item : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Item (NodePalette& palette, const NodeType& type);

        const NodeType& nodeType() const noexcept { return type; }

        /** The drag description of a drag that has moved this far from the press
            (whole pixels); none below the threshold. */
        std::optional<juce::String> dragDescription (int distance) const;

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        NodePalette& palette;
        const NodeType& type;
    };

    struct Heading
    {
        int y = 0;
        juce::String category;
    };

    /** Called with the type id of a double-clicked item; may be empty. */
    std::function<void (const juce::String&)> onPick;

    /** The catalogue and the library must outlive the palette. */
    NodePalette (const std::vector<NodeType>& catalogue, const ui::AssetLibrary& assets);
    ~NodePalette() override;

    /** The height that shows every heading and item. */
    int preferredHeight() const;

    /** The items in display order: by category, then catalogue order. */
    const std::vector<std::unique_ptr<Item>>& items() const noexcept { return itemList; }
    const std::vector<Heading>& headings() const noexcept { return headingList; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const std::vector<NodeType>& catalogue;
    const ui::AssetLibrary& assets;
    std::vector<std::unique_ptr<Item>> itemList;
    std::vector<Heading> headingList;
    int categoryCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodePalette)
};

} // namespace quarn::plugins::graph
