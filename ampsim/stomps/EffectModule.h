#pragma once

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
    `ModuleInfo`, parameter ids, attaching and reading raw parameter values, and
    the usual panel. A mono device works on the first channel of its block and
    leaves any other untouched; a stereo device works on the first two.

    Devices read each raw value once at the start of `process`; while a pointer is
    still null (before `attachParameters`) they use the fixed value they list for
    it. The defaults of `processBypassed` (nothing: the signal passes and the
    device's state stays as it was), `latencySamples` (0), `faceAsset` (empty),
    `messageThreadUpdate` and `setNonRealtime` (nothing) are kept. */
class EffectModule : public Module
{
public:
    const ModuleInfo& info() const override { return moduleInfo; }

    const juce::String& deviceId() const noexcept { return id; }

    /** The full parameter id: device id, a dot and the key ("compressor2.attack"). */
    juce::String parameterIdOf (const juce::String& key) const { return id + "." + key; }

protected:
    /** An effect device (kind 1) of one of the six effect types. */
    EffectModule (const EffectType& type, int instance);

    /** Any other device type named by the same rules (mixers and panners). `name`
        and `description` are translated already. */
    EffectModule (const juce::String& typeId, const juce::String& name, const juce::String& description,
                  int instance, ModuleInfo::Kind kind, bool stereo);

    /** The raw value of the device's parameter `key`, or null when the state has
        no such parameter. */
    std::atomic<float>* findRawValue (juce::AudioProcessorValueTreeState& state, const juce::String& key) const;

    /** The raw value, or `unattached` while the pointer is null. */
    static float readRaw (const std::atomic<float>* raw, float unattached) noexcept
    {
        return raw != nullptr ? raw->load (std::memory_order_relaxed) : unattached;
    }

    /** A parameter control (kind 0) with the full id and an empty label. */
    plugins::ui::PanelDescription::Control parameterControl (const juce::String& key, const juce::String& help = {}) const;

    /** A gain-reduction meter (kind 2) labelled "GR" showing a value in dB. */
    static plugins::ui::PanelDescription::Control reductionMeter (std::function<float()> valueDb);

    /** The common panel: titled with the device's name ("Compressor B"), one
        section titled with the type's name ("Compressor") holding one parameter
        control per key in order, then the meter when one is given. */
    plugins::ui::PanelDescription standardPanel (std::initializer_list<const char*> keys,
                                                 std::function<float()> meterDb = {}) const;

    /** The translated name of the device type, without the instance letter. */
    const juce::String& typeName() const noexcept { return translatedTypeName; }

private:
    juce::String id;
    ModuleInfo moduleInfo;
    juce::String translatedTypeName;
};

} // namespace quarn::ampsim
