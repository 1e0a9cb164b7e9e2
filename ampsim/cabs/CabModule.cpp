/*
 * Computes the impulse responses of a miked cabinet on a background thread and convolves the left
 * input channel with them on the audio thread. messageThreadUpdate compares the parameters with
 * the last posted settings and posts a job; the Renderer calls render, which builds new engines
 * and publishes them as a ResponseSet. process adopts a published set at the start of a block,
 * fades to it and sends replaced engines back in the same set, to be freed on another thread.
 * moduleLock covers preparation and rendering, handoverLock the exchange of sets. prepare has to
 * run before process.
 */
#include "ampsim/cabs/CabModule.h"

#include "ampsim/QualityParameter.h"
#include "ampsim/cabs/ResampleResponse.h"
#include "plugins/Format.h"

#include <cmath>
#include <filesystem>

namespace quarn::ampsim
{
namespace
{

// Stands in when the catalogue is empty, so that index limits and list accesses find at least one
// entry. The cabinet's defaultSpeaker stays empty, which effectiveSpeakerIndex resolves to speaker
// 0.
CabinetModel defaultCabinet()
{
    CabinetModel c;
    c.id = "default";
    c.name = TRANS ("Default");
    c.openBack = false;
    c.width = 0.6;
    c.height = 0.5;
    c.depth = 0.28;
    c.openFraction = 1.0;
    c.damping = 0.5;
    c.speakers = { { 0.0, 0.0 } };
    return c;
}

SpeakerModel defaultSpeaker()
{
    SpeakerModel s; // the record's defaults are the fallback speaker's figures
    s.id = "default";
    s.name = TRANS ("Default");
    return s;
}

MicrophoneModel defaultMicrophone()
{
    MicrophoneModel m;
    m.id = "default";
    m.name = TRANS ("Default");
    m.pattern = { { 1000.0, 0.5 } };
    m.proximity = 1.0;
    m.diaphragmRadius = 0.01;
    return m;
}

// count must be at least 1, or the upper limit drops to -1. With five entries, 2.9 gives 2 and 7
// gives 4.
int limitIndex (float value, std::size_t count)
{
    const int k = (int) value; // truncates towards zero
    return juce::jlimit (0, (int) count - 1, k);
}
} // namespace

// The responses of one render, handed from the renderer to the audio thread.
struct CabModule::ResponseSet
{
    // A separate flag is needed because an empty room pointer only means that no new engine was
    // made; it cannot say that the room was switched off.
    enum RoomChange
    {
        keepRoom = 0,
        roomOff = 1,
        roomOn = 2
    };

    // New engines (the close microphones, the room pair); on the way back, ones to free.
    std::unique_ptr<PartitionedConvolution> mics, room;
    int roomChange = keepRoom;
    int request = 0;               // the render request it answers
    std::int64_t generation = 0;   // its place in the hand-over

    /** Takes what an older, never installed set holds and this one does not. */
    void absorb (ResponseSet& older)
    {
        // The newer engine wins wherever both sets have one. If the older set holds microphones
        // and this one only a room, the merged set carries both.
        if (mics == nullptr)
            mics = std::move (older.mics);
        if (room == nullptr)
            room = std::move (older.room);
        if (roomChange == keepRoom)
            roomChange = older.roomChange;
    }
};

// The device's own thread: renders the newest posted job, one at a time.
class CabModule::Renderer final : public juce::Thread
{
public:
    explicit Renderer (CabModule& owner) : juce::Thread ("Quarn Rig cab renderer"), device (owner)
    {
        startThread (juce::Thread::Priority::low);
    }

    ~Renderer() override
    {
        // The flag goes up before the wake-up: a thread woken from wait without it would find no
        // job and sleep again. A render under way is not interrupted; stopThread waits up to 10 s
        // for it.
        signalThreadShouldExit();
        notify();
        stopThread (10000);
    }

    /** Replaces a job still pending and wakes the thread. */
    void post (const CabRenderSettings& job, int generation)
    {
        {
            const juce::ScopedLock sl (lock);
            pending = job;
            pendingGeneration = generation;
            hasPending = true;
        }
        notify();
    }

    /** Drops a job not yet taken (a synchronous render replaces it). */
    void discardPending()
    {
        const juce::ScopedLock sl (lock);
        hasPending = false;
    }

