/*
 * Checks that the power stage picked with the powerEngine parameter is the one the amplifier
 * really plays. Each test sets parameters on its own rig and calls messageThreadUpdate, which
 * builds and publishes an engine; only then does it inspect that engine or render sines through
 * it. The tests cover a supported circuit, a change of speaker loads under either stage, and
 * circuits that must fall back.
 */
#include "ampsim/amps/AmpTestSupport.h"
#include "ampsim/amps/CoupledPowerBackend.h"

#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::ampsim;

namespace
{
    // Leaves out the samples before from, so that start-up does not colour the level. from has to
    // be smaller than x.size(), since the difference is the divisor and is unsigned.
    double rms (const std::vector<float>& x, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) (x.size() - from));
    }
}

TEST (AmpCoupledPowerStage, PlaysThroughTheAmplifierWhenChosen)
{
    test::AmpRig rig;
    const auto classic = rig.render (test::sine (9600, 220.0, 0.3f));

    rig.set ("powerEngine", 1.0f);
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->powerEngineId(), "coupled");
    EXPECT_FALSE (rig.amp->powerStageFellBack());
    EXPECT_EQ (rig.amp->powerModelText(), "Power stage model: coupled");
    EXPECT_TRUE (rig.amp->usesSpeakerLoad());
    EXPECT_EQ (rig.amp->outputImpedanceRatio(), 0.0);
    ASSERT_NE (rig.amp->publishedEngine(), nullptr);
    // The id and text could be right while another stage plays; the cast tests the object itself
    // and gives null for a different type.
    EXPECT_NE (dynamic_cast<const CoupledPowerBackend*> (rig.amp->publishedEngine()->powerStage.get()), nullptr);

    // The switch to the new engine happens during this render, so it is twice as long and only its
    // second half is measured.
    const auto coupled = rig.render (test::sine (19200, 220.0, 0.3f));
    EXPECT_EQ (quarn::test::firstUncleanSample (coupled), -1);
    EXPECT_EQ (rig.amp->outputGuardCount(), 0);
    // The same amplifier at a clean level sounds about as loud through either power stage.
    const double a = rms (coupled, 9600), b = rms (classic, 4800);
    ASSERT_GT (b, 0.0);
    // 3 dB either way allows a / b from about 0.71 to 1.41.
    EXPECT_NEAR (20.0 * std::log10 (a / b), 0.0, 3.0);
}

TEST (AmpCoupledPowerStage, SpeakerLoadsRebuildWhileTheCoupledStagePlays)
{
    test::AmpRig rig;
    rig.set ("powerEngine", 1.0f);
    rig.amp->messageThreadUpdate();
    ASSERT_TRUE (rig.amp->usesSpeakerLoad());
    rig.render (test::sine (2048, 220.0, 0.3f)); // the audio thread takes the engine

    const int generation = rig.amp->engineGenerationCount();
    rig.amp->setSpeakerLoads ({ { 5.6, 4e-4, 85.0, 6.0, 0.6, 8.0 }, { 5.6, 4e-4, 85.0, 6.0, 0.6, 8.0 } });
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), generation + 1);
    const auto* stage = dynamic_cast<const CoupledPowerBackend*> (rig.amp->publishedEngine()->powerStage.get());
    ASSERT_NE (stage, nullptr);
    EXPECT_EQ (stage->transformer().loadCount(), 2);

    // Back to the classic stage: a load change builds nothing.
    rig.render (test::sine (4096, 220.0, 0.3f));
    rig.set ("powerEngine", 0.0f);
    rig.amp->messageThreadUpdate();
    // Lets the audio thread get through the switch. A further build waits for that, so an
    // unchanged count would otherwise prove nothing.
    rig.render (test::sine (4096, 220.0, 0.3f));
    const int classic = rig.amp->engineGenerationCount();
    rig.amp->setSpeakerLoads ({ { 6.0, 5e-4, 90.0, 5.0, 0.5, 16.0 } });
    rig.amp->messageThreadUpdate();
    EXPECT_EQ (rig.amp->engineGenerationCount(), classic);
}

TEST (AmpCoupledPowerStage, RefusedCircuitsPlayTheClassicStage)
{
    struct Case
    {
        const char* name;
        bool hasPowerTube;
        int topology;
    };
    for (const auto& c : { Case { "no power tube", false, 0 }, Case { "single-ended", true, 1 } })
    {
        test::AmpRig rig;
        // auto copies the record, so the listed model keeps its circuit and only the custom slot
        // gets the altered one.
        auto model = rig.amp->models()[0];
        model.powerAmp.hasPowerTube = c.hasPowerTube;
        model.powerAmp.tubes.topology = c.topology;
        rig.amp->setCustomModel (model);
        rig.set ("model", (float) rig.amp->customModelIndex());
        rig.set ("powerEngine", 1.0f);
        rig.amp->messageThreadUpdate();

        EXPECT_TRUE (rig.amp->powerStageFellBack()) << c.name;
        EXPECT_EQ (rig.amp->powerEngineId(), "legacy") << c.name;
        EXPECT_EQ (rig.amp->powerModelText(), "This circuit is not supported by the chosen model: playing Classic") << c.name;
        EXPECT_FALSE (rig.amp->usesSpeakerLoad()) << c.name;
        const auto out = rig.render (test::sine (4800, 220.0, 0.3f));
        EXPECT_EQ (quarn::test::firstUncleanSample (out), -1) << c.name;
        // Silence could pass the check for clean samples, so the fallback must also be heard.
        EXPECT_GT (rms (out, 2400), 0.0) << c.name;
    }
}
