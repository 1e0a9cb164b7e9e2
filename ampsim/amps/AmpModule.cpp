/*
 * Turns the selected amp model, channel and quality into a runnable engine and plays it. Setters
 * and parameters only change values or raise generation counters; messageThreadUpdate compares
 * them with the newest engine, compiles a new one under buildLock and publishes it. The audio
 * thread takes that engine in process without the lock, lets it warm up, fades it in over its
 * predecessor and acknowledges its generation, after which the old one can be freed. prepare must
 * run before any sound is made, and messageThreadUpdate has to be called repeatedly for changes to
 * be heard.
 */
#include "ampsim/amps/AmpModule.h"

#include "ampsim/amps/AmpCatalogue.h"
#include "plugins/Format.h"
#include "plugins/ui/CurveScene.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
// Marks a controlCache slot as not yet sent to the engine. It works because knobPosition is
// expected never to return a negative value, so the next comparison in updateControls sees a
// change.
constexpr float unknownControl = -1.0f;

// Used for the coupling and tight filters while an engine is compiled. The rate is stored before
// setCutoff because a filter coefficient depends on both, and the state is cleared so that the
// filter starts without charge.
void setHighPass (dsp::TptOnePole& filter, double rate, double hz)
{
    filter.sampleRate = rate;
    filter.highPass = 1;
    filter.setCutoff (hz);
    filter.state = 0.0f;
}

// The texts are lookup keys, translated when the list is built. The order must stay as given,
// since a choice parameter's value is the index into this list.
juce::StringArray translated (std::initializer_list<const char*> texts)
{
    juce::StringArray out;
    for (const auto* t : texts)
        out.add (TRANS (t));
    return out;
}

// Compares exactly, element by element and in order, so the same loads in another order count as a
// change and cause a new speakerLoadGeneration.
bool sameLoads (const std::vector<SpeakerLoad>& a, const std::vector<SpeakerLoad>& b)
{
    return a == b;
}
} // namespace

juce::String modelParameterId() { return "amp.model"; }

AmpModule::AmpModule (int instance)
    : deviceId (makeInstanceId ("amp", instance)), instanceNumber (instance)
{
    moduleInfo.id = deviceId;
    moduleInfo.type = "amp";
    moduleInfo.instance = instance;
    moduleInfo.name = makeInstanceName (TRANS ("Amp"), instance);
    moduleInfo.description = TRANS ("Amplifier: tube preamp per channel, tone control, push-pull power stage");
    moduleInfo.kind = ModuleInfo::amplifier;
    moduleInfo.stereo = false;

    factoryModels = ampCatalogue();
    // The rest of the class indexes factoryModels without checking for an empty list, so there
    // must be at least one model. The fallback has one channel with two default stages, enough for
    // compileEngine to build from.
    if (factoryModels.empty())
    {
        AmpModel fallback;
        fallback.id = "default";
        fallback.name = TRANS ("Default");
        AmpModel::Channel channel;
        channel.name = TRANS ("Channel 1");
        channel.stages.resize (2);
        fallback.channels.push_back (std::move (channel));
        factoryModels.push_back (std::move (fallback));
    }

    // The builder's slot starts as a copy of the first model, so selecting it before anything has
    // been built still plays. It must stay the last entry, because setCustomModel writes to
    // back().
    auto custom = factoryModels.front();
    custom.id = "custom";
    custom.name = TRANS ("Amp Builder");
    custom.description = TRANS ("Built with the Amp Builder.");
    factoryModels.push_back (std::move (custom));
    // Both lists keep the same length and order, so one model index fits either of them and
    // modelAt can switch between them by a flag.
    editedModels = factoryModels;

    // Collected after the custom slot has been added, so that the choice value of the model
    // parameter equals the index into factoryModels.
    juce::StringArray modelNames;
    for (const auto& m : factoryModels)
        modelNames.add (m.name);
    juce::StringArray powerModels;
    for (const auto& entry : powerStageBackends())
        powerModels.add (TRANS (entry.displayName));
    using P = ParameterSpec;
    // The lists are fixed here, while models differ in their number of channels. Channel 3 can
    // therefore be chosen on a model with two channels; playingChannel limits it to the last one.
    std::vector<ParameterSpec> table {
        P::choice ("model", TRANS ("Model"), modelNames, 0, 0.0f),
        P::choice ("channel", TRANS ("Channel"), translated ({ "Channel 1", "Channel 2", "Channel 3" }), 0, 0.0f),
        P::choice ("rectifier", TRANS ("Rectifier"), translated ({ "Tube", "Silicon" }), 0, 0.0f),
        P::knob ("gain", TRANS ("Gain"), 5.0f, 5.0f),
        P::knob ("bass", TRANS ("Bass"), 5.0f, 5.0f),
        P::knob ("mid", TRANS ("Mid"), 5.0f, 5.0f),
        P::knob ("treble", TRANS ("Treble"), 6.0f, 5.0f),
        P::knob ("presence", TRANS ("Presence"), 5.0f, 5.0f),
        P::knob ("resonance", TRANS ("Resonance"), 4.0f, 5.0f),
        P::knob ("master", TRANS ("Master"), 5.0f, 5.0f),
        P::toggle ("bright", TRANS ("Bright"), false, false),
        P::knob ("tight", TRANS ("Tight"), 5.0f, 5.0f),
        P::choice ("powerEngine", moduleInfo.name + " " + TRANS ("Power stage model"), powerModels, 0, 0.0f).notAutomatable(),
    };
    // Quality is declared once, by the first instance. A second declaration under the same shared
    // id would clash in the layout.
    if (instanceNumber == 0) // "amp.quality"
        table.push_back (P::choice ("quality", TRANS ("Quality"), translated ({ "Eco", "Standard", "High", "Render" }), 1, 1.0f)
                             .notAutomatable());
    parameters = DeviceParameters (deviceId, std::move (table));

    // No engine has received any knob yet, so each slot must compare as changed in the first
    // block.
    controlCache.fill (unknownControl);
}

