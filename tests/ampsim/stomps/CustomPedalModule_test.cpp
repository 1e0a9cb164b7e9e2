/*
 * Drives CustomPedalModule through the parameters and panel it shows, the program it plays, and
 * the handover of a new engine to the audio thread. Each engine has a generation number.
 * setProgram publishes or stages an engine, process or processBypassed reports the generation it
 * runs, and messageThreadUpdate then frees the retired engine and publishes the staged one. The
 * helpers run mono buffers in blocks and build small programs. Two stress tests repeat these steps
 * with real threads.
 */
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/stomps/CustomPedalModule.h"

#include "support/AllocationCounter.h"
#include "support/ParameterHost.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace quarn::ampsim
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// Works in place, so x holds the output afterwards. The last block may be short: 300 samples go in
// as 128, 128 and 44. No block is longer than blockSize, the size most tests give to prepare.
void run (CustomPedalModule& pedal, std::vector<float>& x, bool bypassed = false)
{
    for (std::size_t start = 0; start < x.size(); start += blockSize)
    {
        float* channel = x.data() + start;
        const auto n = std::min<std::size_t> (blockSize, x.size() - start);
        // The block refers to the pointer in channel and does not copy the samples, so channel
        // must stay alive while the block is used.
        juce::dsp::AudioBlock<float> block (&channel, 1, n);
        if (bypassed)
            pedal.processBypassed (block);
        else
            pedal.process (block);
    }
}

// The strict comparison keeps the first of equal peaks, and an empty buffer gives 0.
std::size_t peakIndex (const std::vector<float>& x)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

/** input -> output, with the output level on a knob. */
PedalProgram levelKnobProgram (double defaultPosition = 0.5)
{
    PedalProgram program;
    program.name = "Level";
    program.blocks.push_back ({ "input", { { "highPassHz", 5.0 } } });
    program.blocks.push_back ({ "output", { { "levelDb", 0.0 }, { "colour", 0.0 } } });
    // The 1 is the index into blocks, so the knob drives the output block's levelDb. Its travel is
    // linear in dB: position 0.5 gives -30 + 0.5 * 42 = -9 dB.
    program.knobs.push_back ({ "Level", 1, "levelDb", -30.0, 12.0, false, defaultPosition });
    return program;
}

PedalProgram programWithKnobs (int count)
{
    PedalProgram program;
    program.blocks.push_back ({ "input", {} });
    program.blocks.push_back ({ "output", {} });
    for (int k = 0; k < count; ++k)
        program.knobs.push_back ({ "K" + juce::String (k), 1, "levelDb", -30.0, 12.0, false, 0.5 });
    return program;
}

/** The steady gain of a 1 kHz sine after the device. */
double sineGain (CustomPedalModule& pedal)
{
    // 0.2 s at 48 kHz; only the second half is measured, so the filters and a moved level have
    // time to settle. A 1 kHz cycle is 48 samples long, so the largest sample lies at most 3.75
    // degrees from the crest, which reads 0.02 dB low.
    std::vector<float> x (9600);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate);
    run (pedal, x);
    float peak = 0.0f;
    for (std::size_t i = x.size() / 2; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak / 0.1;
}

TEST (CustomPedalModule, DeviceAndKnobParameters)
{
    CustomPedalModule pedal;
    EXPECT_EQ (pedal.info().id, "custom-pedal");
    EXPECT_EQ (pedal.info().typeId(), "custom-pedal");
    EXPECT_EQ (pedal.info().instance, 0);
    EXPECT_EQ (pedal.info().name, "Custom pedal");
    EXPECT_EQ (pedal.info().description, "Your own pedal from the Effect Builder");
    EXPECT_EQ (pedal.info().kind, ModuleInfo::effect);
    EXPECT_FALSE (pedal.info().stereo);

    const auto& program = pedal.program();
    EXPECT_EQ (program.name, "Custom pedal");
    ASSERT_EQ (program.blocks.size(), 2u);
    EXPECT_EQ (program.blocks[0].type, "input");
    EXPECT_EQ (program.blocks[0].values.at ("highPassHz"), 10.0);
    EXPECT_EQ (program.blocks[1].type, "output");
    EXPECT_TRUE (program.knobs.empty());
    EXPECT_EQ (program.colour, 0xff4f8cffu);
    EXPECT_EQ (program.templateId, "pedal-template/standard");

    test::ParameterHost host { &pedal };
    for (int i = 0; i < 6; ++i)
    {
        // The index counts from 0 and the id from 1: index 0 is custom-pedal.knob1.
        const auto id = CustomPedalModule::knobParameterId (i);
        EXPECT_EQ (id, "custom-pedal.knob" + juce::String (i + 1));
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (host.parameters().getParameter (id));
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (parameter->getName (100), "Knob " + juce::String (i + 1));
        EXPECT_EQ (parameter->range.start, 0.0f);
        EXPECT_EQ (parameter->range.end, 10.0f);
        EXPECT_FLOAT_EQ (parameter->range.interval, 0.1f);
        EXPECT_EQ (parameter->get(), 5.0f);
        EXPECT_EQ (parameter->getLabel(), "");
    }
    // The six parameters exist even though this program has no knobs, and there is no seventh.
    EXPECT_EQ (host.parameters().getParameter ("custom-pedal.knob7"), nullptr);
}

