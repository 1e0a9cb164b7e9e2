/*
 * Hosts one pedal family on three paths. The message thread compiles runtimes and solves starting
 * states, then hands both over by publishing them. The audio thread acquires the newest of each,
 * plays channel 0 through it, fades from the previous runtime and acknowledges what it has taken
 * up, which is what allows the message thread to replace it. prepare() must run before there is
 * anything to play; after that messageThreadUpdate() has to be called regularly, since changes of
 * quality, edits or knobs reach the audio only through it.
 */
#include "ampsim/pedals/CircuitPedalModule.h"

#include "ampsim/QualityParameter.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

namespace
{
std::vector<CircuitRecord> recordsOfFamily (const juce::String& family)
{
    // The catalogue comes back by value, so moving records out of this copy leaves the shared
    // catalogue as it was.
    auto all = circuitCatalogue();
    std::vector<CircuitRecord> kept;
    for (auto& r : all)
        if (r.family == family)
            kept.push_back (std::move (r));
    return kept;
}

// Whether any sample is not finite or above the limit in magnitude: four at a time
// side by side, without stopping at the first.
bool anyRunaway (const float* samples, int n, float limit) noexcept
{
    typedef float Floats __attribute__ ((vector_size (16)));
    typedef int32_t Ints __attribute__ ((vector_size (16)));
    const Floats limits = { limit, limit, limit, limit };
    const Ints noSign = { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    // Each lane starts as all ones. A comparison yields all ones for true and zero for false, so
    // one sample out of range clears its lane for good.
    Ints within = ~Ints {};
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        Floats x;
        __builtin_memcpy (&x, samples + k, sizeof (x));
        within &= (Ints) ((Floats) ((Ints) x & noSign) <= limits); // false for a NaN
    }
    bool out = false;
    for (int j = 0; j < 4; ++j)
        out = out || within[j] == 0;
    // The up to three samples left over, for n = 10 the last two. The comparison is negated rather
    // than written as "greater than" so that a NaN counts as out.
    for (; k < n; ++k)
        out = out || ! (std::abs (samples[k]) <= limit);
    return out;
}
} // namespace

CircuitPedalModule::CircuitPedalModule (Setup setup, int instance)
    : CircuitPedalModule (setup, instance, recordsOfFamily (setup.family))
{
}

// Lays out the parameter table that the index arithmetic elsewhere relies on: the model at 0, the
// knobs from 1 in the order of the Setup, the guitar volume last. With three knobs the guitar
// volume is parameter 4.
CircuitPedalModule::CircuitPedalModule (Setup setup, int instance, std::vector<CircuitRecord> familyRecords)
    : EffectModule (setup.typeId, setup.name, setup.description, instance, ModuleInfo::effect, false),
      knobList (std::move (setup.knobs)),
      rate (setup.rateMultiple),
      records (std::move (familyRecords))
{
    // knobValues() puts the guitar volume into slot 5, so a sixth knob would collide with it.
    if (knobList.size() > (size_t) maxKnobs)
        knobList.resize ((size_t) maxKnobs);
    // Without edits the edited copies equal the records; both lists keep the same length and
    // order, because one index addresses both.
    editedRecords = records;

    juce::StringArray models;
    for (const auto& r : records)
        models.add (r.name);
    // A family without records still gets one entry in its model choice, while
    // playingRecordIndex() answers -1 for it.
    if (models.isEmpty())
        models.add (typeName());
    std::vector<ParameterSpec> table { ParameterSpec::choice ("model", TRANS ("Model"), models, 0, 0.0f) };
    for (const auto& knob : knobList)
        table.push_back (ParameterSpec::knob (knob.id, knob.label, knob.defaultValue, 5.0f));
    table.push_back (ParameterSpec::knob ("guitar", TRANS ("Guitar volume"), 10.0f, 10.0f));
    declareParameters (std::move (table));
}

CircuitPedalModule::~CircuitPedalModule() = default;

void CircuitPedalModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    EffectModule::attachParameters (state);
    qualityValue = state.getRawParameterValue (qualityParameterId());
}

int CircuitPedalModule::playingRecordIndex() const noexcept
{
    if (records.empty())
        return -1;
    const float raw = parameterValue (modelParameter);
    const float last = (float) (records.size() - 1);
    // The value is clamped while still a float, so the cast cannot leave the int range. With three
    // records 1.9 gives 1 and 7 gives 2; a value that is not finite gives 0.
    return std::isfinite (raw) ? (int) std::clamp (std::trunc (raw), 0.0f, last) : 0;
}

