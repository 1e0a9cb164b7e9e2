/*
 * Checks the two directions between an amp model and its block document. writeAmpCircuit replaces
 * a document with one channel of a model, and compileAmpCircuit turns a document back into a model
 * or reports a problem; some tests call buildAmpModel directly to look at single parameters. A
 * round trip is not exact: values are limited to their block's range, tubes are reduced to named
 * types, and some settings have a normal form. The last tests feed JSON text from outside through
 * loading and compiling.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/amps/ToneStack.h"
#include "support/AmpCircuitTestSupport.h"

namespace quarn::ampsim
{
namespace
{
using plugins::graph::findNodeInfo;

/** A factory value as a block of that type can hold it. */
double held (const char* type, const char* parameter, double value)
{
    // Both lookups are dereferenced without a check, so type and parameter must exist in the
    // catalogue. An input of 9 V, for example, comes back as 4 V if the block's upper limit is 4.
    const auto* p = findNodeInfo (ampCircuitCatalogue(), type)->findParameter (parameter);
    return juce::jlimit (p->minimum, p->maximum, value);
}

const char* tubeClassName (const TubeConstants& t)
{
    // A block stores a named tube rather than free constants, so the test has to reduce a model's
    // tube to a name. The pentode flag is tested first and mu is then ignored. The limits belong
    // to the higher class: a mu of 50 gives 12AT7 and 80 gives 12AX7.
    return t.pentode ? "EF86" : t.mu < 30.0 ? "12AU7" : t.mu < 50.0 ? "12AY7" : t.mu < 80.0 ? "12AT7" : "12AX7";
}

