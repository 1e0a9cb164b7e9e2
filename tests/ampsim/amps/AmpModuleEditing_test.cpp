/*
 * Checks edits of single circuit parts on an amp module, from typed text to the sound. Edits are
 * stored per model id and part path, such as "ch0.s0.ra", beside factory models that stay
 * untouched; describeCircuit and editedModelList show the two merged. The edit generation counts
 * changes to the edits or to the factory comparison, the engine generation counts builds. A change
 * reaches the sound only once the engine is built again by rebuildNow or prepare, so tests that
 * listen do that before they render. The last test runs the same calls against a live audio
 * thread.
 */
#include "AmpTestSupport.h"

#include "ampsim/schematic/PartValueText.h"
#include "ampsim/schematic/Schematic.h"
#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace quarn::ampsim
{
namespace
{
juce::String messageOf (const Result<void>& r)
{
    // A success gives an empty string, so a test can compare the text alone to tell accepted from
    // refused. The bytes are decoded as UTF-8 because the messages contain the ohm sign.
    return r ? juce::String() : juce::String::fromUTF8 (r.message().c_str());
}

// The returned reference points into d. Where a description is made inside the call, read the
// field in the same expression; to keep the part longer, copy it.
const schematic::Part& partOf (const schematic::Description& d, const juce::String& id)
{
    const auto* p = d.findPart (id);
    EXPECT_NE (p, nullptr) << id;
    // Static, so that the reference stays valid after the return. An unknown id records a failure
    // above and the test goes on with this default part instead of reading through a null pointer.
    static const schematic::Part none;
    return p != nullptr ? *p : none;
}

// The index of the first factory model with this many channels, or -1.
int modelWithChannels (const AmpModule& amp, size_t channels)
{
    // The loop ends before the custom model, so the amplifier built by the user is not picked even
    // if its channel count matches.
    for (int i = 0; i < amp.customModelIndex(); ++i)
        if (amp.models()[(size_t) i].channels.size() == channels)
            return i;
    return -1;
}

TEST (AmpCircuitEditing, DescribesThePlayingChannelWithEditedAndFactoryValues)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    const auto& factory = amp.models()[0];

    auto d = amp.describeCircuit();
    EXPECT_EQ (d.title, factory.name);
    EXPECT_EQ (d.subtitle, factory.channels[0].name);
    EXPECT_TRUE (d.findSection ("ch0.s0") != nullptr);

    // A copy, not a reference: d is assigned again below, while the factory value in ra is still
    // needed for comparison afterwards.
    const auto ra = partOf (d, "ch0.s0.ra");
    EXPECT_EQ (ra.value, factory.channels[0].stages[0].plateResistorOhms);
    EXPECT_EQ (ra.factoryValue, ra.value);
    EXPECT_FALSE (ra.changed);

    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", 150000.0));
    EXPECT_TRUE (amp.hasEdits());
    d = amp.describeCircuit();
    EXPECT_EQ (partOf (d, "ch0.s0.ra").value, 150000.0);
    EXPECT_EQ (partOf (d, "ch0.s0.ra").factoryValue, ra.value);
    EXPECT_TRUE (partOf (d, "ch0.s0.ra").changed);
    // An edit marks only its own part; the neighbour in the same stage stays unmarked.
    EXPECT_FALSE (partOf (d, "ch0.s0.rk").changed);
    EXPECT_EQ (amp.editedModelList()[0].channels[0].stages[0].plateResistorOhms, 150000.0);
    EXPECT_EQ (amp.models()[0].channels[0].stages[0].plateResistorOhms, ra.value); // the factory model stays

    // A second channel shows its own parts under its own prefix.
    const int twoChannels = modelWithChannels (amp, 2);
    ASSERT_GE (twoChannels, 0);
    rig.set ("model", (float) twoChannels);
    // The channel parameter counts from zero, so 1 selects the second channel, whose ids start
    // with "ch1".
    rig.set ("channel", 1.0f);
    d = amp.describeCircuit();
    EXPECT_EQ (d.subtitle, amp.models()[(size_t) twoChannels].channels[1].name);
    EXPECT_TRUE (d.findSection ("ch1.s0") != nullptr);
    EXPECT_TRUE (d.findSection ("ch0.s0") == nullptr);
}

TEST (AmpCircuitEditing, RefusedValuesChangeNothing)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    // One accepted edit comes first, so that a refusal which cleared or overwrote existing edits
    // would show. With an empty start that mistake could go unnoticed.
    ASSERT_TRUE (amp.setPart ("ch0.s0.rk", 2200.0));
    // Edits, counter and edited model are copied here, before the refused calls, and compared
    // again at the end.
    const auto before = amp.edits();
    const auto generation = amp.editGenerationCount();
    const auto edited = amp.editedModelList()[0];

    struct Case
    {
        const char* id;
        double value;
        int code;
        const char* message;
    };
    // Each row fails for another reason: 50 lies below the lower limit of 100, NaN is caught with
    // a message of its own, 7 is no entry in the tube list, 4 is an entry but a pentode in a
    // triode stage, and stage 42 does not exist. Only the missing part gives notFound. The bytes
    // ce a9 are the ohm sign in UTF-8.
    const Case cases[] = {
        { "ch0.s0.rk", 50.0, ErrorCode::invalidInput, "Rk must be between 100 \xce\xa9 and 100 k\xce\xa9" },
        { "ch0.s0.rk", std::numeric_limits<double>::quiet_NaN(), ErrorCode::invalidInput, "Not a number" },
        { "ch0.s0.tube", 7.0, ErrorCode::invalidInput, "No such choice" },
        { "ch0.s0.tube", 4.0, ErrorCode::invalidInput, "A pentode needs a screen grid supply and a different socket wiring; this stage is wired for a triode." },
        { "ch0.s42.ra", 100000.0, ErrorCode::notFound, "This circuit has no such part" },
    };

    for (const auto& c : cases)
    {
        const auto r = amp.setPart (c.id, c.value);
        ASSERT_FALSE (r) << c.id;
        EXPECT_EQ (r.code(), c.code) << c.id;
        EXPECT_EQ (messageOf (r), juce::String::fromUTF8 (c.message)) << c.id;
    }

    EXPECT_TRUE (amp.edits() == before);
    // An unchanged generation matters as much as unchanged edits, since a step here would announce
    // a change that did not happen.
    EXPECT_EQ (amp.editGenerationCount(), generation);
    EXPECT_TRUE (amp.editedModelList()[0] == edited);
}

