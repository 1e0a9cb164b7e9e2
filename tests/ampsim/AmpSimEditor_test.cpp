/*
 * Drives a real editor on a real processor through clicks, keys, wheel steps and parameter
 * changes, then checks sizes, view states, texts and pixels. The fixture's open() and close()
 * frame each use of the editor, and a test may call them several times to see what a new window
 * picks up. Many actions only post a message, so a check of their result comes after
 * runMessages(), while a check placed before it proves that the action was deferred. No display is
 * attached, so the editor takes the full height of its content unless a test passes a limit
 * itself.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimEditor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"
#include "common/Language.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"

namespace quarn::ampsim
{
namespace
{
/** A real processor and its editor, built as JUCE builds it and torn down as a
    host does. */
struct EditorTest : ::testing::Test
{
    // Declared before the editor, since members are destroyed in reverse order and the editor
    // works on this processor. The chain reference is bound from it as well, so it has to come
    // first.
    AmpSimProcessor processor;
    RigChain& chain = processor.rigChain();
    // Null while no editor is open; close() relies on that.
    std::unique_ptr<AmpSimEditor> editor;

    // Returns void because ASSERT_NE needs it. A failed assertion leaves only this function, and
    // the calling test goes on.
    void open()
    {
        // createEditor() hands over ownership as a raw pointer of the base type, so the cast
        // result goes straight into the unique_ptr.
        editor.reset (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // Can be called with no editor open, which happens whenever a test has closed it itself and
    // the destructor then calls this again.
    void close()
    {
        // The processor is told while the editor still exists, because it keeps a pointer to its
        // active editor. Deleting first would hand it a dangling one.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // The destructor body runs before the members go, so the editor is closed while the processor
    // is still whole.
    ~EditorTest() override { close(); }

    // Dispatches queued messages for a short while. Button::triggerClick() and asynchronous change
    // notifications only post, so without this their effects would not have happened yet.
    static void runMessages (int milliseconds = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    // Converts through the parent chain, so nested components such as tiles can be compared with
    // areas given in editor coordinates.
    juce::Rectangle<int> boundsInEditor (juce::Component& c) const { return editor->getLocalArea (&c, c.getLocalBounds()); }
};

// The height is the content plus the header. The two modes differ only in the strip, 100 px
// against 330 px, so the graph must add exactly 230 px.
TEST_F (EditorTest, SizesFollowTheSignalPathMode)
{
    open();
    ASSERT_FALSE (editor->isGraphMode());
    EXPECT_EQ (editor->stripHeight(), 100);
    EXPECT_GE (editor->getWidth(), AmpSimEditor::minimumWidth);

    // The same width is used for both modes, so a difference in content height can come only from
    // the mode.
    const int width = editor->getWidth();
    const int rowContent = editor->contentHeight (width);
    EXPECT_EQ (editor->getHeight(), rowContent + AmpSimEditor::headerHeight); // no display: no limit
    // The view is 8 px lower than its strip: 92 px in the row, 322 px in the graph.
    EXPECT_EQ (editor->getChainView().getHeight(), 100 - 8);
    EXPECT_TRUE (editor->getChainView().isVisible());
    EXPECT_FALSE (editor->getRoutingView().isVisible());

    editor->getGraphButton().triggerClick();
    runMessages();
    EXPECT_TRUE (editor->isGraphMode());
    EXPECT_EQ (editor->stripHeight(), 330);
    EXPECT_EQ (editor->contentHeight (width), rowContent + 230);
    EXPECT_EQ (editor->getHeight(), rowContent + 230 + AmpSimEditor::headerHeight);
    EXPECT_EQ (editor->getRoutingView().getHeight(), 330 - 8);
    EXPECT_TRUE (editor->getRoutingView().isVisible());
    EXPECT_FALSE (editor->getChainView().isVisible());
    EXPECT_TRUE (editor->getRowButton().isEnabled());

    // Switching back must restore the first height exactly, so that no rounding or leftover strip
    // adds up over repeated switches.
    editor->getRowButton().triggerClick();
    runMessages();
    EXPECT_FALSE (editor->isGraphMode());
    EXPECT_EQ (editor->getHeight(), rowContent + AmpSimEditor::headerHeight);
}

// The result is userArea - frame - outer - 16, but at least 340.
TEST (EditorSize, TheDisplayLimitKeepsSixteenPixelsAndNeverDropsBelow340)
{
    struct Case
    {
        int userArea, frame, outer, expected;
    };
    // The first case gives 1040 - 30 - 16 = 994 and the third 768 - 30 - 24 - 16 = 698. The fourth
    // would give 330 and the last -16, so both are raised to 340.
    const Case cases[] = {
        { 1040, 30, 0, 994 }, { 1040, 0, 24, 1000 }, { 768, 30, 24, 698 }, { 400, 30, 24, 340 }, { 0, 0, 0, 340 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AmpSimEditor::maxEditorHeightFor (c.userArea, c.frame, c.outer), c.expected) << c.userArea;
}

TEST_F (EditorTest, AShortDisplayCapsTheHeightAndTheBodyScrolls)
{
    open();
    const int width = editor->getWidth();
    const int wanted = editor->contentHeight (width);
    const int thickness = editor->getViewport().getScrollBarThickness();
    // The test means something only if the content is taller than the limit. Otherwise 600 would
    // cap nothing and no scroll bar would appear.
    ASSERT_GT (wanted + AmpSimEditor::headerHeight, 600);

    editor->updateSizeWithin (600);
    EXPECT_EQ (editor->getHeight(), 600);
    EXPECT_EQ (editor->getWidth(), width + thickness); // room for the scroll bar
    EXPECT_EQ (editor->getViewport().getHeight(), 600 - AmpSimEditor::headerHeight);
    // The bar takes its room from the added width and not from the content. A narrower content
    // could need another height, and one wider than the viewport would bring up the horizontal
    // bar.
    EXPECT_EQ (editor->getContent().getWidth(), width);
    EXPECT_EQ (editor->getContent().getHeight(), editor->contentHeight (width));
    EXPECT_TRUE (editor->getViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE (editor->getViewport().getHorizontalScrollBar().isVisible());

    // A limit above the content: no scroll bar, the content's own height.
    editor->updateSizeWithin (wanted + AmpSimEditor::headerHeight + 100);
    // The added width goes away together with the bar, so repeated limiting does not make the
    // editor grow.
    EXPECT_EQ (editor->getWidth(), width);
    EXPECT_EQ (editor->getHeight(), wanted + AmpSimEditor::headerHeight);
    EXPECT_EQ (editor->getContent().getWidth(), width);
}

TEST_F (EditorTest, TheEditorIsAsWideAsTheWidestOfNineHundredAndThePanel)
{
    open();
    int widest = 0;
    for (const auto& device : chain.modules())
    {
        const auto id = device->info().id;
        // Devices that cannot be opened are left out, because the loop needs a panel view for each
        // device it selects.
        if (! AmpSimEditor::canOpen (device.get()))
            continue;
        chain.selectDevice (id);
        ASSERT_NE (editor->getPanelView(), nullptr) << id;
        const int panel = editor->getPanelView()->preferredWidth();
        widest = std::max (widest, panel);
        // A panel narrower than the floor leaves the editor at minimumWidth, a wider one sets the
        // width. Selecting a narrow panel after a wide one must therefore shrink the editor again.
        EXPECT_EQ (editor->getWidth(), std::max (AmpSimEditor::minimumWidth, panel)) << id;
        EXPECT_EQ (editor->getContent().getWidth(), editor->getWidth()) << id; // no display: no scroll bar
    }
    // Without one panel above the floor the checks in the loop would pass even if the editor
    // ignored the panels.
    EXPECT_GT (widest, AmpSimEditor::minimumWidth); // some panel is wider than the floor
}

TEST_F (EditorTest, ABranchingRoutingOpensInGraphModeWithTheRowButtonOff)
{
    {
        // The batch lives only in this block, so it has ended before the routing is judged and
        // before the editor opens. The mode is thus chosen from the finished routing when the
        // editor is built.
        RigChain::EditBatch batch (chain);
        ASSERT_TRUE (chain.addDeviceNode ("split", { 40.0f, 200.0f }).isNotEmpty());
    }
    ASSERT_FALSE (chain.isRow());

    open();
    EXPECT_TRUE (editor->isGraphMode());
    EXPECT_FALSE (editor->getRowButton().isEnabled());
    EXPECT_EQ (editor->getRowButton().getTooltip(), "The signal path branches: use the graph (the row needs a simple chain)");
    EXPECT_TRUE (editor->getGraphButton().getToggleState());

    const auto size = editor->getBounds();
    // A click on the button of the current mode must not switch it off or resize anything. With
    // the row unavailable, there would be no mode left to fall back to.
    editor->getGraphButton().triggerClick();
    runMessages();
    EXPECT_TRUE (editor->isGraphMode());
    EXPECT_TRUE (editor->getGraphButton().getToggleState());
    EXPECT_EQ (editor->getBounds(), size);

    // Back to a row: the row button is offered again.
    chain.resetRouting();
    // Checked without running messages: the button follows the routing change at once.
    EXPECT_TRUE (editor->getRowButton().isEnabled());
    EXPECT_EQ (editor->getRowButton().getTooltip(), "Signal path as a row: input, pedals, amp, cab, output");
}

// The store lives as long as some editor holds it. Two editors must get the same object, and
// closing one must not take it from the other.
TEST_F (EditorTest, EditorsShareOneAssetStoreUntilTheLastCloses)
{
    open();
    std::unique_ptr<AmpSimEditor> second (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (&editor->assets(), &second->assets());

    // A weak pointer watches the store without keeping it alive. A shared one held here would hide
    // that the last editor releases it.
    std::weak_ptr<RigAssetStore> first = AmpSimEditor::sharedAssetStore();
    processor.editorBeingDeleted (second.get());
    second.reset();
    // The fixture's editor is still open and holds the store.
    EXPECT_FALSE (first.expired());
    close();
    EXPECT_TRUE (first.expired());

    open();
    // An expired weak pointer never comes back, even if a new store were placed at the old
    // address, so this and the next check together show that a new store was made.
    EXPECT_FALSE (first.lock() != nullptr);
    EXPECT_NE (AmpSimEditor::sharedAssetStore(), nullptr);
}

// The changes arrive within one turn of the message loop and are gathered into a single rebuild,
// which the build counter shows.
TEST_F (EditorTest, ABurstOfModelChangesRebuildsTheDeviceViewsOnce)
{
    open();
    // The device whose model changes has to be the selected one, since its panel is the one
    // expected to be there afterwards.
    ASSERT_EQ (chain.selectedDevice(), "amp");
    auto* model = processor.valueTreeState().getParameter ("amp.model");
    ASSERT_NE (model, nullptr);
    const int before = editor->deviceViewBuilds();

    // Runs through 0, 0.25, 0.5, 0.75 and 1 four times. Neighbouring values differ, so the burst
    // is not made of repeats that could be dropped as no change.
    for (int i = 0; i < 20; ++i)
        model->setValueNotifyingHost ((float) (i % 5) / 4.0f);
    runMessages();

    // The count is compared with the one taken before the burst, because opening the editor has
    // built views already.
    EXPECT_EQ (editor->deviceViewBuilds(), before + 1);
    EXPECT_NE (editor->getPanelView(), nullptr);
}

TEST_F (EditorTest, TheCabinetThumbnailFollowsItsModel)
{
    open();
    auto* cab = dynamic_cast<CabModule*> (chain.findModule ("cab"));
    ASSERT_NE (cab, nullptr);
    auto* model = processor.valueTreeState().getParameter ("cab.model");
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (model);
    ASSERT_NE (ranged, nullptr);
    const auto& cabinets = cab->cabinets();
    ASSERT_GE (cabinets.size(), 2u);

    // The first, second and last cabinet; with just two in the catalogue the last two entries are
    // the same index.
    for (const int index : { 0, 1, (int) cabinets.size() - 1 })
    {
        // setValueNotifyingHost() takes 0 to 1, so the index is converted through the parameter's
        // own range. The asset is asked for right afterwards, without a turn of the message loop.
        ranged->setValueNotifyingHost (ranged->convertTo0to1 ((float) index));
        EXPECT_EQ (editor->thumbnailAsset ("cab"), "cab-thumb/" + cabinets[(size_t) index].id) << index;
    }

    // A raw value beyond the catalogue shows the last cabinet.
    processor.valueTreeState().getParameterAsValue ("cab.model") = (float) cabinets.size() + 5.0f;
    EXPECT_EQ (editor->thumbnailAsset ("cab"), "cab-thumb/" + cabinets.back().id);

    auto* amp = dynamic_cast<AmpModule*> (chain.findModule ("amp"));
    EXPECT_EQ (editor->thumbnailAsset ("amp"), "amp-thumb/" + amp->modelAt (amp->modelIndex()).id);
    // A device without a thumbnail answers with an empty name.
    EXPECT_EQ (editor->thumbnailAsset ("input"), "");
}

// keyPressed() returns true when the editor used the key and false when it passes it on, so each
// step checks the return value as well as the view state. The crumbs are numbered from 0 for the
// rig: 1 is the device, 2 the view, 3 the section and 4 the part.
TEST_F (EditorTest, EscapeWalksBackWithTheBreadcrumbAtEachStep)
{
    open();
    auto* amp = dynamic_cast<AmpModule*> (chain.findModule ("amp"));
    const auto ampName = amp->modelAt (amp->modelIndex()).name;
    const juce::KeyPress escape (juce::KeyPress::escapeKey);

    EXPECT_FALSE (editor->keyPressed (escape)); // the rig passes Esc on
    editor->getOpenDeviceButton().triggerClick();
    runMessages();
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    EXPECT_TRUE (editor->getDeviceBar().isVisible());
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().joinIntoString ("|"), "Rig|" + ampName + "|Front panel");
    EXPECT_FALSE (editor->getOpenDeviceButton().isVisible());

    // Opening the same device again changes nothing; its circuit opens once.
    editor->openDevice ("amp", false);
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    EXPECT_TRUE (editor->getDeviceBar().getCircuitTab().isEnabled());
    EXPECT_EQ (editor->getDeviceBar().getCircuitTab().getTooltip(),
               "Circuit: the parts inside the device; change them while you play");
    editor->openDevice ("amp", true);
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::circuit);
    auto* view = editor->getCircuitView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getDeviceId(), "amp");
    editor->openDevice ("amp", true);
    // The same pointer means the open circuit was kept. A rebuilt view would lose its selection
    // and scale.
    EXPECT_EQ (editor->getCircuitView(), view);
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().joinIntoString ("|"), "Rig|" + ampName + "|Circuit");

    // In the circuit: the first Esc clears the selection, the next goes to the front panel.
    const auto& part = view->getDescription().parts.front();
    const auto* section = view->getDescription().findSection (part.sectionId);
    ASSERT_NE (section, nullptr);
    view->selectPart (part.id);
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().joinIntoString ("|"),
               "Rig|" + ampName + "|Circuit|" + section->title + "|" + part.symbol);
    editor->navigateTo (3); // the section's crumb keeps the section, drops the part
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().joinIntoString ("|"), "Rig|" + ampName + "|Circuit|" + section->title);
    // Only the section is selected at this point, and clearing it still uses up one Esc before the
    // view is left.
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::circuit);
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().joinIntoString ("|"), "Rig|" + ampName + "|Circuit");
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    // From here on the pointer to the view and the references to its part and section must not be
    // used, as they belong to the circuit view that has just been left.
    EXPECT_EQ (editor->getCircuitView(), nullptr);

    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::rig);
    EXPECT_FALSE (editor->getDeviceBar().isVisible());
    EXPECT_TRUE (editor->getOpenDeviceButton().isVisible());
    EXPECT_FALSE (editor->keyPressed (escape));

    // A breadcrumb click on "Rig" and Esc with a modifier.
    editor->openDevice ("cab", false);
    EXPECT_EQ (chain.selectedDevice(), "cab");
    // Esc with Shift is not taken, so the front panel is still open when the breadcrumb is tried
    // next.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    editor->navigateTo (0);
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::rig);

    // The input never opens.
    editor->openDevice ("input", false);
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::rig);
}

