#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::graph
{

/** One finding of a builder check: the node concerned (empty for the whole
    circuit) and the translated message. */
struct Problem
{
    juce::String nodeId;
    juce::String message;

    bool operator== (const Problem&) const = default;
};

} // namespace quarn::plugins::graph
