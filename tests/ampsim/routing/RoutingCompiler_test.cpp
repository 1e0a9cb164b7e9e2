/*
 * Compiles small, valid routings against a pool of fake devices and compares the outcome exactly:
 * the list of steps, the latency, the cab and amp pairs, or the errors with their node ids.
 * GraphBuilder describes a routing, CompileFixture loads it into a document and calls the
 * compiler, and test::describeProgram turns the steps into text for comparison. Two tables hold
 * the typical programs and the failures; separate tests cover side paths, the limits on buffers
 * and delays, and translation. Node ids follow the order of the g.node calls, so moving such a
 * call changes the expected ids.
 */
#include <gtest/gtest.h>

#include "ampsim/routing/RoutingCompiler.h"
#include "RoutingTestSupport.h"

#include <vector>

namespace quarn::ampsim::routing
{
namespace
{
using test::FakePool;
using test::GraphBuilder;
using Errors = std::vector<std::pair<juce::String, juce::String>>;

struct CompileFixture
{
    // Must stay the first member: members are initialised in the order of their declaration, and
    // catalogue, document and access are built from this pool. The parameter p has been moved from
    // by then.
    FakePool pool;
    std::vector<plugins::graph::NodeType> catalogue;
    plugins::graph::GraphDocument document;
    ModuleAccess access;

    explicit CompileFixture (FakePool p = FakePool::standard())
        : pool (std::move (p)), catalogue (pool.catalogue()), document ("quarn-rig-routing", catalogue, nullptr), access (pool.access())
    {
    }

