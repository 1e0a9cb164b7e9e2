#include <gtest/gtest.h>

#include "ChainTestSupport.h"

namespace quarn::ampsim
{
namespace
{
using test::ChainRig;

TEST (RoutingEngine, LongBlocksRunInPreparedSizeChunks)
{
    ChainRig rig;
    rig.chain->prepare (44100.0, 256);
    rig["gate"].logChunks = true;
    rig.run (1000);
    EXPECT_EQ (rig["gate"].chunks, (std::vector<int> { 256, 256, 256, 232 }));
    EXPECT_EQ (rig["gate"].preparedBlock, 256);
    EXPECT_EQ (rig["gate"].largestBlock.load(), 256);
    EXPECT_EQ (rig["delay"].lastChannels.load(), 1); // a stereo effect on the mono stomp path
    EXPECT_EQ (rig["cab"].lastChannels.load(), 2);
    EXPECT_EQ (rig.chain->acknowledgedGeneration(), rig.generation());
}

TEST (RoutingEngine, UnpreparedOrMonoBuffersPassUnchanged)
{
    ChainRig rig;
    rig["gate"].delay = 5;
    auto out = rig.run (64, 0.25f); // not prepared
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_EQ (rig["gate"].processed.load(), 0);

    rig.chain->prepare (48000.0, 64);
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 3, 1.0f);
    rig.chain->process (mono);
    EXPECT_EQ (mono.getSample (0, 3), 1.0f);
    EXPECT_EQ (rig["gate"].processed.load(), 0);
}

TEST (RoutingEngine, StructureChangesFadeInOthersDoNot)
{
    ChainRig rig;
    rig.chain->prepare (44100.0, 512);

    // First program: no fade, even though the routing changed before audio started.
    rig.chain->setStomps ({ "gate" });
    ASSERT_TRUE (rig.chain->currentProgram()->fadeIn);
    auto out = rig.run (512);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);

    // Renaming a node: same steps, no fade.
    rig.chain->routingDocument().renameNode (rig.chain->nodeOfDevice ("gate"), "My gate");
    EXPECT_FALSE (rig.chain->currentProgram()->fadeIn);
    out = rig.run (512);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);

    // Adding a device: a fade of 441 samples from gain 0, across blocks.
    rig.chain->setStomps ({ "gate", "fuzz" });
    EXPECT_TRUE (rig.chain->currentProgram()->fadeIn);
    out = rig.run (400);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 0.0f);
    EXPECT_NEAR (out.getSample (0, 100), 100.0f / 441.0f, 1e-5f);
    out = rig.run (100);
    EXPECT_NEAR (out.getSample (0, 40), 1.0f - 1.0f / 441.0f, 1e-5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 41), 1.0f);

    // The device new to the program was reset when it came in; the others were not.
    EXPECT_EQ (rig["fuzz"].resets.load(), 1);
    EXPECT_EQ (rig["gate"].resets.load(), 1); // once, with the very first program
}

TEST (RoutingEngine, BypassSwitchesAtTheNextChunkWithoutRecompiling)
{
    ChainRig rig;
    rig.chain->prepare (48000.0, 128);
    const auto generation = rig.generation();
    rig.run (128);
    EXPECT_EQ (rig["gate"].bypassed.load(), 0);

    rig.host->set ("gate.bypass", 1.0f);
    rig.run (256);
    EXPECT_EQ (rig["gate"].bypassed.load(), 2);
    EXPECT_EQ (rig["gate"].processed.load(), 1);
    EXPECT_EQ (rig.generation(), generation);
}

// input -> split -> (a: gate) (b: delay) -> mix -> output, with an impulse input.
struct ParallelRig
{
    ChainRig rig;
    juce::String split, gate, comp, mix;

