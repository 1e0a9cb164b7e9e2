/*
 * Drives block-level edits in the schematic view of an amp: finding places, inserting, moving and
 * removing sections, and the unfinished state that an empty chassis starts in. Most edit tests go
 * through AmpRig, which selects a factory amp in a real processor and opens a CircuitView on it,
 * then check two things after an edit: the sections the view describes and the model the processor
 * plays. A view can be replaced while the processor stays, so whatever survives a reopening has to
 * live in the processor. One test builds its own processors to compare rendered sound across a
 * save, and the last drives the palette alone with made-up mouse events.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpCircuitChain.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/CircuitViewPalette.h"
#include "ampsim/circuitviews/CircuitView.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"
#include "support/SettledPlay.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
using Tool = CircuitView::Tool;

/** A processor playing one factory amp (and channel), and a circuit view of the amplifier. */
struct AmpRig
{
    // Declared ahead of the processor, so it is constructed first and destroyed last.
    test::CleanSettings clean;
    AmpSimProcessor processor;
    // Held by pointer so that open() can put a new view on the same, still running processor.
    std::unique_ptr<CircuitView> view;

    // The amp is looked up by its id because the parameter takes a list index. An id that is not
    // in the list leaves the parameter alone, and the check of the playing model then reports it.
    // That check is an EXPECT since the fatal ASSERT forms cannot be used in a constructor.
    explicit AmpRig (const juce::String& modelId, int channel = 0)
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        const auto& models = amp().models();
        for (int i = 0; i < (int) models.size(); ++i)
            if (models[(size_t) i].id == modelId)
                set ("amp.model", (float) i);
        set ("amp.channel", (float) channel);
        // The rebuild is requested directly, so the check below and the view opened after it
        // already see the chosen model and channel.
        amp().rebuildNow();
        EXPECT_EQ (amp().models()[(size_t) amp().playingModelIndex()].id, modelId);
        open();
    }

    ~AmpRig()
    {
        // The view goes before the processor's resources are released, as it was built on that
        // processor.
        view.reset();
        processor.releaseResources();
    }

    // Closes the current view and opens another on the same processor. The reset comes first
    // because a plain assignment would build the new view while the old one still existed.
    // References taken from the earlier view dangle after this call, so a test has to continue
    // with the returned one.
    CircuitView& open()
    {
        view.reset();
        view = std::make_unique<CircuitView> (processor, "amp");
        view->setSize (1720, 520); // wide enough to show a whole amp in the screenshots
        return *view;
    }

    // Needs a rig that has an amp module of this type, as the result of the cast is dereferenced
    // at once.
    AmpModule& amp() { return *dynamic_cast<AmpModule*> (processor.ampModule()); }

    // Takes the value in the parameter's own units, such as 2 for the third channel, and converts
    // it to the 0 to 1 range that the host call expects. The id must name an existing parameter.
    void set (const char* id, float value)
    {
        auto* parameter = processor.valueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    bool playsOwnAmp() { return amp().playingModelIndex() == amp().customModelIndex(); }

    /** Whether a section of the shown schematic holds a part at that place (a cathode follower ...). */
    bool hasPartAt (const juce::String& section, schematic::Place place) const
    {
        for (const auto& p : view->getDescription().parts)
            if (p.sectionId == section && p.place == place)
                return true;
        return false;
    }

    // Keeps the order of the description, so comparing two results checks the order of the
    // sections as well as their names.
    juce::StringArray sectionIds() const
    {
        juce::StringArray ids;
        for (const auto& s : view->getDescription().sections)
            ids.add (s.id);
        return ids;
    }
};