    CompileResult compile (const GraphBuilder& graph)
    {
        // EXPECT is used because ASSERT needs a function that returns void. A graph that fails to
        // load is therefore still compiled, and later failures may only follow from this one.
        EXPECT_TRUE (graph.loadInto (document));
        // The qualifier is needed because the member of the same name hides the free function.
        return routing::compile (document, access);
    }
};

// ---------------------------------------------------------------------------
// Programs

struct ProgramCase
{
    const char* name;
    std::function<void (GraphBuilder&)> build;
    // Text form of each step: "dev gate 0x1" runs gate on buffer 0 with one channel, and "copy
    // 0x1->1" copies that buffer to buffer 1. A buffer shown as 255 means that the input is not
    // connected.
    std::vector<juce::String> steps;
    // Sum of the device delays along the slowest path, written term by term in the cases so that
    // each device can be found in it.
    int latency;
    // Cab first, then the amp that feeds it, or nullptr for a cab with no amp directly ahead.
    std::vector<std::pair<const char*, const char*>> cabAmpPairs;
};

TEST (RoutingCompiler, ProgramsOfTypicalRoutings)
{
    // A cab turns one channel into two. A mono device behind it needs a fold first, and a mono
    // signal that reaches the output needs a stereo step, as the first case shows with overdrive.
    // The number in a device name is the instance plus one, so amp instance 1 is amp2.
    const std::vector<ProgramCase> cases {
        { "row with mono effects",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("fx:gate"), g.node ("amp"), g.node ("cab"), g.node ("fx:overdrive"), g.node ("output") }); },
          { "fold-input 0x2", "dev input 0x1", "dev gate 0x1", "dev amp 0x1", "dev cab 0x2", "fold 0x2", "dev overdrive 0x1", "stereo 0x1", "dev output 0x2" },
          1 + 3 + 40 + 7 + 5 + 96,
          { { "cab", "amp" } } },
        { "stereo effect behind the cab",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("amp"), g.node ("cab"), g.node ("fx:delay"), g.node ("output") }); },
          { "fold-input 0x2", "dev input 0x1", "dev amp 0x1", "dev cab 0x2", "dev delay 0x2", "dev output 0x2" },
          1 + 40 + 7 + 96,
          { { "cab", "amp" } } },
        { "stereo effect on a mono signal keeps one channel",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("fx:delay"), g.node ("amp"), g.node ("cab"), g.node ("output") }); },
          { "fold-input 0x2", "dev input 0x1", "dev delay 0x1", "dev amp 0x1", "dev cab 0x2", "dev output 0x2" },
          1 + 40 + 7 + 96,
          { { "cab", "amp" } } },
        { "second amp and cab after the first",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("amp"), g.node ("cab"), g.node ("amp", 1), g.node ("cab", 1), g.node ("output") }); },
          { "fold-input 0x2", "dev input 0x1", "dev amp 0x1", "dev cab 0x2", "fold 0x2", "dev amp2 0x1", "dev cab2 0x2", "dev output 0x2" },
          1 + 40 + 7 + 40 + 0 + 96,
          { { "cab", "amp" }, { "cab2", "amp2" } } },
        { "cab without amp",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("cab"), g.node ("output") }); },
          { "fold-input 0x2", "dev input 0x1", "dev cab 0x2", "dev output 0x2" },
          1 + 7 + 96,
          { { "cab", nullptr } } },
        { "split after the amp, paths aligned in a mixer",
          [] (GraphBuilder& g)
          {
              // The gate takes 3 samples and the compressor 67, so the gate's path is delayed by
              // 64 and 67 enters the latency. The compressor works on a copy in buffer 1. The
              // mixer's result is stereo, hence the fold before the cab, and the cab has no amp in
              // its pair because a split and a mixer lie between them.
              const auto in = g.node ("input"), amp = g.node ("amp"), split = g.node ("split"), gate = g.node ("fx:gate");
              const auto comp = g.node ("fx:compressor"), mix = g.node ("mix"), cab = g.node ("cab"), out = g.node ("output");
              g.chain ({ in, amp, split });
              g.link (split, gate, "a");
              g.link (split, comp, "b");
              g.link (gate, mix, "out", "a");
              g.link (comp, mix, "out", "b");
              g.chain ({ mix, cab, out });
          },
          { "fold-input 0x2", "dev input 0x1", "dev amp 0x1", "copy 0x1->1", "dev gate 0x1", "dev compressor 1x1",
            "delay 0x1 slot 0 by 64", "mix mix 0x1+1x1->0", "fold 0x2", "dev cab 0x2", "dev output 0x2" },
          1 + 40 + 67 + 7 + 96,
          { { "cab", nullptr } } },
        { "main path into input b keeps the host buffer",
          [] (GraphBuilder& g)
          {
              // The path into mixer input a is scheduled first, so overdrive runs in buffer 1
              // before the gate runs in buffer 0. The gate is 5 - 3 = 2 samples ahead and gets the
              // delay. The mixer reads 1 and 0 but still writes to 0.
              const auto in = g.node ("input"), split = g.node ("split"), gate = g.node ("fx:gate"), od = g.node ("fx:overdrive");
              const auto mix = g.node ("mix"), out = g.node ("output");
              g.link (in, split);
              g.link (split, gate, "a");
              g.link (split, od, "b");
              g.link (gate, mix, "out", "b");
              g.link (od, mix, "out", "a");
              g.link (mix, out);
          },
          { "fold-input 0x2", "dev input 0x1", "copy 0x1->1", "dev overdrive 1x1", "dev gate 0x1", "delay 0x1 slot 0 by 2",
            "mix mix 1x1+0x1->0", "dev output 0x2" },
          1 + 5 + 96,
          {} },
        { "mixer with input a only",
          [] (GraphBuilder& g)
          {
              // With one input there is nothing to align and no copy to make. The mixer still
              // runs, since it turns the mono signal into the stereo one that the output takes.
              const auto in = g.node ("input"), mix = g.node ("mix"), out = g.node ("output");
              g.link (in, mix, "out", "a");
              g.link (mix, out);
          },
          { "fold-input 0x2", "dev input 0x1", "mix mix 0x1+255x1->0", "dev output 0x2" },
          1 + 96,
          {} },
        { "mixer with input b only",
          [] (GraphBuilder& g)
          {
              // The missing input a is shown as 255, and the signal stays in buffer 0 even though
              // it enters at b.
              const auto in = g.node ("input"), mix = g.node ("mix", 2), out = g.node ("output");
              g.link (in, mix, "out", "b");
              g.link (mix, out);
          },
          { "fold-input 0x2", "dev input 0x1", "mix mix3 255x1+0x1->0", "dev output 0x2" },
          1 + 96,
          {} },
        { "panners on mono and stereo signals",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("pan"), g.node ("fx:gate"), g.node ("amp"), g.node ("cab"), g.node ("pan", 3), g.node ("output") }); },
          { "fold-input 0x2", "dev input 0x1", "pan pan 0x1", "fold 0x2", "dev gate 0x1", "dev amp 0x1", "dev cab 0x2", "pan pan4 0x2", "dev output 0x2" },
          1 + 3 + 40 + 7 + 96,
          { { "cab", "amp" } } },
        { "split with one used output passes the signal on",
          [] (GraphBuilder& g)
          {
              // A split with a single used output needs neither a step nor a copy, whichever
              // output that is.
              const auto in = g.node ("input"), split = g.node ("split"), gate = g.node ("fx:gate"), out = g.node ("output");
              g.link (in, split);
              g.link (split, gate, "b");
              g.link (gate, out);
          },
          { "fold-input 0x2", "dev input 0x1", "dev gate 0x1", "stereo 0x1", "dev output 0x2" },
          1 + 3 + 96,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture per case keeps delays and document contents from leaking into the next
        // one.
        CompileFixture f;
        // Set after the fixture has taken its catalogue and access, so the compiler has to read
        // the delays when it is called. cab2 is not set here, which is why it counts as 0 in its
        // case.
        f.pool["input"].delay = 1;
        f.pool["gate"].delay = 3;
        f.pool["overdrive"].delay = 5;
        f.pool["cab"].delay = 7;
        f.pool["compressor"].delay = 67;

        GraphBuilder g;
        c.build (g);
        const auto result = f.compile (g);

        // The message is evaluated only on failure, when errors has at least one entry. A failure
        // here ends the whole test, so the remaining cases do not run.
        ASSERT_TRUE (result.errors.empty()) << result.errors[0].second;
        ASSERT_NE (result.program, nullptr);
        EXPECT_EQ (test::describeProgram (*result.program), c.steps);
        EXPECT_EQ (result.program->latencySamples, c.latency);
        // The compiler leaves fadeIn and generation at their neutral values.
        EXPECT_FALSE (result.program->fadeIn);
        EXPECT_EQ (result.program->generation, 0);
        EXPECT_FALSE (result.feedbackLoop);
        EXPECT_TRUE (result.unreachedNodes.isEmpty());

        // The sizes must match before the loop below indexes both lists.
        ASSERT_EQ (result.cabAmpPairs.size(), c.cabAmpPairs.size());
        for (size_t i = 0; i < c.cabAmpPairs.size(); ++i)
        {
            EXPECT_EQ (result.cabAmpPairs[i].first, f.pool.find (c.cabAmpPairs[i].first));
            EXPECT_EQ (result.cabAmpPairs[i].second, c.cabAmpPairs[i].second != nullptr ? f.pool.find (c.cabAmpPairs[i].second) : nullptr);
        }

        // Devices in order of first use, once each; device steps carry the bypass value.
        std::vector<Module*> used;
        for (int i = 0; i < result.program->stepCount; ++i)
        {
            const auto& s = result.program->steps[i];
            // Folds and copies have no module and are skipped. Mixers and panners do have one and
            // count as devices.
            if (s.module != nullptr && std::find (used.begin(), used.end(), s.module) == used.end())
                used.push_back (s.module);
            // Having a module is not enough for a bypass value: mixers and panners must carry
            // nullptr here.
            if (s.kind == StepKind::device)
                EXPECT_EQ (s.bypass, f.access.bypassValue (*s.module));
            else
                EXPECT_EQ (s.bypass, nullptr);
        }
        ASSERT_EQ (result.program->deviceCount, (int) used.size());
        for (size_t i = 0; i < used.size(); ++i)
            EXPECT_EQ (result.program->devices[i], used[i]);
    }
}

