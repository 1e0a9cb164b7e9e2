#pragma once

#include <JuceHeader.h>

#include <functional>
#include <vector>

namespace quarn::ampsim
{
struct AmpModel;
}

namespace quarn::ampsim::schematic
{

/** The unit text of resistances: the Greek capital omega. */
const juce::String& ohmUnit();

/** What sort of component a part is. */
enum class Kind : int
{
    resistor = 0,
    capacitor = 1,
    potentiometer = 2,
    preampTube = 3,
    powerTube = 4,
    rectifier = 5,
    voltage = 6,
    transformer = 7,
    toggle = 8,
    diode = 9,
    transistor = 10,
    amplifierChip = 11,
    inductor = 12,
    value = 13
};

/** The slot of a part in the drawing of one tube stage. */
enum class Place : int
{
    tube = 1,
    plateResistor = 2,
    cathodeResistor = 3,
    cathodeCapacitor = 4,
    cathodeSwitch = 5,
    couplingCapacitor = 6,
    gridLeak = 7,
    gridStopper = 8,
    plateCapacitor = 9,
    screen = 10,
    supply = 11,
    follower = 12,
    seriesResistor = 13,
    seriesCapacitor = 14,
    shuntResistor = 15,
    shuntCapacitor = 16,
    none = 17
};

enum class SectionKind : int
{
    input = 0,
    stage = 1,
    gain = 2,
    tone = 3,
    master = 4,
    phaseInverter = 5,
    powerAmp = 6,
    powerSupply = 7,
    outputTransformer = 8,
    load = 9,
    circuit = 10,
    computed = 11 // a computed sub-circuit of a pedal, shown without parts
};

/** One section of a schematic; it lists its parts by index into Description::parts. */
struct Section
{
    juce::String id;
    SectionKind kind = SectionKind::input;
    juce::String title;
    juce::String subtitle;
    std::vector<int> parts;
};

/** One editable part. Getter and setter capture only what locates their field, so they
    work on any model of the same shape and survive moves of the description. */
struct Part
{
    juce::String id;
    juce::String sectionId;
    juce::String symbol;
    juce::String label;
    juce::String help;
    juce::String note;
    Kind kind = Kind::resistor;
    Place place = Place::none;
    juce::String unit;
    double minimum = 0.0;
    double maximum = 1.0;
    bool editable = true;
    juce::StringArray choices;
    juce::StringArray choiceHelp;
    juce::StringArray refusals;
    double value = 0.0;
    double factoryValue = 0.0;
    bool changed = false;
    std::function<double (const AmpModel&)> getter;
    std::function<void (AmpModel&, double)> setter;
};

/** The drawable and editable circuit of one device: sections in signal order with their
    parts. The drawing layout (width to rails) is filled for pedal circuits only. */
struct Description
{
    struct Placement
    {
        juce::String partId;
        juce::Point<float> from, to;
        int labelSide = 0; // 0 automatic, 1 below, 2 left, 3 right, 4 top, 5 at labelAt
        juce::Point<float> labelAt;
    };

    struct Rail
    {
        juce::Point<float> at;
        juce::String text;
        bool below = false;
    };

    juce::String title;
    juce::String subtitle;
    juce::String note;
    /** False for the function blocks of a device that is computed without an electrical model. */
    bool hasCircuitModel = true;
    std::vector<Section> sections;
    std::vector<Part> parts;
    float width = 0.0f;
    float height = 0.0f;
    juce::Point<float> input, output;
    std::vector<Placement> placements;
    std::vector<std::vector<juce::Point<float>>> wires;
    std::vector<juce::Point<float>> dots;
    std::vector<juce::Point<float>> grounds;
    std::vector<Rail> rails;

    /** The first part (section) whose id equals id exactly, or nullptr. */
    Part* findPart (const juce::String& id);
    const Part* findPart (const juce::String& id) const;
    Section* findSection (const juce::String& id);
    const Section* findSection (const juce::String& id) const;
};

} // namespace quarn::ampsim::schematic
