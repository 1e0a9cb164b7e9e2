/*
 * Shows a chain of devices as a row of tiles that can be selected, bypassed, removed, inserted and
 * reordered by dragging. The model owns the chain: tiles hold items obtained from it, structural
 * changes call the model, and `refresh` then schedules a rebuild of all tiles. That rebuild is
 * asynchronous because removing or dropping starts inside a tile's own handler, and the tile must
 * outlive it. Drag state lives in the view as tile indices, with -1 meaning no drag.
 */
#include "ampsim/ui/ChainView.h"

#include "ampsim/ui/RigIcons.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }
} // namespace

// Tile ---------------------------------------------------------------------------------

ChainView::Tile::Tile (ChainView& v, ChainItem item, ChainModel& model) : view (v), shown (std::move (item))
{
    setTooltip (shown.description);

    // An insertion point carries just the plus button; returning here leaves `power` and `remove`
    // null, which the other methods test for.
    if (shown.insertionPoint)
    {
        insert = std::make_unique<IconButton> (ampsim::icons::plus(), TRANS ("Insert module"), false);
        insert->onClick = [this] { view.showAddMenu (shown.id); };
        addAndMakeVisible (*insert);
        return;
    }

    if (shown.bypass != nullptr)
    {
        power = std::make_unique<IconButton> (ampsim::icons::power(), TRANS ("On/off (bypass)"), true);
        power->setComponentID ("power");
        bypassAttachment = std::make_unique<juce::ParameterAttachment> (
            *shown.bypass,
            [this] (float value)
            {
                // The button shows "on" while the parameter stores "bypassed", so the value is
                // inverted here and in `onClick`. Suppressing the notification keeps a parameter
                // change from being written back.
                power->setToggleState (value < 0.5f, juce::dontSendNotification);
                repaint();
            },
            nullptr);
        power->onClick = [this] { bypassAttachment->setValueAsCompleteGesture (power->getToggleState() ? 0.0f : 1.0f); };
        // Brings the button to the parameter's present value; without it the tile would show the
        // button's initial state until the next change.
        bypassAttachment->sendInitialUpdate();
        addAndMakeVisible (*power);
    }

    if (shown.removable)
    {
        remove = std::make_unique<IconButton> (icons::trash(), TRANS ("Remove module"), false);
        remove->setComponentID ("remove");
        remove->onClick = [this, &model]
        {
            // Taken before the model call, so that nothing after it has to read this tile.
            auto& owner = view;
            model.removeDevice (shown.id);
            owner.refresh();
        };
        addAndMakeVisible (*remove);
    }
}

ChainView::Tile::~Tile() = default;

bool ChainView::Tile::isBypassed() const { return power != nullptr && ! power->getToggleState(); }

void ChainView::Tile::mouseDown (const juce::MouseEvent& e) { view.tileMouseDown (*this, e); }

void ChainView::Tile::mouseDrag (const juce::MouseEvent& e) { view.tileMouseDrag (*this, e); }

void ChainView::Tile::mouseUp (const juce::MouseEvent& e) { view.tileMouseUp (*this, e); }

void ChainView::Tile::resized()
{
    auto inner = getLocalBounds().reduced (4);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));

    if (insert != nullptr)
    {
        insert->setBounds (inner.withSizeKeepingCentre (24, 24));
        return;
    }

    auto strip = inner.removeFromBottom (juce::jmin (inner.getHeight(), 22));
    if (power != nullptr)
        power->setBounds (strip.removeFromLeft (juce::jmin (strip.getWidth(), 22)));
    if (remove != nullptr)
        remove->setBounds (strip.removeFromRight (juce::jmin (strip.getWidth(), 22)));
}