AmpModule::~AmpModule() = default;

void AmpModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    parameters.addTo (layout);
}

void AmpModule::attachParameters (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    parameters.attach (s);
    // Fetched by its shared id instead of through this instance's table, because instances other
    // than the first do not declare it. That way all amps follow the same quality setting.
    quality = s.getRawParameterValue (qualityParameterId());
}

// ---------------------------------------------------------------------------
// Model and channel resolution

int AmpModule::truncatedChoice (float v) noexcept
{
    // Written as a negated comparison because NaN fails every comparison and would otherwise reach
    // the cast. The upper limit below has the same purpose: converting a float outside the int
    // range is undefined. So 2.9 gives 2, NaN gives 0 and 1e9 gives 1000000, which the callers
    // then limit to their list.
    if (! (v > 0.0f)) // negative and NaN
        return 0;
    return v >= 1.0e6f ? 1000000 : static_cast<int> (v);
}

int AmpModule::playingModelIndex() const noexcept
{
    return std::min (truncatedChoice (value (Parameter::model)), static_cast<int> (factoryModels.size()) - 1);
}

int AmpModule::playingChannel (int index) const noexcept
{
    const auto& m = modelAt (index);
    // The outer max handles a model without channels: its size minus one is -1, which becomes 0.
    // With two channels, a parameter value of 2 becomes 1.
    return std::max (0, std::min (truncatedChoice (value (Parameter::channel)), static_cast<int> (m.channels.size()) - 1));
}

// Returns a reference into the lists that setCustomModel and setEditedModel overwrite, so hold
// buildLock while using it, or copy the model as describe does. With factoryCompare on, the edits
// are left out without being lost.
const AmpModel& AmpModule::modelAt (int index) const noexcept
{
    const auto i = static_cast<size_t> (std::clamp (index, 0, static_cast<int> (factoryModels.size()) - 1));
    return factoryCompare ? factoryModels[i] : editedModels[i];
}

int AmpModule::powerEngineIndex() const noexcept
{
    return std::min (truncatedChoice (value (Parameter::powerEngine)), static_cast<int> (powerStageBackends().size()) - 1);
}

int AmpModule::requestedQuality() const noexcept
{
    // Offline rendering overrides the user's choice with index 3, Render. Since this is part of
    // BuildInputs, switching to or from offline mode leads to a rebuild.
    if (nonRealtime.load (std::memory_order_relaxed))
        return 3;
    return playingQuality (quality);
}

// Reports what the newest engine was compiled with, which can lag behind the parameter until
// messageThreadUpdate has built the next one. The request is returned only while there is no
// engine. engineModelIndex follows the same pattern.
int AmpModule::currentQuality() const
{
    const std::lock_guard lock (buildLock);
    return engines.newest() != nullptr ? engines.newest()->quality : requestedQuality();
}

int AmpModule::engineModelIndex() const
{
    const std::lock_guard lock (buildLock);
    return engines.newest() != nullptr ? engines.newest()->modelIndex : playingModelIndex();
}

int AmpModule::engineChannel() const
{
    const std::lock_guard lock (buildLock);
    return engines.newest() != nullptr ? engines.newest()->channel : 0;
}

bool AmpModule::rectifierIsTube() const noexcept
{
    // The choice list puts Tube at 0 and Silicon at 1, so 0.5 separates the two. currentInputs
    // uses the same threshold.
    return value (Parameter::rectifier) < 0.5f;
}

// ---------------------------------------------------------------------------
// Models, loads, edits

void AmpModule::setCustomModel (AmpModel model)
{
    const std::lock_guard lock (buildLock);
    // The id is forced, whatever the caller passed, so that clearModel below and later lookups
    // address the builder's slot.
    model.id = "custom";
    partEdits.clearModel (model.id); // edits of an earlier built amplifier do not fit this one
    factoryModels.back() = model;
    editedModels.back() = std::move (model);
    // toneResponseDb recognises its prepared network by address alone. Assigning a model can put
    // different values at the same address, so the remembered pointer has to be dropped or the
    // curve would keep showing the old circuit.
    toneCurveNetworkSource = nullptr;
    ++editGeneration;
    ++customModelGeneration;
}

void AmpModule::setEditedModel (int index, AmpModel model)
{
    const std::lock_guard lock (buildLock);
    if (index < 0 || index >= static_cast<int> (editedModels.size()))
        return;
    // Only the edited copy changes, so the factory comparison can still bring back the untouched
    // model. An index outside the list is ignored and does not raise the generation.
    editedModels[(size_t) index] = std::move (model);
    toneCurveNetworkSource = nullptr;
    ++editGeneration;
}

