/*
 * Edits and queries an amp circuit, held as a graph document, as one ordered chain of blocks. An
 * edit reads the chain, tries the change on a plain list of block types and asks
 * isValidAmpBlockOrder. Only then does it touch the document and have relinkAmpChain cable the
 * chain afresh. The edit functions accept just the positions that their matching place functions
 * return. The section functions map chain nodes to schematic names by counting tube stages. No
 * chain is kept between calls, so a position is valid only until the next edit.
 */
#include "ampsim/amps/AmpCircuitChain.h"

#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "plugins/graph/ValueText.h"

#include <algorithm>
#include <map>

namespace quarn::ampsim
{

using plugins::graph::GraphDocument;
using plugins::graph::NodeInfo;

namespace
{
juce::StringArray typesOf (const std::vector<NodeInfo>& nodes)
{
    juce::StringArray types;

    for (auto& n : nodes)
        types.add (n.type);

    return types;
}

juce::StringArray idsOf (const std::vector<NodeInfo>& nodes)
{
    juce::StringArray ids;

    for (auto& n : nodes)
        ids.add (n.id);

    return ids;
}

juce::String stageSection (int index)
{
    return "ch0.s" + juce::String (index);
}

/** Sections of the chain nodes, in chain order. */
std::vector<juce::String> sectionsOf (const std::vector<NodeInfo>& chain)
{
    // Counts all tube stages first, so that the loop below can tell at each divider whether a
    // stage still follows it.
    int stagesAfter = 0;

    for (auto& n : chain)
        if (isTubeStageType (n.type))
            ++stagesAfter;

    static const std::map<juce::String, juce::String> fixed {
        { "input", "in" },  { "gain-pot", "ch0.gain" }, { "tone-stack", "ch0.tone" }, { "master", "master" },
        { "phase-inverter", "pi" }, { "power-amp", "pa" }, { "output-transformer", "ot" }, { "output", "load" },
    };

    std::vector<juce::String> sections;
    sections.reserve (chain.size());
    int k = 0;

    // Tube stages are numbered from 0. A follower takes the number of the stage behind it, a
    // divider that of the stage ahead. Input, triode, cathode-follower, divider, triode, output
    // becomes "in", "ch0.s0", "ch0.s0", "ch0.s1", "ch0.s1", "load". A follower without a stage
    // before it, a divider without one after it and an unlisted type get an empty section. The
    // result stays index for index in step with the chain.
    for (auto& n : chain)
    {
        if (isTubeStageType (n.type))
        {
            sections.push_back (stageSection (k++));
            --stagesAfter;
        }
        else if (n.type == "cathode-follower")
        {
            sections.push_back (k > 0 ? stageSection (k - 1) : juce::String());
        }
        else if (n.type == "divider")
        {
            sections.push_back (stagesAfter > 0 ? stageSection (k) : juce::String());
        }
        else
        {
            const auto found = fixed.find (n.type);
            sections.push_back (found != fixed.end() ? found->second : juce::String());
        }
    }

    return sections;
}
} // namespace

std::vector<NodeInfo> ampChainNodes (const GraphDocument& document)
{
    return plugins::graph::followChain (document, "input", "output").nodes;
}

// Places blocks by their rank from ampPlaceRank and stops at the first broken rule. It does not
// ask for a tube stage or a power stage, so a half-built amp can still be edited.
bool isValidAmpBlockOrder (const juce::StringArray& types)
{
    if (types.size() < 2 || types[0] != "input" || types[types.size() - 1] != "output")
        return false;

    const auto& catalogue = ampCircuitCatalogue();
    std::map<juce::String, int> occurrences;

    for (auto& t : types)
        ++occurrences[t];

    int highestRank = 0;
    int tubeStages = 0;
    bool dividerPending = false;
    juce::String previous;

    for (int j = 0; j < types.size(); ++j)
    {
        const auto& t = types[j];
        const int rank = ampPlaceRank (t);

        if ((t == "input" && j > 0) || (t == "output" && j != types.size() - 1))
            return false;

        // Ranks may not fall, and above rank 1 they may not repeat either. Input, triode, master,
        // triode fails at the last triode, where 1 is below 2. Preamp blocks all share rank 1, so
        // they may repeat and mix as far as the rules below allow.
        if (rank < highestRank || (rank > 1 && rank == highestRank))
            return false;

        if (t == "cathode-follower" && ! isTubeStageType (previous))
            return false;

        if ((t == "gain-pot" || t == "tone-stack") && tubeStages == 0)
            return false;

        // A negative maxCount means no limit, and a type that is not in the catalogue is not
        // limited here.
        if (const auto* entry = plugins::graph::findNodeInfo (catalogue, t); entry != nullptr && entry->maxCount >= 0)
            if (occurrences[t] > entry->maxCount)
                return false;

        if (t == "divider" && dividerPending)
            return false;

        // Preamp blocks such as a gain pot may stand between a divider and its tube stage.
        // Anything of a higher rank may not, and as "output" has rank 6, a divider can't be left
        // without a stage.
        if (! isTubeStageType (t) && dividerPending && rank > 1)
            return false;

        highestRank = juce::jmax (highestRank, rank);

        if (t == "divider")
            dividerPending = true;

        if (isTubeStageType (t))
        {
            ++tubeStages;
            dividerPending = false;
        }

        previous = t;
    }

    return true;
}

// Tries the type at each inner position, from 1 up to the index of the last node, so nothing lands
// before the input or after the output. For input, triode, output and a "gain-pot", position 1
// fails because no tube stage comes before it, which leaves { 2 }. A chain that doesn't reach the
// output offers no places.
std::vector<int> ampInsertPlaces (const GraphDocument& document, const juce::String& type)
{
    std::vector<int> places;

    if (plugins::graph::findNodeInfo (ampCircuitCatalogue(), type) == nullptr || type == "input" || type == "output")
        return places;

    const auto types = typesOf (ampChainNodes (document));

    for (int p = 1; p < types.size(); ++p)
    {
        auto proposed = types;
        proposed.insert (p, type);

        if (isValidAmpBlockOrder (proposed))
            places.push_back (p);
    }

    return places;
}

namespace
{
bool contains (const std::vector<int>& places, int position)
{
    return std::find (places.begin(), places.end(), position) != places.end();
}
} // namespace

juce::String insertAmpBlock (GraphDocument& document, const juce::String& type, int position)
{
    if (! contains (ampInsertPlaces (document, type), position))
        return {};

    // Read before the node is added, so the indices are those that ampInsertPlaces has just
    // checked.
    auto ids = idsOf (ampChainNodes (document));
    const auto id = document.addNode (type, {});

    if (id.isEmpty())
        return {};

    ids.insert (position, id);
    relinkAmpChain (document, ids);
    return id;
}

// When the node is an end of the chain or not on it, group stays empty, index stays -1 and rest is
// the whole chain. Callers test group.empty() for this. Asking for a follower itself yields the
// follower alone, as only a tube stage takes its neighbour along.
StageGroup ampStageGroup (const GraphDocument& document, const juce::String& nodeId)
{
    StageGroup g;
    g.rest = ampChainNodes (document);

    int at = -1;

    for (size_t i = 0; i < g.rest.size(); ++i)
    {
        if (g.rest[i].id == nodeId)
        {
            at = (int) i;
            break;
        }
    }

    if (at < 0 || g.rest[(size_t) at].type == "input" || g.rest[(size_t) at].type == "output")
        return g;

    g.index = at;
    int length = 1;

    if (isTubeStageType (g.rest[(size_t) at].type) && (size_t) at + 1 < g.rest.size()
        && g.rest[(size_t) at + 1].type == "cathode-follower")
        length = 2;

    // Copy before erasing, since the erase shifts the later nodes down. With input, triode,
    // cathode-follower, output and the triode asked for, group gets the middle two, rest becomes
    // input, output and index is 1.
    g.group.assign (g.rest.begin() + at, g.rest.begin() + at + length);
    g.rest.erase (g.rest.begin() + at, g.rest.begin() + at + length);
    return g;
}

std::vector<int> ampMovePlaces (const GraphDocument& document, const juce::String& nodeId)
{
    std::vector<int> places;
    const auto g = ampStageGroup (document, nodeId);

    if (g.group.empty())
        return places;

    const auto restTypes = typesOf (g.rest);
    const auto groupTypes = typesOf (g.group);

    for (int p = 1; p < restTypes.size(); ++p)
    {
        // Positions count in the chain without the group, so g.index is where the group stands now
        // and would change nothing. Moving A in input, A, B, output leaves input, B, output with
        // index 1, and position 2 gives input, B, A, output.
        if (p == g.index)
            continue;

        auto proposed = restTypes;

        for (int i = 0; i < groupTypes.size(); ++i)
            proposed.insert (p + i, groupTypes[i]);

        if (isValidAmpBlockOrder (proposed))
            places.push_back (p);
    }

    return places;
}

bool moveAmpStage (GraphDocument& document, const juce::String& nodeId, int position)
{
    if (! contains (ampMovePlaces (document, nodeId), position))
        return false;

    // The document has not changed since the check, so this is the same split and the position
    // still fits g.rest.
    const auto g = ampStageGroup (document, nodeId);
    auto ids = idsOf (g.rest);
    const auto groupIds = idsOf (g.group);

    for (int i = 0; i < groupIds.size(); ++i)
        ids.insert (position + i, groupIds[i]);

    relinkAmpChain (document, ids);
    return true;
}

// Refuses when the remaining blocks break the order, for example when the only tube stage before a
// gain pot would go. The test comes before the first removeNode, so a refusal leaves the document
// untouched.
bool removeAmpBlock (GraphDocument& document, const juce::String& nodeId)
{
    const auto g = ampStageGroup (document, nodeId);

    if (g.group.empty() || ! isValidAmpBlockOrder (typesOf (g.rest)))
        return false;

    for (auto& n : g.group)
        document.removeNode (n.id);

    relinkAmpChain (document, idsOf (g.rest));
    return true;
}

void resetToEmptyAmp (GraphDocument& document)
{
    document.clear();
    document.setName (juce::translate ("My amp"));
    const auto input = document.addNode ("input", {});
    const auto output = document.addNode ("output", {});
    relinkAmpChain (document, { input, output });

    // Like clearing, starting afresh is not undoable: undo would leave a board without its ends.
    if (auto* undo = document.undoManager())
        undo->clearUndoHistory();
}

// Takes the given order as it is, without checking it. Nodes that are not listed stay in the
// document but lose their cables. Node i is placed at height 30 + 120 * i, so the third one sits
// at 270.
void relinkAmpChain (GraphDocument& document, const juce::StringArray& nodeIds)
{
    for (auto& e : document.edges())
        document.disconnect (e);

    for (int i = 0; i < nodeIds.size(); ++i)
    {
        document.moveNode (nodeIds[i], { 60.0f, 30.0f + 120.0f * (float) i });

        if (i > 0)
            document.connect ({ nodeIds[i - 1], "out", nodeIds[i], "in" });
    }
}

juce::String sectionIdOfNode (const GraphDocument& document, const juce::String& nodeId)
{
    const auto chain = ampChainNodes (document);
    const auto sections = sectionsOf (chain);

    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i].id == nodeId)
            return sections[i];

    return {};
}

