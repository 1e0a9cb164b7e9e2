/*
 * Connects the toolbar, palette, canvas and inspector to one circuit document, and that document
 * to the rig. Edits go to the document, and its value tree reports them back to this view as a
 * listener. A report only sets changedSincePlay and asks for an asynchronous update; that update
 * checks the circuit, refreshes the status line and, in live mode, plays a circuit without
 * problems. Starting points and opened files replace the document's content, after which the name
 * field and selection are reset. All status texts share one label, so the last writer wins.
 */
#include "ampsim/circuitviews/CircuitBuilderView.h"

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/artwork/AssetLibrary.h"
#include "ampsim/ui/RigIcons.h"
#include "plugins/FileReading.h"
#include "plugins/Format.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{
using plugins::ui::UiColours;
namespace shared = plugins::ui::icons;

// Members are built in declaration order, and domain is declared before document, undo and the
// buttons. That is why the initialisers read from the member: the parameter d is already moved
// from. The domain must not be null, and the document and undo manager it returns must outlive the
// view, which keeps references to them.
CircuitBuilderView::CircuitBuilderView (AmpSimProcessor& p, std::unique_ptr<BuilderDomain> d,
                                        const plugins::ui::AssetLibrary& assets)
    : processor (p),
      domain (std::move (d)),
      document (domain->document()),
      undo (domain->undoManager()),
      backButton (shared::back(), TRANS ("Back to the rig")),
      undoButton (shared::undo(), TRANS ("Undo")),
      redoButton (icons::mirrored (shared::undo()), TRANS ("Redo")),
      deleteButton (shared::trash(), TRANS ("Delete the selected component or connection")),
      expertButton (shared::sliders(), TRANS ("Expert view: all component values"), true),
      openButton (shared::folder(), domain->openTooltip()),
      saveButton (shared::save(), domain->saveTooltip()),
      playButton (shared::play(), domain->playTooltip()),
      liveButton (shared::live(), TRANS ("Live: every valid change plays in the rig at once (off: only with the play button)"),
                  true),
      palette (domain->nodeTypes(), assets),
      canvas (document, assets, domain->backgroundAsset()),
      inspector (document)
{
    for (auto* button : { &backButton, &undoButton, &redoButton, &deleteButton, &expertButton, &openButton, &saveButton,
                          &playButton, &liveButton })
        addAndMakeVisible (*button);

    // Live mode is on from the start. Nothing plays yet, because changedSincePlay is still false.
    liveButton.setToggleState (true, juce::dontSendNotification);

    backButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    undoButton.onClick = [this] { undo.undo(); };
    redoButton.onClick = [this] { undo.redo(); };
    deleteButton.onClick = [this] { canvas.deleteSelected(); };
    expertButton.onClick = [this] { inspector.setExpert (expertButton.getToggleState()); };
    openButton.onClick = [this] { openFile(); };
    saveButton.onClick = [this] { saveFile(); };
    playButton.onClick = [this] { play(); };
    // Switching live on catches up with changes made while it was off. It takes the asynchronous
    // route, so the circuit is checked again before it plays.
    liveButton.onClick = [this]
    {
        if (liveButton.getToggleState() && changedSincePlay)
            triggerAsyncUpdate();
    };

    startFromBox.setTextWhenNothingSelected (TRANS ("Start from..."));
    startFromBox.setTooltip (TRANS ("Load a starting point (replaces the board)"));
    // A combo box reserves id 0 for "nothing selected", so ids start at 1: the third starting
    // point has index 2 and id 3. loadStartingPoint() subtracts the 1 again.
    int itemId = 1;
    for (const auto& point : domain->startingPoints())
        startFromBox.addItem (point.name, itemId++);
    startFromBox.onChange = [this] { loadStartingPoint(); };
    addAndMakeVisible (startFromBox);

    nameLabel.setText (TRANS ("Name"), juce::dontSendNotification);
    addAndMakeVisible (nameLabel);

    nameEditor.setText (document.getName(), juce::dontSendNotification);
    nameEditor.setTooltip (TRANS ("Name"));
    nameEditor.onReturnKey = [this] { commitName(); };
    nameEditor.onFocusLost = [this] { commitName(); };
    addAndMakeVisible (nameEditor);

    statusLabel.setFont (plugins::ui::makeFont (12.0f));
    statusLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (statusLabel);

    // The false keeps ownership here: the palette is a member, and the viewport must not delete
    // it. The same holds for the canvas below.
    paletteViewport.setViewedComponent (&palette, false);
    paletteViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (paletteViewport);

    palette.onPick = [this] (const juce::String& type) { pick (type); };
    canvas.nodeSummary = [this] (const juce::String& nodeId) { return domain->nodeSummary (nodeId); };
    canvas.onSelectionChanged = [this] { inspector.setNode (canvas.getSelectedNode()); };

    canvasViewport.setViewedComponent (&canvas, false);
    addAndMakeVisible (canvasViewport);
    addAndMakeVisible (inspector);

    // Listening starts after the set-up above, so none of it counts as a change. The first check
    // therefore has to be called directly.
    document.tree().addListener (this);
    updateStatus();
}

