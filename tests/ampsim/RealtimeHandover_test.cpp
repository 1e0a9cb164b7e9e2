/*
 * Tests how objects pass from a publishing thread to the audio thread, and how playback fades from
 * one to the next. A published object replaces its predecessor, which is retired and freed later,
 * once the audio thread has acknowledged a newer generation. The audio side just acquires and
 * acknowledges; allocating and freeing stay with the publisher. ChangeOver then works on plain
 * pointers to the acquired objects and mixes the old one's output out over a set number of
 * samples. A stress test runs both sides of the handover against each other.
 */
#include "ampsim/RealtimeHandover.h"

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace quarn::ampsim
{
namespace
{
// Rises and falls with the Things alive, so a leak or a double delete shows up as a wrong count at
// a test's end.
std::atomic<int> liveObjects { 0 };

struct Thing
{
    explicit Thing (std::int64_t g) : generation (g) { ++liveObjects; }
    ~Thing() { --liveObjects; }
    // A default copy would lower the count when destroyed without having raised it.
    Thing (const Thing&) = delete;
    Thing& operator= (const Thing&) = delete;

    std::int64_t generation;
    // Computed from generation, which therefore has to be declared before it. A mismatch marks an
    // object that must not be read.
    std::int64_t checksum = generation * 7;
};

std::unique_ptr<Thing> make (std::int64_t generation) { return std::make_unique<Thing> (generation); }

TEST (RealtimeHandover, RetiredObjectsLiveUntilANewerGenerationIsAcknowledged)
{
    RealtimeHandover<Thing> things;
    EXPECT_EQ (things.published(), nullptr);
    things.publish (make (1));
    things.publish (make (2)); // 1 was never acquired: it is retired all the same
    ASSERT_NE (things.published(), nullptr);
    EXPECT_EQ (things.published()->generation, 2);
    EXPECT_EQ (things.newest(), things.published());
    EXPECT_EQ (things.retiredCount(), 1u);

    things.freeRetired();
    EXPECT_EQ (things.retiredCount(), 1u) << "nothing acknowledged yet";

    EXPECT_EQ (things.acquire()->generation, 2);
    // Puts 2 next to 1 among the retired. Freeing takes generations strictly below the
    // acknowledged one, because the audio thread may still be using the one it has just
    // acknowledged.
    things.publish (make (3));
    things.acknowledge (2); // still playing 2, perhaps fading from it
    things.freeRetired();
    EXPECT_EQ (things.retiredCount(), 1u) << "1 is older than 2 and goes; 2 stays";
    EXPECT_EQ (things.acquire()->generation, 3);
    things.acknowledge (3);
    things.freeRetired();
    EXPECT_FALSE (things.hasRetired());
    EXPECT_EQ (things.acknowledgedGeneration(), 3);
    EXPECT_EQ (liveObjects.load(), 1);

    things.publish (make (4));
    // Frees without regard to acknowledgement: 3 was retired by publishing 4 and equals the
    // acknowledged generation, so freeRetired() would have kept it.
    things.clearRetired();
    EXPECT_FALSE (things.hasRetired());
    things.clear();
    EXPECT_EQ (things.published(), nullptr);
    EXPECT_EQ (things.newest(), nullptr);
    EXPECT_EQ (liveObjects.load(), 0);
}

TEST (RealtimeHandover, WithdrawTakesBackOnlyWhatTheAudioThreadHasNotAcquired)
{
    RealtimeHandover<Thing> things;
    EXPECT_EQ (things.withdraw(), nullptr);

    things.publish (make (1));
    // Ownership comes back to the caller, who may publish the same object again, as happens below.
    auto back = things.withdraw();
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->generation, 1);
    EXPECT_EQ (things.published(), nullptr);
    EXPECT_EQ (things.acquire(), nullptr) << "a withdrawn object never reaches the audio thread";

    things.publish (std::move (back));
    EXPECT_EQ (things.acquire()->generation, 1);
    EXPECT_EQ (things.acquire()->generation, 1) << "acquiring again gives the same object";
    EXPECT_EQ (things.withdraw(), nullptr) << "the audio thread has it";
    EXPECT_EQ (things.published()->generation, 1);
    things.clear();
}

TEST (RealtimeHandover, TheAudioSideNeitherAllocatesNorFrees)
{
    RealtimeHandover<Thing> things;
    things.publish (make (1));
    // Leaves 1 retired, so that acknowledging 2 makes an object ready to be freed while the audio
    // side is being counted.
    things.publish (make (2));
    // Counting starts here, after the publisher's own allocations.
    quarn::test::AllocationScope scope;
    auto* t = things.acquire();
    things.acknowledge (t->generation);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
}

TEST (ChangeOver, FadesFromTheReplacedObjectAndSettlesAtTheEnd)
{
    Thing a (1), b (2), c (3);
    ChangeOver<Thing> change;
    // Room for blocks of up to 8 samples and a fade of 4, so the old object's weight falls by 0.25
    // a sample.
    change.prepare (8, 4);

    // The result tells whether the object changed; following the same one again gives false.
    EXPECT_TRUE (change.follow (&a));
    EXPECT_TRUE (change.settled()) << "the first object plays without a fade";
    EXPECT_FALSE (change.follow (&a));
    std::vector<float> block (3, 0.0f);
    // With no fade running there is no old object to feed, hence no copy of the input.
    EXPECT_EQ (change.keepInput (block.data(), 3), nullptr);

    EXPECT_TRUE (change.follow (&b));
    EXPECT_EQ (change.current(), &b);
    EXPECT_EQ (change.previous(), &a);
    float* copy = change.keepInput (block.data(), 3);
    ASSERT_NE (copy, nullptr);
    std::fill (copy, copy + 3, 1.0f); // what a made of the input
    // The new object's output is zero here, so the block shows the old one's weight directly: 1,
    // 0.75, 0.5.
    change.mixPrevious (block.data(), 3);
    EXPECT_EQ (block, (std::vector<float> { 1.0f, 0.75f, 0.5f }));
    EXPECT_FALSE (change.settled());
    copy = change.keepInput (block.data(), 3);
    std::fill (copy, copy + 3, 1.0f);
    std::fill (block.begin(), block.end(), 0.0f);
    // The fade goes on where the last block stopped: the fourth sample gets 0.25, and from the
    // fifth on the old object is silent.
    change.mixPrevious (block.data(), 3);
    EXPECT_EQ (block, (std::vector<float> { 0.25f, 0.0f, 0.0f }));
    EXPECT_TRUE (change.settled());
    EXPECT_EQ (change.previous(), nullptr);

    // A block longer than the copy's room ends the fade; adopt ends one at once.
    change.follow (&c);
    std::vector<float> longBlock (9, 0.0f);
    EXPECT_EQ (change.keepInput (longBlock.data(), 9), nullptr);
    EXPECT_TRUE (change.settled());
    change.follow (&a);
    EXPECT_FALSE (change.settled());
    // False because a is already current, yet the running fade from c is ended all the same.
    EXPECT_FALSE (change.adopt (&a));
    EXPECT_TRUE (change.settled());
    EXPECT_TRUE (change.adopt (&b));

    // Preparing forgets the current object, so the next one followed counts as the first and
    // starts without a fade.
    change.prepare (8, 4);
    EXPECT_EQ (change.current(), nullptr);
    EXPECT_TRUE (change.follow (&c));
    EXPECT_TRUE (change.settled());
}

// The publishing side publishes, withdraws and frees while the audio thread acquires,
// reads and acknowledges: the audio thread only ever sees live objects, never an older
// one after a newer, and never one that was withdrawn.
TEST (RealtimeHandoverStress, PublishWithdrawAndFreeAgainstTheAudioThread)
{
    RealtimeHandover<Thing> things;
    std::atomic<bool> stop { false };
    std::atomic<long> wrong { 0 }, acquisitions { 0 };
    std::vector<std::int64_t> withdrawn;

    std::thread audio ([&]
                       {
                           std::int64_t last = 0;
                           while (! stop.load())
                           {
                               if (auto* t = things.acquire())
                               {
                                   // Equal generations are fine, since acquiring again without a
                                   // new publication gives the same object.
                                   if (t->checksum != t->generation * 7 || t->generation < last)
                                       ++wrong;
                                   last = t->generation;
                                   things.acknowledge (t->generation);
                                   ++acquisitions;
                               }
                           }
                       });

    std::int64_t generation = 0;
    for (int i = 0; i < 20000; ++i)
    {
        things.publish (make (++generation));
        if (i % 3 == 0)
            if (auto back = things.withdraw())
            {
                withdrawn.push_back (back->generation);
                // No generation from 1 up has -7 times or any other multiple of 7 equal to -1, so
                // the checksum test must fail on it.
                back->checksum = -1; // the audio thread would notice a withdrawn object
                back.reset();
            }
        things.freeRetired();
        if (i % 1000 == 0)
            std::this_thread::yield();
    }
    // The publishing loop can finish before the audio thread has run at all. Its last pass, i =
    // 19999, does not withdraw (the remainder by 3 is 1), so generation 20000 is still there to be
    // acquired. The wait gives up after 1000 sleeps of a millisecond.
    for (int i = 0; i < 1000 && acquisitions.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop = true;
    // The audio thread has to be finished before clear() deletes the object it may hold.
    audio.join();

    EXPECT_EQ (wrong.load(), 0);
    EXPECT_GT (acquisitions.load(), 0);
    things.clear();
    EXPECT_EQ (liveObjects.load(), 0);
}

} // namespace
} // namespace quarn::ampsim