    // Taking a job empties the slot, so posts arriving during a render overwrite one another and
    // just the last is rendered next. With jobs 4, 5 and 6 posted while 3 runs, 6 follows 3.
    void run() override
    {
        while (! threadShouldExit())
        {
            CabRenderSettings job;
            int generation = 0;
            bool take = false;
            {
                const juce::ScopedLock sl (lock);
                if (hasPending)
                {
                    job = pending;
                    generation = pendingGeneration;
                    hasPending = false;
                    take = true;
                }
            }
            if (! take)
            {
                // A notify that arrives between the check above and this wait is remembered by the
                // event, so the job is not slept through.
                wait (-1);
                continue;
            }
            device.render (job, generation);
            // Raises completed to this generation but never lowers it: if prepare has set 7
            // meanwhile, the end of job 5 leaves 7. A failed exchange reloads seen. A job that
            // render rejects as outdated counts as completed too.
            int seen = device.completed.load();
            while (seen < generation && ! device.completed.compare_exchange_weak (seen, generation))
            {
            }
        }
    }

private:
    CabModule& device;
    juce::CriticalSection lock;
    CabRenderSettings pending;
    int pendingGeneration = 0;
    bool hasPending = false;
};

CabModule::CabModule (int instance)
{
    moduleInfo.id = makeInstanceId ("cab", instance);
    moduleInfo.type = "cab";
    moduleInfo.instance = instance;
    moduleInfo.name = makeInstanceName (TRANS ("Cab"), instance);
    moduleInfo.description =
        TRANS ("Speaker cabinet with two microphones and room microphones, calculated from cabinet, speaker, "
               "microphone and room");
    moduleInfo.kind = ModuleInfo::cabinet;
    moduleInfo.stereo = false;

    // The catalogues come before the parameter table, whose choice lists are built from their
    // names in the same order; a cabinet or microphone choice is thus an index into its list.
    cabinetList = loadCabinetModels();
    speakerList = loadSpeakerModels();
    microphoneList = loadMicrophoneModels();
    if (cabinetList.empty())
        cabinetList.push_back (defaultCabinet());
    if (speakerList.empty())
        speakerList.push_back (defaultSpeaker());
    if (microphoneList.empty())
        microphoneList.push_back (defaultMicrophone());

    juce::StringArray cabinetNames, speakerNames, microphoneNames, roomNames;
    for (const auto& c : cabinetList)
        cabinetNames.add (c.name);
    // This extra first entry shifts the speaker choice by one against speakerList: value 3 means
    // speakerList[2]. effectiveSpeakerIndex undoes the shift.
    speakerNames.add (TRANS ("As built"));
    for (const auto& sp : speakerList)
        speakerNames.add (sp.name);
    for (const auto& m : microphoneList)
        microphoneNames.add (TRANS (m.name));
    for (const auto& r : roomPresets())
        roomNames.add (TRANS (r.name));

    using P = ParameterSpec;
    std::vector<ParameterSpec> table { P::choice ("model", TRANS ("Cab"), cabinetNames, 0, 0.0f),
                                       P::choice ("speaker", TRANS ("Speaker"), speakerNames, 0, 0.0f) };
    struct MicDefaults
    {
        int type;
        float axis, distance, angle;
    };
    const MicDefaults defaults[] = { { 0, 0.2f, 3.0f, 0.0f },
                                     { juce::jmin ((int) microphoneList.size() - 1, 2), -0.6f, 20.0f, 0.0f } };
    for (int k = 0; k < 2; ++k)
    {
        const auto number = juce::String (k + 1);
        const auto name = [&] (const char* english) { return formatPlaceholders (TRANS (english), { { "number", number } }); };
        // Unattached, both microphones sit 3 cm in front of the dust cap.
        table.push_back (P::choice (microphoneParameterKey (k, "type"), microphoneLabel (k), microphoneNames, defaults[k].type,
                                    k == 0 ? 0.0f : (float) juce::jmin ((int) microphoneList.size() - 1, 2)));
        table.push_back (P::number (microphoneParameterKey (k, "axis"), name ("Mic {number} axis"), { -1.0f, 1.0f, 0.01f, 1.0f },
                                    defaults[k].axis, {}, 0.0f));
        table.push_back (P::number (microphoneParameterKey (k, "distance"), name ("Mic {number} distance"), { 0.0f, 60.0f, 0.5f, 1.0f },
                                    defaults[k].distance, "cm", 3.0f));
        table.push_back (P::number (microphoneParameterKey (k, "angle"), name ("Mic {number} angle"), { 0.0f, 60.0f, 1.0f, 1.0f },
                                    defaults[k].angle, juce::CharPointer_UTF8 ("\xc2\xb0"), 0.0f));
    }
    table.push_back (P::number ("mix", TRANS ("Mix"), { 0.0f, 100.0f, 1.0f, 1.0f }, 30.0f, "%", 30.0f));
    table.push_back (P::number ("width", TRANS ("Width"), { 0.0f, 100.0f, 1.0f, 1.0f }, 50.0f, "%", 50.0f));
    table.push_back (P::toggle ("phase", TRANS ("Phase"), false, false));
    table.push_back (P::number ("lowCut", TRANS ("Low cut"), { 20.0f, 400.0f, 1.0f, 0.5f }, 60.0f, "Hz", 60.0f));
    table.push_back (P::number ("highCut", TRANS ("High cut"), { 2000.0f, 20000.0f, 1.0f, 0.5f }, 12000.0f, "Hz", 12000.0f));
    table.push_back (P::choice ("room", TRANS ("Room"), roomNames, 0, 0.0f));
    table.push_back (P::number ("roomMix", TRANS ("Room level"), { 0.0f, 100.0f, 1.0f, 1.0f }, 25.0f, "%", 0.0f));
    table.push_back (P::number ("roomDistance", TRANS ("Room mic distance"), { 0.5f, 6.0f, 0.1f, 1.0f }, 2.0f, "m", 2.0f));
    parameters = DeviceParameters (moduleInfo.id, std::move (table));

    // Two managers keep the file checks of setImpulseResponseFile apart from the reads that render
    // makes on the renderer's thread.
    formats.registerBasicFormats();
    rendererFormats.registerBasicFormats();

    // The thread starts inside this call and may use the module at once, so everything it reads
    // has to exist by now.
    renderer = std::make_unique<Renderer> (*this);
}

CabModule::~CabModule()
{
    renderer.reset(); // stops the thread first (waits up to 10 s)
    chooser.reset();
}

juce::Identifier CabModule::fileProperty (int microphone) const
{
    return deviceId() + ".irFile" + juce::String (microphone + 1);
}

juce::String CabModule::microphoneLabel (int microphone)
{
    return formatPlaceholders (TRANS ("Mic {number}"), { { "number", juce::String (microphone + 1) } });
}

juce::String CabModule::microphoneParameterKey (int microphone, const juce::String& baseKey)
{
    return "mic" + juce::String (microphone + 1) + baseKey.substring (0, 1).toUpperCase() + baseKey.substring (1);
}

void CabModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    parameters.addTo (layout);
}