TEST (RoutingCompiler, UnconnectedDevicesAreLeftOutAndListed)
{
    CompileFixture f;
    GraphBuilder g;
    g.chain ({ g.node ("input"), g.node ("amp"), g.node ("cab"), g.node ("output") });
    const auto lonely = g.node ("fx:reverb");
    const auto sideA = g.node ("fx:gate"), sideB = g.node ("fx:eq");
    // Neither loose nodes nor a dangling side path is an error; the main path must still compile.
    g.link (sideA, sideB); // a side path that ends nowhere
    const auto result = f.compile (g);

    ASSERT_NE (result.program, nullptr);
    EXPECT_TRUE (result.errors.empty());
    // The list follows the order in which the nodes were created.
    EXPECT_EQ (result.unreachedNodes, juce::StringArray (lonely, sideA, sideB));
    // Input, amp, cab and output. The count also shows that gate and eq are left out, while the
    // loop below looks for the reverb alone.
    EXPECT_EQ (result.program->deviceCount, 4);
    for (int i = 0; i < result.program->stepCount; ++i)
        EXPECT_NE (result.program->steps[i].module, &f.pool["reverb"]);
}

TEST (RoutingCompiler, SplitSendingToANodeOffThePathUsesNoBuffer)
{
    CompileFixture f;
    GraphBuilder g;
    const auto in = g.node ("input"), split = g.node ("split"), gate = g.node ("fx:gate"), od = g.node ("fx:overdrive"), out = g.node ("output");
    g.link (in, split);
    g.link (split, gate, "a");
    g.link (split, od, "b"); // overdrive leads nowhere
    g.link (gate, out);
    const auto result = f.compile (g);

    ASSERT_NE (result.program, nullptr);
    // Only output a leads on to the output, so the split is treated as if b were unused: no copy,
    // and no step for overdrive.
    EXPECT_EQ (test::describeProgram (*result.program),
               (std::vector<juce::String> { "fold-input 0x2", "dev input 0x1", "dev gate 0x1", "stereo 0x1", "dev output 0x2" }));
    EXPECT_EQ (result.unreachedNodes, juce::StringArray (od));
}