juce::String nodeOfSection (const GraphDocument& document, const juce::String& sectionId)
{
    const auto wanted = sectionId == "psu" ? juce::String ("pa") : sectionId;

    // Nodes without a section carry an empty name, so an empty request would otherwise match the
    // first of them.
    if (wanted.isEmpty())
        return {};

    const auto chain = ampChainNodes (document);
    const auto sections = sectionsOf (chain);

    // Followers and dividers share a section with a tube stage, and a divider even comes before
    // it, so they are skipped to reach the stage itself.
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i].type != "cathode-follower" && chain[i].type != "divider" && sections[i] == wanted)
            return chain[i].id;

    return {};
}

// The node may itself be a follower or divider, and is then part of the result.
std::vector<NodeInfo> attachedBlocks (const GraphDocument& document, const juce::String& nodeId)
{
    std::vector<NodeInfo> attached;
    const auto chain = ampChainNodes (document);
    const auto sections = sectionsOf (chain);
    juce::String section;

    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i].id == nodeId)
            section = sections[i];

    // Without this, a node with no section would collect all the followers and dividers that have
    // none either.
    if (section.isEmpty())
        return attached;

    for (size_t i = 0; i < chain.size(); ++i)
        if ((chain[i].type == "cathode-follower" || chain[i].type == "divider") && sections[i] == section)
            attached.push_back (chain[i]);

    return attached;
}