void CabModule::attachParameters (juce::AudioProcessorValueTreeState& parameterState)
{
    parameters.attach (parameterState);
    quality = parameterState.getRawParameterValue (qualityParameterId());
    state = &parameterState;
}

void CabModule::prepare (double sampleRate, int maximumBlockSize)
{
    // process advances in steps of this size, so 0 would keep its loop from moving.
    const int block = juce::jmax (1, maximumBlockSize);
    // A job still waiting is older than the one this preparation asks for; offline
    // it would otherwise be rendered after that one and replace its responses.
    renderer->discardPending();
    {
        // render holds the same lock for its whole length, so a render in progress ends before the
        // rate and buffers change. One starting later with a different, older rate gives up at
        // once.
        const juce::ScopedLock sl (moduleLock);
        preparedRate = sampleRate;
        preparedBlock = block;
        micBuffer.setSize (2, block);
        roomBuffer.setSize (2, block);
        // The first engines after a preparation play at once; later changes fade over 50 ms.
        const int fade = juce::jmax (1, (int) std::floor (0.05 * sampleRate));
        micPair.prepare (block, fade);
        roomPair.prepare (block, fade);
        for (auto& r : micResponses)
            r.clear();
        ready = false;
        roomReady = false;
        // micResponses has just been emptied, so the next render must not skip a microphone as
        // unchanged.
        lastRenderedValid = false;
        // Responses made for the old preparation are never installed.
        const std::lock_guard handover (handoverLock);
        responses.clear();
        // adoptPublishedResponses compares addresses, and a new set may be given the address of a
        // freed one.
        installedSet = nullptr;
    }
    // Lies outside the range of both cuts, so updateFilters designs them for the new rate even if
    // the parameters have not moved.
    lowCutFor = -1.0f;
    highCutFor = -1.0f;

    if (attached())
    {
        lastPosted = currentRenderSettings();
        if (nonRealtime.load())
        {
            renderImpulseResponses (lastPosted);
            const int generation = ++requested;
            completed = generation;
            // Audio is stopped during prepare: install here, so the first block
            // plays the new responses.
            const juce::ScopedLock sl (moduleLock);
            std::unique_ptr<ResponseSet> set;
            {
                const std::lock_guard handover (handoverLock);
                set = responses.withdraw();
            }
            if (set != nullptr)
            {
                // render stamped the set before the count was raised; the new number replaces it,
                // so that installed agrees with completed.
                set->request = generation;
                install (*set);
            }
        }
        else
        {
            post (lastPosted);
        }
    }
    // Comes after the installation so that engines installed above are reset together with the
    // sample count.
    reset();
}