// Works on the document's chain of nodes first and on the offered places afterwards, because
// several chain positions can share one marker.
TEST (AmpBlockEditing, PlaceMarkersLeadToTheNextSectionAndTheLaterIndexWins)
{
    AmpRig rig ("british-800");
    auto& view = *rig.view;
    view.exportAmpToDocument();
    const auto chain = ampChainNodes (view.workingAmpDocument());
    // Index of the first divider in the chain. Requiring more than 0 rules out both "not found"
    // (-1) and a divider with nothing in front of it.
    int divider = -1;
    for (int i = 0; i < (int) chain.size(); ++i)
        if (chain[(size_t) i].type == "divider" && divider < 0)
            divider = i;
    ASSERT_GT (divider, 0);

    // Receives the chain index that belongs to each marker. With the divider at index 4, positions
    // 4 and 5 both resolve to the gain control and 5 is kept. The third position, the end of the
    // chain, has no section behind it and adds no marker, so one remains.
    std::map<juce::String, int> map;
    // in front of the divider and right behind it both lead to the gain control that follows it
    const auto markers = view.placeMarkers (chain, { divider, divider + 1, (int) chain.size() }, map);
    ASSERT_EQ (markers.size(), 1);
    EXPECT_EQ (markers[0], "ch0.gain");
    EXPECT_EQ (map.at ("ch0.gain"), divider + 1);

    // the places offered for a kind have one marker per section
    const auto places = view.beginPlacement ("triode");
    ASSERT_FALSE (places.isEmpty());
    // Removing duplicates from a copy, with case taken into account, must change nothing.
    auto unique = places;
    unique.removeDuplicates (false);
    EXPECT_EQ (unique, places);
    EXPECT_EQ (view.getCanvas().places(), places);
    EXPECT_EQ (view.placingBlockKind(), "triode");
    EXPECT_EQ (view.getStatusText(), "Choose one of the marked places.");
    EXPECT_EQ (view.getPalette()->activeKind(), "triode");

    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    view.getCanvas().mouseMove (quarn::test::mouseAt (view.getCanvas(), view.getCanvas().placeBounds (places[1]).getCentre()));
    quarn::test::screenshot (view, "circuit-view-place-markers");

    // Escape reports that it had something to cancel, and has to clear the markers on the canvas
    // as well as the highlighted palette kind.
    EXPECT_TRUE (view.handleEscape());
    EXPECT_TRUE (view.getCanvas().places().isEmpty());
    EXPECT_TRUE (view.getPalette()->activeKind().isEmpty());

    // a dropped kind other than the one being placed needs a place of its own
    ASSERT_TRUE (view.beginPlacement ("cathode-follower").contains ("ch0.gain"));
    // Asking for the divider's places also makes the divider the kind being placed, so the
    // follower's placement has to be started again before the mismatched insert. That insert is
    // refused because the gain control is a place for a follower but not for a divider. The
    // refusal ends the placement and leaves no undo step.
    EXPECT_FALSE (view.beginPlacement ("divider").contains ("ch0.gain"));
    view.beginPlacement ("cathode-follower");
    EXPECT_FALSE (view.insertBlock ("divider", "ch0.gain"));
    EXPECT_TRUE (view.placingBlockKind().isEmpty());
    EXPECT_TRUE (view.getCanvas().places().isEmpty());
    EXPECT_FALSE (view.canUndo());
}

// Starts from the third channel because the built amp has a single one: the sections named ch2
// must come back as ch0, which would go unnoticed with the first channel.
TEST (AmpBlockEditing, InsertMakesTheAmpOwnAndUndoBringsTheFactoryAmpBack)
{
    AmpRig rig ("plexi-100", 2); // the third channel
    auto& view = *rig.view;
    const auto factoryModel = rig.amp().playingModelIndex();
    const auto before = rig.sectionIds();
    EXPECT_TRUE (before.contains ("ch2.s0"));

    const auto places = view.beginPlacement ("triode");
    ASSERT_FALSE (places.isEmpty());
    ASSERT_TRUE (view.insertBlock ("triode", places[places.size() - 1]));
    EXPECT_TRUE (rig.playsOwnAmp());
    EXPECT_FALSE (view.showsUnfinishedAmp());
    // The built amp is the last model in the list, and only the channel that was shown is carried
    // over into it.
    EXPECT_EQ (rig.amp().models().back().channels.size(), 1u);
    EXPECT_EQ (view.getStatusText(), "This is now your own amp with one channel (model Amp Builder). The factory amp is "
                                     "unchanged; undo takes you back to it.");
    const auto after = rig.sectionIds();
    // Exactly one section more, although the sections were renamed at the same time.
    EXPECT_EQ (after.size(), before.size() + 1);
    EXPECT_TRUE (after.contains ("ch0.s0"));
    EXPECT_FALSE (after.contains ("ch2.s0"));
    // Only the prefix is checked, since the number of the new stage depends on where it was put.
    EXPECT_TRUE (view.selectedSectionId().startsWith ("ch0.s")); // the new stage
    EXPECT_TRUE (view.getCanvas().places().isEmpty());

    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    view.getCanvas().zoomToFit(); // the whole amp, the new stage selected
    quarn::test::screenshot (view, "circuit-view-inserted-stage");

    view.undo();
    // Undo has to restore the playing model along with the schematic. Checking the sections alone
    // would miss a rig that still plays the built amp.
    EXPECT_EQ (rig.amp().playingModelIndex(), factoryModel);
    EXPECT_EQ (rig.sectionIds(), before);
    view.redo();
    EXPECT_TRUE (rig.playsOwnAmp());
    EXPECT_EQ (rig.sectionIds(), after);

    // a second insert into the own amp keeps it own: "complete and plays"
    const auto more = view.beginPlacement ("triode");
    ASSERT_FALSE (more.isEmpty());
    ASSERT_TRUE (view.insertBlock ("triode", more[0]));
    EXPECT_EQ (view.getStatusText(), "The amp is complete and plays.");

    // a place that was not offered changes nothing
    const auto steps = view.undoHistory().size();
    // A refused insert must not leave an empty undo step, hence the comparison of the history's
    // size.
    EXPECT_FALSE (view.insertBlock ("triode", "no-such-section"));
    EXPECT_EQ (view.undoHistory().size(), steps);
}

