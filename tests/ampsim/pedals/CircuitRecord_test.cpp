/*
 * Feeds small JSON texts to the circuit record parser and compares the fields or error messages
 * that come back, then checks the bundled catalogue and the netlists built from its records. The
 * parser cases share two helpers: one wraps extra keys in a minimal record, the other parses it
 * and reports a failure. The later tests start from the round-fuzz record, join a guitar pickup to
 * its netlist and solve the DC operating point. The language test changes the process-wide JUCE
 * translation, so it puts back the untranslated state before it ends.
 */
#include <gtest/gtest.h>

#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/CircuitSolver.h"

#include <cmath>
#include <functional>

namespace quarn::ampsim
{
namespace
{
// A minimal valid record; cases add keys through the text.
juce::String record (const juce::String& extra)
{
    // `extra` is a bare list of keys without braces or a leading comma. An empty one adds no
    // comma, since `{..., }` would not be valid JSON; `"nodes": 3` becomes `{"id": ..., "name":
    // ..., "nodes": 3}`.
    return R"({"id": "test-pedal", "name": "Test Pedal")" + (extra.isEmpty() ? juce::String() : ", " + extra) + "}";
}

CircuitRecord parse (const juce::String& text)
{
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. On a parse error the test is marked failed and the caller gets a default
    // record to go on with.
    auto result = parseCircuitRecord (text);
    EXPECT_TRUE (static_cast<bool> (result)) << text;
    return result ? result.value() : CircuitRecord {};
}

// One row of the table: `what` labels failures, `extra` goes through record(), and `check` looks
// at the parsed result.
struct ReadCase
{
    const char* what;
    juce::String extra;
    std::function<void (const CircuitRecord&)> check;
};

TEST (CircuitRecordParser, KeysDefaultsAndReadingRules)
{
    const std::vector<ReadCase> cases {
        { "defaults", "", [] (const CircuitRecord& r)
          {
              EXPECT_TRUE (r.fromSchematic);
              EXPECT_EQ (r.input, 1);
              EXPECT_EQ (r.netlist.nodes, 2);
              EXPECT_EQ (r.netlist.output, 1);
              EXPECT_EQ (r.netlist.probe, -1);
              EXPECT_TRUE (r.netlist.elements.empty());
              EXPECT_TRUE (r.schematic.isVoid());
              EXPECT_FALSE (r.control || r.delay || r.divider);
          } },
        { "only \"inspired\" is not from a schematic", R"("origin": "inspired")", [] (const CircuitRecord& r) { EXPECT_FALSE (r.fromSchematic); } },
        { "other origins are", R"("origin": "Inspired")", [] (const CircuitRecord& r) { EXPECT_TRUE (r.fromSchematic); } },
        { "pnp only from the literal true", R"("transistors": [{"pnp": 1}, {"pnp": true, "betaF": 80}])", [] (const CircuitRecord& r)
          {
              // A fatal assertion inside a lambda leaves just that lambda, so the indexing below
              // is guarded while the remaining cases still run.
              ASSERT_EQ (r.netlist.transistors.size(), 2u);
              // The number 1 is not accepted as true. This first transistor gives no `betaF` or
              // `is` either, so the two checks after it pin their defaults.
              EXPECT_FALSE (r.netlist.transistors[0].pnp);
              EXPECT_EQ (r.netlist.transistors[0].betaF, 100.0);
              EXPECT_EQ (r.netlist.transistors[0].is, 1e-14);
              EXPECT_TRUE (r.netlist.transistors[1].pnp);
              EXPECT_EQ (r.netlist.transistors[1].betaF, 80.0);
          } },
        { "probe falls back to the rectifier's", R"("rectifier": {"probe": 11})", [] (const CircuitRecord& r) { EXPECT_EQ (r.netlist.probe, 11); } },
        { "own probe wins", R"("probe": 3, "rectifier": {"probe": 11})", [] (const CircuitRecord& r) { EXPECT_EQ (r.netlist.probe, 3); } },
        { "integers truncate toward zero", R"("nodes": 12.9, "output": -2.7, "elements": [{"kind": "diode", "model": -1}], "diodes": [{}])",
          [] (const CircuitRecord& r)
          {
              EXPECT_EQ (r.netlist.nodes, 12);
              // Truncation and rounding down differ for negative numbers: -2.7 gives -2 here,
              // where a floor would give -3.
              EXPECT_EQ (r.netlist.output, -2);
              // A negative model index passes through unchanged even though the diode list has one
              // entry; the parser neither clamps nor rejects it.
              EXPECT_EQ (r.netlist.elements[0].model, -1);
          } },
        { "wrong JSON types keep defaults", R"("nodes": "12", "input": true, "description": 5, "knobs": {"control": 1})", [] (const CircuitRecord& r)
          {
              // The text "12" is not converted to a number, so the node count stays at its default
              // of 2.
              EXPECT_EQ (r.netlist.nodes, 2);
              EXPECT_EQ (r.input, 1);
              EXPECT_TRUE (r.description.isEmpty());
              EXPECT_TRUE (r.knobs.empty());
          } },
        { "photocell curve keeps pairs only", R"("photocells": [{"curve": [[0.001, 10000], [5], [0.01, 1000], 7, [1, 2, 3]]}])", [] (const CircuitRecord& r)
          {
              const auto& curve = r.netlist.photocells.at (0).curve;
              // Of the five entries the one-element array, the bare 7 and the triple are dropped
              // without an error. The two pairs keep their order.
              ASSERT_EQ (curve.size(), 2u);
              EXPECT_EQ (curve[0], std::make_pair (0.001, 10000.0));
              EXPECT_EQ (curve[1], std::make_pair (0.01, 1000.0));
          } },
        { "elements, tapers, initial values and labels",
          R"("elements": [{"kind": "R", "a": 1, "b": 2, "value": 1000, "part": "R1"},
                          {"kind": "pot", "a": 1, "b": 0, "c": 2, "value": 5e4, "control": 2, "taper": "reverseAudio"},
                          {"kind": "C", "a": 2, "b": 0, "value": 1e-6, "initial": 4.5},
                          {"kind": "var", "a": 1, "b": 0, "taper": "Audio"},
                          {"kind": "var", "a": 1, "b": 0, "taper": "toggle"}])",
          [] (const CircuitRecord& r)
          {
              const auto& e = r.netlist.elements;
              ASSERT_EQ (e.size(), 5u);
              EXPECT_EQ (e[0].kind, kindResistor);
              EXPECT_EQ (e[0].control, -1);
              EXPECT_EQ (e[1].kind, kindPot);
              EXPECT_EQ (e[1].c, 2);
              EXPECT_EQ (e[1].control, 2);
              EXPECT_EQ (e[1].taper, taperReverseAudio);
              // An unknown taper falls back to linear without an error, unlike an unknown kind,
              // which rejects the whole record.
              EXPECT_EQ (e[3].taper, taperLinear) << "texts compare case-sensitively";
              EXPECT_EQ (e[4].taper, taperToggle);
              // Just the capacitor has an `initial` key, so the list holds one entry that points
              // back by element index, 2, instead of one entry per element.
              ASSERT_EQ (r.netlist.initialValues.size(), 1u);
              EXPECT_EQ (r.netlist.initialValues[0].element, 2);
              EXPECT_EQ (r.netlist.initialValues[0].value, 4.5);
              // Labels run parallel to the elements: a part without a label gets an empty string,
              // so the same index serves both lists.
              EXPECT_EQ (r.partLabels, (std::vector<juce::String> { "R1", "", "", "", "" }));
          } },
        { "control block", R"("control": {"nodes": 4, "output": 3, "drives": "clock", "sampleRate": 6000, "elements": [{"kind": "R", "a": 1, "b": 0, "part": "x"}]})",
          [] (const CircuitRecord& r)
          {
              ASSERT_TRUE (r.control.has_value());
              EXPECT_TRUE (r.control->drivesClock);
              EXPECT_EQ (r.control->sampleRate, 6000.0);
              EXPECT_EQ (r.control->biasIs, 3.7e-16);
              EXPECT_EQ (r.control->biasEmission, 2.0);
              EXPECT_EQ (r.control->netlist.nodes, 4);
              EXPECT_EQ (r.control->netlist.elements.size(), 1u);
              EXPECT_TRUE (r.partLabels.empty()) << "labels are read at the top level only";
          } },
        { "resistance clock ignores the plain keys", R"("delay": {"send": {"rectifier": {"probe": 5, "seconds": 0.001}}, "mixer": {"nodes": 3},
                                                             "clock": {"drive": "resistance", "supply": 12, "factor": 2}, "bbd": {"stages": 512.5}})",
          [] (const CircuitRecord& r)
          {
              ASSERT_TRUE (r.delay.has_value());
              const auto& d = *r.delay;
              // The text gives a supply of 12, but with a resistance drive that key is not read
              // and the plain default of 9 stays.
              EXPECT_EQ (d.clock.supply, 9.0);
              ASSERT_TRUE (d.clock.resistance.has_value());
              EXPECT_EQ (d.clock.resistance->factor, 2.0);
              EXPECT_EQ (d.clock.resistance->switchingSeconds, 1.32e-6);
              EXPECT_FALSE (d.clock.current.has_value());
              // Nested blocks follow the same integer rule as the top level: 512.5 stages become
              // 512.
              EXPECT_EQ (d.bbd.stages, 512);
              EXPECT_EQ (d.bbd.swing, 1.75);
              EXPECT_FALSE (d.post.has_value());
              ASSERT_TRUE (d.sendRectifier.has_value());
              EXPECT_EQ (d.sendRectifier->probe, 5);
              EXPECT_EQ (d.sendRectifier->seconds, 0.001);
              EXPECT_EQ (d.sendRectifier->reference, 1.8);
              // The send netlist has no probe of its own, so it takes 5 from its rectifier, the
              // same fallback as at the top level.
              EXPECT_EQ (d.send.probe, 5);
              EXPECT_FALSE (d.postRectifier.has_value());
              EXPECT_EQ (d.mixer.nodes, 3);
          } },
        { "current clock and a post filter", R"("delay": {"post": {"nodes": 5}, "clock": {"drive": "current", "senseOhms": 1000, "chargeOhms": 1}})",
          [] (const CircuitRecord& r)
          {
              const auto& d = *r.delay;
              ASSERT_TRUE (d.clock.current.has_value());
              EXPECT_EQ (d.clock.current->senseOhms, 1000.0);
              // The `chargeOhms` of 1 in the text is ignored because the drive is "current"; the
              // plain default remains.
              EXPECT_EQ (d.clock.chargeOhms, 150000.0);
              EXPECT_FALSE (d.clock.resistance.has_value());
              ASSERT_TRUE (d.post.has_value());
              EXPECT_EQ (d.post->nodes, 5);
          } },
        { "plain clock", R"("delay": {"clock": {"drive": "Current", "chargeOhms": 1e5}})", [] (const CircuitRecord& r)
          {
              // "Current" with a capital matches neither special drive, so the clock counts as
              // plain and its `chargeOhms` is read.
              EXPECT_EQ (r.delay->clock.chargeOhms, 1e5);
              EXPECT_FALSE (r.delay->clock.current || r.delay->clock.resistance);
          } },
        { "divider", R"("divider": {"detector": {"nodes": 6}, "voice": {"output": 4}, "threshold": 2})", [] (const CircuitRecord& r)
          {
              ASSERT_TRUE (r.divider.has_value());
              EXPECT_EQ (r.divider->detector.nodes, 6);
              EXPECT_EQ (r.divider->voice.output, 4);
              EXPECT_EQ (r.divider->threshold, 2.0);
              EXPECT_EQ (r.divider->logicVolts, 9.0);
          } },
        { "blocks that are not objects are absent", R"("control": 1, "delay": [], "divider": "x")", [] (const CircuitRecord& r)
          {
              EXPECT_FALSE (r.control || r.delay || r.divider);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.check (parse (record (c.extra)));
    }
}

