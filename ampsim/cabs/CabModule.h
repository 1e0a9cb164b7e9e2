#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ampsim/DeviceParameters.h"
#include "ampsim/Module.h"
#include "ampsim/RealtimeHandover.h"
#include "ampsim/dsp/CrossFade.h"
#include "ampsim/cabs/CabAcousticModel.h"
#include "ampsim/cabs/CabCatalogue.h"
#include "ampsim/cabs/PartitionedConvolution.h"
#include "plugins/Result.h"

namespace quarn::plugins::ui
{
class StageView;
}

namespace quarn::ampsim
{

/** One render job: what the cabinet should sound like. Two jobs are equal when
    every field is (numbers exactly, paths as text). */
struct CabRenderSettings
{
    struct Mic
    {
        int type = 0;
        float axis = 0.0f;
        float distanceCm = 3.0f;
        float angleDeg = 0.0f;
        juce::String irFile; // full path of the user's file, empty for the recipe

        bool operator== (const Mic&) const = default;
    };

    int cabinet = 0;
    int speaker = 0; // "As built" already resolved
    int room = 0;    // index into roomPresets, 0 is "No room"
    int quality = 1;
    float roomDistance = 2.0f;
    float ampDamping = 0.0f; // in steps of 0.05
    double sampleRate = 48000.0;
    std::array<Mic, 2> mics {};

    bool operator== (const CabRenderSettings&) const = default;
};

/** The speaker cabinet of the rig: two close microphones and a room pair, each an
    impulse response rendered from the cabinet, speaker, microphone and room
    models on the device's own renderer thread (or read from the user's files),
    mixed with balance, width and polarity, then a low and a high cut. Mono in on
    channel 0, stereo out on channels 0 and 1.

    Responses reach the audio thread through a wait-free slot: the renderer builds
    the convolution engines of a response set (one for both close microphones, one
    for the room pair) and publishes it; the audio thread takes it at the start of
    a block and changes over to the new engines with a fade, handing the replaced
    ones back to be freed off the audio thread. The device plays silence from
    `prepare` until the audio thread has taken the first set rendered for that
    preparation. */
class CabModule final : public Module
{
public:
    explicit CabModule (int instance);
    ~CabModule() override;

    // Module
    const ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void attachParameters (juce::AudioProcessorValueTreeState& state) override;
    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    void processBypassed (const juce::dsp::AudioBlock<float>& block) override;
    int latencySamples() const override { return 0; }
    juce::String statusText() const override;
    plugins::ui::PanelDescription describe() override;
    void messageThreadUpdate() override;
    void setNonRealtime (bool isNonRealtime) override;
    juce::String faceAsset() const override { return {}; }

    const juce::String& deviceId() const noexcept { return moduleInfo.id; }

    // Catalogues in choice order (never empty).
    const std::vector<CabinetModel>& cabinets() const noexcept { return cabinetList; }
    const std::vector<SpeakerModel>& speakers() const noexcept { return speakerList; }
    const std::vector<MicrophoneModel>& microphones() const noexcept { return microphoneList; }

    /** Sets (or with the empty file clears) the user's response of microphone 0 or 1. */
    Result<void> setImpulseResponseFile (int microphone, const juce::File& file);

    /** The file name (without folder) of the microphone's user file, or empty. */
    juce::String impulseResponseFile (int microphone) const;

    /** The load the current speaker presents to the amplifier (message thread). */
    SpeakerLoad speakerLoad() const;

    /** The feeding amplifier's output impedance ratio; empty counts as 0. */
    void setAmpDampingSource (std::function<double()> source);

    /** Opens the file dialog for a microphone's user response. */
    void chooseImpulseResponse (int microphone);

    // Render jobs
    CabRenderSettings currentRenderSettings() const;
    void renderImpulseResponses (const CabRenderSettings& job);
    juce::String renderStatusText() const;
    bool waitForRender (int timeoutMilliseconds);
    int effectiveSpeakerIndex (int cabinetIndex) const;

    int requestedGeneration() const noexcept { return requested.load(); }
    int completedGeneration() const noexcept { return completed.load(); }
    /** The generation of the newest responses the audio thread has taken. */
    int installedGeneration() const noexcept { return installed.load(); }
    bool responsesReady() const noexcept { return ready.load(); }
    bool roomPairReady() const noexcept { return roomReady.load(); }

    /** How many close-microphone and room responses renders have made so far
        (synthesised or read): mic 1, mic 2, room pair. */
    std::array<int, 3> renderCounts() const noexcept
    {
        return { renderCount[0].load(), renderCount[1].load(), renderCount[2].load() };
    }

    /** The error of the last user file that was refused, until a file is accepted. */
    juce::String fileErrorText() const { return lastFileError; }

    // Panel
    static juce::String microphoneLabel (int microphone);
    static juce::String microphoneParameterKey (int microphone, const juce::String& baseKey);
    static juce::String impulseResponseText (int microphone, const juce::String& fileName);
    static std::unique_ptr<plugins::ui::StageView> makeStageView (juce::AudioProcessorValueTreeState& state,
                                                                  const juce::String& deviceId);