void ChainView::Tile::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);

    if (shown.insertionPoint)
    {
        juce::Path outline;
        outline.addRoundedRectangle (r, 4.0f);
        juce::Path dashed;
        const float dashes[] = { 3.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (colour (UiColours::border));
        g.fillPath (dashed);
        return;
    }

    g.setColour (colour (shown.selected ? UiColours::raised : UiColours::surface));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (colour (shown.selected ? UiColours::accent : UiColours::border));
    g.drawRoundedRectangle (r, 4.0f, shown.selected ? 1.5f : 1.0f);

    const bool bypassed = isBypassed();
    g.setColour (colour (bypassed ? UiColours::textFaint : UiColours::text));
    g.setFont (makeFont (12.0f, true));
    const int w = getWidth(), h = getHeight();
    g.drawFittedText (shown.name, { 4, 4, w - 8, juce::jmin (h - 8, 18) }, juce::Justification::centredLeft, 1);

    if (shown.paintPicture)
    {
        const int rest = juce::jmax (0, h - 8);
        const int title = juce::jmin (rest, 18);
        // Leaves room for the 18-pixel name and the 22-pixel button strip: a tile 100 high has 92
        // inside its margins, so 52 remain and the picture is drawn from 24 to 72.
        const int picture = rest - title - juce::jmin (rest - title, 22);
        juce::Graphics::ScopedSaveState save (g);
        if (bypassed)
            g.setOpacity (0.4f);
        shown.paintPicture (g, juce::Rectangle<int> (6, 4 + title + 2, juce::jmax (0, w - 12), juce::jmax (0, picture - 4)).toFloat());
    }

    if (dragOffset != 0)
    {
        g.setColour (colour (UiColours::accentSoft));
        g.fillRoundedRectangle (r, 4.0f);
    }
}

// View -----------------------------------------------------------------------------------

ChainView::ChainView (ChainModel& m) : model (m) { rebuild(); }

ChainView::~ChainView()
{
    // No rebuild may arrive once destruction begins, and the tiles go while the view they refer to
    // still has its members.
    cancelPendingUpdate();
    tiles.clear();
}

// Repeated calls before the message loop gets to run lead to a single rebuild.
void ChainView::refresh() { triggerAsyncUpdate(); }

void ChainView::handleAsyncUpdate() { rebuild(); }

void ChainView::rebuild()
{
    tiles.clear();
    // The indices referred to the old tiles, so a rebuild during a drag abandons it.
    dragIndex = dropIndex = -1;

    for (auto& item : model.getChainItems())
    {
        tiles.push_back (std::make_unique<Tile> (*this, std::move (item), model));
        addAndMakeVisible (*tiles.back());
    }

    layoutTiles();
    repaint();
}

ChainView::Tile* ChainView::findTile (const juce::String& id) const
{
    for (const auto& tile : tiles)
        if (tile->item().id == id)
            return tile.get();

    return nullptr;
}

juce::String ChainView::tileId (int index) const
{
    const auto* tile = tileAt (index);
    return tile != nullptr ? tile->item().id : juce::String();
}

// Negative and too large indices give null instead of reading outside the vector.
ChainView::Tile* ChainView::tileAt (int index) const
{
    return juce::isPositiveAndBelow (index, (int) tiles.size()) ? tiles[(size_t) index].get() : nullptr;
}

int ChainView::indexOfTile (const Tile* tile) const
{
    for (size_t i = 0; i < tiles.size(); ++i)
        if (tiles[i].get() == tile)
            return (int) i;

    return -1;
}

void ChainView::layoutTiles()
{
    const int y = juce::jmax (0, (getHeight() - tileHeight) / 2);
    int x = 8;

    for (auto& tile : tiles)
    {
        const int w = tile->item().insertionPoint ? insertTileWidth : deviceTileWidth;
        tile->setBounds (x, y, w, tileHeight);
        x += w + 4;
    }
}

void ChainView::resized() { layoutTiles(); }

