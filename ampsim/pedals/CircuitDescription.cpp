/*
 * Turns a circuit record into a Description of sections and parts, and writes single part edits
 * back into the record. describeCircuitRecord walks the factory netlist, names each shown element
 * "e" plus its netlist index, sorts the parts into stages and a supply section, and adds the
 * drawing last. applyPartEdit parses such an id back to the index and builds the description
 * again, so an edit is checked against the same limits that are shown. The ids tie the edited
 * record, the factory record and the drawing together, so the element order must agree in all
 * three.
 */
#include "ampsim/pedals/CircuitDescription.h"

#include "ampsim/schematic/PartValueText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace quarn::ampsim
{

using schematic::Description;
using schematic::Kind;
using schematic::Part;
using schematic::Section;
using schematic::SectionKind;

// The order of the entries is part of the contract: a diode part's value is a position in this
// list, shifted by one when the record's own model comes first. The table is built once, so the
// help texts stay untranslated here and are translated on each description.
const std::vector<DiodeChoice>& diodeChoices()
{
    static const std::vector<DiodeChoice> table {
        { "1N4148", { 2.52e-9, 1.752 }, "Silicon, about 0.6 V: the usual hard-edged clipping" },
        { "1N34A", { 2e-7, 1.3 }, "Germanium, about 0.3 V: clips early and soft, less level" },
        { "LED", { 9.32e-11, 3.73 }, "Red LED, about 1.7 V: clips late, loud and open" },
        { "1N4001", { 1.411e-8, 1.984 }, "Silicon rectifier: slightly softer than 1N4148" },
    };
    return table;
}

// Finds the table entry for a model, or -1. The field `is` is compared relative to its size, since
// values such as 2.52e-9 and 9.32e-11 would all pass a fixed tolerance of 1e-6. The emission
// values lie near 1 to 4, so a fixed tolerance serves there.
int diodeChoiceIndex (const DiodeModel& model) noexcept
{
    const auto& table = diodeChoices();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::abs (table[i].model.is - model.is) <= 1e-6 * std::abs (model.is)
            && std::abs (table[i].model.emission - model.emission) < 1e-6)
            return (int) i;
    return -1;
}

// Reads a designator from the first word of a label: two to five characters, a capital, perhaps
// more letters, then digits up to the end. "R12 tone" gives "R12" and "LED1" gives "LED1", while
// "Tone" (no digit) and "R1a" (a letter after the digit) give an empty string.
juce::String designatorOf (const juce::String& label)
{
    const auto word = label.upToFirstOccurrenceOf (" ", false, false);
    const int n = word.length();
    if (n < 2 || n > 5 || ! juce::CharacterFunctions::isUpperCase (word[0]))
        return {};
    int i = 1;
    while (i < n && juce::CharacterFunctions::isLetter (word[i]))
        ++i;
    const int firstDigit = i;
    while (i < n && juce::CharacterFunctions::isDigit (word[i]))
        ++i;
    return (i == n && firstDigit < n) ? word : juce::String();
}

// Placeholders let a translation put the node numbers in its own order. The inserted numbers
// contain no braces, so one replacement cannot disturb the next.
juce::String connectionText (const CircuitElement& e, bool threeNodes)
{
    if (threeNodes)
        return TRANS ("Nodes {a}, {b}, {c} of the circuit (0 = ground).")
            .replace ("{a}", juce::String (e.a))
            .replace ("{b}", juce::String (e.b))
            .replace ("{c}", juce::String (e.c));
    return TRANS ("Between nodes {a} and {b} of the circuit (0 = ground).")
        .replace ("{a}", juce::String (e.a))
        .replace ("{b}", juce::String (e.b));
}

// The section carries only the number of elements in its subtitle; its part list stays empty, so
// nothing in it can be selected or edited by a part id.
void addComputedSection (Description& description, const juce::String& id, const juce::String& title, const CircuitNetlist& netlist)
{
    Section s;
    s.id = id;
    s.kind = SectionKind::computed;
    s.title = title;
    s.subtitle = TRANS ("{count} parts, computed as a circuit; not editable yet")
                     .replace ("{count}", juce::String ((int) netlist.elements.size()));
    description.sections.push_back (std::move (s));
}