// Every factory channel written and compiled back keeps what a built amp can express.
TEST (AmpCircuitConversion, EveryFactoryChannelCompilesBackToWhatABuiltAmpKeeps)
{
    // Without this check an empty list would let the loops below run zero times and the test pass
    // without comparing anything.
    const auto models = loadFactoryAmps();
    ASSERT_FALSE (models.empty());
    int channels = 0;

    for (auto& model : models)
    {
        for (int c = 0; c < (int) model.channels.size(); ++c)
        {
            SCOPED_TRACE ((model.id + " channel " + juce::String (c)).toStdString());
            ++channels;
            const auto& ch = model.channels[(size_t) c];

            test::AmpDocument amp;
            writeAmpCircuit (amp.doc, model, c);
            // The document takes the names of both the model and the channel, and the undo history
            // is empty, so writing an amp cannot be undone step by step.
            EXPECT_EQ (amp.doc.getName(), model.name + " " + ch.name);
            EXPECT_FALSE (amp.undo.canUndo());

            const auto problems = validateAmpCircuit (amp.doc);
            EXPECT_TRUE (problems.empty()) << (problems.empty() ? "" : problems.front().message.toStdString());

            auto compiled = compileAmpCircuit (amp.doc);
            ASSERT_TRUE (compiled.ok);
            // m refers into compiled, which therefore has to stay alive for the rest of the loop
            // body.
            const auto& m = compiled.value();
            // One channel goes into a document, so one comes back, whatever the number in the
            // source model.
            ASSERT_EQ (m.channels.size(), 1u);
            const auto& out = m.channels.front();

            EXPECT_EQ (m.id, "custom");
            EXPECT_EQ (m.name, amp.doc.getName());
            // Comparisons go through held() because a factory value may lie outside what the block
            // allows. The round trip then gives the limit, not the original.
            EXPECT_DOUBLE_EQ (m.inputVolts, held ("input", "inputVolts", model.inputVolts));
            ASSERT_EQ (out.stages.size(), ch.stages.size());

            for (size_t i = 0; i < ch.stages.size(); ++i)
            {
                SCOPED_TRACE ("stage " + std::to_string (i));
                const auto& a = ch.stages[i];
                const auto& b = out.stages[i];
                // Repeats the writer's choice of block, because the two types may have different
                // ranges for the same parameter. An unbypassed cathode resistor of 10000 ohms or
                // more makes a cold-clipper; a bypassed one of the same value stays a triode.
                const char* type = ! a.cathodeBypassed && a.cathodeResistorOhms >= 10000.0 ? "cold-clipper" : "triode";
                // The compiled constants are those of the named tube, so small differences in a
                // factory model's own constants are lost on purpose of this comparison.
                EXPECT_EQ (b.tube, preampTubeConstants (tubeClassName (a.tube)));
                EXPECT_DOUBLE_EQ (b.supplyVolts, held (type, "supplyVolts", a.supplyVolts));
                EXPECT_DOUBLE_EQ (b.plateResistorOhms, held (type, "plateResistorOhms", a.plateResistorOhms));
                EXPECT_DOUBLE_EQ (b.cathodeResistorOhms, held (type, "cathodeResistorOhms", a.cathodeResistorOhms));
                EXPECT_EQ (b.cathodeBypassed, a.cathodeBypassed);
                // A frequency counts when the cathode is bypassed and the value is above zero. In
                // the other cases the compiled stage must report exactly 0, not the lower limit of
                // the block's range.
                EXPECT_DOUBLE_EQ (b.cathodeBypassHz, a.cathodeBypassed && a.cathodeBypassHz > 0.0
                                                         ? held (type, "cathodeBypassHz", a.cathodeBypassHz) : 0.0);
                EXPECT_DOUBLE_EQ (b.couplingHz, held (type, "couplingHz", a.couplingHz));
                EXPECT_DOUBLE_EQ (b.gridStopperOhms, held (type, "gridStopperOhms", a.gridStopperOhms));
                EXPECT_DOUBLE_EQ (b.sourceOhms, held (type, "sourceOhms", a.sourceOhms));
                EXPECT_DOUBLE_EQ (b.plateBypassFarads, held (type, "plateBypassFarads", a.plateBypassFarads));
                EXPECT_DOUBLE_EQ (b.biasShiftAmount, held (type, "biasShiftAmount", a.biasShiftAmount));
                EXPECT_DOUBLE_EQ (b.gridConductionVolts, held (type, "gridConductionVolts", a.gridConductionVolts));
                // Zero headroom means that no follower block is written. There is then no range to
                // apply, and the compiled stage says 0 again.
                EXPECT_DOUBLE_EQ (b.followerHeadroomVolts, a.followerHeadroomVolts > 0.0
                                                               ? held ("cathode-follower", "headroomVolts", a.followerHeadroomVolts) : 0.0);

                // The screen resistor is compared just for pentodes that set one; for other stages
                // the factory value has no counterpart to check.
                if (a.tube.pentode && a.screenResistorOhms > 0.0)
                    EXPECT_DOUBLE_EQ (b.screenResistorOhms, held (type, "screenResistorOhms", a.screenResistorOhms));

                // The series resistor decides whether a divider block exists. With 0 the whole
                // network falls back to its default, even if the model had set the shunt values.
                if (a.network.seriesOhms > 0.0)
                {
                    EXPECT_DOUBLE_EQ (b.network.seriesOhms, held ("divider", "seriesOhms", a.network.seriesOhms));
                    EXPECT_DOUBLE_EQ (b.network.seriesBypassFarads, held ("divider", "seriesBypassFarads", a.network.seriesBypassFarads));
                    EXPECT_DOUBLE_EQ (b.network.shuntOhms, held ("divider", "shuntOhms", a.network.shuntOhms));
                    EXPECT_DOUBLE_EQ (b.network.shuntBypassFarads, held ("divider", "shuntBypassFarads", a.network.shuntBypassFarads));
                }
                else
                {
                    EXPECT_EQ (b.network, InputNetwork {});
                }
            }

            // An index outside the stages comes back as 0. With three stages, 2 is kept, while 3
            // or -1 becomes 0.
            const int lastStage = (int) ch.stages.size() - 1;
            EXPECT_EQ (out.gainAfterStage, ch.gainAfterStage >= 0 && ch.gainAfterStage <= lastStage ? ch.gainAfterStage : 0);
            // The block knows two tapers, so anything other than linear returns as audio.
            EXPECT_EQ (m.gainTaper, model.gainTaper == Taper::linear ? Taper::linear : Taper::audio);
            EXPECT_EQ (out.hasToneStack, ch.hasToneStack);

            if (ch.hasToneStack)
            {
                // A tone stack behind the last stage is reported as -1. In a channel with three
                // stages, 2 therefore turns into -1, while 0 and 1 stay as they are.
                EXPECT_EQ (out.toneStackAfterStage, ch.toneStackAfterStage == lastStage ? -1 : ch.toneStackAfterStage);
                EXPECT_DOUBLE_EQ (out.toneStack.r1, held ("tone-stack", "r1", ch.toneStack.r1));
                EXPECT_DOUBLE_EQ (out.toneStack.c3, held ("tone-stack", "c3", ch.toneStack.c3));
            }

            EXPECT_EQ (m.controls.master, model.controls.master);
            // A built amp has no block for a separate tone network, so this must stay unset even
            // where the factory channel has one.
            EXPECT_FALSE (out.toneNetwork.has_value());

            const auto& pa = model.powerAmp;
            // The expectations that follow read the phase inverter's gain, and a single-ended amp
            // is written without that block. A factory amp of that kind would need expectations of
            // its own, so the test stops here.
            ASSERT_NE (pa.tubes.topology, 1) << "factory amps are push-pull";
            EXPECT_DOUBLE_EQ (m.powerAmp.driverGain, held ("phase-inverter", "gain", pa.driverGain));
            // A compiled amp has a power tube even if the factory model had none, which is why the
            // tube values are compared inside the condition below.
            EXPECT_TRUE (m.powerAmp.hasPowerTube);
            EXPECT_EQ (m.powerAmp.tubes.topology, 0);

            if (pa.hasPowerTube)
            {
                EXPECT_EQ (m.powerTube, powerTubeSpec (model.powerTube).name);
                EXPECT_EQ (m.powerAmp.tubes.mu, pa.tubes.mu);
                EXPECT_EQ (m.powerAmp.tubes.kg1, pa.tubes.kg1);
                // The tube count on a block ends at six, so a side holds between one and three
                // tubes. A model with four per side would come back with three.
                EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, juce::jlimit (1, 3, pa.tubes.tubesPerSide));
                EXPECT_EQ (m.powerAmp.tubes.biasMode, pa.tubes.biasMode);
                EXPECT_DOUBLE_EQ (m.powerAmp.tubes.biasVolts, held ("power-amp", "biasVolts", pa.tubes.biasVolts));
                // Whether the tubes differ is kept, but the individual deviations are not: the
                // compiled amp makes its spread from a seed and a matching setting instead of
                // storing the list.
                EXPECT_EQ (m.powerAmp.tubes.spread.empty(), pa.tubes.spread.empty());

                // A load of 0 or less names no value of its own, so there is nothing in the model
                // to compare with.
                if (pa.tubes.plateLoadOhms > 0.0)
                    EXPECT_DOUBLE_EQ (m.powerAmp.tubes.plateLoadOhms, held ("power-amp", "plateLoadOhms", pa.tubes.plateLoadOhms));
            }

            // A channel may override the power amp's feedback and presence, and a negative value
            // means that it does not. The document has a single place for each, so the effective
            // value is written there: channel 3 dB with amp 6 dB gives 3, channel -1 gives 6.
            EXPECT_DOUBLE_EQ (m.powerAmp.feedbackDb, held ("power-amp", "feedbackDb", ch.feedbackDb >= 0.0 ? ch.feedbackDb : pa.feedbackDb));
            EXPECT_DOUBLE_EQ (m.powerAmp.presenceMaxDb,
                              held ("power-amp", "presenceMaxDb", ch.presenceMaxDb >= 0.0 ? ch.presenceMaxDb : pa.presenceMaxDb));
            // Without a resonance control the setting is dropped to 0 even if the model carries a
            // value for it.
            EXPECT_DOUBLE_EQ (m.powerAmp.resonanceMaxDb, model.controls.resonance ? held ("power-amp", "resonanceMaxDb", pa.resonanceMaxDb) : 0.0);
            EXPECT_DOUBLE_EQ (m.powerAmp.sagAmount, held ("power-amp", "sagAmount", pa.sagAmount));
            EXPECT_DOUBLE_EQ (m.powerAmp.transformerLowHz, held ("output-transformer", "lowHz", pa.transformerLowHz));
            EXPECT_DOUBLE_EQ (m.powerAmp.transformerHighHz, held ("output-transformer", "highHz", pa.transformerHighHz));
        }
    }

    // More channels than models proves that at least one amp with several channels was covered,
    // and so that an index above 0 was written.
    EXPECT_GT (channels, (int) models.size());
}

