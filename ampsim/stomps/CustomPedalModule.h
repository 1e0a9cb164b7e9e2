#pragma once

#include "ampsim/DeviceParameters.h"
#include "ampsim/Module.h"
#include "ampsim/RealtimeHandover.h"
#include "ampsim/dsp/HalfBandOversampler.h"
#include "ampsim/pedals/PedalEngine.h"

#include <atomic>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace quarn::ampsim
{

/** The pedal built on the pedal builder's board, played as a chain of blocks at twice
    the host rate. Six generic knobs carry automation and presets; the program's knobs
    are bound to them in order. Mono; there is one in the rig.

    Engines are built on the message thread and handed to the audio thread, which
    acknowledges the generation it ran; the engine a new one replaced is freed on the
    message thread once the new one's generation is acknowledged. An engine built while
    the replaced one is still alive waits, staged, until it is freed.
    A host may prepare from its own thread while the message thread sets a program: the
    engines, the rate and the program they are built from are guarded by a lock that
    the audio thread never takes. */
class CustomPedalModule final : public Module
{
public:
    static constexpr int knobCount = PedalEngine::maxKnobs;

    CustomPedalModule();
    ~CustomPedalModule() override;

    const ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void attachParameters (juce::AudioProcessorValueTreeState& state) override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void processBypassed (const juce::dsp::AudioBlock<float>& block) override;
    int latencySamples() const override;
    plugins::ui::PanelDescription describe() override;
    void messageThreadUpdate() override;

    /** "custom-pedal.knob<index + 1>". */
    static juce::String knobParameterId (int index);

    /** Takes the program, optionally moves the knob parameters to its default
        positions, builds its engine and publishes it (message thread). */
    void setProgram (PedalProgram newProgram, bool applyKnobDefaults);

    const PedalProgram& program() const noexcept { return currentProgram; }

    /** A new engine for the current program at twice the host rate, with the next generation. */
    std::unique_ptr<PedalEngine> buildEngine();

    /** Opens the pedal builder; set by the editor, called by the panel's button. */
    std::function<void()> onOpenEffectBuilder;

    /** The generation of the engine the audio thread runs now (0 before the first). */
    int activeGeneration() const noexcept;
    /** The generation the audio thread reported last. */
    int reportedGeneration() const noexcept { return (int) engines.acknowledgedGeneration(); }
    /** Engines alive besides the active one: staged and retired. */
    bool hasStagedEngine() const;
    bool hasRetiredEngine() const;

private:
    std::unique_ptr<PedalEngine> buildEngineLocked();
    void publishLocked();
    void runEngine (float* samples, std::size_t n, PedalEngine& engine) noexcept;

    ModuleInfo moduleInfo;
    juce::AudioProcessorValueTreeState* parameterState = nullptr;
    DeviceParameters knobs; // the knobs in order
    PedalProgram currentProgram;
    double hostSampleRate = 48000.0;
    int hostBlockSize = 512;
    dsp::HalfBandOversampler oversampler;

    RealtimeHandover<PedalEngine> engines;
    std::unique_ptr<PedalEngine> stagedEngine;
    int nextGeneration = 0;
    mutable std::mutex buildLock;
};

} // namespace quarn::ampsim
