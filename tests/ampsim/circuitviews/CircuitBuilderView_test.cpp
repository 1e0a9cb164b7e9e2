/*
 * Exercises the circuit builder's window from toolbar to sound, for the pedal and the amp domain.
 * Most tests use one fixture that opens a view on a real processor, changes the document or
 * presses a control, and then calls flush(), because the view and its canvas react to changes
 * asynchronously. In live mode a valid change is then compiled and played, and the processor's
 * compile counters show how often that happened. Later tests save and reopen circuits and compare
 * the rendered sound, switch circuits while an audio thread runs, and inspect screenshots pixel by
 * pixel.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/RigPool.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/CircuitBuilderView.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "plugins/Format.h"
#include "plugins/ui/UiColours.h"
#include "support/AllocationCounter.h"
#include "support/AudioThreadPlayer.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"
#include "support/SignalChecks.h"
#include "support/TestEnvironment.h"

#include <thread>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::EdgeRef;
using plugins::ui::UiColours;

// The store is created on first use and kept until the process ends, so the library returned here
// outlives the views that are given it.
const plugins::ui::AssetLibrary& assets()
{
    static const RigAssetStore store;
    return store.library;
}

/** A builder view on a real processor's pedal or amp document, laid out as the
    editor shows it. */
struct BuilderViewTest : ::testing::Test
{
    // The order matters: the view is declared last and therefore destroyed first, while the
    // processor and the look and feel it uses still exist.
    test::CleanSettings clean;
    test::ScopedPluginLookAndFeel lookAndFeel;
    AmpSimProcessor processor;
    std::unique_ptr<CircuitBuilderView> view;

    void open (bool pedal)
    {
        view = std::make_unique<CircuitBuilderView> (processor, pedal ? makePedalDomain (processor) : makeAmpDomain (processor),
                                                     assets());
        // The expected bounds in the layout test follow from this size.
        view->setSize (1280, 640);
    }

    // Both helpers go through the open view, so after another open() they refer to the other
    // domain's document and history.
    plugins::graph::GraphDocument& doc() { return view->getDomain().document(); }
    juce::UndoManager& undo() { return view->getDomain().undoManager(); }

    /** Lets the view and its canvas see the document's last changes. */
    void flush()
    {
        // Runs pending updates at once instead of waiting for the message loop. The canvas goes
        // first because the status line of the view is checked against the problems the canvas
        // holds.
        view->getCanvas().handleUpdateNowIfNeeded();
        view->handleUpdateNowIfNeeded();
    }

    // Gives the first match in document order, or an empty id when there is no such node.
    juce::String idOfType (const juce::String& type)
    {
        for (const auto& node : doc().nodes())
            if (node.type == type)
                return node.id;
        return {};
    }

    juce::File tempFolder()
    {
        // Under the test process's own HOME: ctest runs the cases of this suite in parallel processes.
        auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("builder-view-test");
        folder.createDirectory();
        return folder;
    }
};

TEST_F (BuilderViewTest, OpensWithTheStatusOfItsDocumentAndTheToolbarOfItsDomain)
{
    for (const bool pedal : { true, false })
    {
        open (pedal);
        const juce::String extension = pedal ? ".quarnpedal" : ".quarnamp";
        EXPECT_TRUE (view->isLive());
        EXPECT_EQ (view->getStatusText(), "Circuit is valid. Live: every change plays in the rig at once.");
        EXPECT_EQ (view->getStatusColour(), juce::Colour (UiColours::good));
        EXPECT_FALSE (view->undoButton.isEnabled());
        EXPECT_FALSE (view->redoButton.isEnabled());
        EXPECT_EQ (view->getNameEditor().getText(), doc().getName());
        EXPECT_EQ (view->startFromBox.getNumItems(), (int) view->getDomain().startingPoints().size());
        // The box works as a menu of actions, so it shows no entry as selected even though a
        // document is open.
        EXPECT_EQ (view->startFromBox.getText(), "");
        EXPECT_TRUE (view->openButton.getTooltip().contains (extension));
        EXPECT_TRUE (view->saveButton.getTooltip().contains (extension));
        EXPECT_EQ (view->proposedFile().getFileExtension(), extension);
        // The palette has one item per node type of the domain, so the two boards differ here.
        EXPECT_EQ (view->getPalette().items().size(), view->getDomain().nodeTypes().size());
        EXPECT_EQ (processor.ampCircuitCompiles() + processor.pedalCircuitCompiles(), 0); // opening plays nothing
    }
}

