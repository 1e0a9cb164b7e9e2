/*
 * Holds a graph of nodes and cables in one value tree and turns it to and from JSON. Edits look up
 * the live subtree by node id, check the request against the catalogue, and then change the tree
 * through the undo manager. Loading builds a separate tree, checks it completely and copies it
 * over the root in one step. The two free functions at the end work on plain copies of the nodes
 * and cables: one walks the path from a start type to an end type, the other turns that walk into
 * a list of problems.
 */
#include "plugins/graph/GraphDocument.h"

#include "plugins/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace quarn::plugins::graph
{

// The capitalised names are types of tree nodes. The lower-case ones name properties and also
// serve as keys in the JSON text, so changing one makes existing files unreadable.
const juce::Identifier GraphDocument::Ids::graph ("Graph");
const juce::Identifier GraphDocument::Ids::nodes ("Nodes");
const juce::Identifier GraphDocument::Ids::node ("Node");
const juce::Identifier GraphDocument::Ids::edges ("Edges");
const juce::Identifier GraphDocument::Ids::edge ("Edge");
const juce::Identifier GraphDocument::Ids::parameters ("Parameters");
const juce::Identifier GraphDocument::Ids::schema ("schema");
const juce::Identifier GraphDocument::Ids::version ("version");
const juce::Identifier GraphDocument::Ids::id ("id");
const juce::Identifier GraphDocument::Ids::name ("name");
const juce::Identifier GraphDocument::Ids::nextId ("nextId");
const juce::Identifier GraphDocument::Ids::type ("type");
const juce::Identifier GraphDocument::Ids::x ("x");
const juce::Identifier GraphDocument::Ids::y ("y");
const juce::Identifier GraphDocument::Ids::from ("from");
const juce::Identifier GraphDocument::Ids::fromPort ("fromPort");
const juce::Identifier GraphDocument::Ids::to ("to");
const juce::Identifier GraphDocument::Ids::toPort ("toPort");

namespace
{
    using Ids = GraphDocument::Ids;

    // Keys of the JSON form that differ from the value-tree types.
    const juce::Identifier nodesKey ("nodes"), edgesKey ("edges"), parametersKey ("parameters");

    // 2^52 lies far above int, yet ten times it plus a digit still fits in 64 bits, so the digit
    // loop below cannot overflow. It is also exact as a double, which the clamp of floating-point
    // values relies on.
    constexpr juce::int64 saturation = (juce::int64) 1 << 52;

    /** Reads the leading integer of a text (white space, an optional sign, digits),
        saturating far beyond the range of int instead of overflowing. */
    juce::int64 leadingInteger (juce::String::CharPointerType p)
    {
        p = p.findEndOfWhitespace();
        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        juce::int64 value = 0;

        // Once the cap is reached, further digits leave the value there. "12ab" gives 12, and a
        // text without leading digits gives 0.
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
            value = std::min (saturation, value * 10 + (juce::int64) (*p - '0'));

        return negative ? -value : value;
    }

    /** A JSON value read as an integer; numbers are truncated, texts read up to
        their first non-digit, anything else is 0. */
    juce::int64 readInteger (const juce::var& v)
    {
        if (v.isInt() || v.isInt64() || v.isBool())
            return std::clamp ((juce::int64) v, -saturation, saturation);

        if (v.isDouble())
        {
            const auto d = (double) v;

            // NaN has to go before the clamp, which would pass it through to an undefined
            // conversion to integer. Infinities are caught by the clamp itself.
            if (std::isnan (d))
                return 0;

            return (juce::int64) std::clamp (d, (double) -saturation, (double) saturation);
        }

        if (v.isString())
            return leadingInteger (v.toString().getCharPointer());

        return 0;
    }

    // Accepts a number or a numeric text. A missing value reads as 0, and so does one that is not
    // finite, so a bad coordinate never makes a load fail.
    double readCoordinate (const juce::var& v)
    {
        const auto d = v.isString() ? v.toString().getDoubleValue() : (double) v;
        return std::isfinite (d) ? d : 0.0;
    }

    // Clamps before narrowing, because converting a double beyond the range of float is undefined.
    // A stored 1e300 becomes 1e30.
    float toFloat (const juce::var& v)
    {
        const auto d = (double) v;
        return std::isfinite (d) ? (float) std::clamp (d, -1.0e30, 1.0e30) : 0.0f;
    }

    bool isFinitePoint (juce::Point<float> p)
    {
        return std::isfinite (p.x) && std::isfinite (p.y);
    }

    /** Deepest nesting of arrays and objects, counted outside strings; stops
        counting once the limit is passed. */
    int nestingDepth (const juce::String& text, int limit)
    {
        int depth = 0, deepest = 0;
        bool inString = false, escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (inString)
            {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string and an escaped backslash does not escape the quote behind it.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;

                continue;
            }

            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
            {
                deepest = std::max (deepest, ++depth);

                // The result is therefore at most limit + 1, which is enough for the caller's
                // comparison.
                if (deepest > limit)
                    break;
            }
            else if (c == ']' || c == '}')
                depth = std::max (0, depth - 1);
        }

        return deepest;
    }

    bool isJsonObject (const juce::var& v)
    {
        return v.getDynamicObject() != nullptr && ! v.isArray();
    }

    // The English text doubles as the lookup key for the translation, so rewording it here needs
    // the same change in the translations.
    Error invalid (const char* englishText)
    {
        return makeError (ErrorCode::invalidInput, juce::translate (englishText));
    }

    // Properties missing from the tree read as empty texts or 0, so this also works on an
    // incomplete node.
    NodeInfo readNode (const juce::ValueTree& node)
    {
        return { node[Ids::id].toString(), node[Ids::type].toString(), node[Ids::name].toString(),
                 toFloat (node[Ids::x]), toFloat (node[Ids::y]) };
    }

    EdgeRef readEdge (const juce::ValueTree& edge)
    {
        return { edge[Ids::from].toString(), edge[Ids::fromPort].toString(),
                 edge[Ids::to].toString(), edge[Ids::toPort].toString() };
    }

    // Written without undo because the edge belongs to no document yet; appending it to the edge
    // list is the step that can be undone.
    juce::ValueTree makeEdge (const EdgeRef& e)
    {
        juce::ValueTree edge (Ids::edge);
        edge.setProperty (Ids::from, e.from, nullptr);
        edge.setProperty (Ids::fromPort, e.fromPort, nullptr);
        edge.setProperty (Ids::to, e.to, nullptr);
        edge.setProperty (Ids::toPort, e.toPort, nullptr);
        return edge;
    }
}

