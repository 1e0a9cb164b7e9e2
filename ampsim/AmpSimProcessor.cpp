/*
 * Runs a chain of amplifier, cabinet and pedal devices as an audio plugin: blocks go straight to
 * the chain, while the processor looks after state, presets and reported latency. Two circuit
 * documents compile into the amplifiers' custom model and the custom pedal's program. Their JSON,
 * together with the devices' part edits, is kept as text properties on the root of the state tree.
 * The apply and save methods write those properties; the restore methods read them back when the
 * tree changes. A cached copy of each text tells the two directions apart, so the cache must be
 * set before its property is written.
 */
#include "ampsim/AmpSimProcessor.h"

#include "ampsim/AmpSimEditor.h"

#include "BinaryData.h"
#include "ampsim/RigPool.h"
#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/input/InputModule.h"
#include "ampsim/output/OutputModule.h"
#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "common/FactoryPresets.h"

namespace quarn::ampsim
{
namespace
{
// Passed to the factory preset loader as its way of reading resources. An unknown name gives
// nullopt, which stays distinct from a resource that exists but is empty.
std::optional<juce::String> embeddedText (const juce::String& resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);
    if (data == nullptr)
        return std::nullopt;
    return juce::String::fromUTF8 (data, size);
}

// These names are part of the saved state, so renaming one would leave the circuit in existing
// sessions and presets unread.
const juce::Identifier ampCircuitProperty ("ampCircuit");
const juce::Identifier pedalCircuitProperty ("pedalCircuit");
const juce::Identifier circuitEditsProperty ("circuitEdits");

juce::File productFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("QuarnAudioSuite")
        .getChildFile ("Quarn Rig");
}
} // namespace

plugins::InternalPlugin::Info AmpSimProcessor::rigInfo()
{
    Info info;
    info.name = "Quarn Rig";
    info.category = "Gitarre";
    info.uid = 0x516e1001;
    info.isInstrument = false;
    info.hasSidechain = false;
    info.outputPairs = 1;
    info.midi = false;
    return info;
}

juce::File AmpSimProcessor::presetFolder() { return productFolder().getChildFile ("presets"); }
// Goes up from the presets folder and down again, so the amps and pedals folders stay its siblings
// if the product folder moves.
juce::File AmpSimProcessor::ampFolder() { return presetFolder().getParentDirectory().getChildFile ("amps"); }
juce::File AmpSimProcessor::pedalFolder() { return presetFolder().getParentDirectory().getChildFile ("pedals"); }

// Static because it runs while the base class is being constructed, before the chain member
// exists; it may use only the rig it is given.
juce::AudioProcessorValueTreeState::ParameterLayout AmpSimProcessor::layoutOf (RigChain& rig)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    rig.addParameters (layout);
    return layout;
}

AmpSimProcessor::AmpSimProcessor() : AmpSimProcessor (makeRigChain()) {}

// The layout is taken from the rig in the base initialiser, before the next line moves the pointer
// into the chain. The undo managers are declared ahead of the documents in the class, so they
// already exist when their addresses are handed over.
AmpSimProcessor::AmpSimProcessor (std::unique_ptr<RigChain> rig)
    : ProductProcessor (rigInfo(), "quarn-rig", layoutOf (*rig)),
      chain (std::move (rig)),
      presets (valueTreeState(), presetFolder()),
      ampCircuitDocument ("quarn.amp-circuit", ampCircuitCatalogue(), &ampUndo),
      pedalCircuitDocument ("quarn.pedal-circuit", pedalNodeTypes(), &pedalUndo)
{
    // Taken before anything below can change a parameter, because the factory presets are built on
    // this copy.
    defaultState = valueTreeState().copyState();

    chain->attach (valueTreeState());

    // These lookups fix raw pointers into the chain's own modules, so they stay usable only while
    // the chain keeps those modules. Apart from the input, a pool may lack the device, and the
    // pointer is then null.
    input = dynamic_cast<InputModule*> (chain->findModule ("input"));
    jassert (input != nullptr); // the pool always starts with the input
    output = dynamic_cast<OutputModule*> (chain->findModule ("output"));
    amp = chain->findModule ("amp");
    cab = chain->findModule ("cab");
    installDampingSources();
    pedal = chain->findModule ("custom-pedal");
    customPedalDevice = dynamic_cast<CustomPedalModule*> (pedal);

    presets.setKeptParameters ({ "amp.quality" });
    loadFactoryPresets();

    // The builder starts from the first factory amplifier's first channel.
    if (const auto models = ampCatalogue(); ! models.empty())
        writeAmpCircuit (ampCircuitDocument, models.front(), 0);
    // ... and the pedal builder from the first starting point.
    loadPedalTemplate (pedalCircuitDocument, 0);

    // Listening starts only after the documents and presets are set up, so that setup does not
    // trigger a restore.
    valueTreeState().state.addListener (this);
    startTimerHz (10);
    publishState();
}