void AmpModule::setFactoryCompare (bool on)
{
    const std::lock_guard lock (buildLock);
    // Without this early return, repeated calls with the same value would raise editGeneration and
    // make the engine rebuild each time.
    if (on == factoryCompare)
        return;
    ++editGeneration;
    factoryCompare = on;
    toneCurveNetworkSource = nullptr;
}

void AmpModule::setSpeakerLoads (std::vector<SpeakerLoad> loads)
{
    const std::lock_guard lock (buildLock);
    if (sameLoads (loads, speakerLoads))
        return;
    speakerLoads = std::move (loads);
    // Raised only for a real change. needsRebuild then acts on it just for a power stage that uses
    // the speaker load, so other engines play on undisturbed.
    ++speakerLoadGeneration;
}

double AmpModule::outputImpedanceRatio() const
{
    const std::lock_guard lock (buildLock);
    // A power stage that computes with the speaker load itself gets 0 here. Otherwise the ratio is
    // derived below from the model's data.
    if (engines.newest() != nullptr && engines.newest()->powerStage != nullptr && engines.newest()->powerStage->usesSpeakerLoad())
        return 0.0;

    const int mi = playingModelIndex();
    const auto& m = modelAt (mi);
    const int c = playingChannel (mi);
    // A channel overrides the amp's feedback when its value is 0 or more; a negative value means
    // it has none of its own. An explicit 0 is thus a real setting, no feedback, and not a missing
    // one.
    double fb = m.powerAmp.feedbackDb;
    if (c < static_cast<int> (m.channels.size()) && m.channels[(size_t) c].feedbackDb >= 0.0)
        fb = m.channels[(size_t) c].feedbackDb;
    const double r = m.outputImpedanceRatio > 0.0 ? m.outputImpedanceRatio : 3.0;
    // Feedback in dB becomes the factor e by which it lowers the gain, and the ratio r falls with
    // it. Without feedback e is 1 and the result is r itself. With r = 3 and 6 dB, e is about 2,
    // so the result is 3 / (1 * 4 + 1) = 0.6.
    const double e = std::pow (10.0, std::max (fb, 0.0) / 20.0);
    return r / ((e - 1.0) * (r + 1.0) + 1.0);
}

// Counts stages that were really computed; hits in stageCache do not raise it.
int AmpModule::preparedStageCount() const
{
    const std::lock_guard lock (buildLock);
    return stagePrepares;
}

int AmpModule::stageCacheSize() const
{
    const std::lock_guard lock (buildLock);
    return static_cast<int> (stageCache.size());
}

int AmpModule::engineGenerationCount() const
{
    const std::lock_guard lock (buildLock);
    return engineGeneration;
}

int AmpModule::speakerLoadGenerationCount() const
{
    const std::lock_guard lock (buildLock);
    return speakerLoadGeneration;
}

int AmpModule::editGenerationCount() const
{
    const std::lock_guard lock (buildLock);
    return editGeneration;
}

// ---------------------------------------------------------------------------
// Power-stage queries and status texts

bool AmpModule::usesSpeakerLoad() const
{
    const std::lock_guard lock (buildLock);
    return engines.newest() != nullptr && engines.newest()->powerStage != nullptr && engines.newest()->powerStage->usesSpeakerLoad();
}

bool AmpModule::powerStageFellBack() const
{
    const std::lock_guard lock (buildLock);
    return engines.newest() != nullptr && engines.newest()->fellBack;
}

juce::String AmpModule::powerEngineId() const
{
    const std::lock_guard lock (buildLock);
    // Names the power stage that is heard, not the one chosen: after a fallback the parameter
    // still points at the unsupported entry, while "legacy" is playing.
    if (engines.newest() == nullptr || engines.newest()->fellBack)
        return "legacy";
    const auto& entries = powerStageBackends();
    return entries[(size_t) std::clamp (engines.newest()->powerEngineIndex, 0, static_cast<int> (entries.size()) - 1)].id;
}

void AmpModule::powerStageTelemetry (PowerStageTelemetry& out) const
{
    const std::lock_guard lock (buildLock);
    // Without an engine the caller's structure is left untouched, so it should be initialised
    // before the call.
    if (engines.newest() != nullptr && engines.newest()->powerStage != nullptr)
        engines.newest()->powerStage->telemetry (out);
}

juce::String AmpModule::powerStageStatusText()
{
    return powerStageStatusText (takeDrivePeak());
}

juce::String AmpModule::powerStageStatusText (float d)
{
    // A drive of 1.0 reads as 100 %. The limits belong to the upper range: 0.59 is clean, 0.6 is
    // breaking up and 1.3 is already saturating.
    const juce::String drive = juce::String (juce::roundToInt (d * 100.0f)) + " %";
    const char* text = d < 0.6f ? "Power stage clean ({drive})"
                                : (d < 1.3f ? "Power stage breaking up ({drive})" : "Power stage saturating ({drive})");
    return formatPlaceholders (TRANS (text), { { "drive", drive } });
}

