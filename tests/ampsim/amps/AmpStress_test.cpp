#include "AmpTestSupport.h"

#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

namespace quarn::ampsim
{
namespace
{
// The audio thread plays while the message thread switches models, channels and the
// rectifier, moves knobs, hands in speaker loads and reads the panel's queries.
TEST (AmpStress, AudioThreadAgainstMessageThreadSwitches)
{
    test::AmpRig rig;
    test::AmpAudioThread audio (*rig.amp, 17);

    for (int step = 0; step < 120; ++step)
    {
        rig.set ("model", (float) (step % 5));
        rig.set ("channel", (float) (step % 3));
        rig.set ("rectifier", (float) ((step / 7) % 2));
        rig.set ("gain", (float) (step % 11));
        rig.set ("treble", (float) ((step * 3) % 11));
        rig.amp->setSpeakerLoads (std::vector<SpeakerLoad> ((size_t) (step % 3)));
        rig.amp->messageThreadUpdate();
        (void) rig.amp->toneResponseDb (500.0f);
        (void) rig.amp->powerStageStatusText();
        (void) rig.amp->outputImpedanceRatio();
        (void) rig.amp->latencySamples();
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    audio.stop();
    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_EQ (audio.unclean.load(), -1);
    EXPECT_EQ (rig.amp->outputGuardCount(), 0);
}

// A host thread calls prepare while the message thread's timer runs the update and
// the panel reads the device; the build state is shared by both.
TEST (AmpStress, PrepareOnAHostThreadAgainstTheMessageThreadUpdate)
{
    test::AmpRig rig;
    std::latch start (2);
    std::atomic<int> updates { 0 };
    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        start.arrive_and_wait();
        // 30 prepares, and on until the message thread has been through a few updates
        // with this thread running, so that the two really overlap.
        for (int i = 0; i < 30 || updates.load() < 5; ++i)
            rig.amp->prepare (i % 2 == 0 ? 48000.0 : 44100.0, 64 + 64 * (i % 3));
        stop.store (true);
    });

    start.arrive_and_wait();
    int step = 0;
    while (! stop.load())
    {
        rig.set ("model", (float) (step % 4));
        rig.set ("quality", (float) (step % 3));
        rig.amp->setSpeakerLoads (std::vector<SpeakerLoad> ((size_t) (step % 2)));
        rig.amp->messageThreadUpdate();
        (void) rig.amp->toneResponseDb (1000.0f);
        (void) rig.amp->usesSpeakerLoad();
        (void) rig.amp->powerEngineId();
        (void) rig.amp->describe();
        updates.store (++step);
    }
    host.join();
    EXPECT_GE (step, 5);

    // Playing afterwards works from whatever state the race left.
    rig.amp->prepare (48000.0, 128);
    const auto out = rig.render (test::sine (4800, 440.0, 0.25f));
    EXPECT_EQ (test::firstUncleanSample (out), -1);
    EXPECT_GT (test::rms (out, 2400), 0.01);
}

} // namespace
} // namespace quarn::ampsim
