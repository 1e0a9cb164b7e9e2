#pragma once

#include <JuceHeader.h>

#include "ampsim/Module.h"
#include "ampsim/RealtimeHandover.h"
#include "ampsim/dsp/CrossFade.h"
#include "ampsim/routing/ModuleAccess.h"
#include "ampsim/routing/RoutingNodes.h"
#include "ampsim/routing/RoutingProgram.h"
#include "plugins/graph/GraphDocument.h"
#include "plugins/ui/ChainModel.h"

#include <atomic>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace quarn::ampsim
{

/** Owns every device of the rig and the routing document that wires them; keeps
    "routing", "stomps" and "post" in the state; compiles the routing into programs
    and runs them on the audio thread.

    Threads: everything but `process` runs on the message thread. A state
    replacement that arrives on another thread (`restoreState`, or a host restoring
    through the parameter state) has its reload posted to the message thread; the
    audio thread plays its program until the new one is published. */
class RigChain final : public plugins::ui::ChainModel, public juce::ValueTree::Listener
{
public:
    explicit RigChain (std::vector<std::unique_ptr<Module>> devices);
    ~RigChain() override;

    RigChain (const RigChain&) = delete;
    RigChain& operator= (const RigChain&) = delete;

    std::function<void()> onSelectionChanged;
    std::function<void()> onRebuilt;
    std::function<void (const juce::String&, juce::Graphics&, juce::Rectangle<float>)> thumbnailPainter;

    // Wiring -------------------------------------------------------------------
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    void attach (juce::AudioProcessorValueTreeState& state);

    /** Replaces the parameter state from any thread, under the state lock. */
    void restoreState (const juce::ValueTree& newState);

    /** Held while the chain reads or writes its state properties and while
        `restoreState` replaces the state. */
    juce::CriticalSection& stateLock() noexcept { return stateMutex; }

    // Engine ---------------------------------------------------------------------
    void prepare (double sampleRate, int maximumBlockSize);
    void reset();
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    int latencySamples() const;
    void messageThreadTick();
    void setNonRealtime (bool nonRealtime);
    void rebuild();

    // Queries --------------------------------------------------------------------
    Module* findModule (const juce::String& id) const;
    const std::vector<std::unique_ptr<Module>>& modules() const noexcept { return devices; }
    routing::ModuleAccess moduleAccess() const;
    juce::RangedAudioParameter* bypassParameter (const juce::String& deviceId) const;
    plugins::graph::GraphDocument& routingDocument() noexcept { return document; }
    juce::UndoManager& undoManager() noexcept { return undo; }
    bool isRow() const;
    juce::StringArray stompIds() const;
    juce::StringArray postIds() const;
    std::vector<Module*> processingOrder() const;
    const juce::String& selectedDevice() const noexcept { return selected; }
    const std::vector<std::pair<juce::String, juce::String>>& routingErrors() const noexcept { return errors; }
    const juce::StringArray& unreachedNodes() const noexcept { return unreached; }
    bool hasFeedbackLoop() const noexcept { return feedback; }
    routing::CableSignal channelCountAt (const plugins::graph::EdgeRef& cable) const;
    Module* moduleOfNode (const juce::String& nodeId) const;
    juce::String nodeOfDevice (const juce::String& deviceId) const;
    Module* ampFeedingCab (const Module* cab) const;
    std::vector<Module*> cabsFedBy (const Module* amp) const;

    /** True while a stored "routing" that could not be loaded is kept as it was. */
    bool keepsUnloadableRouting() const noexcept { return keepStoredRouting; }

    /** The published program (message thread; may be null). */
    const routing::RoutingProgram* currentProgram() const noexcept { return programs.published(); }
    std::int64_t acknowledgedGeneration() const noexcept { return programs.acknowledgedGeneration(); }
    size_t retiredProgramCount() const noexcept { return programs.retiredCount(); }

    // Edits ----------------------------------------------------------------------
    void setStomps (const juce::StringArray& ids);
    void setPost (const juce::StringArray& ids);
    juce::String addDeviceNode (const juce::String& type, juce::Point<float> position);
    juce::String duplicateDeviceNode (const juce::String& nodeId);
    void resetRouting();
    void undoEdit();
    void redoEdit();
    void loadRouting();
    void saveRouting();

    void beginEdit() noexcept { ++batchDepth; }
    void endEdit();

    /** Saves and compiles once when the outermost batch ends. */
    class EditBatch
    {
    public:
        explicit EditBatch (RigChain& c) : chain (c) { chain.beginEdit(); }
        ~EditBatch() { chain.endEdit(); }
        EditBatch (const EditBatch&) = delete;
        EditBatch& operator= (const EditBatch&) = delete;

    private:
        RigChain& chain;
    };

    // ChainModel -----------------------------------------------------------------
    std::vector<plugins::ui::ChainItem> getChainItems() const override;
    std::vector<plugins::ui::ChainChoice> addableDevices (const juce::String& point) const override;
    void insertDevice (const juce::String& point, const juce::String& deviceId) override;
    void removeDevice (const juce::String& deviceId) override;
    void moveDevice (const juce::String& deviceId, int position) override;
    void selectDevice (const juce::String& deviceId) override;

    // juce::ValueTree::Listener ----------------------------------------------------
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** The default row's stomps. */
    static const juce::StringArray& defaultRow();

    static constexpr int maxStomps = 8;
    static constexpr int maxPost = 4;
    static constexpr int delayLineCount = 6;
    static constexpr int delayLineSize = 8192;
    static constexpr int scratchBuffers = 8;

private:
    struct DelayLine
    {
        juce::AudioBuffer<float> buffer;
        int writePosition = 0;
    };

    // Chain ----------------------------------------------------------------------
    std::vector<std::unique_ptr<Module>> devices;
    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::Identifier stateType;
    std::vector<std::atomic<float>*> bypassValues;
    std::vector<plugins::graph::NodeType> catalogue;
    juce::UndoManager undo { 30000, 30 };
    plugins::graph::GraphDocument document;
    std::vector<std::pair<juce::String, juce::String>> errors;
    juce::StringArray unreached;
    bool feedback = false;
    std::vector<std::pair<Module*, Module*>> cabPairs;
    std::vector<std::pair<Module*, int>> deviceLatencies;
    int batchDepth = 0;
    bool dirty = false;
    bool writingState = false;
    bool loadingRouting = false;
    bool replacing = false; // reloading a state that replaced the old one, on the message thread
    bool keepStoredRouting = false;
    juce::CriticalSection stateMutex;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<bool> reloadPosted { false };

    // Engine ---------------------------------------------------------------------
    RealtimeHandover<routing::RoutingProgram> programs;
    std::int64_t generationCounter = 0;
    Module* installed[routing::RoutingProgram::maxDevices] {};
    std::int64_t installedGeneration = 0;
    dsp::CrossFade programFade; // a new program's output rises from silence
    juce::AudioBuffer<float> scratch;
    DelayLine delayLines[delayLineCount];
    std::set<Module*> preparedDevices;
    double sampleRate = 0.0;
    int blockSize = 0;

    juce::String selected { "amp" };

    juce::StringArray filterIds (const juce::StringArray& ids, bool post) const;
    juce::StringArray stateList (const char* property) const;
    void rowPropertiesChanged();
    void reloadAfterReplace();
    void postReload();
    bool isStateRoot (const juce::ValueTree& tree) const;
    void routingTreeChanged (bool moveOnly);
    int indexOf (const Module* device) const;

    void prepareDevice (Module* device);
    void takeStoredValues (const Module& device);
    void installProgram (const routing::RoutingProgram& program) noexcept;
    void runProgram (const routing::RoutingProgram& program, float* left, float* right, int n) noexcept;
};

} // namespace quarn::ampsim