void CabModule::reset()
{
    micPair.reset();
    roomPair.reset();
    playedSamples = 0;
    for (auto& f : filters)
        f.clear();
}

void CabModule::FadingEngine::prepare (int maximumBlock, int fadeSamples)
{
    playing.reset();
    fadingOut.reset();
    fade.prepare (2, maximumBlock, fadeSamples);
}

// slot must hold an engine. The pointers rotate: the engine of the last change-over leaves through
// slot, the playing one becomes the one fading out, and the new one plays. Nothing is deleted
// here, which suits the audio thread. Calling this during a fade would cut the old engine off, so
// adoptPublishedResponses waits.
void CabModule::FadingEngine::adopt (std::unique_ptr<PartitionedConvolution>& slot, std::int64_t playedSamples) noexcept
{
    auto incoming = std::move (slot);
    incoming->alignTo (playedSamples);
    slot = std::move (fadingOut);
    if (playing != nullptr)
    {
        fadingOut = std::move (playing);
        fade.start();
    }
    playing = std::move (incoming);
}

// Needs a playing engine and n no larger than the prepared block, because the old engine writes
// into the fade's buffers.
void CabModule::FadingEngine::process (const float* input, float* const* outputs, int n) noexcept
{
    playing->process (input, outputs, n);
    if (! fade.isRunning() || fadingOut == nullptr)
        return;
    // Linear change-over from the old engine to the new one.
    float* old[] = { fade.oldSignal (0), fade.oldSignal (1) };
    fadingOut->process (input, old, n);
    fade.mix (outputs, 2, n);
}

void CabModule::FadingEngine::reset() noexcept
{
    if (playing != nullptr)
        playing->reset();
    fade.stop();
}

void CabModule::post (const CabRenderSettings& job)
{
    const int generation = requested.fetch_add (1) + 1;
    renderer->post (job, generation);
}

// Parameter changes are found by comparison, not by callbacks, so this has to be called
// repeatedly. Freeing comes first and also happens while unattached.
void CabModule::messageThreadUpdate()
{
    freeRetiredResponses();
    if (! attached())
        return;
    const auto settings = currentRenderSettings();
    if (settings == lastPosted)
        return;
    lastPosted = settings;
    post (settings);
}

// Stores the flag alone. It shows in the next settings, as quality 3, and in the next prepare,
// which then renders synchronously.
void CabModule::setNonRealtime (bool isNonRealtime) { nonRealtime = isNonRealtime; }

void CabModule::publish (std::unique_ptr<ResponseSet> set)
{
    const std::lock_guard handover (handoverLock);
    responses.freeRetired();
    // A set the audio thread has not taken yet is merged, so a partial render
    // never drops the responses of an earlier one.
    if (auto older = responses.withdraw())
        set->absorb (*older);
    set->generation = ++publishedSets;
    responses.publish (std::move (set));
}

void CabModule::freeRetiredResponses()
{
    const std::lock_guard handover (handoverLock);
    responses.freeRetired();
}

void CabModule::adoptPublishedResponses() noexcept
{
    // One set at a time: the next waits until the change-overs have ended.
    if (micPair.fade.isRunning() || roomPair.fade.isRunning())
        return;
    // The same set can come back on later blocks, and installing it twice would adopt the old
    // engines it now carries.
    ResponseSet* set = responses.acquire();
    if (set == nullptr || set == installedSet)
        return;
    install (*set);
    installedSet = set;
    responses.acknowledge (set->generation);
}

