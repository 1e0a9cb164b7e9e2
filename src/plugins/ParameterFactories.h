/*
 * Declares the makers of a device's bool, choice and float parameters, which share one id scheme.
 * The caller owns what a maker returns until it hands the parameter on, usually to a processor or
 * a parameter layout. The device id and name form the lasting id, while the display name is only
 * what users see and can change without touching saved states.
 */
#pragma once

#include <JuceHeader.h>

#include <memory>

namespace quarn::plugins
{

/** The parameter id "device.name" with version hint 1. */
juce::ParameterID parameterId (const juce::String& deviceId, const juce::String& name);

/** Float attributes that carry only a unit label. */
juce::AudioParameterFloatAttributes floatAttributesWithLabel (const juce::String& label);

// An on/off parameter with JUCE's own texts for its two values.
std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& deviceId,
                                                             const juce::String& name,
                                                             const juce::String& displayName,
                                                             bool defaultValue);

// A choice from a list, whose default is an index counted from 0. With a single item the default
// index is not used and the parameter stays at 0 whatever a host sets.
std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& deviceId,
                                                                 const juce::String& name,
                                                                 const juce::String& displayName,
                                                                 juce::StringArray choices,
                                                                 int defaultIndex);

/** A parameter from 0 to 10 in steps of 0.1, no unit. */
std::unique_ptr<juce::AudioParameterFloat> makeKnobParameter (const juce::String& deviceId,
                                                              const juce::String& name,
                                                              const juce::String& displayName,
                                                              float defaultValue);

/** A float parameter with a unit label and JUCE's default value text. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& deviceId,
                                                               const juce::String& name,
                                                               const juce::String& displayName,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue,
                                                               const juce::String& unitLabel);

} // namespace quarn::plugins
