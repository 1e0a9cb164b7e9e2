#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

namespace quarn::plugins
{

/** A copy of a parameter state that any thread may save while the message thread
    goes on changing the state itself.

    Only the message thread writes the state tree (presets, routing, file
    properties, parameter flushes); a host may save from a thread of its own. So
    the message thread publishes a whole copy after every change, once its current
    message has finished: a copy never shows half of a preset load or routing edit.
    A saver off the message thread takes the last copy and waits for nothing
    longer than the exchange of a reference. Parameters move on without the tree
    (automation, knobs): such a saver writes their present values into its copy,
    unless the tree has changed since the copy was published, when the copy as it
    stands is the consistent moment. */
class PublishedState final : private juce::ValueTree::Listener,
                             private juce::AsyncUpdater
{
public:
    explicit PublishedState (juce::AudioProcessorValueTreeState& state);
    ~PublishedState() override;

    /** The tree to save: a fresh copy on the message thread (which it also
        publishes), else the last published copy with the parameters' present
        values. Any thread. */
    juce::ValueTree treeToSave();

    /** Publishes a copy of the state as it is now, after `beforePublish`.
        Message thread. */
    void publishNow();

    /** Publishes a tree that the caller made and shares with no one: the state
        that a restore is about to install. No copy of the live tree taken before
        it replaces it afterwards. Any thread. */
    void publishRestored (juce::ValueTree ownCopy);

    /** Called on the message thread before each copy of the live tree: the
        owner installs a restore that is waiting there. */
    std::function<void()> beforePublish;

private:
    void changed();
    void publishUnlessRestored (juce::ValueTree ownCopy, std::uint64_t restoresBefore, std::uint64_t changesInCopy);
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
    void valueTreeRedirected (juce::ValueTree&) override { changed(); }

    juce::AudioProcessorValueTreeState& state;
    std::map<juce::String, juce::RangedAudioParameter*> parameters;
    juce::SpinLock lock;
    juce::ValueTree published;
    std::uint64_t publishedChanges = 0;        // treeChanges that the published copy holds (under the lock)
    std::atomic<std::uint64_t> restores { 0 }; // restored trees published so far
    // Counts the changes of the tree as each begins (this listener comes before the
    // state's own, which then moves the parameters). A count, not a flag: a change
    // that begins and is published while a saver reads the parameters still shows.
    // The parameters' own values written into the tree do not count: a saver
    // writes their present values anyway.
    std::atomic<std::uint64_t> treeChanges { 0 };

    JUCE_DECLARE_NON_COPYABLE (PublishedState)
};

} // namespace quarn::plugins
