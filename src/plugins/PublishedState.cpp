#include "plugins/PublishedState.h"

#include <utility>

namespace quarn::plugins
{

PublishedState::PublishedState (juce::AudioProcessorValueTreeState& s) : state (s)
{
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
        // Nothing on this thread can publish in between.
    }
    const juce::SpinLock::ScopedLockType hold (lock);
    return published;
}

void PublishedState::publishNow()
{
    // copyState also writes the parameters' latest values into the live tree.
    publish (state.copyState());
}

void PublishedState::publish (juce::ValueTree ownCopy)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        std::swap (published, ownCopy);
    }
    // The replaced copy, unless a saver still holds it, is freed here, outside the lock.
}

void PublishedState::handleAsyncUpdate()
{
    publishNow();
}

} // namespace quarn::plugins