TEST_F (EditorTest, TheCircuitTabOfAPedalAndOfADigitalEffect)
{
    open();
    editor->openDevice ("overdrive", true);
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::circuit);
    auto* view = editor->getCircuitView();
    ASSERT_NE (view, nullptr);
    EXPECT_TRUE (view->isVisible());
    // The view starts directly below the device bar, which is shown whenever a device is open.
    EXPECT_EQ (view->getBounds().getY(), DeviceBar::height);
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().joinIntoString ("|"), "Rig|" + view->getDescription().title + "|Circuit");

    editor->openDevice ("delay", true);
    // The view is fetched again because another device has another one; the old pointer is not to
    // be used after the switch.
    view = editor->getCircuitView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getDeviceId(), "delay");
    // For a digital effect the third crumb reads differently from the "Circuit" of a pedal.
    EXPECT_EQ (editor->getDeviceBar().getCrumbs().getReference (2), "Function blocks");

    // Ctrl + wheel outwards at the smallest scale leaves for the front panel, after the callback
    auto& canvas = view->getCanvas();
    // A factor this small drives the canvas to its lower limit, so the following wheel step cannot
    // zoom out any further and counts as leaving.
    canvas.zoomBy (0.01f);
    juce::MouseWheelDetails out {};
    out.deltaY = -0.5f;
    canvas.mouseWheelMove (test::mouseAt (canvas, { 50, 50 }, juce::ModifierKeys::ctrlModifier), out);
    // The state is unchanged right after the call. Leaving at once would remove the canvas while
    // its own wheel callback is still running.
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::circuit);
    runMessages();
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    EXPECT_EQ (editor->getCircuitView(), nullptr);
}