TEST (CustomPedalModule, PanelFollowsTheProgramsKnobs)
{
    CustomPedalModule pedal;
    int opened = 0;

    auto panel = pedal.describe();
    EXPECT_EQ (panel.title, "Custom pedal");
    ASSERT_EQ (panel.sections.size(), 2u);
    EXPECT_EQ (panel.sections[0].title, "Controls");
    ASSERT_EQ (panel.sections[0].controls.size(), 2u);
    EXPECT_EQ (panel.sections[0].controls[0].kind, plugins::ui::ControlKind::text);
    EXPECT_EQ (panel.sections[0].controls[0].label, "Build a pedal in the Effect Builder; its controls appear here.");
    EXPECT_EQ (panel.sections[0].controls[1].kind, plugins::ui::ControlKind::button);
    EXPECT_EQ (panel.sections[0].controls[1].label, "Effect Builder...");
    panel.sections[0].controls[1].onClick(); // nothing set: nothing happens
    // The button was described before this handler was set, yet reaches it: the handler is looked
    // up at the click, not when the panel is built.
    pedal.onOpenEffectBuilder = [&opened] { ++opened; };
    panel.sections[0].controls[1].onClick();
    EXPECT_EQ (opened, 1);

    EXPECT_EQ (panel.sections[1].title, "Unassigned controls");
    ASSERT_EQ (panel.sections[1].controls.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        const auto& c = panel.sections[1].controls[(std::size_t) i];
        EXPECT_EQ (c.kind, plugins::ui::ControlKind::parameter);
        EXPECT_EQ (c.id, CustomPedalModule::knobParameterId (i));
        EXPECT_EQ (c.label, "");
        EXPECT_EQ (c.help, "Not used by this pedal");
    }

    struct Case { int knobs; std::size_t sections; std::size_t unassigned; };
    // Two knobs leave four of the six parameters for the second section. With six knobs nothing is
    // left and that section is dropped.
    for (auto c : { Case { 2, 2, 4 }, Case { 6, 1, 0 } })
    {
        auto program = programWithKnobs (c.knobs);
        program.name = "Mine";
        pedal.setProgram (program, false);
        panel = pedal.describe();
        EXPECT_EQ (panel.title, "Mine");
        ASSERT_EQ (panel.sections.size(), c.sections) << c.knobs;
        ASSERT_EQ (panel.sections[0].controls.size(), (std::size_t) c.knobs + 1);
        for (int i = 0; i < c.knobs; ++i)
        {
            EXPECT_EQ (panel.sections[0].controls[(std::size_t) i].id, CustomPedalModule::knobParameterId (i));
            EXPECT_EQ (panel.sections[0].controls[(std::size_t) i].label, "K" + juce::String (i));
        }
        EXPECT_EQ (panel.sections[0].controls.back().kind, plugins::ui::ControlKind::button);
        if (c.unassigned > 0)
        {
            ASSERT_EQ (panel.sections[1].controls.size(), c.unassigned);
            // Unassigned parameters follow on from the used ones: with two knobs the first is
            // index 2, custom-pedal.knob3.
            EXPECT_EQ (panel.sections[1].controls[0].id, CustomPedalModule::knobParameterId (c.knobs));
        }
    }
}