// The catalogue is kept by reference and the undo manager as a plain pointer, so both must outlive
// the document. Clearing at once creates the "Nodes" and "Edges" children the other methods rely
// on, and also empties the history of the undo manager passed in.
GraphDocument::GraphDocument (juce::String schemaId, const std::vector<NodeType>& types, juce::UndoManager* undoManager)
    : schema (std::move (schemaId)), catalogue (types), undo (undoManager), root (Ids::graph)
{
    clear();
}

juce::String GraphDocument::documentId() const
{
    return root[Ids::id].toString();
}

juce::String GraphDocument::getName() const
{
    return root[Ids::name].toString();
}

void GraphDocument::setName (const juce::String& newName)
{
    root.setProperty (Ids::name, newName, undo);
}

// A value tree is a shared handle, so changes made through the returned copy reach the document.
// It is looked up on each call because clear and loadJson replace the child; a handle kept across
// either of them no longer belongs to the document.
juce::ValueTree GraphDocument::nodesTree() const
{
    return root.getChildWithName (Ids::nodes);
}

juce::ValueTree GraphDocument::edgesTree() const
{
    return root.getChildWithName (Ids::edges);
}

// Linear search that returns an invalid tree when no node has the id. Callers test isValid before
// they edit.
juce::ValueTree GraphDocument::nodeTree (const juce::String& nodeId) const
{
    const auto all = nodesTree();

    for (int i = 0; i < all.getNumChildren(); ++i)
    {
        auto child = all.getChild (i);

        if (child[Ids::id].toString() == nodeId)
            return child;
    }

    return {};
}

