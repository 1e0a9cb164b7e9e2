/*
 * Runs a user-defined pedal program as an engine inside a twofold oversampler. Engines are built
 * under buildLock, wait as the staged engine and are published once no retired engine is left. The
 * audio path takes no lock of its own: it acquires the engine, uses it for one block and
 * acknowledges its generation. A staged engine that can't go out at once is tried again by
 * messageThreadUpdate. Samples are checked for non-finite values both inside the oversampler and
 * after it.
 */
#include "ampsim/stomps/CustomPedalModule.h"

#include "ampsim/dsp/DspMath.h"
#include "plugins/Format.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
constexpr const char* deviceId = "custom-pedal";
constexpr double stopBandDb = 90.0;

// The starting program has only an input and an output block and no knobs, so describe shows its
// hint until a program with knobs is set.
PedalProgram defaultProgram()
{
    PedalProgram program;
    program.name = TRANS ("Custom pedal");
    program.blocks.push_back ({ "input", { { "highPassHz", 10.0 } } });
    program.blocks.push_back ({ "output", { { "colour", 0.0 }, { "levelDb", 0.0 } } });
    program.colour = PedalProgram::defaultColour;
    program.templateId = "pedal-template/standard";
    return program;
}

/** Silences a buffer that holds anything not finite and flushes the tiny values. */
bool cleanSamples (float* samples, std::size_t n) noexcept
{
    // The whole buffer is tested before anything is written, since a single bad sample silences
    // all of it. The result tells runEngine whether the engine's state has to be reset too.
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i)
        finite = finite && std::isfinite (samples[i]);

    if (! finite)
    {
        std::fill (samples, samples + n, 0.0f);
        return false;
    }

    for (std::size_t i = 0; i < n; ++i)
        samples[i] = dsp::flushTiny (samples[i]);
    return true;
}
} // namespace

CustomPedalModule::CustomPedalModule() : currentProgram (defaultProgram())
{
    moduleInfo.id = deviceId;
    moduleInfo.instance = 0;
    moduleInfo.name = TRANS ("Custom pedal");
    moduleInfo.description = TRANS ("Your own pedal from the Effect Builder");
    moduleInfo.kind = ModuleInfo::effect;
    moduleInfo.stereo = false;

    std::vector<ParameterSpec> table;
    for (int i = 0; i < knobCount; ++i)
        table.push_back (ParameterSpec::knob ("knob" + juce::String (i + 1),
                                              formatPlaceholders (TRANS ("Knob {number}"), { { "number", juce::String (i + 1) } }),
                                              5.0f, 5.0f));
    // The short ids "knob1" onwards must agree with knobParameterId, which puts the device id in
    // front: index 2 gives "custom-pedal.knob3".
    knobs = DeviceParameters (deviceId, std::move (table));

    // Sized for the default block, so that audio passes with the right delay before prepare.
    oversampler.init (2, (std::size_t) hostBlockSize, stopBandDb);
}

CustomPedalModule::~CustomPedalModule() = default;

juce::String CustomPedalModule::knobParameterId (int index)
{
    return juce::String (deviceId) + ".knob" + juce::String (index + 1);
}

void CustomPedalModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    knobs.addTo (layout);
}

void CustomPedalModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    parameterState = &state;
    knobs.attach (state);
}

std::unique_ptr<PedalEngine> CustomPedalModule::buildEngine()
{
    const std::lock_guard lock (buildLock);
    return buildEngineLocked();
}

// The caller holds buildLock, because this reads the program and the host format and advances the
// generation counter.
std::unique_ptr<PedalEngine> CustomPedalModule::buildEngineLocked()
{
    auto engine = std::make_unique<PedalEngine>();
    // The engine runs at the raised rate, so rate and block size are doubled to match the factor 2
    // given to the oversampler: 48000 Hz and 512 samples become 96000 and 1024.
    engine->load (2.0 * hostSampleRate, 2 * hostBlockSize, currentProgram);
    engine->generation = ++nextGeneration;
    return engine;
}

// Must not overlap with process, which uses the oversampler and the engines without taking
// buildLock.
void CustomPedalModule::prepare (double sampleRate, int maximumBlockSize)
{
    const std::lock_guard lock (buildLock);
    // The comparison is false for NaN as well, so that also falls back to 48000.
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    hostBlockSize = std::max (1, maximumBlockSize);
    oversampler.init (2, (std::size_t) hostBlockSize, stopBandDb);

    // A staged engine was built for the old rate and block size, so it is dropped and a new one is
    // built from the current program.
    stagedEngine.reset();
    engines.clear();
    engines.publish (buildEngineLocked());
}

void CustomPedalModule::setProgram (PedalProgram newProgram, bool applyKnobDefaults)
{
    // The host hears of the new knob positions outside the lock.
    if (applyKnobDefaults && parameterState != nullptr)
    {
        // This reads newProgram and so has to come before the move below. Knobs without a matching
        // host parameter are skipped.
        for (std::size_t i = 0; i < newProgram.knobs.size(); ++i)
        {
            if (auto* parameter = parameterState->getParameter (knobParameterId ((int) i)))
            {
                // NaN needs its own case because std::clamp would pass it through; 1.4 ends as
                // 1.0.
                const double position = newProgram.knobs[i].defaultPosition;
                // The parameter holds 0..1 only; a value stored outside the range lands on its end.
                parameter->setValueNotifyingHost (std::isnan (position) ? 0.0f : (float) std::clamp (position, 0.0, 1.0));
            }
        }
    }

    const std::lock_guard lock (buildLock);
    currentProgram = std::move (newProgram);
    // An engine still waiting from an earlier call is replaced, so only the newest program goes
    // out.
    stagedEngine = buildEngineLocked();
    publishLocked();
}

