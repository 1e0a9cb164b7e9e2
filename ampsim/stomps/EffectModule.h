#pragma once

#include "ampsim/DeviceParameters.h"
#include "ampsim/Module.h"

#include <atomic>
#include <functional>
#include <initializer_list>

namespace quarn::ampsim
{

/** What names one of the rig's effect device types. The texts are English source
    texts; the device translates them when it is constructed. */
struct EffectType
{
    const char* typeId;
    const char* name;
    const char* description;
    bool stereo;
};

namespace effectTypes
{
inline constexpr EffectType compressor { "compressor", "Compressor", "Compressor pedal: sustain, attack, level, blend", false };
inline constexpr EffectType gate { "gate", "Gate", "Noise gate with hysteresis against hum in playing pauses", false };
inline constexpr EffectType wah { "wah", "Wah", "Resonant band-pass with pedal or envelope (auto-wah)", false };
inline constexpr EffectType eq { "eq", "EQ", "Graphic 10-band EQ", true };
inline constexpr EffectType delay { "delay", "Delay", "Echo, digital or tape-style, with ping-pong behind the cab", true };
inline constexpr EffectType reverb { "reverb", "Reverb", "Reverb: room or spring", true };
} // namespace effectTypes

/** A number a panel shows as a meter: written by the audio thread after each
    block, read by the panel on the message thread. */
class MeterValue
{
public:
    void set (float v) noexcept { value.store (v, std::memory_order_relaxed); }
    float get() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<float> value { 0.0f };
};

/** The common frame of the rig's effect devices: the instance's id and
    `ModuleInfo`, the parameters the device declares in its table (created, attached
    and read from it), and the usual panel. A mono device works on the first channel
    of its block and leaves any other untouched; a stereo device works on the first two.

    Devices read each raw value once at the start of `process`; while a parameter is
    not attached (before `attachParameters`) they use the value its table lists for
    it. The defaults of `processBypassed` (nothing: the signal passes and the
    device's state stays as it was), `latencySamples` (0), `faceAsset` (empty),
    `messageThreadUpdate` and `setNonRealtime` (nothing) are kept. */
class EffectModule : public Module
{
public:
    const ModuleInfo& info() const override { return moduleInfo; }

    /** Adds the parameters of the device's table (message thread, once). */
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;

    /** Keeps the raw values of the table's parameters (message thread, once). */
    void attachParameters (juce::AudioProcessorValueTreeState& state) override;

    const juce::String& deviceId() const noexcept { return id; }

    /** The full parameter id: device id, a dot and the key ("compressor2.attack"). */
    juce::String parameterIdOf (const juce::String& key) const { return id + "." + key; }

protected:
    /** An effect device (`ModuleInfo::effect`) of one of the six effect types. */
    EffectModule (const EffectType& type, int instance);

    /** Any other device type named by the same rules (mixers and panners). `name`
        and `description` are translated already. */
    EffectModule (const juce::String& typeId, const juce::String& name, const juce::String& description,
                  int instance, ModuleInfo::Kind kind, bool stereo);

    /** Declares the device's parameters: its table in parameter order, with display
        texts already translated (constructor). */
    void declareParameters (std::vector<ParameterSpec> table);

    const DeviceParameters& parameters() const noexcept { return deviceParameters; }

    /** The raw value of the table's parameter at index, or the value the table lists
        for it while it is not attached. */
    float parameterValue (int index) const noexcept { return deviceParameters.value (index); }

    /** The raw value of the device's parameter `key`, or null when the state has
        no such parameter (for a device that attaches its parameters itself). */
    std::atomic<float>* findRawValue (juce::AudioProcessorValueTreeState& state, const juce::String& key) const;

    /** The raw value, or `unattached` while the pointer is null. */
    static float readRaw (const std::atomic<float>* raw, float unattached) noexcept
    {
        return rawValueOr (raw, unattached);
    }

    /** A parameter control for the table's parameter at index, with the full
        id and an empty label. */
    plugins::ui::PanelDescription::Control parameterControl (int index, const juce::String& help = {}) const;

    /** A parameter control for the parameter `key`, with the full id and an
        empty label. */
    plugins::ui::PanelDescription::Control parameterControl (const juce::String& key, const juce::String& help = {}) const;

    /** A gain-reduction meter labelled "GR" showing a value in dB. */
    static plugins::ui::PanelDescription::Control reductionMeter (std::function<float()> valueDb);

    /** The common panel: titled with the device's name ("Compressor B"), one
        section titled with the type's name ("Compressor") holding one parameter
        control per parameter of the table in order, then the meter when one is given. */
    plugins::ui::PanelDescription standardPanel (std::function<float()> meterDb = {}) const;

    /** The common panel with one parameter control per key in order. */
    plugins::ui::PanelDescription standardPanel (std::initializer_list<const char*> keys,
                                                 std::function<float()> meterDb = {}) const;

    /** The translated name of the device type, without the instance letter. */
    const juce::String& typeName() const noexcept { return translatedTypeName; }

private:
    plugins::ui::PanelDescription panelOf (std::vector<plugins::ui::PanelDescription::Control> controls,
                                           std::function<float()> meterDb) const;

    juce::String id;
    ModuleInfo moduleInfo;
    juce::String translatedTypeName;
    DeviceParameters deviceParameters;
};

} // namespace quarn::ampsim