// Null when the catalogue lacks the type, which can happen after loading, since loadJson keeps
// such nodes.
const NodeType* GraphDocument::typeOfNode (const juce::ValueTree& node) const
{
    return findNodeInfo (catalogue, node[Ids::type].toString());
}

juce::String GraphDocument::allocateNodeId()
{
    const auto k = readInteger (root[Ids::nextId]);

    // Node numbers only grow; once they reach the end of int no further node fits.
    if (k < 1 || k >= std::numeric_limits<int>::max())
        return {};

    // With nextId at 7 this stores 8 and returns "n7". Removing a node does not free its number,
    // but the increment is an undoable edit, so undoing it gives the number back.
    root.setProperty (Ids::nextId, (int) k + 1, undo);
    return "n" + juce::String ((int) k);
}

juce::String GraphDocument::addNode (const juce::String& type, juce::Point<float> position)
{
    const auto* entry = findNodeInfo (catalogue, type);

    if (entry == nullptr)
        return {};

    // A negative maxCount means no limit. The type and count checks come before the id is
    // allocated, so a refused node uses up no number.
    if (entry->maxCount >= 0 && countNodesOfType (type) >= entry->maxCount)
        return {};

    const auto newId = allocateNodeId();

    if (newId.isEmpty())
        return {};

    // Falls back to the origin, as NaN or infinity would spoil the geometry and could not be
    // written as JSON.
    if (! isFinitePoint (position))
        position = {};

    // The node is filled while still detached, without undo. The single append below is then one
    // undo action, and listeners are told of a node that is already complete.
    juce::ValueTree node (Ids::node);
    node.setProperty (Ids::id, newId, nullptr);
    node.setProperty (Ids::type, type, nullptr);
    node.setProperty (Ids::name, entry->title, nullptr);
    node.setProperty (Ids::x, (double) position.x, nullptr);
    node.setProperty (Ids::y, (double) position.y, nullptr);

    juce::ValueTree values (Ids::parameters);

    for (auto& p : entry->parameters)
        values.setProperty (p.id, p.defaultValue, nullptr);

    node.appendChild (values, nullptr);
    nodesTree().appendChild (node, undo);
    return newId;
}

// Later edges move down by one after the removal, so callers that loop over indices go from the
// last to the first.
void GraphDocument::removeEdgeAt (int index)
{
    auto all = edgesTree();
    all.removeChild (index, undo);
}

void GraphDocument::removeNode (const juce::String& nodeId)
{
    // Cables go before the node, so listeners never see a cable whose node is gone. Undo runs the
    // steps backwards and brings the node back first.
    const auto all = edgesTree();

    for (int i = all.getNumChildren(); --i >= 0;)
    {
        const auto edge = all.getChild (i);

        if (edge[Ids::from].toString() == nodeId || edge[Ids::to].toString() == nodeId)
            removeEdgeAt (i);
    }

    auto node = nodeTree (nodeId);

    if (node.isValid())
        nodesTree().removeChild (node, undo);
}

void GraphDocument::moveNode (const juce::String& nodeId, juce::Point<float> position)
{
    auto node = nodeTree (nodeId);

    if (! node.isValid() || ! isFinitePoint (position))
        return;

    // These are two separate property changes, so listeners are called for each coordinate and may
    // see the new x with the old y.
    node.setProperty (Ids::x, (double) position.x, undo);
    node.setProperty (Ids::y, (double) position.y, undo);
}

void GraphDocument::renameNode (const juce::String& nodeId, const juce::String& newName)
{
    auto node = nodeTree (nodeId);

    if (node.isValid())
        node.setProperty (Ids::name, newName, undo);
}