TEST (CustomPedalModule, KnobDefaultsMoveTheParametersOnlyWhenAsked)
{
    CustomPedalModule pedal;
    test::ParameterHost host { &pedal };
    pedal.prepare (rate, blockSize);

    auto program = programWithKnobs (2);
    program.knobs[0].defaultPosition = 0.25;
    program.knobs[1].defaultPosition = 1.0;

    host.set ("custom-pedal.knob1", 7.0f);
    host.set ("custom-pedal.knob3", 3.0f);
    // With false the program changes and the parameters stay: knob 1 keeps its 7 and knob 2 its
    // initial 5.
    pedal.setProgram (program, false);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob1"), 7.0f);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob2"), 5.0f);

    // Positions run from 0 to 1 and the parameters from 0 to 10: 0.25 becomes 2.5 and 1.0 becomes
    // 10.
    pedal.setProgram (program, true);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob1"), 2.5f);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob2"), 10.0f);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob3"), 3.0f); // not one of the program's knobs

    // Positions from values stored outside a range land on the parameter's ends.
    program.knobs[0].defaultPosition = 2.0;
    // A NaN position counts as the low end and gives 0.
    program.knobs[1].defaultPosition = std::numeric_limits<double>::quiet_NaN();
    pedal.setProgram (program, true);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob1"), 10.0f);
    EXPECT_FLOAT_EQ (host.raw ("custom-pedal.knob2"), 0.0f);

    // Not attached: nothing to move, the program still plays.
    CustomPedalModule loose;
    loose.prepare (rate, blockSize);
    loose.setProgram (program, true);
    EXPECT_EQ (loose.program().knobs.size(), 2u);
}

TEST (CustomPedalModule, KnobsReachTheirBlocks)
{
    CustomPedalModule pedal;
    pedal.prepare (rate, blockSize);
    pedal.setProgram (levelKnobProgram(), false);
    // Unattached knobs read 0.5: half way from -30 to +12 dB.
    EXPECT_NEAR (20.0 * std::log10 (sineGain (pedal)), -9.0, 0.2);

    // The host is attached after the program was set, so the engine already in place has to pick
    // up the parameters.
    test::ParameterHost host { &pedal };
    const std::pair<float, double> cases[] = { { 0.0f, -30.0 }, { 10.0f, 12.0 }, { 5.0f, -9.0 }, { 7.5f, 1.5 } };
    for (auto [knob, db] : cases)
    {
        host.set ("custom-pedal.knob1", knob);
        EXPECT_NEAR (20.0 * std::log10 (sineGain (pedal)), db, 0.2) << knob;
    }
}

TEST (CustomPedalModule, LatencyIsTheMeasuredDelayBypassedOrNot)
{
    const auto delayOf = [] (CustomPedalModule& pedal, bool bypassed)
    {
        auto x = test::fullScaleImpulse (2048);
        std::rotate (x.begin(), x.end() - 300, x.end()); // the impulse at sample 300
        run (pedal, x, bypassed);
        // The output peak minus the impulse position is the delay: a peak at 330 means 30 samples.
        return (int) peakIndex (x) - 300;
    };

    CustomPedalModule unprepared;
    EXPECT_EQ (unprepared.latencySamples(), 30);
    EXPECT_EQ (delayOf (unprepared, false), 30); // no engine yet: the filters alone

    for (double r : { 44100.0, 48000.0, 96000.0 })
    {
        CustomPedalModule pedal;
        pedal.prepare (r, 256);
        EXPECT_EQ (pedal.latencySamples(), 30);
        EXPECT_EQ (delayOf (pedal, false), 30) << r;
        pedal.reset();
        EXPECT_EQ (delayOf (pedal, true), 30) << r;
        EXPECT_EQ (pedal.latencySamples(), 30);
    }
}