TEST (CircuitRecordParser, RejectsRecordsWithoutIdOrNameAndUnknownKinds)
{
    const juce::String needsName = "Record needs an id and a name";
    // Each pair is a text and the exact message expected. Invalid JSON, a non-object root, an
    // empty name and a numeric id all end in the same message. A bad kind in a nested block
    // rejects the whole record, and the message quotes it as written: a number as its digits, an
    // absent kind as nothing after the colon.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "[]", needsName },
        { "not json", needsName },
        { R"({"id": "x"})", needsName },
        { R"({"id": "x", "name": ""})", needsName },
        { R"({"id": 5, "name": "Five"})", needsName },
        { record (R"("elements": [{"kind": "R"}, {"kind": "Resistor"}])"), "Unknown component kind: Resistor" },
        { record (R"("elements": [{"kind": 11}])"), "Unknown component kind: 11" },
        { record (R"("control": {"elements": [{"kind": "transistor"}]})"), "Unknown component kind: transistor" },
        { record (R"("delay": {"mixer": {"elements": [{"kind": "r"}]}})"), "Unknown component kind: r" },
        { record (R"("divider": {"voice": {"elements": [{}]}})"), "Unknown component kind: " },
    };
    for (const auto& [text, message] : cases)
    {
        const auto result = parseCircuitRecord (text);
        // Must be fatal: error() below is meaningful only when parsing failed.
        ASSERT_FALSE (static_cast<bool> (result)) << text;
        EXPECT_EQ (result.error().code, ErrorCode::invalidInput);
        EXPECT_EQ (result.error().message, message.toStdString()) << text;
    }
}