// Anything but an array of exactly two entries becomes the origin, so a caller cannot tell a
// malformed point from a real (0, 0).
juce::Point<float> pointFromVar (const juce::var& value)
{
    const auto* a = value.getArray();
    if (a == nullptr || a->size() != 2)
        return {};
    return { (float) (double) (*a)[0], (float) (double) (*a)[1] };
}

// A malformed entry is kept as the origin rather than dropped, so the result has as many points as
// the array has entries. A value that is no array gives an empty list.
std::vector<juce::Point<float>> pointsFromVar (const juce::var& value)
{
    std::vector<juce::Point<float>> points;
    if (const auto* a = value.getArray())
        for (const auto& p : *a)
            points.push_back (pointFromVar (p));
    return points;
}

namespace
{
    template <typename Model>
    const Model& clampedModel (const std::vector<Model>& list, int index)
    {
        // Static, because a reference to it is returned. A reference into the list, by contrast,
        // dies when the list grows, so callers that append must copy the model first.
        static const Model fallback {};
        if (list.empty())
            return fallback;
        return list[(size_t) std::clamp (index, 0, (int) list.size() - 1)];
    }

    // Asks whether a diode was left as it was, so it is stricter than the table search: 1e-9
    // instead of 1e-6. With <= two models whose `is` is 0 also count as equal.
    bool sameDiode (const DiodeModel& a, const DiodeModel& b) noexcept
    {
        return std::abs (a.is - b.is) <= 1e-9 * std::max (std::abs (a.is), std::abs (b.is))
            && std::abs (a.emission - b.emission) <= 1e-9;
    }

    // The caption of the last record knob on this control, translated; empty without one.
    juce::String controlCaption (const CircuitRecord& record, int control)
    {
        // Control 5 has a fixed caption; the record's knobs are not searched for it.
        if (control == 5)
            return TRANS ("Guitar volume");
        juce::String caption;
        for (const auto& knob : record.knobs)
            if (knob.control == control)
                caption = TRANS (knob.label);
        return caption;
    }

    juce::String withCaption (const juce::String& plain, const juce::String& templ, const juce::String& caption)
    {
        return caption.isEmpty() ? plain : templ.replace ("{control}", caption);
    }

    // Codes the label position as a number: 0 for the default or an unknown word, 1 to 4 for the
    // named sides, 5 for an explicit point. An array in "labelAt" wins over "labelSide".
    int labelSideOf (const juce::var& entry)
    {
        if (entry["labelAt"].isArray())
            return 5;
        const auto side = entry["labelSide"].toString();
        if (side == "below")
            return 1;
        if (side == "left")
            return 2;
        if (side == "right")
            return 3;
        if (side == "top")
            return 4;
        return 0;
    }