void CabModule::install (ResponseSet& set)
{
    // Pointer moves only: the idle engines go back with the set to be freed.
    if (set.mics != nullptr)
        micPair.adopt (set.mics, playedSamples);
    if (set.room != nullptr)
        roomPair.adopt (set.room, playedSamples);
    if (set.roomChange == ResponseSet::roomOff)
        roomReady = false;
    else if (set.roomChange == ResponseSet::roomOn)
        roomReady = true;
    installed = set.request;
    ready = true;
}

// Filters 0 and 1 cut the lows of left and right, 2 and 3 the highs. Coefficients are designed
// again only when a value has changed.
void CabModule::updateFilters() noexcept
{
    const float low = value (Parameter::lowCut);
    const float high = value (Parameter::highCut);
    // Second-order Butterworth cuts.
    const auto design = [this] (double f, bool highPass)
    {
        return dsp::designBiquad (highPass ? dsp::BiquadType::highPass : dsp::BiquadType::lowPass, preparedRate, f, 0.707, 0.0);
    };
    if (low != lowCutFor)
    {
        const auto c = design (low, true);
        filters[0].setCoefficients (c);
        filters[1].setCoefficients (c);
        lowCutFor = low;
    }
    if (high != highCutFor)
    {
        // Keeps the corner below half the sample rate: at 44100 Hz the limit is 19845 Hz, so a
        // setting of 20000 Hz is lowered, while at 48000 Hz it passes.
        const auto c = design (juce::jmin ((double) high, 0.45 * preparedRate), false);
        filters[2].setCoefficients (c);
        filters[3].setCoefficients (c);
        highCutFor = high;
    }
}

// The left channel is the input; whatever the right one holds is overwritten. A block with fewer
// than two channels is left as it is.
void CabModule::process (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() < 2)
        return;
    const juce::ScopedNoDenormals noDenormals; // the response tails decay towards the denormal range
    adoptPublishedResponses();

    const int total = (int) block.getNumSamples();
    // Counted after the adoption, so a new engine is aligned to the first sample of this block,
    // and counted during silence too.
    playedSamples += total;
    float* left = block.getChannelPointer (0);
    float* right = block.getChannelPointer (1);
    if (! ready.load())
    {
        block.clear();
        return;
    }

    // A non-finite input sample would stay in the convolutions' overlap for good.
    for (int i = 0; i < total; ++i)
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;

    // Gains for Mix 30, Width 50 and Phase off: m = 0.3, d = 0.7, w = 0.5, so left is 0.7 mic 1 +
    // 0.15 mic 2 and right is 0.35 mic 1 + 0.3 mic 2. Width 100 puts each microphone on its own
    // side, Width 0 makes both sides equal. Phase turns mic 2 over by negating s.
    const float m = value (Parameter::mix) / 100.0f;
    const float d = 1.0f - m;
    const float s = value (Parameter::phase) > 0.5f ? -m : m;
    const float w = 1.0f - value (Parameter::width) / 100.0f;
    const bool roomRuns = roomReady.load() && roomPair.playing != nullptr && value (Parameter::roomMix) > 0.0f;
    const float r = roomRuns ? value (Parameter::roomMix) / 100.0f : 0.0f;
    // A fade moves on only while its pair is processed; left running in a silent pair, it would
    // keep adoptPublishedResponses from taking another set.
    if (! roomRuns)
        roomPair.fade.stop(); // the pair is not heard: the change-over ends here

    using Fvo = juce::FloatVectorOperations;
    float* mics[] = { micBuffer.getWritePointer (0), micBuffer.getWritePointer (1) };
    float* room[] = { roomBuffer.getWritePointer (0), roomBuffer.getWritePointer (1) };
    // Blocks may be longer than prepared: 1000 samples with 512 prepared run as 512 and 488.
    for (int start = 0; start < total; start += preparedBlock)
    {
        const int n = juce::jmin (preparedBlock, total - start);
        float* l = left + start;
        float* rr = right + start;
        if (micPair.playing != nullptr)
            micPair.process (l, mics, n);
        else
            micBuffer.clear();
        // Both convolutions read the input from l, so they have to run before the mix below
        // overwrites it.
        if (roomRuns)
            roomPair.process (l, room, n);

        const float* m1 = micBuffer.getReadPointer (0);
        const float* m2 = micBuffer.getReadPointer (1);
        Fvo::copyWithMultiply (l, m1, d, n);
        Fvo::addWithMultiply (l, m2, w * s, n);
        Fvo::copyWithMultiply (rr, m1, w * d, n);
        Fvo::addWithMultiply (rr, m2, s, n);
        if (roomRuns)
        {
            Fvo::addWithMultiply (l, roomBuffer.getReadPointer (0), r, n);
            Fvo::addWithMultiply (rr, roomBuffer.getReadPointer (1), r, n);
        }
    }

    updateFilters();
    for (int i = 0; i < total; ++i)
    {
        left[i] = filters[2].process (filters[0].process (left[i]));
        right[i] = filters[3].process (filters[1].process (right[i]));
    }
}

