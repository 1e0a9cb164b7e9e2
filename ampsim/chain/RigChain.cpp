/*
 * Owns a pool of devices and a graph document that says how they are wired, and keeps the
 * document, the saved state and the rebuilt chain in step. Edits change the document, whose tree
 * calls back here; a batch gathers those callbacks so that one save and one rebuild follow.
 * Changes that start in the state load the document instead, at once on the message thread and
 * through a posted call from other threads. A graph that forms a plain row can also be read and
 * edited as two lists, stomps and post, which the chain model uses. `addParameters` has to come
 * before `attach`, since `attach` looks up what it declared.
 */
#include "ampsim/chain/RigChain.h"

#include "ampsim/routing/RoutingNodes.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

using plugins::graph::GraphDocument;

namespace
{
const juce::Identifier routingProperty { "routing" };
const juce::Identifier stompsProperty { "stomps" };
const juce::Identifier postProperty { "post" };
const juce::Identifier xProperty { "x" };
const juce::Identifier yProperty { "y" };

// Decides both which bypass parameters are created and which are looked up later, so the two
// cannot disagree about a device.
bool hasBypass (const Module& m)
{
    const auto kind = m.info().kind;
    return kind != ModuleInfo::input && kind != ModuleInfo::output && kind != ModuleInfo::mixerOrPanner;
}

// Lists a device type once, through its instance 0; the pool's higher instances are further copies
// of the same type.
std::vector<plugins::graph::NodeType> catalogueOf (const std::vector<std::unique_ptr<Module>>& devices)
{
    std::vector<const ModuleInfo*> infos;
    for (auto& d : devices)
        if (d->info().instance == 0)
            infos.push_back (&d->info());
    return routing::nodeCatalogue (infos);
}

// Clamps before the cast, because converting a double beyond int's range is undefined. 3.7 gives
// 3, 1e12 gives 1000000, and NaN or infinity gives 0.
int wholeNumber (double v)
{
    return std::isfinite (v) ? (int) std::clamp (v, -1.0e6, 1.0e6) : 0;
}
} // namespace

const juce::StringArray& RigChain::defaultRow()
{
    static const juce::StringArray row { "gate", "overdrive", "delay", "reverb" };
    return row;
}

// `catalogue` is read from `devices`, as `pool` has been moved from by then; this relies on
// `devices` being declared first.
RigChain::RigChain (std::vector<std::unique_ptr<Module>> pool)
    : devices (std::move (pool)),
      catalogue (catalogueOf (devices)),
      document ("quarn-rig-routing", catalogue, &undo)
{
    document.tree().addListener (this);
}

RigChain::~RigChain()
{
    // A reload still queued by `postReload` shares this flag and returns on seeing false, before
    // it touches the destroyed object.
    alive->store (false);
    document.tree().removeListener (this);
    if (state != nullptr)
        state->state.removeListener (this);

}

// ---------------------------------------------------------------------------
// Wiring

void RigChain::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (auto& d : devices)
    {
        d->addParameters (layout);
        if (hasBypass (*d))
            layout.add (makeBypassParameter (d->info()));
    }
}

// Fills `bypassValues` in the order of `devices`, null where there is no bypass, so that an index
// from `indexOf` fits both. The routing is loaded before the listener is added, so the load's own
// writes to the state do not call back.
void RigChain::attach (juce::AudioProcessorValueTreeState& parameters)
{
    state = &parameters;
    bypassValues.clear();
    for (auto& d : devices)
    {
        d->attachParameters (parameters);
        bypassValues.push_back (hasBypass (*d) ? parameters.getRawParameterValue (d->info().id + ".bypass") : nullptr);
    }

    stateType = state->state.getType();
    loadRouting();
    state->state.addListener (this);
}

void RigChain::restoreState (const juce::ValueTree& newState)
{
    if (state == nullptr)
        return;

    // On the message thread the replacement reaches `valueTreeRedirected`, and so `loadRouting`,
    // while this lock is held. That works because a juce::CriticalSection can be entered again by
    // the thread that holds it.
    const juce::ScopedLock lock (stateMutex);
    state->replaceState (newState);
}

