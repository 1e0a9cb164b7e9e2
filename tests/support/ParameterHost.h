#pragma once

#include <JuceHeader.h>

#include "ampsim/Module.h"
#include "support/BareProcessor.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace quarn::test
{

/** A bare processor holding the parameter state of some devices: the devices'
    `addParameters` build the layout, then each device is attached to the state.
    Use `set` to move a parameter as the host would (in its own units). */
class ParameterHost final : public BareProcessor
{
public:
    explicit ParameterHost (std::initializer_list<ampsim::Module*> devices)
        : ParameterHost (std::vector<ampsim::Module*> (devices))
    {
    }

    explicit ParameterHost (const std::vector<ampsim::Module*>& devices)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (auto* d : devices)
            d->addParameters (layout);
        state = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "PARAMETERS", std::move (layout));
        for (auto* d : devices)
            d->attachParameters (*state);
    }

    juce::AudioProcessorValueTreeState& parameters() { return *state; }

    /** Sets a parameter to a value in its own range (e.g. dB), notifying the host. */
    void set (const juce::String& id, float value)
    {
        auto* p = state->getParameter (id);
        jassert (p != nullptr);
        if (p != nullptr)
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float raw (const juce::String& id) const
    {
        auto* v = state->getRawParameterValue (id);
        return v != nullptr ? v->load() : 0.0f;
    }

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
};

} // namespace quarn::test