TEST_F (EditorTest, DoubleClickInTheChainViewOpensTheSelectedDevice)
{
    open();
    auto& view = editor->getChainView();
    auto* tile = view.findTile ("overdrive");
    ASSERT_NE (tile, nullptr);

    // The click goes straight to the tile and selects the device. The double click is then given
    // to the editor, with the tile as the component where it happened.
    tile->mouseDown (test::mouseAt (*tile, { 40.0f, 30.0f }));
    tile->mouseUp (test::mouseAt (*tile, { 40.0f, 30.0f }));
    EXPECT_EQ (chain.selectedDevice(), "overdrive");
    editor->mouseDoubleClick (test::mouseAt (*tile, { 40.0f, 30.0f }));
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    // Back to the rig, so that the next double click has to open the front panel itself and does
    // not find it already open.
    editor->showRig();

    // An empty part of the view opens the selected device as well.
    editor->mouseDoubleClick (test::mouseAt (view, { (float) view.getWidth() - 4.0f, 4.0f }));
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
}

TEST_F (EditorTest, TheRoutingViewsRequestIsDeferredAndCtrlWheelMovesFromTheFrontPanel)
{
    open();
    editor->getGraphButton().triggerClick();
    runMessages();
    // Calls the callback as the routing view would on a double click.
    editor->getRoutingView().onOpenDevice ("delay");
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::rig); // not inside the view's own callback
    runMessages();
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    EXPECT_EQ (chain.selectedDevice(), "delay");

    // The position stays the same for every step, so only the direction, the size and the Ctrl key
    // decide what happens.
    auto wheel = [this] (float dy, bool ctrl)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = dy;
        editor->mouseWheelMove (test::mouseAt (*editor, { 450.0f, 300.0f }, ctrl ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys()),
                                details);
    };
    wheel (-0.3f, false); // without Ctrl the wheel scrolls
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    wheel (0.005f, true); // too small a step
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    wheel (0.3f, true); // up opens the circuit
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::circuit);
    ASSERT_NE (editor->getCircuitView(), nullptr);
    EXPECT_EQ (editor->getCircuitView()->getDeviceId(), "delay");

    // Returns from the circuit to the front panel of the same device, so that the downward step
    // has the rig as its next level.
    editor->openDevice ("delay", false);
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    wheel (-0.3f, true); // down leaves for the rig
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::rig);
}

