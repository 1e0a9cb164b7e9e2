/*
 * Lists a node catalogue as items that can be dragged or double-clicked. The constructor creates
 * the items grouped by category, resized stacks them and records where each heading goes, and
 * paint draws the headings from that record, so they appear only after a layout. Each item draws
 * itself and refers back to the palette for the icons and the onPick callback. A drag carries only
 * a text made of the canvas prefix and the type id.
 */
#include "plugins/graph/NodePalette.h"

#include "ampsim/artwork/AssetLibrary.h"
#include "plugins/graph/GraphCanvas.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/TextCase.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::graph
{
using ui::UiColours;

// The item keeps a reference to the catalogue entry, so the catalogue must not grow or be
// reordered while the palette exists.
NodePalette::Item::Item (NodePalette& owner, const NodeType& t) : palette (owner), type (t)
{
    setTooltip (type.help.isNotEmpty() ? type.help : type.title);
}

std::optional<juce::String> NodePalette::Item::dragDescription (int distance) const
{
    if (distance < dragThreshold)
        return std::nullopt;

    return GraphCanvas::dragPrefix + type.type;
}

void NodePalette::Item::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    // The enter and exit handlers only repaint; the highlight is decided here from the current
    // mouse state.
    if (isMouseOver (false))
    {
        g.setColour (juce::Colour (UiColours::raised));
        g.fillRoundedRectangle (bounds, 4.0f);
    }

    auto area = bounds.reduced (4.0f);
    // The icon box is a square: an item 40 high less 4 on each side leaves 32 by 32, or less in a
    // very narrow palette.
    const auto iconBox = area.removeFromLeft (juce::jmin (area.getWidth(), area.getHeight()));
    palette.assets.draw (g, type.icon, iconBox, {}, 0.0f);

    area.removeFromLeft (juce::jmin (area.getWidth(), 6.0f));
    g.setColour (juce::Colour (UiColours::text));
    g.setFont (ui::makeFont (12.0f));
    g.drawFittedText (type.title, area.toNearestInt(), juce::Justification::centredLeft, 2);
}

void NodePalette::Item::mouseEnter (const juce::MouseEvent&) { repaint(); }

void NodePalette::Item::mouseExit (const juce::MouseEvent&) { repaint(); }

void NodePalette::Item::mouseDrag (const juce::MouseEvent& e)
{
    const auto description = dragDescription (e.getDistanceFromDragStart());
    if (! description)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // Drag events keep coming during one gesture, so a running drag must not be started again.
    // Without a parent container the gesture does nothing.
    if (container != nullptr && ! container->isDragAndDropActive())
        container->startDragging (*description, this);
}

void NodePalette::Item::mouseDoubleClick (const juce::MouseEvent&)
{
    if (palette.onPick)
        palette.onPick (type.type);
}

NodePalette::NodePalette (const std::vector<NodeType>& c, const ui::AssetLibrary& a) : catalogue (c), assets (a)
{
    const auto categories = nodeCategories (catalogue);
    categoryCount = categories.size();

    // Grouping here makes each category one unbroken run, which resized relies on: a catalogue
    // with categories A, B, A gives items A, A, B and two headings, not three.
    for (const auto& category : categories)
        for (const auto& type : catalogue)
            if (type.category == category)
                addAndMakeVisible (*itemList.emplace_back (std::make_unique<Item> (*this, type)));
}

NodePalette::~NodePalette() = default;

int NodePalette::preferredHeight() const
{
    // Two categories with five items give 30 * 2 + 40 * 5 = 260. The layout puts no gap above the
    // first heading and ends at 254, so one gap remains at the bottom.
    return (headingHeight + categoryGap) * categoryCount + itemHeight * (int) itemList.size();
}

void NodePalette::resized()
{
    headingList.clear();
    int y = 0;
    juce::String current;

    for (size_t i = 0; i < itemList.size(); ++i)
    {
        const auto& category = itemList[i]->nodeType().category;

        // The index test gives the first item a heading even if its category is empty and so
        // equals the initial current.
        if (i == 0 || category != current)
        {
            if (i > 0)
                y += categoryGap;

            current = category;
            headingList.push_back ({ y, category });
            y += headingHeight;
        }

        itemList[i]->setBounds (0, y, getWidth(), itemHeight);
        y += itemHeight;
    }
}

void NodePalette::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (UiColours::textDim));
    g.setFont (ui::makeFont (11.0f, true));

    for (const auto& heading : headingList)
        g.drawText (ui::upperCase (heading.category), juce::Rectangle<int> (6, heading.y + 4, getWidth() - 12, 18),
                    juce::Justification::centredLeft, true);
}

} // namespace quarn::plugins::graph
