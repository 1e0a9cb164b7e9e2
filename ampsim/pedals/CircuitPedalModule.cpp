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
    auto all = circuitCatalogue();
    std::vector<CircuitRecord> kept;
    for (auto& r : all)
        if (r.family == family)
            kept.push_back (std::move (r));
    return kept;
}
} // namespace

CircuitPedalModule::CircuitPedalModule (Setup setup, int instance)
    : CircuitPedalModule (setup, instance, recordsOfFamily (setup.family))
{
}

CircuitPedalModule::CircuitPedalModule (Setup setup, int instance, std::vector<CircuitRecord> familyRecords)
    : EffectModule (setup.typeId, setup.name, setup.description, instance, ModuleInfo::effect, false),
      knobList (std::move (setup.knobs)),
      rate (setup.rateMultiple),
      records (std::move (familyRecords))
{
    if (knobList.size() > (size_t) maxKnobs)
        knobList.resize ((size_t) maxKnobs);
    editedRecords = records;

    juce::StringArray models;
    for (const auto& r : records)
        models.add (r.name);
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
    return std::isfinite (raw) ? (int) std::clamp (std::trunc (raw), 0.0f, last) : 0;
}

std::array<float, CircuitPedalModule::controlCount> CircuitPedalModule::knobValues() const noexcept
{
    std::array<float, controlCount> values;
    values.fill (0.5f);
    for (int k = 0; k < (int) knobList.size(); ++k)
        values[(size_t) k] = parameterValue (1 + k) * 0.1f;
    values[5] = parameterValue (guitarParameter()) * 0.1f;
    return values;
}

void CircuitPedalModule::publish (std::unique_ptr<CircuitRuntime> runtime)
{
    ranAwayFlag.store (false);
    runtimes.publish (std::move (runtime));
}

void CircuitPedalModule::prepare (double newSampleRate, int maximumBlockSize)
{
    const std::lock_guard lock (buildLock);
    sampleRate = newSampleRate;
    blockSize = maximumBlockSize;
    runtimes.clear();
    playing.prepare (std::max (1, blockSize), std::max (1, (int) std::lround (sampleRate * 15.0 * 0.001)));
    publish (compileRuntime (oversamplingFactor()));
}

void CircuitPedalModule::reset()
{
    if (auto* rt = runtimes.published())
        resetRuntime (*rt);
}

void CircuitPedalModule::process (const juce::dsp::AudioBlock<float>& block)
{
    auto* cur = runtimes.acquire();
    if (cur == nullptr || block.getNumChannels() == 0)
        return;
    float* samples = block.getChannelPointer (0);
    const int n = (int) block.getNumSamples();

    playing.follow (cur);
    float* old = playing.keepInput (samples, n);
    processRuntime (*cur, samples, n);
    if (old != nullptr)
    {
        processRuntime (*playing.previous(), old, n);
        playing.mixPrevious (samples, n);
    }

    if (playing.settled())
        runtimes.acknowledge (cur->generation);

    const bool runaway = std::any_of (samples, samples + n, [] (float x) { return ! std::isfinite (x) || std::abs (x) > runawayLimit; });
    if (runaway)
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
    playing.adopt (cur);
    runtimes.acknowledge (cur->generation);
    // The signal passes through the oversampler alone, so the latency stays the same.
    cur->oversampler.process (block.getChannelPointer (0), block.getNumSamples(), [] (std::span<float>) {});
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
    if (cur == nullptr || runtimes.hasRetired())
        return;

    const int factor = oversamplingFactor();
    if (factor == cur->factor && editCount == cur->editCount && cur->playsEdited == ! factoryCompare)
        return;

    publish (compileRuntime (factor));
}

void CircuitPedalModule::setNonRealtime (bool isNonRealtime)
{
    nonRealtime = isNonRealtime;
}

} // namespace quarn::ampsim
