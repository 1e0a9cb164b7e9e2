/*
 * Defines the block types from which a built amplifier graph is put together, and reads a node's
 * stored values back within the limits set here. Small helpers turn literal keys and ranges into
 * translated parameters and ports, and buildCatalogue joins them into one list that
 * ampCircuitCatalogue holds in a function static. ampParameter looks up the node, then its type in
 * that list, and uses the parameter found there as the rule for default, rounding and clamping;
 * ampChoice builds on it. The list copies the tube name arrays, so its first call has to come
 * after this file's globals are constructed.
 */
#include "ampsim/amps/AmpCircuitCatalogue.h"

#include <cmath>

namespace quarn::ampsim
{

using plugins::graph::NodeType;

// The position of a name is its value: a graph holds the index, not the text. Appending a tube
// keeps existing graphs intact, while inserting or reordering would make a stored index 1 mean
// something other than 12AT7.
const juce::StringArray preampTubeNames { "12AX7", "12AT7", "12AU7", "12AY7", "EF86" };
const juce::StringArray powerTubeNames { "6L6GC", "EL34", "EL84", "6V6", "KT88", "KT66" };
// Must stay in step with the counts array in powerTubeCountOf, which maps the same index to a
// number.
const juce::StringArray powerTubeCounts { "1", "2", "4", "6" };

// The clamp keeps any index inside the array: -1 gives 1 tube, 2 gives 4 and 9 gives 6. Its upper
// limit 3 has to move along when an entry is added.
int powerTubeCountOf (int countIndex) noexcept
{
    static constexpr int counts[] = { 1, 2, 4, 6 };
    return counts[juce::jlimit (0, 3, countIndex)];
}

namespace
{
// Keeps the order of the texts, since the position of each one becomes its choice index. The
// language is the one active at the time of the call.
juce::StringArray translated (std::initializer_list<const char*> texts)
{
    juce::StringArray result;

    for (auto* t : texts)
        result.add (juce::translate (t));

    return result;
}

// Takes the label as an untranslated key. The choices stay empty, and that is how ampParameter
// tells a continuous value, which it does not round, from a choice.
NodeType::Parameter number (const char* id, const char* label, const char* unit, double minimum, double maximum,
                            double defaultValue, bool logarithmic, bool expert)
{
    NodeType::Parameter p;
    p.id = id;
    p.label = juce::translate (label);
    // Units such as "Ω" are several bytes long in UTF-8, so they need the explicit conversion;
    // juce::String's plain char constructor expects ASCII.
    p.unit = juce::String::fromUTF8 (unit);
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = defaultValue;
    p.logarithmic = logarithmic;
    p.expert = expert;
    return p;
}

// Covers choices shown as non-expert with a literal label. An expert choice, such as the tube
// matching, calls makeChoiceNodeParameter directly.
NodeType::Parameter choice (const char* id, const char* label, const juce::StringArray& choices, int defaultIndex)
{
    return makeChoiceNodeParameter (id, juce::translate (label), choices, defaultIndex, false);
}

// Translates title, category and help itself, so callers pass plain keys. The type and icon stay
// untranslated because they are identifiers: ampParameter finds a block by its type in every
// language.
NodeType block (const char* type, const char* title, const char* category, const char* help, const char* icon,
                int maxCount, std::vector<NodeType::Parameter> parameters)
{
    NodeType t;
    t.type = type;
    t.title = juce::translate (title);
    t.category = juce::translate (category);
    t.help = juce::translate (help);
    t.icon = icon;
    t.maxCount = maxCount;
    t.parameters = std::move (parameters);

    // The ports follow from the type name alone: "input" gets just an output, "output" gets just
    // an input, and every other block gets both, input first. Renaming either end type would give
    // it a port too many.
    if (t.type != "input")
        t.ports.push_back ({ "in", juce::translate ("Input"), true });

    if (t.type != "output")
        t.ports.push_back ({ "out", juce::translate ("Output"), false });

    return t;
}

std::vector<NodeType> buildCatalogue()
{
    // These stay untranslated because block translates its category; the taper texts below are
    // translated here because choice takes its list as it is.
    const char* const inOut = "Input and output";
    const char* const preamp = "Preamp";
    const char* const networks = "Networks";
    const char* const powerAmp = "Power amp";
    const auto taper = translated ({ "Audio", "Linear" });

    std::vector<NodeType> c;
    c.reserve (12);

    c.push_back (block ("input", "Input", inOut, "Guitar input. Level at the first grid for a full-scale sample.",
                        "node-icon/amp/input", 1, { number ("inputVolts", "Volts at full scale", "V", 0.1, 4.0, 1.0, false, false) }));

    // Shares its parameter list with the cold clipper. Here the cathode resistor starts at 1500 Ω
    // with bypass index 1 (Full), there at 39000 Ω with index 0 (None).
    c.push_back (block ("triode", "Triode stage", preamp,
                        "Common-cathode gain stage with one triode: tube, plate and cathode resistor set gain and headroom.",
                        "node-icon/amp/triode-12ax7", -1, ampBlockParameters (1500.0, 1)));

    c.push_back (block ("cold-clipper", "Cold clipper", preamp,
                        "Triode biased far towards cut-off (large cathode resistor, no capacitor): clips one half-wave hard.",
                        "node-icon/amp/cold-clipper", -1, ampBlockParameters (39000.0, 0)));

    c.push_back (block ("cathode-follower", "Cathode follower", preamp,
                        "Direct-coupled cathode follower behind a triode: drives the tone stack and rounds off the top of the waveform.",
                        "node-icon/amp/cathode-follower", -1,
                        { number ("headroomVolts", "Headroom below B+", "V", 5.0, 150.0, 40.0, false, false) }));

    c.push_back (block ("gain-pot", "Gain control", preamp, "Gain (volume) potentiometer between two stages, optionally with bright capacitor.",
                        "node-icon/amp/gain-pot", 1,
                        { choice ("taper", "Taper", taper, 0),
                          number ("brightDb", "Bright capacitor", "dB", 0.0, 12.0, 0.0, false, false),
                          choice ("brightSwitch", "Bright switch", translated ({ "Fixed", "Switchable" }), 0) }));

    // Default index 2 selects "British", as "Custom values" takes index 0. The component values
    // are all expert parameters on a logarithmic scale, because their ranges span several decades.
    c.push_back (block ("tone-stack", "Tone stack", preamp, "Passive three-band tone control. Interacting controls as on the original.",
                        "node-icon/amp/tone-stack", 1,
                        { choice ("preset", "Type", translated ({ "Custom values", "Tweed", "British", "Class A", "Boutique" }), 2),
                          number ("r1", "Treble pot (R1)", "Ω", 10000.0, 1000000.0, 250000.0, true, true),
                          number ("r2", "Bass pot (R2)", "Ω", 10000.0, 2000000.0, 1000000.0, true, true),
                          number ("r3", "Mid pot (R3)", "Ω", 1000.0, 250000.0, 25000.0, true, true),
                          number ("r4", "Slope resistor (R4)", "Ω", 1000.0, 500000.0, 56000.0, true, true),
                          number ("c1", "Treble capacitor (C1)", "F", 1e-11, 1e-8, 2.5e-10, true, true),
                          number ("c2", "Bass capacitor (C2)", "F", 1e-9, 1e-6, 2e-8, true, true),
                          number ("c3", "Mid capacitor (C3)", "F", 1e-9, 1e-6, 2e-8, true, true) }));

    // With the defaults, two equal resistors of 470 kΩ and both capacitors at 0 F, half of the
    // voltage reaches the next tube.
    c.push_back (block ("divider", "Voltage divider", networks,
                        "Series resistor (optionally bridged by a capacitor) into a resistor to ground, before the next tube: cuts lows, lets highs through.",
                        "node-icon/amp/divider", -1,
                        { number ("seriesOhms", "Series resistor", "Ω", 1000.0, 10000000.0, 470000.0, true, false),
                          number ("seriesBypassFarads", "Bypass capacitor", "F", 0.0, 1e-8, 0.0, false, false),
                          number ("shuntOhms", "Resistor to ground", "Ω", 1000.0, 10000000.0, 470000.0, true, false),
                          number ("shuntBypassFarads", "Capacitor to ground", "F", 0.0, 1e-8, 0.0, false, true) }));

    c.push_back (block ("master", "Master volume", powerAmp, "Master volume before the phase inverter: sets how hard the power stage is driven.",
                        "node-icon/amp/volume-pot", 1, { choice ("taper", "Taper", taper, 0) }));

    c.push_back (block ("phase-inverter", "Phase inverter", powerAmp, "Splits the signal into two opposite halves for a push-pull power stage.",
                        "node-icon/amp/pi-long-tail", 1,
                        { choice ("kind", "Circuit", translated ({ "Long-tail pair", "Cathodyne" }), 0),
                          number ("gain", "Gain (long-tail pair)", "", 0.5, 1000.0, 25.0, true, false) }));

    // "A" and "AB" are the same in every language, so only the third entry is translated. It has
    // to stay last to keep index 2, and the default index 1 means AB.
    juce::StringArray classes { "A", "AB" };
    classes.add (juce::translate ("B (experimental)"));

    // Count is an index, not a number of tubes: the default 2 stands for "4", which
    // powerTubeCountOf resolves. Plate load and grid bias have 0 inside their range because 0 is a
    // setting of its own there, as their labels say; raising those minimums would make the clamp
    // in ampParameter turn it into a real value.
    c.push_back (block ("power-amp", "Power stage", powerAmp,
                        "Power tubes with topology, class of operation, bias and negative feedback. These are separate properties: choose each one.",
                        "node-icon/amp/power-push-pull", 1,
                        { choice ("topology", "Topology", translated ({ "Push-pull", "Single-ended" }), 0),
                          choice ("tube", "Power tube", powerTubeNames, 0),
                          choice ("count", "Number of tubes", powerTubeCounts, 2),
                          choice ("operatingClass", "Class", classes, 1),
                          choice ("bias", "Bias", translated ({ "Fixed", "Cathode" }), 0),
                          number ("supplyVolts", "Supply (B+)", "V", 200.0, 700.0, 450.0, false, false),
                          number ("feedbackDb", "Negative feedback", "dB", 0.0, 20.0, 6.0, false, false),
                          number ("presenceMaxDb", "Presence range", "dB", 0.0, 12.0, 6.0, false, false),
                          number ("resonanceMaxDb", "Depth range", "dB", 0.0, 12.0, 0.0, false, false),
                          makeChoiceNodeParameter ("rectifier", juce::translate ("Rectifier"), translated ({ "Tube", "Silicon" }), 0, false),
                          number ("sagAmount", "Supply sag", "", 0.0, 1.0, 0.25, false, false),
                          makeChoiceNodeParameter ("matching", juce::translate ("Tube matching"),
                                                   translated ({ "Ideal (identical)", "Matched set", "Typical", "Unmatched" }), 2, true),
                          number ("toleranceSeed", "Tube set number", "", 1.0, 9999.0, 1.0, false, true),
                          number ("plateLoadOhms", "Plate load (0 = typical)", "Ω", 0.0, 20000.0, 0.0, false, true),
                          number ("biasVolts", "Grid bias (0 = from idle current)", "V", 0.0, 150.0, 0.0, false, true) }));

    c.push_back (block ("output-transformer", "Output transformer", powerAmp, "Bandwidth of the output transformer (primary inductance, leakage).",
                        "node-icon/amp/output-transformer", 1,
                        { number ("lowHz", "Low corner", "Hz", 10.0, 200.0, 40.0, true, false),
                          number ("highHz", "High corner", "Hz", 2000.0, 20000.0, 9000.0, true, false) }));

    c.push_back (block ("output", "Speaker output", inOut, "End of the amp: goes to the cabinet.", "node-icon/amp/output", 1, {}));

    return c;
}
} // namespace

// The label must already be translated. An empty list gives the range 0 to 0 instead of a maximum
// of -1 below the minimum, and the default index is taken unchecked, so the caller has to keep it
// within the list.
NodeType::Parameter makeChoiceNodeParameter (const juce::String& id, const juce::String& label, const juce::StringArray& choices,
                                             int defaultIndex, bool expert)
{
    NodeType::Parameter p;
    p.id = id;
    p.label = label;
    p.minimum = 0.0;
    p.maximum = (double) juce::jmax (0, choices.size() - 1);
    p.defaultValue = (double) defaultIndex;
    p.choices = choices;
    p.expert = expert;
    return p;
}

// Only the cathode resistor and its bypass vary between callers; the bypass default is an index
// into None, Full, Partial. The tube index starts at 0, which is 12AX7.
std::vector<NodeType::Parameter> ampBlockParameters (double cathodeResistorDefault, int cathodeBypassDefault)
{
    return {
        makeChoiceNodeParameter ("tube", juce::translate ("Tube"), preampTubeNames, 0, false),
        number ("supplyVolts", "Supply (B+)", "V", 100.0, 500.0, 300.0, false, false),
        number ("plateResistorOhms", "Plate resistor", "Ω", 10000.0, 1000000.0, 100000.0, true, false),
        number ("cathodeResistorOhms", "Cathode resistor", "Ω", 100.0, 100000.0, cathodeResistorDefault, true, false),
        makeChoiceNodeParameter ("cathodeBypass", juce::translate ("Cathode capacitor"),
                                 translated ({ "None", "Full", "Partial" }), cathodeBypassDefault, false),
        number ("cathodeBypassHz", "Partial bypass from", "Hz", 10.0, 5000.0, 100.0, true, true),
        number ("couplingHz", "Coupling high-pass", "Hz", 1.0, 500.0, 20.0, true, true),
        number ("gridStopperOhms", "Grid stopper", "Ω", 0.0, 1000000.0, 0.0, false, true),
        number ("sourceOhms", "Source impedance", "Ω", 0.0, 500000.0, 0.0, false, true),
        number ("plateBypassFarads", "Plate capacitor", "F", 0.0, 1e-8, 0.0, false, true),
        number ("biasShiftAmount", "Bias shift (bloom)", "", 0.0, 1.0, 0.2, false, true),
        number ("gridConductionVolts", "Grid conduction knee", "V", 0.1, 5.0, 1.0, false, true),
        number ("screenResistorOhms", "Screen resistor (pentode only)", "Ω", 0.0, 3000000.0, 1000000.0, true, true),
    };
}

// The static is initialised once, even when several threads make the first call, and never changes
// afterwards. References and pointers into it, like those ampParameter uses, therefore stay valid
// while the program runs.
const std::vector<NodeType>& ampCircuitCatalogue()
{
    static const std::vector<NodeType> catalogue = buildCatalogue();
    return catalogue;
}

// An unknown node, type or parameter gives 0 even where the range excludes it: a misspelt "r1"
// reads 0 although its minimum is 10000. Callers that divide by a result depend on correct ids.
double ampParameter (const plugins::graph::GraphDocument& document, const juce::String& nodeId, const juce::String& parameterId)
{
    const auto node = document.findNode (nodeId);

    if (! node)
        return 0.0;

    const auto* type = plugins::graph::findNodeInfo (ampCircuitCatalogue(), node->type);
    const auto* p = type != nullptr ? type->findParameter (parameterId) : nullptr;

    if (p == nullptr)
        return 0.0;

    auto value = document.parameter (nodeId, parameterId);

    // Has to come before rounding and clamping: NaN would pass through jlimit unchanged, and
    // infinity would end up at a range limit instead of the default.
    if (! std::isfinite (value))
        value = p->defaultValue;

    // A stored choice of 1.5 becomes 2, since halves round away from zero. Numbers keep their
    // fraction.
    if (! p->choices.isEmpty())
        value = std::round (value);

    // Applies to the default as well as to stored values. A power-amp supply of 900 V, for
    // example, reads as 700.
    return juce::jlimit (p->minimum, p->maximum, value);
}

int ampChoice (const plugins::graph::GraphDocument& document, const juce::String& nodeId, const juce::String& parameterId)
{
    return (int) std::lround (ampParameter (document, nodeId, parameterId));
}

} // namespace quarn::ampsim
