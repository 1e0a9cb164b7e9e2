/*
 * Shows one device of the rig as a schematic, lets the user change its parts and, for an amp, its
 * blocks, and keeps the undo history. The description comes from the unfinished amp, the editable
 * circuit or a digital effect's panel, and refresh() hands it on only when its signature has
 * changed. Edits sit in a bracket: pushHistory() captures the state, the circuit is changed and
 * rebuilt, then afterChange() drops a capture that turned out needless, saves and redraws. A timer
 * rebuilds the circuit, feeds the glow and polls for changes made elsewhere. The canvas holds the
 * selection, and the inspector is filled from it.
 */
#include "ampsim/circuitviews/CircuitView.h"

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitChain.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/amps/SchematicBuilder.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/CircuitViewPalette.h"
#include "ampsim/circuitviews/CircuitViewInspector.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

#include <cmath>

namespace quarn::ampsim
{
namespace
{
using plugins::ui::IconButton;
using plugins::ui::UiColours;
namespace icons = plugins::ui::icons;

constexpr int timerHz = 30;
/** Ticks a status message stays: 7 s. */
constexpr int statusTicks = 210;
/** The description is taken again every this many ticks (5 times a second). */
constexpr int refreshTicks = 6;

// Shared by setFactoryCompare() and defaultStatus(), so the line reads the same whichever of them
// wrote it.
juce::String compareStatus()
{
    return TRANS ("A/B: you hear the factory circuit. Your changes are kept.");
}

juce::Path mirrored (juce::Path path)
{
    // Maps x to 1 - x, so 0.2 becomes 0.8: an icon drawn between 0 and 1 stays in that range.
    path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (1.0f, 0.0f));
    return path;
}

/** The content signature of a description: what, when unchanged, leaves the screen as it is.
    Values carry nine significant digits, so that picofarads count as much as megohms. */
juce::String signatureOf (const schematic::Description& d)
{
    juce::String s;
    s << d.title << "|" << d.subtitle << "|" << (int) d.parts.size() << "|" << d.note << "|";
    for (const auto& section : d.sections)
        s << section.id << " ";
    for (const auto& part : d.parts)
    {
        s << "|" << juce::String::formatted ("%.9g", part.value);
        // For a digital effect the first choice is the control's current value as text. Without
        // it, a knob turned on the front panel would not change the signature.
        if (! part.choices.isEmpty())
            s << part.choices[0];
    }
    return s;
}

GlowMap glowOf (const ProbeLevels& levels)
{
    GlowMap glow;
    for (const auto& [id, level] : levels)
        glow[id] = { level.level, level.drive };
    return glow;
}
} // namespace

// Decides whether a history step is worth keeping: pushHistory() and afterChange() both drop a
// capture that equals its neighbour. A new field of the snapshot must be compared here too, or
// changes to it alone would be lost from the history.
bool CircuitView::Snapshot::operator== (const Snapshot& other) const
{
    return edits == other.edits && ampText == other.ampText && unfinishedAmp == other.unfinishedAmp
           && modelValue == other.modelValue;
}

