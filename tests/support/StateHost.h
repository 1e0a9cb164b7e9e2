#pragma once

#include <JuceHeader.h>

#include "support/BareProcessor.h"

#include <functional>
#include <memory>

namespace quarn::test
{

/** A bare processor that owns a parameter state built from a layout. Its state
    save and restore write and read the state tree as XML, as a plug-in does. */
class StateHost final : public BareProcessor
{
public:
    explicit StateHost (const std::function<void (juce::AudioProcessorValueTreeState::ParameterLayout&)>& fill)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        fill (layout);
        state = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "PARAMETERS", std::move (layout));
    }

    juce::AudioProcessorValueTreeState& parameters() { return *state; }

    /** Sets a parameter to a value in its own range, notifying the host. */
    void set (const juce::String& id, float value)
    {
        if (auto* p = state->getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        if (auto xml = state->copyState().createXml())
            copyXmlToBinary (*xml, data);
    }

    void setStateInformation (const void* data, int size) override
    {
        if (auto xml = getXmlFromBinary (data, size))
            if (xml->hasTagName (state->state.getType()))
                state->replaceState (juce::ValueTree::fromXml (*xml));
    }

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
};

} // namespace quarn::test