TEST (CircuitRecordParser, KindTextsAreExact)
{
    // The numbers are written out instead of using the kind constants, so renumbering a constant
    // fails here. They jump from 10 to 14, and the texts tried below confirm that
    // "transconductance" and "follower" are not accepted.
    const std::vector<std::pair<const char*, int>> kinds { { "R", 0 }, { "C", 1 }, { "L", 2 }, { "pot", 3 }, { "var", 4 }, { "input", 5 },
                                                           { "supply", 6 }, { "diode", 7 }, { "bjt", 8 }, { "jfet", 9 }, { "opamp", 10 },
                                                           { "photoresistor", 14 }, { "ota", 15 } };
    for (const auto& [text, number] : kinds)
        EXPECT_EQ (elementKindFromString (text), std::optional<int> (number)) << text;
    for (const char* text : { "r", "Pot", "", "transconductance", "follower" })
        EXPECT_FALSE (elementKindFromString (text).has_value()) << text;
}

//==============================================================================
CircuitRecord roundFuzz()
{
    // Looks the record up by id, not position, and returns a copy that callers may modify.
    for (auto& r : circuitCatalogue())
        if (r.id == "round-fuzz")
            return r;
    // Non-fatal, as this function returns a value; the caller continues with a default record and
    // its own checks then fail too.
    ADD_FAILURE() << "round-fuzz is not in the catalogue";
    return {};
}

