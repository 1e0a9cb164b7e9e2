#include "plugins/PublishedState.h"

#include <utility>

namespace quarn::plugins
{

PublishedState::PublishedState (juce::AudioProcessorValueTreeState& s) : state (s)
{
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters[ranged->getParameterID()] = ranged;
    published = state.copyState();
    state.state.addListener (this);
}

PublishedState::~PublishedState()
{
    state.state.removeListener (this);
    cancelPendingUpdate();
}

juce::ValueTree PublishedState::treeToSave()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        publishNow();
        const juce::SpinLock::ScopedLockType hold (lock);
        return published;
    }

    const bool stale = treeChanged.load();
    juce::ValueTree copy;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        copy = published;
    }
    if (stale)
        return copy;

    auto current = copy.createCopy();
    for (auto child : current)
        if (const auto found = parameters.find (child.getProperty ("id").toString()); found != parameters.end())
            child.setProperty ("value", found->second->convertFrom0to1 (found->second->getValue()), nullptr);
    // A change of the tree that began meanwhile may have moved parameters with it.
    return treeChanged.load() ? copy : current;
}

void PublishedState::publishNow()
{
    const auto restoresBefore = restores.load();
    if (beforePublish)
        beforePublish();
    // copyState also writes the parameters' latest values into the live tree.
    if (publishUnlessRestored (state.copyState(), restoresBefore))
        treeChanged = false;
}

bool PublishedState::publishUnlessRestored (juce::ValueTree ownCopy, std::uint64_t restoresBefore)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        if (restores.load() != restoresBefore)
            return false; // a restore published since is newer than this copy
        std::swap (published, ownCopy);
    }
    // The replaced copy, unless a saver still holds it, is freed here, outside the lock.
    return true;
}

void PublishedState::publishRestored (juce::ValueTree ownCopy)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        ++restores;
        std::swap (published, ownCopy);
    }
}

void PublishedState::changed()
{
    treeChanged = true;
    triggerAsyncUpdate();
}

void PublishedState::handleAsyncUpdate()
{
    publishNow();
}

} // namespace quarn::plugins
