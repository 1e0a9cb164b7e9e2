/*
 * Builds small amp circuit documents for tests and answers questions about them by node type.
 * Nodes are addressed by the ids the document hands out, which chain() returns in order for use
 * with typeOf().
 */
#pragma once

#include <JuceHeader.h>

#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "plugins/graph/GraphDocument.h"

#include <initializer_list>
#include <map>

namespace quarn::test
{

/** An amp circuit document with its own undo manager. */
struct AmpDocument
{
    juce::UndoManager undo { 30000, 30 };
    // Takes the address of undo, which therefore has to be declared first.
    plugins::graph::GraphDocument doc { "quarn.amp-circuit", ampsim::ampCircuitCatalogue(), &undo };

    /** Adds one node per type and cables each to the next; the ids in order. */
    juce::StringArray chain (std::initializer_list<const char*> types)
    {
        juce::StringArray ids;

        for (auto* type : types)
        {
            const auto id = doc.addNode (type, {});
            jassert (id.isNotEmpty());

            // The first node has no predecessor, so three types give two cables, each from "out"
            // to "in".
            if (! ids.isEmpty())
                doc.connect ({ ids[ids.size() - 1], "out", id, "in" });

            ids.add (id);
        }

        return ids;
    }

    juce::StringArray chainTypes() const
    {
        juce::StringArray types;

        // Lists the types met along the path from "input" to "output", not all nodes of the
        // document.
        for (auto& n : plugins::graph::followChain (doc, "input", "output").nodes)
            types.add (n.type);

        return types;
    }

    // Goes by the order of doc.nodes() when several nodes match; an empty string means none does.
    juce::String firstOfType (const juce::String& type) const
    {
        for (auto& n : doc.nodes())
            if (n.type == type)
                return n.id;

        return {};
    }

    juce::String typeOf (const juce::String& id) const
    {
        const auto n = doc.findNode (id);
        return n ? n->type : juce::String();
    }
};

} // namespace quarn::test
