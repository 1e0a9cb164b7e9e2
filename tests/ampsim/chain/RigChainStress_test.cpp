/*
 * Drives one rig chain from three threads at once for ten seconds and checks that the audio stays
 * clean and allocation-free. The test first records a set of states, then starts an audio thread
 * that processes random block sizes and a restorer thread that loads those states, while the
 * test's own thread makes random edits and ticks the chain. The threads share the chain and a few
 * atomics; each has its own random generator with a fixed seed, so the choices repeat but their
 * interleaving does not. The counters are judged after both threads have been joined.
 */
#include <gtest/gtest.h>

#include "ChainTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <random>
#include <thread>

namespace quarn::ampsim
{
namespace
{
using test::ChainRig;

// Ten seconds of audio blocks of random sizes on one thread, routing edits, bypass
// toggles and ticks on the message thread, and state restores from a third thread.
// Run under AddressSanitizer and ThreadSanitizer (the "RigChainStress" tests).
TEST (RigChainStress, AudioEditsAndRestoresFromAnotherThread)
{
    ChainRig rig;
    rig["amp"].delay = 300;
    rig["delay"].delay = 1200;

    // States to restore: rows, a free graph with parallel paths, an unloadable routing.
    std::vector<juce::ValueTree> states;
    auto snapshot = [&] { states.push_back (rig.host->parameters().copyState()); };
    snapshot();
    rig.chain->setStomps ({ "fuzz", "wah", "chorus" });
    rig.chain->setPost ({ "eq", "reverb" });
    snapshot();
    {
        auto& doc = rig.chain->routingDocument();
        // The block around this batch closes it before the errors are checked, so the
        // half-connected graph in between is not what gets judged.
        RigChain::EditBatch batch (*rig.chain);
        const auto cab = rig.chain->nodeOfDevice ("cab");
        const auto out = rig.chain->nodeOfDevice ("output");
        const auto split = rig.chain->addDeviceNode ("split", {});
        const auto delay = rig.chain->addDeviceNode ("fx:delay", {});
        const auto mix = rig.chain->addDeviceNode ("mix", {});
        const auto pan = rig.chain->addDeviceNode ("pan", {});
        for (auto& e : doc.edges())
            if (e.from == cab)
                doc.disconnect (e);
        doc.connect ({ cab, "out", split, "in" });
        doc.connect ({ split, "a", pan, "in" });
        doc.connect ({ pan, "out", mix, "a" });
        doc.connect ({ split, "b", delay, "in" });
        doc.connect ({ delay, "out", mix, "b" });
        doc.connect ({ mix, "out", out, "in" });
    }
    ASSERT_TRUE (rig.chain->routingErrors().empty()) << rig.chain->routingErrors()[0].second;
    snapshot();
    states.push_back (states[0].createCopy());
    // Text that does not parse as JSON, so restoring this state takes the path for a routing that
    // cannot be loaded.
    states.back().setProperty ("routing", "{ not json", nullptr);
    // Back to the default row, so the run does not start from the parallel graph built above.
    rig.chain->resetRouting();

    rig.chain->prepare (48000.0, 512);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, unclean { 0 };
    std::atomic<std::size_t> audioAllocations { 0 };

    std::thread audio ([&]
    {
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> size (1, 2048);
        // A little more than the largest block: JUCE's constructor rounds its channel
        // list differently from setSize, which would reallocate for sizes near the end.
        juce::AudioBuffer<float> buffer (2, 2048 + 8);
        const auto noise = quarn::test::fullScaleNoise (2048);
        // Opened after the buffer and the noise have been allocated, so that their setup is not
        // counted against the audio loop.
        quarn::test::AllocationScope scope;

        while (running.load())
        {
            // Sizes reach 2048 while the chain is prepared for 512, so the largest block needs
            // four chunks and most sizes leave a shorter last one.
            const int n = size (rng);
            buffer.setSize (2, n, false, false, true); // within the allocated size
            for (int c = 0; c < 2; ++c)
                std::copy (noise.begin(), noise.begin() + n, buffer.getWritePointer (c));
            rig.chain->process (buffer);
            // Counted per channel: one bad block can add two.
            for (int c = 0; c < 2; ++c)
                if (quarn::test::firstUncleanSample ({ buffer.getReadPointer (c), (size_t) n }) >= 0)
                    ++unclean;
            ++blocks;
        }
        audioAllocations = scope.allocations();
    });

    // The copies are made while the thread object is being constructed, still on the test's
    // thread, so the restorer never touches `states`. ValueTree is a shared handle, which is why
    // each state is copied deeply.
    std::thread restorer ([&, own = [&] { std::vector<juce::ValueTree> copies; for (auto& s : states) copies.push_back (s.createCopy()); return copies; }()]
    {
        std::mt19937 rng (11);
        while (running.load())
        {
            // A fresh copy each time, because the chain may go on to edit the tree it is given and
            // `own` must stay as recorded.
            rig.chain->restoreState (own[(size_t) std::uniform_int_distribution<int> (0, (int) own.size() - 1) (rng)].createCopy());
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    });

    std::mt19937 rng (3);
    // Gives 0 to n - 1, so `pick (2)` serves as a coin toss.
    auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    const juce::StringArray effects { "gate", "overdrive", "compressor", "wah", "fuzz", "eq", "chorus", "delay", "reverb" };
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    int edits = 0;

    while (juce::Time::getMillisecondCounter() < end)
    {
        switch (pick (7))
        {
            case 0: rig.chain->insertDevice (pick (2) ? "+post" : "+stomps", effects[pick (effects.size())]); break;
            case 1: rig.chain->removeDevice (effects[pick (effects.size())]); break;
            // The position may lie beyond the end of the row, and the device may not be in the row
            // at all; both must be harmless.
            case 2: rig.chain->moveDevice (effects[pick (effects.size())], pick (10)); break;
            case 3: rig.host->set (effects[pick (effects.size())] + ".bypass", (float) pick (2)); break;
            case 4: rig.chain->addDeviceNode (pick (2) ? "mix" : "fx:gate", {}); break;
            case 5: rig.chain->resetRouting(); break;
            default: rig.host->set ("amp.bypass", (float) pick (2)); break;
        }
        ++edits;
        rig.chain->messageThreadTick();
        // Lets queued messages be delivered between edits, as a running message loop would.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        (void) rig.chain->getChainItems();
    }

    // Ends both loops. Messages are still dispatched after the restorer has finished, so that
    // anything it left queued is handled before the last tick. `audioAllocations` is written when
    // the audio loop ends, so it may be read only after that join.
    running = false;
    restorer.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    audio.join();
    rig.chain->messageThreadTick();

    // Guards against a run in which a thread hardly got going and the checks below would pass for
    // lack of work.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (edits, 100);
    EXPECT_EQ (unclean.load(), 0);
    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_NE (rig.chain->currentProgram(), nullptr);
}
} // namespace
} // namespace quarn::ampsim
