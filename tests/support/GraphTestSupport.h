/*
 * Supplies graph tests with a fixed set of node types and a way to compare JSON by content. The
 * catalogue mixes types limited to one node with unlimited ones, and single outputs with a double
 * one. The comparison works on parsed values and descends through arrays and objects, so layout
 * and key order do not matter.
 */
#pragma once

#include <JuceHeader.h>

#include "plugins/graph/GraphDocument.h"

namespace quarn::plugins::graph::test
{

/** A small catalogue: a single source, stages with two values, a fork with two
    outputs and a single sink. */
inline const std::vector<NodeType>& testCatalogue()
{
    // Built once on the first call and shared afterwards, so the returned reference stays valid
    // until the program ends.
    static const std::vector<NodeType> catalogue = []
    {
        std::vector<NodeType> c;

        NodeType source;
        source.type = "source";
        source.title = "Source";
        source.category = "Ends";
        source.ports = { { "out", "Out", false } };
        source.maxCount = 1;
        appendNodeInfo (c, std::move (source));

        NodeType stage;
        stage.type = "stage";
        stage.title = "Stage";
        stage.category = "Blocks";
        stage.ports = { { "in", "In", true }, { "out", "Out", false } };
        stage.parameters = { { "gain", "Gain", "dB", -10.0, 10.0, 5.0 }, { "mode", "Mode", "", 0.0, 2.0, 0.0, false, { "a", "b", "c" } } };
        appendNodeInfo (c, std::move (stage));

        NodeType fork;
        fork.type = "fork";
        fork.title = "Fork";
        fork.category = "Blocks";
        fork.ports = { { "in", "In", true }, { "a", "A", false }, { "b", "B", false } };
        // Shares the parameter id "gain" with the stage but with different numbers, and has
        // "extra" where the stage has "mode".
        fork.parameters = { { "gain", "Gain", "dB", 0.0, 20.0, 1.0 }, { "extra", "Extra", "", 0.0, 10.0, 7.0 } };
        appendNodeInfo (c, std::move (fork));

        NodeType sink;
        sink.type = "sink";
        sink.title = "Sink";
        sink.category = "Ends";
        sink.ports = { { "in", "In", true } };
        sink.maxCount = 1;
        appendNodeInfo (c, std::move (sink));

        return c;
    }();

    return catalogue;
}

/** Deep equality of parsed JSON values (objects by keys and values, in any order). */
inline bool sameJson (const juce::var& a, const juce::var& b)
{
    // Testing for either side being an array sends an array paired with anything else to the false
    // below instead of on to the text comparison.
    if (a.isArray() || b.isArray())
    {
        if (! a.isArray() || ! b.isArray() || a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! sameJson (a[i], b[i]))
                return false;

        return true;
    }

    if (a.isObject() || b.isObject())
    {
        auto* x = a.getDynamicObject();
        auto* y = b.getDynamicObject();

        // With equal property counts, finding each key of x in y is enough to prove that the key
        // sets match.
        if (x == nullptr || y == nullptr || x->getProperties().size() != y->getProperties().size())
            return false;

        for (auto& p : x->getProperties())
            if (! y->hasProperty (p.name) || ! sameJson (p.value, y->getProperty (p.name)))
                return false;

        return true;
    }

    // Numbers compare by value whatever their stored type, so 2 equals 2.0.
    if ((a.isInt() || a.isInt64() || a.isDouble()) && (b.isInt() || b.isInt64() || b.isDouble()))
        return (double) a == (double) b;

    // The isString check keeps the text "1" apart from the number 1, which have the same string
    // form.
    return a.isVoid() == b.isVoid() && a.toString() == b.toString() && a.isString() == b.isString();
}

// For example, {"a": 1, "b": 2.0} and {"b": 2, "a": 1} count as the same.
inline bool sameJsonText (const juce::String& a, const juce::String& b)
{
    return sameJson (juce::JSON::parse (a), juce::JSON::parse (b));
}

} // namespace quarn::plugins::graph::test
