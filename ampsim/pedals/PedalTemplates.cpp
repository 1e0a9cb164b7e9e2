/*
 * Holds the factory pedals as a table of chains and writes a chosen one into a document. Loading
 * empties the document, then adds the nodes from top to bottom, sets the listed values and
 * connects each node to the one before it. The names come from the same rows in the same order, so
 * an index into the name list also selects the matching chain.
 */
#include "ampsim/pedals/PedalTemplates.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace quarn::ampsim
{
namespace
{
// One block of a chain. The keys are parameter ids of the block's catalogue entry, and a choice is
// given by index: colour 4 is "Black". Parameters that are not listed are not set by the loader.
struct TemplateNode
{
    const char* type;
    std::vector<std::pair<const char*, double>> values;
};

struct TemplateRow
{
    const char* name;
    std::vector<TemplateNode> chain;
};

// Each chain starts with "input" and ends with "output", as validatePedalGraph demands. The
// position of a row is its public index, and the last row also serves unknown indexes, so
// appending a row changes that fallback.
const std::vector<TemplateRow>& templateRows()
{
    static const std::vector<TemplateRow> rows {
        { "Green overdrive",
          { { "input", { { "highPassHz", 720 } } },
            { "opamp", { { "gainDb", 30 }, { "feedbackDiodes", 1 } } },
            { "tone", { { "cutoffHz", 2500 } } },
            { "output", { { "levelDb", -6 }, { "colour", 1 } } } } },
        { "Op-amp distortion",
          { { "input", { { "highPassHz", 60 } } },
            { "opamp", { { "gainDb", 50 }, { "feedbackDiodes", 0 }, { "gainBandwidthHz", 300000 } } },
            { "diodes", { { "type", 0 }, { "driveDb", 0 } } },
            { "tone", { { "cutoffHz", 1800 } } },
            { "output", { { "levelDb", -8 }, { "colour", 4 } } } } },
        { "Germanium fuzz",
          { { "input", { { "highPassHz", 20 } } },
            { "transistor", { { "type", 1 }, { "gainDb", 28 }, { "bias", 0.3 } } },
            { "transistor", { { "type", 1 }, { "gainDb", 24 }, { "bias", -0.2 } } },
            { "tone", { { "cutoffHz", 4000 } } },
            { "output", { { "levelDb", -10 }, { "colour", 2 } } } } },
        { "Opto compressor",
          { { "input", {} },
            { "compressor", { { "type", 0 }, { "sustain", 0.6 } } },
            { "output", { { "colour", 5 } } } } },
        { "Chorus",
          { { "input", {} },
            { "modulated-delay", { { "kind", 0 }, { "rateHz", 0.7 }, { "depth", 0.5 }, { "mix", 0.5 } } },
            { "output", { { "colour", 0 } } } } },
        { "Analog delay",
          { { "input", {} },
            { "delay", { { "kind", 1 }, { "timeMs", 380 }, { "feedback", 0.45 }, { "mix", 0.35 } } },
            { "output", { { "colour", 1 } } } } },
        { "Auto-wah",
          { { "input", {} },
            { "envelope-filter", { { "sensitivity", 0.7 } } },
            { "output", { { "colour", 6 } } } } },
        { "Tremolo",
          { { "input", {} },
            { "tremolo", { { "rateHz", 5 }, { "depth", 0.6 } } },
            { "output", { { "colour", 2 } } } } },
        { "Ambient hall",
          { { "input", {} },
            { "delay", { { "kind", 0 }, { "timeMs", 450 }, { "feedback", 0.35 }, { "mix", 0.25 } } },
            { "reverb", { { "kind", 1 }, { "decaySeconds", 6 }, { "mix", 0.45 } } },
            { "output", { { "colour", 0 } } } } },
        { "Quarn Tight Boost",
          { { "input", { { "highPassHz", 250 } } },
            { "opamp", { { "gainDb", 12 }, { "feedbackDiodes", 0 }, { "railVolts", 9 } } },
            { "filter", { { "mode", 0 }, { "cutoffHz", 7000 }, { "resonance", 0.1 } } },
            { "output", { { "levelDb", 0 }, { "colour", 4 } } } } },
    };
    return rows;
}
} // namespace

juce::StringArray pedalTemplateNames()
{
    juce::StringArray names;
    // Translated on each call rather than in the static table, so the names follow the current
    // language.
    for (auto& row : templateRows())
        names.add (juce::translate (row.name));
    return names;
}

void loadPedalTemplate (plugins::graph::GraphDocument& document, int index)
{
    const auto& rows = templateRows();
    const int count = static_cast<int> (rows.size());
    // Decides both the name and the row: index 10 with ten rows gives an empty name and the chain
    // of row 9.
    const bool known = index >= 0 && index < count;

    document.clear();
    document.setName (known ? juce::translate (rows[(std::size_t) index].name) : juce::String());

    const auto& row = rows[(std::size_t) (known ? index : count - 1)];
    juce::String previous;

    for (std::size_t k = 0; k < row.chain.size(); ++k)
    {
        const auto& node = row.chain[k];
        // Nodes sit 120 units apart in one column, at heights 30, 150, 270 and so on. The returned
        // id is needed for the values and the connection below.
        const auto id = document.addNode (node.type, { 60.0f, 30.0f + 120.0f * (float) k });

        for (auto& [parameterId, value] : node.values)
            document.setParameter (id, parameterId, value);

        // Empty only for the first node, so a chain of five nodes gets four connections.
        if (previous.isNotEmpty())
            document.connect ({ previous, "out", id, "in" });

        previous = id;
    }

    // Comes after all edits, so that undo cannot step back into a half-built chain. The manager
    // may be null.
    if (auto* undo = document.undoManager())
        undo->clearUndoHistory();
}

} // namespace quarn::ampsim