TEST (CircuitCatalogue, ShipsTheRoundFuzzAndReportsTheRecordsNotYetShipped)
{
    const auto records = circuitCatalogue();
    // Guards the access to the first record below.
    ASSERT_FALSE (records.empty());
    EXPECT_EQ (records[0].id, "round-fuzz");
    const auto r = roundFuzz();
    EXPECT_EQ (r.name, "Round Fuzz");
    EXPECT_EQ (r.family, "fuzz");
    EXPECT_EQ (r.face, "pedal-face/round-fuzz");
    EXPECT_TRUE (r.fromSchematic);
    EXPECT_TRUE (r.schematic.getDynamicObject() != nullptr);
    ASSERT_EQ (r.knobs.size(), 2u);
    EXPECT_EQ (r.knobs[1].control, 1);
    EXPECT_EQ (r.knobs[1].label, "Volume");
    EXPECT_EQ (r.netlist.nodes, 11);
    EXPECT_EQ (r.netlist.output, 9);
    EXPECT_EQ (r.netlist.elements.size(), 13u);
    EXPECT_EQ (r.partLabels[2], "Q1 AC128");
    ASSERT_EQ (r.netlist.transistors.size(), 2u);
    EXPECT_EQ (r.netlist.transistors[0].betaF, 80.0);
    EXPECT_EQ (r.netlist.transistors[1].betaF, 110.0);
    EXPECT_TRUE (r.netlist.transistors[1].pnp);
    EXPECT_EQ (r.netlist.elements[11].taper, taperAudio);

    // The index lists ids whether or not a record ships for them, which is why its size is fixed
    // while the number of records may grow.
    const auto index = circuitIndexIds ("circuits");
    ASSERT_EQ (index.size(), 22u);
    EXPECT_EQ (index.front(), "round-fuzz");
    EXPECT_EQ (index.back(), "deep-vibe");
    const auto missing = missingCircuitRecords();
    // Together with the loop below this shows that shipped and missing ids split the index without
    // overlap: with 3 records shipped, 19 would have to be missing. Adding a record needs no
    // change here as long as its id is already in the index.
    EXPECT_EQ (missing.size(), 22u - records.size());
    for (const auto& shipped : records)
        EXPECT_EQ (std::count (missing.begin(), missing.end(), shipped.id), 0) << shipped.id;

    // An unknown folder gives an empty list, not an error.
    EXPECT_TRUE (loadCircuitRecords ("nothing").empty());
}