    void addLayout (Description& d, const juce::var& drawing)
    {
        // Without a drawing object the description keeps its default layout and still lists its
        // parts.
        if (! drawing.isObject())
            return;
        d.width = (float) (double) drawing.getProperty ("width", 0.0);
        d.height = (float) (double) drawing.getProperty ("height", 0.0);
        d.input = pointFromVar (drawing["input"]);
        d.output = pointFromVar (drawing["output"]);
        d.dots = pointsFromVar (drawing["dots"]);
        d.grounds = pointsFromVar (drawing["grounds"]);
        if (const auto* wires = drawing["wires"].getArray())
            for (const auto& w : *wires)
                d.wires.push_back (pointsFromVar (w));
        if (const auto* rails = drawing["rails"].getArray())
            for (const auto& r : *rails)
            {
                const auto below = r["below"];
                d.rails.push_back ({ pointFromVar (r["at"]), r["text"].toString(), below.isBool() && (bool) below });
            }
        if (const auto* parts = drawing["parts"].getArray())
            for (const auto& entry : *parts)
            {
                const auto element = entry["element"];
                // A missing or textual element must be refused here: converted to a number, a
                // missing one would become 0 and place part "e0".
                if (! (element.isInt() || element.isInt64() || element.isDouble()))
                    continue;
                const double number = (double) element;
                // Fractions and NaN fail the first test, infinities and huge numbers the second,
                // so the cast to an integer below is well defined.
                if (number != std::floor (number) || std::abs (number) > 1e9)
                    continue;
                const juce::String id = "e" + juce::String ((juce::int64) number);
                // Diode and transistor ids carry a suffix such as ".type". The dot in the prefix
                // test keeps "e1" from matching "e12.type". Elements that have no part in the
                // description are passed over.
                const auto found = std::find_if (d.parts.begin(), d.parts.end(), [&] (const Part& p) {
                    return p.id == id || p.id.startsWith (id + ".");
                });
                if (found == d.parts.end())
                    continue;
                Description::Placement placement;
                placement.partId = found->id;
                placement.from = pointFromVar (entry["from"]);
                placement.to = pointFromVar (entry["to"]);
                placement.labelSide = labelSideOf (entry);
                placement.labelAt = pointFromVar (entry["labelAt"]);
                d.placements.push_back (placement);
            }
    }

    // Counts fallback symbols per letter ("R" 1, "R" 2, ...), skipping the
    // designators the record's own labels already use.
    struct SymbolCounter
    {
        std::map<juce::String, int> counts;
        std::set<juce::String> taken;

        juce::String next (const juce::String& letter)
        {
            // The count also advances over taken symbols: with "R1" and "R2" taken, the first
            // fallback is "R3" and the next "R4". The loop ends because the set of taken symbols
            // is finite.
            for (;;)
                if (auto s = letter + juce::String (++counts[letter]); taken.count (s) == 0)
                    return s;
        }
        juce::String symbol (const juce::String& designator, const juce::String& letter)
        {
            return designator.isNotEmpty() ? designator : next (letter);
        }
    };
} // namespace

