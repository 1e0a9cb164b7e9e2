#pragma once

#include <JuceHeader.h>

namespace quarn::plugins
{

/** A copy of a parameter state that any thread may save while the message thread
    goes on changing the state itself.

    Only the message thread writes the state tree (presets, routing, file
    properties, parameter flushes); a host may save from a thread of its own. So
    the message thread publishes a whole copy after every change, once its current
    message has finished: a copy never shows half of a preset load or routing edit.
    A saver off the message thread takes the last copy and waits for nothing
    longer than the exchange of a reference. */
class PublishedState final : private juce::ValueTree::Listener,
                             private juce::AsyncUpdater
{
public:
    explicit PublishedState (juce::AudioProcessorValueTreeState& state);
    ~PublishedState() override;

    /** The tree to save: a fresh copy on the message thread (which it also
        publishes), else the last published copy. Any thread. */
    juce::ValueTree treeToSave();

    /** Publishes a copy of the state as it is now. Message thread. */
    void publishNow();

    /** Publishes a tree that the caller made and shares with no one: the state
        that a restore is about to install. Any thread. */
    void publish (juce::ValueTree ownCopy);

private:
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { triggerAsyncUpdate(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }
    void valueTreeRedirected (juce::ValueTree&) override { triggerAsyncUpdate(); }

    juce::AudioProcessorValueTreeState& state;
    juce::SpinLock lock;
    juce::ValueTree published;

    JUCE_DECLARE_NON_COPYABLE (PublishedState)
};

} // namespace quarn::plugins
