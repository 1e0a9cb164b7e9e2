/*
 * Checks the list of power stage backends and the settings that feed a backend. The registry tests
 * look entries up by id, register new ones and create backends from them; the list is shared by
 * the whole process and nothing here removes an entry, so sizes are compared with a count taken
 * just before. The settings tests follow a model and channel into a settings record, then from its
 * rectifier fields to a type number and the supply values for that type.
 */
#include "ampsim/amps/LegacyPowerStage.h"
#include "ampsim/amps/PowerStage.h"

#include <gtest/gtest.h>

using namespace quarn::ampsim;

TEST (PowerStageRegistry, ClassicEntryComesFirst)
{
    const auto& entries = powerStageBackends();
    ASSERT_FALSE (entries.empty());
    EXPECT_EQ (entries[0].id, "legacy");
    EXPECT_EQ (entries[0].displayName, "Classic");
    EXPECT_EQ (entries[0].flag, 1);

    auto backend = entries[0].create();
    ASSERT_NE (backend, nullptr);
    // The dynamic_cast gives null for an unrelated class, which proves that the entry builds this
    // type and not just some backend.
    EXPECT_NE (dynamic_cast<LegacyPowerStage*> (backend.get()), nullptr);
    EXPECT_FALSE (backend->usesSpeakerLoad());
}

TEST (PowerStageRegistry, LookupIsCaseSensitive)
{
    ASSERT_NE (findPowerStageBackend ("legacy"), nullptr);
    EXPECT_EQ (findPowerStageBackend ("Legacy"), nullptr);
    EXPECT_EQ (findPowerStageBackend (""), nullptr);
}

TEST (PowerStageRegistry, FirstRegistrationOfAnIdWins)
{
    const auto before = powerStageBackends().size();

    EXPECT_FALSE (registerPowerStageBackend ({ "legacy", 1, "Other", [] { return std::unique_ptr<PowerStageBackend> (std::make_unique<LegacyPowerStage>()); } }));
    EXPECT_EQ (powerStageBackends().size(), before);
    EXPECT_EQ (findPowerStageBackend ("legacy")->displayName, "Classic");

    // A new id goes to the back, so entry 0 is still the classic one. The entry stays in the list
    // for tests that run later.
    EXPECT_TRUE (registerPowerStageBackend ({ "test-appended", 1, "Appended", [] { return std::unique_ptr<PowerStageBackend> (std::make_unique<LegacyPowerStage>()); } }));
    ASSERT_EQ (powerStageBackends().size(), before + 1);
    EXPECT_EQ (powerStageBackends().back().id, "test-appended");
    EXPECT_EQ (powerStageBackends()[0].id, "legacy");
}

TEST (PowerStageRegistry, EntryWithoutCreateFunctionIsRefusedAndClassicServes)
{
    const auto before = powerStageBackends().size();

    EXPECT_FALSE (registerPowerStageBackend ({ "test-empty", 1, "Empty", {} }));
    EXPECT_EQ (powerStageBackends().size(), before);
    EXPECT_EQ (findPowerStageBackend ("test-empty"), nullptr);

    for (const auto& entry : powerStageBackends())
        EXPECT_TRUE (static_cast<bool> (entry.create)) << entry.id;

    // Unknown ids and factories that yield nothing fall back to the classic stage.
    registerPowerStageBackend ({ "test-null", 1, "Null", [] { return std::unique_ptr<PowerStageBackend>(); } });
    // The three ids reach the fallback by different routes: the first was refused, the second has
    // a factory that returns null, and the third was never registered.
    for (const char* id : { "test-empty", "test-null", "nothing" })
    {
        auto backend = createPowerStageBackend (id);
        ASSERT_NE (backend, nullptr) << id;
        EXPECT_NE (dynamic_cast<LegacyPowerStage*> (backend.get()), nullptr) << id;
    }
}

TEST (PowerStageSettings, RectifierType)
{
    struct Case
    {
        bool rectifierSwitch;
        bool tubeRectifier;
        const char* name;
        double sag;
        int expected;
    };

    // With rectifierSwitch false the name decides, whatever its letter case: 0 is silicon, 1 GZ34
    // or 5AR4, 2 5U4, 3 5Y3. A name outside these falls back on sag, where 0.25 already gives 1
    // and 0.2499 gives 0. With the switch on, name and sag are ignored: tubeRectifier picks 2 or
    // 0, so "silicon" with true, true still gives 2.
    const Case cases[] = {
        { false, true, "5U4", 0.1, 2 },
        { false, true, "5u4", 0.1, 2 },
        { false, true, "5U4GB", 0.1, 2 },
        { false, true, "gz34", 0.0, 1 },
        { false, true, "5AR4", 0.0, 1 },
        { false, true, "5Y3GT", 0.0, 3 },
        { false, true, "5y3", 0.0, 3 },
        { false, true, "Silicon", 0.5, 0 },
        { true, false, "5U4", 0.5, 0 },
        { true, true, "silicon", 0.0, 2 },
        { false, true, "mystery", 0.25, 1 },
        { false, true, "mystery", 0.2499, 0 },
        { false, true, "", 0.3, 1 },
    };

    for (const auto& c : cases)
    {
        PowerStageSettings s;
        s.rectifierSwitch = c.rectifierSwitch;
        s.tubeRectifier = c.tubeRectifier;
        s.rectifier = c.name;
        s.power.sagAmount = c.sag;
        EXPECT_EQ (s.rectifierType(), c.expected) << c.name << " switch " << c.rectifierSwitch << " sag " << c.sag;
    }
}

