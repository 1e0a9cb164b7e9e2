#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

#include "plugins/ui/ChainModel.h"
#include "plugins/ui/IconButton.h"

namespace quarn::plugins::ui
{

/** The rig's signal path as one row of tiles: input, stomp boxes, amplifier,
    cabinet, post effects and output, with the insertion points "+stomps" and
    "+post" while the routing is a row. A tile selects its device, switches it on
    and off, removes it, or is dragged to another place; an insertion point offers
    the devices that may go there. The view knows the rig only through its
    `ChainModel` and rebuilds all tiles after every change.

    Message thread only. */
class ChainView : public juce::Component, private juce::AsyncUpdater
{
public:
    /** One tile: a device, or an insertion point with its insert button. */
    class Tile : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Tile (ChainView& view, ChainItem item, ChainModel& model);
        ~Tile() override;

        const ChainItem& item() const noexcept { return shown; }
        /** Shown as switched off: a power button that is not on. */
        bool isBypassed() const;
        int dragOffset = 0;

        juce::Button* insertButton() const noexcept { return insert.get(); }
        juce::Button* powerButton() const noexcept { return power.get(); }
        juce::Button* removeButton() const noexcept { return remove.get(); }

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        ChainView& view;
        ChainItem shown;
        std::unique_ptr<IconButton> insert, power, remove;
        std::unique_ptr<juce::ParameterAttachment> bypassAttachment;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tile)
    };

    static constexpr int tileHeight = 84;
    static constexpr int deviceTileWidth = 92;
    static constexpr int insertTileWidth = 36;

    explicit ChainView (ChainModel& model);
    ~ChainView() override;

    /** Rebuilds the tiles asynchronously. */
    void refresh();
    void rebuild();

    Tile* findTile (const juce::String& id) const;
    int tileCount() const noexcept { return (int) tiles.size(); }
    juce::String tileId (int index) const;
    Tile* tileAt (int index) const;
    int indexOfTile (const Tile* tile) const;

    /** The add menu's choices at an insertion point, and the menu itself. */
    void showAddMenu (const juce::String& point);

    void tileMouseDown (Tile& tile, const juce::MouseEvent& e);
    void tileMouseDrag (Tile& tile, const juce::MouseEvent& e);
    void tileMouseUp (Tile& tile, const juce::MouseEvent& e);
    /** The drop index for the dragged tile's centre x. */
    int dropIndexAt (int centreX) const;

    int getDragIndex() const noexcept { return dragIndex; }
    int getDropIndex() const noexcept { return dropIndex; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ChainModel& model;
    std::vector<std::unique_ptr<Tile>> tiles;
    int dragIndex = -1;
    int dropIndex = -1;
    int dragStartX = 0;

    void layoutTiles();
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};

} // namespace quarn::plugins::ui