juce::String AmpModule::powerModelText() const
{
    // Both queries take buildLock for themselves, so it is not held here.
    if (powerStageFellBack())
        return TRANS ("This circuit is not supported by the chosen model: playing Classic");
    return formatPlaceholders (TRANS ("Power stage model: {name}"), { { "name", powerEngineId() } });
}

juce::String AmpModule::originText() const
{
    // Origin and description come from the factory list, so editing a model's parts does not
    // change what is said about it.
    switch (factoryModels[(size_t) playingModelIndex()].origin)
    {
        case AmpModel::Origin::inspired:
            return TRANS ("Own design inspired by the sound of a well-known amp, not a copy of its circuit diagram");
        case AmpModel::Origin::original:
            return TRANS ("Original Quarn design");
        case AmpModel::Origin::schematic:
        default:
            return TRANS ("Built after the circuit diagram of the original");
    }
}

juce::String AmpModule::descriptionText() const
{
    return TRANS (factoryModels[(size_t) playingModelIndex()].description);
}

// ---------------------------------------------------------------------------
// Front panel

plugins::ui::PanelDescription AmpModule::describe()
{
    using Control = plugins::ui::PanelDescription::Control;
    using Section = plugins::ui::PanelDescription::Section;
    auto parameterControl = [this] (Parameter p, const juce::String& help = {})
    {
        return plugins::ui::parameterControl (idOf (p), help);
    };

    // Copied under the lock so that the rest can run without it, even if a setter replaces the
    // model meanwhile.
    AmpModel m;
    {
        const std::lock_guard lock (buildLock);
        m = modelAt (playingModelIndex());
    }

    plugins::ui::PanelDescription panel;
    panel.title = moduleInfo.name;

    Section tone;
    tone.title = TRANS ("Tone stack");
    tone.makeComponent = [this]
    {
        return std::unique_ptr<juce::Component> (std::make_unique<plugins::ui::CurveScene> (
            [this] (float hz) { return toneResponseDb (hz); }, 30.0f, 16000.0f, -36.0f, 6.0f,
            TRANS ("Tone stack at the current control settings")));
    };
    tone.componentHeight = 140;
    panel.sections.push_back (std::move (tone));

    Section model;
    model.title = TRANS ("Model");
    model.controls.push_back (parameterControl (Parameter::model));
    if (m.channels.size() > 1)
    {
        model.controls.push_back (parameterControl (Parameter::channel));
        juce::StringArray legend;
        for (size_t i = 0; i < m.channels.size(); ++i)
            legend.add (juce::String ((int) i + 1) + " = " + m.channels[i].name);
        Control text;
        text.kind = plugins::ui::ControlKind::text;
        text.label = legend.joinIntoString ("  ");
        model.controls.push_back (std::move (text));
    }
    if (m.controls.rectifier)
        model.controls.push_back (parameterControl (Parameter::rectifier));
    if (instanceNumber == 0)
    {
        Control button;
        button.kind = plugins::ui::ControlKind::button;
        button.label = TRANS ("Amp Builder...");
        button.onClick = [this]
        {
            if (onOpenAmpBuilder)
                onOpenAmpBuilder();
        };
        model.controls.push_back (std::move (button));
    }
    panel.sections.push_back (std::move (model));

    Section preamp;
    preamp.title = TRANS ("Preamp");
    preamp.controls.push_back (parameterControl (Parameter::gain));
    // One channel with the feature is enough to show the control, because the panel is not
    // specific to the selected channel.
    const bool anyBright = std::any_of (m.channels.begin(), m.channels.end(), [] (const auto& c) { return c.brightSwitchable; });
    const bool anyTight = std::any_of (m.channels.begin(), m.channels.end(), [] (const auto& c) { return c.tightHz > 0.0; });
    if (anyBright)
        preamp.controls.push_back (parameterControl (Parameter::bright));
    if (anyTight)
        preamp.controls.push_back (parameterControl (Parameter::tight));
    if (m.controls.bass)
        preamp.controls.push_back (parameterControl (Parameter::bass));
    if (m.controls.mid)
        preamp.controls.push_back (parameterControl (Parameter::mid));
    if (m.controls.treble)
        preamp.controls.push_back (parameterControl (Parameter::treble));
    panel.sections.push_back (std::move (preamp));

    Section power;
    power.title = TRANS ("Power amp");
    if (m.controls.presence)
        power.controls.push_back (parameterControl (Parameter::presence));
    if (m.controls.resonance)
        power.controls.push_back (parameterControl (Parameter::resonance));
    if (m.controls.master)
    {
        power.controls.push_back (parameterControl (Parameter::master, TRANS ("Master drives the power stage as on the original: from about 3 the power tubes start to saturate. Use the output level for loudness.")));
    }
    power.controls.push_back (plugins::ui::statusTextControl ([this] { return powerStageStatusText(); }));
    power.controls.push_back (parameterControl (Parameter::powerEngine, TRANS ("How the power stage is computed. Classic is the sound as before; other models are experimental and for comparison.")));
    power.controls.push_back (plugins::ui::statusTextControl ([this] { return powerModelText(); }));
    panel.sections.push_back (std::move (power));

    Section about;
    about.title = TRANS ("About this model");
    about.controls.push_back (plugins::ui::statusTextControl ([this] { return originText(); }));
    about.controls.push_back (plugins::ui::statusTextControl ([this] { return descriptionText(); }));
    panel.sections.push_back (std::move (about));
    return panel;
}