AmpSimProcessor::~AmpSimProcessor()
{
    // The timer stops first so that no tick runs during teardown. Clearing the flag then turns any
    // reload still waiting in the message queue into a no-op.
    stopTimer();
    alive->store (false);
    valueTreeState().state.removeListener (this);
}

EditableCircuit* AmpSimProcessor::editableCircuit (const juce::String& deviceId) const
{
    return dynamic_cast<EditableCircuit*> (chain->findModule (deviceId));
}

void AmpSimProcessor::loadFactoryPresets()
{
    plugins::presets::addFactoryPresets (presets, defaultState, embeddedText);
}

// Gives each cabinet a callback that finds its feeding amplifier at the time of the call, so a
// reordered chain needs no new installation. The callback captures this processor and the cabinet
// as raw pointers and must not be called after either is gone.
void AmpSimProcessor::installDampingSources()
{
    for (const auto& device : chain->modules())
        if (auto* cabinet = dynamic_cast<CabModule*> (device.get()))
            cabinet->setAmpDampingSource ([this, cabinet]() -> double
            {
                auto* feeding = dynamic_cast<AmpModule*> (chain->ampFeedingCab (cabinet));
                // A ratio of 0.0 stands for no amplifier damping: either nothing feeds the cabinet
                // or the feeding amplifier is bypassed.
                if (feeding == nullptr)
                    return 0.0;
                // A missing bypass parameter counts as not bypassed. The value is a float, so 0.5
                // separates off (0.0) from on (1.0).
                if (auto* bypass = valueTreeState().getRawParameterValue (feeding->info().id + ".bypass"))
                    if (bypass->load (std::memory_order_relaxed) > 0.5f)
                        return 0.0;
                return feeding->outputImpedanceRatio();
            });
}

// The counterpart of the damping sources: each amplifier receives the loads of the cabinets it
// feeds now. One that feeds none gets an empty list, which replaces loads left from an earlier
// chain order.
void AmpSimProcessor::linkAmpsToCabs()
{
    for (const auto& device : chain->modules())
        if (auto* amplifier = dynamic_cast<AmpModule*> (device.get()))
        {
            std::vector<SpeakerLoad> loads;
            for (auto* fed : chain->cabsFedBy (amplifier))
                if (auto* cabinet = dynamic_cast<CabModule*> (fed))
                    loads.push_back (cabinet->speakerLoad());
            amplifier->setSpeakerLoads (std::move (loads));
        }
}

void AmpSimProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Loads are set before the chain is prepared, so preparation already sees the current wiring.
    // Latency is read after it and reported without comparison, which gives the later ticks their
    // reference value.
    linkAmpsToCabs();
    chain->prepare (sampleRate, maximumBlockSize);
    chain->reset();
    lastReportedLatency = chain->latencySamples();
    setLatencySamples (lastReportedLatency);
}

void AmpSimProcessor::releaseResources()
{
    chain->reset();
}

void AmpSimProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    chain->process (buffer);
}

void AmpSimProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    ProductProcessor::setNonRealtime (isNonRealtime);
    chain->setNonRealtime (isNonRealtime);
}

void AmpSimProcessor::replaceStateTree (const juce::ValueTree& tree)
{
    chain->restoreState (tree);
}