// Covers blocks attached to a stage: they travel with it when it moves, can be taken off alone,
// and decide what the removal choices list.
TEST (AmpBlockEditing, ATriodeMovesWithItsCathodeFollowerAndRemovalOffersItsParts)
{
    AmpRig rig ("british-800");
    auto& view = *rig.view;
    // Reads the view's current description on each call, so the answer follows the edits made in
    // between.
    const auto followerOf = [&rig] (const juce::String& section) { return rig.hasPartAt (section, schematic::Place::follower); };
    ASSERT_TRUE (followerOf ("ch0.s2"));

    const auto places = view.beginMove ("ch0.s2");
    ASSERT_FALSE (places.isEmpty());
    // The stage's present position is not offered, as moving there would change nothing.
    EXPECT_FALSE (places.contains ("ch0.s2"));
    ASSERT_TRUE (view.moveBlock ("ch0.s2", places[0]));
    EXPECT_TRUE (rig.playsOwnAmp());
    // The stage can have another id after the move, so it is found through the selection, which
    // follows it.
    const auto moved = view.selectedSectionId();
    EXPECT_TRUE (followerOf (moved)) << moved;

    // a stage with a divider in front and a follower behind offers three ways to go
    view.undo();
    // Each list has the whole stage plus one entry per attached block. The second stage has only a
    // divider and the third only a follower, so both give two entries. The first stage has nothing
    // attached and gives an empty list, not a list with one entry.
    EXPECT_EQ (view.removalChoices ("ch0.s1"),
               juce::StringArray ({ "Remove the whole stage", "Remove only the voltage divider" }));
    EXPECT_EQ (view.removalChoices ("ch0.s2"), juce::StringArray ({ "Remove the whole stage", "Remove only the cathode follower" }));
    EXPECT_TRUE (view.removalChoices ("ch0.s0").isEmpty());
    // The index counts attached blocks only, without the "whole stage" entry. The follower is
    // second in the list of choices but has index 0 here.
    ASSERT_TRUE (view.removeAttachedBlock ("ch0.s2", 0));
    EXPECT_FALSE (followerOf ("ch0.s2"));
    EXPECT_TRUE (rig.sectionIds().contains ("ch0.s2"));

    // the remove button follows the selection; the input, the load and driver stages stay
    for (const auto& [section, enabled] : { std::pair { "in", false }, std::pair { "load", false }, std::pair { "drv.s0", false },
                                            std::pair { "ch0.s0", true }, std::pair { "", false } })
    {
        // The first argument, the part, stays empty so that only a section is selected. The empty
        // section in the last case stands for no selection at all. The controls are then refreshed
        // by hand because the button is read straight away.
        view.getCanvas().setSelection ({}, section);
        view.updateControls();
        EXPECT_EQ (view.tool (Tool::remove).isEnabled(), enabled) << section;
    }

    // Delete with only a stage selected removes it; a block that must stay stays
    view.selectSection ("ch0.tone");
    const auto count = rig.sectionIds().size();
    // The key press has to be reported as used, and the section count must drop by exactly one.
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (rig.sectionIds().size(), count - 1) << view.getStatusText();
    EXPECT_FALSE (rig.sectionIds().contains ("ch0.tone"));
    const auto steps = view.undoHistory().size();
    // The refusal is told in the status line and adds nothing to the history.
    EXPECT_FALSE (view.removeBlock ("in"));
    EXPECT_EQ (view.getStatusText(), "This block has to stay: the rest of the amp would not work without it.");
    EXPECT_EQ (view.undoHistory().size(), steps);
}