// Keeps the node's id and position while exchanging type, name and parameters. Returns false
// without any change when the node or type is unknown, the type stays the same or its maximum
// count is reached.
bool GraphDocument::replaceNodeType (const juce::String& nodeId, const juce::String& newType)
{
    auto node = nodeTree (nodeId);

    if (! node.isValid())
        return false;

    const auto* entry = findNodeInfo (catalogue, newType);

    if (entry == nullptr || node[Ids::type].toString() == newType)
        return false;

    // The node itself is not in this count, because its current type is known to differ from the
    // new one.
    if (entry->maxCount >= 0 && countNodesOfType (newType) >= entry->maxCount)
        return false;

    const auto all = edgesTree();

    for (int i = all.getNumChildren(); --i >= 0;)
    {
        const auto e = readEdge (all.getChild (i));
        // Ports are matched by id: a cable stays if the new type has a port with the id the cable
        // uses at this node. The other end of the cable is not touched.
        const bool lostSource = e.from == nodeId && entry->findPort (e.fromPort) == nullptr;
        const bool lostTarget = e.to == nodeId && entry->findPort (e.toPort) == nullptr;

        if (lostSource || lostTarget)
            removeEdgeAt (i);
    }

    const auto oldValues = node.getChildWithName (Ids::parameters);
    juce::ValueTree values (Ids::parameters);

    // A parameter both types share keeps its value, a new one starts at its default, and one the
    // new type lacks is dropped. With gain at 3, changing to a type with gain and tone keeps gain
    // 3 and gives tone its default.
    for (auto& p : entry->parameters)
        values.setProperty (p.id, oldValues.hasProperty (p.id) ? oldValues[p.id] : juce::var (p.defaultValue), nullptr);

    if (oldValues.isValid())
        node.removeChild (oldValues, undo);

    node.appendChild (values, undo);
    node.setProperty (Ids::type, newType, undo);
    // The title of the new type replaces the node's name, including one set through renameNode.
    node.setProperty (Ids::name, entry->title, undo);
    return true;
}

void GraphDocument::setParameter (const juce::String& nodeId, const juce::String& parameterId, double value)
{
    auto node = nodeTree (nodeId);

    // A value that is not finite could not be written as JSON and would be lost.
    if (! node.isValid() || parameterId.isEmpty() || ! std::isfinite (value))
        return;

    // With a range of 0 to 10, a value of 12 is stored as 10. If the type or the parameter is
    // unknown there is no range, and the value is stored as given.
    if (const auto* entry = typeOfNode (node))
        if (const auto* p = entry->findParameter (parameterId))
            value = juce::jlimit (p->minimum, p->maximum, value);

    auto values = node.getChildWithName (Ids::parameters);

    if (! values.isValid())
    {
        values = juce::ValueTree (Ids::parameters);
        node.appendChild (values, undo);
    }

    values.setProperty (parameterId, value, undo);
}

// Looks first at the stored value, then at the catalogue default, and ends with 0. A result of 0
// can therefore also mean that the node or parameter does not exist.
double GraphDocument::parameter (const juce::String& nodeId, const juce::String& parameterId) const
{
    const auto node = nodeTree (nodeId);

    if (! node.isValid() || parameterId.isEmpty())
        return 0.0;

    const auto values = node.getChildWithName (Ids::parameters);

    if (values.hasProperty (parameterId))
    {
        // loadJson copies parameter values as they stand in the file, so a number may be stored as
        // text; "0.5" reads as 0.5.
        const auto& stored = values[parameterId];
        return stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
    }

    if (const auto* entry = typeOfNode (node))
        if (const auto* p = entry->findParameter (parameterId))
            return p->defaultValue;

    return 0.0;
}

