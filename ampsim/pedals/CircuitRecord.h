#pragma once

#include <JuceHeader.h>

#include "ampsim/pedals/CircuitNetlist.h"
#include "plugins/Result.h"

#include <optional>
#include <vector>

namespace quarn::ampsim
{

/** A knob caption of a record: the control slot (0..4) it names and its English text. */
struct CircuitKnob
{
    int control = 0;
    juce::String label;
};

/** A slow circuit (an oscillator) run at its own rate; its output drives the main
    circuit's bias currents or the delay clock. */
struct ControlBlockSpec
{
    CircuitNetlist netlist;
    bool drivesClock = false;
    double sampleRate = 12000.0;
    double biasIs = 3.7e-16;
    double biasEmission = 2.0;
};

struct BbdSpec
{
    int stages = 1024;
    double swing = 1.75;
    double gain = 1.0;
};

struct CurrentDriveSpec
{
    double senseVolts = 4.5;
    double senseOhms = 4700.0;
    double farads = 4.7e-11;
    double swing = 3.4;
    double resetSeconds = 2e-7;
};

struct ResistanceDriveSpec
{
    double testVolts = 1.0;
    double senseOhms = 1.0;
    double farads = 1e-10;
    double factor = 1.91;
    double switchingSeconds = 1.32e-6;
};

/** The clock of a bucket-brigade line: a plain relaxation oscillator, or one of
    the two drives; a drive that is present is the one in use. */
struct ClockSpec
{
    double supply = 9.0;
    double chargeOhms = 150000.0;
    double farads = 4.7e-11;
    double threshold = 4.5;
    double diode = 0.6;
    double clamp = -0.6;
    double resetSeconds = 3e-7;
    std::optional<CurrentDriveSpec> current;
    std::optional<ResistanceDriveSpec> resistance;
};

/** The envelope detector of a compander stage. */
struct RectifierProbe
{
    int probe = -1;
    double reference = 1.8;
    double ohms = 10000.0;
    double seconds = 0.0022;
    double floor = 1e-7;
};

struct DelayBlockSpec
{
    CircuitNetlist send;
    std::optional<CircuitNetlist> post;
    CircuitNetlist mixer;
    BbdSpec bbd;
    ClockSpec clock;
    std::optional<RectifierProbe> sendRectifier;
    std::optional<RectifierProbe> postRectifier;
};

struct DividerBlockSpec
{
    CircuitNetlist detector;
    CircuitNetlist voice;
    double logicVolts = 9.0;
    double threshold = 4.5;
};

/** One circuit pedal model as read from its embedded JSON record. */
struct CircuitRecord
{
    juce::String id;
    juce::String name;
    juce::String description;
    juce::String family;
    juce::String face;
    bool fromSchematic = true;
    juce::String sourceDocument;
    std::vector<CircuitKnob> knobs;
    int input = 1;
    CircuitNetlist netlist;
    std::vector<juce::String> partLabels;
    juce::var schematic;
    std::optional<ControlBlockSpec> control;
    std::optional<DelayBlockSpec> delay;
    std::optional<DividerBlockSpec> divider;
};

/** The kind number of a record's "kind" text (exact, case-sensitive). Derived kinds
    11 to 13 have no text. */
std::optional<int> elementKindFromString (const juce::String& kind);

/** Reads a JSON object as a netlist into `netlist`; returns an error text, empty on success. */
juce::String parseNetlist (const juce::var& object, CircuitNetlist& netlist);

/** A rectifier probe when the value is an object. */
std::optional<RectifierProbe> parseRectifierProbe (const juce::var& value);

/** Reads one record from its JSON text. Fails with `invalidInput`. */
Result<CircuitRecord> parseCircuitRecord (const juce::String& jsonText);

/** The ids that the embedded index of the folder lists ("circuits" -> "circuits_index_json"). */
std::vector<juce::String> circuitIndexIds (const juce::String& folder);

/** Every record of the folder's index that is embedded and parses, in index order. */
std::vector<CircuitRecord> loadCircuitRecords (const juce::String& folder);

/** A copy of the cached catalogue of the folder "circuits"; reloaded when the
    interface language changed. */
std::vector<CircuitRecord> circuitCatalogue();

/** The ids the index lists for which the catalogue holds no record (not embedded or
    not readable), in index order. */
std::vector<juce::String> missingCircuitRecords();

/** How often the cached catalogue has been (re)loaded since start. */
int circuitCatalogueLoadCount();

/** The record's main netlist with the guitar in front: source, 6 kOhm pickup
    resistance, 2.5 H pickup inductance and the 250 kOhm volume pot (control 5,
    audio taper) whose wiper feeds the record's input node. */
CircuitNetlist netlistWithGuitar (const CircuitRecord& record);

} // namespace quarn::ampsim
