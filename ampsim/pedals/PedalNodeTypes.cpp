/*
 * Builds the catalogue of pedal blocks from a local table of plain C strings and numbers.
 * Appending translates the texts, adds the ports and converts each row into a NodeType. The
 * catalogue is also a contract with the audio code: blocks read their values by the position of a
 * parameter in its row, and a choice by the position of its text. pedalNodeTypes() keeps one
 * shared copy, whereas buildPedalNodeTypes() converts the table anew on each call.
 */
#include "ampsim/pedals/PedalNodeTypes.h"

#include <utility>

namespace quarn::ampsim
{
namespace
{
using plugins::graph::NodeType;

// The values index categoryNames, so both lists must keep the same order. categoryCount has to
// stay last because it sizes the arrays.
enum Category
{
    inputOutput,
    distortion,
    filters,
    dynamics,
    modulation,
    delayReverb,
    categoryCount
};

constexpr const char* categoryNames[categoryCount] = {
    "Input and output", "Distortion", "Filters", "Dynamics", "Modulation", "Delay and reverb"
};

// One parameter in literal form. The table fills it by position, so moving a field here changes
// the meaning of the rows. The last two fields have defaults, which lets a row for a continuous
// parameter stop after its flags.
struct ParameterRow
{
    // Key of the value in documents, templates and PedalBlockSpec; it is not translated.
    const char* id;
    const char* label;
    const char* knob; // "" never becomes a knob
    const char* unit;
    double minimum, maximum, defaultValue;
    bool logarithmic, expert;
    // Empty for a continuous parameter; otherwise the parameter's value is an index into this
    // list.
    std::vector<const char*> choices = {};
    // False for texts that read the same in any language, such as the phaser's stage numbers.
    bool translateChoices = true;
};

// One block type in literal form. The texts stay untranslated here, since translation happens when
// the row is converted.
struct TypeRow
{
    const char* type;
    const char* title;
    Category category;
    const char* icon;
    // 1 for the input, blend and output, -1 for the other types, such as the transistor stage that
    // the fuzz template uses twice.
    int maxCount;
    const char* help;
    std::vector<ParameterRow> parameters;
};

// Row for a parameter that picks one of several texts. The range runs from 0 to the last index, so
// three texts give 0..2. The knob label is empty, which keeps choices off the face of the pedal.
ParameterRow choice (const char* id, const char* label, double defaultIndex, std::vector<const char*> texts, bool translate = true)
{
    // Read before the texts are moved into the row. The size becomes a double before 1 is
    // subtracted, so it cannot wrap around as an unsigned number would.
    const auto last = static_cast<double> (texts.size()) - 1.0;
    return { id, label, "", "", 0.0, last, defaultIndex, false, false, std::move (texts), translate };
}

// Shared by the op-amp and the diode clipper, so an index names the same arrangement in both.
const std::vector<const char*> diodeArrangements = { "Symmetric", "Asymmetric (1 + 2)", "Two in series" };

void appendAll (std::vector<NodeType>& catalogue)
{
    // The numbers of a parameter are minimum, maximum and default, followed by the logarithmic and
    // expert flags. Order matters twice. The place of a parameter is its slot in the audio block:
    // the delay's kind, timeMs, feedback, mix and toneHz are slots 0 to 4 in DelayBlock. The place
    // of a choice text is the stored value, so reordering texts changes what existing documents
    // mean. New entries belong at the end of their list, and ValueBlock has room for eight
    // parameters.
    const TypeRow rows[] = {
        { "input", "Input buffer", inputOutput, "input-buffer", 1, "Guitar input with a coupling high-pass.",
          { { "highPassHz", "Input high-pass", "", "Hz", 5, 1000, 20, true, true } } },
        { "opamp", "Op-amp gain stage", distortion, "opamp", -1,
          "Non-inverting op-amp stage: gain with limited bandwidth, rails of a 9 V pedal, optional diodes in the feedback (soft overdrive).",
          { { "gainDb", "Gain", "Drive", "dB", 0, 60, 20, false, false },
            choice ("feedbackDiodes", "Diodes in feedback", 1, { "None", "Silicon", "Germanium", "LED", "MOSFET" }),
            choice ("arrangement", "Diode arrangement", 0, diodeArrangements),
            { "gainBandwidthHz", "Gain-bandwidth product", "", "Hz", 100000, 10000000, 1000000, true, true },
            { "railVolts", "Rails", "", "V", 2, 15, 4.5, false, true } } },
        { "diodes", "Diode clipper", distortion, "diode-si", -1,
          "Diodes to ground behind a resistor: hard clipping. Silicon, germanium, LED or MOSFET, symmetric or asymmetric.",
          { choice ("type", "Diodes", 0, { "Silicon", "Germanium", "LED", "MOSFET" }),
            choice ("arrangement", "Diode arrangement", 0, diodeArrangements),
            { "driveDb", "Drive into the diodes", "Distortion", "dB", 0, 40, 12, false, false },
            { "seriesOhms", "Series resistor", "", "\xce\xa9", 100, 100000, 1000, true, true } } },
        { "transistor", "Transistor stage", distortion, "transistor-si", -1,
          "Single transistor gain stage with asymmetric saturation; germanium is softer and warmer (fuzz).",
          { choice ("type", "Transistor", 0, { "Silicon", "Germanium" }),
            { "gainDb", "Gain", "Fuzz", "dB", 0, 50, 30, false, false },
            { "bias", "Bias", "", "", -0.9, 0.9, 0, false, true },
            { "couplingHz", "Coupling high-pass", "", "Hz", 10, 1000, 80, true, true } } },
        { "tone", "Tone control", filters, "filter-tone", -1, "Passive treble roll-off as in most drive pedals.",
          { { "cutoffHz", "Cutoff", "Tone", "Hz", 300, 12000, 3000, true, false } } },
        { "filter", "Multimode filter", filters, "filter-bandpass", -1, "Low-pass, high-pass or band-pass with resonance.",
          { choice ("mode", "Mode", 0, { "Low-pass", "High-pass", "Band-pass" }),
            { "cutoffHz", "Cutoff", "Filter", "Hz", 40, 16000, 1000, true, false },
            { "resonance", "Resonance", "", "", 0, 0.95, 0.3, false, false } } },
        { "envelope-filter", "Envelope filter", filters, "envelope-follower", -1,
          "Band-pass whose frequency follows your playing (auto-wah).",
          { { "sensitivity", "Sensitivity", "Sensitivity", "", 0, 1, 0.6, false, false },
            { "lowHz", "Lowest frequency", "", "Hz", 100, 1000, 300, true, false },
            { "highHz", "Highest frequency", "", "Hz", 800, 6000, 2500, true, false },
            { "resonance", "Resonance", "", "", 0, 0.95, 0.7, false, false } } },
        { "compressor", "Compressor cell", dynamics, "comp-opto", -1,
          "Opto (slow, smooth), FET (fast, punchy) or VCA (clean, precise) compression.",
          { choice ("type", "Cell", 0, { "Opto", "FET", "VCA" }),
            { "sustain", "Sustain", "Sustain", "", 0, 1, 0.5, false, false } } },
        { "gate", "Noise gate", dynamics, "gate", -1, "Closes below the threshold.",
          { { "thresholdDb", "Threshold", "Threshold", "dB", -90, -20, -60, false, false } } },
        { "modulated-delay", "Modulated delay", modulation, "modulated-delay", -1,
          "Chorus, flanger or vibrato from a short delay line moved by an LFO.",
          { choice ("kind", "Effect", 0, { "Chorus", "Flanger", "Vibrato" }),
            { "rateHz", "Rate", "Rate", "Hz", 0.05, 10, 0.8, true, false },
            { "depth", "Depth", "Depth", "", 0, 1, 0.5, false, false },
            { "feedback", "Feedback", "", "", -0.9, 0.9, 0, false, false },
            { "mix", "Mix", "", "", 0, 1, 0.5, false, false } } },
        { "tremolo", "Tremolo", modulation, "lfo", -1, "Volume modulated by an LFO.",
          { { "rateHz", "Rate", "Speed", "Hz", 0.5, 15, 5, true, false },
            { "depth", "Depth", "Intensity", "", 0, 1, 0.6, false, false },
            choice ("wave", "Wave", 0, { "Sine", "Triangle", "Square" }) } },
        { "phaser", "Phaser", modulation, "allpass", -1, "Chain of all-pass stages swept by an LFO.",
          { choice ("stages", "Stages", 0, { "4", "6", "8" }, false),
            { "rateHz", "Rate", "Speed", "Hz", 0.05, 8, 0.5, true, false },
            { "depth", "Depth", "", "", 0, 1, 0.7, false, false },
            { "feedback", "Feedback", "", "", 0, 0.9, 0.3, false, false } } },
        { "delay", "Delay line", delayReverb, "delay-bbd", -1,
          "Echo: digital (clean), bucket brigade (darker, saturating repeats) or tape (wow, warm).",
          { choice ("kind", "Type", 1, { "Digital", "Bucket brigade", "Tape" }),
            { "timeMs", "Time", "Time", "ms", 20, 1500, 380, true, false },
            { "feedback", "Feedback", "Repeats", "", 0, 0.95, 0.4, false, false },
            { "mix", "Mix", "Mix", "", 0, 1, 0.35, false, false },
            { "toneHz", "Repeat tone", "", "Hz", 800, 12000, 3000, true, true } } },
        { "reverb", "Reverb", delayReverb, "reverb-fdn", -1, "Room, hall, plate or spring-like reverb.",
          { choice ("kind", "Type", 1, { "Room", "Hall", "Plate", "Spring" }),
            { "decaySeconds", "Decay", "Decay", "s", 0.2, 12, 2.5, true, false },
            { "mix", "Mix", "Mix", "", 0, 1, 0.3, false, false } } },
        { "blend", "Wet/dry blend", inputOutput, "wet-dry", 1, "Mixes the processed signal with the clean input of the pedal.",
          { { "mix", "Blend", "Blend", "", 0, 1, 1, false, false } } },
        { "output", "Output level", inputOutput, "level", 1, "Output volume and enclosure colour.",
          { { "levelDb", "Level", "Level", "dB", -30, 12, 0, false, false },
            choice ("colour", "Enclosure colour", 0, { "Blue", "Green", "Red", "Yellow", "Black", "White", "Purple", "Orange" }) } },
    };

    // Translated once before the loop, so that entries of one category carry identical text.
    juce::String categories[categoryCount];
    for (int c = 0; c < categoryCount; ++c)
        categories[c] = TRANS (categoryNames[c]);

    for (const auto& row : rows)
    {
        NodeType entry;
        entry.type = row.type;
        entry.title = TRANS (row.title);
        entry.category = categories[row.category];
        entry.help = TRANS (row.help);
        // Rows hold only the last part of the icon name: "opamp" becomes "node-icon/fx/opamp".
        entry.icon = juce::String ("node-icon/fx/") + row.icon;
        entry.maxCount = row.maxCount;

        const juce::String type (row.type);
        // The input starts the chain and has no "in" port, the output ends it and has no "out"
        // port, and the other types have both. loadPedalTemplate connects nodes by these two ids.
        if (type != "input")
            entry.ports.push_back ({ "in", TRANS ("Input"), true });
        if (type != "output")
            entry.ports.push_back ({ "out", TRANS ("Output"), false });

        for (const auto& p : row.parameters)
        {
            NodeType::Parameter parameter;
            parameter.id = p.id;
            parameter.label = TRANS (p.label);
            // Units can hold bytes outside ASCII, as the series resistor's does, and the plain
            // juce::String constructor expects ASCII.
            parameter.unit = juce::String::fromUTF8 (p.unit);
            parameter.minimum = p.minimum;
            parameter.maximum = p.maximum;
            parameter.defaultValue = p.defaultValue;
            parameter.logarithmic = p.logarithmic;
            parameter.expert = p.expert;
            // An empty knob text leaves knobLabel empty, which compilePedalGraph and
            // describePedalNode take as "no knob".
            if (*p.knob != 0)
                parameter.knobLabel = TRANS (p.knob);
            // Added in table order, because the index in this list is the parameter's value.
            for (const auto* text : p.choices)
                parameter.choices.add (p.translateChoices ? TRANS (text) : juce::String (text));
            entry.parameters.push_back (std::move (parameter));
        }

        plugins::graph::appendNodeInfo (catalogue, std::move (entry));
    }
}
} // namespace

// Leaves entries already in the vector in place, so a caller who wants only the pedal blocks
// passes an empty one.
void buildPedalNodeTypes (std::vector<plugins::graph::NodeType>& catalogue)
{
    appendAll (catalogue);
}

const std::vector<plugins::graph::NodeType>& pedalNodeTypes()
{
    // Filled on the first call and constant afterwards, so references and pointers into it stay
    // valid. A later change of language does not reach these texts; buildPedalNodeTypes() gives a
    // list in the current one.
    static const std::vector<plugins::graph::NodeType> catalogue = []
    {
        std::vector<plugins::graph::NodeType> built;
        buildPedalNodeTypes (built);
        return built;
    }();
    return catalogue;
}

} // namespace quarn::ampsim
