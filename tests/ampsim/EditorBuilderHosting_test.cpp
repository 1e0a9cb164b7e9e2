/*
 * Drives a real processor's editor through opening, replacing and closing the circuit builder, and
 * checks after a step which views the body holds. The fixture makes a processor and an editor for
 * a test, and the chain reference points into that same processor, so a selection made on the
 * chain reaches the editor. Calls such as openPedalBuilder() and openDevice() take effect before
 * they return. Requests that come out of a view's own callback are queued, so those tests must run
 * the message loop before they look at the body.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimEditor.h"
#include "ampsim/RigPool.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
/** The circuit builder in the body of a real processor's editor. */
struct BuilderHostingTest : ::testing::Test
{
    // Declared first, so it is in place before the processor is constructed and goes after it is
    // destroyed.
    test::CleanSettings clean;
    AmpSimProcessor processor;
    RigChain& chain = processor.rigChain();
    std::unique_ptr<AmpSimEditor> editor;

    void SetUp() override
    {
        // createEditor() hands over ownership, which the unique_ptr takes.
        editor.reset (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The processor must drop its pointer to the active editor before that editor is
        // destroyed. One test also calls this by hand, then SetUp() again.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    static void runMessages (int milliseconds = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    // Needs a chain that holds the custom pedal; the test without that device builds its own
    // processor.
    CustomPedalModule& pedal() { return *dynamic_cast<CustomPedalModule*> (chain.findModule ("custom-pedal")); }

    /** The builder replaces face and panel, in the rig state, below the signal path. */
    void expectBuilderInTheBody (const juce::String& extension)
    {
        auto* builder = editor->getBuilderView();
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_NE (builder, nullptr);
        EXPECT_EQ (builder->getDomain().fileExtension(), extension);
        EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::rig);
        EXPECT_EQ (editor->getFaceView(), nullptr);
        EXPECT_EQ (editor->getPanelView(), nullptr);
        EXPECT_EQ (editor->getCircuitView(), nullptr);
        EXPECT_FALSE (editor->getOpenDeviceButton().isVisible());
        EXPECT_TRUE (builder->isVisible());

        const auto width = editor->getContent().getWidth();
        // The 8 pixels are the gap between strip and builder, 640 the builder's height. With a
        // strip of 100 the builder spans 108 to 748, and 748 is also the content height.
        EXPECT_EQ (editor->contentHeight (width), editor->stripHeight() + 640 + 8);
        EXPECT_EQ (builder->getBounds(), juce::Rectangle<int> (0, editor->stripHeight() + 8, width, 640));
    }

    /** A clicked button of the panel, found by its text. */
    bool clickPanelButton (const juce::String& text)
    {
        auto* panel = editor->getPanelView();
        // Reports failure by its result, because gtest's fatal assertions need a function that
        // returns void.
        if (panel == nullptr)
            return false;

        // A std::function, so that the lambda can call itself by name. The search goes depth first
        // and takes the first button with exactly this text.
        std::function<juce::Button*(juce::Component&)> find = [&] (juce::Component& c) -> juce::Button*
        {
            if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->getButtonText() == text)
                return button;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };
        auto* button = find (*panel);
        if (button == nullptr)
            return false;
        // triggerClick() posts the click instead of running it, so the caller has to dispatch
        // messages before anything happens.
        button->triggerClick();
        return true;
    }
};

TEST_F (BuilderHostingTest, TheCustomPedalsPanelOpensThePedalBuilderAfterItsClickReturned)
{
    chain.selectDevice ("custom-pedal");
    ASSERT_NE (editor->getPanelView(), nullptr);
    ASSERT_TRUE (clickPanelButton ("Effect Builder..."));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // the click itself
    // The click's callback merely queues the opening, since the builder takes the place of the
    // panel whose button is still being handled. This second run delivers that request.
    runMessages();
    expectBuilderInTheBody (".quarnpedal");

    // Selecting another device keeps the builder: only the signal path is refreshed.
    const auto builds = editor->deviceViewBuilds();
    chain.selectDevice ("overdrive");
    EXPECT_NE (editor->getBuilderView(), nullptr);
    EXPECT_EQ (editor->getPanelView(), nullptr);
    EXPECT_EQ (editor->deviceViewBuilds(), builds);

    // The back button: the builder goes only after its callback has returned.
    editor->getBuilderView()->backButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    runMessages();
    EXPECT_EQ (editor->getBuilderView(), nullptr);
    ASSERT_NE (editor->getPanelView(), nullptr);
    // One build makes up for the selection changed meanwhile: face and panel are now made for the
    // overdrive, not for the pedal that was selected when the builder opened.
    EXPECT_EQ (editor->deviceViewBuilds(), builds + 1);
    EXPECT_NE (editor->getFaceView(), nullptr);
    EXPECT_TRUE (editor->getOpenDeviceButton().isVisible());
    const auto width = editor->getContent().getWidth();
    EXPECT_EQ (editor->contentHeight (width),
               editor->stripHeight() + editor->faceHeight (width) + editor->getPanelView()->preferredHeight() + 8);
}

