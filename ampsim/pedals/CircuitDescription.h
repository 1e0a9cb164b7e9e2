#pragma once

#include <JuceHeader.h>

#include "ampsim/schematic/Schematic.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "plugins/Result.h"

#include <vector>

namespace quarn::ampsim
{

/** One diode type a pedal part can be switched to. */
struct DiodeChoice
{
    juce::String name;
    DiodeModel model;
    juce::String help; // English; translated where shown
};

/** The diode types, built once and shared: 1N4148, 1N34A, LED, 1N4001. */
const std::vector<DiodeChoice>& diodeChoices();

/** The first diode type whose saturation current lies within 1e-6 of the model's
    (relative) and whose emission differs by less than 1e-6, or -1. */
int diodeChoiceIndex (const DiodeModel& model) noexcept;

/** The reference designator a part label starts with (R3, VR2, IC1, Q12), or empty. */
juce::String designatorOf (const juce::String& label);

/** Where an element sits: its three nodes for three-terminal parts, else two. */
juce::String connectionText (const CircuitElement& element, bool threeNodes);

/** Appends a section for a sub-circuit that is computed but not editable. */
void addComputedSection (schematic::Description& description, const juce::String& id, const juce::String& title,
                         const CircuitNetlist& netlist);

/** A JSON [x, y] array as a point; anything else is (0, 0). */
juce::Point<float> pointFromVar (const juce::var& value);

/** A JSON array of [x, y] arrays as points; anything else is an empty list. */
std::vector<juce::Point<float>> pointsFromVar (const juce::var& value);

/** The schematic of a pedal: sections, one part per component and the drawing.
    `edited` gives the title, labels, values and computed sections; `factory` (the
    same pedal unedited) the elements, factory values, ranges, nodes and drawing. */
schematic::Description describeCircuitRecord (const CircuitRecord& edited, const CircuitRecord& factory);

/** Checks one value against the part of (record, factory) and writes it into the
    record. On failure the record is unchanged. */
Result<void> applyPartEdit (CircuitRecord& record, const CircuitRecord& factory, const juce::String& partId, double value);

/** The part's value in the description of (record, factory); 0 when there is none. */
double factoryPartValue (const CircuitRecord& record, const CircuitRecord& factory, const juce::String& partId);

} // namespace quarn::ampsim