// The base that the tests below vary: one stage with the gain control behind it. The other
// settings keep the defaults of AmpModel, which include a master, a tone stack and push-pull
// tubes, as the chains expected below show.
AmpModel singleStageModel()
{
    AmpModel m;
    m.name = "Test";
    AmpModel::Channel ch;
    ch.name = "Lead";
    ch.stages.resize (1);
    ch.gainAfterStage = 0;
    m.channels.push_back (ch);
    m.powerAmp.hasPowerTube = true;
    return m;
}

TEST (AmpCircuitConversion, WrittenAmpIsOneCabledColumnWithoutUndoHistory)
{
    auto model = singleStageModel();
    // The second channel differs from the first by its name alone, so the document's name tells
    // which of the two was written.
    model.channels.push_back (model.channels.front());
    model.channels.back().name = "Clean";

    test::AmpDocument amp;
    // The document starts with blocks and something to undo. Otherwise an empty history and a
    // clean chain after writing would prove nothing.
    amp.chain ({ "input", "triode", "triode" });
    amp.undo.beginNewTransaction();
    amp.doc.addNode ("divider", {});
    ASSERT_TRUE (amp.undo.canUndo());

    // The channel index is limited to the existing ones: -5 gives the first channel and 99 the
    // last. The same document is used three times, so each write must fully replace the one
    // before.
    for (auto [index, name] : { std::pair { -5, "Test Lead" }, std::pair { 1, "Test Clean" }, std::pair { 99, "Test Clean" } })
    {
        writeAmpCircuit (amp.doc, model, index);
        EXPECT_EQ (amp.doc.getName(), name);
        EXPECT_FALSE (amp.undo.canUndo());

        const auto nodes = amp.doc.nodes();
        const auto edges = amp.doc.edges();
        // This has to stop the test on failure, because edges[k - 1] below would read past the end
        // if a cable were missing.
        ASSERT_EQ (edges.size(), nodes.size() - 1);

        for (size_t k = 0; k < nodes.size(); ++k)
        {
            EXPECT_EQ (nodes[k].x, 60.0f);
            EXPECT_EQ (nodes[k].y, 30.0f + 120.0f * (float) k);

            // Compares by index, so the cables must also be stored in chain order: cable 0 joins
            // nodes 0 and 1, cable 1 joins nodes 1 and 2.
            if (k > 0)
                EXPECT_EQ (edges[k - 1], (plugins::graph::EdgeRef { nodes[k - 1].id, "out", nodes[k].id, "in" }));
        }

        EXPECT_EQ (amp.chainTypes().joinIntoString (","),
                   "input,triode,gain-pot,tone-stack,master,phase-inverter,power-amp,output-transformer,output");
    }
}

// A model without channels has nothing to write: the document is left empty under the
// model's name instead of reading a channel that is not there.
TEST (AmpCircuitConversion, ModelWithoutChannelsLeavesAnEmptyDocument)
{
    AmpModel model;
    model.name = "Nothing";
    test::AmpDocument amp;
    // Old blocks and an open undo step are present first, so the test sees that writing clears
    // them even when there is no channel to write.
    amp.chain ({ "input", "output" });
    amp.undo.beginNewTransaction();
    amp.doc.addNode ("triode", {});

    writeAmpCircuit (amp.doc, model, 0);
    EXPECT_TRUE (amp.doc.nodes().empty());
    EXPECT_TRUE (amp.doc.edges().empty());
    EXPECT_EQ (amp.doc.getName(), "Nothing");
    EXPECT_FALSE (amp.undo.canUndo());
    // An empty document is refused when compiled instead of giving a model without stages.
    EXPECT_FALSE (compileAmpCircuit (amp.doc).ok);
}