TEST_F (EditorTest, HiddenNavigationIsImmediateAndShownNavigationZoomsFromTheTile)
{
    open();
    // By default an editor that is not on screen changes views without an animation.
    editor->openDevice ("amp", false);
    EXPECT_FALSE (editor->getZoomTransition().isRunning());
    editor->showRig();

    // Lets the transition run although no window is shown; otherwise there would be nothing to
    // observe here.
    editor->setAnimateWhenHidden (true);
    // Measured while the rig is on screen. Both directions are compared with this one rectangle,
    // so zooming out has to aim where zooming in began.
    const auto tile = boundsInEditor (*editor->getChainView().findTile ("delay"));
    const auto body = editor->getViewport().getBounds();
    editor->openDevice ("delay", false);
    auto& zoom = editor->getZoomTransition();
    EXPECT_TRUE (zoom.isRunning());
    EXPECT_EQ (zoom.getBounds(), body); // the area the old view covered
    // The transition lies below the header, so its own coordinates are the editor's less
    // headerHeight: a tile at y = headerHeight + 10 is at y = 10 there.
    EXPECT_EQ (zoom.getTarget(), tile.translated (0, -AmpSimEditor::headerHeight).toFloat());
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel); // the views changed at once

    // Zooming out aims at the tile in the rig view; a device without a tile at the centre.
    editor->showRig();
    EXPECT_EQ (zoom.getTarget(), tile.translated (0, -AmpSimEditor::headerHeight).toFloat());
    // Cancelling ends the animation at once and hides the overlay, which would otherwise cover the
    // views beneath it.
    zoom.cancel();
    EXPECT_FALSE (zoom.isRunning());
    EXPECT_FALSE (zoom.isVisible());
}

