#pragma once

#include "ampsim/DeviceParameters.h"
#include "ampsim/Module.h"
#include "ampsim/QualityParameter.h"
#include "ampsim/RealtimeHandover.h"
#include "ampsim/amps/AmpEngine.h"
#include "ampsim/amps/AmpProbes.h"
#include "ampsim/EditableCircuit.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quarn::ampsim
{

/** "amp.model": the model parameter of amplifier instance 0. */
juce::String modelParameterId();

/** The amplifier of the rig: plays one amp model at component level. Its engine is
    compiled on the message thread, published by pointer, played along unheard by the
    audio thread for a warm-up and then cross-faded in over 15 ms; retired engines are
    freed on the message thread once the audio thread has moved on.

    The message-side build state (engine slots, stage cache, power-stage prototype,
    model copies, speaker loads) is guarded by a lock that only message-side callers
    take (also a host thread calling prepare); the audio thread never takes it. */
class AmpModule final : public Module, public EditableCircuit
{
public:
    /** How long a newly adopted engine plays along before its cross-fade. */
    static constexpr double warmUpSeconds = 0.05;

    explicit AmpModule (int instance);
    ~AmpModule() override;

    // Module
    const ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void attachParameters (juce::AudioProcessorValueTreeState& state) override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void processBypassed (const juce::dsp::AudioBlock<float>& block) override;
    int latencySamples() const override { return publishedLatency.load (std::memory_order_acquire); }
    plugins::ui::PanelDescription describe() override;
    void messageThreadUpdate() override;
    void setNonRealtime (bool isNonRealtime) override;

    // Models
    const std::vector<AmpModel>& models() const noexcept { return factoryModels; }
    int customModelIndex() const noexcept { return static_cast<int> (factoryModels.size()) - 1; }
    int modelIndex() const noexcept { return playingModelIndex(); }

    /** Takes a built amplifier as the custom model (last entry); the next update rebuilds. */
    void setCustomModel (AmpModel model);

    /** The loads of the cabinets this amplifier feeds; an equal list changes nothing. */
    void setSpeakerLoads (std::vector<SpeakerLoad> loads);

    /** Damping figure for the cabinets fed by this amplifier; 0 while the power stage
        models the speaker load itself. */
    double outputImpedanceRatio() const;

    /** Gain in dB of the playing channel's tone stack at the current bass, mid and
        treble knobs (message thread). */
    float toneResponseDb (float hz);

    juce::String modelParameterId() const { return deviceId + ".model"; }
    juce::String powerEngineParameterId() const { return deviceId + ".powerEngine"; }

    // Model and channel resolution
    int playingModelIndex() const noexcept;
    int playingChannel (int modelIndex) const noexcept;
    const AmpModel& modelAt (int index) const noexcept;
    int powerEngineIndex() const noexcept;
    int requestedQuality() const noexcept;
    int currentQuality() const;
    int engineModelIndex() const;
    int engineChannel() const;
    bool rectifierIsTube() const noexcept;
    bool editsActive() const noexcept { return ! factoryCompare; }

    // Power-stage queries (message thread)
    bool usesSpeakerLoad() const;
    bool powerStageFellBack() const;
    juce::String powerEngineId() const;
    void powerStageTelemetry (PowerStageTelemetry& out) const;
    float takeDrivePeak() noexcept { return drivePeak.exchange (0.0f); }

    // Status texts
    juce::String powerStageStatusText();
    /** The power stage status for a drive figure (1 = the grids reach the bias voltage). */
    static juce::String powerStageStatusText (float drive);
    juce::String powerModelText() const;
    juce::String originText() const;
    juce::String descriptionText() const;

    // Edited model copies (the editable-circuit side keeps them up to date)
    const std::vector<AmpModel>& editedModelList() const noexcept { return editedModels; }
    /** Replaces the edited copy of model i; the next update rebuilds. */
    void setEditedModel (int index, AmpModel model);

    // EditableCircuit: the playing channel of the playing model (message thread)
    schematic::Description describeCircuit() override;
    Result<void> setPart (const juce::String& partId, double value) override;
    void resetPart (const juce::String& partId) override;
    void resetAllParts() override;
    bool hasEdits() const override;
    /** While on, the factory models play without their edits. */
    void setFactoryCompare (bool on) override;
    bool isFactoryCompare() const noexcept override { return factoryCompare; }
    CircuitEdits edits() const override { return partEdits; }
    void setEdits (const CircuitEdits& newEdits) override;
    void rebuildNow() override { messageThreadUpdate(); }
    void setProbing (bool on) override { probes.setProbing (on); }
    ProbeLevels probeLevels() override;

    void setProbingDirect (bool on) noexcept { probes.setProbing (on); }
    void requestProbeReset() noexcept { probes.requestReset(); }

    // Counters, readable by tests and tools
    /** How often the output guard has muted a block. */
    int outputGuardCount() const noexcept { return guardCount.load (std::memory_order_relaxed); }
    /** Tube stages prepared by builds (cache misses). */
    int preparedStageCount() const;
    /** Prepared tube stages kept for later builds (at most 24). */
    int stageCacheSize() const;
    int engineGenerationCount() const;
    int speakerLoadGenerationCount() const;
    int editGenerationCount() const;
    /** The engine the audio thread is told to play (message thread, tests). */
    const AmpEngine* publishedEngine() const noexcept { return engines.published(); }

    /** Set by the editor to open the amp builder; the panel's button calls it. */
    std::function<void()> onOpenAmpBuilder;

private:
    struct StageCacheEntry
    {
        double innerRate = 0.0;
        bool secondOrder = false;
        StageParameters parameters;
        TubeConstants tube;
        TriodeStage stage;
    };

    struct BuildInputs
    {
        int modelIndex = 0;
        int channel = 0;
        bool rectifierTube = true;
        int quality = 1;
        int powerEngineIndex = 0;
    };

    /** Re-derives the edited copy of model i from its factory model and its stored edits. */
    void applyEdits (int index);

    BuildInputs currentInputs() const noexcept;
    bool needsRebuild (const AmpEngine& e, const BuildInputs& in) const noexcept;
    std::unique_ptr<AmpEngine> compileEngine (const BuildInputs& in);
    void prepareStage (AmpEngine& engine, int index, double innerRate, bool secondOrder, const StageParameters& parameters,
                       const TubeConstants& tube);
    void preparePowerStage (AmpEngine& engine, double innerRate, int powerIndex, const PowerStageSettings& settings);
    void publish (std::unique_ptr<AmpEngine> engine);

    void updateControls (AmpEngine& engine) noexcept;
    /** The engine's gain, master, bright and tight for this block's knobs. */
    AmpEngine::BlockControls blockControlsOf (AmpEngine& engine) noexcept;

    juce::String deviceId;
    ModuleInfo moduleInfo;
    int instanceNumber = 0;

    std::vector<AmpModel> factoryModels;
    std::vector<AmpModel> editedModels;
    CircuitEdits partEdits;
    AmpProbes probes;
    bool factoryCompare = false;
    int customModelGeneration = 0;
    int editGeneration = 0;
    int speakerLoadGeneration = 0;
    int engineGeneration = 0;

    juce::AudioProcessorValueTreeState* state = nullptr;

    // The table's order; amplifier instance 0 adds the rig's quality at its end.
    enum class Parameter : int
    {
        model,
        channel,
        rectifier,
        gain,
        bass,
        mid,
        treble,
        presence,
        resonance,
        master,
        bright,
        tight,
        powerEngine
    };
    DeviceParameters parameters;
    std::atomic<float>* quality = nullptr; // every instance follows the one of instance 0
    float value (Parameter p) const noexcept { return parameters.value ((int) p); }
    juce::String idOf (Parameter p) const { return parameters.id ((int) p); }
    /** A knob's value (0..10) as a position 0..1. */
    float knobPosition (Parameter knob) const noexcept { return value (knob) * 0.1f; }
    /** A choice's index from its value: NaN and negative values give 0. */
    static int truncatedChoice (float v) noexcept;

    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<bool> nonRealtime { false };
    std::vector<SpeakerLoad> speakerLoads;
    std::atomic<float> drivePeak { 0.0f };
    std::atomic<int> guardCount { 0 };

    // Engines: the message side builds and publishes them, the audio side plays them.
    mutable std::mutex buildLock;
    RealtimeHandover<AmpEngine> engines;
    std::atomic<int> publishedLatency { 0 };

    // Audio side only (and prepare while the audio thread is stopped).
    ChangeOver<AmpEngine> playing;
    std::array<float, 5> controlCache {}; // bass, mid, treble, presence, resonance

    // Build caches (message side).
    std::vector<StageCacheEntry> stageCache;
    int stagePrepares = 0;
    std::unique_ptr<PowerStageBackend> prototype;
    double prototypeRate = 0.0;
    int prototypeIndex = -1;
    PowerStageSettings prototypeSettings;
    bool prototypeFellBack = false;

    // The tone curve's own network (message thread).
    PassiveNetwork toneCurveNetwork;
    const ToneNetwork* toneCurveNetworkSource = nullptr;
};

} // namespace quarn::ampsim