// What the user types into the inspector: read as text, then handed to the device.
TEST (AmpCircuitEditing, TypedValuesAreReadThenValidatedByThePart)
{
    // If reads is false, message and stored are not looked at. The stored value is compared only
    // when the part accepts the number.
    struct Case
    {
        const char* typed;
        bool reads;
        const char* message; // empty: accepted
        double stored;
    };
    // Reading and range checking are separate steps. "0,1 MΩ" reads with a decimal comma as 0.1 *
    // 1e6 = 100000 and is accepted. "2,2 nF" also reads, as 2.2e-9, because the parser does not
    // know which part is meant; the part then refuses it for lying far below 10 kΩ.
    const Case cases[] = {
        { "47k", true, "", 47000.0 },
        { "220 kOhm", true, "", 220000.0 },
        { "1M", true, "", 1.0e6 },
        { "0,1 M\xce\xa9", true, "", 100000.0 },
        { "1m", true, "Ra must be between 10 k\xce\xa9 and 1 M\xce\xa9", 0.0 },   // milli, not mega
        { "2,2 nF", true, "Ra must be between 10 k\xce\xa9 and 1 M\xce\xa9", 0.0 }, // a unit that does not fit
        { "4.7 MOhm", true, "Ra must be between 10 k\xce\xa9 and 1 M\xce\xa9", 0.0 },
        { "-100k", true, "Ra must be between 10 k\xce\xa9 and 1 M\xce\xa9", 0.0 },
        { "abc", false, "", 0.0 },
        { "100 kk", false, "", 0.0 },
        { "", false, "", 0.0 },
    };

    for (const auto& c : cases)
    {
        // A new rig for each row: a value accepted in one row would otherwise still be stored when
        // a later row expects no edits at all.
        test::AmpRig rig;
        auto& amp = *rig.amp;
        const auto parsed = schematic::parseValue (juce::String::fromUTF8 (c.typed));
        ASSERT_EQ (parsed.has_value(), c.reads) << c.typed;
        if (! parsed)
            continue; // the inspector says so itself and calls nothing

        const auto generation = amp.editGenerationCount();
        const auto r = amp.setPart ("ch0.s0.ra", *parsed);
        EXPECT_EQ (messageOf (r), juce::String::fromUTF8 (c.message)) << c.typed;
        if (r)
        {
            // The tolerance is relative, 1e-12 of the value, because scaling by a prefix may round
            // in the last digits. For 47000 it is 4.7e-8.
            EXPECT_NEAR (partOf (amp.describeCircuit(), "ch0.s0.ra").value, c.stored, c.stored * 1e-12) << c.typed;
        }
        else
        {
            EXPECT_EQ (r.code(), ErrorCode::invalidInput);
            EXPECT_TRUE (amp.edits().empty()) << c.typed;
            EXPECT_EQ (amp.editGenerationCount(), generation) << c.typed;
        }
    }
}

