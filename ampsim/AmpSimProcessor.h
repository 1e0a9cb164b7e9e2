#pragma once

#include <JuceHeader.h>

#include "common/ProductProcessor.h"

namespace quarn::ampsim
{

/** The product's audio processor. */
class AmpSimProcessor : public products::ProductProcessor
{
public:
    AmpSimProcessor();
    ~AmpSimProcessor() override;

    static Info rigInfo();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpSimProcessor)
};

} // namespace quarn::ampsim