TEST (CustomPedalModule, TwoProgramsBeforeTheAudioThreadRanEndWithTheSecond)
{
    CustomPedalModule pedal;
    pedal.prepare (rate, blockSize);
    std::vector<float> x (blockSize, 0.0f);
    // prepare made generation 1, and this block lets the audio side report it.
    run (pedal, x);
    EXPECT_EQ (pedal.reportedGeneration(), 1);

    pedal.setProgram (levelKnobProgram(), false);
    EXPECT_EQ (pedal.activeGeneration(), 2); // published at once
    // Engine 1 is kept until the audio side is known to have left it; freeing it earlier could
    // take it away from a running block.
    EXPECT_TRUE (pedal.hasRetiredEngine());

    auto second = levelKnobProgram();
    second.name = "Second";
    pedal.setProgram (second, false);
    EXPECT_EQ (pedal.activeGeneration(), 2); // waits: the first may still be running
    EXPECT_TRUE (pedal.hasStagedEngine());

    pedal.messageThreadUpdate(); // the audio thread has not reported generation 2
    EXPECT_TRUE (pedal.hasStagedEngine());
    EXPECT_EQ (pedal.activeGeneration(), 2);

    // Only a processed block reports generation 2. The update after it may then drop engine 1 and
    // publish the staged engine 3.
    run (pedal, x);
    pedal.messageThreadUpdate();
    EXPECT_EQ (pedal.activeGeneration(), 3);
    EXPECT_FALSE (pedal.hasStagedEngine());
    EXPECT_TRUE (pedal.hasRetiredEngine());

    run (pedal, x);
    pedal.messageThreadUpdate();
    EXPECT_FALSE (pedal.hasRetiredEngine());
    EXPECT_EQ (pedal.reportedGeneration(), 3);
    EXPECT_EQ (pedal.program().name, "Second");

    // A fresh prepare discards the waiting engines and starts from a new one.
    pedal.setProgram (levelKnobProgram(), false);
    pedal.setProgram (second, false);
    pedal.prepare (rate, blockSize);
    EXPECT_FALSE (pedal.hasStagedEngine());
    EXPECT_FALSE (pedal.hasRetiredEngine());
    // Each engine built takes a number, even one that is never played: 4 was published, 5 was
    // staged and discarded, and prepare built 6.
    EXPECT_EQ (pedal.activeGeneration(), 6);
}

TEST (CustomPedalModule, ANewProgramTakesOverWhileBypassed)
{
    CustomPedalModule pedal;
    pedal.prepare (rate, blockSize);
    std::vector<float> x (blockSize, 0.0f);
    run (pedal, x, true);

    pedal.setProgram (levelKnobProgram(), false);
    pedal.setProgram (programWithKnobs (1), false);
    // The first round reports 2 and publishes 3, the second reports 3 and frees engine 2; the
    // third is spare. Bypassed blocks must report too, or a pedal that is switched off would hold
    // its staged engine for good.
    for (int tick = 0; tick < 3; ++tick)
    {
        run (pedal, x, true);
        pedal.messageThreadUpdate();
    }
    EXPECT_EQ (pedal.activeGeneration(), 3);
    EXPECT_EQ (pedal.reportedGeneration(), 3);
    EXPECT_FALSE (pedal.hasStagedEngine());
    EXPECT_FALSE (pedal.hasRetiredEngine());
}