TEST (AmpCircuitEditing, BackAtTheFactoryValueNoEditIsKept)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    const auto factoryRa = amp.models()[0].channels[0].stages[0].plateResistorOhms;

    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", factoryRa * 1.5));
    ASSERT_TRUE (amp.setPart ("ch0.s0.rk", 2700.0));
    // The value need not match the factory one exactly. On a 100 kΩ part this factor leaves a
    // difference of 0.00001 Ω, which counts as being back, and the stored edit is removed.
    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", factoryRa * (1.0 + 1e-10)));
    EXPECT_FALSE (amp.edits().contains (amp.models()[0].id, "ch0.s0.ra"));
    EXPECT_FALSE (partOf (amp.describeCircuit(), "ch0.s0.ra").changed);
    // The edit of rk is still there, so the module as a whole remains edited until that part is
    // reset too.
    EXPECT_TRUE (amp.hasEdits());

    amp.resetPart ("ch0.s0.rk");
    EXPECT_FALSE (amp.hasEdits());
    EXPECT_TRUE (amp.edits().empty());
    // The whole model is compared, so a leftover in a part that was not looked at above would be
    // found as well.
    EXPECT_TRUE (amp.editedModelList()[0] == amp.models()[0]);
}

TEST (AmpCircuitEditing, EditsBelongToTheirModel)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    const auto firstId = amp.models()[0].id;

    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", 150000.0));
    rig.set ("model", 1.0f);
    // hasEdits speaks for the selected model only. The edit made a moment ago is still stored
    // under the first model's id.
    EXPECT_FALSE (amp.hasEdits());
    ASSERT_TRUE (amp.setPart ("psu.sag", 0.5));
    amp.resetAllParts();
    EXPECT_FALSE (amp.hasEdits());
    EXPECT_TRUE (amp.edits().contains (firstId, "ch0.s0.ra")); // other models keep theirs

    rig.set ("model", 0.0f);
    EXPECT_TRUE (amp.hasEdits());
    EXPECT_TRUE (partOf (amp.describeCircuit(), "ch0.s0.ra").changed);

    // A new built amplifier drops the edits of the previous one.
    rig.set ("model", (float) amp.customModelIndex());
    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", 150000.0));
    // Only edits under the custom model's id are dropped, since they described parts of the
    // amplifier being replaced. The first model's edit survives, as checked below.
    amp.setCustomModel (amp.models()[1]);
    EXPECT_FALSE (amp.hasEdits());
    EXPECT_TRUE (amp.edits().contains (firstId, "ch0.s0.ra"));
}

TEST (AmpCircuitEditing, StoredEditsAreReappliedAsFarAsTheyFit)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    const int single = modelWithChannels (amp, 1);
    ASSERT_GE (single, 0);
    const auto& model = amp.models()[(size_t) single];
    const auto factorySag = model.powerAmp.sagAmount;

    // The container takes any id and value without checking; whether an edit fits is decided when
    // the module applies it. That is why 5.0 can be stored here although setPart would refuse it.
    CircuitEdits edits;
    edits.set (model.id, "ch2.s0.ra", 150000.0);        // a channel the model does not have
    edits.set (model.id, "ch0.s0.ra", 5.0);             // out of range now
    edits.set (model.id, "ch0.s99.ra", 150000.0);       // no such part
    // The value is picked to differ from the factory one whatever that is: a factory sag of 0.6
    // gives 0.25, one of 0.3 gives 0.75. An equal value would leave nothing to see in the edited
    // model.
    edits.set (model.id, "psu.sag", factorySag > 0.5 ? 0.25 : 0.75); // shared part: set on the first channel that has it
    edits.set ("a-model-of-a-later-version", "ch0.s0.ra", 150000.0);
    amp.setEdits (edits);

    // Of the four edits under this model's id only the sag fits, so the expected model is the
    // factory one with that single field changed.
    auto expected = model;
    expected.powerAmp.sagAmount = factorySag > 0.5 ? 0.25 : 0.75;
    EXPECT_TRUE (amp.editedModelList()[(size_t) single] == expected);
    EXPECT_TRUE (amp.edits() == edits); // skipped edits stay stored

    rig.set ("model", (float) single);
    EXPECT_TRUE (amp.hasEdits());
}