// ---------------------------------------------------------------------------
// Queries

Module* RigChain::findModule (const juce::String& id) const
{
    for (auto& d : devices)
        if (d->info().id == id)
            return d.get();
    return nullptr;
}

int RigChain::indexOf (const Module* device) const
{
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].get() == device)
            return (int) i;
    return -1;
}

// The lambdas keep `this`, so the result must not outlive the chain. The bypass pointer is null
// for a device without one, for a device outside the pool and before `attach`.
routing::ModuleAccess RigChain::moduleAccess() const
{
    routing::ModuleAccess access;
    access.findModule = [this] (const juce::String& id) { return findModule (id); };
    access.bypassValue = [this] (const Module& m) -> std::atomic<float>* {
        const int i = indexOf (&m);
        return i >= 0 && i < (int) bypassValues.size() ? bypassValues[(size_t) i] : nullptr;
    };
    access.isStereo = [] (const Module& m) { return m.info().stereo; };
    return access;
}

juce::RangedAudioParameter* RigChain::bypassParameter (const juce::String& deviceId) const
{
    auto* device = findModule (deviceId);
    if (state == nullptr || device == nullptr || ! hasBypass (*device))
        return nullptr;
    return state->getParameter (deviceId + ".bypass");
}

bool RigChain::isRow() const
{
    return routing::readRow (document).isRow;
}

// Keeps the order given and drops unknown ids, repeats, devices that do not fit the row and
// whatever exceeds its limit. With both devices in the pool, "gate, gate, delay" becomes "gate,
// delay". Only instance 0 qualifies, so a row cannot hold two copies of one device.
juce::StringArray RigChain::filterIds (const juce::StringArray& ids, bool post) const
{
    juce::StringArray result;
    const int limit = post ? maxPost : maxStomps;

    for (auto& id : ids)
    {
        auto* device = findModule (id);
        if (device == nullptr || result.contains (id) || result.size() >= limit)
            continue;

        const auto& info = device->info();
        const bool qualifies = post ? (info.stereo && info.instance == 0)
                                    : (info.kind == ModuleInfo::effect && info.instance == 0);
        if (qualifies)
            result.add (id);
    }
    return result;
}

juce::StringArray RigChain::stompIds() const
{
    const auto row = routing::readRow (document);
    return row.isRow ? filterIds (row.stomps, false) : juce::StringArray();
}

juce::StringArray RigChain::postIds() const
{
    const auto row = routing::readRow (document);
    return row.isRow ? filterIds (row.post, true) : juce::StringArray();
}

// A row is spelled out from its fixed points (input, amp, cab, output) with the filtered lists
// between them. Any other graph takes its order from the current program, so the result is empty
// while there is none.
std::vector<Module*> RigChain::processingOrder() const
{
    std::vector<Module*> order;
    const auto row = routing::readRow (document);

    if (! row.isRow)
    {
        if (const auto* program = currentProgram())
            order.assign (program->devices, program->devices + program->deviceCount);
        return order;
    }

    juce::StringArray ids { "input" };
    ids.addArray (filterIds (row.stomps, false));
    ids.add ("amp");
    ids.add ("cab");
    ids.addArray (filterIds (row.post, true));
    ids.add ("output");

    for (auto& id : ids)
        if (auto* d = findModule (id))
            order.push_back (d);
    return order;
}

routing::CableSignal RigChain::channelCountAt (const plugins::graph::EdgeRef& cable) const
{
    return routing::channelCountAt (document, moduleAccess(), cable);
}

Module* RigChain::moduleOfNode (const juce::String& nodeId) const
{
    const auto node = document.findNode (nodeId);
    if (! node)
        return nullptr;

    const auto id = routing::deviceIdOfNode (document, *node);
    return id.isEmpty() ? nullptr : findModule (id);
}