// The factory record decides the kinds, limits, connections and factory values; the edited one
// supplies the title, labels and current values. Limits therefore do not move when a part is
// edited, and a series of edits cannot widen its own range.
Description describeCircuitRecord (const CircuitRecord& edited, const CircuitRecord& factory)
{
    Description d;
    d.title = TRANS (edited.name);
    d.subtitle = edited.fromSchematic ? TRANS ("Built after the circuit diagram") : TRANS ("Inspired by a known circuit");

    // Starts with one stage, so stages.back() is valid from the first element on and takes the
    // parts that come before any active device.
    std::vector<Section> stages (1);
    stages[0].id = "stage0";
    stages[0].kind = SectionKind::circuit;
    stages[0].title = TRANS ("Input");
    Section supply;
    supply.id = "supply";
    supply.kind = SectionKind::circuit;
    supply.title = TRANS ("Power supply");
    supply.subtitle = TRANS ("Battery or adapter and bias voltage");

    SymbolCounter counter;
    // Must be complete before the first symbol is chosen; otherwise a fallback could take a
    // designator that a later label uses.
    for (const auto& label : edited.partLabels)
        if (const auto designator = designatorOf (label); designator.isNotEmpty())
            counter.taken.insert (designator);
    int potCount = 0;
    int stageCount = 0;
    const auto& elements = factory.netlist.elements;

    for (size_t i = 0; i < elements.size(); ++i)
    {
        const auto& fe = elements[i];
        // An edited netlist that is shorter than the factory one falls back to the factory
        // element, and a missing label to an empty one.
        const auto& ee = i < edited.netlist.elements.size() ? edited.netlist.elements[i] : fe;
        const juce::String label = i < edited.partLabels.size() ? edited.partLabels[i] : juce::String();
        const auto designator = designatorOf (label);
        const juce::String id = "e" + juce::String ((int) i);

        // Skipped elements still use up their index, so an id remains the position in the netlist.
        // With the input at index 0, a resistor after it is "e1". The range test depends on the
        // numeric order of the kinds.
        if (fe.kind == kindInput || (fe.kind >= kindTransconductance && fe.kind <= kindRailClamp))
            continue;

        // An active device starts a new stage and is itself the first part in it. The first such
        // device only renames stage0, which already holds the parts before it; the second opens
        // "stage1".
        if (fe.kind == kindBjt || fe.kind == kindJfet || fe.kind == kindOpAmp || fe.kind == kindOta)
        {
            ++stageCount;
            const auto title = label.isNotEmpty() ? label : TRANS ("Stage {number}").replace ("{number}", juce::String (stageCount));
            if (stageCount == 1)
                stages[0].title = title;
            else
            {
                Section s;
                s.id = "stage" + juce::String (stageCount - 1);
                s.kind = SectionKind::circuit;
                s.title = title;
                stages.push_back (std::move (s));
            }
        }

        Part p;
        p.id = id;
        p.place = schematic::Place::none;
        p.value = ee.value;
        p.factoryValue = fe.value;
        const double v = fe.value;
        // Describes a device that is shown as one fixed choice. The value becomes 0, the index of
        // that choice, in place of the element value copied above, and editable = false makes
        // applyPartEdit refuse it.
        const auto wholePart = [&] (Kind kind, const juce::String& symbolLetter, const juce::String& partLabel) {
            p.kind = kind;
            p.symbol = counter.symbol (designator, symbolLetter);
            p.label = partLabel;
            p.minimum = p.maximum = 0.0;
            p.editable = false;
            p.help = TRANS ("Computed from its data sheet values as a model of the whole part.");
            p.note = TRANS ("Shown, but not swappable: the record has one model for this part.") + " " + connectionText (fe, true);
            p.choices = { partLabel };
            p.choiceHelp = { label };
            p.refusals = { juce::String() };
            p.value = p.factoryValue = 0.0;
        };

        switch (fe.kind)
        {
            case kindResistor:
                p.kind = Kind::resistor;
                p.symbol = counter.symbol (designator, "R");
                p.label = TRANS ("Resistor");
                p.unit = schematic::ohmUnit();
                // A factor of 50 each way around the factory value, cut to 1 ohm and 100 megohms:
                // 4.7 kilohms may go from 94 ohms to 235 kilohms, while for 10 ohms the lower
                // limit rises from 0.2 to 1 ohm.
                p.minimum = std::max (v / 50.0, 1.0);
                p.maximum = std::min (v * 50.0, 1e8);
                p.help = TRANS ("A resistor of this circuit. What it does depends on where it sits: gain, bias or a filter corner. Change it and listen.");
                p.note = connectionText (fe, false);
                break;
            case kindCapacitor:
                p.kind = Kind::capacitor;
                p.symbol = counter.symbol (designator, "C");
                p.label = TRANS ("Capacitor");
                p.unit = "F";
                // 100 nF may go from 2 nF to 5 uF; for 47 uF the upper limit is cut from 2350 uF
                // to 1000 uF.
                p.minimum = std::max (v / 50.0, 1e-12);
                p.maximum = std::min (v * 50.0, 0.001);
                p.help = TRANS ("A capacitor of this circuit. In the signal path a smaller value thins the bass; to ground or in a feedback loop a larger value takes away treble.");
                p.note = connectionText (fe, false);
                break;
            case kindInductor:
                p.kind = Kind::inductor;
                p.symbol = counter.symbol (designator, "L");
                p.label = TRANS ("Inductor");
                p.unit = "H";
                // The span is narrower here, a factor of 20: 0.5 H may go from 0.025 H to 10 H.
                p.minimum = std::max (v / 20.0, 1e-6);
                p.maximum = std::min (v * 20.0, 100.0);
                p.help = TRANS ("An inductor of this circuit; with its capacitor it sets a resonance.");
                p.note = connectionText (fe, false);
                break;
            case kindPot:
            case kindVariableResistor:
            {
                // Pots, variable resistors and switches share one count in netlist order, whatever
                // their labels say.
                p.symbol = "P" + juce::String (++potCount);
                const auto caption = controlCaption (factory, fe.control);
                p.note = connectionText (fe, fe.kind == kindPot);
                // A switch position belongs to the front panel, so the part holds one fixed choice
                // at value 0 and no range.
                if (fe.taper == taperToggle)
                {
                    p.kind = Kind::toggle;
                    p.label = withCaption (TRANS ("Switch"), TRANS ("Switch ({control})"), caption);
                    p.minimum = p.maximum = 0.0;
                    p.editable = false;
                    p.help = TRANS ("A switch of the pedal. Set it on the front panel.");
                    p.choices = { TRANS ("On the front panel") };
                    p.choiceHelp = { label };
                    p.refusals = { juce::String() };
                    p.value = p.factoryValue = 0.0;
                }
                else
                {
                    p.kind = Kind::potentiometer;
                    p.label = withCaption (TRANS ("Pot"), TRANS ("Pot ({control})"), caption);
                    p.unit = schematic::ohmUnit();
                    // A factor of 10 each way, capped at 22 megohms: 500 kilohms may go from 50
                    // kilohms to 5 megohms.
                    p.minimum = std::max (v / 10.0, 1.0);
                    p.maximum = std::min (v * 10.0, 2.2e7);
                    p.help = TRANS ("Total resistance of this control. A larger pot widens its range; where the knob stands, you set on the front panel.");
                }
                break;
            }
            case kindSupply:
                p.kind = Kind::voltage;
                // This part joins the supply section only at the end of the loop pass, hence the +
                // 1: the first supply is "U1".
                p.symbol = "U" + juce::String ((int) supply.parts.size() + 1);
                p.label = TRANS ("Supply voltage");
                p.unit = "V";
                // Half to double the factory voltage: 9 V may go from 4.5 V to 18 V.
                p.minimum = v / 2.0;
                p.maximum = 2.0 * v;
                p.help = TRANS ("A supply voltage of the pedal. More volts give more headroom: later, harder clipping; a tired battery makes it sag and sputter.");
                p.note = connectionText (fe, false);
                break;
            case kindDiode:
            {
                const auto& table = diodeChoices();
                const auto& factoryModel = clampedModel (factory.netlist.diodes, fe.model);
                const auto& editedModel = clampedModel (edited.netlist.diodes, ee.model);
                const int f = diodeChoiceIndex (factoryModel);
                // A factory diode that is not in the table gets a leading choice of its own, so
                // the original can be selected again after a swap. This shifts the table entries
                // by one.
                const bool asInRecord = f < 0;
                p.id = id + ".type";
                p.kind = Kind::diode;
                p.symbol = counter.symbol (designator, "D");
                p.label = TRANS ("Diode");
                p.help = TRANS ("Clips the signal at its forward voltage. Different types on the two sides of a pair clip asymmetrically.");
                p.note = connectionText (fe, false);
                if (asInRecord)
                {
                    p.choices.add (TRANS ("As in the record"));
                    p.choiceHelp.add (label);
                }
                for (const auto& entry : table)
                {
                    p.choices.add (entry.name);
                    p.choiceHelp.add (TRANS (entry.help));
                }
                // The refusals run parallel to the choices; an empty text stands for each one.
                for (int c = 0; c < p.choices.size(); ++c)
                    p.refusals.add ({});
                p.minimum = 0.0;
                p.maximum = (double) (p.choices.size() - 1);
                p.factoryValue = asInRecord ? 0.0 : (double) f;
                // The unchanged case is tested first, since a factory model outside the table has
                // no table index. Otherwise the value is the table index plus the shift: 1N34A,
                // index 1, becomes 2 behind a leading choice and 1 without it. A changed model
                // that is not in the table counts as index 0.
                p.value = sameDiode (editedModel, factoryModel)
                              ? p.factoryValue
                              : (asInRecord ? 1.0 : 0.0) + (double) std::max (0, diodeChoiceIndex (editedModel));
                break;
            }
            case kindBjt:
            {
                const double beta = clampedModel (factory.netlist.transistors, fe.model).betaF;
                p.id = id + ".hfe";
                p.kind = Kind::transistor;
                p.symbol = counter.symbol (designator, "Q");
                p.label = TRANS ("Transistor: current gain hFE");
                // A gain of 70 gives 14 to 1000, a gain of 500 gives 20 to 1500, so the range
                // covers at least 20 to 1000.
                p.minimum = std::min (beta / 5.0, 20.0);
                p.maximum = std::max (3.0 * beta, 1000.0);
                p.help = TRANS ("Current gain of this transistor. In a fuzz it sets the bias and how much the circuit clips; low gain sounds softer and gated, high gain hot and saturated.");
                p.note = connectionText (fe, true) + (label.isNotEmpty() ? " " + label : juce::String());
                p.factoryValue = beta;
                // Each model index is valid only in its own record's list: edits append models to
                // the edited record, so the two lists can differ in length.
                p.value = clampedModel (edited.netlist.transistors, ee.model).betaF;
                break;
            }
            case kindOpAmp:
                wholePart (Kind::amplifierChip, "A", TRANS ("Op-amp"));
                break;
            case kindOta:
                wholePart (Kind::amplifierChip, "A", TRANS ("Transconductance amplifier"));
                break;
            case kindJfet:
                wholePart (Kind::transistor, "X", TRANS ("JFET"));
                break;
            case kindPhotoresistor:
            default:
                wholePart (Kind::value, "X", TRANS ("Photoresistor"));
                break;
        }

        // Puts the record's label before the note unless it is shown already: transistors append
        // it above, whole parts and switches carry it as choice help, and a label that is only a
        // designator is the symbol.
        if (label.isNotEmpty() && p.editable && p.kind != Kind::transistor && designator != label)
            p.note = label + ". " + p.note;

        auto& section = fe.kind == kindSupply ? supply : stages.back();
        p.sectionId = section.id;
        // Sections refer to parts by position, so the size must be read before the part is
        // appended.
        section.parts.push_back ((int) d.parts.size());
        d.parts.push_back (std::move (p));
    }

    Section in;
    in.id = "in";
    in.kind = SectionKind::input;
    in.title = TRANS ("Input");
    in.subtitle = TRANS ("Guitar");
    d.sections.push_back (std::move (in));
    // Stages without parts are dropped. The others are moved out, so the stages list must not be
    // read after this loop.
    for (auto& s : stages)
        if (! s.parts.empty())
            d.sections.push_back (std::move (s));

    if (edited.control)
        addComputedSection (d, "control", TRANS ("Control circuit (LFO)"), edited.control->netlist);
    if (edited.delay)
    {
        addComputedSection (d, "send", TRANS ("Delay line: input filter"), edited.delay->send);
        if (edited.delay->post)
            addComputedSection (d, "post", TRANS ("Delay line: output filter"), *edited.delay->post);
        addComputedSection (d, "mixer", TRANS ("Mixer"), edited.delay->mixer);
    }
    if (edited.divider)
    {
        addComputedSection (d, "detector", TRANS ("Octave divider: detector"), edited.divider->detector);
        addComputedSection (d, "voice", TRANS ("Octave divider: voices"), edited.divider->voice);
    }
    if (! supply.parts.empty())
        d.sections.push_back (std::move (supply));

    Section out;
    out.id = "out";
    out.kind = SectionKind::input;
    out.title = TRANS ("Output");
    out.subtitle = TRANS ("To the amp");
    d.sections.push_back (std::move (out));

    // Comes last because placements are matched against the ids of finished parts. The drawing
    // numbers its elements by netlist index, as the ids do.
    addLayout (d, factory.schematic);
    return d;
}

