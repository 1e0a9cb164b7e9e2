/*
 * Describes a device's parameters as a table of specs and gives access to their current values by
 * table index. The spec factories fill the table, addTo turns it into host parameters, and attach
 * then points each value at the matching parameter in the plugin state. Until then, or where the
 * state has no such parameter, a value points at the object's own fallback slot, so reading needs
 * no null check. Copying has to keep these two kinds of pointer apart.
 */
#include "ampsim/DeviceParameters.h"

#include "plugins/ParameterFactories.h"

#include <stdexcept>

namespace quarn::ampsim
{

// Also the base of the other factories, which start from a knob and then override its kind and
// their own fields.
ParameterSpec ParameterSpec::knob (juce::String key, juce::String name, float defaultValue, float unattached)
{
    ParameterSpec p;
    p.key = std::move (key);
    p.name = std::move (name);
    p.defaultValue = defaultValue;
    p.unattached = unattached;
    return p;
}

ParameterSpec ParameterSpec::number (juce::String key, juce::String name, juce::NormalisableRange<float> range,
                                     float defaultValue, juce::String unit, float unattached)
{
    auto p = knob (std::move (key), std::move (name), defaultValue, unattached);
    p.kind = Kind::number;
    p.range = range;
    p.unit = std::move (unit);
    return p;
}

ParameterSpec ParameterSpec::choice (juce::String key, juce::String name, juce::StringArray choices, int defaultIndex,
                                     float unattached)
{
    // The index travels as a float like all defaults, and addTo casts it back to int.
    auto p = knob (std::move (key), std::move (name), (float) defaultIndex, unattached);
    p.kind = Kind::choice;
    p.choices = std::move (choices);
    return p;
}

ParameterSpec ParameterSpec::toggle (juce::String key, juce::String name, bool defaultValue, bool unattached)
{
    // Booleans are stored as 1.0 or 0.0; addTo reads the default back with a threshold of 0.5.
    auto p = knob (std::move (key), std::move (name), defaultValue ? 1.0f : 0.0f, unattached ? 1.0f : 0.0f);
    p.kind = Kind::toggle;
    return p;
}

// Returns a changed copy, so it can be chained onto a factory call while the table is being
// written.
ParameterSpec ParameterSpec::notAutomatable() const
{
    auto p = *this;
    p.automatable = false;
    return p;
}

// Without a table the values still point at the object's own slots, so none is left null.
DeviceParameters::DeviceParameters()
{
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = &unattached[i];
}

DeviceParameters::DeviceParameters (juce::String id, std::vector<ParameterSpec> table)
    : deviceId (std::move (id)), specs (std::move (table))
{
    // Slots are a fixed-size array, so a longer table is refused here, before any index could run
    // past its end.
    if (specs.size() > (size_t) maxParameters)
        throw std::length_error ((deviceId + " declares more than " + juce::String (maxParameters) + " parameters").toStdString());
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Slots beyond the table get 0.0. With three specs, slots 0 to 2 take their unattached
        // values and the rest are zero.
        unattached[i].store (i < specs.size() ? specs[i].unattached : 0.0f, std::memory_order_relaxed);
        values[i] = &unattached[i];
    }
}

// Written by hand because copied pointers could refer to the other object's slots, and because
// atomics cannot be copied.
DeviceParameters::DeviceParameters (const DeviceParameters& other) : deviceId (other.deviceId), specs (other.specs)
{
    copyValuesOf (other);
}

DeviceParameters& DeviceParameters::operator= (const DeviceParameters& other)
{
    if (this != &other)
    {
        deviceId = other.deviceId;
        specs = other.specs;
        copyValuesOf (other);
    }
    return *this;
}

void DeviceParameters::copyValuesOf (const DeviceParameters& other) noexcept
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        unattached[i].store (other.unattached[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
        // A pointer to the other object's own slot means unattached, so the copy points at its own
        // slot instead; keeping the old pointer would leave it dangling once the other object is
        // gone. An attached pointer is shared, and both objects then read the same parameter.
        const bool attached = other.values[i] != &other.unattached[i];
        values[i] = attached ? other.values[i] : &unattached[i];
    }
}

void DeviceParameters::addTo (juce::AudioProcessorValueTreeState::ParameterLayout& layout) const
{
    using Kind = ParameterSpec::Kind;
    for (const auto& p : specs)
    {
        // The shared factories below are bypassed here because the attribute has to be given when
        // the parameter is constructed. This branch builds a choice parameter whatever the kind,
        // so notAutomatable suits only choice specs.
        if (! p.automatable)
        {
            // Only the choices of the amplifier's power stage and the rig's quality are hidden.
            jassert (p.kind == Kind::choice);
            layout.add (std::make_unique<juce::AudioParameterChoice> (plugins::parameterId (deviceId, p.key), p.name, p.choices,
                                                                      (int) p.defaultValue,
                                                                      juce::AudioParameterChoiceAttributes().withAutomatable (false)));
            continue;
        }
        switch (p.kind)
        {
            case Kind::knob: layout.add (plugins::makeKnobParameter (deviceId, p.key, p.name, p.defaultValue)); break;
            case Kind::number: layout.add (plugins::makeFloatParameter (deviceId, p.key, p.name, p.range, p.defaultValue, p.unit)); break;
            case Kind::choice: layout.add (plugins::makeChoiceParameter (deviceId, p.key, p.name, p.choices, (int) p.defaultValue)); break;
            case Kind::toggle: layout.add (plugins::makeBoolParameter (deviceId, p.key, p.name, p.defaultValue > 0.5f)); break;
        }
    }
}

// Run after the state has been built from the layout. The pointers lead into the state's
// parameters, so the state must outlive their use. Index i of the values matches index i of the
// table.
void DeviceParameters::attach (juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < specs.size(); ++i)
    {
        auto* raw = state.getRawParameterValue (id ((int) i));
        // A parameter the state does not know falls back to the device's own slot, which also
        // undoes an earlier attachment.
        values[i] = raw != nullptr ? raw : &unattached[i];
    }
}

} // namespace quarn::ampsim
