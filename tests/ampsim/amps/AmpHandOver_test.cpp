#include "AmpTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

namespace quarn::ampsim
{
namespace
{
TEST (AmpHandOver, OversamplingFactorByQualityRateAndModel)
{
    struct Case { int quality; double rate; double minimumRate; int factor; };
    const Case cases[] = {
        { 0, 48000.0, 0.0, 2 }, { 1, 48000.0, 0.0, 2 }, { 2, 48000.0, 0.0, 4 }, { 3, 48000.0, 0.0, 8 },
        { 0, 44100.0, 0.0, 2 }, { 1, 44100.0, 0.0, 2 }, { 2, 44100.0, 0.0, 4 }, { 3, 44100.0, 0.0, 8 },
        { 1, 96000.0, 0.0, 1 }, { 2, 96000.0, 0.0, 2 }, { 3, 96000.0, 0.0, 4 },
        { 3, 22050.0, 0.0, 8 },                                 // never above 8
        { 1, 48000.0, 150000.0, 4 }, { 0, 48000.0, 150000.0, 2 }, // Eco ignores the model's minimum
        { 2, 48000.0, 500000.0, 8 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (oversamplingFactor (c.quality, c.rate, c.minimumRate), c.factor) << c.quality << " " << c.rate << " " << c.minimumRate;
}

TEST (AmpHandOver, StandardMeetsAModelsMinimumRateWithSecondOrderAntiAliasing)
{
    struct Case { int quality; double rate; double minimumRate; int factor; bool secondOrder; };
    const Case cases[] = {
        { 1, 48000.0, 0.0, 2, false },     { 1, 48000.0, 176400.0, 2, true }, { 0, 48000.0, 176400.0, 2, false },
        { 2, 48000.0, 176400.0, 4, true }, { 2, 48000.0, 0.0, 4, true },      { 3, 44100.0, 0.0, 8, true },
        { 1, 96000.0, 176400.0, 1, true }, { 1, 96000.0, 0.0, 1, false },     { 0, 192000.0, 0.0, 1, true },
    };
    for (const auto& c : cases)
    {
        const auto r = innerRateFor (c.quality, c.rate, c.minimumRate);
        EXPECT_EQ (r.factor, c.factor) << c.quality << " " << c.rate << " " << c.minimumRate;
        EXPECT_EQ (r.secondOrder, c.secondOrder) << c.quality << " " << c.rate << " " << c.minimumRate;
    }
}

// The latency is the oversampler's (20, 30, 36 and 39 samples at 48 kHz) and the whole host
// samples by which the anti-aliasing of the first model's two stages and power stage delays
// it: first order at twice the rate, second order above. Eco averages only the stages'
// curves: half a host sample, counted as the earlier one.
TEST (AmpHandOver, PrepareBuildsAtOnceWithTheQualitysLatency)
{
    struct Case { int quality; bool offline; int latency; double stopBand; };
    for (const auto& c : { Case { 0, false, 20, 60.0 }, Case { 1, false, 31, 90.0 }, Case { 2, false, 37, 90.0 },
                           Case { 3, false, 37, 90.0 }, Case { 1, true, 40, 90.0 } })
    {
        test::AmpRig rig;
        rig.set ("model", 0.0f);
        rig.set ("quality", (float) c.quality);
        rig.amp->setNonRealtime (c.offline);
        rig.amp->prepare (48000.0, 128);
        const auto* e = rig.amp->publishedEngine();
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (rig.amp->latencySamples(), c.latency) << c.quality;
        EXPECT_EQ (e->latencySamples(), c.latency);
        EXPECT_EQ (rig.amp->currentQuality(), c.offline ? 3 : std::min (c.quality, 2));
    }
    AmpModule unprepared (0);
    EXPECT_EQ (unprepared.latencySamples(), 0);
    EXPECT_EQ (unprepared.publishedEngine(), nullptr);
}

TEST (AmpHandOver, KnobsNeverRebuildButTheRectifierDoes)
{
    test::AmpRig rig;
    const auto* first = rig.amp->publishedEngine();
    const int generation = rig.amp->engineGenerationCount();
    for (const char* knob : { "gain", "bass", "mid", "treble", "presence", "resonance", "master", "tight" })
        rig.set (knob, 9.0f);
    rig.set ("bright", 1.0f);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), generation);
    EXPECT_EQ (rig.amp->publishedEngine(), first);

    rig.set ("rectifier", 1.0f);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), generation + 1);
    EXPECT_FALSE (rig.amp->publishedEngine()->rectifierTube);
}