juce::String RigChain::nodeOfDevice (const juce::String& deviceId) const
{
    for (auto& node : document.nodes())
        if (routing::deviceIdOfNode (document, node) == deviceId)
            return node.id;
    return {};
}

Module* RigChain::ampFeedingCab (const Module* cab) const
{
    const juce::ScopedLock lock (stateMutex);
    for (auto& [c, amp] : cabPairs)
        if (c == cab)
            return amp;
    return nullptr;
}

std::vector<Module*> RigChain::cabsFedBy (const Module* amp) const
{
    const juce::ScopedLock lock (stateMutex);
    std::vector<Module*> cabs;
    // The null test stops a null `amp` from matching pairs that have no amp.
    for (auto& [cab, a] : cabPairs)
        if (a == amp && amp != nullptr)
            cabs.push_back (cab);
    return cabs;
}

// ---------------------------------------------------------------------------
// Persistence

juce::StringArray RigChain::stateList (const char* property) const
{
    juce::StringArray list;
    if (state == nullptr)
        return list;

    // The text is copied under the lock and parsed after it, which keeps the lock short.
    juce::String text;
    {
        const juce::ScopedLock lock (stateMutex);
        text = state->state.getProperty (juce::Identifier (property)).toString();
    }

    list.addTokens (text, ",", {});
    // Runs backwards so that a removal does not shift entries still to be visited. "gate,,delay"
    // leaves two ids, and an empty text leaves none.
    for (int i = list.size(); --i >= 0;)
        if (list[i].trim().isEmpty())
            list.remove (i);
    return list;
}

void RigChain::loadRouting()
{
    if (state == nullptr)
        return;

    // Tells `routingTreeChanged` that these tree changes come from a load and not from the user,
    // so they leave `keepStoredRouting` alone.
    const juce::ScopedValueSetter<bool> loading (loadingRouting, true);
    EditBatch batch (*this);
    // Set by hand so that closing the batch rebuilds even if the load changes nothing in the tree.
    // This covers the early return below as well.
    dirty = true;

    juce::String text;
    {
        const juce::ScopedLock lock (stateMutex);
        text = state->state.getProperty (routingProperty).toString();
    }

    keepStoredRouting = false;
    if (text.isNotEmpty() && document.loadJson (text))
    {
        // Without this, undo could step back into the routing that was there before the load.
        undo.clearUndoHistory();
        return;
    }

    // A routing that does not load (damaged, or from a newer version) plays as the
    // row of "stomps" and "post" but stays in the state until the user edits.
    keepStoredRouting = text.isNotEmpty();

    {
        const juce::ScopedLock lock (stateMutex);
        const juce::ScopedValueSetter<bool> writing (writingState, true);
        // Tests for the property and not for its text: an empty list is a valid row without
        // devices, and only a missing one gets the default.
        if (! state->state.hasProperty (stompsProperty))
            state->state.setProperty (stompsProperty, defaultRow().joinIntoString (","), nullptr);
        if (! state->state.hasProperty (postProperty))
            state->state.setProperty (postProperty, juce::String(), nullptr);
    }

    routing::writeRow (document, filterIds (stateList ("stomps"), false), filterIds (stateList ("post"), true));
}

// Writes nothing while a stored routing that failed to load is being kept. For a graph that is no
// row, "stomps" and "post" stay as they were, so they still hold the last row saved.
void RigChain::saveRouting()
{
    if (state == nullptr || keepStoredRouting)
        return;

    const auto json = document.toJson();
    const auto row = routing::readRow (document);

    const juce::ScopedLock lock (stateMutex);
    // Setting a property calls the state's listeners before it returns. The flag makes
    // `valueTreePropertyChanged` skip these calls, which would otherwise load back what is being
    // saved.
    const juce::ScopedValueSetter<bool> writing (writingState, true);
    state->state.setProperty (routingProperty, json, nullptr);
    if (row.isRow)
    {
        state->state.setProperty (stompsProperty, row.stomps.joinIntoString (","), nullptr);
        state->state.setProperty (postProperty, row.post.joinIntoString (","), nullptr);
    }
}