namespace
{
    // "e<digits>" with an optional ".suffix"; index -1 for any other form.
    std::pair<int, juce::String> parsePartId (const juce::String& partId)
    {
        if (! partId.startsWith ("e"))
            return { -1, {} };
        const auto rest = partId.substring (1);
        const auto digits = rest.upToFirstOccurrenceOf (".", false, false);
        // At most nine digits, so the number fits into an int. "e12.type" gives 12 and "type";
        // "e12" gives 12 and an empty suffix.
        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return { -1, {} };
        return { digits.getIntValue(), rest.fromFirstOccurrenceOf (".", false, false) };
    }
} // namespace

// Changes one part of the record. The checks for each kind of edit come before its first write, so
// a returned error leaves the record as it was.
Result<void> applyPartEdit (CircuitRecord& record, const CircuitRecord& factory, const juce::String& partId, double value)
{
    const auto [index, suffix] = parsePartId (partId);
    auto& elements = record.netlist.elements;
    if (index < 0 || index >= (int) elements.size())
        return makeError (notFound, TRANS ("This circuit has no such part").toStdString());
    // Must come before the range checks: comparisons with NaN are false, so NaN would pass them.
    if (! std::isfinite (value))
        return makeError (invalidInput, TRANS ("Not a number").toStdString());

    // The id is looked up whole, suffix included, so an index that exists is not enough: the
    // suffix must fit the kind of part.
    const auto description = describeCircuitRecord (record, factory);
    const auto* part = description.findPart (partId);
    if (part == nullptr || ! part->editable)
        return makeError (notFound, TRANS ("This part cannot be changed").toStdString());

    auto& element = elements[(size_t) index];
    if (suffix == "type")
    {
        // Choices are whole numbers, so 1.4 selects 1 and -0.3 selects 0.
        const double rounded = std::nearbyint (value);
        const int count = part->choices.size();
        if (rounded < 0.0 || rounded > (double) (count - 1))
            return makeError (invalidInput, TRANS ("No such choice").toStdString());
        const auto& table = diodeChoices();
        // Undoes the shift of a leading record choice. With 4 table entries and 5 choices, value 0
        // gives -1, the record's own model, and value 1 gives entry 0. With 4 choices the value is
        // the table position itself.
        const int position = (int) rounded + (int) table.size() - count;
        DiodeModel model;
        if (position < 0)
        {
            // The index is taken from the factory element, because an earlier edit may have
            // pointed this element at a model appended to the edited list.
            const int f = factory.netlist.elements.size() > (size_t) index ? factory.netlist.elements[(size_t) index].model : element.model;
            model = clampedModel (factory.netlist.diodes, f);
        }
        else
            model = table[(size_t) position].model;
        // Appended rather than overwritten, since other diodes may use the same model entry; the
        // indices they hold stay valid.
        record.netlist.diodes.push_back (model);
        element.model = (int32_t) record.netlist.diodes.size() - 1;
        return Result<void>::success();
    }

    // Both limits are allowed values. This check covers the current gain as well as plain part
    // values.
    if (value < part->minimum || value > part->maximum)
        return makeError (invalidInput, TRANS ("{name} must be between {minimum} and {maximum}")
                                            .replace ("{name}", part->symbol)
                                            .replace ("{minimum}", schematic::formatValue (part->minimum, part->unit))
                                            .replace ("{maximum}", schematic::formatValue (part->maximum, part->unit))
                                            .toStdString());

    if (suffix == "hfe")
    {
        // A copy on purpose: only betaF changes, the other elements that use the old model keep
        // it, and growing the list cannot invalidate the copy.
        auto model = clampedModel (record.netlist.transistors, element.model);
        model.betaF = value;
        record.netlist.transistors.push_back (model);
        element.model = (int32_t) record.netlist.transistors.size() - 1;
        return Result<void>::success();
    }

    // Resistors, capacitors, inductors, pots and supply voltages hold their value in the element
    // itself, so no model is involved.
    element.value = value;
    return Result<void>::success();
}

double factoryPartValue (const CircuitRecord& record, const CircuitRecord& factory, const juce::String& partId)
{
    const auto description = describeCircuitRecord (record, factory);
    const auto* part = description.findPart (partId);
    // An id that matches no part gives 0.
    return part != nullptr ? part->value : 0.0;
}

} // namespace quarn::ampsim