TEST_F (EditorTest, OnlyTheProgramShowsTooltips)
{
    open();
    EXPECT_FALSE (editor->hasTooltipWindow());
    close();

    // Creating a JUCEApplication registers it as the running application, which is how the editor
    // can tell a program of its own from a plug-in in a host. The overrides exist only because the
    // base class demands them.
    struct Program : juce::JUCEApplication
    {
        const juce::String getApplicationName() override { return "Quarn Rig"; }
        const juce::String getApplicationVersion() override { return "1.0.0"; }
        void initialise (const juce::String&) override {}
        void shutdown() override {}
    };
    // The application is made while no editor is open, so the second editor sees it from its
    // construction on.
    auto program = std::make_unique<Program>();
    open();
    EXPECT_TRUE (editor->hasTooltipWindow());
    // Closed by hand because the application object goes at the end of this test, before the
    // fixture closes its editor.
    close();
}

// The choice is written to the settings and read when an editor is built. Texts already on screen
// therefore keep the old language, while the message confirming the choice uses the new one.
TEST_F (EditorTest, TheLanguageChoiceIsSavedAndTakesEffectInTheNextWindow)
{
    processor.setTranslations (products::productTranslations ({ products::rigProductTable() })); // as the plug-in entry does
    open();
    auto& box = editor->getLanguageBox();
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "English");
    EXPECT_EQ (box.getItemText (1), "Deutsch");

    // The combo box notifies asynchronously, so the settings are written only once messages have
    // run. Id 1 is English, id 2 German.
    box.setSelectedId (2);
    runMessages();
    EXPECT_EQ (products::storedLanguage (products::settingsFile()), products::Language::german);
    EXPECT_EQ (editor->getLanguageMessage(),
               "Sprache gespeichert. Sie gilt für alle Quarn-Programme, sobald deren Fenster das nächste Mal geöffnet wird.");
    EXPECT_EQ (editor->getOpenDeviceButton().getButtonText(), "Open device"); // texts on screen stay

    close();
    open();
    EXPECT_EQ (editor->getLanguageBox().getSelectedId(), 2);
    EXPECT_EQ (editor->getOpenDeviceButton().getButtonText(), juce::String::fromUTF8 ("Gerät öffnen"));

    // Apart from checking the way back, this leaves English as the stored language when the test
    // ends.
    editor->getLanguageBox().setSelectedId (1);
    runMessages();
    EXPECT_EQ (products::storedLanguage (products::settingsFile()), products::Language::english);
    EXPECT_EQ (editor->getLanguageMessage(), "Language saved. It applies to all Quarn programs the next time their window opens.");
}