TEST_F (BuilderViewTest, LayoutOfToolbarPaletteBoardAndInspector)
{
    open (true);
    EXPECT_EQ (view->backButton.getBounds(), juce::Rectangle<int> (4, 4, 28, 28));
    EXPECT_EQ (view->startFromBox.getBounds(), juce::Rectangle<int> (40, 4, 220, 28));
    EXPECT_EQ (view->undoButton.getX(), 268);
    // Seven buttons of 28 pixels come before this one, counted from the undo button: 268 + 196 =
    // 464.
    EXPECT_EQ (view->liveButton.getBounds(), juce::Rectangle<int> (268 + 7 * 28, 4, 28, 28));
    EXPECT_EQ (view->getNameEditor().getBounds(), juce::Rectangle<int> (544, 4, 180, 28));

    // The toolbar takes 36 of the 640 pixels, which leaves 604. Across, the palette's 200, the
    // board's 810 and the inspector's 270 add up to 1280.
    EXPECT_EQ (view->getPaletteViewport().getBounds(), juce::Rectangle<int> (0, 36, 200, 604));
    EXPECT_EQ (view->getPalette().getWidth(), 200 - view->getPaletteViewport().getScrollBarThickness());
    EXPECT_EQ (view->getPalette().getHeight(), view->getPalette().preferredHeight());
    EXPECT_EQ (view->getInspector().getBounds(), juce::Rectangle<int> (1010, 36, 270, 604));
    EXPECT_EQ (view->getCanvasViewport().getBounds(), juce::Rectangle<int> (200, 36, 810, 604));
    EXPECT_GE (view->getCanvas().getWidth(), 810 - view->getCanvasViewport().getScrollBarThickness());

    // A narrow view: widths shrink to what is left, nothing goes negative.
    view->setSize (300, 20);
    // Of 300 pixels the palette takes 200 and the inspector the remaining 100, so the board gets
    // none. The live button would start at 464, past the right edge, and ends up with no width.
    EXPECT_EQ (view->getCanvasViewport().getWidth(), 0);
    EXPECT_EQ (view->getInspector().getWidth(), 100);
    EXPECT_EQ (view->liveButton.getWidth(), 0);
}

TEST_F (BuilderViewTest, StatusCountsProblemsAndNamesTheFirstProblemsNode)
{
    open (true);
    doc().removeNode (idOfType ("output"));
    flush();
    auto problems = view->getCanvas().getProblems();
    ASSERT_FALSE (problems.empty());
    EXPECT_EQ (view->getStatusColour(), juce::Colour (UiColours::warning));
    // The canvas must show what the domain's own validation finds, as playing depends on the same
    // circuit being valid.
    EXPECT_EQ (problems, view->getDomain().validate());

    // A document with no nodes at all: problems of the whole circuit, no node name.
    doc().clear();
    flush();
    problems = view->getCanvas().getProblems();
    ASSERT_FALSE (problems.empty());
    // A problem of the whole circuit has no node id, so the status line goes straight from the
    // count to the message.
    ASSERT_TRUE (problems.front().nodeId.isEmpty());
    EXPECT_EQ (view->getStatusText(), formatCount ((int) problems.size(), "{count} problem", "{count} problems") + ": "
                                          + problems.front().message);

    // One node off the signal path: its name before the message, the count singular or plural.
    loadPedalTemplate (doc(), 0);
    // The added node has no cables, which gives exactly one problem and with it the singular
    // wording.
    const auto stray = doc().addNode ("tremolo", { 600.0f, 40.0f });
    doc().renameNode (stray, "Stray");
    flush();
    problems = view->getCanvas().getProblems();
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_EQ (view->getStatusText(), "1 problem: Stray: " + problems.front().message);

    doc().removeNode (idOfType ("output"));
    flush();
    problems = view->getCanvas().getProblems();
    ASSERT_GE (problems.size(), 2u);
    // The node is looked up again because the first problem may concern no node at all; the name
    // is expected only when one is found.
    const auto first = doc().findNode (problems.front().nodeId);
    EXPECT_EQ (view->getStatusText(), juce::String ((int) problems.size()) + " problems: "
                                          + (first ? first->name + ": " : juce::String()) + problems.front().message);
}