    /** Largest user file accepted, in bytes. */
    static constexpr juce::int64 maximumFileBytes = 64 * 1024 * 1024;

    /** The reason a user file cannot be used, or success. Regular files only. */
    Result<void> checkImpulseResponseFile (const juce::File& file, juce::AudioFormatManager& formats) const;

    class Renderer;

private:
    struct ResponseSet;

    /** A playing convolution engine of two outputs and, while it changes over, the
        engine it fades from (audio thread, except prepare). An engine whose fade has
        ended stays here idle until the next change hands it back to be freed. */
    struct FadingEngine
    {
        std::unique_ptr<PartitionedConvolution> playing, fadingOut;
        dsp::CrossFade fade; // also holds the output of the engine it fades from

        /** No engine; the first one adopted plays at once, without a fade. */
        void prepare (int maximumBlock, int fadeSamples);
        /** Takes the slot's engine, its partitions aligned to `playedSamples`, and puts
            the idle one in the slot: pointer moves only. */
        void adopt (std::unique_ptr<PartitionedConvolution>& slot, std::int64_t playedSamples) noexcept;
        void process (const float* input, float* const* outputs, int n) noexcept;
        void reset() noexcept;
    };

    bool attached() const noexcept { return state != nullptr; }
    juce::Identifier fileProperty (int microphone) const;
    void post (const CabRenderSettings& job);
    void render (const CabRenderSettings& job, int generation);
    void publish (std::unique_ptr<ResponseSet> set);
    void adoptPublishedResponses() noexcept;
    void install (ResponseSet& set);
    void freeRetiredResponses();
    void updateFilters() noexcept;
    /** A user file as one response at the session's rate: mono, at most 0.2 s of
        the file, trimmed and normalised. False when it cannot be used. */
    bool readUserFile (const juce::String& path, double sampleRate, std::vector<float>& out);

    ModuleInfo moduleInfo;
    std::vector<CabinetModel> cabinetList;
    std::vector<SpeakerModel> speakerList;
    std::vector<MicrophoneModel> microphoneList;
    juce::AudioFormatManager formats;       // message thread: checks user files
    juce::AudioFormatManager rendererFormats; // renderer: reads them

    FadingEngine micPair, roomPair; // the close microphones 1 and 2; the room's left and right
    std::array<std::vector<float>, 2> micResponses; // the renderer's: each microphone's latest response (module lock)
    juce::AudioBuffer<float> micBuffer, roomBuffer;
    std::array<dsp::BiquadSection, 4> filters {}; // low cut L, low cut R, high cut L, high cut R
    float lowCutFor = -1.0f, highCutFor = -1.0f;
    // Samples played since the last reset: new engines align their partitions to it,
    // so the output does not depend on when an engine was taken (audio thread).
    std::int64_t playedSamples = 0;
    double preparedRate = 48000.0;
    int preparedBlock = 512;

    std::atomic<bool> ready { false }, roomReady { false }, nonRealtime { false };

    std::function<double()> dampingSource;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String lastFileError;

    juce::AudioProcessorValueTreeState* state = nullptr;
    // The table's order; each microphone has type, axis, distance and angle.
    enum class Parameter : int
    {
        model,
        speaker,
        mic1Type,
        mic2Type = mic1Type + 4,
        mix = mic2Type + 4,
        width,
        phase,
        lowCut,
        highCut,
        room,
        roomMix,
        roomDistance
    };
    enum MicParameter : int
    {
        micType,
        micAxis,
        micDistance,
        micAngle
    };
    DeviceParameters parameters;
    std::atomic<float>* quality = nullptr; // the rig's, created by the amplifier
    float value (Parameter p) const noexcept { return parameters.value ((int) p); }
    float micValue (std::size_t microphone, MicParameter p) const noexcept
    {
        return parameters.value ((int) Parameter::mic1Type + 4 * (int) microphone + p);
    }
    juce::String idOf (Parameter p) const { return parameters.id ((int) p); }
    juce::String micIdOf (int microphone, MicParameter p) const { return parameters.id ((int) Parameter::mic1Type + 4 * microphone + p); }

    juce::CriticalSection moduleLock;
    CabRenderSettings lastPosted, lastRendered;
    bool lastRenderedValid = false;
    std::atomic<int> requested { 0 }, completed { 0 }, installed { 0 };
    std::array<std::atomic<int>, 3> renderCount {};

    // Hand-over: the renderer publishes each set; the audio thread installs the newest
    // (handing its buffers on, and the idle room pair back in the set) and acknowledges
    // it; the renderer and the message thread free emptied sets once a newer one is
    // acknowledged. A set the audio thread has not taken is merged into the next one.
    std::mutex handoverLock; // the renderer and the message thread, never the audio thread
    RealtimeHandover<ResponseSet> responses;
    std::int64_t publishedSets = 0;
    ResponseSet* installedSet = nullptr; // audio thread

    std::unique_ptr<Renderer> renderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabModule)
};

} // namespace quarn::ampsim