TEST (CustomPedalModule, AbsurdValuesAndSignalsGiveCleanOutput)
{
    const double absurd[] = { 1.0e30, -1.0e30, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    const auto& types = pedalNodeTypes();

    for (double v : absurd)
    {
        PedalProgram program;
        for (auto& type : types)
        {
            // One block for each known type, with each of its parameters set to the same extreme
            // value.
            PedalBlockSpec block { type.type, {} };
            for (auto& p : type.parameters)
                block.values[p.id] = v;
            program.blocks.push_back (std::move (block));
        }
        // Knob k drives the first parameter of block k + 1 over a range from v to -v, so the range
        // is huge, reversed, infinite or NaN in turn. This needs at least seven types, with a
        // parameter in each of types 1 to 6.
        for (int k = 0; k < 6; ++k)
            program.knobs.push_back ({ "K", 1 + k, types[(std::size_t) (1 + k)].parameters.front().id, v, -v, true, v });

        CustomPedalModule pedal;
        test::ParameterHost host { &pedal };
        pedal.prepare (rate, blockSize);
        pedal.setProgram (program, true);

        // The constant 1.0e6 lies 120 dB above full scale, and the silence after it shows whether
        // anything unclean stayed in the state. The loop copies each signal because run overwrites
        // it.
        for (auto signal : { test::fullScaleNoise (9600), std::vector<float> (9600, 1.0e6f), std::vector<float> (9600, 0.0f),
                             test::fullScaleImpulse (9600) })
        {
            run (pedal, signal);
            EXPECT_EQ (test::firstUncleanSample (signal), -1) << v;
        }
        // 1.0e-39 is below the smallest normal float, about 1.18e-38, so these samples are
        // subnormal.
        auto tail = std::vector<float> (4800, 1.0e-39f);
        run (pedal, tail, true);
        EXPECT_EQ (test::firstUncleanSample (tail), -1) << v;
    }
}

TEST (CustomPedalModule, ProcessAllocatesNothing)
{
    CustomPedalModule pedal;
    test::ParameterHost host { &pedal };
    pedal.prepare (rate, blockSize);
    pedal.setProgram (levelKnobProgram(), true);
    auto x = test::fullScaleNoise (blockSize * 8);
    host.set ("custom-pedal.knob1", 2.0f);

    // The buffer, program and parameter change are made before counting, so the count covers only
    // process, processBypassed and reset. An allocation there can block the audio thread.
    EXPECT_EQ (test::countAllocations ([&]
    {
        run (pedal, x);
        run (pedal, x, true);
        pedal.reset();
        run (pedal, x);
    }), 0u);
}

TEST (CustomPedalStress, SwapProgramsWhileAudioRuns)
{
    CustomPedalModule pedal;
    test::ParameterHost host { &pedal };
    pedal.prepare (rate, blockSize);

    std::atomic<bool> stop { false };
    // Counted on the audio thread and checked after the join, so that thread makes no gtest calls.
    std::atomic<long> dirty { 0 };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&]
    {
        const auto noise = test::fullScaleNoise (blockSize);
        std::vector<float> x (noise.size());
        int n = 0;
        while (! stop.load())
        {
            std::copy (noise.begin(), noise.end(), x.begin()); // fresh input, not the last output
            float* channel = x.data();
            juce::dsp::AudioBlock<float> block (&channel, 1, (std::size_t) blockSize);
            if (++n % 5 == 0)
                pedal.processBypassed (block);
            else
                pedal.process (block);
            if (test::firstUncleanSample (x) >= 0)
                ++dirty;
            ++blocks;
        }
    });

    const PedalProgram programs[] = { levelKnobProgram(), programWithKnobs (3), levelKnobProgram (0.9) };
    for (int i = 0; i < 300; ++i)
    {
        pedal.setProgram (programs[i % 3], i % 2 == 0);
        pedal.messageThreadUpdate();
        if (i % 10 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // Let the last program through.
    for (int i = 0; i < 2000 && (pedal.hasStagedEngine() || pedal.hasRetiredEngine()); ++i)
    {
        // The audio thread must still run here, since only its report lets the update free an
        // engine. The wait is bounded: 2000 rounds of at least 1 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        pedal.messageThreadUpdate();
    }

    stop = true;
    audio.join();
    EXPECT_FALSE (pedal.hasStagedEngine());
    EXPECT_FALSE (pedal.hasRetiredEngine());
    EXPECT_EQ (pedal.reportedGeneration(), pedal.activeGeneration());
    // One engine from prepare plus 300 from the loop.
    EXPECT_EQ (pedal.activeGeneration(), 301);
    EXPECT_EQ (dirty.load(), 0);
    EXPECT_GT (blocks.load(), 0);
}

// A host may prepare from its own thread while the message thread sets programs.
TEST (CustomPedalStress, HostThreadPreparesWhileProgramsAreSet)
{
    CustomPedalModule pedal;
    test::ParameterHost host { &pedal };
    pedal.prepare (rate, blockSize);

    std::atomic<bool> done { false };
    std::atomic<int> prepares { 0 };
    std::thread preparing ([&]
    {
        // The counter goes up after prepare returns, so a count of 2 means that both rates have
        // been prepared at least once.
        for (int i = 0; ! done.load(); ++i, ++prepares)
            pedal.prepare (i % 2 == 0 ? 44100.0 : rate, i % 2 == 0 ? 2 * blockSize : blockSize);
    });

    const PedalProgram programs[] = { levelKnobProgram(), programWithKnobs (3) };
    constexpr int sets = 60;
    // Runs at least 60 rounds, and longer if the other thread has not finished two prepares, so
    // the test cannot end before both threads have worked.
    for (int i = 0; i < sets || prepares.load() < 2; ++i)
    {
        pedal.setProgram (programs[i % 2], false);
        pedal.messageThreadUpdate();
    }
    done = true;
    preparing.join();
    pedal.setProgram (programs[1], false);

    // Whatever the order, the pedal plays the last program once the audio thread took it.
    pedal.prepare (rate, blockSize);
    auto x = test::fullScaleNoise (blockSize);
    float* channel = x.data();
    juce::dsp::AudioBlock<float> block (&channel, 1, (std::size_t) blockSize);
    // One block is enough: prepare left a single engine and nothing staged, so the reported and
    // the active generation meet.
    pedal.process (block);
    EXPECT_EQ (pedal.program().knobs.size(), programs[1].knobs.size());
    EXPECT_EQ (pedal.reportedGeneration(), pedal.activeGeneration());
    EXPECT_FALSE (pedal.hasStagedEngine());
    EXPECT_FALSE (pedal.hasRetiredEngine());
    EXPECT_LT (test::firstUncleanSample (x), 0);
}

} // namespace
} // namespace quarn::ampsim