// ---------------------------------------------------------------------------
// Tone curve

float AmpModule::toneResponseDb (float hz)
{
    const std::lock_guard lock (buildLock);
    // Takes model and channel from the newest engine when there is one, so that the curve belongs
    // to the compiled circuit and not to a selection still waiting for its build.
    const int mi = engines.newest() != nullptr ? engines.newest()->modelIndex : playingModelIndex();
    const auto& m = modelAt (mi);
    if (m.channels.empty())
        return -10.0f;
    // The engine may have been built before the model was replaced by one with fewer channels, so
    // its channel is limited to the present list.
    const int c = engines.newest() != nullptr ? std::clamp (engines.newest()->channel, 0, static_cast<int> (m.channels.size()) - 1) : 0;
    const auto& ch = m.channels[(size_t) c];
    if (! ch.hasToneStack)
        return -10.0f;

    const float bass = knobPosition (Parameter::bass);
    const float treble = knobPosition (Parameter::treble);
    const float mid = m.controls.mid ? knobPosition (Parameter::mid) : 0.5f;

    if (ch.toneNetwork.has_value())
    {
        // Preparing the network is needed once per circuit, while this method runs for each point
        // of the curve. toneCurveNetwork is separate from the engine's own network, so drawing
        // does not disturb the audio thread's state.
        if (toneCurveNetworkSource != &*ch.toneNetwork)
        {
            toneCurveNetwork.prepare (48000.0, *ch.toneNetwork);
            toneCurveNetworkSource = &*ch.toneNetwork;
        }
        const std::array<float, 3> positions { bass, mid, treble };
        toneCurveNetwork.setControls (positions);
        return static_cast<float> (toneCurveNetwork.responseDb (hz));
    }

    // The plain tone stack gets its bass through an audio taper, while the network above takes the
    // raw positions. updateControls makes the same distinction; if the two differ, the curve no
    // longer matches the sound.
    const auto k = toneStackAnalogCoefficients (ch.toneStack, applyTaper (Taper::audio, bass), mid, treble);
    return static_cast<float> (toneStackMagnitudeDb (k, hz));
}

// ---------------------------------------------------------------------------
// Engine build

AmpModule::BuildInputs AmpModule::currentInputs() const noexcept
{
    BuildInputs in;
    in.modelIndex = playingModelIndex();
    in.channel = playingChannel (in.modelIndex);
    in.rectifierTube = value (Parameter::rectifier) < 0.5f;
    in.quality = requestedQuality();
    in.powerEngineIndex = powerEngineIndex();
    return in;
}

// Compares the values stamped into the engine by compileEngine with the present ones. Anything new
// that influences compileEngine must be stamped there and compared here, or a change to it stays
// unheard until something else triggers a build.
bool AmpModule::needsRebuild (const AmpEngine& e, const BuildInputs& in) const noexcept
{
    return e.modelIndex != in.modelIndex || e.channel != in.channel || e.rectifierTube != in.rectifierTube
        || e.quality != in.quality || e.powerEngineIndex != in.powerEngineIndex
        || (in.modelIndex == customModelIndex() && e.customModelGeneration != customModelGeneration)
        || (e.speakerLoadGeneration != speakerLoadGeneration && e.powerStage != nullptr && e.powerStage->usesSpeakerLoad())
        || e.editGeneration != editGeneration || e.editsActive != ! factoryCompare;
}

void AmpModule::prepareStage (AmpEngine& engine, int index, double innerRate, const InnerRate& antiAliasing,
                              const StageParameters& p, const TubeConstants& tube)
{
    // The cache key consists of everything passed to the stage's prepare, compared exactly. A new
    // argument there must join the comparison, or a stage with other values would be reused. The
    // stage is stored before compileEngine sets its source resistance, so an entry does not depend
    // on its neighbours in the chain.
    auto& target = engine.stages[(size_t) index];
    for (const auto& entry : stageCache)
    {
        if (entry.innerRate == innerRate && entry.antiAliasing.secondOrder == antiAliasing.secondOrder
            && entry.antiAliasing.economy == antiAliasing.economy && entry.parameters == p
            && entry.tube == tube)
        {
            target = entry.stage;
            return;
        }
    }

    target.prepare (innerRate, p, tube, antiAliasing.secondOrder, ! antiAliasing.economy);
    ++stagePrepares;
    // Limits the cache by dropping the older half: at 24 entries the first 12 go, and the new one
    // makes 13. Entries are appended, so the front holds the oldest.
    if (stageCache.size() >= 24)
        stageCache.erase (stageCache.begin(), stageCache.begin() + 12);
    stageCache.push_back ({ innerRate, antiAliasing, p, tube, target });
}

