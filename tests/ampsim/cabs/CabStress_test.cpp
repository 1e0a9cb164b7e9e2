#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "ampsim/cabs/CabModule.h"
#include "ampsim/cabs/CabTestRig.h"
#include "support/SignalChecks.h"

namespace quarn::ampsim
{
namespace
{
// Renders run on the renderer thread and responses are taken by the audio
// thread while the message thread keeps moving the settings.
TEST (CabStress, RenderingWhilePlaying)
{
    test::CabTestRig rig;
    rig.host.set ("amp.quality", 0);
    rig.set ("room", 1);
    rig.cab.prepare (48000.0, 64);

    std::atomic<bool> stop { false };
    std::atomic<long> unclean { 0 }, blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 64);
                           const auto noise = test::fullScaleNoise (64);
                           while (! stop.load())
                           {
                               buffer.copyFrom (0, 0, noise.data(), 64);
                               buffer.clear (1, 0, 64);
                               juce::dsp::AudioBlock<float> block (buffer);
                               rig.cab.process (block);
                               for (int ch = 0; ch < 2; ++ch)
                                   if (test::firstUncleanSample ({ buffer.getReadPointer (ch), 64 }) >= 0)
                                       ++unclean;
                               ++blocks;
                               std::this_thread::sleep_for (std::chrono::microseconds (300));
                           }
                       });

    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int i = 0; i < 120; ++i)
    {
        rig.set ("mic1Distance", 60.0f * unit (random));
        rig.set ("mic2Axis", 2.0f * unit (random) - 1.0f);
        if (i % 10 == 0)
            rig.set ("roomDistance", 0.5f + 5.5f * unit (random));
        if (i % 25 == 0)
            rig.set ("room", (float) (i / 25 % 3));
        rig.set ("mix", 100.0f * unit (random));
        rig.cab.messageThreadUpdate();
        (void) rig.cab.renderStatusText();
        juce::Thread::sleep (5);
    }
    ASSERT_TRUE (rig.cab.waitForRender (30000));
    // The audio thread installs the last responses once a running room change-over has
    // ended, which under a sanitizer can take many of its slowed blocks.
    for (int i = 0; i < 1000 && rig.cab.installedGeneration() != rig.cab.requestedGeneration(); ++i)
        juce::Thread::sleep (10);
    rig.cab.messageThreadUpdate(); // frees what the audio thread handed back
    stop = true;
    audio.join();

    EXPECT_EQ (unclean.load(), 0);
    EXPECT_GT (blocks.load(), 100);
    EXPECT_TRUE (rig.cab.responsesReady());
    EXPECT_EQ (rig.cab.installedGeneration(), rig.cab.requestedGeneration());
}

} // namespace
} // namespace quarn::ampsim