// The document belongs to the processor and lives on, so the view must remove itself as a
// listener. A pending update is cancelled because it would run on a destroyed view.
CircuitBuilderView::~CircuitBuilderView()
{
    cancelPendingUpdate();
    document.tree().removeListener (this);
    chooser.reset();
}

// Status and play -------------------------------------------------------------------

void CircuitBuilderView::setStatus (const juce::String& text, std::optional<juce::uint32> colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    // Without a colour the label keeps its last one, so file messages appear in the colour of the
    // latest check or play.
    if (colour)
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (*colour));
}

void CircuitBuilderView::updateStatus()
{
    // The canvas keeps the list of problems. handleAsyncUpdate() reads it from there after this
    // call, so one update needs one validation.
    canvas.setProblems (domain->validate());
    const auto& problems = canvas.getProblems();

    undoButton.setEnabled (undo.canUndo());
    redoButton.setEnabled (undo.canRedo());

    // An undone rename or a loaded file shows up in the field this way, but text the user is still
    // typing is not overwritten.
    if (document.getName() != nameEditor.getText() && ! nameEditor.hasKeyboardFocus (true))
        nameEditor.setText (document.getName(), juce::dontSendNotification);

    if (! problems.empty())
    {
        // The line has room for one problem: with three it reads "3 problems: ", then the first
        // one's node name and message. A problem whose node is not found gets no prefix.
        const auto& first = problems.front();
        const auto node = document.findNode (first.nodeId);
        const auto prefix = node ? node->name + ": " : juce::String();
        setStatus (formatCount ((int) problems.size(), "{count} problem", "{count} problems") + ": " + prefix
                       + first.message,
                   UiColours::warning);
        return;
    }

    setStatus (isLive() ? TRANS ("Circuit is valid. Live: every change plays in the rig at once.")
                        : TRANS ("Circuit is valid: press play to hear it in the rig."),
               UiColours::good);
}

// Runs for the play button and for live mode. It does no check of its own: the domain's result
// decides. After a failure changedSincePlay stays true, so the next document change, or switching
// live on again, makes another attempt.
void CircuitBuilderView::play()
{
    const auto result = domain->playInRig();

    if (result)
    {
        changedSincePlay = false;
        setStatus (TRANS ("Playing in Quarn Rig."), UiColours::good);
    }
    else
    {
        setStatus (messageText (result.error()), UiColours::warning);
    }
}

// The synchronous notification runs the button's onClick, so switching on by code also plays
// changes that are still waiting. Setting the state it already has does nothing.
void CircuitBuilderView::setLive (bool live) { liveButton.setToggleState (live, juce::sendNotificationSync); }

// Document changes ------------------------------------------------------------------

