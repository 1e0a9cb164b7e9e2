#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/ui/ChainView.h"
#include "plugins/ui/UiColours.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"

namespace quarn::plugins::ui
{
namespace
{
/** The chain view on a real processor's rig chain (default row), wide enough for
    every tile. */
struct ChainViewTest : ::testing::Test
{
    ampsim::AmpSimProcessor processor;
    ampsim::RigChain& chain = processor.rigChain();
    ChainView view { chain };

    ChainViewTest() { view.setSize (1100, 100); }

    juce::StringArray ids() const
    {
        juce::StringArray result;
        for (int i = 0; i < view.tileCount(); ++i)
            result.add (view.tileId (i));
        return result;
    }

    static void runMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    /** A drag of a tile by dx screen pixels, as its mouse handlers see it. */
    void dragBy (const juce::String& id, int dx, bool release = true)
    {
        auto* tile = view.findTile (id);
        ASSERT_NE (tile, nullptr) << id;
        const juce::Point<float> grab (30.0f, 30.0f);
        view.tileMouseDown (*tile, quarn::test::mouseAt (*tile, grab));
        view.tileMouseDrag (*tile, quarn::test::mouseAt (*tile, grab.translated ((float) dx, 0.0f)));
        if (release)
            view.tileMouseUp (*tile, quarn::test::mouseAt (*tile, grab.translated ((float) dx, 0.0f)));
    }
};

TEST_F (ChainViewTest, TilesFollowTheRowWithInsertionPoints)
{
    EXPECT_EQ (ids().joinIntoString (","), "input,gate,overdrive,delay,reverb,+stomps,amp,cab,+post,output");

    // 8 px in, 92 px devices and 36 px insertion points, 4 px apart, centred vertically.
    int x = 8;
    for (int i = 0; i < view.tileCount(); ++i)
    {
        const auto* tile = view.tileAt (i);
        const int w = tile->item().insertionPoint ? 36 : 92;
        EXPECT_EQ (tile->getBounds(), juce::Rectangle<int> (x, 8, w, 84)) << view.tileId (i);
        x += w + 4;
    }

    view.setSize (1100, 60);
    EXPECT_EQ (view.tileAt (0)->getY(), 0);

    // Buttons: insertion points only insert; input and output have no power button.
    EXPECT_NE (view.findTile ("+stomps")->insertButton(), nullptr);
    EXPECT_EQ (view.findTile ("+stomps")->powerButton(), nullptr);
    EXPECT_EQ (view.findTile ("input")->powerButton(), nullptr);
    EXPECT_EQ (view.findTile ("output")->powerButton(), nullptr);
    EXPECT_NE (view.findTile ("gate")->removeButton(), nullptr);
    EXPECT_EQ (view.findTile ("amp")->removeButton(), nullptr);
    EXPECT_NE (view.findTile ("amp")->powerButton(), nullptr);
}

TEST_F (ChainViewTest, DropIndexRules)
{
    // Tile index 1 is the gate, whose centre starts at x 54 + 46; each device tile is 96 apart.
    struct Case
    {
        int dx;
        int expected;
    };
    const Case cases[] = {
        { 0, 1 },   { 40, 1 },   { 100, 2 },   { 200, 3 }, { 400, 5 }, // rightwards: up to the centre passed
        { -40, 1 }, { -60, 1 },  { -100, 0 },  { -500, 0 },            // before the input's centre: 0
        { 5000, 9 },                                                    // past the last: the last index
    };

    for (const auto& c : cases)
    {
        dragBy ("gate", c.dx, false);
        EXPECT_EQ (view.getDragIndex(), 1);
        EXPECT_EQ (view.getDropIndex(), c.expected) << c.dx;
        EXPECT_EQ (view.findTile ("gate")->dragOffset, c.dx);
        view.rebuild();
    }
}

TEST_F (ChainViewTest, ReleasingMovesTheDeviceOrRebuildsInPlace)
{
    dragBy ("gate", 10);
    EXPECT_EQ (view.getDragIndex(), -1);
    EXPECT_EQ (chain.stompIds().joinIntoString (","), "gate,overdrive,delay,reverb");
    runMessages();
    EXPECT_EQ (view.findTile ("gate")->getX(), 8 + 96); // rebuilt in its place

    dragBy ("gate", 200);
    runMessages();
    EXPECT_EQ (chain.stompIds().joinIntoString (","), "overdrive,delay,gate,reverb");
    EXPECT_EQ (ids().joinIntoString (","), "input,overdrive,delay,gate,reverb,+stomps,amp,cab,+post,output");

    // The amplifier is not movable: a press selects it and no drag starts.
    dragBy ("amp", -300);
    EXPECT_EQ (chain.selectedDevice(), "amp");
    EXPECT_EQ (view.getDragIndex(), -1);
    EXPECT_EQ (chain.stompIds().joinIntoString (","), "overdrive,delay,gate,reverb");

    // An insertion point ignores presses outside its button.
    chain.selectDevice ("delay");
    auto* plus = view.findTile ("+stomps");
    view.tileMouseDown (*plus, quarn::test::mouseAt (*plus, { 2.0f, 2.0f }));
    EXPECT_EQ (chain.selectedDevice(), "delay");
    EXPECT_EQ (view.getDragIndex(), -1);
}

TEST_F (ChainViewTest, BypassedTilesAreDimmedAndThePowerButtonSwitchesInOneGesture)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    auto* bypass = chain.bypassParameter ("overdrive");
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    view.rebuild();

