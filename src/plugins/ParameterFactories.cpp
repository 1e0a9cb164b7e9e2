#include "plugins/ParameterFactories.h"

namespace quarn::plugins
{

juce::ParameterID parameterId (const juce::String& deviceId, const juce::String& name)
{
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
    return std::make_unique<juce::AudioParameterFloat> (parameterId (deviceId, name),
                                                        displayName,
                                                        range,
                                                        defaultValue,
                                                        floatAttributesWithLabel (unitLabel));
}

} // namespace quarn::plugins
