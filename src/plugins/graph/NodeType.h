#pragma once

#include <JuceHeader.h>

#include <vector>

namespace quarn::plugins::graph
{

/** One entry of a node-type catalogue. */
struct NodeType
{
    struct Port
    {
        juce::String id;    // unique within the type ("in", "out", "a", "b")
        juce::String label; // shown at the connector
        bool isInput = false;
    };

    struct Parameter
    {
        juce::String id; // key in the node's "Parameters"
        juce::String label;
        juce::String unit;
        double minimum = 0.0;
        double maximum = 1.0;
        double defaultValue = 0.0;
        bool logarithmic = false;
        juce::StringArray choices; // when not empty the value is a choice index
        bool expert = false;
        juce::String knobLabel;
    };

    juce::String type;
    juce::String title;
    juce::String category;
    juce::String help;
    juce::String icon;
    std::vector<Port> ports;
    std::vector<Parameter> parameters;
    int maxCount = -1; // -1: no limit

    /** The first parameter with that id, or null. */
    const Parameter* findParameter (const juce::String& id) const;

    /** The first port with that id, whatever its direction, or null. */
    const Port* findPort (const juce::String& id) const;
};

/** The first entry whose type equals the text exactly, or null. */
const NodeType* findNodeInfo (const std::vector<NodeType>& catalogue, const juce::String& type);

/** Moves the entry to the end of the catalogue. */
void appendNodeInfo (std::vector<NodeType>& catalogue, NodeType&& entry);

/** Every category once, in order of first appearance. */
juce::StringArray nodeCategories (const std::vector<NodeType>& catalogue);

} // namespace quarn::plugins::graph