// The circuit is null for a device without an editable one. The view then only displays: history,
// compare, reset and value changes all return early.
CircuitView::CircuitView (AmpSimProcessor& p, juce::String id)
    : processor (p),
      deviceId (std::move (id)),
      circuit (p.editableCircuit (deviceId)),
      inspector (std::make_unique<Inspector>()),
      ampDocument ("quarn.amp-circuit", ampCircuitCatalogue(), nullptr)
{
    const auto make = [this] (Tool which, juce::Path icon, const char* tip, bool toggles = false)
    { tools[(size_t) which] = std::make_unique<IconButton> (std::move (icon), TRANS (tip), toggles); };
    make (Tool::compare, icons::compare(), "A/B: play the factory circuit to compare (your changes stay)", true);
    make (Tool::undo, icons::undo(), "Undo the last change to the circuit");
    make (Tool::redo, mirrored (icons::undo()), "Redo");
    make (Tool::reset, icons::reset(), "Reset the whole circuit of this device to factory");
    make (Tool::save, icons::save(), "Save the rig with this modified circuit as your own preset");
    make (Tool::fit, icons::fit(), "Show the whole circuit");
    make (Tool::zoomIn, icons::zoom (true), "Zoom in (Ctrl + wheel)");
    make (Tool::zoomOut, icons::zoom (false), "Zoom out (Ctrl + wheel)");
    make (Tool::emptyAmp, icons::chassis(),
          "Start from zero: an empty chassis with only input and speaker output (undo brings the amp back)");
    make (Tool::remove, icons::trash(), "Remove the selected block from the amp");
    make (Tool::ampFiles, icons::folder(), "Amp files: open or save your own amp as a file (opens the board view)");

    addAndMakeVisible (canvas);
    addAndMakeVisible (*inspector);
    // Counts on the order of the enum: the tools for every device have values up to zoomOut, and
    // those for amps alone are added below.
    for (size_t i = 0; i <= (size_t) Tool::zoomOut; ++i)
        addAndMakeVisible (*tools[i]);

    // From here on a palette that is not null is the sign that the device is an amp. Layout, keys,
    // snapshots and tool states all test for it.
    if (dynamic_cast<AmpModule*> (processor.rigChain().findModule (deviceId)) != nullptr)
    {
        palette = std::make_unique<Palette>();
        addAndMakeVisible (*palette);
        for (auto which : { Tool::emptyAmp, Tool::remove, Tool::ampFiles })
            addAndMakeVisible (tool (which));

        tool (Tool::ampFiles).onClick = [this]
        {
            if (onAmpFilesRequested)
                onAmpFilesRequested();
        };
        palette->onPick = [this] (const juce::String& kind)
        {
            // Picking the kind that is already being placed puts it down again, so the entry works
            // as a toggle. Starting a drag begins a placement in any case.
            if (kind == placingKind)
                cancelPlacement();
            else
                beginPlacement (kind);
        };
        palette->onDragStart = [this] (const juce::String& kind) { beginPlacement (kind); };
        palette->onUnavailable = [this] (const juce::String& text) { setStatus (text, true); };
        tool (Tool::emptyAmp).onClick = [this] { startEmptyAmp(); };
        tool (Tool::remove).onClick = [this] { removeSelected(); };

        // A click supplies just the place, and the kind is the one picked before. A drop brings
        // both with it.
        canvas.onPlaceClicked = [this] (const juce::String& place) { insertBlock (placingKind, place); };
        canvas.onBlockDropped = [this] (const juce::String& kind, const juce::String& place) { insertBlock (kind, place); };
        canvas.placesForMove = [this] (const juce::String& section) { return beginMove (section); };
        canvas.onSectionMoved = [this] (const juce::String& section, const juce::String& place) { moveBlock (section, place); };
        canvas.onMoveEnded = [this] { cancelPlacement(); };

        // The starting value against which the timer notices that another model was chosen.
        modelValue = currentModelValue();
        const auto& stored = processor.unfinishedAmpJson;
        // The processor keeps an unfinished amp as text, so it survives closing this view. If the
        // text cannot be loaded, the view starts with the amp that plays.
        if (stored.isNotEmpty() && ampDocument.loadJson (stored))
            unfinishedAmp = true;
    }

    // Probing supplies the levels the timer passes to the canvas. It runs as long as the view
    // exists, and the destructor switches it off.
    if (circuit != nullptr)
        circuit->setProbing (true);

    statusLabel.setFont (plugins::ui::makeFont (12.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (UiColours::textDim));
    statusLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (statusLabel);

    tool (Tool::compare).onClick = [this] { setFactoryCompare (tool (Tool::compare).getToggleState()); };
    tool (Tool::undo).onClick = [this] { undo(); };
    tool (Tool::redo).onClick = [this] { redo(); };
    tool (Tool::reset).onClick = [this] { resetCircuit(); };
    tool (Tool::save).onClick = [this]
    {
        if (onSaveRequested)
            onSaveRequested();
    };
    tool (Tool::fit).onClick = [this] { canvas.zoomToFit(); };
    // The two factors are reciprocals, 1.25 x 0.8 = 1, so one step in and one step out lead back
    // to the same size.
    tool (Tool::zoomIn).onClick = [this] { canvas.zoomBy (1.25f); };
    tool (Tool::zoomOut).onClick = [this] { canvas.zoomBy (0.8f); };

    canvas.onZoomOutPastMinimum = [this] (const juce::MouseEvent&, const juce::MouseWheelDetails&)
    {
        if (onZoomedOutFully)
            onZoomedOutFully();
    };
    canvas.onSelectionChanged = [this] (const juce::String& part, const juce::String& section)
    {
        inspector->showPart (getDescription(), part, section);
        updateControls();
        if (onSelectionChanged)
            onSelectionChanged();
    };

    // A whole drag is one undo step: the state is captured when it starts, the live values in
    // between add nothing, and afterChange() closes it.
    inspector->onDragStart = [this] { pushHistory(); };
    inspector->onLiveValue = [this] (double value) { setLiveValue (value); };
    inspector->onDragEnd = [this] { afterChange(); };
    inspector->onApplyValue = [this] (double value) { applyPartValue (value); };
    inspector->onResetPart = [this] { resetSelectedPart(); };
    inspector->onSelectPart = [this] (const juce::String& partId) { selectPart (partId); };
    inspector->onMessage = [this] (const juce::String& text) { setStatus (text, true); };

    // Comparing is a state of the circuit, not of this view, so it can already be on when the view
    // opens.
    if (circuit != nullptr)
        tool (Tool::compare).setToggleState (circuit->isFactoryCompare(), juce::dontSendNotification);

    setWantsKeyboardFocus (true);
    // This must precede the two calls below, which read the description it gives to the canvas.
    // The timer starts last, once there is something to refresh.
    refresh();
    inspector->showPart (getDescription(), {}, {});
    updateControls();
    startTimerHz (timerHz);
}

CircuitView::~CircuitView()
{
    stopTimer();
    if (circuit != nullptr)
        circuit->setProbing (false);
}

float CircuitView::currentModelValue() const
{
    if (auto* parameter = processor.valueTreeState().getParameter (modelParameterId()))
        return parameter->getValue();
    // NaN equals nothing, not even itself, so a missing parameter is never taken for an unchanged
    // model.
    return std::numeric_limits<float>::quiet_NaN();
}

juce::String CircuitView::getSelectedSectionTitle() const
{
    if (const auto* section = getDescription().findSection (selectedSectionId()))
        return section->title;
    return {};
}

juce::String CircuitView::getSelectedPartName() const
{
    if (const auto* part = getDescription().findPart (getSelectedPartId()))
        return part->symbol;
    return {};
}

// An unknown or empty id clears the selection; handleEscape() uses that. The inspector is then
// filled from what the canvas holds, not from the argument.
void CircuitView::selectSection (const juce::String& sectionId)
{
    const bool found = getDescription().findSection (sectionId) != nullptr;
    canvas.setSelection ({}, found ? sectionId : juce::String());
    inspector->showPart (getDescription(), {}, selectedSectionId());
    updateControls();
    if (onSelectionChanged)
        onSelectionChanged();
}

// Selecting a part also selects the section it sits in, so a selected section alone does not mean
// that no part is selected. An unknown id clears both.
void CircuitView::selectPart (const juce::String& partId)
{
    const auto* part = getDescription().findPart (partId);
    canvas.setSelection (part != nullptr ? part->id : juce::String(), part != nullptr ? part->sectionId : juce::String());
    canvas.scrollToPart (partId);
    inspector->showPart (getDescription(), getSelectedPartId(), selectedSectionId());
    updateControls();
    if (onSelectionChanged)
        onSelectionChanged();
}

// Escape works in steps: the first press ends a placement, the next clears the selection. False
// means there was nothing to leave, so the caller can use the key itself.
bool CircuitView::handleEscape()
{
    if (placingKind.isNotEmpty())
    {
        cancelPlacement();
        return true;
    }
    if (getSelectedPartId().isEmpty() && selectedSectionId().isEmpty())
        return false;
    selectSection ({});
    return true;
}

void CircuitView::setFactoryCompare (bool on)
{
    if (circuit == nullptr)
        return;
    circuit->setFactoryCompare (on);
    // Rebuilt at once, so the switch does not wait for the next timer tick.
    circuit->rebuildNow();
    tool (Tool::compare).setToggleState (on, juce::dontSendNotification);
    setStatus (on ? compareStatus() : juce::String(), false);
    // A countdown of zero means no expiry. The compare text thus stays for as long as comparing is
    // on, as it is also the default status then.
    if (on)
        statusCountdown = 0;
    updateControls();
}

bool CircuitView::isFactoryCompare() const
{
    return circuit != nullptr && circuit->isFactoryCompare();
}

void CircuitView::resetCircuit()
{
    if (circuit == nullptr)
        return;
    // An unfinished amp is discarded on its own, and the part changes of the amp that plays are
    // kept. Resetting those takes a second call.
    if (unfinishedAmp)
    {
        // Captured while the flag is still set; otherwise the snapshot would hold the playing amp
        // and undo could not bring the unfinished one back.
        pushHistory();
        cancelPlacement();
        unfinishedAmp = false;
        processor.unfinishedAmpJson = {};
        canvas.setSelection ({}, {});
        afterChange();
        // Only now does the canvas have the description of the amp that plays, so the fit comes
        // after afterChange().
        canvas.fitHeight();
        setStatus (TRANS ("Unfinished amp discarded. Undo brings it back."), false);
        return;
    }
    pushHistory();
    circuit->resetAllParts();
    circuit->rebuildNow();
    afterChange();
    setStatus (TRANS ("Circuit reset to factory. Undo brings your changes back."), false);
}

// The text for when no message is running, in order of rank: the comparison, the description's
// note, nothing for a real circuit model, and the subtitle for a digital effect.
juce::String CircuitView::defaultStatus() const
{
    if (isFactoryCompare())
        return compareStatus();
    const auto& d = getDescription();
    if (d.note.isNotEmpty())
        return d.note;
    if (d.hasCircuitModel)
        return {};
    return d.subtitle;
}

// Empty text means "back to the default", and isError then has no effect. Any other text starts
// the countdown that timerCallback() runs down.
void CircuitView::setStatus (const juce::String& text, bool isError)
{
    statusLabel.setColour (juce::Label::textColourId,
                           juce::Colour (isError && text.isNotEmpty() ? UiColours::changed : UiColours::textDim));
    if (text.isNotEmpty())
    {
        statusLabel.setText (text, juce::dontSendNotification);
        statusCountdown = statusTicks;
    }
    else
    {
        statusLabel.setText (defaultStatus(), juce::dontSendNotification);
        statusCountdown = 0;
    }
}

void CircuitView::showInspectorSelection()
{
    inspector->showPart (getDescription(), getSelectedPartId(), selectedSectionId());
}

void CircuitView::refresh()
{
    auto description = currentDescription();
    auto next = signatureOf (description);
    // The first call and calls after signature.clear() always get past this, because a computed
    // signature contains separators and is never empty.
    if (next == signature)
        return;
    signature = std::move (next);
    canvas.setDescription (std::move (description));
    showInspectorSelection();

    juce::String sections;
    for (const auto& section : getDescription().sections)
        sections << section.id << " ";
    // The palette depends on which blocks exist, not on their values, so turning a part does not
    // update it.
    if (sections != sectionList)
    {
        sectionList = sections;
        updatePalette();
    }
    updateControls();
}

schematic::Description CircuitView::currentDescription()
{
    if (unfinishedAmp)
    {
        const auto model = buildAmpModel (ampDocument);
        auto d = schematic::schematicFor (model, 0, false);
        d.title = ampDocument.getName();
        // Sections without a node in the document are left out, so the board shows just the blocks
        // the user has placed.
        std::erase_if (d.sections, [this] (const auto& s) { return nodeOfSection (ampDocument, s.id).isEmpty(); });
        d.note = TRANS ("Not playable yet. You still hear the last complete amp.");
        const auto problems = validateAmpCircuit (ampDocument);
        // Only the first problem is named, so the user is given one thing to do at a time.
        if (! problems.empty())
            d.note << " " << problems.front().message;
        for (auto& part : d.parts)
        {
            // Both values come from the same model, so no part appears as changed from factory.
            // The parts are locked as well, since their edits apply to the circuit that plays.
            if (part.getter)
                part.value = part.factoryValue = part.getter (model);
            part.editable = false;
            part.note = TRANS ("Finish the amp first: parts can be changed as soon as it plays.");
        }
        return d;
    }
    if (circuit != nullptr)
        return circuit->describeCircuit();
    if (auto* device = processor.rigChain().findModule (deviceId))
        return describeDigitalEffect (*device, processor.valueTreeState());
    return {};
}

void CircuitView::updateControls()
{
    const bool edited = circuit != nullptr && circuit->hasEdits();
    const bool comparing = circuit != nullptr && circuit->isFactoryCompare();
    // Comparing counts as well, so that the compare button cannot become disabled while it is
    // still needed to switch back.
    const bool editing = edited || comparing;

    tool (Tool::compare).setEnabled (editing);
    tool (Tool::undo).setEnabled (! undoList.empty());
    tool (Tool::redo).setEnabled (! redoList.empty());
    tool (Tool::reset).setEnabled (edited || unfinishedAmp);
    tool (Tool::save).setEnabled (circuit != nullptr);

    if (palette != nullptr)
    {
        const auto& section = selectedSectionId();
        // The input, the load and sections whose id begins with "drv" must stay in the amp. For a
        // section "drv1" the button is therefore off, and its tooltip asks for another choice.
        const bool removable = section.isNotEmpty() && section != "in" && section != "load" && ! section.startsWith ("drv");
        tool (Tool::remove).setEnabled (removable);
        tool (Tool::remove).setTooltip (removable ? TRANS ("Remove the selected block from the amp")
                                                  : TRANS ("Remove a block: click its board first"));
    }

    tool (Tool::compare).setTooltip (editing ? TRANS ("A/B: play the factory circuit to compare (your changes stay)")
                                             : TRANS ("A/B compare: change a part first"));
    tool (Tool::reset).setTooltip (unfinishedAmp ? TRANS ("Discard the unfinished amp and go back to the amp that plays")
                                   : edited      ? TRANS ("Reset the whole circuit of this device to factory")
                                                 : TRANS ("Nothing changed: the circuit is as from the factory"));

    // The default text depends on the state handled above, so it is written again, but not over a
    // message whose time is still running.
    if (statusCountdown == 0)
        setStatus ({}, false);
}

void CircuitView::applyPartValue (double value)
{
    if (circuit == nullptr || getSelectedPartId().isEmpty())
        return;
    // Captured before it is known whether the value will be accepted. If setPart() refuses it and
    // the edits stay as they were, afterChange() takes the capture away again.
    pushHistory();
    const auto result = circuit->setPart (getSelectedPartId(), value);
    if (result)
    {
        circuit->rebuildNow();
        setStatus ({}, false);
    }
    else
    {
        setStatus (juce::String (result.message()), true);
    }
    // The error text survives this call, because its countdown is running and updateControls()
    // then leaves the line alone.
    afterChange();
}

// Runs for every step of a drag, so it neither touches the history nor saves; the drag's start and
// end do that. The refresh is immediate instead of waiting up to six ticks.
void CircuitView::setLiveValue (double value)
{
    if (circuit == nullptr || getSelectedPartId().isEmpty())
        return;
    const auto result = circuit->setPart (getSelectedPartId(), value);
    if (result)
    {
        circuit->rebuildNow();
        refresh();
    }
    else
    {
        setStatus (juce::String (result.message()), true);
    }
}

void CircuitView::resetSelectedPart()
{
    if (circuit == nullptr || getSelectedPartId().isEmpty())
        return;
    pushHistory();
    circuit->resetPart (getSelectedPartId());
    circuit->rebuildNow();
    afterChange();
}

// The part edits are captured for any circuit, the other fields for an amp alone. The text comes
// from the document on the board: the unfinished one, or the one in the processor.
CircuitView::Snapshot CircuitView::captureSnapshot() const
{
    Snapshot s;
    if (circuit != nullptr)
        s.edits = circuit->edits();
    if (palette != nullptr)
    {
        s.unfinishedAmp = unfinishedAmp;
        s.ampText = unfinishedAmp ? ampDocument.toJson() : processor.ampCircuit().toJson();
        s.modelValue = currentModelValue();
    }
    return s;
}

// Must be called before the change. A capture equal to the newest entry is not added twice, and
// the redo list is emptied because its steps no longer follow from the state about to arise.
void CircuitView::pushHistory()
{
    if (circuit == nullptr)
        return;
    auto capture = captureSnapshot();
    if (undoList.empty() || undoList.back() != capture)
        undoList.push_back (std::move (capture));
    redoList.clear();
}

void CircuitView::afterChange()
{
    if (circuit == nullptr)
        return;
    // If the state is the same as before, the step is removed: a part dragged from 100 to 150 and
    // back to 100 leaves no undo that does nothing.
    if (! undoList.empty() && undoList.back() == captureSnapshot())
        undoList.pop_back();
    processor.saveCircuitEdits();
    // The signature covers values and sections but not, for example, factory values or whether a
    // part is editable. Clearing it forces a redraw that shows those too.
    signature.clear();
    refresh();
    updateControls();
}

// Undo and redo are the same step with the lists swapped. With A and B in the undo list and C on
// screen, undo puts C in the redo list, restores B and leaves A.
void CircuitView::stepHistory (std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (circuit == nullptr || from.empty())
        return;
    cancelPlacement();
    to.push_back (captureSnapshot());
    // A copy, not a reference: pop_back() destroys the entry before it is restored.
    const auto snapshot = from.back();
    from.pop_back();
    restoreSnapshot (snapshot);
}

void CircuitView::undo()
{
    stepHistory (undoList, redoList);
}

void CircuitView::redo()
{
    stepHistory (redoList, undoList);
}

void CircuitView::restoreSnapshot (const Snapshot& snapshot)
{
    if (circuit == nullptr)
        return;
    if (auto* amp = ampModule(); amp != nullptr && palette != nullptr)
    {
        unfinishedAmp = snapshot.unfinishedAmp;
        processor.unfinishedAmpJson = snapshot.unfinishedAmp ? snapshot.ampText : juce::String();
        if (snapshot.unfinishedAmp)
            (void) ampDocument.loadJson (snapshot.ampText);
        if (auto* parameter = processor.valueTreeState().getParameter (modelParameterId()))
            parameter->setValueNotifyingHost (snapshot.modelValue);
        // Taken after the parameter has been set. With the old value the timer would see a model
        // change and throw away the unfinished amp just restored.
        modelValue = currentModelValue();
        // The processor's amp document is loaded again only if the custom model is the one playing
        // and its text differs, so undoing a mere part change does not apply the amp anew.
        if (! snapshot.unfinishedAmp && amp->playingModelIndex() == amp->customModelIndex()
            && snapshot.ampText != processor.ampCircuit().toJson())
            if (processor.ampCircuit().loadJson (snapshot.ampText))
                (void) processor.applyAmpCircuit();
    }
    // Part edits follow the model and the amp circuit, since they belong to the amp those two
    // determine.
    circuit->setEdits (snapshot.edits);
    circuit->rebuildNow();
    processor.saveCircuitEdits();
    signature.clear();
    refresh();
    updateControls();
}

void CircuitView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (UiColours::background));
    g.setColour (juce::Colour (UiColours::surface));
    // The same 34 pixels that resized() reserves for the toolbar; the border is the lowest row of
    // that strip.
    g.fillRect (0, 0, getWidth(), std::min (getHeight(), 34));
    g.setColour (juce::Colour (UiColours::border));
    g.fillRect (0, 33, getWidth(), 1);
}

