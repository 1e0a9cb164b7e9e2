/*
 * Implements the shared processor base: bus layout, host answers, saving and restoring state, a
 * default panel and side-chain access. A restore is parsed and completed first, then takes one of
 * two paths. On the message thread the tree is replaced directly; on another thread the parameters
 * change at once, while the tree waits in pendingRestore until applyPendingRestore takes it.
 * pendingLock guards that waiting tree, and saving reads from savedState rather than from the live
 * tree.
 */
#include "plugins/InternalPlugin.h"

#include <cmath>

#include "plugins/ui/PanelEditor.h"

namespace quarn::plugins
{

// Static because the constructor needs the layout for its base class, before pluginInfo exists.
InternalPlugin::BusesProperties InternalPlugin::busesFor (const Info& info)
{
    BusesProperties buses;
    if (! info.isInstrument)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    // Added after the main input, which makes it input bus 1 of an effect, the index
    // sidechainBuffer asks for.
    if (info.hasSidechain)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    buses = buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    // Pair 1 is the main output, so the extra buses start at 2: three pairs give "Output", "Out
    // 3+4" and "Out 5+6".
    for (int k = 2; k <= info.outputPairs; ++k)
        buses = buses.withOutput ("Out " + juce::String (2 * k - 1) + "+" + juce::String (2 * k),
                                  juce::AudioChannelSet::stereo(), true);
    return buses;
}

InternalPlugin::InternalPlugin (const Info& info, juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioPluginInstance (busesFor (info)),
      state (*this, nullptr, "PARAMETERS", std::move (layout)),
      pluginInfo (info)
{
    // This hook and the callback posted by setStateInformation share one function; whichever runs
    // first takes the waiting tree and the other finds none.
    savedState.beforePublish = [this] { applyPendingRestore(); };
}

InternalPlugin::~InternalPlugin()
{
    // A restore callback still queued at this point holds its own reference to the flag, sees
    // false and leaves the destroyed object alone.
    alive->store (false);
}

const juce::String InternalPlugin::getName() const { return pluginInfo.name; }
double InternalPlugin::getTailLengthSeconds() const { return 0.0; }
bool InternalPlugin::acceptsMidi() const { return pluginInfo.isInstrument || pluginInfo.midi; }
bool InternalPlugin::producesMidi() const { return pluginInfo.midi; }

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return new ui::PanelEditor (*this, state, describe());
}

bool InternalPlugin::hasEditor() const { return true; }
// JUCE expects at least one program, so a single nameless one is reported and selecting it does
// nothing.
int InternalPlugin::getNumPrograms() { return 1; }
int InternalPlugin::getCurrentProgram() { return 0; }
void InternalPlugin::setCurrentProgram (int) {}
const juce::String InternalPlugin::getProgramName (int) { return {}; }
void InternalPlugin::changeProgramName (int, const juce::String&) {}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    // When the tree gives no XML, destData stays as the host passed it.
    if (auto xml = savedState.treeToSave().createXml())
        copyXmlToBinary (*xml, destData);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType)) // not the live tree: another thread may be replacing it
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // A value that is not a finite number (a damaged or hand-edited project) is
    // dropped, so its parameter is treated as missing from the state.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        // Walking backwards keeps the remaining indices valid: removing child 3 shifts only those
        // after it, which were already checked.
        const auto child = tree.getChild (i);
        if (child.hasType ("PARAM") && ! std::isfinite ((double) child.getProperty ("value")))
            tree.removeChild (i, nullptr);
    }

    // A parameter the saved state lacks keeps its current value: give it a child
    // with that value before the state is replaced (JUCE would reset it).
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            continue;
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ranged->getParameterID(), nullptr);
        // The state holds plain values, not the 0 to 1 form: a linear range of 0 to 10 standing at
        // 0.5 is written as 5.
        child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
    // Direct path: the caller is on the message thread, or there is no message manager to post to.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const juce::SpinLock::ScopedLockType hold (pendingLock);
            pendingRestore = {}; // an earlier restore from another thread is older than this one
        }
        // Runs after the lock is released, as replacing the tree calls listeners that should not
        // run under a spin lock.
        replaceStateTree (tree);
        savedState.publishNow();
        return;
    }

    // A host restoring on a thread of its own: the parameters take their values at
    // once, and the tree is replaced on the message thread, where everything else
    // that reads or writes it runs.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto child = tree.getChildWithProperty ("id", ranged->getParameterID());
            // Every ranged parameter has a child by now, but that child may lack a "value"; the
            // parameter then takes its default.
            const auto value = child.hasProperty ("value") ? (float) child.getProperty ("value")
                                                           : ranged->convertFrom0to1 (ranged->getDefaultValue());
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
        }
    {
        const juce::SpinLock::ScopedLockType hold (pendingLock);
        // A newer restore overwrites one still waiting, so only the latest reaches the live tree.
        pendingRestore = tree;
    }
    // A host that saves right after restoring, from any thread, saves what it restored.
    savedState.publishRestored (tree.createCopy());
    // Only the restore that turns the flag from false to true posts a callback; further ones
    // before it runs rely on that same callback to find their tree.
    if (! restorePosted.exchange (true))
        juce::MessageManager::callAsync ([this, token = alive]
        {
            if (token->load())
                applyPendingRestore();
        });
}