TEST (RoutingCompiler, EightScratchBuffersThenTooManyParallelPaths)
{
    // Nested splits: each split keeps one path waiting and sends the other on.
    auto nested = [] (int splits)
    {
        FakePool pool = FakePool::standard();
        // The standard pool is extended from mix instance 3 on, so that each split can have a
        // mixer of its own.
        for (int i = 3; i < splits; ++i)
            pool.add ("mix", i, ModuleInfo::mixerOrPanner);

        GraphBuilder g;
        // Input and output are n1 and n2, so the split of round i is n(3 + 2i) and its mixer n(4 +
        // 2i).
        const auto in = g.node ("input"), out = g.node ("output");
        juce::String feed = in, previousMix;
        for (int i = 0; i < splits; ++i)
        {
            const auto split = g.node ("split"), mix = g.node ("mix", i);
            g.link (feed, split, i == 0 ? "out" : "b");
            // Output a goes straight to the split's own mixer and has to wait there until
            // everything behind output b is done. That is what holds one buffer per nesting level.
            g.link (split, mix, "a", "a");
            if (i == 0)
                g.link (mix, out);
            else
                g.link (mix, previousMix, "out", "b");
            feed = split;
            previousMix = mix;
            // The innermost split has no further split to feed, so both its outputs go to its own
            // mixer.
            if (i == splits - 1)
                g.link (split, mix, "b", "b");
        }
        return std::make_pair (std::move (pool), g);
    };

    {
        auto [pool, g] = nested (8);
        CompileFixture f (std::move (pool));
        const auto result = f.compile (g);
        ASSERT_NE (result.program, nullptr) << (result.errors.empty() ? "" : result.errors[0].second);
        int copies = 0;
        for (int i = 0; i < result.program->stepCount; ++i)
            if (result.program->steps[i].kind == StepKind::copy)
                EXPECT_EQ (result.program->steps[i].bufferB, ++copies);
        EXPECT_EQ (copies, 8);
    }
    {
        // The ninth split would need a ninth scratch buffer.
        auto [pool, g] = nested (9);
        CompileFixture f (std::move (pool));
        const auto result = f.compile (g);
        EXPECT_EQ (result.program, nullptr);
        ASSERT_EQ (result.errors.size(), 1u);
        // The error names the split that found no free buffer: 2 + 2 * 8 + 1 gives n19, the ninth
        // one.
        EXPECT_EQ (result.errors[0], std::make_pair (juce::String ("n" + juce::String (2 + 2 * 8 + 1)), juce::String ("Too many parallel paths")));
    }
}

