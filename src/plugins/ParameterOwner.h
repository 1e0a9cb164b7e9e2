#pragma once

#include <JuceHeader.h>

namespace quarn::plugins
{

/** An audio processor that does nothing but own parameters: the home of a parameter
    state outside the plug-in (offline tools, tests, benchmarks). Derived owners
    override what they need. */
class ParameterOwner : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "parameters"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace quarn::plugins
