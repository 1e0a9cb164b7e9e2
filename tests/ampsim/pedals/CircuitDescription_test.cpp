/*
 * Checks how a circuit record is turned into sections, parts and a drawing, and how a single part
 * edit is written back. Most calls take two records: the first holds the current values, the
 * second is the factory record that ranges, factory values and choice lists come from. A part is
 * addressed by "e" and its element index, with ".hfe" or ".type" added when the value lives in a
 * shared model instead of the element. Edits change the first record in place, and a later
 * description of it must show the new value.
 */
#include <gtest/gtest.h>

#include "ampsim/schematic/PartValueText.h"
#include "ampsim/pedals/CircuitDescription.h"
#include "ampsim/pedals/CircuitTestRecords.h"

#include <cmath>
#include <limits>
#include <set>

namespace quarn::ampsim
{
namespace
{
using schematic::Kind;
using schematic::SectionKind;
using test::NetlistBuilder;

// Returns a copy, so a test may edit it without touching the catalogue. An unknown id marks the
// test as failed but does not stop it; the caller goes on with an empty record.
CircuitRecord catalogueRecord (const juce::String& id)
{
    for (auto& r : circuitCatalogue())
        if (r.id == id)
            return r;
    ADD_FAILURE() << id << " is not in the catalogue";
    return {};
}

// The capital Greek omega, U+03A9. Units are compared as strings, so the look-alike ohm sign
// U+2126 would not match.
juce::String omega() { return juce::String::charToString ((juce::juce_wchar) 0x03a9); }

const auto nan = std::numeric_limits<double>::quiet_NaN();

//==============================================================================
TEST (CircuitDescription, RoundFuzzSectionsAndParts)
{
    const auto fuzz = catalogueRecord ("round-fuzz");
    // Passing the same record twice describes the untouched circuit: each value equals its factory
    // value and no part counts as changed.
    const auto d = describeCircuitRecord (fuzz, fuzz);
    EXPECT_EQ (d.title, "Round Fuzz");
    EXPECT_EQ (d.subtitle, "Built after the circuit diagram");
    EXPECT_TRUE (d.note.isEmpty());

    // The numbers in parts are indices into the description's parts list, not element ids.
    struct SectionRow { const char* id; SectionKind kind; const char* title; const char* subtitle; std::vector<int> parts; };
    // The supply is element 0 and so part 0, yet its section comes after the stages: sections
    // follow the signal path, parts keep the order of the netlist.
    const SectionRow sections[] = {
        { "in", SectionKind::input, "Input", "Guitar", {} },
        { "stage0", SectionKind::circuit, "Q1 AC128", "", { 1, 2, 3 } },
        { "stage1", SectionKind::circuit, "Q2 AC128", "", { 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { "supply", SectionKind::circuit, "Power supply", "Battery or adapter and bias voltage", { 0 } },
        { "out", SectionKind::input, "Output", "To the amp", {} },
    };
    ASSERT_EQ (d.sections.size(), std::size (sections));
    for (size_t i = 0; i < std::size (sections); ++i)
    {
        const auto& s = d.sections[i];
        EXPECT_EQ (s.id, sections[i].id);
        EXPECT_EQ (s.kind, sections[i].kind) << s.id;
        EXPECT_EQ (s.title, sections[i].title) << s.id;
        EXPECT_EQ (s.subtitle, sections[i].subtitle) << s.id;
        EXPECT_EQ (s.parts, sections[i].parts) << s.id;
        // The link has to hold both ways: a section lists its parts and each of those parts names
        // that section.
        for (int p : s.parts)
            EXPECT_EQ (d.parts[(size_t) p].sectionId, s.id);
    }

    // These two build the node sentence for parts with two and with three terminals, so the table
    // below only spells out what differs.
    const auto two = [] (int a, int b) { return "Between nodes " + juce::String (a) + " and " + juce::String (b) + " of the circuit (0 = ground)."; };
    const auto three = [] (int a, int b, int c) {
        return "Nodes " + juce::String (a) + ", " + juce::String (b) + ", " + juce::String (c) + " of the circuit (0 = ground).";
    };
    struct PartRow { const char* id; const char* symbol; Kind kind; juce::String label; juce::String unit; double minimum, maximum, value; juce::String note; };
    // Ranges derive from the record's own value. Resistors and capacitors span a fiftieth to fifty
    // times it, so 33000 gives 660 to 1.65e6; pots span a tenth to ten times, so 1000 gives 100 to
    // 10000; the supply spans half to double, so 9 gives 4.5 to 18. Both transistors end at 1000.
    // Notes put a label's text before the node sentence, except for the transistors, where it
    // follows.
    const PartRow parts[] = {
        { "e0", "U1", Kind::voltage, "Supply voltage", "V", 4.5, 18.0, 9.0, "9 V, plus to ground. " + two (0, 10) },
        { "e1", "C1", Kind::capacitor, "Capacitor", "F", 4.4e-8, 1.1e-4, 2.2e-6, two (1, 2) },
        { "e2.hfe", "Q1", Kind::transistor, "Transistor: current gain hFE", "", 16.0, 1000.0, 80.0, three (3, 2, 0) + " Q1 AC128" },
        { "e3", "R1", Kind::resistor, "Resistor", omega(), 660.0, 1.65e6, 33000.0, two (10, 3) },
        { "e4.hfe", "Q2", Kind::transistor, "Transistor: current gain hFE", "", 20.0, 1000.0, 110.0, three (6, 3, 4) + " Q2 AC128" },
        { "e5", "R2", Kind::resistor, "Resistor", omega(), 2000.0, 5e6, 1e5, two (4, 2) },
        { "e6", "P1", Kind::potentiometer, "Pot (Fuzz)", omega(), 100.0, 10000.0, 1000.0, "Fuzz. " + three (4, 0, 5) },
        { "e7", "C2", Kind::capacitor, "Capacitor", "F", 4e-7, 1e-3, 2e-5, two (5, 0) },
        { "e8", "R3", Kind::resistor, "Resistor", omega(), 9.4, 23500.0, 470.0, two (10, 7) },
        { "e9", "R4", Kind::resistor, "Resistor", omega(), 164.0, 410000.0, 8200.0, two (7, 6) },
        { "e10", "C3", Kind::capacitor, "Capacitor", "F", 2e-10, 5e-7, 1e-8, two (7, 8) },
        { "e11", "P2", Kind::potentiometer, "Pot (Volume)", omega(), 50000.0, 5e6, 500000.0, "Volume. " + three (8, 0, 9) },
        { "e12", "R5", Kind::resistor, "Resistor", omega(), 20000.0, 5e7, 1e6, "amplifier input. " + two (9, 0) },
    };
    ASSERT_EQ (d.parts.size(), std::size (parts));
    for (size_t i = 0; i < std::size (parts); ++i)
    {
        const auto& p = d.parts[i];
        const auto& row = parts[i];
        EXPECT_EQ (p.id, row.id);
        EXPECT_EQ (p.symbol, row.symbol) << row.id;
        EXPECT_EQ (p.kind, row.kind) << row.id;
        EXPECT_EQ (p.place, schematic::Place::none) << row.id;
        EXPECT_EQ (p.label, row.label) << row.id;
        EXPECT_EQ (p.unit, row.unit) << row.id;
        // Limits are computed, so they get a tolerance relative to their size; one absolute
        // tolerance could not suit both picofarads and megohms. The value itself is copied and
        // must match exactly.
        EXPECT_NEAR (p.minimum, row.minimum, row.minimum * 1e-12) << row.id;
        EXPECT_NEAR (p.maximum, row.maximum, row.maximum * 1e-12) << row.id;
        EXPECT_EQ (p.value, row.value) << row.id;
        EXPECT_EQ (p.factoryValue, row.value) << row.id;
        EXPECT_EQ (p.note, row.note) << row.id;
        EXPECT_TRUE (p.editable) << row.id;
        EXPECT_FALSE (p.changed) << row.id;
        EXPECT_TRUE (p.choices.isEmpty()) << row.id;
        EXPECT_FALSE (p.getter || p.setter) << row.id;
        EXPECT_TRUE (p.help.isNotEmpty()) << row.id;
    }
    EXPECT_EQ (d.parts[3].help, "A resistor of this circuit. What it does depends on where it sits: gain, bias or a filter corner. Change it and listen.");
}

TEST (CircuitDescription, RoundFuzzDrawing)
{
    const auto fuzz = catalogueRecord ("round-fuzz");
    const auto d = describeCircuitRecord (fuzz, fuzz);
    EXPECT_EQ (d.width, 640.0f);
    EXPECT_EQ (d.height, 330.0f);
    EXPECT_EQ (d.input, juce::Point<float> (20.0f, 200.0f));
    EXPECT_EQ (d.output, juce::Point<float> (620.0f, 200.0f));
    ASSERT_EQ (d.rails.size(), 1u);
    EXPECT_EQ (d.rails[0].text, "-9 V");
    EXPECT_EQ (d.rails[0].at, juce::Point<float> (250.0f, 60.0f));
    EXPECT_FALSE (d.rails[0].below);
    ASSERT_EQ (d.wires.size(), 13u);
    EXPECT_EQ (d.wires[1].size(), 3u);
    EXPECT_EQ (d.wires[4].size(), 4u);
    // The wire's last point is the output point checked above, so the drawn line reaches the jack.
    EXPECT_EQ (d.wires[11].back(), juce::Point<float> (620.0f, 200.0f));
    EXPECT_EQ (d.dots.size(), 6u);
    ASSERT_EQ (d.grounds.size(), 6u);
    EXPECT_EQ (d.grounds[0], juce::Point<float> (130.0f, 212.0f));

    ASSERT_EQ (d.placements.size(), 13u);
    struct Row { size_t index; const char* partId; int side; };
    // Picks some of the 13 placements. The index is the position in the placement list, which for
    // this record equals the element number in the part id.
    for (const auto& row : { Row { 0, "e0", 3 }, Row { 1, "e1", 1 }, Row { 2, "e2.hfe", 0 }, Row { 3, "e3", 3 }, Row { 4, "e4.hfe", 0 },
                             Row { 6, "e6", 5 }, Row { 8, "e8", 2 }, Row { 11, "e11", 5 } })
    {
        EXPECT_EQ (d.placements[row.index].partId, row.partId);
        EXPECT_EQ (d.placements[row.index].labelSide, row.side) << row.partId;
    }
    EXPECT_EQ (d.placements[6].labelAt, juce::Point<float> (287.0f, 227.0f));
    // the transistor sits at one point
    EXPECT_EQ (d.placements[2].from, juce::Point<float> (130.0f, 170.0f));
    EXPECT_EQ (d.placements[2].to, juce::Point<float> (130.0f, 170.0f));
    // An entry without a label position of its own keeps the zero point.
    EXPECT_EQ (d.placements[0].labelAt, juce::Point<float>());
}

TEST (CircuitDescription, DrawingEntriesThatFitNoPartAreDroppedAndOddPointsAreZero)
{
    auto r = test::namedRecord ("drawn");
    // The input takes element 0, so the resistors are elements 1 and 3 and the transistor is
    // element 2. The model pushed next is the one its hFE is read from.
    r.netlist = NetlistBuilder (4, 3).input (1).resistor (1, 2, 1e3).bjt (3, 2, 0).resistor (3, 0, 1e4).net;
    r.netlist.transistors.push_back ({});
    // Mixes readable and unreadable entries. A width that is text becomes 0, and a point that is
    // not exactly two numbers becomes (0, 0). Of the five part entries, element 0 is the input and
    // has no part, 2.5 is not a whole number and 9 lies past the end, so just elements 2 and 3
    // remain.
    r.schematic = juce::JSON::parse (R"({ "width": "wide", "input": [1, 2, 3], "output": [4, 5],
        "rails": [ { "at": [1, 1], "text": "9 V", "below": 1 }, { "at": "x", "text": "0 V", "below": true } ],
        "parts": [ { "element": 0, "from": [0, 0], "to": [1, 1] },
                   { "element": 2, "from": [5, 6], "to": [7], "labelSide": "top" },
                   { "element": 2.5, "from": [5, 6], "to": [7, 8] },
                   { "element": 9, "from": [5, 6], "to": [7, 8] },
                   { "element": 3, "from": [5, 6], "to": [7, 8], "labelSide": "sideways", "labelAt": [1] } ] })");
    const auto d = describeCircuitRecord (r, r);
    EXPECT_EQ (d.width, 0.0f);
    EXPECT_EQ (d.input, juce::Point<float>());
    EXPECT_EQ (d.output, juce::Point<float> (4.0f, 5.0f));
    // A rail with an unreadable position is kept at the zero point, unlike a part entry whose
    // element fits nothing.
    ASSERT_EQ (d.rails.size(), 2u);
    EXPECT_FALSE (d.rails[0].below); // only the literal true counts
    EXPECT_TRUE (d.rails[1].below);
    EXPECT_EQ (d.rails[1].at, juce::Point<float>());
    ASSERT_EQ (d.placements.size(), 2u);
    // The drawing names element 2, but the placement carries the full part id with its suffix, so
    // it can be looked up among the parts.
    EXPECT_EQ (d.placements[0].partId, "e2.hfe");
    EXPECT_EQ (d.placements[0].labelSide, 4);
    EXPECT_EQ (d.placements[0].to, juce::Point<float>());
    EXPECT_EQ (d.placements[1].partId, "e3");
    EXPECT_EQ (d.placements[1].labelSide, 5);
    EXPECT_EQ (d.placements[1].labelAt, juce::Point<float>());

    // A drawing that is not an object counts as no drawing at all: the lists stay empty and the
    // size is 0.
    r.schematic = juce::var ("not a drawing");
    const auto plain = describeCircuitRecord (r, r);
    EXPECT_TRUE (plain.placements.empty() && plain.wires.empty() && plain.rails.empty());
    EXPECT_EQ (plain.height, 0.0f);
}

TEST (CircuitDescription, Designators)
{
    struct Case { const char* label; const char* designator; };
    // A designator is a short run of capitals followed by digits, and then the label ends or a
    // space follows. "VR2 gain" gives VR2, while "IC1A" and "Q1-2" give nothing because other
    // characters touch the digits. Five letters are too many, as "ABCDE1" shows.
    const Case cases[] = { { "R3", "R3" }, { "VR2 gain", "VR2" }, { "IC1", "IC1" }, { "Q12 AC128", "Q12" }, { "Fuzz", "" },
                           { "IC1A", "" }, { "3R", "" }, { "R", "" }, { "ABCDE1", "" }, { "r3", "" }, { "", "" },
                           { "Q1-2", "" }, { "9 V, plus to ground", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (designatorOf (c.label), c.designator) << c.label;
}

TEST (CircuitDescription, StagesWithoutLabelsAndRecordsWithoutStages)
{
    auto r = test::namedRecord ("two-stages");
    r.netlist = NetlistBuilder (6, 5).input (1).capacitor (1, 2, 1e-7).jfet (3, 2, 0).resistor (3, 4, 1e4)
                    .opAmp (4, 5, 5).supply (3, 0, 9.0).net;
    // The builder adds the elements only; the models they point to have to be added by hand.
    r.netlist.jfets.push_back ({});
    r.netlist.opAmps.push_back ({});
    const auto d = describeCircuitRecord (r, r);
    ASSERT_EQ (d.sections.size(), 5u);
    EXPECT_EQ (d.sections[1].id, "stage0");
    EXPECT_EQ (d.sections[1].title, "Stage 1");
    // The input has no part, so element 1 is part 0 here: the stage holds the capacitor, the JFET
    // and the resistor after it, and the op-amp opens the next stage.
    EXPECT_EQ (d.sections[1].parts, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (d.sections[2].id, "stage1");
    EXPECT_EQ (d.sections[2].title, "Stage 2");
    EXPECT_EQ (d.sections[3].id, "supply");

    // Whole-part models: shown with one choice, not editable.
    const auto* jfet = d.findPart ("e2");
    ASSERT_NE (jfet, nullptr);
    EXPECT_EQ (jfet->symbol, "X1");
    EXPECT_EQ (jfet->kind, Kind::transistor);
    EXPECT_FALSE (jfet->editable);
    EXPECT_EQ (jfet->choices, juce::StringArray ("JFET"));
    // Refusals run parallel to choices, so one choice needs one entry, even an empty one.
    EXPECT_EQ (jfet->refusals, juce::StringArray (""));
    EXPECT_EQ (jfet->note, "Shown, but not swappable: the record has one model for this part. Nodes 3, 2, 0 of the circuit (0 = ground).");
    const auto* amp = d.findPart ("e4");
    ASSERT_NE (amp, nullptr);
    EXPECT_EQ (amp->symbol, "A1");
    EXPECT_EQ (amp->kind, Kind::amplifierChip);
    EXPECT_EQ (amp->label, "Op-amp");

    auto passive = test::namedRecord ("passive");
    passive.netlist = NetlistBuilder (4, 3).input (1).resistor (1, 2, 1e4).supply (3, 0, 9.0).capacitor (2, 0, 1e-8).resistor (3, 2, 1e5).net;
    // Labels are indexed by element, and the input and the supply use up entries 0 and 2. Only
    // "R7" has the form of a designator; "Cx" and "Rbias" do not, so those parts get made-up
    // symbols.
    passive.partLabels = { "", "R7", "", "Cx", "Rbias" };
    const auto p = describeCircuitRecord (passive, passive);
    ASSERT_EQ (p.sections.size(), 4u);
    EXPECT_EQ (p.sections[1].id, "stage0");
    // With no transistor or op-amp to divide the circuit, all parts but the supply share one
    // stage, which keeps the id stage0.
    EXPECT_EQ (p.sections[1].title, "Input");
    EXPECT_EQ (p.sections[1].parts, (std::vector<int> { 0, 2, 3 }));
    EXPECT_EQ (p.sections[2].id, "supply");
    // Fallback symbols count only the symbols made that way.
    EXPECT_EQ (p.parts[0].symbol, "R7");
    // The label was used up as the symbol, so the note does not repeat it. "Cx" gave no symbol and
    // therefore appears in its part's note.
    EXPECT_EQ (p.parts[0].note, "Between nodes 1 and 2 of the circuit (0 = ground).");
    EXPECT_EQ (p.parts[2].symbol, "C1");
    EXPECT_EQ (p.parts[2].note, "Cx. Between nodes 2 and 0 of the circuit (0 = ground).");
    EXPECT_EQ (p.parts[3].symbol, "R1");
}

TEST (CircuitDescription, ComputedSubCircuitsSwitchesAndSupplies)
{
    auto r = test::namedRecord ("units");
    r.netlist = NetlistBuilder (4, 3).input (1).resistor (1, 2, 1e4).element (kindPot, 2, 0, 3, 1e5).supply (3, 0, 9.0).supply (2, 0, 4.5).net;
    // Control number 2 ties the element to the knob named below, and the toggle taper turns the
    // pot into a switch.
    r.netlist.elements[2].control = 2;
    r.netlist.elements[2].taper = taperToggle;
    r.knobs = { { 2, "Mode" } };
    ControlBlockSpec control;
    control.netlist = NetlistBuilder (2, 1).resistor (1, 0, 1e3).capacitor (1, 0, 1e-6).net;
    r.control = control;
    DelayBlockSpec delay;
    delay.send = NetlistBuilder (2, 1).resistor (1, 0, 1e3).net;
    delay.mixer = NetlistBuilder (3, 1).resistor (1, 0, 1e3).resistor (2, 0, 1e3).resistor (1, 2, 1e3).net;
    r.delay = delay;
    const auto d = describeCircuitRecord (r, r);

    juce::StringArray ids;
    for (const auto& s : d.sections)
        ids.add (s.id);
    // The sub-circuits come between the stages and the supply. The delay has no post circuit yet,
    // so no section appears for it.
    EXPECT_EQ (ids.joinIntoString (","), "in,stage0,control,send,mixer,supply,out");
    const auto* mixer = d.findSection ("mixer");
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (mixer->kind, SectionKind::computed);
    // The count comes from the mixer's own netlist of three resistors. They are not added to the
    // parts list, so the section itself stays empty.
    EXPECT_EQ (mixer->subtitle, "3 parts, computed as a circuit; not editable yet");
    EXPECT_TRUE (mixer->parts.empty());
    EXPECT_EQ (d.findSection ("control")->title, "Control circuit (LFO)");

    const auto* toggle = d.findPart ("e2");
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->kind, Kind::toggle);
    // The switch is still numbered among the pots. Its setting belongs to the front panel, so it
    // offers one fixed choice and reads 0 instead of the 1e5 stored in the element.
    EXPECT_EQ (toggle->symbol, "P1");
    EXPECT_EQ (toggle->label, "Switch (Mode)");
    EXPECT_FALSE (toggle->editable);
    EXPECT_EQ (toggle->choices, juce::StringArray ("On the front panel"));
    EXPECT_TRUE (toggle->unit.isEmpty());
    EXPECT_EQ (toggle->value, 0.0);

    EXPECT_EQ (d.findPart ("e3")->symbol, "U1");
    EXPECT_EQ (d.findPart ("e4")->symbol, "U2");
    EXPECT_EQ (d.findPart ("e4")->sectionId, "supply");

    // The divider's two netlists become the detector and voice sections; which circuits they hold
    // does not matter here. The new post circuit has to land between send and mixer.
    r.divider = DividerBlockSpec { delay.send, delay.mixer };
    r.delay->post = delay.send;
    ids.clear();
    for (const auto& s : describeCircuitRecord (r, r).sections)
        ids.add (s.id);
    EXPECT_EQ (ids.joinIntoString (","), "in,stage0,control,send,post,mixer,detector,voice,supply,out");
}

//==============================================================================
CircuitRecord clipperRecord (DiodeModel model)
{
    auto r = test::namedRecord ("clipper");
    r.netlist = NetlistBuilder (3, 2).input (1).resistor (1, 2, 1e4).diode (2, 0).diode (0, 2).net;
    r.netlist.diodes.push_back (model);
    return r;
}

TEST (CircuitDescription, DiodeChoicesFollowTheRecordsModel)
{
    // The current is off by half a millionth, which still counts as the 1N4148. A match means the
    // list needs no extra entry for the record's own model.
    const auto silicon = clipperRecord ({ 2.52e-9 * (1.0 + 5e-7), 1.752 });
    const auto d = describeCircuitRecord (silicon, silicon);
    const auto* diode = d.findPart ("e2.type");
    ASSERT_NE (diode, nullptr);
    EXPECT_EQ (diode->symbol, "D1");
    EXPECT_EQ (d.findPart ("e3.type")->symbol, "D2");
    EXPECT_EQ (diode->kind, Kind::diode);
    EXPECT_EQ (diode->choices, juce::StringArray ({ "1N4148", "1N34A", "LED", "1N4001" }));
    EXPECT_EQ (diode->choiceHelp[2], "Red LED, about 1.7 V: clips late, loud and open");
    EXPECT_EQ (diode->refusals, juce::StringArray ({ "", "", "", "" }));
    EXPECT_EQ (diode->minimum, 0.0);
    EXPECT_EQ (diode->maximum, 3.0);
    EXPECT_EQ (diode->factoryValue, 0.0);

    // This model matches nothing in the table, so "As in the record" becomes choice 0 and each
    // table entry moves up by one.
    auto own = clipperRecord ({ 1e-12, 2.1 });
    own.partLabels = { "", "", "D1 red", "" };
    const auto ownDescription = describeCircuitRecord (own, own);
    const auto* o = ownDescription.findPart ("e2.type");
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (o->choices, juce::StringArray ({ "As in the record", "1N4148", "1N34A", "LED", "1N4001" }));
    EXPECT_EQ (o->choiceHelp[0], "D1 red");
    EXPECT_EQ (o->factoryValue, 0.0);
    EXPECT_EQ (o->value, 0.0);

    // Choice 3 of five is the LED; the edited copy gets a model of its own.
    auto edited = own;
    ASSERT_TRUE (applyPartEdit (edited, own, "e2.type", 3.0));
    ASSERT_EQ (edited.netlist.diodes.size(), 2u);
    EXPECT_EQ (edited.netlist.elements[2].model, 1);
    // The second diode must stay on the shared model: the edit appends a model and redirects
    // element 2 alone.
    EXPECT_EQ (edited.netlist.elements[3].model, 0);
    // Table index 2 is choice 3 less the extra first entry.
    EXPECT_EQ (diodeChoiceIndex (edited.netlist.diodes[1]), 2);
    EXPECT_EQ (describeCircuitRecord (edited, own).findPart ("e2.type")->value, 3.0);
    // Reads the current value of the first record; the second only settles which choices exist.
    // That is why the edited copy gives 3 and the untouched one 0.
    EXPECT_EQ (factoryPartValue (edited, own, "e2.type"), 3.0);
    EXPECT_EQ (factoryPartValue (own, own, "e2.type"), 0.0);

    // Choice 0 brings back a copy of the record's own model; halves round to even.
    ASSERT_TRUE (applyPartEdit (edited, own, "e2.type", 0.4));
    EXPECT_EQ (edited.netlist.diodes.back().is, 1e-12);
    EXPECT_EQ (describeCircuitRecord (edited, own).findPart ("e2.type")->value, 0.0);
    // 2.5 rounds to the even 2, the 1N34A at table index 1. Rounding halves up would pick the LED
    // instead.
    ASSERT_TRUE (applyPartEdit (edited, own, "e3.type", 2.5));
    EXPECT_EQ (diodeChoiceIndex (edited.netlist.diodes.back()), 1);
}

TEST (CircuitDescription, DiodeTableMatchesWithinItsTolerances)
{
    struct Case { DiodeModel model; int index; };
    // The current may be off by less than about a millionth of itself: 5e-7 passes in the test
    // above, 2e-6 fails here. An emission 2e-6 too high fails as well. A zero or NaN current
    // matches no entry and gives -1.
    const Case cases[] = {
        { { 2.52e-9, 1.752 }, 0 },          { { 2e-7, 1.3 }, 1 },         { { 9.32e-11, 3.73 }, 2 },
        { { 1.411e-8, 1.984 }, 3 },         { { 2.52e-9 * (1 + 2e-6), 1.752 }, -1 },
        { { 2.52e-9, 1.752 + 2e-6 }, -1 }, { { 0.0, 1.752 }, -1 },      { { nan, 1.3 }, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (diodeChoiceIndex (c.model), c.index) << c.model.is << " " << c.model.emission;
}

//==============================================================================
TEST (CircuitPartEdit, ChecksRunInTheirOrder)
{
    const auto fuzz = catalogueRecord ("round-fuzz");
    const auto range = "R1 must be between " + schematic::formatValue (660.0, omega()) + " and " + schematic::formatValue (1.65e6, omega());
    struct Case { const char* id; double value; int code; juce::String message; };
    // Some rows break two rules at once to pin down the order. The element is looked up first, so
    // "e13" with NaN is not found. Then the number must be finite, so "e2" with NaN is not a
    // number although that id cannot be edited at all. After that comes whether the part can be
    // changed, and last its range. The id must be "e" and plain digits, and a number too large for
    // an index is simply not found.
    const Case cases[] = {
        { "e13", 1.0, notFound, "This circuit has no such part" },
        { "x1", 1.0, notFound, "This circuit has no such part" },
        { "e", 1.0, notFound, "This circuit has no such part" },
        { "e1x", 1.0, notFound, "This circuit has no such part" },
        { "e.1", 1.0, notFound, "This circuit has no such part" },
        { "e-1", 1.0, notFound, "This circuit has no such part" },
        { "e99999999999", 1.0, notFound, "This circuit has no such part" },
        { "e13", nan, notFound, "This circuit has no such part" },
        { "e3", nan, invalidInput, "Not a number" },
        { "e2", nan, invalidInput, "Not a number" },
        { "e3", std::numeric_limits<double>::infinity(), invalidInput, "Not a number" },
        { "e2", 100.0, notFound, "This part cannot be changed" },
        { "e3.hfe", 100.0, notFound, "This part cannot be changed" },
        { "e3", 659.0, invalidInput, range },
        { "e3", 1.66e6, invalidInput, range },
        { "e2.hfe", 15.0, invalidInput, "Q1 must be between " + schematic::formatValue (16.0, "") + " and " + schematic::formatValue (1000.0, "") },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a fresh copy, and the checks below make sure a refused edit has
        // left no new model or value behind.
        auto r = fuzz;
        const auto result = applyPartEdit (r, fuzz, c.id, c.value);
        ASSERT_FALSE (result) << c.id;
        EXPECT_EQ (result.code(), c.code) << c.id;
        EXPECT_EQ (juce::String (result.message()), c.message) << c.id;
        EXPECT_EQ (r.netlist.transistors.size(), 2u) << c.id;
        EXPECT_EQ (r.netlist.elements[3].value, 33000.0) << c.id;
    }

    auto clipper = clipperRecord ({});
    // Valid choices are 0 to 3 after rounding: -0.6 becomes -1 and 3.5 goes to the even 4. A value
    // like 1e300 has to be refused before any conversion to int, which would be undefined.
    for (double choice : { -0.6, 3.5, 4.0, 1e300 })
    {
        auto r = clipper;
        const auto result = applyPartEdit (r, clipper, "e2.type", choice);
        ASSERT_FALSE (result) << choice;
        EXPECT_EQ (result.code(), invalidInput);
        EXPECT_EQ (juce::String (result.message()), "No such choice");
        EXPECT_EQ (r.netlist.diodes.size(), 1u);
    }
}

TEST (CircuitPartEdit, WritesValuesAndModels)
{
    const auto fuzz = catalogueRecord ("round-fuzz");
    auto r = fuzz;
    // 1000 is the top of the range and is still accepted. The edit appends a copy of the
    // transistor's model with the new gain, so the original at index 0 keeps 80 and the other
    // model values carry over.
    ASSERT_TRUE (applyPartEdit (r, fuzz, "e2.hfe", 1000.0));
    ASSERT_EQ (r.netlist.transistors.size(), 3u);
    EXPECT_EQ (r.netlist.elements[2].model, 2);
    EXPECT_EQ (r.netlist.transistors[2].betaF, 1000.0);
    EXPECT_EQ (r.netlist.transistors[2].is, fuzz.netlist.transistors[0].is);
    EXPECT_EQ (r.netlist.transistors[0].betaF, 80.0);

    // The first two values are the exact ends of R1's range, and both must be accepted. The edits
    // pile up in one record, which leaves R1 at 1.65e6 for the check after the loop.
    for (const auto& [id, value] : { std::pair { "e3", 660.0 }, { "e3", 1.65e6 }, { "e0", 12.0 }, { "e6", 4700.0 }, { "e10", 2.2e-8 } })
    {
        ASSERT_TRUE (applyPartEdit (r, fuzz, id, value)) << id;
        // The current value follows the edit, while the description's factory value keeps coming
        // from the untouched record.
        EXPECT_EQ (factoryPartValue (r, fuzz, id), value) << id;
        EXPECT_EQ (describeCircuitRecord (r, fuzz).findPart (id)->factoryValue, factoryPartValue (fuzz, fuzz, id)) << id;
    }
    // R1 now stands at 1.65e6. A range taken from that value would reach 8.25e7 and let the next
    // edit through.
    EXPECT_EQ (r.netlist.elements[0].value, 12.0);
    // Ranges come from the factory record, not from the edited value.
    EXPECT_FALSE (applyPartEdit (r, fuzz, "e3", 1.7e6));
    EXPECT_EQ (describeCircuitRecord (r, fuzz).findPart ("e2.hfe")->value, 1000.0);
    // An id that fits no part reads as 0 instead of failing.
    EXPECT_EQ (factoryPartValue (r, fuzz, "e99"), 0.0);
}

TEST (CircuitDescription, NoTwoPartsOfAFactoryRecordShareASymbol)
{
    // Parts without a designator of their own are numbered past the ones the record names.
    for (const auto& record : circuitCatalogue())
    {
        // A new set for each record, since symbols need to be unique only within one circuit.
        std::set<juce::String> seen;
        // The loop binds to a member of the returned description, which keeps that temporary alive
        // until the loop ends. Fetching the parts through a function that returns a reference
        // would not extend its life in the same way.
        for (const auto& part : describeCircuitRecord (record, record).parts)
            EXPECT_TRUE (seen.insert (part.symbol).second) << record.id << ": " << part.symbol;
    }
}

} // namespace
} // namespace quarn::ampsim