void CustomPedalModule::publishLocked()
{
    // Freeing comes first, as it can clear the way for the staged engine. If a retired engine
    // remains, the staged one stays for a later call.
    engines.freeRetired();
    if (stagedEngine != nullptr && ! engines.hasRetired())
        engines.publish (std::move (stagedEngine));
}

void CustomPedalModule::messageThreadUpdate()
{
    const std::lock_guard lock (buildLock);
    publishLocked();
}

bool CustomPedalModule::hasStagedEngine() const
{
    const std::lock_guard lock (buildLock);
    return stagedEngine != nullptr;
}

bool CustomPedalModule::hasRetiredEngine() const
{
    const std::lock_guard lock (buildLock);
    return engines.hasRetired();
}

int CustomPedalModule::activeGeneration() const noexcept
{
    const auto* active = engines.published();
    return active != nullptr ? active->generation : 0;
}

void CustomPedalModule::runEngine (float* samples, std::size_t n, PedalEngine& engine) noexcept
{
    // The callback works on the raised samples before they are filtered back down, so a bad block
    // is silenced before its values can enter that filter.
    oversampler.process (samples, n, [&engine] (std::span<float> raised)
    {
        engine.process (raised);

        // A block that blew up starts again from silence instead of passing it on.
        if (! cleanSamples (raised.data(), raised.size()))
            engine.reset();
    });
}

void CustomPedalModule::process (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() == 0 || block.getNumSamples() == 0)
        return;

    float* samples = block.getChannelPointer (0);
    const auto n = block.getNumSamples();
    auto* engine = engines.acquire();

    if (engine == nullptr)
    {
        // Without an engine the signal still passes through the oversampler, so the delay matches
        // what latencySamples reports.
        oversampler.process (samples, n, [] (std::span<float>) {});
        cleanSamples (samples, n);
        return;
    }

    for (int i = 0; i < knobCount; ++i)
        engine->setKnob (i, knobs.value (i) * 0.1f);

    runEngine (samples, n, *engine);
    // A second check at the host rate, since the filters run after the one in runEngine.
    cleanSamples (samples, n);
    // Acknowledged only after the last use of the engine in this block.
    engines.acknowledge (engine->generation);
}

void CustomPedalModule::processBypassed (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() > 0 && block.getNumSamples() > 0)
    {
        // Through the filters alone: the delay and the filter state carry on.
        float* samples = block.getChannelPointer (0);
        oversampler.process (samples, block.getNumSamples(), [] (std::span<float>) {});
        cleanSamples (samples, block.getNumSamples());
    }

    // The engine is not run here, but its generation is still acknowledged, so a program change is
    // not held up while the pedal is bypassed.
    if (const auto* engine = engines.acquire())
        engines.acknowledge (engine->generation);
}

int CustomPedalModule::latencySamples() const
{
    return oversampler.latencySamples();
}

void CustomPedalModule::reset()
{
    oversampler.reset();
    // There may be no engine before the first prepare.
    if (auto* engine = engines.published())
        engine->reset();
}

plugins::ui::PanelDescription CustomPedalModule::describe()
{
    plugins::ui::PanelDescription panel;
    panel.title = currentProgram.name.isNotEmpty() ? currentProgram.name : moduleInfo.name;

    // A program may list more knobs than the module has parameters; those beyond knobCount get no
    // control.
    const int used = std::min ((int) currentProgram.knobs.size(), knobCount);

    plugins::ui::PanelDescription::Section controls;
    controls.title = TRANS ("Controls");

    for (int i = 0; i < used; ++i)
    {
        auto control = plugins::ui::parameterControl (knobs.id (i));
        control.label = currentProgram.knobs[(std::size_t) i].label;
        controls.controls.push_back (std::move (control));
    }

    if (used == 0)
    {
        plugins::ui::PanelDescription::Control hint;
        hint.kind = plugins::ui::ControlKind::text;
        hint.label = TRANS ("Build a pedal in the Effect Builder; its controls appear here.");
        controls.controls.push_back (std::move (hint));
    }

    plugins::ui::PanelDescription::Control builder;
    builder.kind = plugins::ui::ControlKind::button;
    builder.label = TRANS ("Effect Builder...");
    // The callback is tested at the click, so it may be set after the panel was described. The
    // lambda holds this, so the module must outlive the panel.
    builder.onClick = [this]
    {
        if (onOpenEffectBuilder)
            onOpenEffectBuilder();
    };
    controls.controls.push_back (std::move (builder));
    panel.sections.push_back (std::move (controls));

    // The remaining parameters exist whatever the program uses, so they are listed apart with a
    // note. With 3 knobs in use, this section starts at index 3.
    if (used < knobCount)
    {
        plugins::ui::PanelDescription::Section unassigned;
        unassigned.title = TRANS ("Unassigned controls");
        for (int i = used; i < knobCount; ++i)
            unassigned.controls.push_back (plugins::ui::parameterControl (knobs.id (i), TRANS ("Not used by this pedal")));
        panel.sections.push_back (std::move (unassigned));
    }

    return panel;
}

} // namespace quarn::ampsim