void AmpModule::preparePowerStage (AmpEngine& engine, double innerRate, int powerIndex, const PowerStageSettings& settings)
{
    // The prepared prototype is kept and each engine gets a clone, so a rebuild that leaves rate,
    // backend and settings alone skips the preparation.
    const bool reusable = prototype != nullptr && prototypeRate == innerRate && prototypeIndex == powerIndex && prototypeSettings == settings;
    if (! reusable)
    {
        prototypeRate = innerRate;
        prototypeIndex = powerIndex;
        prototypeSettings = settings;
        prototypeFellBack = false;
        const auto& entries = powerStageBackends();
        prototype = entries[(size_t) std::clamp (powerIndex, 0, static_cast<int> (entries.size()) - 1)].create();
        // A backend can refuse a circuit by returning false. The legacy one then takes over, and
        // the flag is kept with the prototype, so that engines cloned from it later report the
        // fallback too.
        if (prototype == nullptr || ! prototype->prepare (innerRate, settings))
        {
            prototype = findPowerStageBackend ("legacy")->create();
            prototypeFellBack = true;
            prototype->prepare (innerRate, settings);
        }
    }
    engine.powerStage = prototype->clone();
    engine.fellBack = prototypeFellBack;
}

std::unique_ptr<AmpEngine> AmpModule::compileEngine (const BuildInputs& in)
{
    const auto& m = modelAt (in.modelIndex);
    const auto& ch = m.channels[(size_t) std::clamp (in.channel, 0, static_cast<int> (m.channels.size()) - 1)];

    const auto rate = innerRateFor (in.quality, sampleRate, m.minimumInnerRateHz);
    const int factor = rate.factor;
    const double innerRate = factor * sampleRate;
    const bool secondOrder = rate.secondOrder;

    auto e = std::make_unique<AmpEngine>();
    e->quality = in.quality;
    e->oversampler.init (factor, (std::size_t) std::max (blockSize, 1), in.quality == 0 ? 60.0 : 90.0);

    e->modelIndex = in.modelIndex;
    e->channel = in.channel;
    e->rectifierTube = in.rectifierTube;
    e->powerEngineIndex = in.powerEngineIndex;
    // These stamps are what needsRebuild checks later. They are taken under the same lock as the
    // model data, so they describe exactly what goes into this engine.
    e->speakerLoadGeneration = speakerLoadGeneration;
    e->generation = ++engineGeneration;
    e->customModelGeneration = customModelGeneration;
    e->editGeneration = editGeneration;
    e->editsActive = ! factoryCompare;

    e->inputGain = static_cast<float> (m.inputVolts);
    const float trimDb = static_cast<float> (m.outputTrimDb + ch.outputTrimDb);
    // Converts dB to a factor: -6 dB gives 10^(-0.3), about 0.5. At -100 dB and below the output
    // is exactly zero.
    e->outputTrim = trimDb > -100.0f ? std::pow (10.0f, trimDb * 0.05f) : 0.0f;
    e->masterFixed = static_cast<float> (m.masterFixed);
    e->gainAfterStage = ch.gainAfterStage;
    e->secondGainAfterStage = ch.secondGainAfterStage;
    e->toneStackAfterStage = ch.toneStackAfterStage;
    e->gainTaper = m.gainTaper;
    e->gainCurve = static_cast<float> (ch.gainCurve > 0.0 ? ch.gainCurve : m.gainCurve);
    e->masterTaper = m.masterTaper;
    e->masterRange = static_cast<float> (m.masterRange);
    e->hasBright = ch.brightShelfDb > 0.0 || ch.brightFarads > 0.0;
    e->brightFarads = ch.brightFarads;
    e->brightShuntOhms = ch.brightShuntOhms;
    e->brightSwitchable = ch.brightSwitchable;
    e->hasToneStack = ch.hasToneStack;
    e->hasMid = m.controls.mid;
    e->hasMaster = m.controls.master;

    // Preamp and driver stages share one list, and preampCount marks where the drivers begin. The
    // per-stage vectors below use the same index.
    std::vector<AmpModel::Stage> list = ch.stages;
    list.insert (list.end(), m.driverStages.begin(), m.driverStages.end());
    e->preampCount = static_cast<int> (ch.stages.size());
    e->stages.resize (list.size());
    e->stageScales.resize (list.size());
    e->stageNetworks.resize (list.size());
    e->stageSeriesOhms.assign (list.size(), 0.0);
    e->pipelineLatches.assign (list.size() + 1, 0.0f);

    const int P = e->preampCount;
    // True when the tone stack sits between two preamp stages. With three stages and the stack
    // after stage 1, 1 + 1 < 3 holds and stage 2 follows the stack; after stage 2 it fails,
    // because no preamp stage is left behind it.
    const bool toneSplit = ch.hasToneStack && ch.toneStackAfterStage >= 0 && ch.toneStackAfterStage + 1 < P;

    for (size_t j = 0; j < list.size(); ++j)
    {
        const auto& s = list[j];
        const bool divider = s.network.seriesOhms > 0.0 && s.network.shuntOhms > 0.0 && ! s.intoGainPot;
        StageParameters p = s.parameters();
        // A stage normally takes the coupling frequency of the stage before it. The first has no
        // predecessor, and the one behind a split tone stack is separated from it by the stack, so
        // both get 0. For the plain stack, toneCoupling is set up with that frequency further
        // down.
        const bool uncoupled = j == 0 || (toneSplit && (int) j == ch.toneStackAfterStage + 1);
        p.inputCouplingHz = uncoupled ? 0.0 : list[j - 1].couplingHz;
        p.gridLeakOhms = divider ? s.network.shuntOhms : s.gridLeakOhms;

        prepareStage (*e, (int) j, innerRate, rate, p, s.tube);
        e->stageNetworks[j].setup (s.network, innerRate);
        // The divider reaches the stage as resistances, the shunt as its grid leak and the series
        // part in its source, so its share is divided out of inputGain. With 470k for both, the
        // share is 0.5 and the scale is twice inputGain.
        const double shuntShare = divider ? s.network.shuntOhms / (s.network.shuntOhms + s.network.seriesOhms) : 1.0;
        e->stageScales[j] = static_cast<float> (s.inputGain / shuntShare);

        // Needs the previous stage already prepared, so the stages must be built in signal order.
        // The first one has no stage before it and gets a fixed 10000 ohms.
        double source = j == 0 ? 10000.0 : e->stages[j - 1].outputOhms();
        if (divider)
        {
            source += s.network.seriesOhms;
            e->stageSeriesOhms[j] = s.network.seriesOhms;
        }
        e->stages[j].setSourceOhms (source);
    }

    if (P > 0)
        setHighPass (e->preampCoupling, innerRate, ch.stages.back().couplingHz);
    e->toneCouplingOn = toneSplit && ! ch.toneNetwork.has_value();
    if (e->toneCouplingOn)
        setHighPass (e->toneCoupling, innerRate, ch.stages[(size_t) ch.toneStackAfterStage].couplingHz);
    if (! m.driverStages.empty())
        setHighPass (e->driverCoupling, innerRate, m.driverStages.back().couplingHz);

    e->gainPotOhms = m.gainPotOhms;
    e->innerRate = innerRate;
    e->hasTight = ch.tightHz > 0.0;
    e->tightHz = ch.tightHz;
    e->lastTight = -1.0f;
    if (e->hasTight)
        setHighPass (e->tightFilter, innerRate, ch.tightHz);

    e->inverterNetworkFilter.setup (m.inverterNetwork, innerRate);

    e->toneStack.prepare (innerRate, ch.toneStack);
    e->usesToneNetwork = ch.toneNetwork.has_value();
    if (e->usesToneNetwork)
        e->toneNetwork.prepare (innerRate, *ch.toneNetwork);

    // The rectifier is passed as 0 for tube and 1 for silicon, the same order as in the
    // parameter's choice list.
    auto settings = makePowerStageSettings (m, in.channel, in.rectifierTube ? 0.0f : 1.0f, speakerLoads, in.quality >= 2);
    settings.secondOrderAntiAliasing = secondOrder;
    settings.plainTable = rate.economy;
    preparePowerStage (*e, innerRate, in.powerEngineIndex, settings);

    // The anti-aliasing's averages delay the signal by a few inner samples: counted in the
    // latency, to the nearest host sample. Eco's half-sample averages can add up to exactly
    // half a host sample; the signal then lines up with the earlier one.
    double innerDelay = e->powerStage->antiAliasingDelay();
    for (const auto& stage : e->stages)
        innerDelay += stage.antiAliasingDelay();
    const double hostDelay = innerDelay / factor;
    // Half a host sample shows the difference: ceil(0.5 - 0.5) is 0 for Eco, while lround(0.5) is
    // 1. Away from exact halves both round alike, so 0.7 gives 1 either way.
    e->setAntiAliasingDelay (static_cast<int> (rate.economy ? std::ceil (hostDelay - 0.5) : std::lround (hostDelay)));

    e->brightShelf.setCoefficients (dsp::designBiquad (dsp::BiquadType::highShelf, innerRate, 2000.0, 0.707, std::max (ch.brightShelfDb, 0.0)));

    // Every engine starts at its operating point, with its stages chained as above and
    // loaded by the gain control as it stands.
    e->loadGainControls (blockControlsOf (*e).gain);
    e->resetState();
    return e;
}