TEST_F (BuilderViewTest, LivePlaysEveryValidChangeOnceAndHoldsBackInvalidOnes)
{
    // The ids are taken while both nodes exist, as the output is removed in the next step.
    open (true);
    const auto output = idOfType ("output");
    const auto input = idOfType ("input");

    // A change that leaves problems does not play.
    doc().removeNode (output);
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 0);
    EXPECT_TRUE (view->hasChangedSincePlay());

    // The change that makes it valid plays once; the next plays again.
    ASSERT_TRUE (undo().undo());
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 1);
    EXPECT_EQ (view->getStatusText(), "Playing in Quarn Rig.");
    EXPECT_EQ (view->getStatusColour(), juce::Colour (UiColours::good));
    EXPECT_FALSE (view->hasChangedSincePlay());
    EXPECT_TRUE (processor.rigChain().stompIds().contains ("custom-pedal"));
    // A second flush without a change must not play again.
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 1);

    // Moving a node alters only its position, yet it counts as a change and plays.
    doc().moveNode (input, { 300.0f, 20.0f });
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 2);

    // Live off: edits update the status only; switching live on plays at once.
    view->setLive (false);
    doc().moveNode (input, { 320.0f, 20.0f });
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 2);
    EXPECT_EQ (view->getStatusText(), "Circuit is valid: press play to hear it in the rig.");
    // The edit made while live was off is still waiting, so switching on plays it. Below, nothing
    // is waiting and the count stays at 3.
    view->setLive (true);
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 3);

    // Switching it on again without a change plays nothing; the play button always plays.
    view->setLive (false);
    view->setLive (true);
    flush();
    EXPECT_EQ (processor.pedalCircuitCompiles(), 3);
    // A triggered click is delivered as a message, so the loop has to run for a moment before its
    // effect can be seen. The same holds for the other buttons clicked in these tests.
    view->playButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor.pedalCircuitCompiles(), 4);
}

TEST_F (BuilderViewTest, StartFromLoadsThePointAndShowsStartFromAgain)
{
    open (true);
    const auto names = pedalTemplateNames();
    const auto anyNode = doc().nodes().front().id;
    // A node is selected first to show that loading another circuit clears the selection and the
    // inspector.
    view->getCanvas().selectNode (anyNode);
    EXPECT_EQ (view->getInspector().getNode(), anyNode);

    // Entries of the box count from 1 and the names from 0, so id 3 is names[2]. Id 0 means no
    // selection, which the box has to return to so that the same entry can be chosen again.
    view->startFromBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (doc().getName(), names[2]);
    EXPECT_EQ (view->startFromBox.getSelectedId(), 0);
    EXPECT_EQ (view->startFromBox.getText(), "");
    EXPECT_EQ (view->getNameEditor().getText(), names[2]);
    EXPECT_TRUE (view->getInspector().getNode().isEmpty());
    EXPECT_TRUE (view->getCanvas().getSelectedNode().isEmpty());
    // Loading a starting point is not an undoable step.
    EXPECT_FALSE (undo().canUndo());

    // The amplifier's first entry is the first model's first channel.
    open (false);
    const auto& amp = *dynamic_cast<AmpModule*> (processor.rigChain().findModule ("amp"));
    view->startFromBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (doc().getName(), amp.models().front().name + " " + amp.models().front().channels.front().name);
    EXPECT_EQ (view->startFromBox.getSelectedId(), 0);
}