void CabModule::processBypassed (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() >= 2)
        juce::FloatVectorOperations::copy (block.getChannelPointer (1), block.getChannelPointer (0),
                                           (int) block.getNumSamples());
}

Result<void> CabModule::checkImpulseResponseFile (const juce::File& file, juce::AudioFormatManager& formatManager) const
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return makeError (notFound, formatPlaceholders (TRANS ("File not found: {file}"), { { "file", path } }));
    std::error_code error;
    // Pipes and devices would block or never end when read.
    if (! std::filesystem::is_regular_file (std::filesystem::path (path.toStdString()), error))
        return makeError (notPossible,
                          formatPlaceholders (TRANS ("Not a regular file: {file}"), { { "file", file.getFileName() } }));
    if (file.getSize() > maximumFileBytes)
        return makeError (notPossible, formatPlaceholders (TRANS ("Impulse response file larger than {size} MB: {file}"),
                                                           { { "size", juce::String (maximumFileBytes / (1024 * 1024)) },
                                                             { "file", file.getFileName() } }));
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    // Written as a negated comparison so that a NaN rate is refused as well.
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
        return makeError (notPossible,
                          formatPlaceholders (TRANS ("Unreadable audio format: {file}"), { { "file", file.getFileName() } }));
    return Result<void>::success();
}

// Stores just the path. It is part of the render settings, so the next messageThreadUpdate notices
// the change and posts a render. An empty File removes the path; a refused file leaves the earlier
// one in place and its message in lastFileError until a later call succeeds.
Result<void> CabModule::setImpulseResponseFile (int microphone, const juce::File& file)
{
    if (! attached())
        return makeError (invalidInput, TRANS ("Module not connected"));
    if (microphone < 0 || microphone > 1)
        return makeError (invalidInput, TRANS ("No such microphone"));
    const bool clearing = file == juce::File();
    if (! clearing)
    {
        auto check = checkImpulseResponseFile (file, formats);
        if (! check)
        {
            lastFileError = messageText (check.error());
            return check;
        }
    }
    state->state.setProperty (fileProperty (microphone), clearing ? juce::String() : file.getFullPathName(), nullptr);
    lastFileError = {};
    return Result<void>::success();
}