std::array<float, CircuitPedalModule::controlCount> CircuitPedalModule::knobValues() const noexcept
{
    std::array<float, controlCount> values;
    values.fill (0.5f);
    // Parameters run from 0 to 10 and circuits take 0 to 1, so 7.5 becomes 0.75. Slots between the
    // last knob and slot 5 keep 0.5.
    for (int k = 0; k < (int) knobList.size(); ++k)
        values[(size_t) k] = parameterValue (1 + k) * 0.1f;
    values[5] = parameterValue (guitarParameter()) * 0.1f;
    return values;
}

namespace
{
/** The circuits of a runtime, without its oversampler (message thread). */
std::unique_ptr<CircuitRuntime> copyCircuits (const CircuitRuntime& rt)
{
    auto copy = std::make_unique<CircuitRuntime>();
    copy->factor = rt.factor;
    copy->generation = rt.generation;
    copy->solvers = rt.solvers;
    // The units are held by unique pointers and need a deep copy. A null entry stays null, so that
    // the index of a unit remains the index of its record.
    auto units = [] (const auto& from, auto& to) {
        to.resize (from.size());
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i] != nullptr)
                to[i] = std::make_unique<typename std::decay_t<decltype (*from[i])>> (*from[i]);
    };
    units (rt.controls, copy->controls);
    units (rt.delays, copy->delays);
    units (rt.dividers, copy->dividers);
    return copy;
}
} // namespace

void CircuitPedalModule::publish (std::unique_ptr<CircuitRuntime> runtime)
{
    ranAwayFlag.store (false);
    // The copy has to be made before the next line gives the runtime away; from then on it belongs
    // to the handover and the audio thread may be playing it.
    restartCopy = copyCircuits (*runtime);
    runtimes.publish (std::move (runtime));
    publishRestartPoints();
}

// Solves the operating points here so that the audio thread can restore them on a model change
// instead of solving. The work is done on restartCopy, never on the runtime that is playing.
void CircuitPedalModule::publishRestartPoints()
{
    restarts.freeRetired();
    if (restartCopy == nullptr)
        return;
    auto points = std::make_unique<RestartPoints>();
    points->generation = nextRestartGeneration++;
    // A starting state fits only the runtime whose circuits it was solved for, so the set carries
    // that runtime's generation along with the control values.
    points->runtimeGeneration = restartCopy->generation;
    points->controls = knobValues();
    points->records.resize (restartCopy->solvers.size());
    for (int i = 0; i < (int) points->records.size(); ++i)
    {
        restartModel (*restartCopy, i, points->controls);
        points->records[(size_t) i] = takeRestartPoint (*restartCopy, i);
    }
    restarts.publish (std::move (points));
}

void CircuitPedalModule::prepare (double newSampleRate, int maximumBlockSize)
{
    const std::lock_guard lock (buildLock);
    sampleRate = newSampleRate;
    blockSize = maximumBlockSize;
    // Both handovers are emptied first: runtimes and starting states built for the old sample rate
    // must not be played at the new one.
    runtimes.clear();
    restarts.clear();
    // The fade lasts 15 ms, which is 720 samples at 48000 Hz, and at least one sample.
    playing.prepare (std::max (1, blockSize), std::max (1, (int) std::lround (sampleRate * 15.0 * 0.001)));
    publish (compileRuntime (oversamplingFactor()));
}

void CircuitPedalModule::reset()
{
    // The record that plays next is the only one whose state is heard: the others
    // restart when they are chosen. A runtime that has not played since its last
    // restart is at its starting point already.
    auto* rt = runtimes.published();
    if (rt == nullptr || rt->atRest)
        return;
    const auto* points = restarts.acquire();
    rt->oversampler.reset();
    const int i = playingRecordIndex();
    restartPlaying (*rt, i, knobValues(), points);
    rt->lastPlayed = i;
    rt->atRest = true;
    if (points != nullptr)
        restarts.acknowledge (points->generation);
}

void CircuitPedalModule::process (const juce::dsp::AudioBlock<float>& block)
{
    // There is no runtime before the first prepare(); the block then passes unchanged.
    auto* cur = runtimes.acquire();
    if (cur == nullptr || block.getNumChannels() == 0)
        return;
    float* samples = block.getChannelPointer (0);
    const int n = (int) block.getNumSamples();

    const auto* points = restarts.acquire();
    playing.follow (cur);
    // The input is kept before the new runtime overwrites it in place, because during a fade the
    // previous runtime has to play the same input.
    float* old = playing.keepInput (samples, n);
    processRuntime (*cur, samples, n, points);
    if (old != nullptr)
    {
        processRuntime (*playing.previous(), old, n, points);
        playing.mixPrevious (samples, n);
    }

    // Acknowledging allows the older runtime to be freed, so it waits until the fade is over and
    // that runtime is no longer played.
    if (playing.settled())
        runtimes.acknowledge (cur->generation);
    if (points != nullptr)
        restarts.acknowledge (points->generation);

    // The check sees the mixed signal and cannot tell which runtime ran away, so during a fade
    // both are marked. The whole block is silenced, not just the samples that are out of range.
    if (anyRunaway (samples, n, runawayLimit))
    {
        std::fill (samples, samples + n, 0.0f);
        cur->ranAway.store (true);
        if (auto* previous = playing.previous())
            previous->ranAway.store (true);
        ranAwayFlag.store (true);
    }
}