TEST (CircuitCatalogue, LoadsOncePerLanguageAndFollowsALanguageChange)
{
    // Clears any translation first, so that the test starts from a known language.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    const auto first = circuitCatalogue();
    // Other tests in the same process may have loaded the catalogue already, so the counts below
    // are relative to this one.
    const int loads = circuitCatalogueLoadCount();
    EXPECT_EQ (circuitCatalogue().size(), first.size());
    EXPECT_EQ (circuitCatalogueLoadCount(), loads);

    // JUCE takes ownership of the new mappings and deletes them when they are replaced.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: German\n\"Channel 1\" = \"Kanal 1\"\n\"Unknown component kind\" = \"Unbekannte Bauteilart\"\n", false));
    circuitCatalogue();
    EXPECT_EQ (circuitCatalogueLoadCount(), loads + 1);
    circuitCatalogue();
    EXPECT_EQ (circuitCatalogueLoadCount(), loads + 1);
    // Only the leading phrase is translated; the colon and the offending kind are added after it.
    EXPECT_EQ (parseCircuitRecord (record (R"("elements": [{"kind": "X"}])")).error().message, "Unbekannte Bauteilart: X");

    // Restores the global state, without which later tests would see German messages. Returning to
    // the first language counts as another load, so its earlier result was not kept.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    circuitCatalogue();
    EXPECT_EQ (circuitCatalogueLoadCount(), loads + 2);
}