juce::String CabModule::impulseResponseFile (int microphone) const
{
    if (! attached() || microphone < 0 || microphone > 1)
        return {};
    const auto path = state->state.getProperty (fileProperty (microphone)).toString();
    // Stored paths may come from another system's project: either separator.
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

// Returns false for anything unusable, with out unchanged, and render then calculates the response
// instead. The file is checked again because it may have gone or changed since its path was
// stored.
bool CabModule::readUserFile (const juce::String& path, double sampleRate, std::vector<float>& out)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    if (! checkImpulseResponseFile (file, rendererFormats))
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (rendererFormats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    // At most 0.2 s of the file, whatever the session's rate.
    const auto limit = (juce::int64) std::floor (0.2 * reader->sampleRate);
    // Limited in 64 bits before the cast, so a very long file cannot overflow int. At 44100 Hz the
    // limit is 8820 samples.
    const int length = (int) juce::jlimit ((juce::int64) 0, limit, reader->lengthInSamples);
    const int channels = (int) juce::jlimit (1u, 8u, reader->numChannels);
    if (length <= 0)
        return false;
    juce::AudioBuffer<float> raw (channels, length);
    if (! reader->read (&raw, 0, length, 0, true, true))
        return false;
    juce::AudioBuffer<float> mono (1, length);
    mono.clear();
    for (int ch = 0; ch < channels; ++ch)
        mono.addFrom (0, 0, raw, ch, 0, length, 1.0f / (float) channels);
    float* x = mono.getWritePointer (0);
    bool any = false;
    for (int i = 0; i < length; ++i)
    {
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
        any = any || x[i] != 0.0f;
    }
    if (! any)
        return false; // an all-zero file would normalise to nothing useful

    // Trimmed of what lies below -80 dB at either end, then normalised to an energy
    // of 1 / 64, at the file's own rate, so the level does not follow the session's rate.
    int first = 0, last = length - 1;
    constexpr float trimLevel = 1.0e-4f;
    // The threshold is absolute, not relative to the peak: a file whose peak is 0.00005 is trimmed
    // away whole and becomes one zero sample, which counts as a success.
    while (first < length && std::abs (x[first]) < trimLevel)
        ++first;
    while (last > first && std::abs (x[last]) < trimLevel)
        --last;
    if (first >= length)
    {
        out.assign (1, 0.0f);
        return true;
    }
    const int kept = last - first + 1;
    double energy = 0.0;
    for (int i = first; i <= last; ++i)
        energy += (double) x[i] * x[i];
    // An energy of 4 gives the gain 0.125 / 2 = 0.0625, and 4 times 0.0625 squared is 1 / 64.
    if (energy >= 1.0e-8)
        juce::FloatVectorOperations::multiply (x + first, (float) (0.125 / std::sqrt (energy)), kept);

    // Brought to the session's rate here, with a band limit that keeps the treble.
    auto resampled = resampleResponse (x + first, kept, reader->sampleRate, sampleRate);
    if (resampled.empty())
        return false;
    out = std::move (resampled);
    return true;
}

SpeakerLoad CabModule::speakerLoad() const
{
    const auto s = currentRenderSettings();
    return CabAcousticModel (speakerList[(std::size_t) s.speaker], cabinetList[(std::size_t) s.cabinet],
                             roomPresets()[(std::size_t) s.room])
        .speakerLoad();
}

// currentRenderSettings calls the source, and speakerLoad calls currentRenderSettings, so a source
// that asked this module for its speakerLoad would recurse without end. Without a source,
// ampDamping keeps its default.
void CabModule::setAmpDampingSource (std::function<double()> source) { dampingSource = std::move (source); }

int CabModule::effectiveSpeakerIndex (int cabinetIndex) const
{
    const int k = (int) value (Parameter::speaker);
    if (k >= 1 && k <= (int) speakerList.size())
        return k - 1;
    const int c = juce::jlimit (0, (int) cabinetList.size() - 1, cabinetIndex);
    // A cabinet names its speaker by id. An empty or unknown id falls back to speaker 0; with
    // duplicate ids the first wins.
    const auto& wanted = cabinetList[(std::size_t) c].defaultSpeaker;
    for (std::size_t i = 0; i < speakerList.size(); ++i)
        if (wanted.isNotEmpty() && speakerList[i].id == wanted)
            return (int) i;
    return 0;
}

CabRenderSettings CabModule::currentRenderSettings() const
{
    CabRenderSettings s;
    // The cabinet comes first because "As built" takes the speaker from it.
    s.cabinet = limitIndex (value (Parameter::model), cabinetList.size());
    s.speaker = effectiveSpeakerIndex (s.cabinet);
    s.room = limitIndex (value (Parameter::room), roomPresets().size());
    s.quality = nonRealtime.load() ? 3 : playingQuality (quality);
    if (dampingSource)
    {
        float v = (float) dampingSource();
        // A NaN would make the settings unequal to themselves, and messageThreadUpdate would post
        // a job on each call.
        if (! std::isfinite (v) || v < 0.0f)
            v = 0.0f;
        // Steps of 0.05 keep small drifts of the source from starting a full render: 0.43 and 0.46
        // both become 0.45.
        s.ampDamping = std::round (v * 20.0f) / 20.0f;
    }
    s.roomDistance = value (Parameter::roomDistance);
    s.sampleRate = preparedRate;
    for (std::size_t k = 0; k < 2; ++k)
    {
        auto& mic = s.mics[k];
        mic.type = limitIndex (micValue (k, micType), microphoneList.size());
        mic.axis = micValue (k, micAxis);
        mic.distanceCm = micValue (k, micDistance);
        mic.angleDeg = micValue (k, micAngle);
        if (attached())
            mic.irFile = state->state.getProperty (fileProperty ((int) k)).toString();
    }
    return s;
}

void CabModule::render (const CabRenderSettings& job, int generation)
{
    // Held to the end, because the skipping below relies on micResponses and lastRendered
    // matching.
    const juce::ScopedLock sl (moduleLock);
    if (job.sampleRate != preparedRate)
        return; // made for an older preparation

    // These settings affect the microphones and the room alike. The others concern one microphone
    // or the room alone, so moving mic 2 renders just that response again.
    const bool full = ! (lastRenderedValid && job.cabinet == lastRendered.cabinet && job.speaker == lastRendered.speaker
                         && job.room == lastRendered.room && job.quality == lastRendered.quality
                         && job.ampDamping == lastRendered.ampDamping);
    const auto settings = synthesisSettingsForTier (job.quality, job.sampleRate, job.ampDamping);
    const auto cabinet = (std::size_t) juce::jlimit (0, (int) cabinetList.size() - 1, job.cabinet);
    const auto speaker = (std::size_t) juce::jlimit (0, (int) speakerList.size() - 1, job.speaker);
    const auto roomIndex = (std::size_t) juce::jlimit (0, (int) roomPresets().size() - 1, job.room);
    const CabAcousticModel acoustics (speakerList[speaker], cabinetList[cabinet], roomPresets()[roomIndex]);

    auto set = std::make_unique<ResponseSet>();
    set->request = generation;
    bool micsChanged = false;
    for (std::size_t k = 0; k < 2; ++k)
    {
        const auto& mic = job.mics[k];
        // The response of the skipped microphone stays in micResponses, where the shared engine
        // below picks it up.
        if (! full && mic == lastRendered.mics[k])
            continue;
        auto& response = micResponses[k];
        if (mic.irFile.isEmpty() || ! readUserFile (mic.irFile, job.sampleRate, response))
        {
            // No file, or one that is gone or unusable now: the recipe plays.
            MicPlacement placement;
            placement.speaker = 0;
            // Converts to metres: axis 0.5 on a cone radius of 0.122 is 0.061 m, and a distance of
            // 3 cm is 0.03 m.
            placement.offset = (double) mic.axis * speakerList[speaker].coneRadius;
            placement.distance = (double) mic.distanceCm * 0.01;
            placement.angle = (double) mic.angleDeg;
            const auto type = (std::size_t) juce::jlimit (0, (int) microphoneList.size() - 1, mic.type);
            response = acoustics.renderMicrophone (microphoneList[type], placement, settings);
        }
        // Gives the engine at least one sample per response; a single zero plays as silence.
        if (response.empty())
            response.assign (1, 0.0f);
        micsChanged = true;
        ++renderCount[k];
    }
    // Both microphones share one engine: a change of either builds it anew.
    if (micsChanged)
        set->mics = std::make_unique<PartitionedConvolution> (
            std::vector<std::span<const float>> { micResponses[0], micResponses[1] });

    if (job.room == 0)
    {
        set->roomChange = ResponseSet::roomOff;
    }
    else if (full || job.roomDistance != lastRendered.roomDistance)
    {
        const auto& roomMic = microphoneList[microphoneList.size() > 1 ? 1 : 0];
        const auto pair = acoustics.renderRoomPair (roomMic, (double) job.roomDistance, 0.6, settings);
        set->room = std::make_unique<PartitionedConvolution> (
            std::vector<std::span<const float>> { pair.first, pair.second });
        set->roomChange = ResponseSet::roomOn;
        ++renderCount[2];
    }

    lastRendered = job;
    lastRenderedValid = true;
    // Published even when nothing new was made, so that the request number still reaches
    // installed.
    publish (std::move (set));
}

// Runs on the calling thread and reuses the current request number, so requested and completed
// stay as they are.
void CabModule::renderImpulseResponses (const CabRenderSettings& job) { render (job, requested.load()); }

juce::String CabModule::renderStatusText() const
{
    return completed.load() < requested.load() ? TRANS ("Calculating cabinet and microphones...")
                                               : TRANS ("Cabinet calculated");
}

juce::String CabModule::statusText() const
{
    return lastFileError.isNotEmpty() ? lastFileError : renderStatusText();
}

// Posts pending parameter changes first, then polls every 5 ms. True means that the requests are
// dealt with; process still has to adopt the result. On a timeout the render goes on.
bool CabModule::waitForRender (int timeoutMilliseconds)
{
    messageThreadUpdate();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (completed.load() < requested.load())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > (double) timeoutMilliseconds)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

} // namespace quarn::ampsim