void AmpModule::publish (std::unique_ptr<AmpEngine> engine)
{
    // The latency is read before the engine is moved away and stored before the engine can be
    // picked up, so it is never older than the engine being played.
    publishedLatency.store (engine->latencySamples(), std::memory_order_release);
    engines.publish (std::move (engine));
}

void AmpModule::messageThreadUpdate()
{
    const std::lock_guard lock (buildLock);
    // Old engines are freed here so that the audio thread does not have to release memory.
    engines.freeRetired();

    // One change-over at a time: the next build waits until the last one has faded in.
    const auto in = currentInputs();
    const auto* e = engines.newest();
    const bool needed = e == nullptr || needsRebuild (*e, in);
    if (needed && ! engines.hasRetired())
        publish (compileEngine (in));
}

// The audio callback must not be running: process does not take buildLock, while the engines and
// the cross-fade state are replaced here. Rate and block size are set first because compileEngine
// reads them; a rate of zero or less becomes 48000.
void AmpModule::prepare (double newSampleRate, int maximumBlockSize)
{
    const std::lock_guard lock (buildLock);
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockSize = std::max (maximumBlockSize, 1);

    auto engine = compileEngine (currentInputs());
    // Passes 15 ms as a number of samples, 720 at 48 kHz, and at least 1.
    playing.prepare (blockSize, std::max (1, (int) std::lrint (sampleRate * 15.0 * 0.001)));
    engines.clear();
    publish (std::move (engine));
    controlCache.fill (unknownControl);
}