    auto* tile = view.findTile ("overdrive");
    EXPECT_TRUE (tile->isBypassed());
    EXPECT_FALSE (tile->powerButton()->getToggleState());
    EXPECT_FALSE (view.findTile ("gate")->isBypassed());
    EXPECT_FALSE (view.findTile ("input")->isBypassed());

    // The title is drawn faint, the neighbour's in the text colour.
    const auto image = quarn::test::screenshot (view, "chain-view-bypassed");
    const auto titleOf = [&] (const juce::String& id) { return view.findTile (id)->getBounds().withHeight (24); };
    const auto text = juce::Colour (UiColours::text), faint = juce::Colour (UiColours::textFaint);
    EXPECT_EQ (quarn::test::countPixels (image, text, 24, titleOf ("overdrive")), 0);
    EXPECT_GT (quarn::test::countPixels (image, faint, 24, titleOf ("overdrive")), 10);
    EXPECT_GT (quarn::test::countPixels (image, text, 24, titleOf ("gate")), 10);

    // The picture of a bypassed device (an image, as the asset library draws it) at
    // 40 % opacity over the tile's surface.
    juce::Image white (juce::Image::ARGB, 8, 8, false);
    white.clear (white.getBounds(), juce::Colours::white);
    chain.thumbnailPainter = [white] (const juce::String&, juce::Graphics& g, juce::Rectangle<float> area)
    { g.drawImage (white, area, juce::RectanglePlacement::stretchToFit, false); };
    view.rebuild();
    const auto pictures = quarn::test::render (view);
    chain.thumbnailPainter = nullptr;
    const auto centreOf = [&] (const juce::String& id) { return view.findTile (id)->getBounds().getCentre(); };
    const auto surface = juce::Colour (UiColours::surface);
    EXPECT_TRUE (quarn::test::pixelIs (pictures, centreOf ("gate").x, centreOf ("gate").y, juce::Colours::white, 2));
    EXPECT_TRUE (quarn::test::pixelIs (pictures, centreOf ("overdrive").x, centreOf ("overdrive").y,
                                       surface.interpolatedWith (juce::Colours::white, 0.4f), 3));
    tile = view.findTile ("overdrive");

    tile->powerButton()->triggerClick();
    runMessages();
    EXPECT_LT (bypass->getValue(), 0.5f);
    EXPECT_FALSE (view.findTile ("overdrive")->isBypassed());
}

TEST_F (ChainViewTest, RemoveAndTheAddMenuGoThroughTheModel)
{
    view.findTile ("delay")->removeButton()->triggerClick();
    runMessages();
    EXPECT_EQ (chain.stompIds().joinIntoString (","), "gate,overdrive,reverb");
    EXPECT_EQ (view.findTile ("delay"), nullptr);

    // A free graph has no insertion points and nothing to remove or move.
    {
        ampsim::RigChain::EditBatch batch (chain);
        chain.addDeviceNode ("split", { 0.0f, 300.0f });
    }
    view.rebuild();
    EXPECT_EQ (view.findTile ("+stomps"), nullptr);
    for (int i = 0; i < view.tileCount(); ++i)
    {
        EXPECT_FALSE (view.tileAt (i)->item().movable);
        EXPECT_EQ (view.tileAt (i)->removeButton(), nullptr);
    }

    // An empty model shows no tile, only the background and the line.
    struct Empty : ChainModel
    {
        std::vector<ChainItem> getChainItems() const override { return {}; }
        std::vector<ChainChoice> addableDevices (const juce::String&) const override { return {}; }
        void insertDevice (const juce::String&, const juce::String&) override {}
        void removeDevice (const juce::String&) override {}
        void moveDevice (const juce::String&, int) override {}
        void selectDevice (const juce::String&) override {}
    } empty;
    ChainView none (empty);
    none.setSize (300, 100);
    EXPECT_EQ (none.tileCount(), 0);
    const auto image = quarn::test::render (none);
    EXPECT_TRUE (quarn::test::pixelIs (image, 150, 50, juce::Colour (UiColours::outline)));
    EXPECT_TRUE (quarn::test::pixelIs (image, 150, 20, juce::Colour (UiColours::background)));
}

} // namespace
} // namespace quarn::plugins::ui
