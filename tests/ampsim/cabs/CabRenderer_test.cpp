/*
 * Drives a cabinet through CabTestRig and checks the renderer by differences in its counters:
 * renders per response (microphone 1, microphone 2, room pair) and the requested and completed job
 * generations. A setting change is posted as a job, the renderer thread works on it, and
 * waitForRender brings the test back once nothing is outstanding. Counters run on for the life of
 * a cabinet, so tests take a snapshot before a change and subtract it. Where the renderer has to
 * stay busy while more jobs arrive, the tests use room 4 with its long room pair.
 */
#include <gtest/gtest.h>

#include "ampsim/cabs/CabModule.h"
#include "ampsim/cabs/CabTestRig.h"

namespace quarn::ampsim
{
namespace
{
using test::CabTestRig;

// Elementwise, so two snapshots give the renders made between them: { 3, 2, 2 } - { 2, 2, 2 } is {
// 1, 0, 0 }.
std::array<int, 3> operator- (const std::array<int, 3>& a, const std::array<int, 3>& b)
{
    return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
}

// The cases run on one rig and build on each other, so their order matters: "damping drift" needs
// the 0.5 set just before it, and the last case needs the room already off.
TEST (CabRenderer, EachChangeRendersOnlyWhatItConcerns)
{
    CabTestRig rig;
    rig.host.set ("amp.quality", 0);
    rig.set ("room", 1);
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (20000));
    // Room 1 is on, so the first prepare renders the room pair as well as both microphones.
    EXPECT_EQ (rig.cab.renderCounts(), (std::array<int, 3> { 1, 1, 1 }));

    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::array<int, 3> renders; // mic 1, mic 2, room pair
        // Whether the change raises the requested generation. This is separate from the renders:
        // the last case posts a job that completes without rendering anything.
        bool posts;
    };
    double damping = 0.0;
    // The source starts at 0.0, which has to count as no change from having no source; otherwise
    // the first case would see { 1, 1, 1 } instead of { 0, 1, 0 }.
    rig.cab.setAmpDampingSource ([&damping] { return damping; });
    const Case cases[] = {
        { "mic 2 distance", [&] { rig.set ("mic2Distance", 25); }, { 0, 1, 0 }, true },
        { "mic 1 angle", [&] { rig.set ("mic1Angle", 20); }, { 1, 0, 0 }, true },
        { "mic 1 type", [&] { rig.set ("mic1Type", 1); }, { 1, 0, 0 }, true },
        { "room distance", [&] { rig.set ("roomDistance", 3.5f); }, { 0, 0, 1 }, true },
        { "mix only", [&] { rig.set ("mix", 70); }, { 0, 0, 0 }, false },
        { "another room", [&] { rig.set ("room", 2); }, { 1, 1, 1 }, true },
        { "cabinet", [&] { rig.set ("model", 2); }, { 1, 1, 1 }, true },
        { "speaker", [&] { rig.set ("speaker", 4); }, { 1, 1, 1 }, true },
        { "quality", [&] { rig.host.set ("amp.quality", 1); }, { 1, 1, 1 }, true },
        { "damping step", [&] { damping = 0.5; }, { 1, 1, 1 }, true },
        { "damping drift", [&] { damping = 0.51; }, { 0, 0, 0 }, false },
        { "no room", [&] { rig.set ("room", 0); }, { 1, 1, 0 }, true },
        { "room distance without a room", [&] { rig.set ("roomDistance", 5.0f); }, { 0, 0, 0 }, true },
    };
    for (const auto& c : cases)
    {
        const auto before = rig.cab.renderCounts();
        const int requested = rig.cab.requestedGeneration();
        // No messageThreadUpdate follows the change, so the wait below must not return before the
        // change has been noticed and its job finished.
        c.change();
        ASSERT_TRUE (rig.cab.waitForRender (20000)) << c.name;
        EXPECT_EQ (rig.cab.renderCounts() - before, c.renders) << c.name;
        // Exactly one job for each posting change, even where three responses are rendered. Mix
        // and the small step from 0.5 to 0.51 leave the generation alone.
        EXPECT_EQ (rig.cab.requestedGeneration(), requested + (c.posts ? 1 : 0)) << c.name;
        EXPECT_EQ (rig.cab.completedGeneration(), rig.cab.requestedGeneration()) << c.name;
    }

    // "No room" reaches the audio thread: the room stays off.
    rig.settle (0.05);
    EXPECT_FALSE (rig.cab.roomPairReady());
    EXPECT_TRUE (rig.cab.responsesReady());
}

TEST (CabRenderer, OnlyTheNewestJobWaitsAndTheStatusFollows)
{
    CabTestRig rig;
    rig.host.set ("amp.quality", 2);
    rig.set ("room", 4);
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (30000));
    EXPECT_EQ (rig.cab.renderStatusText(), "Cabinet calculated");
    const auto before = rig.cab.renderCounts();

    // A full render starts; two microphone moves come in while it runs.
    rig.set ("model", 3);
    // Each update posts the settings as they are now; without the calls in between, the three
    // changes could merge into one job.
    rig.cab.messageThreadUpdate();
    rig.set ("mic2Distance", 30);
    rig.cab.messageThreadUpdate();
    rig.set ("mic2Distance", 40);
    rig.cab.messageThreadUpdate();
    EXPECT_EQ (rig.cab.renderStatusText(), "Calculating cabinet and microphones...");
    // Times out with work outstanding, which gives false; the long wait after it then succeeds on
    // the same jobs.
    EXPECT_FALSE (rig.cab.waitForRender (1));
    ASSERT_TRUE (rig.cab.waitForRender (30000));
    EXPECT_EQ (rig.cab.renderStatusText(), "Cabinet calculated");
    EXPECT_EQ (rig.cab.completedGeneration(), rig.cab.requestedGeneration());
    // Microphone 2 was rendered once for the cabinet change and at most once for
    // its newest distance; the middle job never ran.
    const auto renders = rig.cab.renderCounts() - before;
    EXPECT_EQ (renders[0], 1);
    // Two if the cabinet render had already started with the old distance, one if the newest job
    // replaced it before the thread took it up.
    EXPECT_LE (renders[1], 2);
    EXPECT_EQ (renders[2], 1);

    // Nothing outstanding: true at once.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (rig.cab.waitForRender (0));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 50.0);
}