void CircuitBuilderView::documentChanged()
{
    // One user action can cause many tree notifications. Triggers that arrive before the update
    // runs merge into one, so inserting twenty nodes in one go leads to one check and at most one
    // play.
    changedSincePlay = true;
    triggerAsyncUpdate();
}

void CircuitBuilderView::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { documentChanged(); }

void CircuitBuilderView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { documentChanged(); }

void CircuitBuilderView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { documentChanged(); }

void CircuitBuilderView::handleAsyncUpdate()
{
    // This must come first: it renews the problem list that the condition below reads. If play()
    // follows, its message replaces the one set here.
    updateStatus();

    if (isLive() && changedSincePlay && canvas.getProblems().empty())
        play();
}

// Toolbar actions -------------------------------------------------------------------

void CircuitBuilderView::showReplacedBoard()
{
    // Unlike updateStatus(), this overwrites the field even while it has the focus, since text
    // typed for the old board no longer applies. The selection and the inspector are cleared
    // because they may refer to nodes that are gone.
    nameEditor.setText (document.getName(), juce::dontSendNotification);
    canvas.setSelection ({}, std::nullopt);
    inspector.setNode ({});
}

void CircuitBuilderView::loadStartingPoint()
{
    // Id 0 means that nothing is selected, so there is nothing to load.
    const auto id = startFromBox.getSelectedId();
    if (id <= 0)
        return;

    domain->loadStartingPoint (id - 1);
    showReplacedBoard();
    // Back to "Start from...", so that the same entry can be picked again: the box reports a
    // selection only when it changes. No notification is sent, or this method would be called once
    // more.
    startFromBox.setSelectedId (0, juce::dontSendNotification);
}

// Both the return key and the loss of focus lead here. Once the document holds the text, the
// second call finds no difference and adds no further undo step.
void CircuitBuilderView::commitName()
{
    const auto text = nameEditor.getText();
    if (text == document.getName())
        return;

    // One undo step per rename, not one per keystroke (and no play per keystroke).
    undo.beginNewTransaction (TRANS ("Rename"));
    document.setName (text);
}

// The transaction is opened before the node is added, which makes each insertion an undo step of
// its own. An empty id means that no node was added, and the selection then stays as it is.
void CircuitBuilderView::pick (const juce::String& type)
{
    undo.beginNewTransaction (TRANS ("Insert component"));
    const auto id = document.addNode (type, canvas.placeForNewNode());

    if (id.isNotEmpty())
        canvas.selectNode (id);
}

// Files -----------------------------------------------------------------------------

juce::File CircuitBuilderView::proposedFile() const
{
    // Characters that file names do not allow are removed first, so a circuit called "Lead/Clean"
    // becomes "LeadClean" and not a file in a folder "Lead". The extension is added afterwards and
    // is not affected.
    return domain->userFolder().getChildFile (juce::File::createLegalFileName (document.getName())
                                              + domain->fileExtension());
}

void CircuitBuilderView::openFile()
{
    const auto folder = domain->userFolder();
    if (! folder.isDirectory())
        folder.createDirectory();

    // The chooser is a member because it must exist until the asynchronous dialog has finished. A
    // new dialog replaces the previous chooser.
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Open"), folder, "*" + domain->fileExtension(), true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<CircuitBuilderView> (this)] (const juce::FileChooser& fc)
                          {
                              // The view may have been destroyed while the dialog was open, hence
                              // the safe pointer. An empty file means that the user cancelled.
                              const auto file = fc.getResult();
                              if (safe != nullptr && file != juce::File())
                                  (void) safe->openFromFile (file);
                          });
}

void CircuitBuilderView::saveFile()
{
    const auto folder = domain->userFolder();
    if (! folder.isDirectory())
        folder.createDirectory();

    chooser = std::make_unique<juce::FileChooser> (TRANS ("Save"), proposedFile(), "*" + domain->fileExtension(), true);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<CircuitBuilderView> (this)] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              if (safe != nullptr && file != juce::File())
                                  (void) safe->saveToFile (file);
                          });
}