    ParallelRig()
    {
        rig.chain->prepare (48000.0, 64);
        auto& doc = rig.chain->routingDocument();
        RigChain::EditBatch batch (*rig.chain);
        doc.clear();
        const auto in = rig.chain->addDeviceNode ("input", { 0, 0 });
        split = rig.chain->addDeviceNode ("split", { 0, 0 });
        gate = rig.chain->addDeviceNode ("fx:gate", { 0, 0 });
        comp = rig.chain->addDeviceNode ("fx:compressor", { 0, 0 });
        mix = rig.chain->addDeviceNode ("mix", { 0, 0 });
        const auto out = rig.chain->addDeviceNode ("output", { 0, 0 });
        doc.connect ({ in, "out", split, "in" });
        doc.connect ({ split, "a", gate, "in" });
        doc.connect ({ split, "b", comp, "in" });
        doc.connect ({ gate, "out", mix, "a" });
        doc.connect ({ comp, "out", mix, "b" });
        doc.connect ({ mix, "out", out, "in" });
    }

    /** Indices of the non-zero samples of the left output for an impulse. */
    std::vector<int> impulseResponse()
    {
        std::vector<int> hits;
        for (int block = 0; block < 8; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            if (block == 0)
                buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
            rig.chain->process (buffer);
            for (int i = 0; i < 64; ++i)
                if (std::abs (buffer.getSample (0, i)) > 1e-6f)
                    hits.push_back (block * 64 + i);
        }
        return hits;
    }
};

TEST (RoutingEngine, ParallelPathsComeOutAligned)
{
    ParallelRig p;
    p.rig["compressor"].delay = 70;
    p.rig.chain->rebuild();
    ASSERT_TRUE (p.rig.chain->routingErrors().empty()) << p.rig.chain->routingErrors()[0].second;
    EXPECT_EQ (p.rig.chain->latencySamples(), 70);

    // Both paths arrive together, across the chunk boundaries of 64 samples.
    EXPECT_EQ (p.impulseResponse(), std::vector<int> { 70 });

    // A changed device latency is followed within one tick, with a fade.
    p.rig["compressor"].delay = 100;
    p.rig.chain->messageThreadTick();
    EXPECT_EQ (p.rig.chain->latencySamples(), 100);
    EXPECT_TRUE (p.rig.chain->currentProgram()->fadeIn);
    p.rig.run (480, 0.0f); // let the fade pass
    EXPECT_EQ (p.impulseResponse(), std::vector<int> { 100 });
}

TEST (RoutingEngine, RetiredProgramsAreFreedAfterAcknowledgement)
{
    ChainRig rig;
    rig.chain->prepare (48000.0, 64);
    EXPECT_EQ (rig.chain->retiredProgramCount(), 1u); // the program of `attach`, never run
    rig.run (64);
    const auto acknowledged = rig.chain->acknowledgedGeneration();

    rig.chain->setStomps ({ "gate" });
    rig.chain->setStomps ({ "fuzz" });
    // The acknowledged program and the newer one are kept; the older one is freed.
    EXPECT_EQ (rig.chain->retiredProgramCount(), 2u);
    rig.chain->messageThreadTick();
    EXPECT_EQ (rig.chain->retiredProgramCount(), 2u);

    rig.run (64);
    EXPECT_GT (rig.chain->acknowledgedGeneration(), acknowledged);
    rig.chain->messageThreadTick();
    EXPECT_EQ (rig.chain->retiredProgramCount(), 0u);

    rig.chain->setStomps ({ "gate" });
    rig.chain->setStomps ({ "fuzz" });
    EXPECT_EQ (rig.chain->retiredProgramCount(), 2u);
    rig.chain->prepare (48000.0, 64);
    EXPECT_EQ (rig.chain->retiredProgramCount(), 1u); // only the one prepare itself replaced
}

TEST (RoutingEngine, TickUpdatesProgramDevicesAndNonRealtimeReachesAll)
{
    ChainRig rig;
    rig.chain->messageThreadTick();
    EXPECT_EQ (rig["gate"].updates.load(), 1);
    EXPECT_EQ (rig["gate2"].updates.load(), 0);
    rig.chain->setNonRealtime (true);
    EXPECT_TRUE (rig["gate2"].nonRealtime);

    rig.chain->prepare (44100.0, 32);
    EXPECT_EQ (rig["gate"].prepares.load(), 1);
    EXPECT_EQ (rig["gate2"].prepares.load(), 0);
    rig.chain->reset();
    EXPECT_EQ (rig["gate2"].resets.load(), 0);
    EXPECT_GE (rig["gate"].resets.load(), 1);
}
} // namespace
} // namespace quarn::ampsim