// Returns true when the cable exists afterwards, including when it was there already. All checks
// on nodes and ports come before the first edit, so a refused cable changes nothing. Circles
// through several nodes are accepted here and found later by followChain.
bool GraphDocument::connect (const EdgeRef& edge)
{
    if (edge.from == edge.to)
        return false;

    const auto source = nodeTree (edge.from);
    const auto target = nodeTree (edge.to);

    if (! source.isValid() || ! target.isValid())
        return false;

    const auto* sourceType = typeOfNode (source);
    const auto* targetType = typeOfNode (target);

    if (sourceType == nullptr || targetType == nullptr)
        return false;

    const auto* out = sourceType->findPort (edge.fromPort);
    const auto* in = targetType->findPort (edge.toPort);

    // The direction is fixed: a cable drawn from an input to an output is refused, not turned
    // round.
    if (out == nullptr || out->isInput || in == nullptr || ! in->isInput)
        return false;

    const auto all = edgesTree();

    for (int i = all.getNumChildren(); --i >= 0;)
    {
        const auto existing = readEdge (all.getChild (i));

        if (existing == edge)
            return true;

        // An input takes one cable.
        if (existing.to == edge.to && existing.toPort == edge.toPort)
            removeEdgeAt (i);
    }

    // With a cable from a to c's input in place, connecting b to that input removes the first and
    // appends this one. Outputs have no such limit. The position in the list matters, because
    // followChain takes the first cable leaving a node.
    edgesTree().appendChild (makeEdge (edge), undo);
    return true;
}

void GraphDocument::disconnect (const EdgeRef& edge)
{
    const auto all = edgesTree();

    // Does not stop at the first match, so equal cables that came in with a loaded file go
    // together.
    for (int i = all.getNumChildren(); --i >= 0;)
        if (readEdge (all.getChild (i)) == edge)
            removeEdgeAt (i);
}

// Returns copies in document order, which do not follow later edits. followChain depends on this
// order to choose its start node.
std::vector<NodeInfo> GraphDocument::nodes() const
{
    const auto all = nodesTree();
    std::vector<NodeInfo> result;
    result.reserve ((size_t) all.getNumChildren());

    for (int i = 0; i < all.getNumChildren(); ++i)
        result.push_back (readNode (all.getChild (i)));

    return result;
}

std::optional<NodeInfo> GraphDocument::findNode (const juce::String& nodeId) const
{
    const auto node = nodeTree (nodeId);

    if (! node.isValid())
        return std::nullopt;

    return readNode (node);
}

std::vector<EdgeRef> GraphDocument::edges() const
{
    const auto all = edgesTree();
    std::vector<EdgeRef> result;
    result.reserve ((size_t) all.getNumChildren());

    for (int i = 0; i < all.getNumChildren(); ++i)
        result.push_back (readEdge (all.getChild (i)));

    return result;
}

int GraphDocument::countNodesOfType (const juce::String& type) const
{
    const auto all = nodesTree();
    int count = 0;

    for (int i = 0; i < all.getNumChildren(); ++i)
        if (all.getChild (i)[Ids::type].toString() == type)
            ++count;

    return count;
}

void GraphDocument::clear()
{
    // The root is emptied in place and not replaced, so listeners attached to it stay connected.
    // Undo is bypassed throughout.
    root.removeAllChildren (nullptr);
    root.removeAllProperties (nullptr);
    root.setProperty (Ids::schema, schema, nullptr);
    root.setProperty (Ids::version, 1, nullptr);
    root.setProperty (Ids::id, juce::Uuid().toDashedString(), nullptr);
    root.setProperty (Ids::name, juce::translate ("Untitled"), nullptr);
    root.setProperty (Ids::nextId, 1, nullptr);
    root.appendChild (juce::ValueTree (Ids::nodes), nullptr);
    root.appendChild (juce::ValueTree (Ids::edges), nullptr);

    // Recorded actions refer to content that no longer exists, so the history has to go with it.
    if (undo != nullptr)
        undo->clearUndoHistory();
}

