/*
 * Pins how an amp record in JSON becomes an AmpModel, which values the factory amps may hold and
 * when the catalogue loads again. Parser cases build text with record(), turn it into a juce::var
 * with json() and hand the model from parse() to a check, while fault cases call parseAmpRecord
 * directly to see its error. The factory tests compare the loaded amps with a table in index
 * order, with their own raw JSON and with the ranges in the lint functions. juce's current
 * language mapping is shared by the whole process and decides the default channel names, so a test
 * that installs one sets it back to null at its end.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/amps/TriodeStage.h"
#include "common/Language.h"

#include <functional>
#include <limits>

namespace quarn::ampsim
{
namespace
{
// A minimal valid record; cases add or override keys through the text.
juce::String record (const juce::String& extra, const juce::String& stages = R"("stages": [{}])")
{
    // The stages text goes in as a complete key, and the comma before extra is written only when
    // extra has text, since JSON allows no trailing comma. record ("\"gainCurve\": 9") gives an
    // object with id, name, one default stage and gainCurve 9.
    return R"({"id": "test-amp", "name": "Test Amp", )" + stages + (extra.isEmpty() ? "" : ", " + extra) + "}";
}

// Malformed text parses to void, as the factory loader reads it.
juce::var json (const juce::String& text)
{
    juce::var value;
    return juce::JSON::parse (text, value).wasOk() ? value : juce::var();
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so fit only void functions.
// After a failed parse the test goes on with a default AmpModel, and the failure shows the record
// text.
AmpModel parse (const juce::String& text)
{
    auto result = parseAmpRecord (json (text));
    EXPECT_TRUE (static_cast<bool> (result)) << text;
    return result ? result.value() : AmpModel {};
}

// One parser case: the trace label, the record text and the check run on the parsed model. The
// check returns void, so it may use ASSERT, but a failed ASSERT leaves only that check and the
// remaining cases still run.
struct ParseCase
{
    const char* what;
    juce::String text;
    std::function<void (const AmpModel&)> check;
};

TEST (AmpRecordParser, LenientKeysDefaultsAndClamps)
{
    const std::vector<ParseCase> cases {
        { "missing keys take defaults", record (""), [] (const AmpModel& m)
          {
              // Most expectations compare with a default-constructed AmpModel, so changing a
              // default there needs no edit here. The gain curve of 1.0, the channel name and the
              // two tubes per side are written out and do pin the value.
              const AmpModel d;
              EXPECT_EQ (m.faceKnob, d.faceKnob);
              EXPECT_EQ (m.labelColour, d.labelColour);
              EXPECT_EQ (m.gainCurve, 1.0);
              EXPECT_EQ (m.powerAmp, d.powerAmp);
              EXPECT_EQ (m.controls, d.controls);
              ASSERT_EQ (m.channels.size(), 1u);
              EXPECT_EQ (m.channels[0].name, "Channel 1");
              EXPECT_EQ (m.channels[0].stages[0], AmpModel::Stage {});
              EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, 2);
          } },
        { "empty channel list reads the top level", record (R"("channels": [], "gainAfterStage": 1)", R"("stages": [{}, {"tube": "12AT7"}])"),
          [] (const AmpModel& m)
          {
              // The size is asserted before the channel is indexed, because an out-of-range index
              // on a vector is undefined. An empty "channels" list counts as absent, so the
              // top-level stages and gainAfterStage form the single channel.
              ASSERT_EQ (m.channels.size(), 1u);
              EXPECT_EQ (m.channels[0].name, "Channel 1");
              EXPECT_EQ (m.channels[0].gainAfterStage, 1);
              EXPECT_DOUBLE_EQ (m.channels[0].stages[1].tube.mu, 60.0);
          } },
        { "gain curves clamp", record (R"("gainCurve": 9, "channels": [{"stages": [{}], "gainCurve": 0}, {"stages": [{}], "gainCurve": -2}, {"stages": [{}], "gainCurve": 0.1}])"),
          [] (const AmpModel& m)
          {
              // A positive curve is held between 0.2 and 5, so 9 becomes 5.0 and 0.1 becomes 0.2.
              // Zero is a value of its own: 0 stays 0 and -2 becomes 0, neither being raised to
              // 0.2. Channels with their own key don't take the amp's value.
              EXPECT_EQ (m.gainCurve, 5.0);
              EXPECT_EQ (m.channels[0].gainCurve, 0.0);
              EXPECT_EQ (m.channels[1].gainCurve, 0.0);
              EXPECT_EQ (m.channels[2].gainCurve, 0.2);
              EXPECT_EQ (m.channels[1].name, "Channel 2");
          } },
        { "low amp gain curve and master range clamp", record (R"("gainCurve": 0.1, "masterRange": 0.001)"), [] (const AmpModel& m)
          {
              // The amp-level curve has the same floor of 0.2 as a channel's, and a master range
              // of 0.001 is raised to 0.05.
              EXPECT_EQ (m.gainCurve, 0.2);
              EXPECT_EQ (m.masterRange, 0.05);
          } },
        { "stage positions clamp", record (R"("gainAfterStage": 7, "toneStackAfterStage": -5)", R"("stages": [{}, {}, {}])"),
          [] (const AmpModel& m)
          {
              // Positions are stage indices, so with three stages the highest is 2 and 7 becomes
              // 2. The low end is -1, which is also what an absent secondGainAfterStage gives.
              EXPECT_EQ (m.channels[0].gainAfterStage, 2);
              EXPECT_EQ (m.channels[0].toneStackAfterStage, -1);
              EXPECT_EQ (m.channels[0].secondGainAfterStage, -1);
          } },
        { "huge integers clamp instead of overflowing", record (R"("gainAfterStage": 1e30, "secondGainAfterStage": -1e300, "toneStackAfterStage": 2.9)", R"("stages": [{}, {}, {}])"),
          [] (const AmpModel& m)
          {
              // 1e30 and -1e300 don't fit an int, and converting such a double is undefined in
              // C++, so the limit has to be applied while the value is still a double. They end at
              // 2 and -1, the same limits as for small numbers.
              EXPECT_EQ (m.channels[0].gainAfterStage, 2);
              EXPECT_EQ (m.channels[0].secondGainAfterStage, -1);
              EXPECT_EQ (m.channels[0].toneStackAfterStage, 2);
          } },
        { "wrong types are ignored", record (R"("brightSwitchable": 1, "inputVolts": "12", "name2": 3, "controls": {"master": "false", "bass": 0})",
                                             R"("stages": [{"cathodeBypassed": "false", "supplyVolts": "250", "tube": 12}])"),
          [] (const AmpModel& m)
          {
              // A value of the wrong JSON type leaves the default in place instead of being
              // converted. The text "false" would otherwise switch cathodeBypassed off and "250"
              // would replace the 300 volts; the number 1 is likewise no boolean for
              // brightSwitchable.
              EXPECT_FALSE (m.channels[0].brightSwitchable);
              EXPECT_TRUE (m.channels[0].stages[0].cathodeBypassed);
              EXPECT_EQ (m.channels[0].stages[0].supplyVolts, 300.0);
              EXPECT_EQ (m.channels[0].stages[0].tube, TubeConstants {});
              EXPECT_EQ (m.inputVolts, 1.0);
              EXPECT_TRUE (m.controls.master);
              EXPECT_TRUE (m.controls.bass);
          } },
        { "inverter design replaces the given driver gain", record (R"("powerAmp": {"driverGain": 3, "phaseInverter": {"inputNetwork": {"seriesOhms": 1000}}})"),
          [] (const AmpModel& m)
          {
              // With its own phaseInverter object, the record's driverGain of 3 is dropped and the
              // gain is worked out from the inverter, here 24.67. Only the series resistor is
              // given, so the other parts behind that number are defaults.
              EXPECT_NEAR (m.powerAmp.driverGain, 24.67, 0.01);
              EXPECT_TRUE (m.powerAmp.hasInverterDesign);
              EXPECT_EQ (m.inverterNetwork, (InputNetwork { 1000.0, 0.0, 1000000.0, 0.0 }));
              // An inverter design doesn't need a power tube: this record names none, and the two
              // flags are set independently.
              EXPECT_FALSE (m.powerAmp.hasPowerTube);
          } },
        { "an inverter given as an array is no design", record (R"("powerAmp": {"driverGain": 12, "phaseInverter": [1, 2]})"),
          [] (const AmpModel& m)
          {
              // Only an object counts as a design. The array is ignored, so the given gain of 12
              // stands.
              EXPECT_EQ (m.powerAmp.driverGain, 12.0);
              EXPECT_FALSE (m.powerAmp.hasInverterDesign);
          } },
        { "5881 is stored as 6L6GC, the standard inverter is added", record (R"("powerAmp": {"tube": "5881", "supplyVolts": 400, "driverGain": 30})"),
          [] (const AmpModel& m)
          {
              EXPECT_EQ (m.powerTube, "6L6GC");
              EXPECT_TRUE (m.powerAmp.hasPowerTube);
              // Naming a tube changes the count used when tubesPerSide is absent: one per side
              // here, against two in a record without a tube.
              EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, 1);
              // The one supply value of 400 serves as both plate and screen voltage when the
              // record gives neither.
              EXPECT_EQ (m.powerAmp.tubes.plateVolts, 400.0);
              EXPECT_EQ (m.powerAmp.tubes.screenVolts, 400.0);
              // Zero bias volts goes with an idle current above zero: the idle current, 0.035 A by
              // default, sets the working point, and the bias is found from it later.
              EXPECT_EQ (m.powerAmp.tubes.biasVolts, 0.0);
              EXPECT_DOUBLE_EQ (m.powerAmp.tubes.idleAmps, 0.035);
              EXPECT_EQ (m.powerAmp.tubes.plateLoadOhms, 3800.0);
              // Worked out, this is 45000 / 3800, about 11.84. The single-ended case below has no
              // factor of two: 7500 / 1700, about 4.41.
              EXPECT_DOUBLE_EQ (m.outputImpedanceRatio, 2.0 * 22500.0 / 3800.0);
              EXPECT_TRUE (m.powerAmp.hasInverterDesign);
              EXPECT_EQ (m.powerAmp.inverter.supplyVolts, 320.0);
              EXPECT_EQ (m.powerAmp.inverter.plateResistorOhms, 82000.0);
              EXPECT_EQ (m.powerAmp.inverter.tailResistorOhms, 10000.0);
              EXPECT_EQ (m.powerAmp.driverGain, 30.0); // not recomputed
              // An empty list stands for tubes without any spread. The word must match exactly: a
              // later case gives "Ideal" and gets the spread of seed 1 and class 1 instead.
              EXPECT_TRUE (m.powerAmp.tubes.spread.empty()); // "ideal" by default
          } },
        { "lower-case tube name, bias volts, cathode bias, single-ended", record (R"("powerAmp": {"tube": "el34", "biasVolts": 38, "idleMilliamps": 50, "biasMode": "cathode", "topology": "single-ended", "tubesPerSide": 2})"),
          [] (const AmpModel& m)
          {
              // The tube name is looked up without regard to case and stored in the catalogue's
              // spelling, so later comparisons with "EL34" work.
              EXPECT_EQ (m.powerTube, "EL34");
              EXPECT_EQ (m.powerAmp.tubes.kg1, 650.0);
              EXPECT_EQ (m.powerAmp.tubes.biasVolts, 38.0);
              // Bias volts win over an idle current. The record gives both 38 V and 50 mA, and the
              // idle current is stored as 0 rather than 0.05.
              EXPECT_EQ (m.powerAmp.tubes.idleAmps, 0.0);
              EXPECT_EQ (m.powerAmp.tubes.biasMode, 1);
              EXPECT_EQ (m.powerAmp.tubes.topology, 1);
              EXPECT_EQ (m.powerAmp.tubes.plateLoadOhms, 1700.0);
              EXPECT_DOUBLE_EQ (m.outputImpedanceRatio, 7500.0 / 1700.0);
          } },
        { "empty tube name keeps the power tube defaults", record (R"("powerAmp": {"tube": "", "tubesPerSide": 4})"),
          [] (const AmpModel& m)
          {
              // An empty name means no power tube at all. The record's four tubes per side are
              // then ignored, no standard inverter is added and the impedance ratio stays 0.
              EXPECT_FALSE (m.powerAmp.hasPowerTube);
              EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, 2);
              EXPECT_FALSE (m.powerAmp.hasInverterDesign);
              EXPECT_EQ (m.outputImpedanceRatio, 0.0);
          } },
        { "a tubes list of the right length is used", record (R"("powerAmp": {"tube": "EL34", "tubesPerSide": 2, "matching": "unmatched", "tubes": [{"currentScale": 1.1}, {}, {"biasOffsetVolts": -2}, {"muScale": 0.9}]})"),
          [] (const AmpModel& m)
          {
              // The list needs one entry per tube over both sides, so two per side makes four.
              // Keys left out of an entry keep the neutral values 1, 0 and 1. A list of any other
              // length is dropped whole, as the next case shows with two entries for four tubes,
              // and the spread then comes from the matching and the seed.
              const std::vector<TubeSpread> expected { { 1.1, 0, 1 }, {}, { 1, -2, 1 }, { 1, 0, 0.9 } };
              EXPECT_EQ (m.powerAmp.tubes.spread, expected);
          } },
        { "a tubes list of the wrong length falls back to the matching", record (R"("powerAmp": {"tube": "EL34", "tubesPerSide": 2, "matching": "matched", "toleranceSeed": 7, "tubes": [{}, {}]})"),
          [] (const AmpModel& m) { EXPECT_EQ (m.powerAmp.tubes.spread, quarn::ampsim::makeTubeSpread (7, 4, 0)); } },
        { "matching is case-sensitive", record (R"("powerAmp": {"tube": "6V6", "matching": "Ideal"})"),
          [] (const AmpModel& m) { EXPECT_EQ (m.powerAmp.tubes.spread, quarn::ampsim::makeTubeSpread (1, 2, 1)); } },
        { "absurd tube counts are limited", record (R"("powerAmp": {"tube": "6V6", "tubesPerSide": 2000000000, "matching": "typical"})"),
          [] (const AmpModel& m)
          {
              // The count is limited to 16 per side before the spread is made for both sides,
              // giving 32 entries. Doubling the two billion of the record would overflow a 32-bit
              // int.
              EXPECT_EQ (m.powerAmp.tubes.tubesPerSide, 16);
              EXPECT_EQ (m.powerAmp.tubes.spread.size(), 32u);
          } },
        { "top-level tone stack and network reach channels without their own", record (
              R"("toneStack": {"r4": 33000, "c1": "1"}, "toneNetwork": {"nodes": 3, "elements": [{"kind": "C", "from": 1, "to": 2, "value": 1e-8, "control": "bass", "taper": "audio"}, {"kind": "pot", "from": 2, "to": 0, "wiper": 1, "value": 1e6, "control": "other"}, {"kind": "x", "value": "5"}]},
                 "channels": [{"stages": [{}]}, {"stages": [{}], "toneStack": {"r1": 1000}}, {"stages": [{}], "toneNetwork": {"elements": []}}])"),
          [] (const AmpModel& m)
          {
              ASSERT_EQ (m.channels.size(), 3u);
              // The first channel has neither tone key, so it takes both from the top level. The
              // c1 given as text is ignored there and keeps its default of 250e-12.
              EXPECT_EQ (m.channels[0].toneStack.r4, 33000.0);
              EXPECT_EQ (m.channels[0].toneStack.c1, 250e-12);
              ASSERT_TRUE (m.channels[0].toneNetwork.has_value());
              const auto& n = *m.channels[0].toneNetwork;
              EXPECT_EQ (n.nodes, 3);
              // The record names neither an input nor an output node, and both default to node 1.
              EXPECT_EQ (n.input, 1);
              EXPECT_EQ (n.output, 1);
              ASSERT_EQ (n.elements.size(), 3u);
              EXPECT_EQ (n.elements[0].kind, NetworkElement::capacitor);
              EXPECT_EQ (n.elements[0].control, NetworkElement::bass);
              EXPECT_EQ (n.elements[0].taper, Taper::audio);
              EXPECT_EQ (n.elements[1].kind, NetworkElement::pot);
              EXPECT_EQ (n.elements[1].wiper, 1);
              // Unknown words fall back quietly: the control "other" becomes none and the kind "x"
              // becomes a resistor. A missing taper reads as linear, and a value given as text
              // reads as 0.
              EXPECT_EQ (n.elements[1].control, NetworkElement::none);
              EXPECT_EQ (n.elements[1].taper, Taper::linear);
              EXPECT_EQ (n.elements[2].kind, NetworkElement::resistor);
              EXPECT_EQ (n.elements[2].value, 0.0);

              // Its own tone stack: no top-level values, no top-level network.
              EXPECT_EQ (m.channels[1].toneStack.r1, 1000.0);
              // An own toneStack key replaces the top-level one as a whole instead of merging with
              // it, so r4 is the built-in 56000 and not the 33000 that the first channel inherits.
              EXPECT_EQ (m.channels[1].toneStack.r4, 56000.0);
              EXPECT_FALSE (m.channels[1].toneNetwork.has_value());

              // Its own (empty) network key: top-level stack values, no network.
              EXPECT_EQ (m.channels[2].toneStack.r4, 33000.0);
              EXPECT_FALSE (m.channels[2].toneNetwork.has_value());
          } },
        { "label colour skips other characters", record (R"("face": {"labelColour": "#80ff0010", "knob": "knob/skirt-gold", "lamp": 4})"),
          [] (const AmpModel& m)
          {
              // The # is skipped and the eight hex digits are read as alpha, red, green and blue:
              // 80, ff, 00 and 10.
              EXPECT_EQ (m.labelColour.getARGB(), 0x80ff0010u);
              EXPECT_EQ (m.faceKnob, "knob/skirt-gold");
              // The lamp is given as a number, so the default name stays, while the knob text next
              // to it is taken.
              EXPECT_EQ (m.faceLamp, "lamp/jewel-red");
          } },
        { "origin and tapers", record (R"("origin": "original", "gainTaper": "linear", "masterTaper": "reverse")"), [] (const AmpModel& m)
          {
              EXPECT_EQ (m.origin, AmpModel::Origin::original);
              EXPECT_EQ (m.gainTaper, Taper::linear);
              // "linear" is honoured for the gain taper, but "reverse" for the master ends as
              // audio.
              EXPECT_EQ (m.masterTaper, Taper::audio);
          } },
        { "stage keys and the input network", record ("", R"("stages": [{"tube": "ef86", "screenResistorOhms": 1e6, "cathodeBypassed": false, "couplingHz": 7.5, "millerHz": 5000, "network": {"seriesOhms": 470000, "seriesBypassFarads": 4.7e-10, "shuntOhms": 470000, "intoGainPot": true}}])"),
          [] (const AmpModel& m)
          {
              const auto& s = m.channels[0].stages[0];
              // "ef86" in lower case is found as well, and its constants carry the pentode flag
              // that makes the screen resistor matter to lintStage.
              EXPECT_TRUE (s.tube.pentode);
              EXPECT_EQ (s.screenResistorOhms, 1e6);
              EXPECT_FALSE (s.cathodeBypassed);
              EXPECT_EQ (s.couplingHz, 7.5);
              EXPECT_EQ (s.millerHz, 5000.0);
              // All of the network's values come from the stage's "network" object, and so does
              // intoGainPot, although the model keeps that flag on the stage and not in
              // InputNetwork.
              EXPECT_EQ (s.network, (InputNetwork { 470000.0, 4.7e-10, 470000.0, 0.0 }));
              EXPECT_TRUE (s.intoGainPot);
              EXPECT_EQ (s.gridLeakOhms, 1000000.0); // filled by the engine, not read
          } },
    };

    for (const auto& c : cases)
    {
        // The checks are lambdas in one long table, so the trace is what tells a reader of a
        // failure which case was running.
        SCOPED_TRACE (c.what);
        c.check (parse (c.text));
    }
}

// The checks run from the outside in: first that the text is an object, then that id and name are
// non-empty strings, then that each channel has stages. A doubled "Channel Channel 1" is expected,
// since the default channel name already holds the word. The expected texts need the untranslated
// default names.
TEST (AmpRecordParser, StructuralFaultsFailWithTheirMessages)
{
    const struct
    {
        juce::String text;
        const char* message;
    } cases[] = {
        { "[1, 2]", "Amp record is not a JSON object" },
        { "not json", "Amp record is not a JSON object" },
        { R"("a text")", "Amp record is not a JSON object" },
        { R"({"name": "x", "stages": [{}]})", "Amp record needs an id and a name" },
        { R"({"id": "", "name": "x", "stages": [{}]})", "Amp record needs an id and a name" },
        { R"({"id": 5, "name": "x", "stages": [{}]})", "Amp record needs an id and a name" },
        { R"({"id": "a", "name": "x"})", "Channel Channel 1 of a has no stages" },
        { R"({"id": "a", "name": "x", "channels": [{"stages": [{}]}, {"name": "Lead", "stages": []}]})", "Channel Lead of a has no stages" },
        { R"({"id": "a", "name": "x", "channels": [{"stages": [{}]}, 7]})", "Channel Channel 2 of a has no stages" },
    };
    for (const auto& c : cases)
    {
        const auto result = parseAmpRecord (json (c.text));
        // Asserted because the code and the message below can be read only from a failed result.
        ASSERT_FALSE (static_cast<bool> (result)) << c.text;
        EXPECT_EQ (result.code(), ErrorCode::invalidInput);
        EXPECT_EQ (result.error().message, c.message) << c.text;
    }
}

// A seed can be any JSON number, and a plain cast of an out-of-range double would be undefined.
// Integers wrap modulo 2^64, so -1 becomes the largest value. Doubles lose their fraction toward
// zero, so -2.5 becomes -2 and then 2^64 - 2. Too large ends at the maximum, too small at -2^63,
// which reads as 2^63. Infinities, NaN and text give 1.
TEST (AmpRecordParser, ToleranceSeedConversionIsDefinedForEveryNumber)
{
    const struct
    {
        juce::var in;
        std::uint64_t expected;
    } cases[] = {
        { juce::var (7), 7 },
        { juce::var (juce::int64 (1) << 40), std::uint64_t (1) << 40 },
        { juce::var (-1), std::numeric_limits<std::uint64_t>::max() },
        { juce::var (12.9), 12 },
        { juce::var (-2.5), std::uint64_t (0) - 2 },
        { juce::var (9223372036854775808.0), std::uint64_t (1) << 63 },           // 2^63 wraps into the upper half
        { juce::var (18446744073709549568.0), 18446744073709549568ull },          // largest double below 2^64
        { juce::var (1e30), std::numeric_limits<std::uint64_t>::max() },
        { juce::var (-1e30), std::uint64_t (1) << 63 },
        { juce::var (std::numeric_limits<double>::infinity()), 1 },
        { juce::var (-std::numeric_limits<double>::infinity()), 1 },
        { juce::var (std::numeric_limits<double>::quiet_NaN()), 1 },
        { juce::var ("12"), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toleranceSeedFromNumber (c.in), c.expected) << c.in.toString();

    // Through the parser: a huge seed gives a reproducible spread instead of undefined behaviour.
    const auto m = parse (record (R"("powerAmp": {"tube": "EL34", "matching": "typical", "toleranceSeed": -1e30})"));
    // -1e30 is limited to -2^63, which is 2^63 as an unsigned number. The EL34 defaults to one
    // tube per side, hence a spread for 2 tubes, and "typical" is class 1.
    EXPECT_EQ (m.powerAmp.tubes.spread, quarn::ampsim::makeTubeSpread (std::uint64_t (1) << 63, 2, 1));
}

//==============================================================================
// The factory amplifiers.

struct FactoryFacts
{
    const char* id;
    const char* name;
    const char* tube;
    // Tubes over both sides together, while the model stores the count per side.
    int tubes;
    int channels;
    bool cathodeBias;
    AmpModel::Origin origin;
    // Index into the words matched, typical and unmatched, and also the class passed to
    // makeTubeSpread.
    int matchingClass;
    // True when the record itself has a phaseInverter key. Without one the amp still gets the
    // standard inverter.
    bool ownInverter;
};

constexpr auto schematic = AmpModel::Origin::schematic;
constexpr auto inspired = AmpModel::Origin::inspired;
constexpr auto original = AmpModel::Origin::original;

// Row i is compared with amp i, so the order must follow the factory index. The checks on amps[3]
// and amps[4] further down depend on the same order, and inserting a row above them means changing
// those indices.
const FactoryFacts factoryFacts[] = {
    { "tweed-59", "Tweed 59", "6L6GC", 2, 2, false, schematic, 1, false },
    { "british-800", "British 800", "EL34", 4, 1, false, schematic, 1, false },
    { "plexi-100", "Plexi 100", "EL34", 4, 3, false, schematic, 1, false },
    { "class-a-30", "Class A 30", "EL84", 4, 2, true, schematic, 1, true },
    { "rectified", "Rectified", "6L6GC", 4, 3, false, schematic, 1, false },
    { "quarn-studio-clean-40", "Quarn Studio Clean 40", "6L6GC", 2, 1, false, original, 0, false },
    { "quarn-brit-hot-50", "Quarn Brit Hot 50", "EL34", 2, 1, false, original, 1, false },
    { "quarn-tight-modern-100", "Quarn Tight Modern 100", "KT88", 4, 1, false, original, 0, false },
    { "quarn-doom-80", "Quarn Doom 80", "6L6GC", 4, 1, false, original, 2, false },
    { "american-650", "American 650", "6L6GC", 4, 1, false, schematic, 1, false },
    { "blackface-deluxe", "Blackface 22", "6V6", 2, 1, false, schematic, 1, true },
    { "blackface-twin", "Blackface 100", "6L6GC", 4, 1, false, schematic, 1, false },
    { "blackface-princeton", "Blackface 12", "6V6", 2, 1, false, schematic, 1, false },
    { "california-lead", "California Lead", "6L6GC", 4, 1, false, schematic, 1, false },
    { "british-45", "British 45", "KT66", 2, 2, false, schematic, 1, false },
    { "british-custom-100", "British Custom 100", "EL34", 4, 2, false, schematic, 1, false },
    { "class-a-15", "Class A 15", "EL84", 2, 1, true, schematic, 1, false },
    { "german-fire", "German Fire", "6L6GC", 2, 2, false, schematic, 1, true },
    { "german-savage", "German Wild", "KT88", 2, 1, false, schematic, 1, true },
    { "california-mark", "California Lead II", "6L6GC", 4, 1, false, schematic, 1, false },
    { "british-modern", "British Modern", "EL34", 4, 1, false, schematic, 1, false },
    { "british-rocker", "British Rocker", "6V6", 4, 1, false, schematic, 1, false },
    { "german-four", "German Four", "EL34", 4, 1, false, inspired, 1, false },
    { "german-heavy", "German Heavy", "EL34", 4, 1, false, inspired, 1, false },
};

// Reads an embedded file as raw JSON, past the parser. An unknown name gives a void var, on which
// property lookups find nothing, so a missing resource shows up as failed expectations.
juce::var resourceJson (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data == nullptr ? juce::var() : juce::JSON::parse (juce::String::fromUTF8 (data, size));
}

// Resource names can't hold dashes, so "tweed-59" becomes "amps_tweed_59_json". The pointer from
// toRawUTF8 belongs to a temporary string that lives until the whole call has returned.
juce::var factoryRecordJson (const juce::String& id)
{
    return resourceJson (("amps_" + id.replaceCharacter ('-', '_') + "_json").toRawUTF8());
}

TEST (FactoryAmps, AllTwentyFourLoadInIndexOrderWithTheirFacts)
{
    const auto amps = loadFactoryAmps();
    // Asserted because the loop indexes the table with the amp's position.
    ASSERT_EQ (amps.size(), std::size (factoryFacts));

    for (size_t i = 0; i < amps.size(); ++i)
    {
        const auto& m = amps[i];
        const auto& f = factoryFacts[i];
        SCOPED_TRACE (f.id);
        EXPECT_EQ (m.id, f.id);
        EXPECT_EQ (m.name, f.name);
        EXPECT_EQ (m.powerTube, f.tube);
        EXPECT_TRUE (m.powerAmp.hasPowerTube);
        EXPECT_EQ (m.powerAmp.tubes.topology, 0);
        // Topology 0 has two sides, so two per side matches a table entry of 4.
        EXPECT_EQ (2 * m.powerAmp.tubes.tubesPerSide, f.tubes);
        EXPECT_EQ (static_cast<int> (m.channels.size()), f.channels);
        EXPECT_EQ (m.powerAmp.tubes.biasMode == 1, f.cathodeBias);
        EXPECT_EQ (m.origin, f.origin);
        EXPECT_FALSE (m.description.isEmpty());

        // The raw record is read next to the parsed model so that the spread can be worked out
        // again from the record's own seed.
        const auto json = factoryRecordJson (f.id);
        const auto power = json["powerAmp"];
        const char* matching[] = { "matched", "typical", "unmatched" };
        EXPECT_EQ (power["matching"].toString(), matching[f.matchingClass]);
        // A record must write its seed down. Without this, one that relied on the parser's default
        // would go unnoticed.
        ASSERT_TRUE (power.hasProperty ("toleranceSeed"));
        // The spread is a pure result of seed, tube count and class: the same three give the same
        // tubes at every load. Changing any of them in a record changes how the amp's tubes
        // differ.
        EXPECT_EQ (m.powerAmp.tubes.spread,
                   quarn::ampsim::makeTubeSpread (toleranceSeedFromNumber (power["toleranceSeed"]), f.tubes, f.matchingClass));
        EXPECT_EQ (power.hasProperty ("phaseInverter"), f.ownInverter);
        // Holds for amps without their own phaseInverter too, since a named power tube brings the
        // standard one.
        EXPECT_TRUE (m.powerAmp.hasInverterDesign);
    }

    // The tone shaping the index describes.
    int topLevelNetworks = 0;
    for (const auto& f : factoryFacts)
    {
        const auto json = factoryRecordJson (f.id);
        const bool network = json.hasProperty ("toneNetwork");
        topLevelNetworks += network ? 1 : 0;
        // Comparing the two booleans for inequality demands exactly one of the keys at the top
        // level. class-a-30 is left out because its networks sit in the channels, which is checked
        // below.
        if (juce::String (f.id) != "class-a-30")
            EXPECT_NE (network, json.hasProperty ("toneStack")) << f.id;
    }
    EXPECT_EQ (topLevelNetworks, 7);
    for (const auto& ch : amps[3].channels)
        EXPECT_TRUE (ch.toneNetwork.has_value()) << "class-a-30 " << ch.name;
    EXPECT_TRUE (factoryRecordJson ("rectified")["channels"][0].hasProperty ("toneStack"));
    // amps[4] is "rectified". Its first channel has a stack of its own, and this shows that the
    // second doesn't end up with the same values.
    EXPECT_NE (amps[4].channels[0].toneStack, amps[4].channels[1].toneStack);

    // Neighbours differ in sound: no two records share their first channel's circuit.
    for (size_t i = 1; i < amps.size(); ++i)
        EXPECT_FALSE (amps[i].channels[0] == amps[i - 1].channels[0] && amps[i].powerAmp == amps[i - 1].powerAmp) << amps[i].id;
}

// Both limits are included. A NaN fails, because every comparison with it is false. The three
// numbers share one type T, so an int value needs int limits.
template <typename T>
void expectWithin (T value, T low, T high, const juce::String& what)
{
    EXPECT_TRUE (value >= low && value <= high) << what << " = " << value << " not in " << low << " .. " << high;
}

// Checks one stage's part values and then where it rests. A part stored as 0 counts as not fitted,
// so its range is tested only above 0. The cathode capacitor is tested only when the cathode is
// bypassed and the screen resistor only for a pentode.
void lintStage (const AmpModel::Stage& s, const juce::String& where)
{
    expectWithin (s.supplyVolts, 100.0, 500.0, where + " supply");
    expectWithin (s.plateResistorOhms, 10e3, 1e6, where + " plate resistor");
    expectWithin (s.cathodeResistorOhms, 100.0, 100e3, where + " cathode resistor");
    expectWithin (s.couplingHz, 1.0, 200.0, where + " coupling");
    if (s.cathodeBypassHz > 0.0)
        expectWithin (s.cathodeBypassHz, 20.0, 2000.0, where + " partial bypass");
    if (s.cathodeBypassed)
        expectWithin (s.cathodeBypassFarads, 10e-9, 470e-6, where + " cathode capacitor");
    if (s.plateBypassFarads > 0.0)
        expectWithin (s.plateBypassFarads, 47e-12, 22e-9, where + " plate capacitor");
    if (s.gridStopperOhms > 0.0)
        expectWithin (s.gridStopperOhms, 1e3, 1e6, where + " grid stopper");
    if (s.followerHeadroomVolts > 0.0)
        expectWithin (s.followerHeadroomVolts, 5.0, 150.0, where + " follower headroom");
    if (s.network.seriesOhms > 0.0)
    {
        expectWithin (s.network.seriesOhms, 1e3, 10e6, where + " divider series");
        expectWithin (s.network.shuntOhms, 10e3, 10e6, where + " divider shunt");
    }
    if (s.network.seriesBypassFarads > 0.0)
        expectWithin (s.network.seriesBypassFarads, 10e-12, 100e-9, where + " divider capacitor");
    if (s.tube.pentode)
        expectWithin (s.screenResistorOhms, 10e3, 4.7e6, where + " screen resistor");

    // The rest point sits well inside the rails.
    auto p = s.parameters();
    // parameters() is kept in a local copy, so switching off the input coupling doesn't touch the
    // record's stage. It has to happen before prepare, which takes the values.
    p.inputCouplingHz = 0.0;
    quarn::ampsim::TriodeStage stage;
    stage.prepare (96000.0, p, s.tube);
    // With a 300 V supply the plate must rest between 60 and 285 V and the cathode between 0.3 and
    // 30 V. This catches a set of parts that are each in range but together leave the tube cut off
    // or saturated.
    expectWithin (stage.restPlateVolts(), 0.2 * s.supplyVolts, 0.95 * s.supplyVolts, where + " rest plate");
    expectWithin (stage.idleCathodeVolts(), 0.3, 0.1 * s.supplyVolts, where + " rest cathode");
    EXPECT_GT (stage.gain(), 2.0) << where;
}

// Checks each element's nodes and value, then that the elements tie all nodes into one circuit.
// Node 0 may end an element but can't be the input, the output or a wiper.
void lintNetwork (const ToneNetwork& n, const juce::String& where)
{
    expectWithin (n.nodes, 2, 14, where + " nodes");
    expectWithin (n.input, 1, n.nodes - 1, where + " input");
    expectWithin (n.output, 1, n.nodes - 1, where + " output");
    EXPECT_NE (n.input, n.output) << where;

    int capacitors = 0;
    // Each node starts as its own group and points at itself. Joining redirects one group's root
    // to another's, so at the end two nodes are connected exactly when their roots are equal.
    std::vector<int> group (static_cast<size_t> (n.nodes));
    for (int i = 0; i < n.nodes; ++i)
        group[static_cast<size_t> (i)] = i;
    // A std::function because the lambda calls itself and needs a name it can capture. It follows
    // the chain until a node points at itself. Only roots are redirected in join, so the chain has
    // no loops.
    const std::function<int (int)> root = [&] (int i) { return group[static_cast<size_t> (i)] == i ? i : root (group[static_cast<size_t> (i)]); };
    const auto join = [&] (int a, int b) { group[static_cast<size_t> (root (a))] = root (b); };

    for (const auto& e : n.elements)
    {
        const auto what = where + " element " + juce::String (&e - n.elements.data());
        expectWithin (e.kind, 0, 3, what + " kind");
        expectWithin (e.from, 0, n.nodes - 1, what + " from");
        expectWithin (e.to, 0, n.nodes - 1, what + " to");
        EXPECT_NE (e.from, e.to) << what;
        if (e.kind == NetworkElement::capacitor)
        {
            ++capacitors;
            expectWithin (e.value, 10e-12, 1e-6, what + " value");
        }
        else
        {
            expectWithin (e.value, 100.0, 10e6, what + " value");
        }
        // Parts that turn must name one of the controls 0 to 2. Fixed resistors and capacitors
        // aren't checked for one.
        if (e.kind == NetworkElement::pot || e.kind == NetworkElement::variableResistor)
            expectWithin (e.control, 0, 2, what + " control");
        join (e.from, e.to);
        if (e.kind == NetworkElement::pot)
        {
            expectWithin (e.wiper, 1, n.nodes - 1, what + " wiper");
            // A pot touches three nodes. One from 2 to 0 with wiper 1 puts all three in one group;
            // without this join a node reached only through the wiper would be reported as
            // floating.
            join (e.from, e.wiper);
        }
    }
    // At least one capacitor is required, because a network of resistors alone can't shape tone by
    // frequency.
    expectWithin (capacitors, 1, 10, where + " capacitors");

    // Every node is connected to the rest of the circuit, so the nodal system is solvable.
    for (int i = 1; i < n.nodes; ++i)
        EXPECT_EQ (root (i), root (0)) << where << " node " << i << " floats";
}

// Runs over every factory amp and labels each value with amp, channel and stage. Nearly everything
// is an EXPECT, so one run lists all values out of range.
TEST (FactoryAmps, ContentLint)
{
    for (const auto& m : loadFactoryAmps())
    {
        const auto& pa = m.powerAmp;
        const auto& t = pa.tubes;
        const juce::String id = m.id;

        expectWithin (m.gainPotOhms, 100e3, 2.2e6, id + " gain pot");
        expectWithin (m.masterFixed, 0.05, 1.0, id + " fixed master");
        expectWithin (m.outputTrimDb, -24.0, 12.0, id + " output trim");
        expectWithin (m.inputVolts, 0.1, 10.0, id + " input volts");
        // Only two settings are accepted: 0 or exactly 176400. Comparing doubles with == works
        // because both are whole numbers that a double holds exactly.
        EXPECT_TRUE (m.minimumInnerRateHz == 0.0 || m.minimumInnerRateHz == 176400.0) << id;
        const juce::StringArray rectifiers { "silicon", "GZ34", "5U4GB", "5Y3GT" };
        EXPECT_TRUE (m.rectifier.isEmpty() || rectifiers.contains (m.rectifier)) << id;

        for (const auto& ch : m.channels)
        {
            const auto where = id + " " + ch.name;
            EXPECT_FALSE (ch.name.isEmpty()) << where;
            EXPECT_LE (ch.stages.size(), 6u) << where;
            for (size_t i = 0; i < ch.stages.size(); ++i)
                lintStage (ch.stages[i], where + " stage " + juce::String (static_cast<int> (i)));
            if (ch.brightFarads > 0.0)
                expectWithin (ch.brightFarads, 10e-12, 10e-9, where + " bright capacitor");
            if (ch.tightHz > 0.0)
                expectWithin (ch.tightHz, 20.0, 400.0, where + " tight");
            // The stack's parts are checked only when a channel has no network, so exactly one of
            // the two forms is tested per channel.
            if (ch.toneNetwork)
            {
                lintNetwork (*ch.toneNetwork, where + " network");
            }
            else
            {
                for (double c : { ch.toneStack.c1, ch.toneStack.c2, ch.toneStack.c3 })
                    expectWithin (c, 47e-12, 470e-9, where + " tone stack capacitor");
                for (double r : { ch.toneStack.r1, ch.toneStack.r2, ch.toneStack.r3, ch.toneStack.r4 })
                    expectWithin (r, 1e3, 2.2e6, where + " tone stack resistor");
            }
            // A negative value skips the check, and 0 is tested as a real setting. The power amp's
            // own feedback further down has no such exception.
            if (ch.feedbackDb >= 0.0)
                expectWithin (ch.feedbackDb, 0.0, 30.0, where + " feedback");
        }
        for (size_t i = 0; i < m.driverStages.size(); ++i)
            lintStage (m.driverStages[i], id + " driver " + juce::String (static_cast<int> (i)));

        // Power amp inside the schematic's ranges and the supply rails.
        expectWithin (t.plateVolts, 200.0, 600.0, id + " plate volts");
        expectWithin (t.screenVolts, 150.0, 600.0, id + " screen volts");
        EXPECT_LE (t.plateVolts, pa.supplyVolts) << id;
        EXPECT_LE (t.screenVolts, pa.supplyVolts) << id;
        expectWithin (t.plateLoadOhms, 1e3, 12e3, id + " plate load");
        // Follows the parser's rule that given bias volts leave the idle current at 0. Whichever
        // of the two sets the working point is the one tested.
        if (t.idleAmps > 0.0)
            expectWithin (t.idleAmps, 0.005, 0.09, id + " idle current");
        else
            expectWithin (t.biasVolts, 5.0, 90.0, id + " bias");
        expectWithin (pa.transformerLowHz, 10.0, 200.0, id + " transformer low");
        expectWithin (pa.transformerHighHz, 2000.0, 20000.0, id + " transformer high");
        expectWithin (pa.feedbackDb, 0.0, 30.0, id + " feedback");
        expectWithin (pa.sagAmount, 0.0, 1.0, id + " sag");
        expectWithin (pa.presenceMaxDb, 0.0, 15.0, id + " presence");
        expectWithin (pa.resonanceMaxDb, 0.0, 15.0, id + " resonance");
        expectWithin (pa.driverGain, 2.0, 80.0, id + " driver gain");

        quarn::ampsim::PowerTubePair pair;
        // prepare settles the bias, also for amps that give only an idle current. The result must
        // fall in the same 5 to 90 V as a written bias, which shows that the idle current can be
        // reached with this tube and these voltages.
        pair.prepare (t);
        expectWithin (pair.biasVolts(), 5.0, 90.0, id + " found bias");

        // The inverter: inside its rails, and the driver gain agrees with it, so that a
        // small edit of an inverter part does not jump the drive level.
        const auto& d = pa.inverter;
        expectWithin (d.supplyVolts, 150.0, 500.0, id + " inverter supply");
        expectWithin (d.plateResistorOhms, 22e3, 470e3, id + " inverter plate");
        expectWithin (d.cathodeResistorOhms, 220.0, 10e3, id + " inverter cathode");
        expectWithin (d.tailResistorOhms, 4.7e3, 220e3, id + " inverter tail");
        expectWithin (d.loadOhms, 47e3, 470e3, id + " inverter load");
        const auto point = quarn::ampsim::longTailedPairOperatingPoint (d, d.tube);
        // The difference is the voltage across the tube. At a supply of 320 V it must lie between
        // 64 and 256 V.
        expectWithin (point.plateVolts - point.tailVolts, 0.2 * d.supplyVolts, 0.8 * d.supplyVolts, id + " inverter plate to cathode");
        // The expected gain is the mean of the two sides. The parser works the gain out only for a
        // record with its own inverter. With the standard inverter the written driverGain is kept,
        // so it must be within 0.01 of this mean, and changing the standard parts means updating
        // those records.
        EXPECT_NEAR (pa.driverGain, 0.5 * (point.gainA + point.gainB), 0.01) << id;
    }
}

//==============================================================================
TEST (AmpCatalogue, LoadsOncePerLanguageAndFollowsALanguageChange)
{
    // Without a mapping juce returns texts untranslated, so the test begins in a known language
    // whatever ran before it.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    const auto first = ampCatalogue();
    // The counter runs for the whole process and earlier tests may have loaded already, so it is
    // read after the first call and later checks count from there.
    const int loads = ampCatalogueLoadCount();
    ASSERT_EQ (first.size(), 24u);
    EXPECT_EQ (ampCatalogue().size(), 24u);
    EXPECT_EQ (ampCatalogueLoadCount(), loads);

    // A record whose channel has no name of its own shows the translated default.
    const auto unnamed = parse (record (""));
    // The default name is fixed while parsing. That is why the catalogue must load again after a
    // language change: models it already holds keep their old names.
    EXPECT_EQ (unnamed.channels[0].name, "Channel 1");

    // juce takes ownership of the new object and deletes the previous mapping, so it must not be
    // deleted here. The false makes keys case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: German\n\"Channel 1\" = \"Kanal 1\"\n\"Channel {number}\" = \"Kanal {number}\"\n", false));
    const auto german = ampCatalogue();
    // The load happens on the next call to ampCatalogue(), not when the mapping is set. The call
    // further down finds the language unchanged and leaves the count alone.
    EXPECT_EQ (ampCatalogueLoadCount(), loads + 1);
    EXPECT_EQ (german.size(), 24u);
    EXPECT_EQ (parse (record ("")).channels[0].name, "Kanal 1");
    // "Kanal 2" can only come from the {number} text, since no entry spells out the second
    // channel.
    EXPECT_EQ (parse (record (R"("channels": [{"stages": [{}]}, {"stages": [{}]}])")).channels[1].name, "Kanal 2");
    ampCatalogue();
    EXPECT_EQ (ampCatalogueLoadCount(), loads + 1);

    juce::LocalisedStrings::setCurrentMappings (nullptr);
    ampCatalogue();
    // Going back to no mapping is one more change. The first list wasn't kept, so it is loaded
    // again.
    EXPECT_EQ (ampCatalogueLoadCount(), loads + 2);
}
} // namespace
} // namespace quarn::ampsim

namespace quarn::ampsim
{
namespace
{
// Uses the product's real German table. Descriptions stay in the source language inside the model
// and are translated when shown, so each is passed to translate here.
TEST (FactoryAmps, EveryDescriptionAndDefaultChannelNameHasAGermanText)
{
    products::installTranslations (products::Language::german, products::productTranslations ({ products::rigProductTable() }));
    const auto amps = loadFactoryAmps();
    ASSERT_EQ (amps.size(), 24u);
    // juce returns a text unchanged when it has no entry, so an equal result means a missing
    // translation. A German text spelled exactly like its source would fail as well.
    for (const auto& m : amps)
        EXPECT_NE (juce::translate (m.description), m.description) << m.id;
    EXPECT_EQ (parse (record ("")).channels[0].name, "Kanal 1");
    // The mapping outlives the test, and later tests that expect "Channel 1" would fail with it in
    // place.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
} // namespace
} // namespace quarn::ampsim
