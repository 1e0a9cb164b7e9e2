#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

#include "ampsim/circuitviews/BuilderDomain.h"
#include "plugins/Result.h"
#include "plugins/graph/GraphCanvas.h"
#include "plugins/graph/NodeInspector.h"
#include "plugins/graph/NodePalette.h"
#include "plugins/ui/IconButton.h"

namespace quarn::plugins::ui
{
class AssetLibrary;
}

namespace quarn::ampsim
{
class AmpSimProcessor;

/** The board on which an amplifier or a pedal is built from nodes: a toolbar (back,
    starting points, undo, redo, delete, expert view, open, save, play, live, name),
    the node palette, the graph canvas, the node inspector and a status line with the
    checks' result. It edits the processor's document of its domain, opens and saves
    it as a file, and plays it in the rig on request or, in live mode, after every
    change that leaves no problem.

    Message thread only; file dialogs call back on it later. */
class CircuitBuilderView : public juce::Component,
                           public juce::DragAndDropContainer,
                           public juce::ValueTree::Listener,
                           public juce::AsyncUpdater
{
public:
    static constexpr int headerHeight = 36;
    static constexpr int paletteWidth = 200;
    static constexpr int inspectorWidth = 270;
    /** Files larger than this are not opened. */
    static constexpr juce::int64 maximumFileBytes = 4 * 1024 * 1024;

    /** Asked for by the back button; the owner destroys the view later, never inside. */
    std::function<void()> onClose;

    CircuitBuilderView (AmpSimProcessor& processor, std::unique_ptr<BuilderDomain> domain,
                        const plugins::ui::AssetLibrary& assets);
    ~CircuitBuilderView() override;

    /** Checks the document, marks its problems on the board and shows the result. */
    void updateStatus();
    /** Hands the document to the processor to be heard in the rig. */
    void play();

    /** The open and save dialogs (in the domain's folder, created when missing). */
    void openFile();
    void saveFile();

    /** What the dialogs do with the chosen file. Opening reads only a regular file of
        at most maximumFileBytes; anything else leaves the document as it was. Saving
        writes UTF-8 without byte-order mark with CR LF line ends under the domain's
        extension. Both show the outcome in the status line. */
    Result<void> openFromFile (const juce::File& file);
    Result<void> saveToFile (const juce::File& file);

    /** The save dialog's proposal: the document's name made a legal file name, in the
        domain's folder, with its extension. */
    juce::File proposedFile() const;

    plugins::graph::GraphCanvas& getCanvas() noexcept { return canvas; }
    plugins::graph::NodeInspector& getInspector() noexcept { return inspector; }
    plugins::graph::NodePalette& getPalette() noexcept { return palette; }
    BuilderDomain& getDomain() noexcept { return *domain; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    bool isLive() const { return liveButton.getToggleState(); }
    /** Sets the live button as a click would. */
    void setLive (bool live);
    bool hasChangedSincePlay() const noexcept { return changedSincePlay; }

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Viewport& getCanvasViewport() noexcept { return canvasViewport; }
    juce::Viewport& getPaletteViewport() noexcept { return paletteViewport; }

    void paint (juce::Graphics&) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void handleAsyncUpdate() override;

private:
    AmpSimProcessor& processor;
    std::unique_ptr<BuilderDomain> domain;
    plugins::graph::GraphDocument& document;
    juce::UndoManager& undo;

public:
    // The toolbar, in its order (the tooltips come from the domain, made above).
    plugins::ui::IconButton backButton;
    juce::ComboBox startFromBox;
    plugins::ui::IconButton undoButton;
    plugins::ui::IconButton redoButton;
    plugins::ui::IconButton deleteButton;
    plugins::ui::IconButton expertButton;
    plugins::ui::IconButton openButton;
    plugins::ui::IconButton saveButton;
    plugins::ui::IconButton playButton;
    plugins::ui::IconButton liveButton;

private:
    bool changedSincePlay = false;
    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::Label statusLabel;

    plugins::graph::NodePalette palette;
    juce::Viewport paletteViewport;
    plugins::graph::GraphCanvas canvas;
    juce::Viewport canvasViewport;
    plugins::graph::NodeInspector inspector;

    std::unique_ptr<juce::FileChooser> chooser;

    void documentChanged();
    void setStatus (const juce::String& text, std::optional<juce::uint32> colour);
    void loadStartingPoint();
    void commitName();
    void pick (const juce::String& type);
    /** After a board was replaced: the name from the document, nothing selected. */
    void showReplacedBoard();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircuitBuilderView)
};

} // namespace quarn::ampsim