void CircuitView::resized()
{
    auto bounds = getLocalBounds();
    auto row = bounds.removeFromTop (std::min (bounds.getHeight(), 34)).reduced (8, 3);

    const auto left = [&row] (juce::Component& c, int gap)
    {
        c.setBounds (row.removeFromLeft (28));
        row.removeFromLeft (gap);
    };
    left (tool (Tool::compare), 10);
    left (tool (Tool::undo), 2);
    left (tool (Tool::redo), 10);
    left (tool (Tool::reset), 2);
    left (tool (Tool::save), 2);
    if (palette != nullptr)
    {
        row.removeFromLeft (8);
        left (tool (Tool::emptyAmp), 2);
        left (tool (Tool::remove), 2);
        left (tool (Tool::ampFiles), 0);
    }
    const auto right = [&row] (juce::Component& c)
    {
        c.setBounds (row.removeFromRight (28));
        row.removeFromRight (2);
    };
    // Taken from the right edge inwards, so on screen the order is fit, zoom out, zoom in.
    right (tool (Tool::zoomIn));
    right (tool (Tool::zoomOut));
    right (tool (Tool::fit));
    statusLabel.setBounds (row.reduced (8, 0));

    if (palette != nullptr)
        palette->setBounds (bounds.removeFromLeft (std::min (156, bounds.getWidth())));
    // At most half of what the palette leaves: an amp view 600 wide has 444 left and gives the
    // inspector 222. The full 310 are reached once 620 are left.
    inspector->setBounds (bounds.removeFromRight (std::min (bounds.getWidth() / 2, 310)));
    // The circuit is fitted when the canvas first gets a width. Later resizes keep the zoom the
    // user has chosen.
    const bool firstLayout = canvas.getWidth() == 0;
    canvas.setBounds (bounds);
    if (firstLayout && canvas.getWidth() > 0)
        canvas.fitHeight();
}