TEST (AmpBlockEditing, TheRemovalPopupOffersTheWholeStageOrEachAttachedBlock)
{
    AmpRig rig ("british-800");
    auto& view = *rig.view;
    // a divider in front of the stage that drives the cathode follower, dropped while a triode
    // was being placed
    view.beginPlacement ("triode");
    // The divider is accepted although a triode is being placed, because this stage is a valid
    // place for a divider too. The stage now has a block attached on both sides, the only case
    // with three choices.
    ASSERT_TRUE (view.insertBlock ("divider", "ch0.s2"));
    ASSERT_EQ (view.removalChoices ("ch0.s2"), juce::StringArray ({ "Remove the whole stage", "Remove only the voltage divider",
                                                                    "Remove only the cathode follower" }));
    const auto withBoth = rig.sectionIds();
    const auto steps = view.undoHistory().size();

    // The number is a popup result: 0 means closed without a choice, and entries count from 1.
    // With three entries, 1 is the whole stage, 2 the divider and 3 the follower.
    view.removalChosen ("ch0.s2", 0); // dismissed
    EXPECT_EQ (view.undoHistory().size(), steps);
    EXPECT_EQ (view.removalChoices ("ch0.s2").size(), 3);

    view.removalChosen ("ch0.s2", 3);
    EXPECT_EQ (view.removalChoices ("ch0.s2"), juce::StringArray ({ "Remove the whole stage", "Remove only the voltage divider" }));
    EXPECT_FALSE (rig.hasPartAt ("ch0.s2", schematic::Place::follower));
    // Taking off an attached block leaves the list of sections as it was, since the stage itself
    // stays.
    EXPECT_EQ (rig.sectionIds(), withBoth);
    // Puts both attached blocks back, so that the next choice starts from the same three entries.
    view.undo();

    view.removalChosen ("ch0.s2", 2);
    EXPECT_EQ (view.removalChoices ("ch0.s2"), juce::StringArray ({ "Remove the whole stage", "Remove only the cathode follower" }));
    view.undo();

    view.removalChosen ("ch0.s2", 1); // the stage goes with its divider and follower
    EXPECT_EQ (rig.sectionIds().size(), withBoth.size() - 1);
    EXPECT_TRUE (view.selectedSectionId().isEmpty());
    // Stage, divider and follower go in a single undo step.
    EXPECT_EQ (view.undoHistory().size(), steps + 1);
    // Three entries would mean a stage with both a divider and a follower. None may be left, so
    // the attached blocks have not passed to a neighbouring stage.
    for (const auto& section : rig.sectionIds())
        EXPECT_LE (view.removalChoices (section).size(), 2) << section;
}