TEST_F (BuilderViewTest, TheNameRenamesOnReturnAsOneStepAndFollowsUndo)
{
    open (true);
    const auto original = doc().getName();
    auto& editor = view->getNameEditor();

    // Imitates typing: each text sends a change notification, but nothing has confirmed the name
    // yet.
    for (const auto* typed : { "M", "My", "My fuzz" })
        editor.setText (typed, juce::sendNotificationSync);
    flush();
    EXPECT_EQ (doc().getName(), original); // not on every keystroke
    EXPECT_EQ (processor.pedalCircuitCompiles(), 0);

    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    flush();
    EXPECT_EQ (doc().getName(), "My fuzz");
    EXPECT_EQ (undo().getUndoDescription(), "Rename");
    EXPECT_EQ (processor.pedalCircuitCompiles(), 1); // one play for the rename

    // Leaving the field commits too; the same text again is no step.
    editor.setText ("Fuzz two", juce::sendNotificationSync);
    // Called directly, as the editor never receives real keyboard focus in the test.
    editor.onFocusLost();
    EXPECT_EQ (doc().getName(), "Fuzz two");
    // The text equals the current name and must add no step. The two undos below prove it: they
    // take back the two renames and leave the history empty.
    editor.onFocusLost();

    ASSERT_TRUE (undo().undo());
    flush();
    EXPECT_EQ (editor.getText(), "My fuzz"); // the editor has no focus: it follows
    ASSERT_TRUE (undo().undo());
    flush();
    EXPECT_EQ (editor.getText(), original);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (BuilderViewTest, DoubleClickInsertsBelowTheLowestNodeAsOneStep)
{
    open (true);
    doc().clear();
    flush();
    const auto& items = view->getPalette().items();
    // Finds the palette item of a node type. It throws when there is none, since it has to return
    // a reference and a fatal assertion cannot be used in a function that returns a value.
    const auto itemOf = [&] (const juce::String& type) -> plugins::graph::NodePalette::Item&
    {
        for (const auto& item : items)
            if (item->nodeType().type == type)
                return *item;
        throw std::runtime_error ("no palette item");
    };
    const auto doubleClick = [&] (const juce::String& type)
    {
        auto& item = itemOf (type);
        item.mouseDoubleClick (test::mouseAt (item, { 10.0f, 10.0f }));
        flush();
    };

    doubleClick ("input");
    ASSERT_EQ (doc().nodes().size(), 1u);
    const auto first = doc().nodes().front();
    // On an empty board the first node goes to a fixed spot.
    EXPECT_EQ (juce::Point<float> (first.x, first.y), juce::Point<float> (40.0f, 40.0f));
    EXPECT_EQ (view->getCanvas().getSelectedNode(), first.id);
    EXPECT_EQ (view->getInspector().getNode(), first.id);
    EXPECT_EQ (undo().getUndoDescription(), "Insert component");

    // Moved away from that spot, so the next position can only come from this node.
    doc().moveNode (first.id, { 250.0f, 100.0f });
    doubleClick ("tremolo");
    ASSERT_EQ (doc().nodes().size(), 2u);
    const auto second = doc().nodes().back();
    // The new node takes the x of the lowest node and goes below it: 100 + 84 + 40 = 224.
    EXPECT_EQ (juce::Point<float> (second.x, second.y), juce::Point<float> (250.0f, 100.0f + 84.0f + 40.0f));
    EXPECT_EQ (view->getCanvas().getSelectedNode(), second.id);

    // One undo takes back the insert alone and leaves the moved first node. The redo brings the
    // second node back for the check that follows.
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (doc().nodes().size(), 1u);
    ASSERT_TRUE (undo().redo());

    // The input buffer's maximum is reached: nothing added, the selection stays.
    doubleClick ("input");
    EXPECT_EQ (doc().nodes().size(), 2u);
    EXPECT_EQ (view->getCanvas().getSelectedNode(), second.id);
}

TEST_F (BuilderViewTest, ACableSelectedEmptiesTheInspectorAndDeleteRemovesIt)
{
    open (true);
    const auto edge = doc().edges().front();
    view->getCanvas().selectNode (edge.from);
    EXPECT_EQ (view->getInspector().getNode(), edge.from);
    // A node may show parameter rows, a name field or both, so either is enough here.
    EXPECT_GT (view->getInspector().rowCount() + (view->getInspector().nameEditor().isVisible() ? 1 : 0), 0);

    // An empty node id together with a cable selects the cable alone.
    view->getCanvas().setSelection ({}, edge);
    EXPECT_TRUE (view->getInspector().getNode().isEmpty());
    EXPECT_EQ (view->getInspector().rowCount(), 0);
    EXPECT_TRUE (view->getInspector().hintLabel().isVisible());

    const auto before = doc().edges().size();
    view->deleteButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (doc().edges().size(), before - 1);
    // The undo button is updated with the view, and a disabled button would not react to the click
    // below.
    flush();
    EXPECT_TRUE (view->undoButton.isEnabled());
    view->undoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (doc().edges().size(), before);
}

TEST_F (BuilderViewTest, SavesUtf8WithCrLfUnderTheDomainsExtension)
{
    open (true);
    const auto folder = tempFolder();

    doc().setName ("Fuzz: a/b*c?");
    // Characters that file names cannot hold are dropped, not replaced: colon, slash, asterisk and
    // question mark vanish, and "Fuzz: a/b*c?" becomes "Fuzz abc".
    EXPECT_EQ (view->proposedFile(), AmpSimProcessor::pedalFolder().getChildFile ("Fuzz abc.quarnpedal"));

    // The given extension is replaced by the domain's, so the .json file must not appear.
    ASSERT_TRUE (view->saveToFile (folder.getChildFile ("mine.json")));
    const auto saved = folder.getChildFile ("mine.quarnpedal");
    EXPECT_FALSE (folder.getChildFile ("mine.json").exists());
    EXPECT_EQ (view->getStatusText(), "Saved: mine.quarnpedal");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (saved.loadFileAsData (bytes));
    const auto raw = bytes.toString();
    // A UTF-8 byte-order mark would begin with 0xef.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef); // no byte-order mark
    EXPECT_TRUE (raw.contains ("\r\n"));
    // Once all CR LF pairs are taken out, a CR or LF that is left would be a lone one.
    EXPECT_EQ (raw.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1); // every line end is CR LF
    EXPECT_EQ (juce::JSON::parse (raw).getProperty ("schema", {}).toString(), "quarn.pedal-circuit");

    // A folder that cannot be written: the message, and the status colour kept.
    const auto colour = view->getStatusColour();
    // An ordinary file serves as the parent folder. Writing below it fails whatever rights the
    // user running the test has.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (view->saveToFile (blocker.getChildFile ("inside.quarnpedal")));
    EXPECT_EQ (view->getStatusText(), "Could not save the file.");
    EXPECT_EQ (view->getStatusColour(), colour);
    const auto taken = folder.getChildFile ("taken.quarnpedal");
    ASSERT_TRUE (taken.createDirectory());
    EXPECT_FALSE (view->saveToFile (folder.getChildFile ("taken.json"))); // a folder in the file's place
    folder.deleteRecursively();
}

TEST_F (BuilderViewTest, OpeningRefusesWhatIsNoCircuitOfItsDomainAndChangesNothing)
{
    open (true);
    const auto folder = tempFolder();
    const auto write = [&] (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    };

    // Well-formed and of the right schema, so only its size can be the reason for the refusal. The
    // name alone already has the maximum number of bytes, and the text around it goes beyond that.
    juce::String huge = R"({"schema": "quarn.pedal-circuit", "version": 1, "name": ")";
    huge << juce::String::repeatedString ("x", (int) CircuitBuilderView::maximumFileBytes) << "\"}";

    // One case for each way to fail: broken JSON, the schema of the other domain, too many bytes,
    // no such file, and a folder in place of a file.
    const struct
    {
        juce::File file;
        juce::String message;
    } cases[] {
        { write ("damaged.quarnpedal", "{\"schema\": \"quarn.pedal-cir"), "The file is not a valid circuit (no JSON object)" },
        { write ("foreign.quarnpedal", "{\"schema\": \"quarn.amp-circuit\", \"version\": 1}"),
          "The file is a quarn.amp-circuit, expected quarn.pedal-circuit" },
        { write ("huge.quarnpedal", huge), "The file is too large to be a circuit" },
        { folder.getChildFile ("missing.quarnpedal"), "The file missing.quarnpedal could not be read" },
        { folder, "The file " + folder.getFileName() + " could not be read" },
    };

    // A node is selected so that the loop can show that a refused file still empties the
    // inspector, while the document stays untouched.
    view->getCanvas().selectNode (doc().nodes().front().id);
    const auto before = doc().toJson();
    const auto colour = view->getStatusColour();

    for (const auto& c : cases)
    {
        const auto opened = view->openFromFile (c.file);
        EXPECT_FALSE (opened) << c.file.getFileName();
        EXPECT_EQ (view->getStatusText(), c.message);
        EXPECT_EQ (view->getStatusColour(), colour);
        EXPECT_EQ (doc().toJson(), before) << c.file.getFileName();
        EXPECT_TRUE (view->getInspector().getNode().isEmpty());
    }

    flush();
    // No failed attempt may count as a change that live mode then plays.
    EXPECT_EQ (processor.pedalCircuitCompiles(), 0);
    folder.deleteRecursively();
}

