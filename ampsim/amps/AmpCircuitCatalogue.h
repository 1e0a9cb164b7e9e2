#pragma once

#include "plugins/graph/GraphDocument.h"
#include "plugins/graph/NodeType.h"

#include <vector>

namespace quarn::ampsim
{

/** Preamp tube choices in index order. */
extern const juce::StringArray preampTubeNames;

/** Power tube choices in index order. */
extern const juce::StringArray powerTubeNames;

/** Number of power tubes for the count choices 0 to 3. */
extern const juce::StringArray powerTubeCounts;

/** The number of power tubes of a count choice (clamped to the list). */
int powerTubeCountOf (int countIndex) noexcept;

/** A choice parameter: minimum 0, maximum the number of choices minus 1, no unit, linear. */
plugins::graph::NodeType::Parameter makeChoiceNodeParameter (const juce::String& id, const juce::String& label,
                                                             const juce::StringArray& choices, int defaultIndex,
                                                             bool expert);

/** The thirteen parameters of a tube stage with the two defaults that tell a
    triode from a cold clipper. */
std::vector<plugins::graph::NodeType::Parameter> ampBlockParameters (double cathodeResistorDefault, int cathodeBypassDefault);

/** The twelve block types of a built amplifier; built (and translated) on the first call. */
const std::vector<plugins::graph::NodeType>& ampCircuitCatalogue();

/** A node's parameter as the engine may use it: the stored value, or the type's
    default when it is missing or not finite, clamped to the parameter's range;
    choice indices rounded. Parameters the catalogue does not know read 0. */
double ampParameter (const plugins::graph::GraphDocument& document, const juce::String& nodeId, const juce::String& parameterId);

/** ampParameter as a choice index. */
int ampChoice (const plugins::graph::GraphDocument& document, const juce::String& nodeId, const juce::String& parameterId);

} // namespace quarn::ampsim
