/*
 * Checks what the circuit builder gets from its two domains, amp and pedal: which document, undo
 * history, node types and folders they use, and which circuits they offer to start from. The first
 * test covers the arithmetic that turns a flat list index into a model and a channel, using models
 * without circuits. The fixture tests then take a starting point through a real processor: load it
 * into the document, validate it and play it in the rig. The last test removes the amplifier and
 * expects the domain to offer nothing and to refuse to play without side effects.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/RigPool.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpModel.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/BuilderDomain.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
// Fills in names and channels only. That is enough for the starting points, which are tested here
// by count, order and name. Channel names count from 1.
AmpModel modelWithChannels (const juce::String& name, int channels)
{
    AmpModel model;
    model.name = name;
    for (int c = 0; c < channels; ++c)
    {
        AmpModel::Channel channel;
        channel.name = "Channel " + juce::String (c + 1);
        model.channels.push_back (channel);
    }
    return model;
}

TEST (AmpStartingPoints, EveryChannelOfEveryModelBeforeTheBuiltOne)
{
    // Models of 1, 2 and 3 channels, then the built one (never offered).
    const std::vector<AmpModel> models { modelWithChannels ("One", 1), modelWithChannels ("Two", 2),
                                         modelWithChannels ("Three", 3), modelWithChannels ("Built", 1) };
    // The second argument is the index of the built model, so models 0 to 2 are offered: 1 + 2 + 3
    // = 6 entries. The first model takes entry 0, the second entries 1 and 2, and the third
    // entries 3 to 5.
    const auto points = ampStartingPoints (models, 3);
    ASSERT_EQ (points.size(), 6u);
    // The channel name is expected in its translated form, while the model name stays as it is.
    EXPECT_EQ (points[0].name, "One / " + TRANS ("Channel 1"));
    EXPECT_EQ (points[2].name, "Two / " + TRANS ("Channel 2"));
    EXPECT_EQ (points[5].name, "Three / " + TRANS ("Channel 3"));

    // The way back from a list entry to model and channel, both counted from 0. Entry 3 skips the
    // 1 + 2 channels of the first two models and lands on the third model's first channel. Entries
    // 6 and -1 lie just outside the list and give no place.
    const std::pair<int, std::optional<AmpStartingPlace>> places[] {
        { 0, AmpStartingPlace { 0, 0 } }, { 1, AmpStartingPlace { 1, 0 } }, { 2, AmpStartingPlace { 1, 1 } },
        { 3, AmpStartingPlace { 2, 0 } }, { 5, AmpStartingPlace { 2, 2 } }, { 6, std::nullopt },
        { -1, std::nullopt },
    };
    for (const auto& [index, expected] : places)
        EXPECT_EQ (ampStartingPlace (models, 3, index), expected) << index;

    // A custom index past the list, or below it, is held to the list.
    EXPECT_EQ (ampStartingPoints (models, 99).size(), 7u);
    // An index of -1 is held to 0, which leaves no model in front of it. The 99 above is held to
    // the four models, so the last one's channel is counted too: 6 + 1 = 7.
    EXPECT_TRUE (ampStartingPoints (models, -1).empty());
}

struct BuilderDomainTest : ::testing::Test
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    // Bound while the fixture is constructed, so it has to stay declared after the processor. The
    // rig must contain an amp, as the cast is dereferenced directly.
    AmpModule& amp = *dynamic_cast<AmpModule*> (processor.rigChain().findModule ("amp"));
};

TEST_F (BuilderDomainTest, TheTwoDomainsDifferByTheirTable)
{
    const auto amps = makeAmpDomain (processor);
    const auto pedals = makePedalDomain (processor);

    // Addresses are compared, not contents: a domain has to work on the processor's own document
    // and undo history, as edits to a copy would never reach the rig.
    EXPECT_EQ (&amps->document(), &processor.ampCircuit());
    EXPECT_EQ (&amps->undoManager(), &processor.ampCircuitUndoManager());
    EXPECT_EQ (&amps->nodeTypes(), &ampCircuitCatalogue());
    EXPECT_EQ (amps->backgroundAsset(), "builder-background/amp");
    EXPECT_EQ (amps->fileExtension(), ".quarnamp");
    EXPECT_EQ (amps->userFolder(), AmpSimProcessor::ampFolder());
    EXPECT_TRUE (amps->openTooltip().contains (".quarnamp"));
    EXPECT_TRUE (amps->saveTooltip().contains (".quarnamp"));
    EXPECT_EQ (amps->playTooltip(), "Play this amp in Quarn Rig");

    EXPECT_EQ (&pedals->document(), &processor.pedalCircuit());
    EXPECT_EQ (&pedals->undoManager(), &processor.pedalCircuitUndoManager());
    EXPECT_EQ (&pedals->nodeTypes(), &pedalNodeTypes());
    EXPECT_EQ (pedals->backgroundAsset(), "builder-background/fx");
    EXPECT_EQ (pedals->fileExtension(), ".quarnpedal");
    EXPECT_EQ (pedals->userFolder(), AmpSimProcessor::pedalFolder());
    EXPECT_TRUE (pedals->openTooltip().contains (".quarnpedal"));
    EXPECT_TRUE (pedals->saveTooltip().contains (".quarnpedal"));
    EXPECT_EQ (pedals->playTooltip(), "Play this pedal in Quarn Rig");

    // Both start valid; their starting points are the rig's.
    EXPECT_TRUE (amps->validate().empty());
    EXPECT_TRUE (pedals->validate().empty());
    juce::StringArray templates;
    for (const auto& point : pedals->startingPoints())
        templates.add (point.name);
    // The template names must come in the same order too, because starting points are chosen by
    // index.
    EXPECT_EQ (templates, pedalTemplateNames());
}

TEST_F (BuilderDomainTest, AmpStartingPointsLeaveOutTheBuiltModelEvenWhenItPlays)
{
    // Makes the built model the playing one, the case in which it could most easily slip into the
    // list.
    auto* model = processor.valueTreeState().getParameter (amp.modelParameterId());
    model->setValueNotifyingHost (model->convertTo0to1 ((float) amp.customModelIndex()));

    const auto domain = makeAmpDomain (processor);
    const auto points = domain->startingPoints();
    // Counts the expected entries from the models themselves, so the test holds for any set of
    // factory amps.
    size_t channels = 0;
    for (int i = 0; i < amp.customModelIndex(); ++i)
        channels += amp.models()[(size_t) i].channels.size();
    ASSERT_EQ (points.size(), channels);
    for (const auto& point : points)
        EXPECT_FALSE (point.name.startsWith (amp.models().back().name + " / ")) << point.name;

    // The second entry: the second channel of the first model, or the next model.
    const auto place = ampStartingPlace (amp.models(), amp.customModelIndex(), 1).value();
    const auto& chosen = amp.models()[(size_t) place.model];
    // The document's name joins model and channel with a space, unlike the " / " of the list
    // entry. Loading leaves no undo step behind.
    domain->loadStartingPoint (1);
    EXPECT_EQ (domain->document().getName(), chosen.name + " " + chosen.channels[(size_t) place.channel].name);
    EXPECT_TRUE (domain->validate().empty());
    EXPECT_FALSE (domain->undoManager().canUndo());

    // An index past the list leaves the document as it was.
    const auto before = domain->document().toJson();
    // The number of entries is the first index past the end.
    domain->loadStartingPoint ((int) points.size());
    EXPECT_EQ (domain->document().toJson(), before);

    // Playing carries the document's name over to the built model, the last in the list.
    ASSERT_TRUE (domain->playInRig());
    EXPECT_EQ (amp.models().back().name, chosen.name + " " + chosen.channels[(size_t) place.channel].name);
}

TEST (AmpDomainWithoutAmplifier, OffersNothingAndRefusesToPlay)
{
    test::CleanSettings clean;
    auto devices = makeRigDevices();
    // The amplifier is taken out before the chain is built, so the processor never has one.
    std::erase_if (devices, [] (const auto& d) { return dynamic_cast<AmpModule*> (d.get()) != nullptr; });
    AmpSimProcessor processor (std::make_unique<RigChain> (std::move (devices)));

    const auto domain = makeAmpDomain (processor);
    EXPECT_TRUE (domain->startingPoints().empty());

    const auto before = domain->document().toJson();
    domain->loadStartingPoint (0);
    EXPECT_EQ (domain->document().toJson(), before);

    const auto played = domain->playInRig();
    ASSERT_FALSE (played);
    EXPECT_EQ (played.message(), "The rig has no amplifier to play the built amp.");
    // The refusal comes before any compile and before the circuit is written into the state, so a
    // failed play leaves no trace.
    EXPECT_EQ (processor.ampCircuitCompiles(), 0);
    EXPECT_FALSE (processor.valueTreeState().state.hasProperty ("ampCircuit"));
}

} // namespace
} // namespace quarn::ampsim