TEST (PowerStageSettings, SupplyDefaultsPerRectifier)
{
    // The arrays are indexed by rectifier type, so a new type needs a value in each and a higher
    // loop limit.
    const double winding[] = { 30, 80, 100, 100 };
    const double reservoir[] = { 1e-4, 4e-5, 4e-5, 1.6e-5 };
    const double screen[] = { 5e-5, 2e-5, 2e-5, 2e-5 };

    for (int type = 0; type < 4; ++type)
    {
        const auto s = supplyDefaults (type);
        EXPECT_EQ (s.rectifierType, type);
        EXPECT_EQ (s.windingOhms, winding[type]);
        EXPECT_EQ (s.reservoirFarads, reservoir[type]);
        EXPECT_EQ (s.screenNodeFarads, screen[type]);
        EXPECT_EQ (s.droppingOhms, 100.0);
        EXPECT_EQ (s.chokeHenry, 0.0);
        EXPECT_EQ (s.preampOhms1, 4700.0);
        EXPECT_EQ (s.preampOhms2, 10000.0);
        EXPECT_EQ (s.preampFarads1, 2.2e-5);
        EXPECT_EQ (s.preampFarads2, 2.2e-5);
        EXPECT_EQ (s.preampAmps1, 0.002);
        EXPECT_EQ (s.preampAmps2, 0.003);
    }

    PowerStageSettings settings;
    settings.rectifier = "silicon";
    EXPECT_EQ (supplyFor (settings).windingOhms, 30.0); // 0 keeps the default
    settings.windingOhms = 55.0;
    settings.reservoirFarads = 2e-4;
    EXPECT_EQ (supplyFor (settings).windingOhms, 55.0);
    EXPECT_EQ (supplyFor (settings).reservoirFarads, 2e-4);
}

TEST (PowerStageSettings, MadeFromModelAndChannel)
{
    AmpModel model;
    model.channels.resize (2);
    model.channels[1].presenceMaxDb = 3.0;
    model.channels[1].feedbackDb = 0.0;
    model.powerAmp.presenceMaxDb = 8.0;
    model.powerAmp.feedbackDb = 6.0;
    model.controls.rectifier = true;
    model.powerTube = "EL34";
    model.rectifier = "GZ34";
    model.windingOhms = 120.0;

    // Channel 0 sets neither presence nor feedback, so the power amp's 8 and 6 dB come through.
    // The tube figures are looked up by the name EL34, and 0.0 as third argument puts the
    // rectifier switch on tube.
    const auto first = makePowerStageSettings (model, 0, 0.0f, {}, false);
    EXPECT_EQ (first.power.presenceMaxDb, 8.0);
    EXPECT_EQ (first.power.feedbackDb, 6.0);
    EXPECT_TRUE (first.tubeRectifier);
    EXPECT_TRUE (first.rectifierSwitch);
    EXPECT_EQ (first.powerTube, "EL34");
    EXPECT_EQ (first.plateResistanceOhms, 15000.0);
    EXPECT_EQ (first.coupledKg2, 1610.0);
    EXPECT_EQ (first.screenResistorOhms, 1000.0);
    EXPECT_EQ (first.rectifier, "GZ34");
    EXPECT_EQ (first.windingOhms, 120.0);

    // Index 5 is past the two channels and lands on the last one. Its feedback of 0.0 counts as a
    // set value and is not replaced by the power amp's 6. The third argument 1.0 selects silicon,
    // so the type is 0 although the model names a GZ34.
    const auto second = makePowerStageSettings (model, 5, 1.0f, { SpeakerLoad {} }, true);
    EXPECT_EQ (second.power.presenceMaxDb, 3.0);
    EXPECT_EQ (second.power.feedbackDb, 0.0);
    EXPECT_FALSE (second.tubeRectifier);
    EXPECT_EQ (second.rectifierType(), 0);
    EXPECT_EQ (second.speakerLoads.size(), 1u);
    EXPECT_TRUE (second.highQuality);

    // An unknown tube name takes the table's first type.
    model.powerTube = "XYZ";
    EXPECT_EQ (makePowerStageSettings (model, 0, 0.0f, {}, false).plateResistanceOhms, powerTubeTable().front().plateResistanceOhms);
}
