#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "common/PresetManager.h"
#include "common/ProductProcessor.h"
#include "plugins/graph/GraphDocument.h"

namespace quarn::ampsim
{
class RigChain;
class Module;
class InputModule;
class OutputModule;
class CustomPedalModule;
struct AmpModel;
class EditableCircuit;

/** The product's audio processor: the device pool in its rig chain, the
    parameters derived from it, presets, the circuit documents of the builders,
    and the 10 Hz message-thread tick. */
class AmpSimProcessor : public products::ProductProcessor,
                        private juce::Timer,
                        private juce::ValueTree::Listener
{
public:
    AmpSimProcessor();
    /** A rig of another device pool (tests and tools); the pool's order is the chain's. */
    explicit AmpSimProcessor (std::unique_ptr<RigChain> chain);
    ~AmpSimProcessor() override;

    static Info rigInfo();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using products::ProductProcessor::processBlock;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    /** The rig editor (`AmpSimEditor`); the caller owns it. */
    juce::AudioProcessorEditor* createProductEditor() override;

    RigChain& rigChain() { return *chain; }
    /** The device "input", which every rig has. */
    InputModule& inputModule() const { return *input; }
    OutputModule* outputModule() const { return output; }
    Module* ampModule() const { return amp; }
    Module* cabModule() const { return cab; }
    Module* customPedal() const { return pedal; }

    /** The device with this id as an editable circuit; null when there is no
        such device or it has no editable circuit. */
    EditableCircuit* editableCircuit (const juce::String& deviceId) const;

    plugins::presets::PresetManager& presetManager() { return presets; }

    /** user application data / "QuarnAudioSuite" / "Quarn Rig" / "presets". */
    static juce::File presetFolder();
    /** Built amplifier files, beside the presets folder. */
    static juce::File ampFolder();
    /** Built pedal files, beside the presets folder. */
    static juce::File pedalFolder();

    plugins::graph::GraphDocument& ampCircuit() { return ampCircuitDocument; }
    juce::UndoManager& ampCircuitUndoManager() { return ampUndo; }
    plugins::graph::GraphDocument& pedalCircuit() { return pedalCircuitDocument; }
    juce::UndoManager& pedalCircuitUndoManager() { return pedalUndo; }

    juce::String& builderSnapshotText() { return snapshotText; }

    /** Compiles the amp circuit document, keeps it in "ampCircuit", makes it every
        amplifier's custom model and switches the first amplifier to it. A document that
        does not compile changes nothing and gives the compiler's error. */
    Result<void> applyAmpCircuit();

    /** Compiles the pedal circuit document, keeps it in "pedalCircuit", plays it on the
        custom pedal with its knob defaults and puts the custom pedal among the stomps. */
    Result<void> applyPedalCircuit();

    /** Writes every editable device's part edits into "circuitEdits", or removes the
        property when no device has an edit. */
    void saveCircuitEdits();

    /** The JSON of an amplifier still under construction in the circuit view, kept
        here so that it survives closing the view; not saved with the state and not
        read by the processor. Message thread. */
    juce::String unfinishedAmpJson;

    /** Compiles of the amp and pedal circuit documents so far (applied or restored). */
    int ampCircuitCompiles() const noexcept { return ampCompiles; }
    int pedalCircuitCompiles() const noexcept { return pedalCompiles; }

    /** The state every factory preset starts from: every parameter at its default. */
    const juce::ValueTree& defaultStateTree() const { return defaultState; }

    /** The latency last reported to the host. */
    int reportedLatency() const { return lastReportedLatency; }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layoutOf (RigChain& chain);

    void replaceStateTree (const juce::ValueTree& tree) override;
    void timerCallback() override;
    void reportLatency();
    void linkAmpsToCabs();
    void installDampingSources();
    void loadFactoryPresets();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    bool isStateRoot (const juce::ValueTree& tree) const;
    void postCircuitReload();
    void restoreAmpCircuit();
    void restorePedalCircuit();
    void restoreCircuitEdits();
    void giveAmpsCustomModel (const AmpModel& model);
    void writeStateText (const juce::Identifier& property, const juce::String& text);

    std::unique_ptr<RigChain> chain;
    InputModule* input = nullptr;
    Module* amp = nullptr;
    Module* cab = nullptr;
    OutputModule* output = nullptr;
    plugins::presets::PresetManager presets;
    juce::ValueTree defaultState;
    juce::String snapshotText;
    juce::UndoManager ampUndo { 30000, 30 };
    plugins::graph::GraphDocument ampCircuitDocument;
    juce::String cachedAmpCircuitText;
    Module* pedal = nullptr;
    juce::UndoManager pedalUndo { 30000, 30 };
    plugins::graph::GraphDocument pedalCircuitDocument;
    juce::String cachedPedalCircuitText;
    juce::String cachedCircuitEditsText;
    CustomPedalModule* customPedalDevice = nullptr;
    int ampCompiles = 0;
    int pedalCompiles = 0;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<bool> circuitReloadPosted { false };

    int lastReportedLatency = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpSimProcessor)
};

} // namespace quarn::ampsim