TEST (CabRenderer, TwoPostsBeforeTheRendererIsFreeRenderOnlyTheSecond)
{
    CabTestRig rig;
    rig.host.set ("amp.quality", 2);
    rig.set ("room", 4);
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (30000));

    // The render of this job keeps the thread busy while two more are posted.
    rig.set ("roomDistance", 4.0f);
    rig.cab.messageThreadUpdate();
    // Gives the thread time to take up the room job, so that both microphone jobs have to queue
    // behind it.
    juce::Thread::sleep (20);
    const auto before = rig.cab.renderCounts();
    rig.set ("mic1Distance", 10);
    rig.cab.messageThreadUpdate();
    rig.set ("mic1Distance", 12);
    rig.cab.messageThreadUpdate();
    ASSERT_TRUE (rig.cab.waitForRender (30000));
    // The room job leaves microphone 1 alone, so this counts just the two posts: 1 is the job for
    // 12 cm, 2 would mean that the one for 10 cm ran too.
    EXPECT_EQ ((rig.cab.renderCounts() - before)[0], 1);
    EXPECT_EQ (rig.cab.completedGeneration(), rig.cab.requestedGeneration());
    EXPECT_EQ (rig.cab.currentRenderSettings().mics[0].distanceCm, 12.0f);
}

TEST (CabRenderer, JobsOfAnOlderSampleRateRenderNothing)
{
    CabTestRig rig;
    rig.host.set ("amp.quality", 0);
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (20000));
    // A copy that keeps 48000 Hz after the cabinet has moved on to 44100 Hz.
    const auto old = rig.cab.currentRenderSettings();

    const auto beforePrepare = rig.cab.renderCounts();
    rig.cab.prepare (44100.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (20000));
    EXPECT_EQ (rig.cab.renderCounts() - beforePrepare, (std::array<int, 3> { 1, 1, 0 })); // prepare's own job
    EXPECT_EQ (rig.cab.currentRenderSettings().sampleRate, 44100.0);

    const auto before = rig.cab.renderCounts();
    // Called directly on the test's thread, past the job queue, so the check on the sample rate
    // has to be in the render itself.
    rig.cab.renderImpulseResponses (old);
    EXPECT_EQ (rig.cab.renderCounts(), before);
}

TEST (CabRenderer, OfflinePrepareDropsAnOlderJobStillWaiting)
{
    CabTestRig rig;
    rig.cab.setNonRealtime (true);
    rig.set ("room", 4);
    rig.cab.prepare (48000.0, 64);

    // A full render keeps the renderer busy (its long room pair comes last); once
    // it has made microphone 1, a microphone move waits behind it.
    const int rendered = rig.cab.renderCounts()[0];
    rig.set ("model", 1);
    rig.cab.messageThreadUpdate();
    // Once the count moves, the running render is past microphone 1 and cannot pick up the new
    // distance. The loop gives up after 3000 tries, so a stuck renderer cannot hang the test.
    for (int i = 0; i < 3000 && rig.cab.renderCounts()[0] == rendered; ++i)
        juce::Thread::sleep (1);
    rig.set ("mic1Distance", 10);
    rig.cab.messageThreadUpdate();
    // Taken after the cabinet render made microphone 1, so that one is not counted below.
    const auto before = rig.cab.renderCounts();
    rig.set ("mic1Distance", 14);
    rig.cab.prepare (48000.0, 64); // renders the newest settings at once
    ASSERT_TRUE (rig.cab.waitForRender (30000));
    // Leaves time for the job at 10 cm to show up in the count if it had not been dropped.
    juce::Thread::sleep (50);
    // Only prepare's own render: the waiting job never ran after it.
    EXPECT_EQ ((rig.cab.renderCounts() - before)[0], 1);
    EXPECT_EQ (rig.cab.completedGeneration(), rig.cab.requestedGeneration());
}

TEST (CabRenderer, StopsWithinItsTimeWhileRendering)
{
    // Held by pointer so that the destructor, which has to stop the running render, can be timed
    // on its own.
    auto rig = std::make_unique<CabTestRig>();
    rig->host.set ("amp.quality", 2);
    rig->set ("room", 4);
    rig->cab.prepare (48000.0, 64); // a long render starts on the renderer thread
    juce::Thread::sleep (10);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
}

// Without a parameter host, prepare and the update leave the generation at 0, so there is nothing
// to wait for.
TEST (CabRenderer, UnattachedDevicePostsNothing)
{
    CabModule cab (0);
    cab.prepare (48000.0, 64);
    cab.messageThreadUpdate();
    EXPECT_EQ (cab.requestedGeneration(), 0);
    EXPECT_TRUE (cab.waitForRender (0));
    EXPECT_EQ (cab.renderStatusText(), "Cabinet calculated");
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.setSample (0, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (buffer);
    cab.process (block);
    // Covers both channels: with no response rendered the output is silence, not the dry impulse.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

} // namespace
} // namespace quarn::ampsim
