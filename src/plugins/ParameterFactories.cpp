/*
 * Builds the JUCE parameters of a device, all with ids of one form, so that a device's id and a
 * setting's name are enough to find its parameter again. The bool, choice and float makers each
 * take their id from parameterId. A knob is a float with a fixed range and goes through
 * makeFloatParameter. A choice list with one item gets its own class, because JUCE's usual range
 * cannot normalise it.
 */
#include "plugins/ParameterFactories.h"

namespace quarn::plugins
{
namespace
{
/** A choice of a single item. JUCE's range from 0 to 0 turns the normalised
    value into 0 / 0; this one reads 0 and keeps its one item whatever it is set to. */
class SingleChoiceParameter final : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;

    // The range must have a length above zero, so it runs from 0 to 1 while its three functions
    // (from normalised, to normalised, snap) answer 0 to everything. If a host sets 0.7, the value
    // read back is 0, the index of the one item. The object is static because a reference to it is
    // returned; it holds no state, so all instances can share it.
    const juce::NormalisableRange<float>& getNormalisableRange() const override
    {
        static const juce::NormalisableRange<float> onlyItem { 0.0f, 1.0f,
                                                               [] (float, float, float) { return 0.0f; },
                                                               [] (float, float, float) { return 0.0f; },
                                                               [] (float, float, float) { return 0.0f; } };
        return onlyItem;
    }

private:
    // The base constructor runs before the overrides of this class take effect, so a default
    // worked out there still comes from the range 0 to 0. Answering 0 here keeps that value from
    // reaching the host.
    float getDefaultValue() const override { return 0.0f; }
};
} // namespace

juce::ParameterID parameterId (const juce::String& deviceId, const juce::String& name)
{
    // Saved states and host automation find a parameter by this id, so changing the form of the
    // string cuts them off. "amp" and "gain" give "amp.gain".
    return juce::ParameterID { deviceId + "." + name, 1 };
}

juce::AudioParameterFloatAttributes floatAttributesWithLabel (const juce::String& label)
{
    return juce::AudioParameterFloatAttributes().withLabel (label);
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& deviceId,
                                                             const juce::String& name,
                                                             const juce::String& displayName,
                                                             bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (parameterId (deviceId, name),
                                                       displayName,
                                                       defaultValue,
                                                       juce::AudioParameterBoolAttributes());
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& deviceId,
                                                                 const juce::String& name,
                                                                 const juce::String& displayName,
                                                                 juce::StringArray choices,
                                                                 int defaultIndex)
{
    // The default index is ignored here, since 0 is the only index that such a list has.
    if (choices.size() == 1)
        return std::make_unique<SingleChoiceParameter> (parameterId (deviceId, name), displayName,
                                                        std::move (choices), 0, juce::AudioParameterChoiceAttributes());
    return std::make_unique<juce::AudioParameterChoice> (parameterId (deviceId, name),
                                                         displayName,
                                                         std::move (choices),
                                                         defaultIndex,
                                                         juce::AudioParameterChoiceAttributes());
}

std::unique_ptr<juce::AudioParameterFloat> makeKnobParameter (const juce::String& deviceId,
                                                              const juce::String& name,
                                                              const juce::String& displayName,
                                                              float defaultValue)
{
    // A skew of 1 keeps the knob linear: a normalised 0.5 is 5.0, and 0.333 becomes 3.33, which
    // snaps to 3.3.
    return makeFloatParameter (deviceId, name, displayName,
                               juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f, 1.0f),
                               defaultValue, {});
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& deviceId,
                                                               const juce::String& name,
                                                               const juce::String& displayName,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue,
                                                               const juce::String& unitLabel)
{
    // The default is in the units of the range, not normalised.
    return std::make_unique<juce::AudioParameterFloat> (parameterId (deviceId, name),
                                                        displayName,
                                                        range,
                                                        defaultValue,
                                                        floatAttributesWithLabel (unitLabel));
}

} // namespace quarn::plugins