// Only the outermost batch saves and rebuilds. `removeDevice`, for example, runs `setStomps` and
// `setPost` inside its own batch, and the chain is rebuilt once with both lists changed.
void RigChain::endEdit()
{
    if (batchDepth > 0)
        --batchDepth;

    if (batchDepth == 0 && dirty)
    {
        dirty = false;
        saveRouting();
        rebuild();
    }
}

// ---------------------------------------------------------------------------
// Edits

void RigChain::setStomps (const juce::StringArray& ids)
{
    // The lists describe a row only, so a freely wired graph is left untouched here rather than
    // flattened. The other list goes back as it was read.
    const auto row = routing::readRow (document);
    if (! row.isRow)
        return;

    EditBatch batch (*this);
    routing::writeRow (document, filterIds (ids, false), row.post);
    dirty = true;
}

void RigChain::setPost (const juce::StringArray& ids)
{
    const auto row = routing::readRow (document);
    if (! row.isRow)
        return;

    EditBatch batch (*this);
    routing::writeRow (document, row.stomps, filterIds (ids, true));
    dirty = true;
}

// Unlike `setStomps` and `setPost`, this replaces any graph, row or not, and leaves the post list
// empty.
void RigChain::resetRouting()
{
    EditBatch batch (*this);
    routing::writeRow (document, filterIds (defaultRow(), false), {});
    dirty = true;
}

void RigChain::undoEdit()
{
    // One undo step may change many tree properties; the batch turns their callbacks into one
    // rebuild. `dirty` is left to those callbacks, so with nothing to undo nothing is saved or
    // rebuilt.
    EditBatch batch (*this);
    undo.undo();
}

void RigChain::redoEdit()
{
    EditBatch batch (*this);
    undo.redo();
}

juce::String RigChain::addDeviceNode (const juce::String& type, juce::Point<float> position)
{
    EditBatch batch (*this);
    const auto deviceId = routing::deviceIdOfType (type);
    int instance = 0;
    Module* device = nullptr;

    // A type without a device id skips the instance search and is added as a bare node.
    if (deviceId.isNotEmpty())
    {
        std::set<int> used;
        for (auto& node : document.nodes())
            if (node.type == type)
                used.insert (wholeNumber (document.parameter (node.id, "instance")));

        // Takes the lowest free instance: with 0, 1 and 3 in use it picks 2, so numbers freed by
        // removed nodes are used again.
        while (used.count (instance) > 0)
            ++instance;

        // The pool is not extended here. When it has no such instance the call gives up before the
        // document is changed.
        device = findModule (makeInstanceId (deviceId, instance));
        if (device == nullptr)
            return {};
    }

    const auto id = document.addNode (type, position);
    if (id.isEmpty())
        return {};

    if (device != nullptr)
    {
        document.setParameter (id, "instance", instance);
        document.renameNode (id, device->info().name);
    }
    return id;
}

juce::String RigChain::duplicateDeviceNode (const juce::String& nodeId)
{
    const auto node = document.findNode (nodeId);
    if (! node)
        return {};

    // This batch stays open over the one in `addDeviceNode`, so the rebuild waits until the copy
    // has its parameter values.
    EditBatch batch (*this);
    const auto newId = addDeviceNode (node->type, { node->x, node->y + 130.0f });
    auto* source = moduleOfNode (nodeId);
    auto* copy = newId.isNotEmpty() ? moduleOfNode (newId) : nullptr;

    if (source != nullptr && copy != nullptr && state != nullptr)
    {
        // The dot keeps one id from matching a longer one that begins the same way. For a source
        // "delay", "delay.time" is cut to "time" and looked up under the copy's id; the bypass
        // parameter is carried over in the same way.
        const auto prefix = source->info().id + ".";
        for (auto* p : state->processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
            if (withId == nullptr || ! withId->paramID.startsWith (prefix))
                continue;

            // `getValue` and `setValueNotifyingHost` both use the normalised 0 to 1 range, so
            // nothing is converted.
            if (auto* target = state->getParameter (copy->info().id + "." + withId->paramID.substring (prefix.length())))
                target->setValueNotifyingHost (p->getValue());
        }
    }
    return newId;
}