// The header's input meter (60 x 40 px) shows the level played into the rig as a bar.
TEST_F (EditorTest, TheInputMeterShowsTheLevelAsABar)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Four blocks make 1024 samples of a sine of about 439 Hz at 48 kHz with a peak of 0.25, or
    // about -12 dB. The phase runs on over the blocks, as block 1 starts at sample 256; a restart
    // would put a jump into each block.
    for (int block = 0; block < 4; ++block)
    {
        // The buffer is filled anew for each block because processBlock() writes its output over
        // the input.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.0575f * (float) (block * 256 + i)));
        processor.processBlock (buffer, midi);
    }
    open();
    auto& meter = editor->getInputMeter();
    // Updated by hand, so that the test does not depend on when the meter's timer fires.
    meter.update();
    const float level = meter.level();
    // The level must lie well inside the scale, so that the bar is long enough to find and still
    // shorter than the well.
    ASSERT_GT (level, -40.0f);
    ASSERT_LT (level, -1.0f);

    const auto area = boundsInEditor (meter);
    EXPECT_EQ (area.getHeight(), 40);
    const auto shot = test::render (*editor);
    test::saveScreenshot (shot.getClippedImage ({ 0, 0, editor->getWidth(), 40 }), "editor-header");
    // The bar is found by the colour the meter uses for this level, and only inside the meter's
    // own area, where no other part of the header can match.
    const auto bar = test::boundsOfColour (shot, plugins::ui::Meter::levelColour (level), 6, area);
    ASSERT_TRUE (bar.has_value()) << "no bar in the input meter at " << level << " dB";
    const auto well = plugins::ui::Meter::geometry (plugins::ui::Meter::Kind::level, area.withZeroOrigin(), level).well;
    // The scale runs from -60 dB to 0 dB in a straight line: at -15 dB the bar fills 45 / 60, or
    // three quarters, of the well. Three pixels are allowed for rounding and soft edges.
    EXPECT_NEAR (bar->getWidth(), (level + 60.0f) / 60.0f * well.getWidth(), 3.0f);
    EXPECT_GE (bar->getHeight(), 4);
    processor.releaseResources();
}

