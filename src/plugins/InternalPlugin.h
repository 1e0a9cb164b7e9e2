#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>
#include <optional>

#include "plugins/PanelDescription.h"
#include "plugins/PublishedState.h"

namespace quarn::plugins
{

/** Base of every audio processor of the suite: buses from a small info record,
    the "PARAMETERS" state saved as XML, host answers and a generic panel. */
class InternalPlugin : public juce::AudioPluginInstance
{
public:
    struct Info
    {
        juce::String name;
        juce::String category;
        int uid = 0;
        bool isInstrument = false;
        bool hasSidechain = false;
        int outputPairs = 1;
        bool midi = false;
    };

    InternalPlugin (const Info& info, juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~InternalPlugin() override;

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    /** The panel the plug-in shows; the default lists every ranged parameter. */
    virtual ui::PanelDescription describe();

    juce::AudioProcessorValueTreeState& valueTreeState() { return state; }
    const juce::AudioProcessorValueTreeState& valueTreeState() const { return state; }

    /** The raw value of a parameter, or null when there is none. */
    std::atomic<float>* rawParameterValue (const juce::String& id) const;

    /** The side-chain channels of a block, referenced without copying. */
    std::optional<juce::AudioBuffer<float>> sidechainBuffer (juce::AudioBuffer<float>& block);

    const Info& info() const { return pluginInfo; }

    static BusesProperties busesFor (const Info& info);

protected:
    /** Takes a checked state tree of the right type; the default replaces the
        parameter state with it. Called on the message thread; a host that
        restores on a thread of its own gets the parameter values at once and
        the tree replaced once the message thread runs (with no message thread
        at all, at once). */
    virtual void replaceStateTree (const juce::ValueTree& tree);

    /** Publishes the state as it is now for hosts that save from a thread of their
        own; changes publish themselves once the message thread is idle. Call it at
        the end of a constructor that writes the state. Message thread. */
    void publishState() { savedState.publishNow(); }

private:
    void applyPendingRestore();

    juce::AudioProcessorValueTreeState state;
    const juce::Identifier stateType { "PARAMETERS" };
    Info pluginInfo;
    // A state restored on a host thread, waiting for the message thread.
    juce::SpinLock pendingLock;
    juce::ValueTree pendingRestore;
    std::atomic<bool> restorePosted { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    PublishedState savedState { state };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

} // namespace quarn::plugins