// ---------------------------------------------------------------------------
// Chain model

std::vector<plugins::ui::ChainItem> RigChain::getChainItems() const
{
    std::vector<plugins::ui::ChainItem> items;
    const bool row = isRow();

    for (auto* d : processingOrder())
    {
        const auto& info = d->info();
        // The insertion points go before the amp and before the output, at the end of the list
        // each one extends. `moveDevice` counts on these places, so a change here must be matched
        // there.
        if (row && (info.kind == ModuleInfo::amplifier || info.kind == ModuleInfo::output))
        {
            plugins::ui::ChainItem point;
            point.id = info.kind == ModuleInfo::amplifier ? "+stomps" : "+post";
            point.insertionPoint = true;
            items.push_back (std::move (point));
        }

        plugins::ui::ChainItem item;
        item.id = info.id;
        item.name = info.name;
        item.description = info.description;
        item.bypass = state != nullptr && hasBypass (*d) ? state->getParameter (info.id + ".bypass") : nullptr;
        item.removable = item.movable = row && info.kind == ModuleInfo::effect;
        item.selected = info.id == selected;
        if (thumbnailPainter)
        {
            // The painter and the id are copied into the lambda, so the item can still paint after
            // this call has returned.
            auto paint = thumbnailPainter;
            const auto id = info.id;
            item.paintPicture = [paint, id] (juce::Graphics& g, juce::Rectangle<float> area) { paint (id, g, area); };
        }
        items.push_back (std::move (item));
    }
    return items;
}

std::vector<plugins::ui::ChainChoice> RigChain::addableDevices (const juce::String& point) const
{
    std::vector<plugins::ui::ChainChoice> choices;
    const auto stomps = stompIds();
    const auto post = postIds();

    for (auto& d : devices)
    {
        const auto& info = d->info();
        if (info.instance != 0 || stomps.contains (info.id) || post.contains (info.id))
            continue;

        // The same conditions as in `filterIds`, so that a device offered here is not turned away
        // for its kind when inserted.
        const bool fits = point == "+post" ? info.stereo : info.kind == ModuleInfo::effect;
        if (fits)
            choices.push_back ({ info.id, info.name });
    }
    return choices;
}

// Appends to the list, which puts the device directly before the insertion point that was used.
// The setter filters the list again.
void RigChain::insertDevice (const juce::String& point, const juce::String& deviceId)
{
    if (point == "+post")
    {
        auto ids = postIds();
        ids.add (deviceId);
        setPost (ids);
    }
    else
    {
        auto ids = stompIds();
        ids.add (deviceId);
        setStomps (ids);
    }
    selectDevice (deviceId);
}

void RigChain::removeDevice (const juce::String& deviceId)
{
    auto stomps = stompIds();
    auto post = postIds();
    stomps.removeString (deviceId);
    post.removeString (deviceId);
    {
        EditBatch batch (*this);
        setStomps (stomps);
        setPost (post);
    }

    if (deviceId == selected)
        selectDevice ("amp");
}

// `position` is an index into the items of `getChainItems`, and a device stays within its own
// list. The input is item 0, so stomps start at 1. After s stomps come "+stomps", the amp and the
// cab, so post starts at s + 4: with 4 stomps, position 9 is post index 1. The limits are taken
// after the removal, so a position past the end means last.
void RigChain::moveDevice (const juce::String& deviceId, int position)
{
    auto stomps = stompIds();
    auto post = postIds();
    const int s = stomps.size();

    if (stomps.contains (deviceId))
    {
        stomps.removeString (deviceId);
        stomps.insert (juce::jlimit (0, stomps.size(), position - 1), deviceId);
        setStomps (stomps);
    }
    else if (post.contains (deviceId))
    {
        post.removeString (deviceId);
        post.insert (juce::jlimit (0, post.size(), position - (s + 4)), deviceId);
        setPost (post);
    }
}

