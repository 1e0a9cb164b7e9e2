#pragma once

#include "ampsim/EditableCircuit.h"
#include "ampsim/RealtimeHandover.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/CircuitRuntime.h"
#include "ampsim/stomps/EffectModule.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quarn::ampsim
{

/** The rig device of every circuit-modelled pedal family. It plays one circuit
    record of its family at a time, chosen by its model parameter, through a runtime
    that holds every record of the family. Runtimes are built on the message thread,
    published by atomic exchange, cross-faded in over 15 ms and freed once the audio
    thread has acknowledged a newer one. An output that runs away mutes the device
    until a new runtime is published. Its circuits are editable part by part: every
    record keeps an edited copy, re-derived from the record and the edit map.
    A host may prepare from its own thread while the message thread edits parts: the
    records, edits, rate and runtimes they build are guarded by a lock that the audio
    thread never takes. */
class CircuitPedalModule : public EffectModule, public EditableCircuit
{
public:
    /** What makes a family: names, the records' family key, knobs and the lowest
        rate of its circuits as a multiple of 44100 Hz. */
    struct Setup
    {
        struct Knob
        {
            juce::String id;
            juce::String label;
            float defaultValue = 5.0f;

            bool operator== (const Knob&) const = default;
        };

        juce::String typeId;
        juce::String name;
        juce::String description;
        juce::String family;
        std::vector<Knob> knobs;
        int rateMultiple = 1;

        bool operator== (const Setup&) const = default;
    };

    static constexpr int maxKnobs = 5;
    static constexpr int controlCount = 6; // five knobs and the guitar volume
    static constexpr float runawayLimit = 60.0f;

    /** Plays the catalogue's records of the Setup's family. */
    CircuitPedalModule (Setup setup, int instance);

    /** Plays the given records (in this order) instead of the catalogue's. */
    CircuitPedalModule (Setup setup, int instance, std::vector<CircuitRecord> records);

    ~CircuitPedalModule() override;

    void attachParameters (juce::AudioProcessorValueTreeState& state) override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void processBypassed (const juce::dsp::AudioBlock<float>& block) override;
    int latencySamples() const override;
    juce::String faceAsset() const override;
    plugins::ui::PanelDescription describe() override;
    void messageThreadUpdate() override;
    void setNonRealtime (bool isNonRealtime) override;

    juce::String modelParameterId() const { return parameterIdOf ("model"); }

    const std::vector<CircuitRecord>& circuitRecords() const noexcept { return records; }
    const std::vector<Setup::Knob>& knobs() const noexcept { return knobList; }
    int rateMultiple() const noexcept { return rate; }

    /** The record the model parameter selects, or -1 for a family without records. */
    int playingRecordIndex() const noexcept;

    /** Knobs 0..4 and the guitar volume, each 0..1 (0.5 for a knob without parameter). */
    std::array<float, controlCount> knobValues() const noexcept;

    /** The oversampling factor (1, 2, 4 or 8) for the quality, rate multiple and rate. */
    int oversamplingFactor() const noexcept;

    /** Builds a runtime for every record at the factor (message thread). */
    std::unique_ptr<CircuitRuntime> compileRuntime (int factor);

    /** Resets the oversampler and restarts every record's circuit and units. */
    void resetRuntime (CircuitRuntime& runtime) noexcept;

    /** Plays one mono block in place through the runtime. A model change restarts the
        chosen record from `restarts` when they hold its starting state for the runtime
        and the current control values, else by solving its operating points. */
    void processRuntime (CircuitRuntime& runtime, float* samples, int n, const RestartPoints* restarts = nullptr) noexcept;

    /** What a control circuit's output voltage drives: the delay clock in Hz, or the
        bias current of the externally biased transconductance amplifiers in A. */
    double controlDrive (int recordIndex, double volts) const noexcept;

    /** One oversampled sample through the record's circuit and units. */
    double processSample (CircuitRuntime& runtime, int recordIndex, double input, std::optional<double> drive) noexcept;

    /** Puts a record's circuit and units into their starting state for the control
        values: solved, or restored from a starting state taken for the same values. */
    void restartModel (CircuitRuntime& runtime, int recordIndex) noexcept;
    void restartModel (CircuitRuntime& runtime, int recordIndex, const std::array<float, controlCount>& controls,
                       const RestartPoint* from = nullptr) noexcept;

    /** The starting state of a record that restartModel has just solved. */
    RestartPoint takeRestartPoint (const CircuitRuntime& runtime, int recordIndex) const noexcept;

    // Editing the addressed record (the playing one, or the first); message thread.
    schematic::Description describeCircuit() override;
    Result<void> setPart (const juce::String& partId, double value) override;
    void resetPart (const juce::String& partId) override;
    void resetAllParts() override;
    bool hasEdits() const override;
    void setFactoryCompare (bool on) override;
    bool isFactoryCompare() const override { return factoryCompare; }
    CircuitEdits edits() const override { return partEdits; }
    void setEdits (const CircuitEdits& newEdits) override;
    void rebuildNow() override;
    void setProbing (bool) override {}
    ProbeLevels probeLevels() override { return {}; }

    /** Re-derives the edited copy of record i from the record and the edits. */
    void applyEdits (int recordIndex);

    /** Plays 0.35 s of two tones and silence through a runtime nobody else sees:
        false when the output is not finite, exceeds the runaway limit, or the run
        takes longer than the time limit. Denormals are flushed while it runs. */
    bool isStable (CircuitRuntime& runtime);

    static constexpr double defaultStabilityTimeLimitMs = 700.0;
    void setStabilityTimeLimit (double milliseconds) noexcept { stabilityLimitMs = milliseconds; }

    const std::vector<CircuitRecord>& editedCircuitRecords() const noexcept { return editedRecords; }
    int editChangeCount() const noexcept { return editCount; }

    // What the message thread and tests may observe.
    bool ranAway() const noexcept { return ranAwayFlag.load(); }
    int acknowledgedGeneration() const noexcept { return (int) runtimes.acknowledgedGeneration(); }
    const CircuitRuntime* publishedRuntime() const noexcept { return runtimes.published(); }
    const RestartPoints* publishedRestartPoints() const noexcept { return restarts.published(); }
    bool hasRetiredRuntime() const noexcept { return runtimes.hasRetired(); }

private:
    void publish (std::unique_ptr<CircuitRuntime> runtime);
    /** Takes the starting states of every record at the current control values on the
        copy of the newest runtime, and publishes them (message thread). */
    void publishRestartPoints();
    void restartPlaying (CircuitRuntime& runtime, int recordIndex, const std::array<float, controlCount>& controls,
                         const RestartPoints* points) noexcept;
    /** The control circuit's drive for the next oversampled sample: solved at its own
        rate, interpolated linearly between its samples. */
    double nextDrive (ControlCircuit& control, int recordIndex) const noexcept;
    /** Oversampled samples in place through a record with a bucket-brigade delay. */
    void playDelay (CircuitRuntime& runtime, int recordIndex, ControlCircuit* control, BucketBrigadeDelay& delay,
                    std::span<float> raised) noexcept;

    // Recursive: the editing calls rebuild through the public calls.
    mutable std::recursive_mutex buildLock;

    std::vector<Setup::Knob> knobList;
    int rate = 1;
    std::vector<CircuitRecord> records;
    std::vector<CircuitRecord> editedRecords;
    bool factoryCompare = false;
    int editCount = 0;
    CircuitEdits partEdits;
    double stabilityLimitMs = defaultStabilityTimeLimitMs;
    int nextGeneration = 1;

    // The table: the model, the knobs of the Setup, the guitar volume.
    static constexpr int modelParameter = 0;
    int guitarParameter() const noexcept { return 1 + (int) knobList.size(); }
    std::atomic<float>* qualityValue = nullptr;

    bool nonRealtime = false;
    double sampleRate = 48000.0;
    int blockSize = 512;

    RealtimeHandover<CircuitRuntime> runtimes;
    ChangeOver<CircuitRuntime> playing; // audio side
    // A copy of the newest runtime's circuits on which the message thread takes the
    // records' starting states whenever the control values change.
    std::unique_ptr<CircuitRuntime> restartCopy;
    RealtimeHandover<RestartPoints> restarts;
    std::int64_t nextRestartGeneration = 1;

    std::atomic<bool> ranAwayFlag { false };
};

// The twelve families; each returns a fresh Setup with translated texts.
CircuitPedalModule::Setup fuzzSetup();
CircuitPedalModule::Setup overdriveSetup();
CircuitPedalModule::Setup distortionSetup();
CircuitPedalModule::Setup muffSetup();
CircuitPedalModule::Setup vintagePhaserSetup();
CircuitPedalModule::Setup tremoloSetup();
CircuitPedalModule::Setup vintageCompSetup();
CircuitPedalModule::Setup vintageChorusSetup();
CircuitPedalModule::Setup vintageFlangerSetup();
CircuitPedalModule::Setup vintageDelaySetup();
CircuitPedalModule::Setup vintageOctaveSetup();
CircuitPedalModule::Setup vintageVibeSetup();

/** The setup functions in the order the circuit pedals enter the device pool. */
using CircuitPedalSetupFunction = CircuitPedalModule::Setup (*)();
const std::array<CircuitPedalSetupFunction, 12>& circuitPedalSetups();

} // namespace quarn::ampsim