// Follows an unfinished amp through what can happen to it: closing and reopening the view,
// switching the model, undo and redo, and a reset. Throughout, the rig keeps playing a complete
// amp.
TEST (AmpBlockEditing, AnEmptyChassisWaitsUnfinishedAndUndoBringsTheAmpBack)
{
    AmpRig rig ("blackface-deluxe");
    auto& view = *rig.view;
    const auto factory = rig.sectionIds();
    const auto model = rig.amp().playingModelIndex();
    // The cabinet renders on a thread of its own, which would make a sample-exact comparison
    // depend on timing.
    rig.set ("cab.bypass", 1.0f);
    const auto played = test::playSettled (rig.processor);

    view.startEmptyAmp();
    EXPECT_TRUE (view.showsUnfinishedAmp());
    EXPECT_EQ (rig.amp().playingModelIndex(), model); // it still plays the amp it had
    // Zero differing samples shows that starting an empty chassis does not touch the sound, beyond
    // the model index staying the same.
    EXPECT_EQ (test::differingSamples (played, test::playSettled (rig.processor)), 0u);
    EXPECT_EQ (rig.sectionIds(), juce::StringArray ({ "in", "load" }));
    EXPECT_TRUE (view.getStatusText().startsWith ("Not playable yet. You still hear the last complete amp. "))
        << view.getStatusText();
    EXPECT_TRUE (view.tool (Tool::reset).isEnabled());
    // The palette must agree, kind by kind, with the places found in the same document. A follower
    // is unavailable because the bare chassis has no stage to attach it to.
    for (const auto& item : view.getPalette()->items())
        EXPECT_EQ (item.available, ! ampInsertPlaces (view.workingAmpDocument(), item.kind).empty()) << item.kind;
    EXPECT_FALSE (view.getPalette()->canPlace ("cathode-follower"));
    for (const auto& part : view.getDescription().parts)
        EXPECT_FALSE (part.editable);

    // the unfinished amp survives closing and reopening the tab
    auto& reopened = rig.open();
    // The earlier view is gone by now. The new one can show the unfinished amp only because the
    // processor keeps it.
    EXPECT_TRUE (reopened.showsUnfinishedAmp());
    EXPECT_EQ (rig.sectionIds(), juce::StringArray ({ "in", "load" }));
    EXPECT_FALSE (reopened.canUndo()); // a new view starts without history

    // switching the amp's model drops it
    rig.set ("amp.model", 0.0f);
    // The timer is called by hand, as no message loop runs here to let the view notice the new
    // model.
    for (int i = 0; i < 6; ++i)
        reopened.timerCallback();
    EXPECT_FALSE (reopened.showsUnfinishedAmp());
    EXPECT_TRUE (rig.processor.unfinishedAmpJson.isEmpty());
    // More than the input and the load, so a complete amp is shown again.
    EXPECT_GT (rig.sectionIds().size(), 2);

    // undo after an empty chassis: the factory amp again; redo: the chassis, unfinished
    rig.set ("amp.model", (float) model);
    auto& fresh = rig.open();
    // Starts on a newly opened view with an empty history, so the one undo below leads straight
    // back to the factory amp.
    fresh.startEmptyAmp();
    fresh.undo();
    EXPECT_FALSE (fresh.showsUnfinishedAmp());
    EXPECT_EQ (rig.sectionIds(), factory);
    fresh.redo();
    EXPECT_TRUE (fresh.showsUnfinishedAmp());
    EXPECT_EQ (rig.sectionIds(), juce::StringArray ({ "in", "load" }));
    // Discarding leads to the same factory sections as the undo above, but through a step that can
    // itself be undone.
    fresh.resetCircuit();
    EXPECT_FALSE (fresh.showsUnfinishedAmp());
    EXPECT_EQ (fresh.getStatusText(), "Unfinished amp discarded. Undo brings it back.");
    EXPECT_EQ (rig.sectionIds(), factory);
}

TEST (AmpBlockEditing, ARebuiltAmpPlaysAndIsKeptInTheState)
{
    test::CleanSettings clean;
    // These two outlive the inner scope. The first processor is destroyed before the second is
    // made, so nothing but the saved state passes between them.
    juce::MemoryBlock saved;
    std::vector<float> rebuilt;
    {
        AmpSimProcessor processor;
        processor.valueTreeState().getParameter ("cab.bypass")->setValueNotifyingHost (1.0f);
        const auto before = test::playSettled (processor);

        CircuitView view (processor, "amp");
        const auto places = view.beginPlacement ("triode");
        ASSERT_FALSE (places.isEmpty());
        ASSERT_TRUE (view.insertBlock ("triode", places[0]));
        auto* amp = dynamic_cast<AmpModule*> (processor.ampModule());
        ASSERT_EQ (amp->playingModelIndex(), amp->customModelIndex());

        rebuilt = test::playSettled (processor);
        // Requires more than half of the samples to differ, so a few stray deviations would not
        // pass for a changed circuit.
        EXPECT_GT (test::differingSamples (before, rebuilt), rebuilt.size() / 2);
        // The latency told to the host has to match the chain after the rebuild.
        EXPECT_EQ (processor.getLatencySamples(), processor.rigChain().latencySamples());
        processor.getStateInformation (saved);
        processor.releaseResources();
    }

    AmpSimProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    auto* amp = dynamic_cast<AmpModule*> (restored.ampModule());
    EXPECT_EQ (amp->playingModelIndex(), amp->customModelIndex());
    // The restored rig must reproduce the rebuilt amp sample for sample, which the model index
    // alone would not show.
    EXPECT_EQ (test::differingSamples (rebuilt, test::playSettled (restored)), 0u);
    restored.releaseResources();
}

