#pragma once

#include <JuceHeader.h>

#include "ampsim/EditableCircuit.h"
#include "ampsim/schematic/Schematic.h"
#include "ampsim/circuitviews/SchematicCanvas.h"
#include "plugins/graph/GraphDocument.h"
#include "plugins/ui/IconButton.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quarn::ampsim
{
class AmpSimProcessor;
class AmpModule;
class Module;

/** The function blocks of a device without an electrical model: one block per section of
    its front panel, its parameters as read-only parts showing their current values. */
schematic::Description describeDigitalEffect (Module& device, juce::AudioProcessorValueTreeState& state);

/** The Circuit tab of one device: its schematic on a canvas, the part inspector, for
    amplifiers the block palette, a toolbar with a status line, and an undo history of the
    device's circuit. Every change is saved into the processor's state. Message thread only. */
class CircuitView : public juce::Component,
                    public juce::DragAndDropContainer,
                    private juce::Timer
{
public:
    class Inspector;
    class Palette;

    /** What the history restores: the device's part edits and, for amplifiers, the amp
        document, whether it was unfinished and the model parameter's value (0..1). */
    struct Snapshot
    {
        CircuitEdits edits;
        juce::String ampText;
        bool unfinishedAmp = false;
        float modelValue = 0.0f;

        bool operator== (const Snapshot& other) const;
        bool operator!= (const Snapshot& other) const { return ! (*this == other); }
    };

    /** The toolbar buttons in their order. */
    enum class Tool
    {
        compare,
        undo,
        redo,
        reset,
        save,
        fit,
        zoomIn,
        zoomOut,
        emptyAmp,
        remove,
        ampFiles
    };

    CircuitView (AmpSimProcessor& processor, juce::String deviceId);
    ~CircuitView() override;

    std::function<void()> onSelectionChanged;
    std::function<bool()> onSaveRequested;
    std::function<void()> onAmpFilesRequested;
    std::function<void()> onZoomedOutFully;

    const juce::String& getDeviceId() const noexcept { return deviceId; }
    const schematic::Description& getDescription() const noexcept { return canvas.getDescription(); }
    bool hasCircuitModel() const noexcept { return getDescription().hasCircuitModel; }

    void selectSection (const juce::String& sectionId);
    void selectPart (const juce::String& partId);
    const juce::String& selectedSectionId() const noexcept { return canvas.selectedSectionId(); }
    const juce::String& getSelectedPartId() const noexcept { return canvas.selectedPartId(); }
    juce::String getSelectedSectionTitle() const;
    juce::String getSelectedPartName() const;

    /** Esc: ends a placement, else clears a selection; false when there was neither. */
    bool handleEscape();

    void setFactoryCompare (bool on);
    bool isFactoryCompare() const;
    void resetCircuit();

    juce::String getStatusText() const { return statusLabel.getText(); }
    void setStatus (const juce::String& text, bool isError);

    /** Takes the current description and updates canvas, inspector and palette when its
        content changed. */
    void refresh();
    schematic::Description currentDescription();
    void updateControls();

    /** Part edits, as the inspector asks for them. */
    void applyPartValue (double value);
    void setLiveValue (double value);
    void resetSelectedPart();

    Snapshot captureSnapshot() const;
    void pushHistory();
    void afterChange();
    void undo();
    void redo();
    bool canUndo() const noexcept { return ! undoList.empty(); }
    bool canRedo() const noexcept { return ! redoList.empty(); }
    void restoreSnapshot (const Snapshot& snapshot);
    const std::vector<Snapshot>& undoHistory() const noexcept { return undoList; }
    const std::vector<Snapshot>& redoHistory() const noexcept { return redoList; }

    /** Block editing of amplifiers; all do nothing without a palette. */
    juce::StringArray beginPlacement (const juce::String& kind);
    void cancelPlacement();
    bool insertBlock (const juce::String& kind, const juce::String& placeId);
    juce::StringArray beginMove (const juce::String& sectionId);
    bool moveBlock (const juce::String& sectionId, const juce::String& placeId);
    void removeSelected();
    bool removeBlock (const juce::String& sectionId);
    bool removeAttachedBlock (const juce::String& sectionId, int index);
    void startEmptyAmp();
    void exportAmpToDocument();
    void applyAmpDocument();
    void updatePalette();
    juce::StringArray placeMarkers (const std::vector<plugins::graph::NodeInfo>& chain, const std::vector<int>& places,
                                    std::map<juce::String, int>& map) const;
    AmpModule* ampModule() const;
    juce::String documentSectionId (const juce::String& id) const;
    juce::String schematicSectionId (const juce::String& id) const;

    /** The texts of the popup that removeSelected shows for a stage with attached blocks. */
    juce::StringArray removalChoices (const juce::String& sectionId);
    /** The popup's answer: 0 dismissed, 1 the whole stage, 2 and on the attached blocks in order. */
    void removalChosen (const juce::String& sectionId, int item);

    const juce::String& placingBlockKind() const noexcept { return placingKind; }
    bool showsUnfinishedAmp() const noexcept { return unfinishedAmp; }
    plugins::graph::GraphDocument& workingAmpDocument() noexcept { return ampDocument; }

    SchematicCanvas& getCanvas() noexcept { return canvas; }
    Inspector& getInspector() noexcept { return *inspector; }
    Palette* getPalette() noexcept { return palette.get(); }
    plugins::ui::IconButton& tool (Tool which) noexcept { return *tools[(size_t) which]; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** One tick of the 30 Hz timer: rebuild, glow, model switch, refresh and status expiry. */
    void timerCallback() override;

private:
    AmpSimProcessor& processor;
    juce::String deviceId;
    EditableCircuit* circuit = nullptr;
    SchematicCanvas canvas;
    std::unique_ptr<Inspector> inspector;
    std::unique_ptr<Palette> palette;
    std::array<std::unique_ptr<plugins::ui::IconButton>, 11> tools;
    plugins::graph::GraphDocument ampDocument;
    bool unfinishedAmp = false;
    float modelValue = 0.0f;
    juce::String placingKind;
    std::map<juce::String, int> insertPlaces;
    juce::String movingSection, movingNode;
    std::map<juce::String, int> movePlaces;
    juce::String sectionList;
    juce::Label statusLabel;
    int statusCountdown = 0;
    int tickCount = 0;
    juce::String signature;
    std::vector<Snapshot> undoList, redoList;

    /** Undo (from the undo list to the redo list) or redo (the other way round). */
    void stepHistory (std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    float currentModelValue() const;
    juce::String defaultStatus() const;
    void showInspectorSelection();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircuitView)
};

} // namespace quarn::ampsim