TEST_F (BuilderHostingTest, OpeningFromAFrontPanelReturnsToTheRigAndOpeningADeviceClosesTheBuilder)
{
    // The second argument chooses the view: false opens the front panel, true the circuit.
    editor->openDevice ("amp", false);
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    editor->openAmpBuilder();
    expectBuilderInTheBody (".quarnamp");
    // The builder lives in the rig state, so the bar that belongs to an opened device has to go.
    EXPECT_FALSE (editor->getDeviceBar().isVisible());

    // A second builder replaces the first.
    editor->openPedalBuilder();
    expectBuilderInTheBody (".quarnpedal");

    editor->openDevice ("amp", false);
    EXPECT_EQ (editor->getBuilderView(), nullptr);
    EXPECT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    EXPECT_NE (editor->getPanelView(), nullptr);

    // Another device than the selected one: the selection rebuilds face and panel.
    editor->showRig();
    editor->openPedalBuilder();
    editor->openDevice ("delay", false);
    EXPECT_EQ (editor->getBuilderView(), nullptr);
    // Opening a device also moves the chain's selection to it.
    EXPECT_EQ (chain.selectedDevice(), "delay");
    EXPECT_NE (editor->getPanelView(), nullptr);

    // A device that does not open leaves the builder where it is.
    editor->showRig();
    editor->openPedalBuilder();
    editor->openDevice ("input", false);
    EXPECT_NE (editor->getBuilderView(), nullptr);
}

TEST_F (BuilderHostingTest, TheAmplifiersCircuitAsksForItsFilesAndTheAmpBuilderReplacesIt)
{
    editor->openDevice ("amp", true);
    auto* circuit = editor->getCircuitView();
    ASSERT_NE (circuit, nullptr);
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::circuit);

    // The circuit view that asks is still there while its callback runs.
    circuit->onAmpFilesRequested();
    EXPECT_EQ (editor->getCircuitView(), circuit);
    EXPECT_EQ (editor->getBuilderView(), nullptr);
    // Delivers the queued request. The circuit pointer must not be used after this, as the builder
    // has replaced that view.
    runMessages();
    expectBuilderInTheBody (".quarnamp");

    // And the circuit opens again from the builder, which goes.
    editor->openDevice ("amp", true);
    EXPECT_EQ (editor->getBuilderView(), nullptr);
    EXPECT_NE (editor->getCircuitView(), nullptr);
}

TEST_F (BuilderHostingTest, ALiveChangeInTheHostedAmpBuilderPlaysWithoutRebuildingTheBody)
{
    editor->openAmpBuilder();
    auto& builder = *editor->getBuilderView();
    // The synchronous notification runs the box's change handler inside this call.
    builder.startFromBox.setSelectedId (1, juce::sendNotificationSync);
    // Runs the pending asynchronous updates on the spot, the canvas's before the builder's, so
    // that status text and compile count can be read without the message loop.
    builder.getCanvas().handleUpdateNowIfNeeded();
    builder.handleUpdateNowIfNeeded();
    EXPECT_EQ (builder.getStatusText(), "Playing in Quarn Rig.");
    EXPECT_EQ (processor.ampCircuitCompiles(), 1);

    // The amplifier now plays its built model; the editor hears of the model change.
    runMessages();
    // Comparing addresses shows that the same builder survived, not that an equal one was built
    // again.
    EXPECT_EQ (editor->getBuilderView(), &builder);
    EXPECT_EQ (editor->getPanelView(), nullptr);
}

TEST_F (BuilderHostingTest, TheEditorLeavesNoCallbackBehind)
{
    // The editor installs this callback in a module that outlives it, so it must take it out again
    // when it goes.
    EXPECT_TRUE ((bool) pedal().onOpenEffectBuilder);
    editor->openPedalBuilder();
    TearDown();
    EXPECT_FALSE ((bool) pedal().onOpenEffectBuilder);

    // A request still queued when the editor went does nothing.
    SetUp();
    pedal().onOpenEffectBuilder();
    TearDown();
    // The request is delivered while no editor exists.
    runMessages();
    // Also gives the fixture's own TearDown() an editor to close.
    SetUp();
    EXPECT_EQ (editor->getBuilderView(), nullptr);
}

TEST (BuilderHostingWithoutCustomPedal, TheEditorOpensAndItsPedalBuilderStillWorks)
{
    test::CleanSettings clean;
    auto devices = makeRigDevices();
    std::erase_if (devices, [] (const auto& d) { return dynamic_cast<CustomPedalModule*> (d.get()) != nullptr; });
    // The processor takes over the shortened chain. It is declared before the editor, so the
    // editor is destroyed first.
    AmpSimProcessor processor (std::make_unique<RigChain> (std::move (devices)));
    std::unique_ptr<AmpSimEditor> editor (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->openPedalBuilder();
    EXPECT_NE (editor->getBuilderView(), nullptr);
    processor.editorBeingDeleted (editor.get());
}

TEST_F (BuilderHostingTest, Screenshot)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    editor->openPedalBuilder();
    auto& builder = *editor->getBuilderView();
    auto& doc = builder.getDomain().document();
    const auto stray = doc.addNode ("tremolo", { 240.0f, 40.0f });
    // A known name lets the status text be checked up to the node it blames.
    doc.renameNode (stray, "Stray");
    builder.getCanvas().handleUpdateNowIfNeeded();
    builder.handleUpdateNowIfNeeded();

    const auto image = test::screenshot (*editor, "editor-builder");
    // The builder's own surface between its back button and the start-from box.
    const auto top = editor->getLocalArea (&builder, builder.getLocalBounds()).getY();
    // The point is in the editor's coordinates: a builder whose top is at 108 is probed at y 126.
    EXPECT_TRUE (test::pixelIs (image, 36, top + 18, juce::Colour (plugins::ui::UiColours::surface)));
    EXPECT_TRUE (builder.getStatusText().startsWith ("1 problem: Stray: ")) << builder.getStatusText();
}

} // namespace
} // namespace quarn::ampsim