TEST (CircuitViewPalette, RowPitchAndClicks)
{
    struct Case
    {
        int height, items, pitch;
    };
    // The expected values fit (height - 56) / items, rounded down and held between 30 and 52. 600
    // with 12 items gives 544 / 12 = 45, 400 with 12 would give 28 and becomes 30, and 1000 with
    // 10 would give 94 and becomes 52. No items counts like one: 100 gives 44 in both cases.
    for (const auto& c : { Case { 400, 12, 30 }, Case { 600, 12, 45 }, Case { 1000, 10, 52 }, Case { 100, 0, 44 },
                           Case { 100, 1, 44 }, Case { 60, 1, 30 } })
        EXPECT_EQ (CircuitView::Palette::rowPitch (c.height, c.items), c.pitch) << c.height << " " << c.items;

    CircuitView::Palette palette;
    palette.setSize (156, 400);
    // A reference to the palette's own list, so the positions used below are the ones it laid out.
    const auto& items = palette.items();
    ASSERT_EQ (items.size(), 10u);
    EXPECT_EQ (items.front().kind, "triode");
    // At height 400 ten items have a pitch of 34, so the second row starts at 50 + 34 = 84. Its
    // height is the pitch less 4, and its width is 156 less 6 on each side.
    EXPECT_EQ (items[1].bounds, juce::Rectangle<int> (6, 50 + 34, 144, 30));

    juce::StringArray picks, drags, messages;
    palette.onPick = [&] (const juce::String& k) { picks.add (k); };
    palette.onDragStart = [&] (const juce::String& k) { drags.add (k); };
    palette.onUnavailable = [&] (const juce::String& m) { messages.add (m); };
    const auto centre = [&] (size_t i) { return items[i].bounds.getCentre().toFloat(); };
    const auto press = [&] (juce::Point<float> p) { palette.mouseDown (quarn::test::mouseAt (palette, p)); };
    const auto drag = [&] (juce::Point<float> p) { palette.mouseDrag (quarn::test::mouseAt (palette, p)); };
    const auto release = [&] (juce::Point<float> p) { palette.mouseUp (quarn::test::mouseAt (palette, p)); };

    press (centre (0));
    release (centre (0));
    press (centre (0));
    release (centre (1)); // released on another item: nothing
    EXPECT_EQ (picks.joinIntoString (","), "triode");

    palette.setAvailable ("divider", false);
    const auto divider = (size_t) std::distance (items.begin(), std::find_if (items.begin(), items.end(),
                                                                              [] (const auto& i) { return i.kind == "divider"; }));
    // An unavailable item neither starts a drag, even 20 pixels away, nor counts as a pick. Its
    // release gives the reason instead.
    press (centre (divider));
    drag (centre (divider) + juce::Point<float> (20, 0));
    EXPECT_FALSE (palette.isDragging());
    release (centre (divider));
    EXPECT_EQ (messages.joinIntoString (","), "There is no place for this block in the amp as it is now.");
    // The tooltip depends on the item under the pointer, so the mouse has to move there first.
    // Only its end is compared, as the item's own text comes before the reason.
    palette.mouseMove (quarn::test::mouseAt (palette, centre (divider)));
    EXPECT_TRUE (palette.getTooltip().endsWith ("\n\nThere is no place for this block in the amp as it is now."));

    // Four pixels still count as a click and five start the drag. The drag is announced once.
    press (centre (0));
    drag (centre (0) + juce::Point<float> (4, 0));
    EXPECT_TRUE (drags.isEmpty());
    drag (centre (0) + juce::Point<float> (5, 0));
    EXPECT_EQ (drags.joinIntoString (","), "triode");
    release (centre (0));
    EXPECT_EQ (picks.size(), 1); // a drag is no click
    EXPECT_TRUE (drags.size() == 1 && messages.size() == 1);
}

} // namespace
} // namespace quarn::ampsim