TEST (AmpHandOver, SpeakerLoadsRebuildOnlyAStageThatUsesThem)
{
    test::AmpRig rig;
    ASSERT_FALSE (rig.amp->usesSpeakerLoad());
    const int generation = rig.amp->engineGenerationCount();
    rig.amp->setSpeakerLoads (std::vector<SpeakerLoad> (1));
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), generation);
}

/** Renders n samples in blocks of `block`, returning the generation count seen after each update. */
void play (test::AmpRig& rig, int n, int block)
{
    std::vector<float> x = test::sine ((size_t) n, 220.0, 0.3f);
    rig.run (x, block);
}

/** Samples at a rate from the adoption of a new engine to the end of its cross-fade. */
int switchLength (double rate, int fade)
{
    return (int) std::lrint (rate * AmpModule::warmUpSeconds) + fade;
}

/** Plays long enough at 48 kHz for a switch to complete. */
void finishSwitch (test::AmpRig& rig)
{
    play (rig, switchLength (48000.0, 720) + 256, 128);
}

TEST (AmpHandOver, ASwitchWarmsUpAndFadesOverFifteenMillisecondsBeforeTheNextBuild)
{
    for (const auto& [rate, fade] : { std::pair { 48000.0, 720 }, std::pair { 44100.0, 662 } })
    {
        test::AmpRig rig (0, rate, 128);
        play (rig, 256, 128); // the first engine is adopted without a fade
        rig.set ("model", 1.0f);
        rig.amp->messageThreadUpdate();
        const int afterFirst = rig.amp->engineGenerationCount();

        // A second switch waits until the audio thread has finished the first one.
        rig.set ("model", 2.0f);
        play (rig, switchLength (rate, fade) - 1, 100);
        rig.amp->messageThreadUpdate();
        EXPECT_EQ (rig.amp->engineGenerationCount(), afterFirst) << rate;
        EXPECT_EQ (rig.amp->publishedEngine()->modelIndex, 1);
        play (rig, 1, 1);
        rig.amp->messageThreadUpdate();
        EXPECT_EQ (rig.amp->engineGenerationCount(), afterFirst + 1) << rate;
        EXPECT_EQ (rig.amp->publishedEngine()->modelIndex, 2);
    }
}

TEST (AmpHandOver, ASwitchIsCrossFadedWithoutAJump)
{
    test::AmpRig rig;
    auto x = test::sine (48000, 110.0, 0.5f);
    std::vector<float> warm (x.begin(), x.begin() + 9600);
    rig.run (warm);
    rig.set ("model", 2.0f);
    rig.amp->messageThreadUpdate();
    std::vector<float> rest (x.begin() + 9600, x.end());
    rig.run (rest);

    // The largest step between neighbouring samples during the warm-up and the fade
    // stays in the range of the steady signal's own steps.
    float steadyStep = 0.0f, fadeStep = 0.0f;
    for (size_t i = 1; i < (size_t) switchLength (48000.0, 720); ++i)
        fadeStep = std::max (fadeStep, std::abs (rest[i] - rest[i - 1]));
    for (size_t i = 20000; i < rest.size(); ++i)
        steadyStep = std::max (steadyStep, std::abs (rest[i] - rest[i - 1]));
    EXPECT_LT (fadeStep, 1.4f * steadyStep);
    EXPECT_EQ (test::firstUncleanSample (rest), -1);
}

TEST (AmpHandOver, LongBlocksPlayInChunksAndDropTheFade)
{
    const auto input = test::pluck (3000, 10);
    test::AmpRig whole (0, 48000.0, 64), pieces (0, 48000.0, 64);
    auto a = whole.render (input, 1000);
    auto b = pieces.render (input, 64);
    // Blocks of 1000 split into 64-sample chunks: the same samples as blocks of 64
    // except where the knob-derived values are read (once per block), which are constant here.
    for (size_t i = 0; i < 960; ++i)
        ASSERT_FLOAT_EQ (a[i], b[i]) << i;
    EXPECT_GT (test::rms (a), 0.01);

    // A long block during a switch plays only the new engine and acknowledges at once.
    whole.set ("model", 1.0f);
    whole.amp->messageThreadUpdate();
    const int generation = whole.amp->engineGenerationCount();
    whole.set ("model", 2.0f);
    play (whole, 1000, 1000);
    whole.amp->messageThreadUpdate();
    EXPECT_EQ (whole.amp->engineGenerationCount(), generation + 1);
}