TEST (RoutingCompiler, LatencyAlignmentLimits)
{
    // Mixers in a row, each joining a direct path and one through a delayed gate.
    auto mixers = [] (int count, int latency)
    {
        FakePool pool = FakePool::standard();
        for (int i = 2; i < count; ++i)
            pool.add ("gate", i, ModuleInfo::effect);
        for (int i = 3; i < count; ++i)
            pool.add ("mix", i, ModuleInfo::mixerOrPanner);
        // Runs after the gates have been added, so that the extra instances get the delay too.
        for (auto& d : pool.devices)
            if (d->info().type == "gate")
                d->delay = latency;

        GraphBuilder g;
        juce::String feed = g.node ("input");
        juce::String lastMix;
        for (int i = 0; i < count; ++i)
        {
            const auto split = g.node ("split"), gate = g.node ("fx:gate", i), mix = g.node ("mix", i);
            g.link (feed, split);
            // The direct path into a arrives earlier than the one through the gate by exactly the
            // gate's delay, so each mixer needs one delay step of that length.
            g.link (split, mix, "a", "a");
            g.link (split, gate, "b");
            g.link (gate, mix, "out", "b");
            // The next split starts from this mixer, so differences do not add up from one mixer
            // to the next; only the total latency grows.
            feed = lastMix = mix;
        }
        g.link (feed, g.node ("output"));
        return std::make_tuple (std::move (pool), g, lastMix);
    };

    {
        // Reaches both limits at once: six delay steps of 8191 samples each.
        auto [pool, g, last] = mixers (6, 8191);
        CompileFixture f (std::move (pool));
        const auto result = f.compile (g);
        ASSERT_NE (result.program, nullptr);
        int slot = 0;
        for (int i = 0; i < result.program->stepCount; ++i)
        {
            const auto& s = result.program->steps[i];
            if (s.kind != StepKind::delay)
                continue;
            // Each delay step gets its own slot, numbered from 0 in program order.
            EXPECT_EQ (s.delaySlot, slot++);
            EXPECT_EQ (s.delaySamples, 8191u);
            // The direct path stays in buffer 0 and is the one to wait. Its delay comes
            // immediately before the mixer that needs it.
            EXPECT_EQ (s.bufferA, 0);
            EXPECT_EQ (result.program->steps[i + 1].kind, StepKind::mix);
        }
        EXPECT_EQ (slot, 6);
        // The gates lie one after another, so their delays add up: 49146 samples plus 96 make
        // 49242.
        EXPECT_EQ (result.program->latencySamples, 6 * 8191 + 96);
    }

    // The first pair exceeds the longest delay by one sample. The second has short delays but
    // needs a seventh delay step where six are allowed. Both give the same message at the last
    // mixer.
    const std::pair<int, int> refused[] { { 1, 8192 }, { 7, 10 } };
    for (auto [count, latency] : refused)
    {
        auto [pool, g, last] = mixers (count, latency);
        CompileFixture f (std::move (pool));
        const auto result = f.compile (g);
        EXPECT_EQ (result.program, nullptr);
        ASSERT_EQ (result.errors.size(), 1u) << count;
        EXPECT_EQ (result.errors[0], std::make_pair (last, juce::String ("The paths differ too much in latency to be aligned")));
    }
}

