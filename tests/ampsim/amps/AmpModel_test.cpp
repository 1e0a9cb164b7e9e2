/*
 * Pins the amplifier's model data: the tube tables, the defaults of the model records and the knob
 * tapers. No amplifier is built and no audio is played; the tests call plain functions or
 * default-construct a record and compare the result with literal numbers. A deliberate change to a
 * table entry or a default therefore has to be repeated here. Lookups by name are expected to give
 * a fallback entry, not an error, for an unknown or empty name.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpModel.h"

namespace quarn::ampsim
{
namespace
{
TEST (PowerTubeTable, LooksUpByNameIgnoringCaseWithAliasAndFallback)
{
    const auto& table = powerTubeTable();
    // This has to stop the test on failure: the loop below indexes order by the table's size, and
    // a seventh entry would read past the array.
    ASSERT_EQ (table.size(), 6u);
    const char* order[] = { "6L6GC", "EL34", "EL84", "6V6", "KT88", "KT66" };
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ (table[i].name, order[i]);

    // 5881 is an alias, the lower-case names test that case is ignored, and 2A3 and the empty name
    // have no entry, so they give 6L6GC, the first in the table.
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "5881", "6L6GC" }, { "el34", "EL34" }, { "kt66", "KT66" }, { "6v6", "6V6" },
        { "EL84", "EL84" }, { "2A3", "6L6GC" }, { "", "6L6GC" },
    };
    for (const auto& c : cases)
    {
        const auto& spec = powerTubeSpec (c.name);
        EXPECT_EQ (spec.name, c.expected) << c.name;
        // Compares addresses, so the lookup must return a reference into the table itself; an
        // equal copy would fail.
        EXPECT_EQ (&spec, &*std::find_if (table.begin(), table.end(), [&] (auto& s) { return s.name == c.expected; }));
    }

    const auto& el84 = powerTubeSpec ("EL84");
    EXPECT_DOUBLE_EQ (el84.mu, 19.0);
    EXPECT_DOUBLE_EQ (el84.kp, 200.0);
    EXPECT_DOUBLE_EQ (el84.coupledKg1, 670.0);
    EXPECT_FALSE (el84.measuredCurves);
    const auto& sixV6 = powerTubeSpec ("6V6");
    EXPECT_DOUBLE_EQ (sixV6.kp, 41.16);
    EXPECT_DOUBLE_EQ (sixV6.kvb, 12.7);
    EXPECT_DOUBLE_EQ (powerTubeSpec ("KT88").plateLoadOhms, 2500.0);
    EXPECT_DOUBLE_EQ (powerTubeSpec ("EL34").screenResistorOhms, 1000.0);
}

TEST (PreampTubeTable, MatchesNamesAndAliasesAndFallsBackTo12AX7)
{
    // A default-constructed record already holds the 12AX7's values, which makes it the reference
    // for both the named lookup and the fallback below.
    const TubeConstants twelveAX7 {};
    EXPECT_DOUBLE_EQ (twelveAX7.mu, 100.0);
    EXPECT_DOUBLE_EQ (twelveAX7.kp, 600.0);
    EXPECT_DOUBLE_EQ (twelveAX7.cgp, 1.7e-12);

    // Tubes appear under two names each, and mu tells them apart: 12at7 and ECC81 must both give
    // 60. Only the EF86 and its alias 6267 are pentodes.
    const struct
    {
        const char* name;
        double mu;
        bool pentode;
    } cases[] = {
        { "12at7", 60.0, false }, { "ECC81", 60.0, false }, { "12AY7", 44.0, false }, { "6072", 44.0, false },
        { "ecc82", 21.5, false }, { "12AU7", 21.5, false }, { "EF86", 38.0, true }, { "6267", 38.0, true },
        { "12AX7", 100.0, false }, { "ECC83", 100.0, false }, { "", 100.0, false },
    };
    for (const auto& c : cases)
    {
        const auto t = preampTubeConstants (c.name);
        EXPECT_DOUBLE_EQ (t.mu, c.mu) << c.name;
        EXPECT_EQ (t.pentode, c.pentode) << c.name;
    }

    EXPECT_EQ (preampTubeConstants ("12AX7"), twelveAX7);
    EXPECT_EQ (preampTubeConstants ("unknown"), twelveAX7);

    const auto ef86 = preampTubeConstants ("ef86");
    EXPECT_DOUBLE_EQ (ef86.kg2, 4044.0);
    EXPECT_DOUBLE_EQ (ef86.kvb, 12.7);
    EXPECT_DOUBLE_EQ (ef86.cgp, 0.05e-12);
    EXPECT_DOUBLE_EQ (preampTubeConstants ("12AT7").cgk, 2.5e-12);
}

TEST (AmpModelRecord, DefaultsAreTheDocumentedValues)
{
    const AmpModel m;
    EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, 2);
    EXPECT_FALSE (m.powerAmp.hasPowerTube);
    EXPECT_FALSE (m.powerAmp.hasInverterDesign);
    EXPECT_EQ (m.outputImpedanceRatio, 0.0);
    EXPECT_EQ (m.faceKnob, "knob/chicken-head-black");
    EXPECT_EQ (m.faceLamp, "lamp/jewel-red");
    EXPECT_EQ (m.faceSwitch, "switch/toggle-chrome");
    // The packed order is alpha, red, green, blue: ff is opaque, followed by e8, e8 and ea.
    EXPECT_EQ (m.labelColour.getARGB(), 0xffe8e8eau);
    EXPECT_EQ (m.gainTaper, Taper::audio);
    EXPECT_EQ (m.origin, AmpModel::Origin::schematic);
    EXPECT_TRUE (m.controls.master);
    EXPECT_FALSE (m.controls.resonance);
    EXPECT_FALSE (m.controls.rectifier);
    EXPECT_EQ (m.inverterNetwork, (InputNetwork { 0.0, 0.0, 1000000.0, 0.0 }));
    EXPECT_DOUBLE_EQ (m.powerAmp.driverGain, 20.0);
    EXPECT_DOUBLE_EQ (m.powerAmp.powerShiftReleaseMs, 60.0);
    EXPECT_DOUBLE_EQ (m.powerAmp.tubes.screenVolts, 440.0);
    EXPECT_DOUBLE_EQ (m.powerAmp.inverter.tailResistorOhms, 47000.0);
    EXPECT_EQ (m.powerAmp.inverter.tube, TubeConstants {});

    const AmpModel::Channel ch;
    // -1 lies outside the stage indices, so an unset position cannot be mistaken for stage 0.
    EXPECT_EQ (ch.secondGainAfterStage, -1);
    EXPECT_EQ (ch.toneStackAfterStage, -1);
    EXPECT_TRUE (ch.hasToneStack);
    EXPECT_FALSE (ch.toneNetwork.has_value());
    EXPECT_EQ (ch.toneStack, (ToneStackValues { 250e3, 1e6, 25e3, 56e3, 250e-12, 20e-9, 20e-9 }));

    const AmpModel::Stage s;
    EXPECT_TRUE (s.cathodeBypassed);
    EXPECT_DOUBLE_EQ (s.cathodeResistorOhms, 1500.0);
    EXPECT_DOUBLE_EQ (s.cathodeBypassFarads, 22e-6);
    EXPECT_DOUBLE_EQ (s.gridLeakOhms, 1e6);
    EXPECT_DOUBLE_EQ (s.biasShiftReleaseMs, 80.0);
    EXPECT_FALSE (s.intoGainPot);

    // The simulation values of a stage form one comparable record.
    AmpModel::Stage other = s;
    // inputGain is not part of parameters(), so stages that differ only in it still compare equal.
    other.inputGain = 3.0;
    EXPECT_EQ (other.parameters(), s.parameters());
    // inputGain is still 3 here, but as it does not count, the difference can come only from
    // millerHz.
    other.millerHz = 5000.0;
    EXPECT_NE (other.parameters(), s.parameters());
}

TEST (Taper, LawsOnClampedPositions)
{
    // Positions are clamped to 0..1 first, so 1.7 acts as 1 and -2 as 0. Reverse audio mirrors the
    // audio law: halfway it gives 1 - 0.1 = 0.9. The switched law turns on at exactly 0.5, and a
    // NaN position must give 0 instead of spreading into the result.
    const struct
    {
        Taper taper;
        float position;
        float expected;
    } cases[] = {
        { Taper::linear, 0.3f, 0.3f },
        { Taper::linear, 1.7f, 1.0f },
        { Taper::audio, 0.0f, 0.0f },
        { Taper::audio, 0.5f, 0.1f },  // (9 - 1) / 80
        { Taper::audio, 1.0f, 1.0f },
        { Taper::audio, -2.0f, 0.0f },
        { Taper::reverseAudio, 0.5f, 0.9f },
        { Taper::reverseAudio, 1.0f, 1.0f },
        { Taper::switched, 0.49f, 0.0f },
        { Taper::switched, 0.5f, 1.0f },
        { static_cast<Taper> (7), 0.5f, 0.1f }, // unknown laws act as audio
        { Taper::linear, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    // The tolerance covers float rounding, as values like 0.1 have no exact float. The law is
    // printed as a number, which also works for the value 7.
    for (const auto& c : cases)
        EXPECT_NEAR (applyTaper (c.taper, c.position), c.expected, 1e-6f) << static_cast<int> (c.taper) << " " << c.position;
}
} // namespace
} // namespace quarn::ampsim