TEST (AmpCircuitEditing, EqualEditsCauseNoRebuild)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", 150000.0));
    ASSERT_TRUE (amp.setPart ("ch0.s0.rk", 2200.0));
    // Building first brings the engine level with the edits, so any later step of the engine
    // counter must come from setEdits.
    amp.rebuildNow();
    const auto engines = amp.engineGenerationCount();
    const auto generation = amp.editGenerationCount();

    CircuitEdits copy;
    // The edits travel through JSON text and back. The numbers must return exactly, or the copy
    // would differ from the stored edits and count as a change.
    copy.fromVar (juce::JSON::parse (juce::JSON::toString (amp.edits().toVar())));
    amp.setEdits (copy);
    EXPECT_EQ (amp.editGenerationCount(), generation);
    // This call would act on a pending change. The engine counter standing still shows that there
    // was none.
    amp.messageThreadUpdate();
    EXPECT_EQ (amp.engineGenerationCount(), engines);

    // The same edits in another order are another map.
    CircuitEdits reordered;
    // The two parts are entered in the reverse order of the setPart calls above. Order takes part
    // in the comparison, so the generation advances although ids and values are the same.
    reordered.set (amp.models()[0].id, "ch0.s0.rk", 2200.0);
    reordered.set (amp.models()[0].id, "ch0.s0.ra", 150000.0);
    amp.setEdits (reordered);
    EXPECT_GT (amp.editGenerationCount(), generation);
}

TEST (AmpCircuitEditing, FactoryCompareSwitchesOnceAndKeepsTheEdits)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", 150000.0));
    amp.rebuildNow();
    ASSERT_TRUE (amp.publishedEngine()->editsActive);
    const auto generation = amp.editGenerationCount();

    amp.setFactoryCompare (true);
    // Repeating the state that is already set is not a change, so the two calls raise the
    // generation by one, not by two.
    amp.setFactoryCompare (true);
    EXPECT_EQ (amp.editGenerationCount(), generation + 1);
    EXPECT_TRUE (amp.isFactoryCompare());

    // Let the audio thread retire the previous engine, then build the factory one.
    std::vector<float> x (512, 0.0f);
    rig.run (x);
    amp.rebuildNow();
    EXPECT_FALSE (amp.publishedEngine()->editsActive);
    // The comparison changes what plays, not what is shown: the schematic still gives the edited
    // value while the factory engine sounds.
    EXPECT_EQ (partOf (amp.describeCircuit(), "ch0.s0.ra").value, 150000.0);
    EXPECT_TRUE (amp.hasEdits());
}

