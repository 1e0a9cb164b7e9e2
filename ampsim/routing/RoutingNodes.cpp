/*
 * Translates between devices and graph nodes, and reads, builds and lays out the graph that those
 * nodes form. Device ids become node types through a fixed naming scheme, and a node's type plus
 * its instance parameter lead back to one device. Simple chains are written by writeRow and
 * recognised by readRow, which refuses a graph that a row of two effect lists could not express.
 * Layout and channel tracing work on local copies of the nodes and cables and hold no state
 * between calls, so the document passed in is the sole source of truth.
 */
#include "ampsim/routing/RoutingNodes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace quarn::ampsim::routing
{

using plugins::graph::EdgeRef;
using plugins::graph::GraphDocument;
using plugins::graph::NodeInfo;
using plugins::graph::NodeType;

namespace
{
    const char* const instanceParameter = "instance";

    constexpr float columnStep = 166.0f;
    constexpr float rowStep = 96.0f;
    constexpr float margin = 40.0f;
    constexpr int deepestChannelWalk = 40;

    NodeType::Port inputPort (const juce::String& id, const juce::String& label) { return { id, label, true }; }
    NodeType::Port outputPort (const juce::String& id, const juce::String& label) { return { id, label, false }; }

    /** A stored instance value as a whole number, safe for any stored value. */
    int wholeInstance (double value)
    {
        // NaN and infinities count as the first instance, because std::clamp would let a NaN
        // through to the cast.
        if (! std::isfinite (value))
            return 0;

        // The range is limited before the cast, since converting a double that does not fit an int
        // is undefined. The fraction is cut off, so 1.9 gives 1 and -0.5 gives 0.
        return (int) std::clamp (value, -1.0e6, 1.0e6);
    }

    // The result points into the vector passed in, so it is valid only while that vector lives
    // unchanged. Callers therefore keep their own copy of the nodes for the whole walk.
    const NodeInfo* findIn (const std::vector<NodeInfo>& nodes, const juce::String& id)
    {
        for (auto& n : nodes)
            if (n.id == id)
                return &n;

        return nullptr;
    }

    // Tells whether a node narrows its signal to one channel. The answer is false for splits,
    // mixers, panners, input and output, which channelCountAt handles by type.
    bool isMonoDevice (const GraphDocument& document, const ModuleAccess& access, const NodeInfo& node)
    {
        if (node.type == "amp" || node.type == "cab")
            return true;

        if (! node.type.startsWith ("fx:"))
            return false;

        const auto* device = access.findModule ? access.findModule (deviceIdOfNode (document, node)) : nullptr;

        // An effect whose device can't be found counts as mono, as does one for which no isStereo
        // callback is set.
        if (device == nullptr)
            return true;

        return ! (access.isStereo && access.isStereo (*device));
    }
}

juce::String nodeTypeOf (const ModuleInfo& device)
{
    // Effects get the "fx:" prefix that deviceIdOfType takes off again. The two functions have to
    // change together, or nodes lose their devices.
    switch (device.kind)
    {
        case ModuleInfo::input: return "input";
        case ModuleInfo::amplifier: return "amp";
        case ModuleInfo::cabinet: return "cab";
        case ModuleInfo::output: return "output";
        case ModuleInfo::mixerOrPanner: return device.typeId();
        default: return "fx:" + device.typeId();
    }
}

juce::String deviceIdOfType (const juce::String& type)
{
    if (type == "split")
        return {};

    // The 3 is the length of "fx:", so "fx:delay" gives "delay".
    if (type.startsWith ("fx:"))
        return type.substring (3);

    return type;
}

std::vector<NodeType> nodeCatalogue (const std::vector<const ModuleInfo*>& devices)
{
    std::vector<NodeType> catalogue;
    const auto in = TRANS ("In");
    const auto out = TRANS ("Out");

    for (const auto* device : devices)
    {
        if (device == nullptr)
            continue;

        NodeType entry;
        entry.type = nodeTypeOf (*device);
        entry.title = device->name;
        entry.help = device->description;

        switch (device->kind)
        {
            case ModuleInfo::input:
            case ModuleInfo::output:
            case ModuleInfo::mixerOrPanner: entry.category = TRANS ("Routing"); break;
            case ModuleInfo::amplifier:
            case ModuleInfo::cabinet: entry.category = TRANS ("Amp and cab"); break;
            default: entry.category = TRANS ("Effects"); break;
        }

        // The port ids set here are the ones that other functions use by name: writeRow joins
        // "out" to "in", and arrange treats "b" as the lower branch.
        if (entry.type == "input")
        {
            entry.ports = { outputPort ("out", out) };
            entry.maxCount = 1;
        }
        else if (entry.type == "output")
        {
            entry.ports = { inputPort ("in", in) };
            entry.maxCount = 1;
        }
        else if (entry.type == "mix")
        {
            entry.ports = { inputPort ("a", "A"), inputPort ("b", "B"), outputPort ("out", out) };
            entry.maxCount = 3;
        }
        else
        {
            entry.ports = { inputPort ("in", in), outputPort ("out", out) };
            entry.maxCount = entry.type == "pan" ? 4 : 2;
        }

        // The instance counts from zero, so the maximum of 3 stands for a fourth device of the
        // type. A split gets no such parameter because it drives no device.
        NodeType::Parameter instance;
        instance.id = instanceParameter;
        instance.label = TRANS ("Instance");
        instance.minimum = 0.0;
        instance.maximum = 3.0;
        instance.defaultValue = 0.0;
        instance.expert = true;
        entry.parameters.push_back (instance);

        plugins::graph::appendNodeInfo (catalogue, std::move (entry));
    }

    NodeType split;
    split.type = "split";
    split.title = TRANS ("Split");
    split.category = TRANS ("Routing");
    split.help = TRANS ("Sends one signal into two paths");
    split.ports = { inputPort ("in", in), outputPort ("a", "A"), outputPort ("b", "B") };
    split.maxCount = 4;
    plugins::graph::appendNodeInfo (catalogue, std::move (split));

    return catalogue;
}

juce::String deviceIdOfNode (const GraphDocument& document, const NodeInfo& node)
{
    const auto base = deviceIdOfType (node.type);

    if (base.isEmpty())
        return {};

    // The first instance has the bare id and later ones carry a number from 2 upwards: "fx:delay"
    // with instance 0 gives "delay", with instance 1 "delay2". Negative values also fall back to
    // the bare id.
    const auto n = wholeInstance (document.parameter (node.id, instanceParameter));
    return n > 0 ? base + juce::String (n + 1) : base;
}

void writeRow (GraphDocument& document, const juce::StringArray& stomps, const juce::StringArray& post)
{
    // The old graph goes first, so nodes already present can't use up the count limits of the new
    // row.
    document.clear();

    juce::StringArray types { "input" };

    for (auto& id : stomps)
        types.add ("fx:" + id);

    types.add ("amp");
    types.add ("cab");

    for (auto& id : post)
        types.add ("fx:" + id);

    types.add ("output");

    juce::String previous;
    int column = 0;

    // Adds the nodes from left to right and joins each one to the last node that was really added.
    for (auto& type : types)
    {
        const auto id = document.addNode (type, { margin + columnStep * (float) column, margin });

        // A refused node leaves previous and column as they are, so its neighbours are joined
        // directly and no gap stays in the drawing.
        if (id.isEmpty())
            continue;

        if (previous.isNotEmpty())
            document.connect ({ previous, "out", id, "in" });

        previous = id;
        ++column;
    }

    // The history is emptied after the last edit, so undo can't step back into a half-built row or
    // to the graph before it.
    if (auto* undo = document.undoManager())
        undo->clearUndoHistory();
}

// Follows the cables from the input and then matches the types met on the way against the row
// pattern. Each failed test returns a default RowLayout, whose isRow is false.
RowLayout readRow (const GraphDocument& document)
{
    const auto nodes = document.nodes();
    const auto edges = document.edges();

    const NodeInfo* current = nullptr;

    for (auto& n : nodes)
    {
        if (n.type == "input")
        {
            current = &n;
            break;
        }
    }

    // A chain of n nodes has exactly n - 1 cables, so 5 nodes need 4. This rejects many branched
    // graphs early but not all others, since a circle beside a loose node can have the same count;
    // the walk below settles those.
    if (current == nullptr || edges.size() + 1 != nodes.size())
        return {};

    // The walk along the first cable leaving each node.
    std::vector<const NodeInfo*> path { current };

    for (;;)
    {
        const EdgeRef* leaving = nullptr;

        for (auto& e : edges)
        {
            if (e.from == current->id)
            {
                leaving = &e;
                break;
            }
        }

        const auto* next = leaving != nullptr ? findIn (nodes, leaving->to) : nullptr;

        if (next == nullptr)
            break;

        // Another node after as many steps as there are nodes means that the walk is going round a
        // circle. Without this test the loop would not end.
        if (path.size() >= nodes.size())
            return {};

        path.push_back (next);
        current = next;
    }

    std::set<juce::String> visited;

    for (auto* n : path)
        visited.insert (n->id);

    // The path must hold as many nodes as the graph, with no id twice. Together this proves that
    // every node lies on the one chain.
    if (path.size() != nodes.size() || visited.size() != nodes.size())
        return {};

    // Index 0 is the input, so matching starts at 1. For input, one effect, amp, cab, output, the
    // effect is taken at 1, amp and cab are at 2 and 3, and the output at 4 is the last of 5.
    RowLayout row;
    size_t i = 1;

    const auto takeEffects = [&] (juce::StringArray& into)
    {
        for (; i < path.size() && path[i]->type.startsWith ("fx:"); ++i)
            into.add (deviceIdOfType (path[i]->type));
    };

    takeEffects (row.stomps);

    // The order inside this condition matters: the index moves on only after "amp" has matched,
    // and each bound is tested before the element is read.
    if (i >= path.size() || path[i]->type != "amp" || ++i >= path.size() || path[i]->type != "cab")
        return {};

    ++i;
    takeEffects (row.post);

    if (i + 1 != path.size() || path[i]->type != "output")
        return {};

    // A RowLayout holds type ids without instance numbers. A node set to a later instance would
    // come back from writeRow as another device, so such a graph is not a row.
    for (size_t k = 1; k + 1 < path.size(); ++k)
        if (wholeInstance (document.parameter (path[k]->id, instanceParameter)) != 0)
            return {};

    row.isRow = true;
    return row;
}

// Gives each node the column of its longest path from a source, then fills the rows column by
// column. Positions are written at the very end.
void arrange (GraphDocument& document)
{
    const auto nodes = document.nodes();
    const auto edges = document.edges();
    const auto count = nodes.size();

    std::map<juce::String, size_t> indexOf;

    for (size_t i = 0; i < count; ++i)
        indexOf.emplace (nodes[i].id, i);

    // A cable may name a node that is not in the list; the empty result lets the callers below
    // skip it.
    const auto index = [&indexOf] (const juce::String& id) -> std::optional<size_t>
    {
        const auto found = indexOf.find (id);
        return found != indexOf.end() ? std::optional<size_t> (found->second) : std::nullopt;
    };

    std::vector<int> column (count, 0);

    // Relax columns along the cables; a circle ends after as many passes as nodes.
    for (size_t pass = 0; pass < count; ++pass)
    {
        bool changed = false;

        for (auto& e : edges)
        {
            const auto from = index (e.from);
            const auto to = index (e.to);

            // The longest path wins. If the input feeds a mixer both directly and through one
            // effect, the effect gets column 1 and the mixer 2, so both cables run to the right.
            if (from && to && column[*to] < column[*from] + 1)
            {
                column[*to] = column[*from] + 1;
                changed = true;
            }
        }

        if (! changed)
            break;
    }

    std::vector<size_t> order (count);
    std::iota (order.begin(), order.end(), size_t { 0 });
    // Sources come before their targets in a graph without circles, so a source's row is known
    // when its target is placed. The stable sort keeps document order within a column.
    std::stable_sort (order.begin(), order.end(), [&column] (size_t a, size_t b) { return column[a] < column[b]; });

    std::vector<int> row (count, -1);
    std::map<int, int> nextFreeRow;

    for (auto i : order)
    {
        // A node wants the row of its first source, one lower when it hangs on that source's "b"
        // port. Cables into a "b" input are ignored, so a mixer lines up with its upper branch.
        int preferred = 0;

        for (auto& e : edges)
        {
            if (e.to != nodes[i].id || e.toPort == "b")
                continue;

            const auto from = index (e.from);
            // A row of -1 means not placed yet, which can happen in a circle; such a source counts
            // as row 0.
            const int sourceRow = from && row[*from] >= 0 ? row[*from] : 0;
            preferred = sourceRow + (e.fromPort == "b" ? 1 : 0);
            break;
        }

        auto& nextFree = nextFreeRow[column[i]];
        // A taken row pushes the node down, never up. After a split in row 0, the "a" branch gets
        // row 0 and the "b" branch row 1.
        row[i] = std::max (preferred, nextFree);
        nextFree = row[i] + 1;
    }

    // Column 2 and row 1 land at x = 40 + 2 * 166 = 372 and y = 40 + 96 = 136.
    for (size_t i = 0; i < count; ++i)
        document.moveNode (nodes[i].id, { margin + columnStep * (float) column[i], margin + rowStep * (float) row[i] });
}

// Walks upstream from the cable until a node fixes the channel count. When the walk ends without
// such a node, the count stays 0 for unknown.
CableSignal channelCountAt (const GraphDocument& document, const ModuleAccess& access, const EdgeRef& cable)
{
    const auto nodes = document.nodes();
    const auto edges = document.edges();

    CableSignal signal;
    juce::String nodeId = cable.from;

    // The depth limit ends the walk when stereo devices or splits form a circle; at most 41 nodes
    // are looked at.
    for (int depth = 0; depth <= deepestChannelWalk; ++depth)
    {
        const auto* node = findIn (nodes, nodeId);

        if (node == nullptr)
            break;

        if (node->type == "input" || node->type == "amp")
        {
            signal.channels = 1;
            break;
        }

        // This test has to come before isMonoDevice, which reports a cabinet as mono because of
        // its input although its output counts as stereo here.
        if (node->type == "cab" || node->type == "mix" || node->type == "pan")
        {
            signal.channels = 2;
            break;
        }

        if (isMonoDevice (document, access, *node))
        {
            signal.channels = 1;
            break;
        }

        // Splits, the output and stereo devices carry what enters them.
        const EdgeRef* entering = nullptr;

        for (auto& e : edges)
        {
            if (e.to == node->id)
            {
                entering = &e;
                break;
            }
        }

        if (entering == nullptr)
            break;

        nodeId = entering->from;
    }

    // Only a stereo signal can be folded: a cable from a mixer to an amp gives 2 channels and
    // folded, one from the input to an amp gives 1 and not folded.
    if (signal.channels == 2)
        if (const auto* target = findIn (nodes, cable.to))
            signal.folded = isMonoDevice (document, access, *target);

    return signal;
}

} // namespace quarn::ampsim::routing
