#pragma once

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"

#include <JuceHeader.h>

namespace quarn::test
{

/** Waits until every cabinet of the rig has rendered its first responses, then
    plays silence through the processor in blocks with short sleeps for `seconds`,
    so that the responses are taken and their change-overs have ended.
    False when a render did not finish within the timeout. */
inline bool letCabinetsSettle (ampsim::AmpSimProcessor& processor, int blockSize, double seconds = 0.5,
                               int timeoutMilliseconds = 20000)
{
    bool rendered = true;
    for (const auto& device : processor.rigChain().modules())
        if (auto* cab = dynamic_cast<ampsim::CabModule*> (device.get()))
            rendered = cab->waitForRender (timeoutMilliseconds) && rendered;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    do
    {
        for (int i = 0; i < 4; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
        juce::Thread::sleep (2);
    } while (juce::Time::getMillisecondCounterHiRes() < until);
    return rendered;
}

} // namespace quarn::test