// With the coupled power stage playing, the supply shows its parts and they are heard.
TEST (AmpCircuitEditing, CoupledPowerStageShowsAndPlaysTheSupplyParts)
{
    // The powerEngine parameter takes a position in this list, so the id is turned into an index
    // first.
    const auto& backends = powerStageBackends();
    int coupled = -1;
    for (size_t i = 0; i < backends.size(); ++i)
        if (backends[i].id == "coupled")
            coupled = (int) i;
    ASSERT_GE (coupled, 0);

    test::AmpRig rig, reference;
    // Both rigs get the same settings, so a difference in sound can only come from the parts
    // edited later. Preparing after the parameters are set makes the engine start with the chosen
    // power stage.
    for (auto* r : { &rig, &reference })
    {
        r->set ("powerEngine", (float) coupled);
        r->set ("gain", 9.0f);
        r->set ("master", 9.0f);
        r->amp->prepare (r->sampleRate, r->blockSize);
    }
    ASSERT_EQ (rig.amp->powerEngineId(), "coupled");

    auto& amp = *rig.amp;
    const auto d = amp.describeCircuit();
    ASSERT_TRUE (d.findPart ("psu.rw") != nullptr);
    ASSERT_TRUE (d.findPart ("psu.c1") != nullptr);
    // The sag part is still listed with this power stage but can't be edited.
    EXPECT_FALSE (partOf (d, "psu.sag").editable);
    EXPECT_EQ (partOf (d, "psu.rw").value, partOf (d, "psu.rw").factoryValue);

    ASSERT_TRUE (amp.setPart ("psu.rw", 400.0));
    ASSERT_TRUE (amp.setPart ("psu.c1", 8e-6));
    EXPECT_EQ (amp.editedModelList()[0].windingOhms, 400.0);
    EXPECT_TRUE (partOf (amp.describeCircuit(), "psu.rw").changed);

    // Preparing again builds the edited supply into the engine before anything is rendered; the
    // reference keeps the factory parts.
    amp.prepare (rig.sampleRate, rig.blockSize);
    const auto input = test::pluck (24000, 0, 0.8f);
    const auto sagging = rig.render (input);
    const auto stiff = reference.render (input);
    // Mean absolute difference per sample. Over 24000 samples the sum has to exceed 0.24 to pass
    // the limit of 1e-5.
    double difference = 0.0;
    for (size_t i = 0; i < sagging.size(); ++i)
        difference += std::abs ((double) sagging[i] - stiff[i]);
    EXPECT_GT (difference / (double) sagging.size(), 1e-5);
}

// Renders a plucked note from a freshly prepared engine.
std::vector<float> renderFresh (test::AmpRig& rig)
{
    // Every render starts from a newly prepared state. Without this, tails and charges left by an
    // earlier note would break the sample-exact comparisons made with the results.
    rig.amp->prepare (rig.sampleRate, rig.blockSize);
    return rig.render (test::pluck (9600, 0, 0.4f));
}

TEST (AmpCircuitEditing, AnEditIsHeardAndResetRestoresTheFactorySound)
{
    test::AmpRig edited, factory;
    edited.set ("gain", 7.0f);
    factory.set ("gain", 7.0f);
    const auto reference = renderFresh (factory);

    ASSERT_TRUE (edited.amp->setPart ("ch0.s0.ra", 33000.0));
    ASSERT_TRUE (edited.amp->setPart ("ch0.s0.tube", 3.0)); // 12AU7
    // Two edits, one build: parts can be changed in a row and the engine built once afterwards.
    edited.amp->rebuildNow();
    const auto changed = renderFresh (edited);
    double difference = 0.0;
    for (size_t i = 0; i < changed.size(); ++i)
        difference += std::abs ((double) changed[i] - reference[i]);
    EXPECT_GT (difference / (double) changed.size(), 1e-4);
    EXPECT_LT (test::rms (changed), test::rms (reference)); // less gain

    // Factory compare plays the factory circuit, sample for sample.
    edited.amp->setFactoryCompare (true);
    EXPECT_EQ (renderFresh (edited), reference);
    // The comparison is switched off before the reset. Otherwise the factory sound below would
    // prove nothing about resetAllParts.
    edited.amp->setFactoryCompare (false);

    edited.amp->resetAllParts();
    EXPECT_EQ (renderFresh (edited), reference);
}