TEST (AmpCircuitConversion, WrittenBlocksFollowTheStages)
{
    // change edits a fresh single-stage model, and chain lists the block types that writing it
    // must produce, in order.
    struct Case
    {
        const char* name;
        std::function<void (AmpModel&)> change;
        const char* chain;
    };

    // The first three rows fix the border between the two tube blocks from both sides: 8200 ohms
    // unbypassed is below it, 10000 unbypassed reaches it, and 10000 with the bypass left on does
    // not count.
    const Case cases[] = {
        { "unbypassed 8.2k is a triode", [] (AmpModel& m) { auto& s = m.channels[0].stages[0]; s.cathodeBypassed = false; s.cathodeResistorOhms = 8200.0; },
          "input,triode,gain-pot,tone-stack,master,phase-inverter,power-amp,output-transformer,output" },
        { "unbypassed 10k is a cold clipper", [] (AmpModel& m) { auto& s = m.channels[0].stages[0]; s.cathodeBypassed = false; s.cathodeResistorOhms = 10000.0; },
          "input,cold-clipper,gain-pot,tone-stack,master,phase-inverter,power-amp,output-transformer,output" },
        { "bypassed 10k is a triode", [] (AmpModel& m) { m.channels[0].stages[0].cathodeResistorOhms = 10000.0; },
          "input,triode,gain-pot,tone-stack,master,phase-inverter,power-amp,output-transformer,output" },
        { "follower directly behind its stage, divider before the next, then the gain",
          [] (AmpModel& m)
          {
              // The resize has to come before the stage settings, since the base model has just
              // one stage. Everything after stage 0 meets here, which fixes an order: follower,
              // tone stack, then the second stage's divider, and the gain-pot last, between that
              // divider and its stage.
              auto& ch = m.channels[0];
              ch.stages.resize (2);
              ch.stages[0].followerHeadroomVolts = 30.0;
              ch.stages[0].network.seriesOhms = 100000.0;
              ch.stages[1].network.seriesOhms = 470000.0;
              ch.toneStackAfterStage = 0;
          },
          "input,divider,triode,cathode-follower,tone-stack,divider,gain-pot,triode,master,phase-inverter,power-amp,output-transformer,output" },
        { "no master, no tone stack", [] (AmpModel& m) { m.controls.master = false; m.channels[0].hasToneStack = false; },
          "input,triode,gain-pot,phase-inverter,power-amp,output-transformer,output" },
        { "single-ended has no phase inverter",
          [] (AmpModel& m) { m.powerAmp.tubes.topology = 1; m.powerAmp.tubes.tubesPerSide = 1; },
          "input,triode,gain-pot,tone-stack,master,power-amp,output-transformer,output" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = singleStageModel();
        c.change (model);

        test::AmpDocument amp;
        writeAmpCircuit (amp.doc, model, 0);
        EXPECT_EQ (amp.chainTypes().joinIntoString (","), c.chain);
        // Each variant must also be a playable circuit, including the single-ended one, where a
        // phase inverter would itself be a problem.
        EXPECT_TRUE (validateAmpCircuit (amp.doc).empty());

        const auto compiled = compileAmpCircuit (amp.doc);
        ASSERT_TRUE (compiled.ok);
        const auto& ch = compiled.value().channels[0];
        const auto& original = model.channels[0];
        ASSERT_EQ (ch.stages.size(), original.stages.size());

        // These values lie inside their block ranges, so they are compared exactly, without
        // limiting them first.
        for (size_t i = 0; i < ch.stages.size(); ++i)
        {
            EXPECT_EQ (ch.stages[i].followerHeadroomVolts, original.stages[i].followerHeadroomVolts);
            EXPECT_EQ (ch.stages[i].network.seriesOhms, original.stages[i].network.seriesOhms);
            EXPECT_EQ (ch.stages[i].cathodeResistorOhms, original.stages[i].cathodeResistorOhms);
            EXPECT_EQ (ch.stages[i].cathodeBypassed, original.stages[i].cathodeBypassed);
        }

        // With one stage, index 0 is the last stage and comes back as -1. In the row with two
        // stages, 0 is not the last and stays 0.
        EXPECT_EQ (ch.toneStackAfterStage, original.toneStackAfterStage == (int) original.stages.size() - 1 ? -1 : original.toneStackAfterStage);
    }
}

TEST (AmpCircuitConversion, SingleEndedAmpWritesClassAAndCompilesAgain)
{
    // Two tubes on one side, with a bias voltage of 0. No fixed voltage is set then, so the idle
    // current has to come from the operating class.
    auto model = singleStageModel();
    model.powerAmp.tubes.topology = 1;
    model.powerAmp.tubes.tubesPerSide = 2;
    model.powerAmp.tubes.spread = quarn::ampsim::makeTubeSpread (5, 2, 2);
    model.powerAmp.tubes.biasVolts = 0.0;

    test::AmpDocument amp;
    writeAmpCircuit (amp.doc, model, 0);
    EXPECT_EQ (amp.firstOfType ("phase-inverter"), "");
    const auto power = amp.firstOfType ("power-amp");
    // Operating class 0 is class A. The count parameter is a choice index, so it is turned into a
    // number of tubes before the comparison.
    EXPECT_EQ (ampChoice (amp.doc, power, "operatingClass"), 0);
    EXPECT_EQ (ampChoice (amp.doc, power, "topology"), 1);
    EXPECT_EQ (powerTubeCountOf (ampChoice (amp.doc, power, "count")), 2);
    EXPECT_EQ (ampChoice (amp.doc, power, "matching"), 2);

    const auto compiled = compileAmpCircuit (amp.doc);
    ASSERT_TRUE (compiled.ok);
    const auto& pa = compiled.value().powerAmp;
    EXPECT_EQ (pa.tubes.topology, 1);
    EXPECT_EQ (pa.tubes.tubesPerSide, 2);
    // There is no phase inverter to take a gain from, so the driver gain is neutral. Class A
    // doubles the tube's idle current, giving twice the value in the spec.
    EXPECT_EQ (pa.driverGain, 1.0);
    EXPECT_DOUBLE_EQ (pa.tubes.idleAmps, 2.0 * powerTubeSpec ("6L6GC").idleAmps);
    EXPECT_DOUBLE_EQ (pa.tubes.plateLoadOhms, 4000.0);
    // The model's spread was made with seed 5 and a last argument of 2, and neither survives.
    // Writing selects matching 2 and keeps seed 1, and compiling passes matching minus one, so the
    // result is made from 1, two tubes and 1.
    EXPECT_EQ (pa.tubes.spread, quarn::ampsim::makeTubeSpread (1, 2, 1));
}

TEST (AmpCircuitConversion, PowerTubeIsFoundByItsConstants)
{
    // The tube parameter is the index into powerTubeNames, so the loop variable is also the
    // expected choice. The model's tube name is left alone; mu and kg1 are what identify the tube.
    for (int i = 0; i < powerTubeNames.size(); ++i)
    {
        auto model = singleStageModel();
        const auto& spec = powerTubeSpec (powerTubeNames[i]);
        model.powerAmp.tubes.mu = spec.mu;
        model.powerAmp.tubes.kg1 = spec.kg1;
        test::AmpDocument amp;
        writeAmpCircuit (amp.doc, model, 0);
        EXPECT_EQ (ampChoice (amp.doc, amp.firstOfType ("power-amp"), "tube"), i) << powerTubeNames[i];
    }

    auto model = singleStageModel();
    // Constants typed in by hand instead of taken from a spec must still lead to a choice, here 0.
    // Three tubes on each side of a push-pull stage are written as six.
    model.powerAmp.tubes.mu = 8.7;
    model.powerAmp.tubes.kg1 = 1460.5;
    model.powerAmp.tubes.tubesPerSide = 3;
    test::AmpDocument amp;
    writeAmpCircuit (amp.doc, model, 0);
    const auto power = amp.firstOfType ("power-amp");
    EXPECT_EQ (ampChoice (amp.doc, power, "tube"), 0);
    EXPECT_EQ (powerTubeCountOf (ampChoice (amp.doc, power, "count")), 6);
}

/** input, triode, phase inverter, power amp, transformer, output; the power amp's id. */
juce::String buildSmallestAmp (test::AmpDocument& amp)
{
    return amp.chain ({ "input", "triode", "phase-inverter", "power-amp", "output-transformer", "output" })[3];
}

TEST (AmpCircuitConversion, PowerStageParametersBecomeTheTubeSettings)
{
    // idleFactor multiplies the idle current from the tube's spec, so the table does not depend on
    // a particular tube. sag is the compiled amount, after the rectifier has been taken into
    // account.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, double>> settings;
        int tubesPerSide;
        double idleFactor;
        double sag;
    };

    // An unset amp has four tubes, two per side. Count 0 is one tube, which in push-pull still
    // gives one per side. Class A doubles the idle current and class B takes 0.15 of it. A fixed
    // bias voltage replaces the idle current, which becomes 0. The silicon rectifier leaves 0.3 of
    // the sag: 0.25 * 0.3 = 0.075.
    const Case cases[] = {
        { "defaults", {}, 2, 1.0, 0.25 },
        { "six tubes", { { "count", 3 } }, 3, 1.0, 0.25 },
        { "one tube push-pull", { { "count", 0 } }, 1, 1.0, 0.25 },
        { "class A", { { "operatingClass", 0 } }, 2, 2.0, 0.25 },
        { "class B", { { "operatingClass", 2 } }, 2, 0.15, 0.25 },
        { "fixed grid bias", { { "biasVolts", 38.0 } }, 2, 0.0, 0.25 },
        { "silicon rectifier", { { "rectifier", 1 } }, 2, 1.0, 0.075 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::AmpDocument amp;
        const auto power = buildSmallestAmp (amp);
        // EL34 is not the first tube in the list, so the checks below would notice if the choice
        // were ignored.
        amp.doc.setParameter (power, "tube", 1);

        for (auto& [id, value] : c.settings)
            amp.doc.setParameter (power, id, value);

        const auto m = buildAmpModel (amp.doc);
        const auto& spec = powerTubeSpec ("EL34");
        const auto& t = m.powerAmp.tubes;
        EXPECT_EQ (m.powerTube, "EL34");
        EXPECT_EQ (t.kg2, spec.kg2);
        EXPECT_EQ (t.kp, spec.kp);
        EXPECT_EQ (t.tubesPerSide, c.tubesPerSide);
        EXPECT_DOUBLE_EQ (t.idleAmps, c.idleFactor * spec.idleAmps);
        // Tubes on one side work in parallel, so the load is divided by their number: two per side
        // get half the value from the spec, three get a third.
        EXPECT_DOUBLE_EQ (t.plateLoadOhms, spec.plateLoadOhms / c.tubesPerSide);
        EXPECT_DOUBLE_EQ (m.powerAmp.sagAmount, c.sag);
        // The block has one supply voltage, and it must reach the plates, the screens and the
        // power amp alike.
        EXPECT_EQ (t.plateVolts, 450.0);
        EXPECT_EQ (t.screenVolts, 450.0);
        EXPECT_EQ (m.powerAmp.supplyVolts, 450.0);
        // The spread covers both sides, so two per side need four entries. Seed 1 and last
        // argument 1 come from the block's untouched settings.
        EXPECT_EQ (t.spread, quarn::ampsim::makeTubeSpread (1, 2 * c.tubesPerSide, 1));
    }

    test::AmpDocument amp;
    const auto power = buildSmallestAmp (amp);
    // Matching 0 gives an empty spread, meaning tubes without deviations. The other choices pass
    // their index minus one on, so matching 1 with seed 77 and four tubes becomes the arguments
    // 77, 4 and 0.
    amp.doc.setParameter (power, "matching", 0);
    EXPECT_TRUE (buildAmpModel (amp.doc).powerAmp.tubes.spread.empty());
    amp.doc.setParameter (power, "matching", 1);
    amp.doc.setParameter (power, "toleranceSeed", 77);
    EXPECT_EQ (buildAmpModel (amp.doc).powerAmp.tubes.spread, quarn::ampsim::makeTubeSpread (77, 4, 0));
}

TEST (AmpCircuitConversion, BuiltModelTakesThePreampBlocksInChainOrder)
{
    test::AmpDocument amp;
    // Indices used below: 1 and 2 are dividers in front of the first stage, 3, 6 and 8 are the
    // three tube stages, 5 is the tone stack and 7 the gain control.
    const auto ids = amp.chain ({ "input", "divider", "divider", "triode", "cathode-follower", "tone-stack", "cold-clipper", "gain-pot",
                                  "triode", "master", "phase-inverter", "power-amp", "output-transformer", "output" });
    amp.doc.setName ("Board amp");
    amp.doc.setParameter (ids[0], "inputVolts", 2.0);
    amp.doc.setParameter (ids[1], "seriesOhms", 100000.0);
    amp.doc.setParameter (ids[2], "seriesOhms", 220000.0);
    // Tube 4 is the pentode, so the screen resistor set here takes effect. The same resistor is
    // set on the cold-clipper further down, whose tube is not a pentode, to show that it is
    // ignored there.
    amp.doc.setParameter (ids[3], "tube", 4);
    amp.doc.setParameter (ids[3], "cathodeBypass", 2);
    amp.doc.setParameter (ids[3], "screenResistorOhms", 2200000.0);
    amp.doc.setParameter (ids[4], "headroomVolts", 60.0);
    amp.doc.setParameter (ids[5], "preset", 1);
    amp.doc.setParameter (ids[6], "screenResistorOhms", 2200000.0);
    amp.doc.setParameter (ids[7], "taper", 1);
    amp.doc.setParameter (ids[7], "brightDb", 6.0);
    amp.doc.setParameter (ids[7], "brightSwitch", 1);
    amp.doc.setParameter (ids[9], "taper", 1);
    amp.doc.setParameter (ids[10], "kind", 1);
    amp.doc.setParameter (ids[12], "lowHz", 80.0);
    // The settings must form a playable amp first; otherwise the model checks below would describe
    // a circuit that compiling refuses.
    ASSERT_TRUE (validateAmpCircuit (amp.doc).empty());

    const auto m = buildAmpModel (amp.doc);
    EXPECT_EQ (m.id, "custom");
    EXPECT_EQ (m.name, "Board amp");
    EXPECT_EQ (m.description, "Built with the Amp Builder.");
    EXPECT_EQ (m.masterFixed, 0.5);
    EXPECT_EQ (m.inputVolts, 2.0);
    EXPECT_TRUE (m.controls.master);
    // Taper 1 is linear for both controls. They are set separately because each block has a taper
    // of its own.
    EXPECT_EQ (m.masterTaper, Taper::linear);
    EXPECT_EQ (m.gainTaper, Taper::linear);
    EXPECT_TRUE (m.controls.presence);
    EXPECT_FALSE (m.controls.resonance);
    // No gain was set on the inverter, so the 0.95 follows from choosing kind 1.
    EXPECT_EQ (m.powerAmp.driverGain, 0.95);
    EXPECT_EQ (m.powerAmp.transformerLowHz, 80.0);
    EXPECT_FALSE (m.powerAmp.hasInverterDesign);
    EXPECT_TRUE (m.driverStages.empty());

    ASSERT_EQ (m.channels.size(), 1u);
    const auto& ch = m.channels[0];
    EXPECT_EQ (ch.name, "Board amp");
    // The dividers, the follower, the tone stack and the gain-pot are not stages; they become
    // settings of the stages or of the channel.
    ASSERT_EQ (ch.stages.size(), 3u);
    EXPECT_TRUE (ch.stages[0].tube.pentode);
    EXPECT_EQ (ch.stages[0].screenResistorOhms, 2200000.0);
    EXPECT_EQ (ch.stages[0].cathodeBypassHz, 100.0);
    // Of two dividers in a row the one nearest the stage counts, so the 220k replaces the 100k;
    // they are not added up.
    EXPECT_EQ (ch.stages[0].network.seriesOhms, 220000.0);
    EXPECT_EQ (ch.stages[0].followerHeadroomVolts, 60.0);
    // The resistor set on the cold-clipper has no effect without a pentode and compiles to 0.
    EXPECT_EQ (ch.stages[1].screenResistorOhms, 0.0);
    EXPECT_EQ (ch.stages[1].cathodeResistorOhms, 39000.0);
    EXPECT_FALSE (ch.stages[1].cathodeBypassed);
    // The divider belongs to the first stage alone. Were its values carried on to the next stage
    // while walking the chain, this comparison would fail.
    EXPECT_EQ (ch.stages[1].network, InputNetwork {});
    EXPECT_EQ (ch.stages[2].biasShiftAmount, 0.2);
    // The last triode kept its default bypass and reports 0, while the first one, set to bypass
    // choice 2, reports 100 Hz above.
    EXPECT_EQ (ch.stages[2].cathodeBypassHz, 0.0);
    // The gain-pot follows the cold-clipper, the second stage, so the zero-based index is 1. The
    // tone stack follows the first stage and gets 0.
    EXPECT_EQ (ch.gainAfterStage, 1);
    EXPECT_EQ (ch.brightShelfDb, 6.0);
    EXPECT_TRUE (ch.brightSwitchable);
    EXPECT_TRUE (ch.hasToneStack);
    EXPECT_EQ (ch.toneStackAfterStage, 0);
    EXPECT_EQ (ch.toneStack, toneStackTweed());
    // -1 means that the channel has no value of its own, so the power amp's presence and feedback
    // apply.
    EXPECT_EQ (ch.presenceMaxDb, -1.0);
    EXPECT_EQ (ch.feedbackDb, -1.0);
}

TEST (AmpCircuitConversion, ToneStackTypesAndCustomValues)
{
    // The presets start at 1 because 0 stands for values entered by hand, which the second half of
    // the test uses.
    const std::pair<int, ToneStackValues> presets[] = {
        { 1, toneStackTweed() }, { 2, toneStackBritish() }, { 3, toneStackClassA() }, { 4, toneStackBoutique() },
    };

    for (auto& [preset, values] : presets)
    {
        test::AmpDocument amp;
        const auto ids = amp.chain ({ "input", "triode", "tone-stack", "phase-inverter", "power-amp", "output-transformer", "output" });
        amp.doc.setParameter (ids[2], "preset", preset);
        const auto m = buildAmpModel (amp.doc);
        EXPECT_EQ (m.channels[0].toneStack, values) << preset;
        // The only stage is also the last one, so the position is -1 and not 0.
        EXPECT_EQ (m.channels[0].toneStackAfterStage, -1);
    }

    test::AmpDocument amp;
    const auto ids = amp.chain ({ "input", "triode", "tone-stack", "phase-inverter", "power-amp", "output-transformer", "output" });
    amp.doc.setParameter (ids[2], "preset", 0);
    // Only two values are set. The others must equal the defaults of ToneStackValues, so the
    // expected stack starts from those and changes the same two.
    amp.doc.setParameter (ids[2], "r3", 5000.0);
    amp.doc.setParameter (ids[2], "c2", 4.7e-8);
    auto expected = ToneStackValues {};
    expected.r3 = 5000.0;
    expected.c2 = 4.7e-8;
    EXPECT_EQ (buildAmpModel (amp.doc).channels[0].toneStack, expected);
}

TEST (AmpCircuitConversion, CompileRefusesWithTheFirstProblem)
{
    test::AmpDocument amp;
    // This chain lacks a power stage and a tube stage as well. The error carries a single message,
    // and the order of the checks makes it the one about the power stage.
    amp.chain ({ "input", "output" });
    const auto result = compileAmpCircuit (amp.doc);
    ASSERT_FALSE (result.ok);
    EXPECT_EQ (result.code(), ErrorCode::invalidInput);
    EXPECT_EQ (result.error().message, "The amp needs exactly one power stage.");
}

// A built amplifier file is outside input: refused with a clear text, or compiled
// with every value inside its block's range.
TEST (AmpCircuitConversion, AmpFilesAreCheckedBeforeTheyPlay)
{
    // The first three are no JSON object at all: empty text, an array, and text cut off in the
    // middle. The fourth is readable but names another schema. The fifth has the right schema with
    // version 2, while a version 1 document is accepted below.
    const std::pair<const char*, const char*> refused[] = {
        { "", "The file is not a valid circuit (no JSON object)" },
        { "[1, 2]", "The file is not a valid circuit (no JSON object)" },
        { "{\"schema\": \"quarn.amp", "The file is not a valid circuit (no JSON object)" },
        { R"({"schema":"quarn.pedal-circuit","nodes":[]})", "The file is a quarn.pedal-circuit, expected quarn.amp-circuit" },
        { R"({"schema":"quarn.amp-circuit","version":2,"nodes":[]})", "The circuit was saved by a newer version of the program; please update" },
    };

    for (auto& [text, message] : refused)
    {
        test::AmpDocument amp;
        // The document holds a working amp before loading, so a failed load can be seen to keep
        // it: the text stays the same and it still compiles.
        buildSmallestAmp (amp);
        const auto before = amp.doc.toJson();
        const auto loaded = amp.doc.loadJson (text);
        ASSERT_FALSE (loaded.ok) << text;
        EXPECT_EQ (loaded.error().message, message);
        EXPECT_EQ (amp.doc.toJson(), before);
        EXPECT_TRUE (compileAmpCircuit (amp.doc).ok);
    }

    // Loading checks the form of the file and compiling checks the circuit. Both texts load, the
    // first even without a version or nodes, and are refused at the second step.
    const std::pair<const char*, const char*> incomplete[] = {
        { R"({"schema":"quarn.amp-circuit"})", "The amp needs exactly one input." },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1","type":"input"},{"id":"n2","type":"output"}],
              "edges":[{"from":"n1","fromPort":"out","to":"n2","toPort":"in"}]})", "The amp needs exactly one power stage." },
    };

    for (auto& [text, message] : incomplete)
    {
        test::AmpDocument amp;
        ASSERT_TRUE (amp.doc.loadJson (text).ok);
        const auto compiled = compileAmpCircuit (amp.doc);
        ASSERT_FALSE (compiled.ok);
        EXPECT_EQ (compiled.error().message, message);
    }

    // Parameters missing, of the wrong kind or absurd.
    test::AmpDocument amp;
    const auto text = R"({"schema":"quarn.amp-circuit","version":1,"nodes":[
        {"id":"n1","type":"input","parameters":{"inputVolts":1e308}},
        {"id":"n2","type":"triode","parameters":{"tube":99,"supplyVolts":-400,"plateResistorOhms":"lots","cathodeResistorOhms":0,
                                                 "cathodeBypass":7,"cathodeBypassHz":1e9,"couplingHz":-1,"biasShiftAmount":[1]}},
        {"id":"n3","type":"phase-inverter","parameters":{"gain":1e12,"kind":-3}},
        {"id":"n4","type":"power-amp","parameters":{"count":1e9,"tube":-1,"supplyVolts":5e4,"toleranceSeed":1e30,"sagAmount":9,
                                                    "plateLoadOhms":-5,"feedbackDb":"1e999"}},
        {"id":"n5","type":"output-transformer","parameters":{"lowHz":0,"highHz":1e9}},
        {"id":"n6","type":"output"}],
        "edges":[{"from":"n1","fromPort":"out","to":"n2","toPort":"in"},{"from":"n2","fromPort":"out","to":"n3","toPort":"in"},
                 {"from":"n3","fromPort":"out","to":"n4","toPort":"in"},{"from":"n4","fromPort":"out","to":"n5","toPort":"in"},
                 {"from":"n5","fromPort":"out","to":"n6","toPort":"in"}]})";
    ASSERT_TRUE (amp.doc.loadJson (text).ok);
    // None of these odd values makes compiling fail. They are brought into range, so the checks
    // below look at what each one turned into.
    const auto compiled = compileAmpCircuit (amp.doc);
    ASSERT_TRUE (compiled.ok) << compiled.error().message;
    const auto& m = compiled.value();
    const auto& s = m.channels[0].stages[0];
    // Numbers out of range end at the nearer limit: 1e308 V gives 4, tube 99 gives the last
    // choice, a pentode, and -400 V gives 100.
    EXPECT_EQ (m.inputVolts, 4.0);
    EXPECT_TRUE (s.tube.pentode);
    EXPECT_EQ (s.supplyVolts, 100.0);
    // Text that is no number ends at the lower limit of 10000 ohms, not at the block's default of
    // 100k.
    EXPECT_EQ (s.plateResistorOhms, 10000.0);
    EXPECT_EQ (s.cathodeResistorOhms, 100.0);
    // Bypass choice 7 is out of range but still gives a stage with a bypass frequency, here the
    // upper limit of 5000 Hz.
    EXPECT_EQ (s.cathodeBypassHz, 5000.0);
    EXPECT_EQ (s.couplingHz, 1.0);
    // An array in place of a number reads as 0, not as the 0.2 an untouched triode has. The screen
    // resistor is missing from the text, so it does get its default.
    EXPECT_EQ (s.biasShiftAmount, 0.0);
    EXPECT_EQ (s.screenResistorOhms, 1000000.0);
    EXPECT_EQ (m.powerAmp.driverGain, 1000.0);
    EXPECT_EQ (m.powerTube, "6L6GC");
    // Count 1e9 ends at the last choice, six tubes, which makes three per side.
    EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, 3);
    EXPECT_EQ (m.powerAmp.tubes.plateVolts, 700.0);
    // A load of -5 ends up as "not set", so the tube's own load is used, divided by the three
    // tubes on a side.
    EXPECT_EQ (m.powerAmp.tubes.plateLoadOhms, powerTubeSpec ("6L6GC").plateLoadOhms / 3);
    // The seed 1e30 is limited to 9999 before it is used as a whole number; converting such a
    // value directly to int would be undefined in C++.
    EXPECT_EQ (m.powerAmp.tubes.spread, quarn::ampsim::makeTubeSpread (9999, 6, 1));
    EXPECT_EQ (m.powerAmp.sagAmount, 1.0);
    // The text "1e999" is too large for a double. The result is a finite 6.0, the same feedback an
    // untouched power-amp shows in its summary.
    EXPECT_EQ (m.powerAmp.feedbackDb, 6.0);
    EXPECT_EQ (m.powerAmp.transformerLowHz, 10.0);
    EXPECT_EQ (m.powerAmp.transformerHighHz, 20000.0);
}

} // namespace
} // namespace quarn::ampsim