juce::String GraphDocument::toJson() const
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    // Schema and version are written from the code and not from the tree, so they match what
    // loadJson accepts.
    object->setProperty (Ids::schema, schema);
    object->setProperty (Ids::version, 1);
    object->setProperty (Ids::id, documentId());
    object->setProperty (Ids::name, getName());
    object->setProperty (Ids::nextId, root[Ids::nextId]);

    juce::Array<juce::var> nodeList;
    const auto allNodes = nodesTree();

    for (int i = 0; i < allNodes.getNumChildren(); ++i)
    {
        const auto node = allNodes.getChild (i);
        juce::DynamicObject::Ptr n (new juce::DynamicObject());
        n->setProperty (Ids::id, node[Ids::id].toString());
        n->setProperty (Ids::type, node[Ids::type].toString());
        n->setProperty (Ids::name, node[Ids::name].toString());
        n->setProperty (Ids::x, (double) node[Ids::x]);
        n->setProperty (Ids::y, (double) node[Ids::y]);

        juce::DynamicObject::Ptr values (new juce::DynamicObject());
        const auto stored = node.getChildWithName (Ids::parameters);

        // Copies whatever is stored without asking the catalogue, so nodes of unknown type keep
        // their parameters through loading and saving.
        for (int p = 0; p < stored.getNumProperties(); ++p)
        {
            const auto key = stored.getPropertyName (p);
            values->setProperty (key, stored[key]);
        }

        n->setProperty (parametersKey, juce::var (values.get()));
        nodeList.add (juce::var (n.get()));
    }

    juce::Array<juce::var> edgeList;
    const auto allEdges = edgesTree();

    for (int i = 0; i < allEdges.getNumChildren(); ++i)
    {
        const auto e = readEdge (allEdges.getChild (i));
        juce::DynamicObject::Ptr edge (new juce::DynamicObject());
        edge->setProperty (Ids::from, e.from);
        edge->setProperty (Ids::fromPort, e.fromPort);
        edge->setProperty (Ids::to, e.to);
        edge->setProperty (Ids::toPort, e.toPort);
        edgeList.add (juce::var (edge.get()));
    }

    object->setProperty (nodesKey, nodeList);
    object->setProperty (edgesKey, edgeList);
    // Written over several lines, with up to 15 decimal places for numbers.
    return juce::JSON::toString (juce::var (object.get()), false, 15);
}