/** Plays a fixed phrase through the processor and returns the left channel. */
std::vector<float> render (AmpSimProcessor& processor)
{
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The fixed seed gives each processor the same input, without which two renders could not be
    // compared sample for sample.
    juce::Random random (7);
    for (int block = 0; block < 48; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // Time runs on across the blocks, so the decaying 110 Hz tone has no jumps. The noise
            // on top stays within 0.0005 either way. In all, 48 blocks of 256 samples make 12288
            // samples, about a quarter of a second.
            const auto t = (double) (block * blockSize + i) / 48000.0;
            const auto s = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) * std::exp (-3.0 * t))
                           + 0.001f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    processor.releaseResources();
    return out;
}

/** The cabinet renders on a thread of its own: left out of the comparison. */
void bypassCabinets (AmpSimProcessor& processor)
{
    // An id that the processor does not have is skipped.
    for (const auto* id : { "cab.bypass", "cab2.bypass" })
        if (auto* bypass = processor.valueTreeState().getParameter (id))
            bypass->setValueNotifyingHost (1.0f);
}

TEST (BuilderFiles, BuiltAmpAndPedalPlayTheSameAfterASaveAndAnOpenInAFreshRig)
{
    test::CleanSettings clean;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("builder-round-trip");
    folder.createDirectory();

    AmpSimProcessor built;
    bypassCabinets (built);
    for (const bool pedal : { false, true })
    {
        CircuitBuilderView view (built, pedal ? makePedalDomain (built) : makeAmpDomain (built), assets());
        // Ids count from 1, so this picks the fourth pedal template and the second amp entry.
        view.startFromBox.setSelectedId (pedal ? 4 : 2, juce::sendNotificationSync);
        view.getCanvas().handleUpdateNowIfNeeded();
        view.handleUpdateNowIfNeeded(); // live: played
        ASSERT_EQ (view.getStatusText(), "Playing in Quarn Rig.");
        // Saved without an extension; the domain adds its own, and the second loop opens the files
        // under those full names.
        ASSERT_TRUE (view.saveToFile (folder.getChildFile (pedal ? "pedal" : "amp")));
    }

    AmpSimProcessor opened;
    bypassCabinets (opened);
    for (const bool pedal : { false, true })
    {
        // The amp comes first and the pedal second, as in the first loop, so both rigs are put
        // together in the same order.
        CircuitBuilderView view (opened, pedal ? makePedalDomain (opened) : makeAmpDomain (opened), assets());
        ASSERT_TRUE (view.openFromFile (folder.getChildFile (pedal ? "pedal.quarnpedal" : "amp.quarnamp")));
        EXPECT_EQ (view.getNameEditor().getText(), view.getDomain().document().getName());
        view.getCanvas().handleUpdateNowIfNeeded();
        view.handleUpdateNowIfNeeded();
        ASSERT_EQ (view.getStatusText(), "Playing in Quarn Rig.");
    }

    // Documents and chain are compared before the sound, so a failure shows whether the file or
    // the playing is at fault.
    EXPECT_EQ (opened.ampCircuit().toJson(), built.ampCircuit().toJson());
    EXPECT_EQ (opened.pedalCircuit().toJson(), built.pedalCircuit().toJson());
    EXPECT_EQ (opened.rigChain().stompIds(), built.rigChain().stompIds());
    EXPECT_TRUE (opened.rigChain().stompIds().contains ("custom-pedal"));
    const auto& amp = *dynamic_cast<AmpModule*> (opened.rigChain().findModule ("amp"));
    EXPECT_EQ (amp.playingModelIndex(), amp.customModelIndex());

    const auto a = render (built);
    const auto b = render (opened);
    ASSERT_EQ (a.size(), b.size());
    double energy = 0.0, difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        energy += (double) a[i] * a[i];
        difference = std::max (difference, (double) std::abs (a[i] - b[i]));
    }
    // Two silent renders would be equal too, so the output must carry some energy before the exact
    // match means anything.
    EXPECT_GT (energy, 1.0e-3); // it plays
    EXPECT_EQ (difference, 0.0);
    folder.deleteRecursively();
}