void AmpModule::setNonRealtime (bool isNonRealtime)
{
    // Sets only the flag. The engine for it comes with the next prepare or messageThreadUpdate.
    nonRealtime.store (isNonRealtime, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Audio thread

void AmpModule::updateControls (AmpEngine& e) noexcept
{
    const float bass = knobPosition (Parameter::bass);
    const float mid = e.hasMid ? knobPosition (Parameter::mid) : 0.5f;
    const float treble = knobPosition (Parameter::treble);

    // A comparison with NaN counts as a change.
    if (! (bass == controlCache[0] && mid == controlCache[1] && treble == controlCache[2]))
    {
        controlCache[0] = bass;
        controlCache[1] = mid;
        controlCache[2] = treble;
        if (e.usesToneNetwork)
        {
            const std::array<float, 3> positions { bass, mid, treble };
            e.toneNetwork.setControls (positions);
        }
        else
            e.toneStack.setKnobs (applyTaper (Taper::audio, bass), mid, treble);
    }

    const float presence = knobPosition (Parameter::presence);
    if (! (presence == controlCache[3]))
    {
        controlCache[3] = presence;
        e.powerStage->setPresence (presence);
    }

    const float resonance = knobPosition (Parameter::resonance);
    if (! (resonance == controlCache[4]))
    {
        controlCache[4] = resonance;
        e.powerStage->setResonance (resonance);
    }
}

// Gain, master, bright and tight bypass controlCache and are read for each block, for whichever
// engine is passed. During a cross-fade both engines follow them, whereas tone, presence and
// resonance reach only the new one.
AmpEngine::BlockControls AmpModule::blockControlsOf (AmpEngine& e) noexcept
{
    const bool brightSwitch = value (Parameter::bright) > 0.5f;
    const float tight = value (Parameter::tight);
    return e.blockControls (knobPosition (Parameter::gain), knobPosition (Parameter::master), brightSwitch, tight);
}

// The amp is mono: the first channel is processed in place and then copied to the others. Without
// an engine or channels the block is left as it is.
void AmpModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const juce::ScopedNoDenormals noDenormals;
    auto* e = engines.acquire();
    if (e == nullptr || block.getNumChannels() == 0)
        return;

    const int n = static_cast<int> (block.getNumSamples());
    float* samples = block.getChannelPointer (0);

    // A new engine starts at rest. It first plays along unheard, until its slow states
    // (supply sag, bias shifts, the coupling capacitors' charge) have followed the
    // signal, so that the cross-fade brings in its settled sound and not the jump of
    // a cold amplifier taking a loud note.
    if (playing.follow (e, (int) std::lrint (sampleRate * warmUpSeconds)))
        controlCache.fill (unknownControl);
    // Must come before processBlock, which overwrites the samples: the previous engine needs the
    // same input. A null result means that no previous engine has to be played.
    float* old = playing.keepInput (samples, n);

    updateControls (*e);
    const float drive = e->processBlock (samples, n, blockControlsOf (*e), probes.isProbing() ? &probes : nullptr);
    if (drive > drivePeak.load (std::memory_order_relaxed))
        drivePeak.store (drive, std::memory_order_relaxed);

    if (old != nullptr)
    {
        auto& previous = *playing.previous();
        previous.processBlock (old, n, blockControlsOf (previous));
        playing.mixPrevious (samples, n);
    }

    // Acknowledging earlier would let the message thread free the previous engine while it is
    // still being played here.
    if (playing.settled())
        engines.acknowledge (e->generation);

    // Output guard: a numeric blow-up mutes the block and starts the engine afresh.
    bool blownUp = false;
    for (int i = 0; i < n; ++i)
        if (! (std::abs (samples[i]) <= 100.0f))
            blownUp = true;
    if (blownUp)
    {
        std::fill (samples, samples + n, 0.0f);
        e->resetState();
        guardCount.fetch_add (1, std::memory_order_relaxed);
    }

    for (size_t c = 1; c < block.getNumChannels(); ++c)
        std::copy (samples, samples + n, block.getChannelPointer (c));
}

void AmpModule::processBypassed (const juce::dsp::AudioBlock<float>& block)
{
    const juce::ScopedNoDenormals noDenormals;
    auto* e = engines.acquire();
    if (e == nullptr || block.getNumChannels() == 0)
        return;

    const int n = static_cast<int> (block.getNumSamples());
    e->passThrough (block.getChannelPointer (0), n);
    for (size_t c = 1; c < block.getNumChannels(); ++c)
        std::copy (block.getChannelPointer (0), block.getChannelPointer (0) + n, block.getChannelPointer (c));

    if (playing.adopt (e))
        controlCache.fill (unknownControl); // the adopted engine has not had the knobs yet
    // No cross-fade is running in bypass, so the engine is acknowledged at once and a waiting
    // build need not wait for one to settle.
    engines.acknowledge (e->generation);
}

void AmpModule::reset()
{
    // Before the first prepare there is nothing to reset. The knob cache is left alone, as after a
    // blow-up in process, so unchanged knobs are not sent again.
    if (auto* e = engines.published())
        e->resetState();
}

} // namespace quarn::ampsim
