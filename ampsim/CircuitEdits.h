#pragma once

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace quarn::ampsim
{

/** One changed part: its schematic id and its value (a choice index for choice parts). */
struct PartEdit
{
    juce::String id;
    double value = 0.0;
};

/** The part edits of one device, per model id. Models are ordered by string comparison;
    edits keep the order in which they were first made. No model holds an empty list.
    Message thread only. */
class CircuitEdits
{
public:
    /** Overwrites the model's edit of this part, or appends a new one. */
    void set (const juce::String& modelId, const juce::String& partId, double value);

    /** Drops every edit of this part; a model left without edits is erased. */
    void remove (const juce::String& modelId, const juce::String& partId);

    void clearModel (const juce::String& modelId);

    /** The model's edits, or an empty list. */
    const std::vector<PartEdit>& editsOf (const juce::String& modelId) const;

    bool contains (const juce::String& modelId, const juce::String& partId) const;
    bool empty() const noexcept { return models.empty(); }

    /** { "<model id>": [ { "id": "<part id>", "value": <number> }, ... ], ... } */
    juce::var toVar() const;

    /** Replaces the whole map with what a toVar form holds; malformed entries are skipped. */
    void fromVar (const juce::var& value);

    /** Order-sensitive: the same edits in another order are unequal; NaN equals nothing. */
    bool operator== (const CircuitEdits& other) const;
    bool operator!= (const CircuitEdits& other) const { return ! (*this == other); }

    const std::map<juce::String, std::vector<PartEdit>>& entries() const noexcept { return models; }

private:
    std::map<juce::String, std::vector<PartEdit>> models;
};

/** The part edits of every device as the state keeps them: one line of JSON with
    "schema" "quarn-rig-circuit-edits", "version" 1 and "devices", one member per device
    with edits, in the order given. The empty text when no device has an edit. */
juce::String circuitEditsDocument (const std::vector<std::pair<juce::String, CircuitEdits>>& devices);

/** The edit maps by device id that a document holds. Nothing when the text is empty,
    not JSON, of another schema or of a newer version than 1 (a missing version is 0). */
std::map<juce::String, CircuitEdits> readCircuitEditsDocument (const juce::String& text);

/** The tolerance within which an edited value counts as the factory value. */
inline bool equalsFactoryValue (double value, double factory) noexcept
{
    return std::abs (value - factory) <= std::max (std::abs (factory), 1e-12) * 1e-9;
}

} // namespace quarn::ampsim