TEST (AmpCircuitEditing, SwitchingToTheFactoryCircuitCostsTheAudioThreadNothing)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    ASSERT_TRUE (amp.setPart ("ch0.s0.ra", 68000.0));
    amp.rebuildNow();
    auto x = test::pluck (2048, 0, 0.4f);
    // Audio runs once before counting starts, so that work done only for the first blocks is not
    // charged to the switch.
    rig.run (x);

    size_t allocations = 0;
    // The sequence covers both directions, edited to factory and back.
    for (const bool on : { true, false, true })
    {
        amp.setFactoryCompare (on);
        amp.rebuildNow(); // builds on the message thread
        // The buffer is created before the counting scope opens, because its own memory would be
        // counted otherwise.
        auto y = test::pluck (2048, 0, 0.4f);
        test::AllocationScope scope;
        rig.run (y);
        allocations += scope.allocations();
        for (const auto v : y)
            ASSERT_TRUE (std::isfinite (v));
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (AmpCircuitEditing, ProbesReportEverySectionOfTheSchematic)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;
    rig.set ("gain", 8.0f);
    EXPECT_TRUE (amp.probeLevels().empty()); // nothing gathered yet

    amp.setProbing (true);
    auto loud = test::sine (4800, 220.0, 0.5f);
    size_t allocations = 0;
    {
        test::AllocationScope scope;
        rig.run (loud);
        allocations = scope.allocations();
    }
    EXPECT_EQ (allocations, 0u);

    const auto levels = amp.probeLevels();
    ASSERT_FALSE (levels.empty());
    // Each section drawn in the schematic needs a level under the same id, so a new kind of
    // section also needs a probe.
    for (const auto& section : amp.describeCircuit().sections)
        EXPECT_EQ (levels.count (section.id), 1u) << section.id;
    for (const auto& [id, level] : levels)
    {
        EXPECT_GE (level.level, 0.0f) << id;
        EXPECT_LE (level.level, 1.0f) << id;
        EXPECT_GE (level.drive, 0.0f) << id;
        EXPECT_LE (level.drive, 1.0f) << id;
    }
    EXPECT_GT (levels.at ("pa").level, 0.0f);
    EXPECT_GT (levels.at ("ch0.s0").level, 0.0f);

    // A second call without audio in between has nothing new.
    EXPECT_TRUE (amp.probeLevels().empty());

    // A hundredth of the loud amplitude, 40 dB less. The level has to fall, while the drive may
    // also stay equal, since both can sit at the same end of the 0 to 1 range.
    auto quiet = test::sine (4800, 220.0, 0.005f);
    rig.run (quiet);
    const auto softer = amp.probeLevels();
    ASSERT_FALSE (softer.empty());
    EXPECT_LT (softer.at ("ch0.s0").level, levels.at ("ch0.s0").level);
    EXPECT_LE (softer.at ("ch0.s0").drive, levels.at ("ch0.s0").drive);

    // Off: the chain gathers nothing more.
    amp.setProbing (false);
    rig.run (loud);
    EXPECT_TRUE (amp.probeLevels().empty());
}

TEST (AmpCircuitEditing, ProbingDoesNotChangeTheSound)
{
    test::AmpRig plain, probed;
    plain.set ("gain", 8.0f);
    probed.set ("gain", 8.0f);
    probed.amp->setProbing (true);
    const auto input = test::pluck (9600, 0, 0.4f);
    // The comparison is exact: gathering probes may read the signal but not alter a single sample.
    EXPECT_EQ (probed.render (input), plain.render (input));
}

// The audio thread plays and gathers probes while the message thread edits parts,
// switches the factory comparison and probing, rebuilds and reads the probes.
TEST (AmpCircuitEditingStress, EditsAndProbesAgainstTheAudioThread)
{
    test::AmpRig rig;
    rig.set ("gain", 7.0f);
    rig.amp->setProbing (true);
    test::AmpAudioThread audio (*rig.amp);

    int reports = 0;
    // The actions repeat at periods of 9, 13 and 17 steps, which share no factor, so they keep
    // meeting in new combinations. Since 17 is odd, the parity alternates: probing goes off at
    // step 3, on at 20 and off again at 37. The part value runs from 47000 to 96000 and starts
    // over every 50 steps.
    for (int step = 0; step < 120; ++step)
    {
        (void) rig.amp->setPart ("ch0.s0.ra", 47000.0 + 1000.0 * (step % 50));
        if (step % 9 == 0)
            rig.amp->resetAllParts();
        rig.amp->setFactoryCompare (step % 13 == 5);
        if (step % 17 == 3)
            rig.amp->setProbing (step % 2 == 0);
        rig.amp->rebuildNow();
        reports += rig.amp->probeLevels().empty() ? 0 : 1;
        (void) rig.amp->describeCircuit();
        // The pause gives the audio thread time to play blocks with the new engine before the next
        // change.
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    // The thread is stopped before its counters are read, so they are final when checked.
    audio.stop();
    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_GT (reports, 0);
    EXPECT_EQ (audio.unclean.load(), -1);
    EXPECT_EQ (rig.amp->outputGuardCount(), 0);
}

} // namespace
} // namespace quarn::ampsim
