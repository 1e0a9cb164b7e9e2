/*
 * Gives tests a processor whose parameters can be written and read back while its audio callbacks
 * do nothing. Static helpers build the plug-in description and the parameter layout, the
 * constructor hands both to the base class, and callers then use set() and value() by parameter
 * id.
 */
#pragma once

#include <JuceHeader.h>

#include "plugins/InternalPlugin.h"

namespace quarn::test
{

/** A small plug-in with a few rig-like parameters, for the preset tests. */
class PresetTestProcessor : public plugins::InternalPlugin
{
public:
    // Both arguments are evaluated before the base exists, so info() and layout() are static and
    // use no member.
    PresetTestProcessor() : InternalPlugin (info(), layout()) {}

    using AudioProcessor::processBlock;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    float value (const juce::String& id) const { return rawParameterValue (id)->load(); }

    // Takes a value in the parameter's own units and passes on a normalised one: 7.5 for amp.gain,
    // range 0 to 10, goes out as 0.75. The id must be one that layout() adds, since getParameter()
    // returns null for others.
    void set (const juce::String& id, float plainValue)
    {
        auto* parameter = valueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

private:
    static Info info()
    {
        Info i;
        i.name = "Preset Test";
        i.category = "Test";
        i.uid = 0x51001234;
        return i;
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("amp.gain", 1), "Gain",
                                                            juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), 5.0f));
        // The default 1 is a zero-based index, so it selects "Standard".
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("amp.quality", 1), "Quality",
                                                             juce::StringArray { "Eco", "Standard", "High", "Render" }, 1));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("gate.threshold", 1), "Threshold",
                                                            juce::NormalisableRange<float> (-80.0f, -10.0f, 0.5f), -50.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("reverb.mix", 1), "Mix",
                                                            juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 20.0f));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("gate.bypass", 1), "Gate bypass", false));
        return l;
    }
};

} // namespace quarn::test