// ---------------------------------------------------------------------------
// Circuit properties of the state

void AmpSimProcessor::writeStateText (const juce::Identifier& property, const juce::String& text)
{
    // Held across the change so that code taking the same lock does not meet the tree halfway
    // through. Listeners are called synchronously, so valueTreePropertyChanged also runs inside
    // this lock.
    const juce::ScopedLock lock (chain->stateLock());
    if (text.isEmpty())
        valueTreeState().state.removeProperty (property, nullptr);
    else
        valueTreeState().state.setProperty (property, text, nullptr);
}

void AmpSimProcessor::giveAmpsCustomModel (const AmpModel& model)
{
    for (const auto& device : chain->modules())
        if (auto* amplifier = dynamic_cast<AmpModule*> (device.get()))
            amplifier->setCustomModel (model);
}

// Compiles first and touches the state only on success. The counter also includes attempts that
// fail.
Result<void> AmpSimProcessor::applyAmpCircuit()
{
    ++ampCompiles;
    auto compiled = compileAmpCircuit (ampCircuitDocument);
    if (! compiled)
        return compiled.takeError();

    // The cache is set before the write because the write calls back into restoreAmpCircuit, which
    // returns at once when the texts match. In the other order the circuit would be loaded and
    // compiled a second time.
    cachedAmpCircuitText = ampCircuitDocument.toJson();
    writeStateText (ampCircuitProperty, cachedAmpCircuitText);
    // The custom model must be in place before the parameter below selects it.
    giveAmpsCustomModel (compiled.value());

    for (const auto& device : chain->modules())
    {
        if (auto* amplifier = dynamic_cast<AmpModule*> (device.get()))
        {
            // The host-facing setter expects 0 to 1, so the index is converted first; with five
            // evenly spaced choices, index 3 becomes 0.75.
            if (auto* model = valueTreeState().getParameter (amplifier->modelParameterId()))
                model->setValueNotifyingHost (model->convertTo0to1 ((float) amplifier->customModelIndex()));
            break;
        }
    }
    return {};
}

Result<void> AmpSimProcessor::applyPedalCircuit()
{
    ++pedalCompiles;
    auto compiled = compilePedalGraph (pedalCircuitDocument);
    if (! compiled)
        return compiled.takeError();

    cachedPedalCircuitText = pedalCircuitDocument.toJson();
    writeStateText (pedalCircuitProperty, cachedPedalCircuitText);

    if (customPedalDevice != nullptr)
    {
        // Passing true starts the knobs at the new circuit's defaults, whereas a restore passes
        // false because the knob values belong to the restored state.
        customPedalDevice->setProgram (std::move (compiled).value(), true);

        auto stomps = chain->stompIds();
        // Added only when absent, so a pedal already in the chain keeps its position and does not
        // appear twice.
        if (! stomps.contains (customPedalDevice->info().id))
        {
            stomps.add (customPedalDevice->info().id);
            chain->setStomps (stomps);
        }
    }
    return {};
}

void AmpSimProcessor::saveCircuitEdits()
{
    std::vector<std::pair<juce::String, CircuitEdits>> devices;
    // Collects every editable device, including those without edits; circuitEditsDocument drops
    // the empty ones.
    for (const auto& device : chain->modules())
        if (auto* editable = dynamic_cast<EditableCircuit*> (device.get()))
            devices.emplace_back (device->info().id, editable->edits());

    // Empty when no device has an edit: the property goes.
    cachedCircuitEditsText = circuitEditsDocument (devices);
    writeStateText (circuitEditsProperty, cachedCircuitEditsText);
}

void AmpSimProcessor::restoreAmpCircuit()
{
    const auto text = valueTreeState().state.getProperty (ampCircuitProperty).toString();
    // An empty text leaves the current document and custom model as they are. An equal text is
    // either the processor's own write or a circuit already handled.
    if (text.isEmpty() || text == cachedAmpCircuitText)
        return;

    // Remembered before loading, so a text that fails to load or compile is not tried again on
    // each later change of the tree.
    cachedAmpCircuitText = text;
    if (! ampCircuitDocument.loadJson (text))
        return;

    ++ampCompiles;
    if (auto compiled = compileAmpCircuit (ampCircuitDocument))
        giveAmpsCustomModel (compiled.value());
}

