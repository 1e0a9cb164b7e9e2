#pragma once

#include <JuceHeader.h>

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
class EditableCircuit;

/** The product's audio processor: the device pool in its rig chain, the
    parameters derived from it, presets, the circuit documents of the builders,
    and the 10 Hz message-thread tick. */
class AmpSimProcessor : public products::ProductProcessor,
                        private juce::Timer
{
public:
    AmpSimProcessor();
    ~AmpSimProcessor() override;

    static Info rigInfo();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using products::ProductProcessor::processBlock;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    RigChain& rigChain() { return *chain; }
    InputModule* inputModule() const { return input; }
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

    /** The state every factory preset starts from: every parameter at its default. */
    const juce::ValueTree& defaultStateTree() const { return defaultState; }

    /** The latency last reported to the host. */
    int reportedLatency() const { return lastReportedLatency; }

private:
    explicit AmpSimProcessor (std::unique_ptr<RigChain> chain);
    static juce::AudioProcessorValueTreeState::ParameterLayout layoutOf (RigChain& chain);

    void replaceStateTree (const juce::ValueTree& tree) override;
    void timerCallback() override;
    void reportLatency();
    void linkAmpsToCabs();
    void installDampingSources();
    void loadFactoryPresets();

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

    int lastReportedLatency = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpSimProcessor)
};

} // namespace quarn::ampsim