TEST_F (EditorTest, Screenshots)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    open();
    editor->getInputMeter().update(); // what its first timer tick shows
    test::screenshot (*editor, "editor-rig-row");

    editor->getGraphButton().triggerClick();
    runMessages();
    test::screenshot (*editor, "editor-rig-graph");

    editor->getRowButton().triggerClick();
    editor->openDevice ("amp", false);
    test::screenshot (*editor, "editor-front-panel");
}

// The editor in German, its header and the amplifier's front panel.
TEST (EditorInGerman, Screenshots)
{
    // Installed before the editor is built, since its texts are looked up at that time.
    products::installTranslations (products::Language::german, products::productTranslations ({ products::rigProductTable() }));
    {
        // The inner block ends the editor and the processor before the language is switched back.
        // The editor is declared last and so is destroyed first.
        test::ScopedPluginLookAndFeel lookAndFeel;
        AmpSimProcessor processor;
        std::unique_ptr<AmpSimEditor> editor (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->getInputMeter().update();
        test::screenshot (*editor, "editor-rig-row-de");
        editor->openDevice ("amp", false);
        test::screenshot (*editor, "editor-front-panel-de");
        processor.editorBeingDeleted (editor.get());
    }
    // The installed translations are shared by the whole process, so later tests would find German
    // texts without this.
    products::installTranslations (products::Language::english, {});
}

} // namespace
} // namespace quarn::ampsim
