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

    juce::ValueTree copy;
    std::uint64_t changesInCopy = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        copy = published;
        changesInCopy = publishedChanges;
    }
    if (treeChanges.load() != changesInCopy)
        return copy;

    auto current = copy.createCopy();
    for (auto child : current)
        if (const auto found = parameters.find (child.getProperty ("id").toString()); found != parameters.end())
            child.setProperty ("value", found->second->convertFrom0to1 (found->second->getValue()), nullptr);
    // A change of the tree that began meanwhile may have moved parameters with it.
    return treeChanges.load() != changesInCopy ? copy : current;
}

void PublishedState::publishNow()
{
    const auto restoresBefore = restores.load();
    if (beforePublish)
        beforePublish();
    // copyState also writes the parameters' latest values into the live tree; only
    // this thread changes the tree, so the count read after it is the copy's.
    auto copy = state.copyState();
    publishUnlessRestored (std::move (copy), restoresBefore, treeChanges.load());
}

void PublishedState::publishUnlessRestored (juce::ValueTree ownCopy, std::uint64_t restoresBefore, std::uint64_t changesInCopy)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        if (restores.load() != restoresBefore)
            return; // a restore published since is newer than this copy
        std::swap (published, ownCopy);
        publishedChanges = changesInCopy;
    }
    // The replaced copy, unless a saver still holds it, is freed here, outside the lock.
}

void PublishedState::publishRestored (juce::ValueTree ownCopy)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        ++restores;
        std::swap (published, ownCopy);
        publishedChanges = treeChanges.load();
    }
}

void PublishedState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    static const juce::Identifier parameterType ("PARAM"), value ("value");
    if (tree.hasType (parameterType) && property == value && parameters.count (tree.getProperty ("id").toString()) > 0)
        triggerAsyncUpdate(); // a parameter's value flushed into the tree
    else
        changed();
}

void PublishedState::changed()
{
    ++treeChanges;
    triggerAsyncUpdate();
}

void PublishedState::handleAsyncUpdate()
{
    publishNow();
}

} // namespace quarn::plugins