// Looks the node up in the document and not in the chain, so a block that isn't cabled yet gets
// its summary too.
juce::String ampNodeSummary (const GraphDocument& document, const juce::String& nodeId)
{
    const auto node = document.findNode (nodeId);

    if (! node)
        return {};

    using plugins::graph::formatValue;
    const auto value = [&] (const char* id) { return ampParameter (document, nodeId, id); };
    const auto choice = [&] (const char* id) { return ampChoice (document, nodeId, id); };
    const juce::String ohms = juce::String::fromUTF8 ("Ω");
    const juce::String dot = juce::String::fromUTF8 (" · ");

    if (isTubeStageType (node->type))
        return preampTubeNames[choice ("tube")] + dot + formatValue (value ("plateResistorOhms"), ohms) + "\n"
               + formatValue (value ("cathodeResistorOhms"), ohms) + dot + formatValue (value ("supplyVolts"), "V");

    if (node->type == "divider")
        return formatValue (value ("seriesOhms"), ohms) + juce::String::fromUTF8 (" → ") + formatValue (value ("shuntOhms"), ohms);

    if (node->type == "power-amp")
        return powerTubeCounts[choice ("count")] + juce::String::fromUTF8 (" × ") + powerTubeNames[choice ("tube")] + "\n"
               + juce::translate (choice ("topology") == 1 ? "Single-ended" : "Push-pull") + dot
               + formatValue (value ("feedbackDb"), "dB");

    if (node->type == "cathode-follower")
        return formatValue (value ("headroomVolts"), "V");

    return {};
}

} // namespace quarn::ampsim