// Everything is built and checked in a detached tree, and the root is first touched after the last
// check. That is what leaves the document unchanged on each early return.
Result<void> GraphDocument::loadJson (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > (size_t) maxTextLength)
        return invalid ("The file is too large to be a circuit");

    // The JSON reader recurses once per level, so deep nesting is refused first.
    if (nestingDepth (text, maxNesting) > maxNesting)
        return invalid ("The file is not a valid circuit (nested too deeply)");

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed() || ! isJsonObject (parsed))
        return invalid ("The file is not a valid circuit (no JSON object)");

    const auto foundSchema = parsed.getProperty (Ids::schema, {}).toString();

    // The match must be exact; a file without a schema reads as an empty text here.
    if (foundSchema != schema)
        return makeError (ErrorCode::invalidInput,
                          formatPlaceholders (juce::translate ("The file is a {found}, expected {expected}"),
                                              { { "found", foundSchema }, { "expected", schema } }));

    // A missing version reads as 0 and is accepted. Fractions are cut off, so 1.9 counts as 1.
    if (readInteger (parsed.getProperty (Ids::version, {})) >= 2)
        return invalid ("The circuit was saved by a newer version of the program; please update");

    const auto damaged = [] { return invalid ("The file is not a valid circuit (damaged structure)"); };

    const auto nodeList = parsed.getProperty (nodesKey, {});
    const auto edgeList = parsed.getProperty (edgesKey, {});

    // A missing list is void and counts as empty, while a value of another kind is an error.
    if ((! nodeList.isVoid() && ! nodeList.isArray()) || (! edgeList.isVoid() && ! edgeList.isArray()))
        return damaged();

    if (nodeList.size() > maxNodes || edgeList.size() > maxEdges)
        return invalid ("The file is too large to be a circuit");

    juce::ValueTree graph (Ids::graph);
    graph.setProperty (Ids::schema, schema, nullptr);
    graph.setProperty (Ids::version, 1, nullptr);

    const auto fileId = parsed.getProperty (Ids::id, {});
    // A file without a usable id gets a fresh one, so the document does not keep the id it had
    // before loading.
    graph.setProperty (Ids::id,
                       fileId.isString() && fileId.toString().isNotEmpty() ? fileId.toString()
                                                                           : juce::Uuid().toDashedString(),
                       nullptr);
    graph.setProperty (Ids::name, parsed.getProperty (Ids::name, {}).toString(), nullptr);

    juce::ValueTree newNodes (Ids::nodes);
    std::map<juce::String, const NodeType*> typeById; // null for types the catalogue does not know
    juce::int64 largestNumber = 0;

    for (int i = 0; i < nodeList.size(); ++i)
    {
        const auto& element = nodeList[i];

        if (! isJsonObject (element))
            return damaged();

        const auto nodeId = element.getProperty (Ids::id, {}).toString();

        if (nodeId.isEmpty())
            return invalid ("The file is not a valid circuit (a node has no id)");

        if (typeById.count (nodeId) != 0)
            return makeError (ErrorCode::invalidInput,
                              formatPlaceholders (juce::translate ("The file is not a valid circuit (node {id} appears twice)"),
                                                  { { "id", nodeId } }));

        // Skips the first character and reads the digits after it: "n12" gives 12. The id is known
        // not to be empty here, so the step past that character stays inside the text.
        largestNumber = std::max (largestNumber, leadingInteger (nodeId.getCharPointer() + 1));

        const auto type = element.getProperty (Ids::type, {}).toString();
        juce::ValueTree node (Ids::node);
        node.setProperty (Ids::id, nodeId, nullptr);
        node.setProperty (Ids::type, type, nullptr);
        node.setProperty (Ids::name, element.getProperty (Ids::name, {}).toString(), nullptr);
        node.setProperty (Ids::x, readCoordinate (element.getProperty (Ids::x, {})), nullptr);
        node.setProperty (Ids::y, readCoordinate (element.getProperty (Ids::y, {})), nullptr);

        juce::ValueTree values (Ids::parameters);
        const auto given = element.getProperty (parametersKey, {});

        if (! given.isVoid() && ! isJsonObject (given))
            return damaged();

        if (auto* object = given.getDynamicObject())
        {
            for (auto& property : object->getProperties())
            {
                // A number that is not finite cannot be written back; the default serves.
                if (property.name.isNull() || (property.value.isDouble() && ! std::isfinite ((double) property.value)))
                    continue;

                values.setProperty (property.name, property.value, nullptr);
            }
        }

        const auto* entry = findNodeInfo (catalogue, type);
        // A null entry still marks the id as present. The duplicate check and the cable check both
        // depend on this.
        typeById[nodeId] = entry;

        // Fills in parameters the file lacks, for example ones added to the type after it was
        // saved. Values from the file are left alone.
        if (entry != nullptr)
            for (auto& p : entry->parameters)
                if (! values.hasProperty (p.id))
                    values.setProperty (p.id, p.defaultValue, nullptr);

        node.appendChild (values, nullptr);
        newNodes.appendChild (node, nullptr);
    }

    // Ports can only be checked on nodes whose type the catalogue knows.
    const auto portExists = [&typeById] (const juce::String& nodeId, const juce::String& port)
    {
        const auto found = typeById.find (nodeId);
        // A node missing from the map fails, whereas a node of unknown type accepts whatever port
        // name the cable gives.
        return found != typeById.end() && (found->second == nullptr || found->second->findPort (port) != nullptr);
    };

    juce::ValueTree newEdges (Ids::edges);

    for (int i = 0; i < edgeList.size(); ++i)
    {
        const auto& element = edgeList[i];

        if (! isJsonObject (element))
            return damaged();

        const EdgeRef e { element.getProperty (Ids::from, {}).toString(), element.getProperty (Ids::fromPort, {}).toString(),
                          element.getProperty (Ids::to, {}).toString(), element.getProperty (Ids::toPort, {}).toString() };

        if (! portExists (e.from, e.fromPort) || ! portExists (e.to, e.toPort))
            return invalid ("The file is not a valid circuit (a cable leads to a missing node or port)");

        newEdges.appendChild (makeEdge (e), nullptr);
    }

    // New numbers must not collide with loaded ids. With nodes n3 and n12 and a nextId of 5 the
    // result is 13; a nextId of 20 stays 20. Thanks to the saturation, even absurdly long numbers
    // arrive here as large values and are refused below.
    const auto next = std::max (largestNumber + 1, readInteger (parsed.getProperty (Ids::nextId, {})));

    if (next > std::numeric_limits<int>::max())
        return invalid ("The file is not a valid circuit (node numbers out of range)");

    graph.setProperty (Ids::nextId, (int) next, nullptr);
    graph.appendChild (newNodes, nullptr);
    graph.appendChild (newEdges, nullptr);

    // Copies into the existing root, so listeners attached to it stay and are told of the change.
    root.copyPropertiesAndChildrenFrom (graph, nullptr);

    if (undo != nullptr)
        undo->clearUndoHistory();

    return {};
}

