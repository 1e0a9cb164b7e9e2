/*
 * Checks how an amp model becomes a schematic and how edits on that schematic get back into the
 * model. schematicFor builds sections and parts for one channel; getPartValue and setPartValue
 * reach parts by id, and setPartValue checks the range or choice before it writes. Most tests
 * start from makeModel, adjust it and then look at section ids, part ids or stored fields. The
 * model stores corner frequencies where the schematic shows capacitors, so changing a resistor has
 * to move the frequency as well.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/SchematicBuilder.h"
#include "ampsim/amps/TriodeStage.h"

#include <cmath>
#include <limits>

namespace quarn::ampsim::schematic
{
namespace
{
// Turns a corner frequency into a capacitor and back: C = 1 / (2 pi f R).
constexpr double twoPi = 6.283185307179586;

AmpModel::Stage triode()
{
    return AmpModel::Stage {};
}

AmpModel::Stage pentode()
{
    auto s = triode();
    s.tube = preampTubeConstants ("EF86");
    s.screenResistorOhms = 1.0e6;
    return s;
}

// One channel of two triode stages, a master, no driver stages, no inverter design,
// a named 6L6GC power amp biased by current.
AmpModel makeModel()
{
    AmpModel m;
    m.id = "test";
    m.name = "Test";
    AmpModel::Channel ch;
    ch.name = "Normal";
    ch.stages = { triode(), triode() };
    ch.gainAfterStage = 0;
    m.channels.push_back (ch);
    m.powerTube = "6L6GC";
    // With neither this flag nor a tube name the "pa" section shrinks to its swing. An idle
    // current above 0 means bias by current, so the part "pa.idle" appears in place of "pa.bias".
    m.powerAmp.hasPowerTube = true;
    m.powerAmp.tubes.idleAmps = 0.035;
    return m;
}

juce::StringArray sectionIds (const Description& d)
{
    juce::StringArray ids;
    for (const auto& s : d.sections)
        ids.add (s.id);
    return ids;
}

juce::StringArray partIdsOf (const Description& d, const juce::String& sectionId)
{
    juce::StringArray ids;
    if (const auto* s = d.findSection (sectionId))
        for (auto index : s->parts)
            ids.add (d.parts[(size_t) index].id);
    return ids;
}

juce::String messageOf (const Result<void>& r)
{
    return r ? juce::String() : juce::String::fromUTF8 (r.message().c_str());
}

TEST (Schematic, DefaultsAndAModelWithoutChannels)
{
    const Part part;
    EXPECT_EQ (part.place, Place::none);
    EXPECT_EQ (part.kind, Kind::resistor);
    EXPECT_EQ (part.maximum, 1.0);
    EXPECT_TRUE (part.editable);
    EXPECT_FALSE (part.getter);

    AmpModel empty;
    // With no channel there is nothing to clamp the index to, so the description comes back empty,
    // even for the coupled model.
    const auto d = schematicFor (empty, 0, true);
    EXPECT_TRUE (d.sections.empty());
    EXPECT_TRUE (d.parts.empty());
    EXPECT_EQ (d.width, 0.0f);
    EXPECT_TRUE (d.placements.empty());
}

TEST (Schematic, SectionOrderFollowsTheChannel)
{
    struct Case
    {
        const char* what;
        std::function<void (AmpModel&)> change;
        const char* expected;
    };

    // Each row changes a fresh model and lists the section ids in order. The gain control sits
    // after stage 0, the tone stack after the last stage unless told otherwise, and master and
    // driver stages come between the channel and the inverter.
    const Case cases[] = {
        { "gain after the first stage, tone after the last", [] (AmpModel&) {},
          "in ch0.s0 ch0.gain ch0.s1 ch0.tone master pi pa psu ot load" },
        { "gain and tone after the same stage: gain first", [] (AmpModel& m) { m.channels[0].toneStackAfterStage = 0; },
          "in ch0.s0 ch0.gain ch0.tone ch0.s1 master pi pa psu ot load" },
        { "no tone stack", [] (AmpModel& m) { m.channels[0].hasToneStack = false; },
          "in ch0.s0 ch0.gain ch0.s1 master pi pa psu ot load" },
        { "no master", [] (AmpModel& m) { m.controls.master = false; },
          "in ch0.s0 ch0.gain ch0.s1 ch0.tone pi pa psu ot load" },
        { "driver stages after the master", [] (AmpModel& m) { m.driverStages = { triode(), triode() }; },
          "in ch0.s0 ch0.gain ch0.s1 ch0.tone master drv.s0 drv.s1 pi pa psu ot load" },
    };

    for (const auto& c : cases)
    {
        auto m = makeModel();
        c.change (m);
        EXPECT_EQ (sectionIds (schematicFor (m, 0, false)).joinIntoString (" "), c.expected) << c.what;
    }
}

TEST (Schematic, EveryPartIsListedOnceByItsOwnSection)
{
    auto m = makeModel();
    m.driverStages = { pentode() };
    m.powerAmp.hasInverterDesign = true;
    const auto d = schematicFor (m, 0, true);

    // Counts how often the sections list a part. One is the right number: at 0 no section would
    // show the part, at 2 it would appear twice.
    std::vector<int> listed (d.parts.size(), 0);
    for (const auto& s : d.sections)
        for (auto index : s.parts)
        {
            ASSERT_GE (index, 0);
            ASSERT_LT (index, (int) d.parts.size());
            ++listed[(size_t) index];
            EXPECT_EQ (d.parts[(size_t) index].sectionId, s.id);
        }

    for (size_t i = 0; i < d.parts.size(); ++i)
    {
        EXPECT_EQ (listed[i], 1) << d.parts[i].id;
        // A choice part uses the index as its value, so its range runs from 0 to the count less
        // one: five tubes give 0 to 4. refusals runs parallel to choices, with an empty entry
        // where the choice is allowed.
        if (! d.parts[i].choices.isEmpty())
        {
            EXPECT_EQ (d.parts[i].refusals.size(), d.parts[i].choices.size()) << d.parts[i].id;
            EXPECT_EQ (d.parts[i].minimum, 0.0);
            EXPECT_EQ (d.parts[i].maximum, d.parts[i].choices.size() - 1.0);
        }
    }
}

TEST (Schematic, TubeNumbersAndStageTitles)
{
    auto m = makeModel();
    m.powerAmp.hasInverterDesign = true;
    // Follower headroom above 0 adds a cathode follower. It is named as a second half of the
    // stage's tube, V2b, and takes no number of its own: the inverter is still V3.
    m.channels[0].stages[1].followerHeadroomVolts = 40.0;

    auto d = schematicFor (m, 0, false);
    EXPECT_EQ (d.findSection ("ch0.s0")->title, juce::String::fromUTF8 ("V1 \xc2\xb7 Input stage"));
    EXPECT_EQ (d.findSection ("ch0.s1")->title, juce::String::fromUTF8 ("V2 \xc2\xb7 Gain stage"));
    EXPECT_EQ (d.findSection ("ch0.s1")->subtitle, "With a direct-coupled cathode follower behind it");
    EXPECT_EQ (d.findPart ("ch0.s1.cf")->symbol, "V2b");
    EXPECT_EQ (d.findPart ("pi.tube")->symbol, "V3"); // no driver stages: V<N+1>

    // A driver stage takes V3 and pushes the inverter to V4. The description is built again
    // because it does not follow later changes to the model.
    m.driverStages = { triode() };
    d = schematicFor (m, 0, false);
    EXPECT_EQ (d.findSection ("drv.s0")->title, juce::String::fromUTF8 ("V3 \xc2\xb7 Driver stage"));
    EXPECT_EQ (d.findPart ("pi.tube")->symbol, "V4");
}

TEST (Schematic, InputDividerDecidesBetweenShuntAndGridLeak)
{
    auto m = makeModel();
    auto& s = m.channels[0].stages[1];
    // A divider shows its series and shunt resistors, and the shunt takes the place of the grid
    // leak part.
    s.network.seriesOhms = 470000.0;
    s.network.shuntOhms = 1000000.0;

    auto parts = partIdsOf (schematicFor (m, 0, false), "ch0.s1");
    EXPECT_TRUE (parts.contains ("ch0.s1.net.rs"));
    EXPECT_TRUE (parts.contains ("ch0.s1.net.rp"));
    EXPECT_FALSE (parts.contains ("ch0.s1.rg"));
    EXPECT_FALSE (parts.contains ("ch0.s1.net.cs"));

    // Into the gain pot the shunt part goes and the grid leak returns, although shuntOhms still
    // holds 1 M. The bypass capacitor shows because it now has a value.
    s.intoGainPot = true;
    s.network.seriesBypassFarads = 470e-12;
    parts = partIdsOf (schematicFor (m, 0, false), "ch0.s1");
    EXPECT_TRUE (parts.contains ("ch0.s1.net.rs"));
    EXPECT_TRUE (parts.contains ("ch0.s1.net.cs"));
    EXPECT_TRUE (parts.contains ("ch0.s1.rg"));
    EXPECT_FALSE (parts.contains ("ch0.s1.net.rp"));
}

TEST (Schematic, CathodeResistorKeepsTheCathodeCapacitor)
{
    auto m = makeModel();
    auto& s = m.channels[0].stages[0];
    s.cathodeResistorOhms = 1500.0;
    s.cathodeBypassHz = 100.0;
    // 1 / (1500 * 2 pi * 100) is about 1.06 uF. s refers into m, so it shows what setPartValue
    // writes later.
    const auto farads = getPartValue (m, 0, "ch0.s0.ck");
    EXPECT_NEAR (farads, 1.0 / (1500.0 * twoPi * 100.0), 1e-15);

    ASSERT_TRUE (setPartValue (m, 0, "ch0.s0.rk", 3000.0));
    // Twice the resistance with the same 1.06 uF halves the corner from 100 to 50 Hz.
    EXPECT_NEAR (s.cathodeBypassHz, 50.0, 1e-9);
    EXPECT_NEAR (getPartValue (m, 0, "ch0.s0.ck"), farads, farads * 1e-12);

    // A corner below 20 Hz counts as full bypass; the capacitance is kept in farads.
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s0.rk", 30000.0));
    // 30 k would put the corner at 5 Hz. The frequency is stored as 0, so the capacitance can no
    // longer be worked out from it and has to come from cathodeBypassFarads.
    EXPECT_EQ (s.cathodeBypassHz, 0.0);
    EXPECT_NEAR (s.cathodeBypassFarads, farads, farads * 1e-12);
    EXPECT_NEAR (getPartValue (m, 0, "ch0.s0.ck"), farads, farads * 1e-12);

    // Without the capacitor only the resistor changes.
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s0.ckOn", 0.0));
    EXPECT_FALSE (schematicFor (m, 0, false).findPart ("ch0.s0.ck"));
    const auto before = s;
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s0.rk", 2200.0));
    EXPECT_EQ (s.cathodeResistorOhms, 2200.0);
    EXPECT_EQ (s.cathodeBypassHz, before.cathodeBypassHz);
    EXPECT_EQ (s.cathodeBypassFarads, before.cathodeBypassFarads);
}

TEST (Schematic, GridLeakKeepsTheCouplingCapacitorBeforeIt)
{
    auto m = makeModel();
    auto& first = m.channels[0].stages[0];
    first.couplingHz = 16.0;
    const auto farads = getPartValue (m, 0, "ch0.s0.cc");
    // The capacitor of stage 0 works into the 1 M grid leak of stage 1: 1 / (16 * 2 pi * 1e6) is
    // about 9.95 nF.
    EXPECT_NEAR (farads, 1.0 / (16.0 * twoPi * 1.0e6), 1e-18);

    ASSERT_TRUE (setPartValue (m, 0, "ch0.s1.rg", 2.0e6));
    // Setting the grid leak of stage 1 writes to stage 0 too: 2 M in place of 1 M turns 16 Hz into
    // 8 Hz.
    EXPECT_NEAR (first.couplingHz, 8.0, 1e-12);
    EXPECT_NEAR (getPartValue (m, 0, "ch0.s0.cc"), farads, farads * 1e-12);

    // The first stage of a list has no capacitor before it.
    const auto couplingBefore = first.couplingHz;
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s0.rg", 470000.0));
    EXPECT_EQ (first.couplingHz, couplingBefore);
    EXPECT_EQ (first.gridLeakOhms, 470000.0);
}

// A record with a zero corner or resistor must not show an infinite capacitor.
TEST (Schematic, DerivedCapacitorsStayFiniteAtZeroCorners)
{
    auto m = makeModel();
    m.channels[0].stages[0].couplingHz = 0.0;
    m.channels[0].stages[1].cathodeResistorOhms = 0.0;
    m.channels[0].stages[1].cathodeBypassHz = 100.0;

    for (const auto* id : { "ch0.s0.cc", "ch0.s1.ck" })
        EXPECT_TRUE (std::isfinite (getPartValue (m, 0, id))) << id;

    // Leaving 0 ohms is the delicate step: the capacitor to be kept was worked out with a zero
    // resistor, and a plain division would carry infinity into the stored fields.
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s1.rk", 1500.0));
    EXPECT_TRUE (std::isfinite (m.channels[0].stages[1].cathodeBypassHz));
    EXPECT_TRUE (std::isfinite (m.channels[0].stages[1].cathodeBypassFarads));
}

TEST (Schematic, LastCouplingCapacitorWorksIntoOneMegohm)
{
    auto m = makeModel();
    m.driverStages = { triode() };
    // The driver's grid leak is set to 220 k to show that it does not count: the last capacitor of
    // a channel uses a fixed 1 M, giving about 15.9 nF at 10 Hz.
    m.driverStages[0].gridLeakOhms = 220000.0;
    auto& last = m.channels[0].stages[1];
    last.couplingHz = 10.0;

    EXPECT_NEAR (getPartValue (m, 0, "ch0.s1.cc"), 1.0 / (10.0 * twoPi * 1.0e6), 1e-18);
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s1.cc", 22e-9));
    EXPECT_NEAR (last.couplingHz, 1.0 / (1.0e6 * twoPi * 22e-9), 1e-9);

    const auto d = schematicFor (m, 0, false);
    EXPECT_TRUE (d.findPart ("ch0.s1.cc")->note.contains (juce::String::fromUTF8 ("1 M\xce\xa9"))) << d.findPart ("ch0.s1.cc")->note;
}

TEST (Schematic, PreampTubeChoicesFollowTheSocket)
{
    auto m = makeModel();
    m.channels[0].stages[1] = pentode();

    const auto d = schematicFor (m, 0, false);
    const auto* onPentode = d.findPart ("ch0.s1.tube");
    ASSERT_NE (onPentode, nullptr);
    EXPECT_EQ (onPentode->choices.joinIntoString (","), "12AX7,12AT7,12AY7,12AU7,EF86");
    // The first four are triodes and are refused in a pentode socket; index 4 is the EF86 itself.
    // onPentode points into d, so d has to stay alive while it is used.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (onPentode->refusals[i].isNotEmpty()) << i;
    EXPECT_TRUE (onPentode->refusals[4].isEmpty());
    EXPECT_TRUE (d.findPart ("ch0.s1.rs") != nullptr);
    EXPECT_EQ (getPartValue (m, 0, "ch0.s1.tube"), 4.0);

    const auto refused = setPartValue (m, 0, "ch0.s1.tube", 0.0);
    EXPECT_FALSE (refused);
    // The refusal stored with the choice is also the error message, so the schematic and a failed
    // write say the same.
    EXPECT_EQ (messageOf (refused), onPentode->refusals[0]);
    EXPECT_TRUE (setPartValue (m, 0, "ch0.s1.tube", 4.0));

    EXPECT_FALSE (setPartValue (m, 0, "ch0.s0.tube", 4.0));
    ASSERT_TRUE (setPartValue (m, 0, "ch0.s0.tube", 2.0));
    EXPECT_EQ (m.channels[0].stages[0].tube, preampTubeConstants ("12AY7"));
    EXPECT_EQ (getPartValue (m, 0, "ch0.s0.tube"), 2.0);
}

TEST (Schematic, ChannelIsClampedAndPartIdsNameTheirChannel)
{
    auto m = makeModel();
    m.channels.push_back (m.channels[0]);
    m.channels[1].stages.push_back (triode());

    // There are two channels: 7 lands on channel 1 and -3 on channel 0.
    EXPECT_TRUE (schematicFor (m, 7, false).findSection ("ch1.s2") != nullptr);
    EXPECT_TRUE (schematicFor (m, -3, false).findSection ("ch0.s0") != nullptr);
    EXPECT_TRUE (schematicFor (m, -3, false).findSection ("ch1.s0") == nullptr);

    struct Case
    {
        const char* id;
        int channel;
    };
    // channelOfPartId sees the id and no model, so 12 comes back unclamped. "ch" without digits
    // gives 0, and ids of shared parts such as "gain.pot" give -1.
    const Case cases[] = { { "ch1.s0.ra", 1 }, { "ch0.nfb", 0 }, { "ch12.tone.r1", 12 }, { "ch.x", 0 }, { "gain.pot", -1 },
                           { "drv.s0.vb", -1 }, { "pi.ra", -1 }, { "psu.rect", -1 }, { "", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (channelOfPartId (c.id), c.channel) << c.id;
}

TEST (Schematic, SetPartValueRefusesWithTheMessageAndKeepsTheModel)
{
    const auto original = makeModel();

    struct Case
    {
        const char* id;
        double value;
        int code;
        const char* message;
    };
    // Range limits are inclusive, so 100001 fails while 100000 passes further down. Choice values
    // are rounded first: 4.6 becomes 5 and -0.6 becomes -1, both outside the list of five. NaN and
    // infinity get their own message in place of the range text. The micro sign is split from the
    // F by a string break, because F would be read as another hex digit.
    const Case cases[] = {
        { "ch0.s0.rk", 50.0, ErrorCode::invalidInput, "Rk must be between 100 \xce\xa9 and 100 k\xce\xa9" },
        { "ch0.s0.rk", 100001.0, ErrorCode::invalidInput, "Rk must be between 100 \xce\xa9 and 100 k\xce\xa9" },
        { "ch0.s0.cc", 2e-6, ErrorCode::invalidInput, "Cc must be between 100 pF and 1 \xc2\xb5""F" },
        { "pa.vb", 1000.0, ErrorCode::invalidInput, "B+ must be between 200 V and 600 V" },
        { "psu.sag", -0.1, ErrorCode::invalidInput, "Sag must be between 0,00 and 1,00" },
        { "ch0.s0.rk", std::numeric_limits<double>::quiet_NaN(), ErrorCode::invalidInput, "Not a number" },
        { "ch0.s0.rk", std::numeric_limits<double>::infinity(), ErrorCode::invalidInput, "Not a number" },
        { "psu.rect", 4.6, ErrorCode::invalidInput, "No such choice" },
        { "psu.rect", -0.6, ErrorCode::invalidInput, "No such choice" },
        { "ch0.s9.ra", 1000.0, ErrorCode::notFound, "This circuit has no such part" },
        { "ch1.s0.ra", 1000.0, ErrorCode::notFound, "This circuit has no such part" },
    };

    for (const auto& c : cases)
    {
        auto m = original;
        const auto r = setPartValue (m, 0, c.id, c.value);
        ASSERT_FALSE (r) << c.id;
        EXPECT_EQ (r.code(), c.code) << c.id;
        EXPECT_EQ (messageOf (r), juce::String::fromUTF8 (c.message)) << c.id;
        // A failed write must leave the model untouched, including derived fields that would
        // change along with the part.
        EXPECT_TRUE (m == original) << c.id;
    }

    auto m = original;
    EXPECT_TRUE (setPartValue (m, 0, "ch0.s0.rk", 100.0));
    EXPECT_TRUE (setPartValue (m, 0, "ch0.s0.rk", 100000.0));
    EXPECT_EQ (getPartValue (m, 0, "ch0.s0.rk"), 100000.0);
    // Reading an unknown id gives 0 and no error, so 0 alone does not tell whether the part
    // exists.
    EXPECT_EQ (getPartValue (m, 0, "no.such.part"), 0.0);
}

TEST (Schematic, ChoiceIndicesRoundToTheNearestEven)
{
    struct Case
    {
        double value;
        const char* rectifier;
    };
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 0.5 gives 0, the entry with
    // no name. Rounding halves up would give 3, 4 and 1.
    const Case cases[] = { { 2.5, "GZ34" }, { 3.5, "5Y3GT" }, { -0.4, "" }, { 1.2, "silicon" }, { 0.5, "" } };

    for (const auto& c : cases)
    {
        auto m = makeModel();
        m.rectifier = "5U4GB";
        ASSERT_TRUE (setPartValue (m, 0, "psu.rect", c.value)) << c.value;
        EXPECT_EQ (m.rectifier, c.rectifier) << c.value;
    }
}

TEST (Schematic, PowerSupplyPartsDependOnThePowerAmpModel)
{
    struct Case
    {
        bool coupled;
        bool rectifierSwitch;
        const char* parts;
        bool rectEditable;
        bool sagEditable;
    };
    // The classic model lets sag be edited and locks the rectifier. The coupled one adds winding
    // resistance and reservoir capacitor, locks sag and lets the rectifier be edited, unless the
    // panel has a rectifier switch.
    const Case cases[] = {
        { false, false, "psu.rect psu.sag", false, true },
        { true, false, "psu.rect psu.rw psu.c1 psu.sag", true, false },
        { true, true, "psu.rect psu.rw psu.c1 psu.sag", false, false },
    };

    for (const auto& c : cases)
    {
        auto m = makeModel();
        m.controls.rectifier = c.rectifierSwitch;
        const auto d = schematicFor (m, 0, c.coupled);
        EXPECT_EQ (partIdsOf (d, "psu").joinIntoString (" "), c.parts) << c.coupled;
        EXPECT_EQ (d.findPart ("psu.rect")->editable, c.rectEditable) << c.coupled << c.rectifierSwitch;
        EXPECT_EQ (d.findPart ("psu.sag")->editable, c.sagEditable) << c.coupled;
        // A locked rectifier part must carry a note.
        EXPECT_TRUE (d.findPart ("psu.rect")->editable || d.findPart ("psu.rect")->note.isNotEmpty());
    }

    // The winding resistance reads the rectifier's default until one is stored; it can be
    // set through the part access while the amp plays the classic model.
    auto m = makeModel();
    m.rectifier = "silicon";
    EXPECT_EQ (getPartValue (m, 0, "psu.rw"), 30.0);
    ASSERT_TRUE (setPartValue (m, 0, "psu.rw", 50.0));
    EXPECT_EQ (getPartValue (m, 0, "psu.rw"), 50.0);
    EXPECT_EQ (m.windingOhms, 50.0);

    m.rectifier = "GZ34";
    EXPECT_EQ (getPartValue (m, 0, "psu.c1"), 4e-5);
    m.controls.rectifier = true; // a panel switch stands on "Tube": 5U4GB
    EXPECT_EQ (getPartValue (m, 0, "psu.c1"), supplyDefaults (2).reservoirFarads);
}

TEST (Schematic, PowerTubeSwapRebiasesLikeATechnician)
{
    auto m = makeModel();
    ASSERT_EQ (getPartValue (m, 0, "pa.tube"), 0.0);
    const auto el34 = 1.0;

    ASSERT_TRUE (setPartValue (m, 0, "pa.tube", el34));
    EXPECT_EQ (m.powerTube, "EL34");
    // The swap replaces the tube constants and sets the idle current to 0.04 A for the EL34 in
    // place of 0.035, while the plate voltage stays at the amp's 450 V.
    EXPECT_NEAR (m.powerAmp.tubes.idleAmps, 0.04, 1e-12);
    EXPECT_EQ (m.powerAmp.tubes.mu, powerTubeSpec ("EL34").mu);
    EXPECT_EQ (m.powerAmp.tubes.plateVolts, 450.0);

    // The same type again changes nothing, not even an edited idle current.
    ASSERT_TRUE (setPartValue (m, 0, "pa.idle", 0.05));
    const auto before = m;
    ASSERT_TRUE (setPartValue (m, 0, "pa.tube", el34));
    EXPECT_TRUE (m == before);

    // An amp biased by voltage gets the new type's idle current, so it shows "pa.idle".
    auto byVoltage = makeModel();
    byVoltage.powerAmp.tubes.idleAmps = 0.0;
    EXPECT_TRUE (schematicFor (byVoltage, 0, false).findPart ("pa.bias") != nullptr);
    ASSERT_TRUE (setPartValue (byVoltage, 0, "pa.tube", el34));
    EXPECT_NEAR (byVoltage.powerAmp.tubes.idleAmps, 0.04, 1e-12);
    const auto d = schematicFor (byVoltage, 0, false);
    EXPECT_TRUE (d.findPart ("pa.idle") != nullptr);
    EXPECT_TRUE (d.findPart ("pa.bias") == nullptr);

    // "5881" is read as the 6L6GC.
    auto alias = makeModel();
    alias.powerTube = "5881";
    EXPECT_EQ (getPartValue (alias, 0, "pa.tube"), 0.0);
}

TEST (Schematic, PowerTubeRefusalsFollowTheSocket)
{
    const auto& table = powerTubeTable();
    auto octal = makeModel();
    auto noval = makeModel();
    noval.powerTube = "EL84";

    // The part is copied because findPart points into a description that is gone at the end of the
    // statement.
    const auto octalPart = *schematicFor (octal, 0, false).findPart ("pa.tube");
    const auto novalPart = *schematicFor (noval, 0, false).findPart ("pa.tube");
    ASSERT_EQ (octalPart.choices.size(), (int) table.size());

    for (int i = 0; i < (int) table.size(); ++i)
    {
        const bool el84 = table[(size_t) i].name == "EL84";
        EXPECT_EQ (octalPart.refusals[i].isEmpty(), ! el84) << table[(size_t) i].name;
        EXPECT_EQ (novalPart.refusals[i].isEmpty(), el84) << table[(size_t) i].name;
        // Only the EL84 is accepted, and it is the type already fitted, so noval keeps its socket
        // through the loop.
        EXPECT_EQ ((bool) setPartValue (noval, 0, "pa.tube", i), el84);
    }

    EXPECT_TRUE (octalPart.refusals[2].contains ("Noval"));
    EXPECT_TRUE (novalPart.choiceHelp[0].startsWith ("Octal socket, about 470 V at the plate, 3,8 k"));
    EXPECT_TRUE (novalPart.choiceHelp[2].endsWith (", curves approximated"));
}

TEST (Schematic, PowerAmpWithoutRecordedPartsShowsItsNumbers)
{
    auto m = makeModel();
    m.powerAmp.hasPowerTube = false;
    m.powerTube = {};

    const auto d = schematicFor (m, 0, false);
    EXPECT_EQ (d.findSection ("pa")->subtitle, "Normalised model without tube curves");
    // Without tube data the power amp shows a single number, and there is no "ot.raa" part. The
    // inverter has no recorded design here and is reduced to its gain.
    EXPECT_EQ (partIdsOf (d, "pa").joinIntoString (" "), "pa.swing");
    EXPECT_TRUE (d.findPart ("ot.raa") == nullptr);
    EXPECT_EQ (partIdsOf (d, "pi").joinIntoString (" "), "pi.gain");
    EXPECT_TRUE (d.findPart ("pi.gain")->note.isNotEmpty());
    EXPECT_EQ (d.findSection ("pi")->subtitle, "Computed as a gain factor");

    auto named = makeModel();
    // Push-pull with two tubes on each side gives 4; single-ended has one side, so the count is
    // tubesPerSide.
    EXPECT_EQ (schematicFor (named, 0, false).findSection ("pa")->subtitle, "4 x 6L6GC, push-pull");
    named.powerAmp.tubes.topology = 1;
    named.powerAmp.tubes.tubesPerSide = 1;
    EXPECT_EQ (schematicFor (named, 0, false).findSection ("pa")->subtitle, "1 x 6L6GC, single-ended");
}

TEST (Schematic, InverterDesignPartsRecomputeItsGain)
{
    auto m = makeModel();
    m.powerAmp.hasInverterDesign = true;
    m.inverterNetwork.seriesOhms = 100000.0;
    // 1.0 is a marker that no recomputation has happened yet; the network's series resistor leaves
    // it alone, while the plate resistor and the tube replace it.
    m.powerAmp.driverGain = 1.0;

    const auto d = schematicFor (m, 0, false);
    EXPECT_EQ (partIdsOf (d, "pi").joinIntoString (" "), "pi.net.rs pi.net.rp pi.tube pi.ra pi.rk pi.rt pi.rl pi.vb");
    EXPECT_TRUE (d.findPart ("pi.tube")->refusals[4].isNotEmpty());
    EXPECT_TRUE (d.findPart ("pi.tube")->refusals[2].isEmpty());

    auto gainOf = [] (const AmpModel& model)
    {
        const auto& inv = model.powerAmp.inverter;
        const auto p = quarn::ampsim::longTailedPairOperatingPoint (inv, inv.tube);
        // The pair has a gain for each half, and the stored driverGain is their mean.
        return 0.5 * (p.gainA + p.gainB);
    };

    ASSERT_TRUE (setPartValue (m, 0, "pi.net.rs", 220000.0));
    EXPECT_EQ (m.powerAmp.driverGain, 1.0);

    ASSERT_TRUE (setPartValue (m, 0, "pi.ra", 82000.0));
    EXPECT_DOUBLE_EQ (m.powerAmp.driverGain, gainOf (m));
    const auto withRa = m.powerAmp.driverGain;

    ASSERT_TRUE (setPartValue (m, 0, "pi.tube", 1.0));
    EXPECT_EQ (m.powerAmp.inverter.tube, preampTubeConstants ("12AT7"));
    EXPECT_DOUBLE_EQ (m.powerAmp.driverGain, gainOf (m));
    EXPECT_NE (m.powerAmp.driverGain, withRa);
    EXPECT_FALSE (setPartValue (m, 0, "pi.tube", 4.0));
}

TEST (Schematic, FeedbackBelongsToTheChannelWhenItHasItsOwn)
{
    auto m = makeModel();
    m.powerAmp.feedbackDb = 4.0;
    // A negative value means the channel has no feedback setting of its own, so the power amp's 4
    // dB and its part "ot.nfb" apply.
    m.channels[0].feedbackDb = -1.0;
    auto d = schematicFor (m, 0, false);
    EXPECT_TRUE (d.findPart ("ot.nfb") != nullptr);
    EXPECT_TRUE (d.findPart ("ch0.nfb") == nullptr);

    m.channels[0].feedbackDb = 6.0;
    d = schematicFor (m, 0, false);
    ASSERT_TRUE (d.findPart ("ch0.nfb") != nullptr);
    EXPECT_TRUE (d.findPart ("ot.nfb") == nullptr);
    // The channel's part writes to the channel alone; the power amp's 4 dB stay as they are for
    // channels without a value of their own.
    ASSERT_TRUE (setPartValue (m, 0, "ch0.nfb", 12.0));
    EXPECT_EQ (m.channels[0].feedbackDb, 12.0);
    EXPECT_EQ (m.powerAmp.feedbackDb, 4.0);
}

TEST (Schematic, ToneNetworkPartsAreNumberedPerKind)
{
    auto m = makeModel();
    ToneNetwork net;
    net.nodes = 4;
    auto element = [] (int kind, int from, int to, double value, int control = NetworkElement::none)
    {
        NetworkElement e;
        e.kind = kind;
        e.from = from;
        e.to = to;
        e.value = value;
        e.control = control;
        return e;
    };
    // The id counts through the element list, the symbol counts within a kind: element 3 is the
    // second pot and becomes P2. A variable resistor counts as a pot, and its control names it in
    // the label.
    net.elements = { element (NetworkElement::capacitor, 1, 2, 250e-12), element (NetworkElement::pot, 2, 3, 250000.0, NetworkElement::treble),
                     element (NetworkElement::resistor, 1, 3, 56000.0), element (NetworkElement::variableResistor, 3, 0, 1e6, NetworkElement::bass),
                     element (NetworkElement::capacitor, 3, 0, 22e-9) };
    m.channels[0].toneNetwork = net;

    const auto d = schematicFor (m, 0, false);
    EXPECT_EQ (d.findSection ("ch0.tone")->subtitle, "Network of this amp, from its schematic");

    const char* symbols[] = { "C1", "P1", "R1", "P2", "C2" };
    const char* labels[] = { "Capacitor", "Pot (Treble)", "Resistor", "Pot (Bass)", "Capacitor" };
    for (int e = 0; e < 5; ++e)
    {
        const auto* p = d.findPart ("ch0.tone.e" + juce::String (e));
        ASSERT_NE (p, nullptr) << e;
        EXPECT_EQ (p->symbol, symbols[e]);
        EXPECT_EQ (p->label, labels[e]);
    }
    EXPECT_EQ (d.findPart ("ch0.tone.e2")->note, "Between nodes 1 and 3 of the network.");

    ASSERT_TRUE (setPartValue (m, 0, "ch0.tone.e4", 47e-9));
    EXPECT_EQ (m.channels[0].toneNetwork->elements[4].value, 47e-9);
    EXPECT_FALSE (setPartValue (m, 0, "ch0.tone.e4", 2e-6));

    // With the network gone the section falls back to the seven parts of the fixed tone stack, and
    // edits go to toneStack.
    m.channels[0].toneNetwork.reset();
    EXPECT_EQ (partIdsOf (schematicFor (m, 0, false), "ch0.tone").joinIntoString (" "),
               "ch0.tone.c1 ch0.tone.r4 ch0.tone.c2 ch0.tone.c3 ch0.tone.r1 ch0.tone.r2 ch0.tone.r3");
    ASSERT_TRUE (setPartValue (m, 0, "ch0.tone.r4", 33000.0));
    EXPECT_EQ (m.channels[0].toneStack.r4, 33000.0);
}

TEST (Schematic, BrightPartsDependOnHowTheChannelModelsThem)
{
    auto m = makeModel();
    auto& ch = m.channels[0];
    EXPECT_EQ (partIdsOf (schematicFor (m, 0, false), "ch0.gain").joinIntoString (" "), "gain.pot");

    ch.brightShelfDb = 6.0;
    EXPECT_EQ (partIdsOf (schematicFor (m, 0, false), "ch0.gain").joinIntoString (" "), "gain.pot ch0.bright.shelf");

    // Once a bright capacitor and resistor are given, these parts replace the shelf, although
    // brightShelfDb still holds 6.
    ch.brightFarads = 120e-12;
    ch.brightShuntOhms = 470000.0;
    EXPECT_EQ (partIdsOf (schematicFor (m, 0, false), "ch0.gain").joinIntoString (" "), "gain.pot ch0.bright.c ch0.bright.r");
}

TEST (Schematic, MovedDescriptionsWorkOnOtherModelsOfTheSameShape)
{
    auto m = makeModel();
    auto built = schematicFor (m, 0, true);
    // Getters and setters take the model as an argument, so they must keep working after the
    // description they were built in has been moved and cleared. Anything in them that points back
    // into it would dangle.
    Description moved = std::move (built);
    built = {};

    auto other = makeModel();
    // other differs in one resistor, which shows that the functions act on the model passed in and
    // not on the one used for building: m keeps its 100 k.
    other.channels[0].stages[1].plateResistorOhms = 220000.0;

    for (const auto& p : moved.parts)
    {
        ASSERT_TRUE (p.getter && p.setter) << p.id;
        EXPECT_EQ (p.getter (m), getPartValue (m, 0, p.id)) << p.id;
    }

    const auto* ra = moved.findPart ("ch0.s1.ra");
    ASSERT_NE (ra, nullptr);
    EXPECT_EQ (ra->getter (other), 220000.0);
    ra->setter (other, 150000.0);
    EXPECT_EQ (other.channels[0].stages[1].plateResistorOhms, 150000.0);
    EXPECT_EQ (m.channels[0].stages[1].plateResistorOhms, 100000.0);

    // A model of another shape reads 0 where the part has no field, and is not written.
    AmpModel shorter = makeModel();
    shorter.channels[0].stages.resize (1);
    EXPECT_EQ (ra->getter (shorter), 0.0);
    ra->setter (shorter, 150000.0);
    EXPECT_EQ (shorter.channels[0].stages.size(), 1u);
}

} // namespace
} // namespace quarn::ampsim::schematic