bool CircuitView::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        // Delete works on blocks of an amp. A selected part also has its section selected, so the
        // part must be ruled out or the key would remove the whole block around it.
        if (palette != nullptr && getSelectedPartId().isEmpty() && selectedSectionId().isNotEmpty())
        {
            removeSelected();
            return true;
        }
        return false;
    }
    const auto mods = key.getModifiers();
    if (mods.isCommandDown())
    {
        // Lower case, so that the comparison holds whether the key code arrives as "Z" or "z";
        // shift is read from the modifiers instead.
        const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
        if (c == 'z' && ! mods.isShiftDown())
        {
            undo();
            return true;
        }
        if ((c == 'z' && mods.isShiftDown()) || c == 'y')
        {
            redo();
            return true;
        }
    }
    return false;
}

void CircuitView::timerCallback()
{
    if (circuit != nullptr)
    {
        circuit->rebuildNow();
        canvas.setLevels (glowOf (circuit->probeLevels()));
    }
    if (unfinishedAmp)
    {
        const float now = currentModelValue();
        // A model chosen elsewhere, in the rig for instance, ends the unfinished amp. Clearing the
        // signature makes the next refresh draw the amp that plays, at most six ticks or 0.2 s
        // later.
        if (! (now == modelValue))
        {
            unfinishedAmp = false;
            processor.unfinishedAmpJson = {};
            signature.clear();
        }
    }
    if (++tickCount % refreshTicks == 0)
        refresh();
    // The countdown is lowered only while it is above zero, so the default text returns once, 210
    // ticks after the message, and a status without expiry stays untouched.
    if (statusCountdown > 0 && --statusCountdown == 0)
        setStatus ({}, false);
}