void InternalPlugin::applyPendingRestore()
{
    // Cleared before the tree is taken. A restore arriving in between then posts another callback,
    // which at worst finds nothing; clearing afterwards could leave its tree waiting with no
    // callback on the way.
    restorePosted = false;
    juce::ValueTree tree;
    {
        const juce::SpinLock::ScopedLockType hold (pendingLock);
        // Swapping with an empty tree takes ownership and clears the slot in one step, and keeps
        // the lock short.
        std::swap (tree, pendingRestore);
    }
    if (tree.isValid())
        replaceStateTree (tree);
}

void InternalPlugin::replaceStateTree (const juce::ValueTree& tree)
{
    state.replaceState (tree);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    // A layout without outputs yields an empty channel set, which differs from stereo and is
    // refused.
    const auto mainOut = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);
    if (mainOut != stereo)
        return false;
    if (! pluginInfo.isInstrument)
    {
        const auto mainIn = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference (0);
        if (mainIn != stereo)
            return false;
    }
    // Buses after the first are optional: each may be disabled, but when enabled it must be
    // stereo.
    for (int i = 1; i < layouts.inputBuses.size(); ++i)
        if (! layouts.inputBuses.getReference (i).isDisabled() && layouts.inputBuses.getReference (i) != stereo)
            return false;
    for (int i = 1; i < layouts.outputBuses.size(); ++i)
        if (! layouts.outputBuses.getReference (i).isDisabled() && layouts.outputBuses.getReference (i) != stereo)
            return false;
    return true;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = pluginInfo.name;
    d.descriptiveName = pluginInfo.name;
    d.pluginFormatName = "Quarn";
    d.category = pluginInfo.category;
    d.manufacturerName = "Quarn Audio Suite";
    d.version = "1.0";
    d.fileOrIdentifier = "quarn:" + juce::String (pluginInfo.uid);
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    d.deprecatedUid = pluginInfo.uid;
    d.uniqueId = pluginInfo.uid;
    d.isInstrument = pluginInfo.isInstrument;
    // Counts the main buses only; a side chain or extra output pairs are not included.
    d.numInputChannels = pluginInfo.isInstrument ? 0 : 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
}

ui::PanelDescription InternalPlugin::describe()
{
    ui::PanelDescription panel;
    panel.title = pluginInfo.name;
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        // Starts a new section once the last holds six controls: 14 parameters give sections of 6,
        // 6 and 2. Without parameters the panel has no sections.
        if (panel.sections.empty() || panel.sections.back().controls.size() >= 6)
        {
            ui::PanelDescription::Section section;
            section.title = TRANS ("Parameters");
            panel.sections.push_back (std::move (section));
        }
        ui::PanelDescription::Control control;
        control.kind = ui::ControlKind::parameter;
        control.id = ranged->getParameterID();
        panel.sections.back().controls.push_back (std::move (control));
    }
    return panel;
}

std::atomic<float>* InternalPlugin::rawParameterValue (const juce::String& id) const
{
    return state.getRawParameterValue (id);
}

std::optional<juce::AudioBuffer<float>> InternalPlugin::sidechainBuffer (juce::AudioBuffer<float>& block)
{
    if (! pluginInfo.hasSidechain || getBusCount (true) < 2)
        return std::nullopt;
    auto* bus = getBus (true, 1);
    // The host may have switched the side chain off, so callers must be ready to work without it.
    if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() < 2)
        return std::nullopt;
    // The block holds the channels of all buses in a row. After a stereo main input the side chain
    // starts at channel 2, so the block needs at least 4 channels to pass the test below.
    const int first = bus->getChannelIndexInProcessBlockBuffer (0);
    const int count = bus->getNumberOfChannels();
    if (first < 0 || first + count > block.getNumChannels())
        return std::nullopt;
    // The returned buffer points into the block: it is valid only as long as the block's memory,
    // and writing to it changes the block.
    return juce::AudioBuffer<float> (block.getArrayOfWritePointers() + first, count, block.getNumSamples());
}

} // namespace quarn::plugins