void AmpSimProcessor::restorePedalCircuit()
{
    const auto text = valueTreeState().state.getProperty (pedalCircuitProperty).toString();
    if (text.isEmpty() || text == cachedPedalCircuitText)
        return;

    cachedPedalCircuitText = text;
    if (! pedalCircuitDocument.loadJson (text))
        return;

    ++pedalCompiles;
    // If compiling fails, the document shows the restored circuit while the pedal keeps its
    // previous program.
    if (auto compiled = compilePedalGraph (pedalCircuitDocument); compiled && customPedalDevice != nullptr)
        customPedalDevice->setProgram (std::move (compiled).value(), false);
}

void AmpSimProcessor::restoreCircuitEdits()
{
    const auto text = valueTreeState().state.getProperty (circuitEditsProperty).toString();
    // Unlike the circuits, an empty text is not skipped: when the cache holds edits, it means they
    // are gone and must be cleared from the devices.
    if (text == cachedCircuitEditsText)
        return;

    cachedCircuitEditsText = text;
    const auto stored = readCircuitEditsDocument (text); // nothing for a foreign or newer document

    for (const auto& device : chain->modules())
    {
        if (auto* editable = dynamic_cast<EditableCircuit*> (device.get()))
        {
            const auto found = stored.find (device->info().id);
            // A device without an entry gets an empty set, so edits from the previous state cannot
            // linger.
            editable->setEdits (found != stored.end() ? found->second : CircuitEdits());
        }
    }
}

// Listeners also hear changes in child trees, so this admits only a parentless tree of the state's
// own type.
bool AmpSimProcessor::isStateRoot (const juce::ValueTree& tree) const
{
    return ! tree.getParent().isValid() && tree.getType() == valueTreeState().state.getType();
}

void AmpSimProcessor::postCircuitReload()
{
    // The exchange lets the first caller post and turns away the rest, so three property changes
    // from another thread lead to one reload.
    if (circuitReloadPosted.exchange (true))
        return;

    // The callback shares ownership of the flag, so it can still test it after the processor has
    // been destroyed.
    auto token = alive;
    juce::MessageManager::callAsync ([this, token]
    {
        if (! token->load())
            return;
        // Cleared before reading, so a change arriving during the restore posts another reload and
        // is not lost.
        circuitReloadPosted.store (false);
        restoreAmpCircuit();
        restorePedalCircuit();
        restoreCircuitEdits();
    });
}

void AmpSimProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (! isStateRoot (tree)
        || (property != ampCircuitProperty && property != pedalCircuitProperty && property != circuitEditsProperty))
        return;

    // Compiling and replacing the documents belongs on the message thread; a host may restore
    // state from another one.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postCircuitReload();
        return;
    }

    if (property == ampCircuitProperty)
        restoreAmpCircuit();
    else if (property == pedalCircuitProperty)
        restorePedalCircuit();
    else
        restoreCircuitEdits();
}

// Called when the whole state tree is swapped, for which no single property change is reported, so
// all three texts are checked.
void AmpSimProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    if (! isStateRoot (tree))
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postCircuitReload();
        return;
    }

    // Amp first: edits of the custom model apply once that model is installed.
    restoreAmpCircuit();
    restorePedalCircuit();
    restoreCircuitEdits();
}

void AmpSimProcessor::reportLatency()
{
    // Compared with the last value so that the host is told only of real changes, not ten times a
    // second.
    const int latency = chain->latencySamples();
    if (latency != lastReportedLatency)
    {
        lastReportedLatency = latency;
        setLatencySamples (latency);
    }
}

void AmpSimProcessor::timerCallback()
{
    // Polling picks up a changed chain order or cabinet within about a tenth of a second.
    linkAmpsToCabs();
    chain->messageThreadTick();
    reportLatency();
}

juce::AudioProcessorEditor* AmpSimProcessor::createProductEditor() { return new AmpSimEditor (*this); }

} // namespace quarn::ampsim