TEST (AmpHandOver, BypassIsTheInputDelayedByTheLatency)
{
    for (const float quality : { 0.0f, 1.0f, 2.0f })
    {
        test::AmpRig rig;
        rig.set ("quality", quality);
        rig.amp->prepare (48000.0, 128);
        const int latency = rig.amp->latencySamples();
        const auto input = test::sine (9600, 1000.0, 0.25f);
        auto out = input;
        rig.run (out, 0, true);
        double error = 0.0, signal = 0.0;
        for (size_t i = 4800; i < out.size(); ++i)
        {
            const double d = out[i] - input[i - (size_t) latency];
            error += d * d;
            signal += (double) input[i] * input[i];
        }
        EXPECT_LT (10.0 * std::log10 (error / signal), -55.0) << quality;
    }
}

TEST (AmpHandOver, AnEngineAdoptedWhileBypassedPlaysTheKnobs)
{
    // A switch during bypass is taken at once; the adopted engine still gets the tone
    // and power settings of the knobs when playing resumes.
    auto settle = [] (test::AmpRig& r)
    {
        r.set ("treble", 10.0f);
        r.set ("bass", 0.0f);
        r.set ("presence", 10.0f);
    };
    test::AmpRig rig;
    settle (rig);
    finishSwitch (rig);
    rig.set ("model", 2.0f);
    rig.amp->messageThreadUpdate();
    std::vector<float> bypassed (1024, 0.0f);
    rig.run (bypassed, 128, true);
    rig.amp->reset();

    test::AmpRig fresh;
    fresh.set ("model", 2.0f);
    settle (fresh);
    fresh.amp->prepare (48000.0, 128);

    const auto input = test::pluck (4800, 0);
    const auto a = rig.render (input);
    const auto b = fresh.render (input);
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    EXPECT_LT (worst, 1e-4);
    EXPECT_GT (test::rms (b), 0.01);
}