// ---------------------------------------------------------------------------
// Failures

struct FailureCase
{
    const char* name;
    std::function<void (GraphBuilder&)> build;
    // Expected in this exact order. An empty id stands for an error about the whole routing.
    Errors errors;
    bool feedback;
    // An empty list means that the unreached nodes are not compared, not that there must be none.
    juce::StringArray unreached;
};

TEST (RoutingCompiler, FailuresAndTheirMessages)
{
    const juce::String needsEnds = "The routing needs an input and an output";
    const juce::String notAvailable = "This device is not available";
    const juce::String sameDevice = "Two nodes use the same device";
    const juce::String oneInput = "An output feeds one input only; use a split to branch";
    const juce::String circle = "Feedback loops are not possible: this connection closes a circle";
    const juce::String emptyMixer = "Nothing is connected to this mixer";
    const juce::String unconnected = "The input of this node is not connected";
    const juce::String tooMany = "The routing has too many nodes";

    // The elements of a braced list are evaluated from left to right, so the nodes of a chain are
    // numbered in reading order: in the bogus device case the input is n1, fx:bogus n2 and the
    // gate n3.
    const std::vector<FailureCase> cases {
        { "no output", [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("fx:gate") }); }, { { "", needsEnds } }, false, {} },
        { "no input", [] (GraphBuilder& g) { g.chain ({ g.node ("fx:gate"), g.node ("output") }); }, { { "", needsEnds } }, false, {} },
        { "empty routing", [] (GraphBuilder&) {}, { { "", needsEnds } }, false, {} },
        { "unknown device type and missing instance",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("fx:bogus"), g.node ("fx:gate", 3), g.node ("output") }); },
          { { "n2", notAvailable }, { "n3", notAvailable } }, false, {} },
        { "two nodes for one device",
          [] (GraphBuilder& g) { g.chain ({ g.node ("input"), g.node ("fx:gate"), g.node ("fx:gate"), g.node ("output") }); },
          { { "n3", sameDevice } }, false, {} },
        { "one output feeding three inputs",
          [] (GraphBuilder& g)
          {
              // One error per cable is expected, the first one included, so n1 appears three
              // times. The rest of the graph is wired correctly and adds no further error.
              const auto in = g.node ("input"), a = g.node ("fx:gate"), b = g.node ("fx:overdrive"), c = g.node ("fx:compressor");
              const auto mix = g.node ("mix"), mix2 = g.node ("mix", 1), out = g.node ("output");
              g.link (in, a);
              g.link (in, b);
              g.link (in, c);
              g.link (a, mix, "out", "a");
              g.link (b, mix, "out", "b");
              g.link (mix, mix2, "out", "a");
              g.link (c, mix2, "out", "b");
              g.link (mix2, out);
          },
          { { "n1", oneInput }, { "n1", oneInput }, { "n1", oneInput } }, false, {} },
        { "circle on the output's path",
          [] (GraphBuilder& g)
          {
              // The circle runs from mix to split to gate and back to mix. The error names the
              // gate, n4, and appears once although three nodes lie on the circle.
              const auto in = g.node ("input"), mix = g.node ("mix"), split = g.node ("split"), gate = g.node ("fx:gate"), out = g.node ("output");
              g.link (in, mix, "out", "a");
              g.link (mix, split);
              g.link (split, out, "a");
              g.link (split, gate, "b");
              g.link (gate, mix, "out", "b");
          },
          { { "n4", circle } }, true, {} },
        { "circle on a side path",
          [] (GraphBuilder& g)
          {
              // The main path alone would compile. A circle beside it still refuses the whole
              // routing, and its nodes n5 and n6 are listed as unreached as well.
              g.chain ({ g.node ("input"), g.node ("amp"), g.node ("cab"), g.node ("output") });
              const auto a = g.node ("fx:gate"), b = g.node ("fx:overdrive");
              g.link (a, b);
              g.link (b, a);
          },
          { { "n5", circle } }, true, { "n5", "n6" } },
        { "mixer without inputs",
          [] (GraphBuilder& g)
          {
              // The error is given to the mixer, where the signal is missing, and the input is
              // listed as unreached because no cable leaves it.
              g.node ("input");
              const auto mix = g.node ("mix");
              g.link (mix, g.node ("output"));
          },
          { { "n2", emptyMixer } }, false, { "n1" } },
        { "device without input",
          [] (GraphBuilder& g)
          {
              g.node ("input");
              g.chain ({ g.node ("amp"), g.node ("cab"), g.node ("output") });
          },
          { { "n2", unconnected } }, false, { "n1" } },
        { "output without input",
          [] (GraphBuilder& g)
          {
              // Here the gap is right before the output, so both nodes of the chain stay
              // unreached.
              g.chain ({ g.node ("input"), g.node ("fx:gate") });
              g.node ("output");
          },
          { { "n3", unconnected } }, false, { "n1", "n2" } },
        { "41 nodes",
          [] (GraphBuilder& g)
          {
              g.chain ({ g.node ("input"), g.node ("amp"), g.node ("cab"), g.node ("output") });
              // Four nodes and 37 loose splits make 41. The loose splits add no errors of their
              // own.
              for (int i = 0; i < 37; ++i)
                  g.node ("split");
          },
          { { "", tooMany } }, false, {} },
        { "41 nodes and a missing device",
          [] (GraphBuilder& g)
          {
              g.chain ({ g.node ("input"), g.node ("fx:nothing"), g.node ("output") });
              // Three nodes and 38 splits make 41 again. Exceeding the node limit does not stop
              // the device check, and the error about the whole routing comes first.
              for (int i = 0; i < 38; ++i)
                  g.node ("split");
          },
          { { "", tooMany }, { "n2", notAvailable } }, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompileFixture f;
        GraphBuilder g;
        c.build (g);
        const auto result = f.compile (g);

        EXPECT_EQ (result.program, nullptr);
        EXPECT_EQ (result.errors, c.errors);
        EXPECT_EQ (result.feedbackLoop, c.feedback);
        // Skipped for cases that leave the list empty, so a new case has to fill it in if the
        // unreached nodes matter.
        if (c.unreached.size() > 0)
            EXPECT_EQ (result.unreachedNodes, c.unreached);
    }
}

TEST (RoutingCompiler, MessagesAreTranslated)
{
    // JUCE takes ownership of the new mappings object. It has to be in place before compile runs,
    // because the message is translated there.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: German\n\"The routing needs an input and an output\" = \"Der Signalweg braucht einen Eingang und einen Ausgang\"\n", false));
    CompileFixture f;
    const auto result = f.compile (GraphBuilder {});
    // Reset before the assertions: the mappings are global, and a failed ASSERT would return early
    // and leave the German text active for later tests. The stored message keeps its translation.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    ASSERT_EQ (result.errors.size(), 1u);
    EXPECT_EQ (result.errors[0].second, "Der Signalweg braucht einen Eingang und einen Ausgang");
}

} // namespace
} // namespace quarn::ampsim::routing
