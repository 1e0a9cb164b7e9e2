#pragma once

#include <JuceHeader.h>

#include "plugins/PanelDescription.h"
#include "plugins/ParameterFactories.h"

namespace quarn::ampsim
{

/** Names one device of the rig. Filled once in the device's constructor and never
    changed afterwards, so it may be read from any thread. */
struct ModuleInfo
{
    /** Device kinds, with their stored numbers. */
    enum class Kind : int
    {
        input = 0,
        effect = 1,
        amplifier = 2,
        cabinet = 3,
        output = 5,
        mixerOrPanner = 6
    };
    using enum Kind;

    juce::String id;          // unique in the rig, prefix of every parameter id
    juce::String type;        // shared by all instances; empty for single devices
    int instance = 0;
    juce::String name;        // translated display name
    juce::String description; // translated one-line description
    Kind kind = effect;
    bool stereo = false;

    /** The type id, or the id for the devices that exist once. */
    const juce::String& typeId() const noexcept { return type.isEmpty() ? id : type; }
};

/** Device id of an instance: the type id for instance 0, else the type id followed
    by instance + 1 ("delay", 1 -> "delay2"). */
juce::String makeInstanceId (const juce::String& typeId, int instance);

/** Display name of an instance: the name for instance 0, else the name, a blank and
    the letter 'A' + instance ("Delay", 1 -> "Delay B"). */
juce::String makeInstanceName (const juce::String& name, int instance);

/** The bool parameter "<device id>.bypass" named "{name} bypass", default off,
    that the rig chain adds for every effect, amplifier and cabinet. */
std::unique_ptr<juce::AudioParameterBool> makeBypassParameter (const ModuleInfo& device);

/** The abstract device of the rig. The rig chain owns devices through this
    interface and the routing program runs them through it. */
class Module
{
public:
    Module() = default;
    virtual ~Module() = default;

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    virtual const ModuleInfo& info() const = 0;

    /** Adds the device's parameters (message thread, once). */
    virtual void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) = 0;

    /** Keeps the raw value pointers of the device's parameters (message thread, once). */
    virtual void attachParameters (juce::AudioProcessorValueTreeState& state) = 0;

    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    /** Clears the signal memory (message or audio thread). */
    virtual void reset() = 0;

    /** Processes one block in place: one channel for a mono device, two for a
        stereo one, at most the prepared block size (audio thread). */
    virtual void process (const juce::dsp::AudioBlock<float>& block) = 0;

    /** Called instead of process while the bypass value is above 0.5. */
    virtual void processBypassed (const juce::dsp::AudioBlock<float>&) {}

    /** The delay the device adds, in samples (any thread). */
    virtual int latencySamples() const { return 0; }

    /** Asset id of the device's face (message thread); empty draws the default
        face of its type ("pedal-face/" and the type id). */
    virtual juce::String faceAsset() const { return {}; }

    /** A short state text for the device's view (message thread). */
    virtual juce::String statusText() const { return {}; }

    /** The device's panel; a new value each call (message thread). */
    virtual plugins::ui::PanelDescription describe() = 0;

    /** Engine rebuilds and frees of retired engines, ten times a second. */
    virtual void messageThreadUpdate() {}

    /** True while the host renders offline. */
    virtual void setNonRealtime (bool) {}
};

// Devices create their parameters with the factories of the plug-in foundation.
using plugins::floatAttributesWithLabel;
using plugins::makeBoolParameter;
using plugins::makeChoiceParameter;
using plugins::makeFloatParameter;
using plugins::makeKnobParameter;
using plugins::parameterId;

} // namespace quarn::ampsim