TEST (AmpHandOver, AudioPathAllocatesNothingAcrossSwitchesAndSweeps)
{
    test::AmpRig rig;
    std::vector<float> x = test::pluck (128 * 200, 0);
    play (rig, 512, 128);
    size_t allocations = 0;
    for (int step = 0; step < 200; ++step)
    {
        if (step % 40 == 10)
        {
            rig.set ("model", (float) ((step / 40) % 4));
            rig.amp->messageThreadUpdate(); // message side may allocate
        }
        for (const char* knob : { "gain", "bass", "treble", "presence", "master", "tight" })
            rig.set (knob, (float) (step % 11));
        rig.set ("bright", (float) (step % 2));
        float* channels[] = { x.data() + 128 * step };
        juce::dsp::AudioBlock<float> b (channels, 1, 128);
        test::AllocationScope scope;
        if (step % 50 == 49)
            rig.amp->processBypassed (b);
        else
            rig.amp->process (b);
        allocations += scope.allocations();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (AmpHandOver, BurstThenSilenceDecaysCleanly)
{
    test::AmpRig rig;
    rig.set ("gain", 10.0f);
    rig.set ("master", 10.0f);
    auto burst = test::fullScaleNoise (96000);
    rig.run (burst);
    EXPECT_EQ (test::firstUncleanSample (burst), -1);
    std::vector<float> silence (48000 * 20, 0.0f);
    rig.run (silence);
    EXPECT_EQ (test::firstUncleanSample (silence), -1);
    float tail = 0.0f;
    for (size_t i = silence.size() - 48000; i < silence.size(); ++i)
        tail = std::max (tail, std::abs (silence[i]));
    EXPECT_LT (tail, 1.0e-6f);
    EXPECT_EQ (rig.amp->outputGuardCount(), 0);
}

TEST (AmpHandOver, OutputGuardMutesABlownUpBlockAndCountsIt)
{
    test::AmpRig rig;
    auto loud = rig.amp->models().front();
    loud.outputTrimDb = 80.0; // drives the output far above 100
    rig.amp->setCustomModel (loud);
    rig.set ("model", (float) rig.amp->customModelIndex());
    rig.amp->prepare (48000.0, 128);
    auto x = test::sine (128, 1000.0, 0.5f);
    x[0] = 0.0f;
    std::vector<float> warm = test::sine (1024, 1000.0, 0.5f);
    rig.run (warm);
    ASSERT_GT (rig.amp->outputGuardCount(), 0);
    const int before = rig.amp->outputGuardCount();
    rig.run (x);
    EXPECT_EQ (rig.amp->outputGuardCount(), before + 1);
    for (const float v : x)
        ASSERT_EQ (v, 0.0f);

    // The factory model plays unmuted.
    test::AmpRig normal;
    auto y = normal.render (test::sine (9600, 1000.0, 0.25f));
    EXPECT_EQ (normal.amp->outputGuardCount(), 0);
    EXPECT_GT (test::rms (y, 4800), 0.01);
}

TEST (AmpHandOver, BuiltStagesComeFromTheCache)
{
    test::AmpRig rig;
    const int afterFirst = rig.amp->preparedStageCount();
    EXPECT_GT (afterFirst, 0);
    rig.set ("model", 1.0f);
    rig.amp->messageThreadUpdate();
    finishSwitch (rig);
    rig.amp->messageThreadUpdate(); // frees the retired engine
    const int afterSecond = rig.amp->preparedStageCount();
    EXPECT_GT (afterSecond, afterFirst);

    // Back to the first model: every stage is a copy from the cache.
    rig.set ("model", 0.0f);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->publishedEngine()->modelIndex, 0);
    EXPECT_EQ (rig.amp->preparedStageCount(), afterSecond);

    // The custom model starts as a copy of the first: its stages are cached too.
    finishSwitch (rig);
    rig.set ("model", (float) rig.amp->customModelIndex());
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->publishedEngine()->modelIndex, rig.amp->customModelIndex());
    EXPECT_EQ (rig.amp->preparedStageCount(), afterSecond);
}

TEST (AmpHandOver, StageCacheKeepsAtMostTwentyFourStages)
{
    test::AmpRig rig;
    const int models = rig.amp->customModelIndex();
    int distinct = rig.amp->preparedStageCount();
    for (int m = 1; m < models && distinct <= 30; ++m)
    {
        finishSwitch (rig);
        rig.set ("model", (float) m);
        rig.amp->messageThreadUpdate();
        ASSERT_EQ (rig.amp->publishedEngine()->modelIndex, m);
        distinct = rig.amp->preparedStageCount();
        EXPECT_LE (rig.amp->stageCacheSize(), 24);
    }
    ASSERT_GT (distinct, 24);
    // The first model's stages were among the oldest and were dropped: they are prepared again.
    finishSwitch (rig);
    rig.set ("model", 0.0f);
    rig.amp->messageThreadUpdate();
    EXPECT_GT (rig.amp->preparedStageCount(), distinct);
}

TEST (AmpHandOver, EditsAndTheCustomModelRebuild)
{
    test::AmpRig rig;
    int generation = rig.amp->engineGenerationCount();
    auto edited = rig.amp->models().front();
    edited.channels[0].stages[0].plateResistorOhms *= 1.5;
    rig.amp->setEditedModel (0, edited);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), ++generation);
    finishSwitch (rig);

    // Comparing with the factory circuit plays the unedited model.
    rig.amp->setFactoryCompare (true);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), ++generation);
    EXPECT_FALSE (rig.amp->publishedEngine()->editsActive);
    finishSwitch (rig);
    rig.amp->setFactoryCompare (true); // no change, no rebuild
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), generation);

    // A new custom model rebuilds whichever model plays.
    rig.amp->setCustomModel (rig.amp->models()[1]);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), ++generation);
    EXPECT_EQ (rig.amp->models().back().id, "custom");
    EXPECT_EQ (rig.amp->models().back().channels, rig.amp->models()[1].channels);
}

} // namespace
} // namespace quarn::ampsim
