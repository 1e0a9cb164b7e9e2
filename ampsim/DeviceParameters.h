#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <vector>

namespace quarn::ampsim
{

/** A raw parameter value, or `unattached` while there is none. */
inline float rawValueOr (const std::atomic<float>* raw, float unattached) noexcept
{
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : unattached;
}

/** One parameter of a device as the device's table declares it: the key after the
    device id, the display name, the kind with its range, default, unit label and
    choices, and the value the device reads while the parameter is not attached. Texts
    are display texts: the device translates them when it builds its table. */
struct ParameterSpec
{
    enum class Kind
    {
        knob,   // 0 to 10 in steps of 0.1
        number, // a float with its own range and unit label
        choice,
        toggle
    };

    juce::String key;
    juce::String name;
    Kind kind = Kind::knob;
    juce::NormalisableRange<float> range { 0.0f, 10.0f, 0.1f, 1.0f };
    float defaultValue = 0.0f; // the value; a choice's index; 1 for a switch that starts on
    juce::String unit;
    juce::StringArray choices;
    float unattached = 0.0f;
    bool automatable = true;

    static ParameterSpec knob (juce::String key, juce::String name, float defaultValue, float unattached);
    static ParameterSpec number (juce::String key, juce::String name, juce::NormalisableRange<float> range,
                                 float defaultValue, juce::String unit, float unattached);
    static ParameterSpec choice (juce::String key, juce::String name, juce::StringArray choices, int defaultIndex,
                                 float unattached);
    static ParameterSpec toggle (juce::String key, juce::String name, bool defaultValue, bool unattached);

    /** The same parameter, hidden from host automation. */
    ParameterSpec notAutomatable() const;
};

/** A device's parameter table and the raw values the parameter state keeps for it. The
    table is what the device's parameter creation, its attachment, its reading of values
    and its panel description all use; indices are positions in the table. Each parameter's
    pointer sits in a fixed array inside the object and points at the state's raw value once
    attached, before that at a value of the object holding the table's unattached value, so
    that a read on the audio thread is a load of the pointer and a load of the value. */
class DeviceParameters
{
public:
    /** The longest table a device may have. */
    static constexpr int maxParameters = 32;

    DeviceParameters();
    /** Throws std::length_error for a table longer than maxParameters. */
    DeviceParameters (juce::String deviceId, std::vector<ParameterSpec> table);
    DeviceParameters (const DeviceParameters& other);
    DeviceParameters& operator= (const DeviceParameters& other);

    int size() const noexcept { return (int) specs.size(); }
    const ParameterSpec& spec (int index) const noexcept { return specs[(size_t) index]; }
    const std::vector<ParameterSpec>& table() const noexcept { return specs; }

    /** "<device id>.<key>" of the parameter at index. */
    juce::String id (int index) const { return deviceId + "." + specs[(size_t) index].key; }

    /** Adds the table's parameters in table order (message thread, once). */
    void addTo (juce::AudioProcessorValueTreeState::ParameterLayout& layout) const;

    /** Keeps the raw value of each parameter the state holds (message thread, once). */
    void attach (juce::AudioProcessorValueTreeState& state);

    /** The raw value, or the table's unattached value while there is none. */
    float value (int index) const noexcept { return values[(size_t) index]->load (std::memory_order_relaxed); }

    /** The raw value itself; null while the parameter is not attached. */
    std::atomic<float>* raw (int index) const noexcept
    {
        auto* v = values[(size_t) index];
        return v == &unattached[(size_t) index] ? nullptr : v;
    }

private:
    /** Points every value at the unattached one or at the raw value of `other`'s index. */
    void copyValuesOf (const DeviceParameters& other) noexcept;

    juce::String deviceId;
    std::vector<ParameterSpec> specs;
    std::array<std::atomic<float>*, maxParameters> values; // never null
    std::array<std::atomic<float>, maxParameters> unattached {};
};

} // namespace quarn::ampsim