// Turns the front panel of an effect into a schematic: an input, one block for each panel section
// that has parameters, and an output. The parts are for reading only and are rebuilt with every
// call, so their texts follow the controls.
schematic::Description describeDigitalEffect (Module& device, juce::AudioProcessorValueTreeState& state)
{
    schematic::Description d;
    d.title = device.info().name;
    d.subtitle = TRANS ("Digital effect: function blocks, no circuit model");
    d.hasCircuitModel = false;

    const auto addEnd = [&d] (const char* id, const juce::String& title)
    {
        schematic::Section s;
        s.id = id;
        s.kind = schematic::SectionKind::input;
        s.title = title;
        d.sections.push_back (std::move (s));
    };
    addEnd ("in", TRANS ("Input"));

    const auto panel = device.describe();
    for (size_t i = 0; i < panel.sections.size(); ++i)
    {
        const auto& panelSection = panel.sections[i];
        schematic::Section block;
        // The number is the section's position in the panel, so a section left out makes a gap:
        // block0, block2. The ids of the other blocks do not depend on it.
        block.id = "block" + juce::String ((int) i);
        block.kind = schematic::SectionKind::computed;
        block.title = panelSection.title.isNotEmpty() ? panelSection.title : device.info().name;
        block.subtitle = TRANS ("computed digitally");

        for (const auto& control : panelSection.controls)
        {
            if (control.kind != plugins::ui::ControlKind::parameter)
                continue;
            // The control's id is also the parameter's id. A control without such a parameter has
            // no value to show and is skipped.
            auto* parameter = state.getParameter (control.id);
            if (parameter == nullptr)
                continue;

            schematic::Part part;
            part.id = control.id;
            part.sectionId = block.id;
            part.symbol = control.label.isNotEmpty() ? control.label : parameter->getName (40);
            part.label = TRANS ("Control on the front panel");
            part.help = control.help.isNotEmpty() ? control.help
                                                  : TRANS ("A control of this effect. Change it on the front panel.");
            part.note = TRANS ("Not a part: this effect is computed digitally, without an electrical model.");
            part.kind = schematic::Kind::value;
            part.place = schematic::Place::none;
            part.minimum = 0.0;
            part.maximum = 1.0;
            part.editable = false;
            auto valueText = parameter->getCurrentValueAsText();
            if (parameter->getLabel().isNotEmpty())
                valueText << " " << parameter->getLabel();
            // The value text is the part's single choice. Help and refusals get an empty entry
            // each, so the three lists keep the same length.
            part.choices.add (valueText);
            part.choiceHelp.add ({});
            part.refusals.add ({});
            d.parts.push_back (std::move (part));
            // Parts lie in one flat list, and a block holds their positions in it. The index is
            // taken after the push, so the first part gets 0.
            block.parts.push_back ((int) d.parts.size() - 1);
        }
        if (! block.parts.empty())
            d.sections.push_back (std::move (block));
    }

    addEnd ("out", TRANS ("Output"));
    return d;
}

} // namespace quarn::ampsim
