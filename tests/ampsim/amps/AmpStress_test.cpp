#include "AmpTestSupport.h"

#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<long> unclean { -1 };

    std::thread audio ([&]
    {
        // A separate input: processed in place and played again, the buffer would
        // feed the amplifier its own decaying output.
        const auto x = test::pluck (128 * 64, 0);
        std::vector<float> y (128);
        size_t position = 0;
        while (! stop.load())
        {
            std::copy_n (x.begin() + (std::ptrdiff_t) position, 128, y.begin());
            float* channels[] = { y.data() };
            juce::dsp::AudioBlock<float> b (channels, 1, 128);
            if (blocks.load() % 17 == 16)
                rig.amp->processBypassed (b);
            else
                rig.amp->process (b);
            if (test::firstUncleanSample ({ y.data(), 128 }) >= 0)
                unclean.store ((long) blocks.load());
            position = (position + 128) % x.size();
            blocks.fetch_add (1);
            (void) rig.amp->latencySamples();
        }
    });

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
    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (unclean.load(), -1);
    EXPECT_EQ (rig.amp->outputGuardCount(), 0);
}

// A host thread calls prepare while the message thread's timer runs the update and
// the panel reads the device; the build state is shared by both.
TEST (AmpStress, PrepareOnAHostThreadAgainstTheMessageThreadUpdate)
{
    test::AmpRig rig;
    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 30; ++i)
            rig.amp->prepare (i % 2 == 0 ? 48000.0 : 44100.0, 64 + 64 * (i % 3));
        stop.store (true);
    });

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
        ++step;
    }
    host.join();

    // Playing afterwards works from whatever state the race left.
    rig.amp->prepare (48000.0, 128);
    const auto out = rig.render (test::sine (4800, 440.0, 0.25f));
    EXPECT_EQ (test::firstUncleanSample (out), -1);
    EXPECT_GT (test::rms (out, 2400), 0.01);
}

} // namespace
} // namespace quarn::ampsim