// Live play while the rig plays: every starting point of both builders, chosen one
// after another, reaches the audio thread through the engines' hand-over; that thread
// never allocates and never hears a bad sample.
TEST (BuilderLivePlay, EveryStartingPointPlaysWhileTheAudioThreadRuns)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::vector<float> noise = test::fullScaleNoise ((std::size_t) blockSize);
    for (auto& x : noise)
        x *= 0.2f;
    // From here on another thread calls the processor until stop(), while this one keeps changing
    // circuits.
    test::AudioThreadPlayer audio (processor, blockSize, std::move (noise), false);

    int played = 0;
    // Pedals come first and amps second. The pedal chosen last therefore stays in the rig while
    // the amps change, and its name can be checked at the end.
    for (const bool pedal : { true, false })
    {
        CircuitBuilderView view (processor, pedal ? makePedalDomain (processor) : makeAmpDomain (processor), assets());
        for (int id = 1; id <= view.startFromBox.getNumItems(); ++id)
        {
            view.startFromBox.setSelectedId (id, juce::sendNotificationSync);
            view.getCanvas().handleUpdateNowIfNeeded();
            view.handleUpdateNowIfNeeded();
            EXPECT_EQ (view.getStatusText(), "Playing in Quarn Rig.") << view.getDomain().document().getName();
            ++played;
            // Lets pending messages run between two choices, while the audio thread goes on.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    const auto lastPedal = pedalTemplateNames()[pedalTemplateNames().size() - 1];
    const auto* custom = dynamic_cast<CustomPedalModule*> (processor.rigChain().findModule ("custom-pedal"));
    ASSERT_NE (custom, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The audio thread has to be stopped before the resources it plays with are released. The
    // counters are read after that, when they no longer change.
    audio.stop();
    processor.releaseResources();

    EXPECT_GT (played, 10);
    // One compile per choice: no choice was skipped and none was compiled twice.
    EXPECT_EQ (processor.pedalCircuitCompiles() + processor.ampCircuitCompiles(), played);
    EXPECT_EQ (custom->program().name, lastPedal);
    // More blocks than choices shows that audio really ran during the switching, without which the
    // two zero counts below would say little.
    EXPECT_GT (audio.blocks(), (std::size_t) played);
    EXPECT_EQ (audio.uncleanBlocks(), 0u);
    EXPECT_EQ (audio.allocations(), 0u);
}

TEST (BuilderWithoutAmplifier, TheStatusLineSaysSoAndNothingPlays)
{
    test::CleanSettings clean;
    auto devices = makeRigDevices();
    // Taken out before the chain is built, so the builder opens on a rig that never had an
    // amplifier.
    std::erase_if (devices, [] (const auto& d) { return dynamic_cast<AmpModule*> (d.get()) != nullptr; });
    AmpSimProcessor processor (std::make_unique<RigChain> (std::move (devices)));

    CircuitBuilderView view (processor, makeAmpDomain (processor), assets());
    EXPECT_EQ (view.startFromBox.getNumItems(), 0);
    // Played directly, as there is no starting point to choose that would trigger it. The refusal
    // shows in the warning colour and nothing is compiled.
    view.play();
    EXPECT_EQ (view.getStatusText(), "The rig has no amplifier to play the built amp.");
    EXPECT_EQ (view.getStatusColour(), juce::Colour (UiColours::warning));
    EXPECT_EQ (processor.ampCircuitCompiles(), 0);
}

TEST_F (BuilderViewTest, ScreenshotsOfBothBoardsWithAProblem)
{
    for (const bool pedal : { true, false })
    {
        open (pedal);
        // The added node has no cables and so becomes the single problem of an otherwise valid
        // circuit.
        const auto stray = doc().addNode (pedal ? "tremolo" : "triode", { 420.0f, 40.0f });
        doc().renameNode (stray, "Stray");
        flush();
        // A different node is selected, so the stray one is drawn with its error frame and not as
        // the selection.
        view->getCanvas().selectNode (doc().nodes().front().id);
        ASSERT_FALSE (view->getCanvas().problemText (stray).isEmpty());

        const auto image = test::screenshot (*view, pedal ? "builder-view-pedal" : "builder-view-amp");
        // The toolbar's buttons start at 4, 4, so this pixel shows the plain background.
        EXPECT_TRUE (test::pixelIs (image, 2, 2, juce::Colour (UiColours::surface)));

        // The stray node's frame in the error colour, on the board.
        const auto box = plugins::graph::GraphCanvas::nodeBounds (*doc().findNode (stray))
                             .toNearestInt()
                             .translated (view->getCanvasViewport().getX(), view->getCanvasViewport().getY());
        // The node's bounds are in board coordinates and were shifted by the viewport's position
        // to match the picture, which holds while the board is not scrolled. Two extra pixels on
        // each side take in the whole frame, and the colour tolerance of 24 allows for smoothed
        // edges.
        EXPECT_GT (test::countPixels (image, juce::Colour (UiColours::error), 24, box.expanded (2)), 100);
        EXPECT_TRUE (view->getStatusText().startsWith ("1 problem: Stray: ")) << view->getStatusText();
    }
}

} // namespace
} // namespace quarn::ampsim