void ChainView::paint (juce::Graphics& g)
{
    g.setColour (colour (UiColours::background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    g.setColour (colour (UiColours::outline));
    g.drawHorizontalLine (getHeight() / 2, 8.0f, (float) (getWidth() - 8));

    if (dragIndex >= 0 && dropIndex >= 0 && dropIndex < tileCount())
    {
        const auto bounds = tiles[(size_t) dropIndex]->getBounds();
        // The marker sits in the 4-pixel gap on the side where the tile will land: when moving
        // right it follows the tile at `dropIndex`, otherwise it precedes it.
        const int x = dropIndex > dragIndex ? bounds.getRight() + 1 : bounds.getX() - 3;
        g.setColour (colour (UiColours::accent));
        g.fillRect (x, bounds.getY(), 3, bounds.getHeight());
    }
}

void ChainView::showAddMenu (const juce::String& point)
{
    const auto choices = model.addableDevices (point);
    juce::PopupMenu menu;
    // Menu ids start at 1 because a result of 0 means that the menu was dismissed.
    for (size_t i = 0; i < choices.size(); ++i)
        menu.addItem ((int) i + 1, choices[i].name);

    // The menu returns later, when the view may be gone. The point and the choices are captured as
    // copies, because a rebuild destroys the tile that held the id.
    juce::Component::SafePointer<ChainView> view (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (findTile (point)),
                        [view, point, choices] (int result)
                        {
                            if (view == nullptr || result <= 0 || result > (int) choices.size())
                                return;
                            view->model.insertDevice (point, choices[(size_t) result - 1].id);
                            view->refresh();
                        });
}

// Selection and drag ---------------------------------------------------------------------------

void ChainView::tileMouseDown (Tile& tile, const juce::MouseEvent& e)
{
    if (tile.item().insertionPoint)
        return;

    model.selectDevice (tile.item().id);
    for (auto& t : tiles)
        t->repaint();

    // Fixed tiles can be selected, but `dragIndex` stays -1 and the drag and release handlers
    // ignore them.
    if (tile.item().movable)
    {
        dragIndex = indexOfTile (&tile);
        // Screen coordinates, since positions relative to the tile would shift as it moves.
        dragStartX = e.getScreenX();
        dropIndex = dragIndex;
    }
}

void ChainView::tileMouseDrag (Tile& tile, const juce::MouseEvent& e)
{
    if (dragIndex < 0 || indexOfTile (&tile) != dragIndex)
        return;

    const int dx = e.getScreenX() - dragStartX;
    // Back to the resting positions first: `dx` counts from the start of the drag, so adding it to
    // the already moved tile would accumulate.
    layoutTiles();
    tile.setTopLeftPosition (tile.getX() + dx, tile.getY());
    tile.toFront (false);
    tile.dragOffset = dx;
    tile.repaint();

    dropIndex = dropIndexAt (tile.getX() + tile.getWidth() / 2);
    repaint();
}

// Finds the first other tile whose centre lies right of the dragged one and returns the index the
// dragged tile would have once taken out and put there. With five tiles, dragging index 1 to
// between 2 and 3 stops at j = 3 and gives 2; with no tile to the right, the last index results.
int ChainView::dropIndexAt (int centreX) const
{
    for (int j = 0; j < tileCount(); ++j)
    {
        if (j == dragIndex)
            continue;

        const auto& other = *tiles[(size_t) j];
        if (other.getX() + other.getWidth() / 2 > centreX)
            return j > dragIndex ? j - 1 : j;
    }

    return tileCount() - 1;
}

void ChainView::tileMouseUp (Tile& tile, const juce::MouseEvent&)
{
    if (dragIndex < 0 || indexOfTile (&tile) != dragIndex)
        return;

    const int target = dropIndex;
    const int from = dragIndex;
    // Cleared before the model is called, so the view is no longer dragging when the model reacts.
    dragIndex = dropIndex = -1;
    tile.dragOffset = 0;
    tile.repaint();

    if (target >= 0 && target != from)
        model.moveDevice (tile.item().id, target);

    // Also needed without a move, to put a slightly dragged tile back in its place.
    refresh();
}

} // namespace quarn::plugins::ui