void RigChain::selectDevice (const juce::String& deviceId)
{
    // Unknown ids and the current selection are ignored, so the callback runs only when the
    // selection really changes.
    if (findModule (deviceId) == nullptr || deviceId == selected)
        return;

    selected = deviceId;
    if (onSelectionChanged)
        onSelectionChanged();
}

// ---------------------------------------------------------------------------
// Listener

void RigChain::routingTreeChanged (bool moveOnly)
{
    if (! loadingRouting)
        keepStoredRouting = false; // the user edited: the routing is ours to write

    // Inside a batch a mere move marks the routing dirty too, so it is followed by a rebuild when
    // the batch ends. Outside one, a move is saved without a rebuild.
    if (batchDepth > 0)
    {
        dirty = true;
        return;
    }

    saveRouting();
    if (! moveOnly)
        rebuild();
}

void RigChain::rowPropertiesChanged()
{
    // A freely wired graph is not overwritten when only the lists in the state change; an empty
    // document is filled from them.
    if (! (isRow() || document.nodes().empty()))
        return;

    EditBatch batch (*this);
    routing::writeRow (document, filterIds (stateList ("stomps"), false), filterIds (stateList ("post"), true));
    dirty = true;
}

void RigChain::reloadAfterReplace()
{
    loadRouting();

    // Read after `loadRouting` has closed its batch, so the check sees the new routing. A selected
    // device that is no longer in it gives way to the amp.
    const auto order = processingOrder();
    const bool present = std::any_of (order.begin(), order.end(), [this] (Module* m) { return m->info().id == selected; });
    if (! present)
        selectDevice ("amp");
}

bool RigChain::isStateRoot (const juce::ValueTree& tree) const
{
    // Only the state's own tree and the routing document's tree are listened to,
    // so a root of the state's type is the state, before or after a replacement.
    return state != nullptr && ! tree.getParent().isValid() && tree.getType() == stateType;
}

void RigChain::postReload()
{
    if (reloadPosted.exchange (true))
        return; // one reload serves every replacement before it runs

    auto token = alive;
    juce::MessageManager::callAsync ([this, token]
    {
        if (! token->load())
            return;
        // Cleared before the reload, so that a replacement arriving while it runs posts another
        // one. Cleared afterwards, that request would be lost.
        reloadPosted.store (false);
        reloadAfterReplace();
    });
}

// Serves two trees. Changes in the routing document count as edits, and changes to the three
// routing properties of the state are loaded into the document. The callback runs on whichever
// thread made the change, so the thread is checked first.
void RigChain::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const bool messageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (messageThread && (tree == document.tree() || tree.getRoot() == document.tree()))
    {
        routingTreeChanged (property == xProperty || property == yProperty);
        return;
    }

    if (! isStateRoot (tree) || (property != routingProperty && property != stompsProperty && property != postProperty))
        return;

    if (! messageThread)
    {
        postReload(); // written from another thread: read the state anew on the message thread
        return;
    }

    // `writingState` is a plain bool, so it is looked at only after changes from other threads
    // have been sent to `postReload`.
    if (writingState)
        return;

    if (property == routingProperty)
        loadRouting();
    else
        rowPropertiesChanged();
}

void RigChain::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (juce::MessageManager::existsAndIsCurrentThread() && (parent == document.tree() || parent.getRoot() == document.tree()))
        routingTreeChanged (false);
}

void RigChain::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (juce::MessageManager::existsAndIsCurrentThread() && (parent == document.tree() || parent.getRoot() == document.tree()))
        routingTreeChanged (false);
}

// Called when the state's tree is swapped for another, as `restoreState` does. On the message
// thread the new routing is in place before that call returns; from another thread it follows
// later, in the posted reload.
void RigChain::valueTreeRedirected (juce::ValueTree& tree)
{
    if (! isStateRoot (tree))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const juce::ScopedValueSetter<bool> reloading (replacing, true);
        reloadAfterReplace();
    }
    else
    {
        postReload();
    }
}

} // namespace quarn::ampsim
