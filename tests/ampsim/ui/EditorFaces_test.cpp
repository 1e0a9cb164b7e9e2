/*
 * Checks which device face the editor shows and how tall it makes it, using a real processor. The
 * fixture owns the processor, its rig chain and one editor; a test selects a device in the chain
 * or changes a model parameter, then asks the editor for its current face view and compares asset
 * id, bounds or height. Heights depend on the view state as well as the width, so the first test
 * moves between rig and front panel. Face pointers are fetched again after such a change.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimEditor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "support/Screenshots.h"

namespace quarn::ampsim
{
namespace
{
/** The faces the editor of a real processor builds for the selected device. */
struct EditorFaces : ::testing::Test
{
    AmpSimProcessor processor;
    RigChain& chain = processor.rigChain();
    std::unique_ptr<AmpSimEditor> editor;

    EditorFaces()
    {
        // createEditor() returns a plain pointer that the caller owns. ADD_FAILURE records a
        // missing editor but does not stop the test.
        editor.reset (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
        if (editor == nullptr)
            ADD_FAILURE() << "no editor";
    }
    ~EditorFaces() override
    {
        // The processor has to forget the editor before it is destroyed: JUCE's editor destructor
        // asserts that it is no longer the active one.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void select (const juce::String& id)
    {
        chain.selectDevice (id);
        ASSERT_EQ (chain.selectedDevice(), id);
    }
    void setModel (const juce::String& parameterId, int index)
    {
        auto* p = processor.valueTreeState().getParameter (parameterId);
        ASSERT_NE (p, nullptr) << parameterId;
        // The host-facing value runs from 0 to 1, so the model index is converted first; the 30 ms
        // of message loop then let queued updates reach the editor.
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    juce::String faceAsset() const
    {
        auto* face = editor->getFaceView();
        return face != nullptr ? face->assetId() : juce::String ("(none)");
    }
};

TEST_F (EditorFaces, TheSelectedDeviceGetsItsFaceSizedByItsKind)
{
    auto& amp = dynamic_cast<AmpModule&> (*chain.findModule ("amp"));
    select ("amp");
    EXPECT_EQ (faceAsset(), "amp-face/" + amp.modelAt (amp.modelIndex()).id);
    auto* face = editor->getFaceView();
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getParentComponent(), &editor->getContent());
    EXPECT_TRUE (face->isVisible());
    EXPECT_FALSE (face->parts().empty());

    // An amplifier face: the face's height for the width less 32, at most 260 in the rig
    // and 340 in the front panel; 16 px in from each side.
    struct Case
    {
        int width, rig, front;
    };
    // The height is a quarter of the width less 32: (900 - 32) / 4 = 217, and (1200 - 32) / 4 =
    // 292, which the rig cuts to 260. A width of 20 leaves -12 and yields 0.
    for (const auto& c : { Case { 900, 217, 217 }, Case { 1200, 260, 292 }, Case { 1600, 260, 340 }, Case { 20, 0, 0 } })
    {
        EXPECT_EQ (editor->faceHeight (c.width), c.rig) << c.width;
    }
    const int width = editor->getContent().getWidth();
    EXPECT_EQ (face->getBounds().getWidth(), width - 32);
    EXPECT_EQ (face->getX(), 16);
    EXPECT_EQ (face->getHeight(), editor->faceHeight (width));

    editor->openDevice ("amp", false);
    ASSERT_EQ (editor->getViewState(), AmpSimEditor::ViewState::frontPanel);
    face = editor->getFaceView();
    ASSERT_NE (face, nullptr);
    for (const auto& c : { Case { 900, 217, 217 }, Case { 1200, 260, 292 }, Case { 1600, 260, 340 } })
        EXPECT_EQ (editor->faceHeight (c.width), c.front) << c.width;
    editor->showRig();

    // Pedals: 300 px in the rig, 360 in the front panel, whatever the width.
    select ("delay");
    EXPECT_EQ (faceAsset(), "pedal-face/delay");
    EXPECT_EQ (editor->faceHeight (700), 300);
    EXPECT_EQ (editor->faceHeight (1400), 300);
    editor->openDevice ("delay", false);
    EXPECT_EQ (editor->faceHeight (700), 360);
    editor->showRig();

    // A cabinet has no face, only its panel; its content is the smaller for it.
    select ("cab");
    EXPECT_EQ (editor->getFaceView(), nullptr);
    EXPECT_NE (editor->getPanelView(), nullptr);
    EXPECT_EQ (editor->faceHeight (900), 0);
}

TEST_F (EditorFaces, ModelChangesRebuildTheFace)
{
    auto& amp = dynamic_cast<AmpModule&> (*chain.findModule ("amp"));
    select ("amp");
    ASSERT_GE (amp.models().size(), 2u);
    // Index 1 comes first so that the step to 0 is a real change whichever model was loaded at the
    // start.
    for (int index : { 1, 0 })
    {
        setModel (amp.modelParameterId(), index);
        EXPECT_EQ (faceAsset(), "amp-face/" + amp.models()[(size_t) index].id) << index;
    }

    // A circuit pedal's face is the face of its current record.
    auto& pedal = dynamic_cast<CircuitPedalModule&> (*chain.findModule ("overdrive"));
    select ("overdrive");
    const auto& records = pedal.circuitRecords();
    ASSERT_GE (records.size(), 2u);
    for (int index : { 1, 0 })
    {
        setModel (pedal.modelParameterId(), index);
        EXPECT_EQ (faceAsset(), records[(size_t) index].face) << index;
    }
}

TEST_F (EditorFaces, Screenshots)
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    select ("amp");
    editor->resized();
    test::screenshot (*editor, "editor-rig-amp-face");
    select ("vintage-phaser");
    editor->openDevice ("vintage-phaser", false);
    test::screenshot (*editor, "editor-front-panel-pedal-face");
}

} // namespace
} // namespace quarn::ampsim