TEST (CircuitRecord, NetlistWithGuitarPutsThePickupInFront)
{
    const auto r = roundFuzz();
    const auto net = netlistWithGuitar (r);
    // The record uses nodes 0 to 10; the pickup adds 11, 12 and 13.
    EXPECT_EQ (net.nodes, 14);
    ASSERT_EQ (net.elements.size(), 17u);
    // New elements must go at the end, because initial values and part labels refer to elements by
    // index.
    for (size_t i = 0; i < r.netlist.elements.size(); ++i)
        EXPECT_EQ (net.elements[i].kind, r.netlist.elements[i].kind) << "the record's elements keep their places";

    struct Expected { int kind, a, b, c; double value; int control, taper; };
    // The chain in order: the source at node 11, 6000 ohms to node 12, 2.5 henries to node 13,
    // then a 250000 ohm volume pot from 13 to ground. Its wiper, `c`, sits on node 1, the record's
    // input, and it answers to control 5.
    const Expected added[] = {
        { kindInput, 11, 0, 0, 0.0, -1, taperLinear },
        { kindResistor, 11, 12, 0, 6000.0, -1, taperLinear },
        { kindInductor, 12, 13, 0, 2.5, -1, taperLinear },
        { kindPot, 13, 0, 1, 250000.0, 5, taperAudio },
    };
    for (int k = 0; k < 4; ++k)
    {
        // The record's 13 elements come first, so the added ones are at 13 to 16.
        const auto& e = net.elements[(size_t) (13 + k)];
        EXPECT_EQ (e.kind, added[k].kind) << k;
        EXPECT_EQ (e.a, added[k].a) << k;
        EXPECT_EQ (e.b, added[k].b) << k;
        EXPECT_EQ (e.c, added[k].c) << k;
        EXPECT_EQ (e.d, 0) << k;
        EXPECT_EQ (e.value, added[k].value) << k;
        EXPECT_EQ (e.control, added[k].control) << k;
        EXPECT_EQ (e.taper, added[k].taper) << k;
        EXPECT_EQ (e.model, 0) << k;
    }

    // The wiper follows the record's input node.
    auto moved = r;
    moved.input = 4;
    // Element 16 is the pot, the last of the four added.
    EXPECT_EQ (netlistWithGuitar (moved).elements[16].c, 4);
}

TEST (CircuitRecord, RoundFuzzBiasesItsTransistorsPlausibly)
{
    CircuitSolver solver;
    // The solver needs its netlist before the controls, and the controls before the operating
    // point, since pot positions set the resistances it solves with.
    solver.prepare (96000.0, netlistWithGuitar (roundFuzz()));
    // Indexed by each element's control number: entry 1 is the record's Volume and entry 5 the
    // guitar pot that netlistWithGuitar() adds, here at its maximum.
    const float controls[6] = { 0.7f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };
    solver.setControls (controls);
    solver.solveOperatingPoint();
    ASSERT_TRUE (solver.isSolvable());

    // Positive ground: the -9 V rail at node 10; Q1's emitter at ground.
    EXPECT_NEAR (solver.nodeVoltage (10), -9.0, 1e-6);
    // With Q1's emitter at ground, its base voltage is also its base-emitter voltage. A pnp
    // transistor conducts with the base below the emitter, hence the negative limits.
    const double q1Base = solver.nodeVoltage (2), q1Collector = solver.nodeVoltage (3);
    const double q2Emitter = solver.nodeVoltage (4), q2Collector = solver.nodeVoltage (6);
    // Germanium junctions conduct at a few tenths of a volt.
    EXPECT_LT (q1Base, -0.05);
    EXPECT_GT (q1Base, -0.5);
    // Q1's collector is Q2's base; Q2's base-emitter junction conducts too.
    EXPECT_LT (q1Collector - q2Emitter, -0.05);
    EXPECT_GT (q1Collector - q2Emitter, -0.5);
    // Q2 conducts and sits inside the rails, leaving room to swing.
    EXPECT_LT (q2Collector, -1.0);
    // The two limits keep the collector at least 1 V from both ground and the -9 V rail.
    EXPECT_GT (q2Collector, -8.0);
    // The output is AC coupled: no DC at the volume pot.
    EXPECT_NEAR (solver.nodeVoltage (9), 0.0, 1e-3);
}
} // namespace
} // namespace quarn::ampsim