void CircuitPedalModule::processBypassed (const juce::dsp::AudioBlock<float>& block)
{
    auto* cur = runtimes.acquire();
    if (cur == nullptr || block.getNumChannels() == 0)
        return;
    // No fade is heard in bypass, so the newest runtime is taken up and acknowledged at once.
    playing.adopt (cur);
    runtimes.acknowledge (cur->generation);
    if (const auto* points = restarts.acquire())
        restarts.acknowledge (points->generation);
    // The signal passes through the oversampler alone, so the latency stays the same.
    cur->oversampler.process (block.getChannelPointer (0), block.getNumSamples(), [] (std::span<float>) {});
    // The oversampler now holds signal, so the next reset() must not skip its work.
    cur->atRest = false;
}

int CircuitPedalModule::latencySamples() const
{
    const auto* rt = runtimes.published();
    return rt != nullptr ? rt->oversampler.latencySamples() : 0;
}

juce::String CircuitPedalModule::faceAsset() const
{
    const int i = playingRecordIndex();
    return i >= 0 ? records[(size_t) i].face : juce::String();
}

plugins::ui::PanelDescription CircuitPedalModule::describe()
{
    using Control = plugins::ui::PanelDescription::Control;
    plugins::ui::PanelDescription panel;
    panel.title = info().name;

    plugins::ui::PanelDescription::Section controls;
    controls.title = info().name;
    controls.controls.push_back (parameterControl (modelParameter));
    const int i = playingRecordIndex();
    if (i >= 0)
        for (const auto& knob : records[(size_t) i].knobs)
            if (knob.control >= 0 && knob.control < (int) knobList.size())
            {
                // A record names its knobs by control number, and parameter 0 is the model:
                // control 2 is parameter 3. The label is the record's own, so it can change with
                // the model.
                auto c = parameterControl (1 + knob.control);
                c.label = TRANS (knob.label);
                controls.controls.push_back (c);
            }
    controls.controls.push_back (parameterControl (
        guitarParameter(), TRANS ("Volume knob of the guitar: a pedal with low input impedance (fuzz) loads the pickup, turned down it cleans up")));
    panel.sections.push_back (std::move (controls));

    if (i >= 0)
    {
        const auto& r = records[(size_t) i];
        auto text = [] (const juce::String& label) {
            Control c;
            c.kind = plugins::ui::ControlKind::text;
            c.label = label;
            return c;
        };
        plugins::ui::PanelDescription::Section about;
        about.title = TRANS ("About this model");
        about.controls.push_back (text (r.fromSchematic
                                            ? TRANS ("Built after the circuit diagram of the original")
                                            : TRANS ("Own design inspired by the sound of a well-known pedal, not a copy of its circuit diagram")));
        about.controls.push_back (text (TRANS (r.description)));
        panel.sections.push_back (std::move (about));
    }
    return panel;
}

void CircuitPedalModule::messageThreadUpdate()
{
    const std::lock_guard lock (buildLock);
    runtimes.freeRetired();
    // One change-over at a time: the next runtime waits until the last one has faded in.
    const auto* cur = runtimes.newest();
    // Also leaves before the first prepare(). A change noticed during a fade is not lost, as the
    // comparison below finds it again on a later call.
    if (cur == nullptr || runtimes.hasRetired())
        return;

    const int factor = oversamplingFactor();
    // The published runtime remembers what it was built from. Several edits between two calls
    // therefore cost a single rebuild.
    if (factor == cur->factor && editCount == cur->editCount && cur->playsEdited == ! factoryCompare)
    {
        // The starting states follow the knobs, one set in use at a time.
        restarts.freeRetired();
        const auto* points = restarts.newest();
        if (! restarts.hasRetired() && (points == nullptr || points->controls != knobValues()))
            publishRestartPoints();
        return;
    }

    publish (compileRuntime (factor));
}

void CircuitPedalModule::setNonRealtime (bool isNonRealtime)
{
    nonRealtime = isNonRealtime;
}

} // namespace quarn::ampsim