Result<void> CircuitBuilderView::openFromFile (const juce::File& file)
{
    // The lambda gathers every way to fail into one result, so the status line is written in one
    // place below.
    const auto loaded = [&]() -> Result<void>
    {
        // Checked before reading so that the user learns the real reason. A file of exactly
        // 4,194,304 bytes passes; one byte more is refused.
        if (plugins::isRegularFile (file) && file.getSize() > maximumFileBytes)
            return makeError (ErrorCode::invalidInput, TRANS ("The file is too large to be a circuit"));

        const auto bytes = plugins::readRegularFile (file, (size_t) maximumFileBytes);
        if (! bytes)
            return makeError (ErrorCode::ioFailed, formatPlaceholders (TRANS ("The file {file} could not be read"),
                                                                       { { "file", file.getFileName() } }));

        return document.loadJson (juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()));
    }();

    if (! loaded)
        setStatus (messageText (loaded.error()), std::nullopt);

    // Runs after a failed load too: the name field returns to the document's name and the
    // selection is cleared in both cases.
    showReplacedBoard();
    return loaded;
}

Result<void> CircuitBuilderView::saveToFile (const juce::File& chosen)
{
    // Whatever extension was typed is replaced, so "lead.txt" is written as "lead" with the
    // domain's extension.
    const auto file = chosen.withFileExtension (domain->fileExtension());
    // UTF-8 without byte-order mark; every line end written as CR LF.
    if (file.isDirectory() || ! file.replaceWithText (document.toJson(), false, false, "\r\n"))
    {
        setStatus (TRANS ("Could not save the file."), std::nullopt);
        return makeError (ErrorCode::ioFailed, TRANS ("Could not save the file."));
    }

    setStatus (formatPlaceholders (TRANS ("Saved: {file}"), { { "file", file.getFileName() } }), std::nullopt);
    return {};
}

// Layout ----------------------------------------------------------------------------

void CircuitBuilderView::paint (juce::Graphics& g) { g.fillAll (juce::Colour (UiColours::surface)); }

void CircuitBuilderView::resized()
{
    auto body = getLocalBounds();
    auto header = body.removeFromTop (juce::jmin (body.getHeight(), headerHeight)).reduced (4);

    // Takes at most what is left, so in a narrow window the last controls shrink to nothing
    // instead of leaving the header. Calls that ignore the result are gaps.
    const auto take = [&header] (int width) { return header.removeFromLeft (juce::jmin (width, header.getWidth())); };

    backButton.setBounds (take (28));
    take (8);
    startFromBox.setBounds (take (220));
    take (8);
    for (auto* button : { &undoButton, &redoButton, &deleteButton, &expertButton, &openButton, &saveButton, &playButton,
                          &liveButton })
        button->setBounds (take (28));
    take (8);
    nameLabel.setBounds (take (44));
    nameEditor.setBounds (take (180));
    take (8);
    // The status line gets the remainder. The controls and gaps before it use 728 pixels and the
    // margins 8, so a view 1000 wide leaves it 264.
    statusLabel.setBounds (header);

    paletteViewport.setBounds (body.removeFromLeft (juce::jmin (paletteWidth, body.getWidth())));
    palette.setSize (paletteWidth - paletteViewport.getScrollBarThickness(), palette.preferredHeight());
    // The palette has been served first, then the inspector, and the canvas gets the rest: a view
    // 400 wide gives 200, 200 and 0.
    inspector.setBounds (body.removeFromRight (juce::jmin (inspectorWidth, body.getWidth())));
    canvasViewport.setBounds (body);
    // The canvas fills its viewport but is not made smaller here, so nodes placed on a larger
    // board can still be reached by scrolling.
    canvas.setSize (juce::jmax (canvas.getWidth(), canvasViewport.getWidth()),
                    juce::jmax (canvas.getHeight(), canvasViewport.getHeight()));
}

} // namespace quarn::ampsim