ChainWalk followChain (const GraphDocument& document, const juce::String& startType, const juce::String& endType)
{
    ChainWalk walk;
    // The pointers used below point into these two copies, which are not changed during the walk.
    const auto allNodes = document.nodes();
    const auto allEdges = document.edges();

    const auto findById = [&allNodes] (const juce::String& nodeId) -> const NodeInfo*
    {
        for (auto& n : allNodes)
            if (n.id == nodeId)
                return &n;

        return nullptr;
    };

    const NodeInfo* current = nullptr;

    // Takes the first match in document order. Without a start node the walk stays empty and all
    // its flags false.
    for (auto& n : allNodes)
    {
        if (n.type == startType)
        {
            current = &n;
            break;
        }
    }

    std::set<juce::String> visited;

    while (current != nullptr)
    {
        visited.insert (current->id);
        walk.nodes.push_back (*current);

        // Tested before the leaving cables are looked at, so cables that leave the end node do not
        // count as a branch.
        if (current->type == endType)
        {
            walk.reachedEnd = true;
            break;
        }

        // Counts cables from all outputs of the node together, so two cables count as a branch
        // even if they leave different ports. The walk still goes on along the first.
        const EdgeRef* first = nullptr;
        int leaving = 0;

        for (auto& e : allEdges)
        {
            if (e.from == current->id)
            {
                if (first == nullptr)
                    first = &e;

                ++leaving;
            }
        }

        if (leaving >= 2)
            walk.branches = true;

        const auto* next = first != nullptr ? findById (first->to) : nullptr;

        // Without a cable, or with one whose target is not found, the walk ends with reachedEnd
        // and loops both false, which is how a dead end is recognised.
        if (next == nullptr)
            break;

        // For a to b to c and back to b, the walk holds a, b and c and sets loops. As each round
        // adds an id not seen before, the walk ends after at most as many rounds as there are
        // nodes.
        if (visited.count (next->id) != 0)
        {
            walk.loops = true;
            break;
        }

        current = next;
    }

    return walk;
}

void appendChainProblems (const GraphDocument& document, const std::vector<NodeType>& catalogue, const ChainWalk& walk,
                          const ChainMessages& messages, std::vector<Problem>& problems)
{
    const auto add = [&problems] (const juce::String& nodeId, const char* message) { problems.push_back ({ nodeId, juce::translate (message) }); };
    const auto allNodes = document.nodes();

    for (auto& n : allNodes)
        if (findNodeInfo (catalogue, n.type) == nullptr)
            add (n.id, "Unknown component (made with a newer version?).");

    // An empty node id marks a problem of the graph as a whole and not of one node.
    if (walk.loops)
        add ({}, messages.circle);

    if (walk.branches)
        add ({}, messages.branch);

    // An empty walk has no last node to report.
    if (! walk.nodes.empty() && ! walk.reachedEnd && ! walk.loops)
        add (walk.nodes.back().id, messages.deadEnd);

    std::set<juce::String> onChain;

    for (auto& n : walk.nodes)
        onChain.insert (n.id);

    // Only the walked path counts as connected, so nodes on the second arm of a branch are listed
    // too, and without a start node every node is. A node of unknown type off the path gets two
    // entries.
    for (auto& n : allNodes)
        if (onChain.count (n.id) == 0)
            add (n.id, "Not connected to the signal path.");
}

} // namespace quarn::plugins::graph
