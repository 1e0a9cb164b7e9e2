/*
 * These tests pin down the behaviour of GraphDocument, a node graph kept in a ValueTree, through
 * creation, editing, undo, and saving to and loading from JSON. Each GraphDocumentTest case starts
 * with a fresh document and undo manager, so the first node added is n1 and expected ids follow
 * the order of the adds. The expected ports, defaults and ranges come from testCatalogue(), so a
 * change there shifts numbers here. Refused edits are checked twice: by the returned false or
 * empty id, and by the state that must stay as it was. The last two tests need no fixture and
 * cover followChain and the catalogue lookups.
 */
#include <gtest/gtest.h>

#include "plugins/Format.h"
#include "plugins/graph/GraphDocument.h"
#include "support/GraphTestSupport.h"

namespace quarn::plugins::graph
{
namespace
{
using test::testCatalogue;

// The document is given the address of undo, so undo is declared first: members are destroyed in
// reverse order, and the manager outlives the document that uses it.
struct GraphDocumentTest : ::testing::Test
{
    // Keeps up to 30000 units of history, but at least 30 transactions even when they are larger
    // than that.
    juce::UndoManager undo { 30000, 30 };
    GraphDocument doc { "quarn.amp-circuit", testCatalogue(), &undo };

    // Reads the stored counter straight from the tree. Looking at it this way leaves it alone,
    // whereas allocateNodeId() would use up a number.
    int nextId() const { return (int) doc.tree()["nextId"]; }
};

TEST_F (GraphDocumentTest, NewDocumentIsEmptyWithAFreshId)
{
    const auto& root = doc.tree();
    EXPECT_EQ (root.getType().toString(), "Graph");
    EXPECT_EQ (root["schema"].toString(), "quarn.amp-circuit");
    EXPECT_EQ ((int) root["version"], 1);
    EXPECT_EQ (doc.getName(), "Untitled");
    EXPECT_EQ (nextId(), 1);
    EXPECT_TRUE (doc.nodes().empty());
    EXPECT_TRUE (doc.edges().empty());
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_EQ (root.getChild (0).getType().toString(), "Nodes");
    EXPECT_EQ (root.getChild (1).getType().toString(), "Edges");

    // The id has the usual UUID layout: 32 hex digits in groups of 8, 4, 4, 4 and 12, plus four
    // dashes, which makes 36 characters with dashes at 8, 13, 18 and 23.
    const auto id = doc.documentId();
    ASSERT_EQ (id.length(), 36);

    for (int i = 0; i < 36; ++i)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ (id[i], '-') << i;
        else
            EXPECT_TRUE (juce::CharacterFunctions::isLetterOrDigit (id[i]) && juce::String ("0123456789abcdefABCDEF").containsChar (id[i])) << i;
    }

    doc.clear();
    // A cleared document counts as a new one, so it must not keep the identity of the old.
    EXPECT_NE (doc.documentId(), id);
}

TEST_F (GraphDocumentTest, AddNodeHonoursTheCatalogueAndMaxCount)
{
    EXPECT_EQ (doc.addNode ("source", { 10.0f, 20.0f }), "n1");
    EXPECT_EQ (nextId(), 2);
    // The catalogue allows one source, so a second is refused with an empty id, as is a type it
    // doesn't know. Neither refusal uses up a number, which is why the stage below becomes n2.
    EXPECT_EQ (doc.addNode ("source", {}), "");
    EXPECT_EQ (doc.addNode ("unknown", {}), "");
    EXPECT_EQ (nextId(), 2);

    const auto id = doc.addNode ("stage", { 3.5f, -4.0f });
    EXPECT_EQ (id, "n2");

    const auto node = doc.findNode (id);
    ASSERT_TRUE (node.has_value());
    EXPECT_EQ (node->type, "stage");
    EXPECT_EQ (node->name, "Stage");
    EXPECT_FLOAT_EQ (node->x, 3.5f);
    EXPECT_FLOAT_EQ (node->y, -4.0f);

    // A new node stores its defaults at once, in a fixed order, rather than only supplying them
    // when read.
    const auto values = doc.nodeTree (id).getChildWithName ("Parameters");
    ASSERT_EQ (values.getNumProperties(), 2);
    EXPECT_EQ (values.getPropertyName (0).toString(), "gain");
    EXPECT_EQ (values.getPropertyName (1).toString(), "mode");
    EXPECT_DOUBLE_EQ ((double) values["gain"], 5.0);
    EXPECT_EQ (doc.countNodesOfType ("stage"), 1);
    // Counting goes by the type id with its case; "Stage" is the display name.
    EXPECT_EQ (doc.countNodesOfType ("Stage"), 0);
}

TEST_F (GraphDocumentTest, NodeIdsAreNeverReused)
{
    doc.addNode ("stage", {});
    doc.addNode ("stage", {});
    // n2 is the highest number in use at this point. Deriving the next id from the remaining nodes
    // would give n2 again, while the counter goes on to n3.
    doc.removeNode ("n2");
    EXPECT_EQ (doc.addNode ("stage", {}), "n3");
    // Takes a number without adding a node, so the counter moves from 4 to 5 all the same.
    EXPECT_EQ (doc.allocateNodeId(), "n4");
    EXPECT_EQ (nextId(), 5);
}

TEST_F (GraphDocumentTest, ConnectKeepsOneCablePerInputAndRefusesBadCables)
{
    const auto src = doc.addNode ("source", {});
    const auto a = doc.addNode ("stage", {});
    const auto b = doc.addNode ("stage", {});

    // The result says whether the cable is in place afterwards, not whether anything changed:
    // replacing a cable and repeating one both return true.
    EXPECT_TRUE (doc.connect ({ src, "out", b, "in" }));
    EXPECT_TRUE (doc.connect ({ a, "out", b, "in" })); // replaces the cable into b.in
    EXPECT_TRUE (doc.connect ({ a, "out", b, "in" })); // already there
    ASSERT_EQ (doc.edges().size(), 1u);
    EXPECT_EQ (doc.edges()[0], (EdgeRef { a, "out", b, "in" }));

    // The first entry aims at b.in, which is already taken. The checks must therefore come before
    // the old cable is removed, or a refused call would lose it.
    const EdgeRef refused[] {
        { a, "in", b, "in" },      // input port as source
        { src, "out", a, "out" },  // output port as target
        { src, "side", a, "in" },  // unknown port
        { src, "out", a, "side" }, // unknown port
        { a, "out", a, "in" },     // node to itself
        { "n99", "out", a, "in" }, // missing node
        { src, "out", "n99", "in" },
    };

    for (auto& e : refused)
    {
        EXPECT_FALSE (doc.connect (e)) << e.from << "." << e.fromPort << " -> " << e.to << "." << e.toPort;
        EXPECT_EQ (doc.edges().size(), 1u);
    }

    EXPECT_TRUE (doc.connect ({ src, "out", a, "in" }));
    // Only the cable matching all four fields goes; the one from src into a stays.
    doc.disconnect ({ a, "out", b, "in" });
    ASSERT_EQ (doc.edges().size(), 1u);
    EXPECT_EQ (doc.edges()[0].to, a);

    // Removing a node must take its cables along, or edges would point to an id that no longer
    // exists.
    doc.removeNode (a);
    EXPECT_TRUE (doc.edges().empty());
    EXPECT_FALSE (doc.findNode (a).has_value());
}

TEST_F (GraphDocumentTest, ParametersAreClampedAndFallBackToDefaults)
{
    const auto id = doc.addNode ("stage", {});

    // The range of gain is -10 to 10, so 50 is stored as 10 and -50 as -10.
    doc.setParameter (id, "gain", 50.0);
    EXPECT_DOUBLE_EQ (doc.parameter (id, "gain"), 10.0);
    doc.setParameter (id, "gain", -50.0);
    EXPECT_DOUBLE_EQ (doc.parameter (id, "gain"), -10.0);

    doc.setParameter (id, "free", 123.0); // not in the catalogue: stored as given
    EXPECT_DOUBLE_EQ (doc.parameter (id, "free"), 123.0);
    // With neither a stored value nor a catalogue entry to fall back on, the result is 0.0.
    EXPECT_DOUBLE_EQ (doc.parameter (id, "unknown"), 0.0);

    // Takes the value out behind the document's back, and without an undo step, to get a node that
    // lacks one of its parameters. Reading mode must still work, and so must writing gain beside
    // it.
    doc.nodeTree (id).getChildWithName ("Parameters").removeProperty ("mode", nullptr);
    doc.setParameter (id, "gain", 2.0);
    EXPECT_DOUBLE_EQ (doc.parameter (id, "mode"), 0.0);
    EXPECT_DOUBLE_EQ (doc.parameter (id, "gain"), 2.0);

    // Values that JSON cannot hold are refused instead of being lost on save.
    doc.setParameter (id, "gain", std::numeric_limits<double>::quiet_NaN());
    // Infinity has to be refused before clamping: a clamp alone would turn it into 10.0, and the
    // value checked below would no longer be 2.0.
    doc.setParameter (id, "gain", std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ (doc.parameter (id, "gain"), 2.0);

    // A write to a missing node does nothing. The read gives 0.0 and not gain's default of 5.0,
    // since without a node there is no type to look the default up by.
    doc.setParameter ("n99", "gain", 1.0);
    EXPECT_DOUBLE_EQ (doc.parameter ("n99", "gain"), 0.0);
}

// Replacing a type keeps the node id and whatever the new type also has. A fork has the input "in"
// but no "out", so the cable from src survives and the one to end is dropped. Of the values, gain
// stays at 3.0, mode goes, and extra arrives with its default of 7.0.
TEST_F (GraphDocumentTest, ReplaceNodeTypeKeepsMatchingPortsAndValues)
{
    const auto src = doc.addNode ("source", {});
    const auto mid = doc.addNode ("stage", {});
    const auto end = doc.addNode ("sink", {});
    doc.connect ({ src, "out", mid, "in" });
    doc.connect ({ mid, "out", end, "in" });
    doc.setParameter (mid, "gain", 3.0);
    doc.setParameter (mid, "mode", 2.0);

    EXPECT_FALSE (doc.replaceNodeType ("n99", "fork"));
    // Replacing a type by itself changes nothing and so reports false, just like a missing node or
    // an unknown type.
    EXPECT_FALSE (doc.replaceNodeType (mid, "stage"));
    EXPECT_FALSE (doc.replaceNodeType (mid, "nothing"));
    EXPECT_FALSE (doc.replaceNodeType (mid, "sink")); // at its maximum count

    ASSERT_TRUE (doc.replaceNodeType (mid, "fork"));
    ASSERT_EQ (doc.edges().size(), 1u);
    EXPECT_EQ (doc.edges()[0], (EdgeRef { src, "out", mid, "in" }));

    const auto node = doc.findNode (mid);
    EXPECT_EQ (node->type, "fork");
    EXPECT_EQ (node->name, "Fork");

    const auto values = doc.nodeTree (mid).getChildWithName ("Parameters");
    ASSERT_EQ (values.getNumProperties(), 2);
    EXPECT_DOUBLE_EQ ((double) values["gain"], 3.0);
    EXPECT_DOUBLE_EQ ((double) values["extra"], 7.0);
    EXPECT_FALSE (values.hasProperty ("mode"));
}

TEST_F (GraphDocumentTest, EditsUndoThroughTheUndoManager)
{
    // All edits up to the next beginNewTransaction() form one undo step, so a single undo() takes
    // back both nodes and the cable.
    undo.beginNewTransaction ("Add");
    const auto a = doc.addNode ("source", {});
    const auto b = doc.addNode ("stage", { 1.0f, 1.0f });
    doc.connect ({ a, "out", b, "in" });

    undo.beginNewTransaction ("Edit");
    doc.setParameter (b, "gain", -3.0);
    doc.moveNode (b, { 50.0f, 60.0f });
    doc.renameNode (b, "Boost");
    doc.setName ("My amp");

    // One step reverts all four edits: the value, the position, the node name and the document
    // name.
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (doc.parameter (b, "gain"), 5.0);
    EXPECT_FLOAT_EQ (doc.findNode (b)->x, 1.0f);
    EXPECT_EQ (doc.findNode (b)->name, "Stage");
    EXPECT_EQ (doc.getName(), "Untitled");

    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (doc.nodes().empty());
    EXPECT_TRUE (doc.edges().empty());
    // The counter is undone together with the nodes. Numbers used in an undone step therefore
    // become free again, and redo brings back the same ids.
    EXPECT_EQ (nextId(), 1);

    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (doc.nodes().size(), 2u);
    EXPECT_EQ (doc.edges().size(), 1u);

    undo.beginNewTransaction ("Remove");
    doc.removeNode (a);
    // Undoing the removal must restore the cable as well as the node.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (doc.edges().size(), 1u);

    // Loading and clearing start a fresh history.
    ASSERT_TRUE (doc.loadJson (doc.toJson()).ok);
    EXPECT_FALSE (undo.canUndo());
    // Puts something into the history, so that the check after clear() shows it being emptied.
    doc.addNode ("stage", {});
    doc.clear();
    EXPECT_FALSE (undo.canUndo());
    EXPECT_TRUE (doc.nodes().empty());
}

TEST_F (GraphDocumentTest, JsonCarriesEveryKeyAndRoundTrips)
{
    doc.setName ("Round trip");
    const auto src = doc.addNode ("source", { 40.0f, 40.0f });
    const auto mid = doc.addNode ("fork", { 206.5f, 40.25f });
    const auto end = doc.addNode ("sink", { 372.0f, -12.0f });
    doc.connect ({ src, "out", mid, "in" });
    doc.connect ({ mid, "b", end, "in" });
    doc.setParameter (mid, "gain", 0.1);
    doc.setParameter (mid, "note", 1.0e-9);
    doc.renameNode (end, "Speaker \"out\"");
    // Uses up n4 and removes it again. The highest id left is n3, so the 5 expected in the file
    // shows that the counter itself is saved and not worked out from the nodes.
    doc.removeNode (doc.addNode ("stage", {}));

    const auto json = doc.toJson();
    const auto parsed = juce::JSON::parse (json);
    ASSERT_TRUE (parsed.isObject());

    // The order matters as well as the names: the properties are compared by position.
    const char* keys[] { "schema", "version", "id", "name", "nextId", "nodes", "edges" };
    auto& properties = parsed.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 7);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (keys[i]));

    EXPECT_EQ (parsed["nextId"], juce::var (5));
    // Index 1 is the fork, the second node added. A value as small as 1.0e-9 must come through the
    // text without rounding.
    EXPECT_EQ (parsed["nodes"][1]["parameters"]["note"], juce::var (1.0e-9));

    GraphDocument copy ("quarn.amp-circuit", testCatalogue(), nullptr);
    ASSERT_TRUE (copy.loadJson (json).ok);
    EXPECT_EQ (copy.documentId(), doc.documentId());
    EXPECT_EQ (copy.getName(), "Round trip");
    EXPECT_EQ (copy.edges(), doc.edges());
    EXPECT_EQ (copy.findNode (end)->name, "Speaker \"out\"");
    EXPECT_FLOAT_EQ (copy.findNode (mid)->y, 40.25f);
    EXPECT_DOUBLE_EQ (copy.parameter (mid, "gain"), 0.1);
    // The loaded counter carries on at n5, although n4 is not in the file.
    EXPECT_EQ (copy.addNode ("stage", {}), "n5");
    copy.removeNode ("n5");
    // Adding n5 moved the counter to 6, and removing the node doesn't turn it back. It is reset by
    // hand so that the two texts can match.
    copy.tree().setProperty ("nextId", 5, nullptr);

    EXPECT_TRUE (test::sameJsonText (copy.toJson(), json));
}

TEST_F (GraphDocumentTest, LoadJsonFollowsTheFileAndFillsDefaults)
{
    const auto text = R"({
        "schema": "quarn.amp-circuit", "name": "Loaded", "nextId": 2,
        "nodes": [
            { "id": "n7", "type": "stage", "name": "Seven", "x": 1, "y": 2, "parameters": { "gain": 4, "custom": "text" } },
            { "id": "n3", "type": "mystery", "parameters": { "q": [1, 2] } }
        ],
        "edges": [ { "from": "n3", "fromPort": "anything", "to": "n7", "toPort": "in" } ]
    })";

    ASSERT_TRUE (doc.loadJson (text).ok);
    // The file says 2, but n7 is in use, so the counter is raised to 7 + 1 = 8. Trusting the file
    // would let later ids collide with loaded ones.
    EXPECT_EQ (nextId(), 8);
    EXPECT_EQ (doc.getName(), "Loaded");
    EXPECT_EQ (doc.documentId().length(), 36); // made anew: the file has none
    EXPECT_EQ ((int) doc.tree()["version"], 1);

    const auto seven = doc.nodeTree ("n7").getChildWithName ("Parameters");
    // Values from the file come first, in the file's order, including custom, which the catalogue
    // lacks. The missing mode is added after them.
    ASSERT_EQ (seven.getNumProperties(), 3);
    EXPECT_EQ (seven.getPropertyName (0).toString(), "gain");
    EXPECT_EQ (seven.getPropertyName (1).toString(), "custom");
    EXPECT_EQ (seven.getPropertyName (2).toString(), "mode");
    EXPECT_DOUBLE_EQ (doc.parameter ("n7", "gain"), 4.0);

    // A node of unknown type is kept, not dropped, and its missing position reads as 0. Its ports
    // can't be checked, so the cable from "anything" is accepted too.
    const auto three = doc.findNode ("n3");
    ASSERT_TRUE (three.has_value());
    EXPECT_EQ (three->type, "mystery");
    EXPECT_FLOAT_EQ (three->x, 0.0f);
    EXPECT_EQ (doc.edges().size(), 1u);

    // A missing version reads as 0 and is accepted; a larger "nextId" wins.
    ASSERT_TRUE (doc.loadJson (R"({"schema":"quarn.amp-circuit","nextId":40,"nodes":[{"id":"n2"}]})").ok);
    EXPECT_EQ (nextId(), 40);
}

TEST_F (GraphDocumentTest, LoadJsonRefusesBadFilesAndLeavesTheDocument)
{
    const auto src = doc.addNode ("source", {});
    doc.connect ({ src, "out", doc.addNode ("stage", {}), "in" });
    // The whole document as text, including its id and counter, so that any trace a failed load
    // leaves behind shows up in the comparison.
    const auto before = doc.toJson();

    const auto longNumber = "n" + juce::String::repeatedString ("9", 40);

    struct Case
    {
        juce::String text;
        juce::String message;
    };

    // A missing schema reads as empty text, hence the gap in "is a , expected". Numbers given as
    // text count too: version "7" is newer than 1. Values such as 1e300, 1e19 or the 40 nines must
    // be caught before conversion to an int could turn them into something acceptable. Node
    // n2147483647 is refused because the counter would have to be one higher, beyond the int
    // range. The last two cases guard against parsing without a depth limit, once with broken and
    // once with well-formed text.
    const Case cases[] {
        { "[]", "The file is not a valid circuit (no JSON object)" },
        { "", "The file is not a valid circuit (no JSON object)" },
        { "{\"schema\": ", "The file is not a valid circuit (no JSON object)" },
        { "42", "The file is not a valid circuit (no JSON object)" },
        { R"({"schema":"quarn.pedal-circuit"})", "The file is a quarn.pedal-circuit, expected quarn.amp-circuit" },
        { R"({"nodes":[]})", "The file is a , expected quarn.amp-circuit" },
        { R"({"schema":"quarn.amp-circuit","version":2})", "The circuit was saved by a newer version of the program; please update" },
        { R"({"schema":"quarn.amp-circuit","version":"7"})", "The circuit was saved by a newer version of the program; please update" },
        { R"({"schema":"quarn.amp-circuit","version":1e300})", "The circuit was saved by a newer version of the program; please update" },
        { R"({"schema":"quarn.amp-circuit","nodes":{}})", "The file is not a valid circuit (damaged structure)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[3]})", "The file is not a valid circuit (damaged structure)" },
        { R"({"schema":"quarn.amp-circuit","edges":"n1"})", "The file is not a valid circuit (damaged structure)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1","parameters":5}]})", "The file is not a valid circuit (damaged structure)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"type":"stage"}]})", "The file is not a valid circuit (a node has no id)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":""}]})", "The file is not a valid circuit (a node has no id)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1"},{"id":"n1"}]})", "The file is not a valid circuit (node n1 appears twice)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1"}],"edges":[{"from":"n1","fromPort":"out","to":"n2","toPort":"in"}]})",
          "The file is not a valid circuit (a cable leads to a missing node or port)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1","type":"source"},{"id":"n2","type":"sink"}],"edges":[{"from":"n1","fromPort":"side","to":"n2","toPort":"in"}]})",
          "The file is not a valid circuit (a cable leads to a missing node or port)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n1","type":"source"},{"id":"n2","type":"sink"}],"edges":[{"from":"n1","fromPort":"out","to":"n2"}]})",
          "The file is not a valid circuit (a cable leads to a missing node or port)" },
        { R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n2147483647"}]})", "The file is not a valid circuit (node numbers out of range)" },
        { "{\"schema\":\"quarn.amp-circuit\",\"nodes\":[{\"id\":\"" + longNumber + "\"}]}", "The file is not a valid circuit (node numbers out of range)" },
        { R"({"schema":"quarn.amp-circuit","nextId":2147483648})", "The file is not a valid circuit (node numbers out of range)" },
        { R"({"schema":"quarn.amp-circuit","nextId":1e19})", "The file is not a valid circuit (node numbers out of range)" },
        { R"({"schema":"quarn.amp-circuit","nextId":"99999999999999999999999"})", "The file is not a valid circuit (node numbers out of range)" },
        { juce::String::repeatedString ("[", 100000), "The file is not a valid circuit (nested too deeply)" },
        { "{\"schema\":\"quarn.amp-circuit\",\"x\":" + juce::String::repeatedString ("{\"a\":", 70) + "1" + juce::String::repeatedString ("}", 70) + "}",
          "The file is not a valid circuit (nested too deeply)" },
    };

    for (auto& c : cases)
    {
        // Names the failing case in the output. It is cut to 120 characters because one text is
        // 100000 long.
        SCOPED_TRACE (c.text.substring (0, 120));
        const auto result = doc.loadJson (c.text);
        // Stops here if a load succeeds, since the lines below read the error.
        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.code(), ErrorCode::invalidInput);
        EXPECT_EQ (messageText (result.error()), c.message);
        EXPECT_EQ (doc.toJson(), before);
    }
}

TEST_F (GraphDocumentTest, LoadJsonLimitsTheSizeOfADocument)
{
    juce::String many = R"({"schema":"quarn.amp-circuit","nodes":[)";

    // One node more than allowed, numbered from n1, with a comma before each entry but the first.
    for (int i = 1; i <= GraphDocument::maxNodes + 1; ++i)
        many << (i > 1 ? "," : "") << "{\"id\":\"n" << i << "\"}";

    many << "]}";
    const auto tooMany = doc.loadJson (many);
    ASSERT_FALSE (tooMany.ok);
    EXPECT_EQ (messageText (tooMany.error()), "The file is too large to be a circuit");

    // The name alone has maxTextLength characters, so with the text around it the file is over the
    // limit.
    const auto huge = R"({"schema":"quarn.amp-circuit","name":")" + juce::String::repeatedString ("x", GraphDocument::maxTextLength) + "\"}";
    const auto tooLong = doc.loadJson (huge);
    ASSERT_FALSE (tooLong.ok);
    EXPECT_EQ (messageText (tooLong.error()), "The file is too large to be a circuit");

    // The largest document allowed still loads and writes back.
    juce::String largest = R"({"schema":"quarn.amp-circuit","nodes":[)";

    for (int i = 1; i <= GraphDocument::maxNodes; ++i)
        largest << (i > 1 ? "," : "") << "{\"id\":\"n" << i << "\",\"type\":\"stage\"}";

    largest << "]}";
    ASSERT_TRUE (doc.loadJson (largest).ok);
    EXPECT_EQ ((int) doc.nodes().size(), GraphDocument::maxNodes);
    // The counter follows the highest id, n1 to n(maxNodes), plus one.
    EXPECT_EQ (nextId(), GraphDocument::maxNodes + 1);
}

TEST_F (GraphDocumentTest, NodeNumbersStopAtTheEndOfTheRange)
{
    // 2147483646 is the highest number a loaded node may have: the counter then stands at
    // 2147483647, the largest int. Handing that number out would need a counter of 2147483648, so
    // both ways of getting an id return an empty one and change nothing.
    ASSERT_TRUE (doc.loadJson (R"({"schema":"quarn.amp-circuit","nodes":[{"id":"n2147483646","type":"stage"}]})").ok);
    EXPECT_EQ (nextId(), 2147483647);
    EXPECT_EQ (doc.addNode ("stage", {}), "");
    EXPECT_EQ (doc.allocateNodeId(), "");
    EXPECT_EQ (nextId(), 2147483647);
    EXPECT_EQ (doc.nodes().size(), 1u);
}

TEST_F (GraphDocumentTest, ListenersHearLoadAndClear)
{
    // Counts the callbacks by kind. It listens on the document's own tree, so loadJson must refill
    // that tree for the changes to be heard; views attached to it then stay up to date.
    struct Counter : juce::ValueTree::Listener
    {
        int added = 0, removed = 0, changed = 0;
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++added; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++removed; }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changed; }
    } counter;

    doc.addNode ("stage", {});
    doc.setName ("Before");
    const auto json = doc.toJson();
    // Makes the name differ from the saved one. A ValueTree reports no change when a property is
    // set to the value it already has.
    doc.setName ("After");
    doc.tree().addListener (&counter);
    ASSERT_TRUE (doc.loadJson (json).ok);
    // The counter is a local that is gone before the fixture's document, so it must be detached
    // first.
    doc.tree().removeListener (&counter);

    // Lower bounds only: the test requires that changes are reported, not how many steps a load
    // takes.
    EXPECT_GE (counter.removed, 2);
    EXPECT_GE (counter.added, 2);
    EXPECT_GE (counter.changed, 1);
}

TEST (FollowChain, WalksTheFirstCableAndReportsBranchesAndLoops)
{
    GraphDocument doc ("quarn.amp-circuit", testCatalogue(), nullptr);
    const auto in = doc.addNode ("source", {});
    const auto a = doc.addNode ("fork", {});
    const auto b = doc.addNode ("stage", {});
    const auto c = doc.addNode ("stage", {});
    const auto end = doc.addNode ("sink", {});
    doc.connect ({ in, "out", a, "in" });
    doc.connect ({ a, "a", b, "in" });
    doc.connect ({ a, "b", c, "in" });

    // The walk starts at the source and takes the first cable out of each node. Two cables leave
    // the fork, so branches is set, but only b, connected first, is followed; c is not in the
    // list. Nothing leaves b yet, so the end is not reached.
    auto walk = followChain (doc, "source", "sink");
    ASSERT_EQ (walk.nodes.size(), 3u);
    EXPECT_EQ (walk.nodes[0].id, in);
    EXPECT_EQ (walk.nodes[1].id, a);
    EXPECT_EQ (walk.nodes[2].id, b);
    EXPECT_TRUE (walk.branches);
    EXPECT_FALSE (walk.reachedEnd);
    EXPECT_FALSE (walk.loops);

    doc.connect ({ b, "out", end, "in" });
    walk = followChain (doc, "source", "sink");
    EXPECT_TRUE (walk.reachedEnd);
    EXPECT_EQ (walk.nodes.back().id, end);

    // A circle: b feeds back into a.
    doc.disconnect ({ b, "out", end, "in" });
    doc.disconnect ({ in, "out", a, "in" });
    doc.connect ({ b, "out", a, "in" });
    // Starts at the fork this time, as the source is cut off. The walk goes a, b and back to a,
    // where it stops and sets loops without listing a twice.
    walk = followChain (doc, "fork", "sink");
    ASSERT_EQ (walk.nodes.size(), 2u);
    EXPECT_TRUE (walk.loops);
    EXPECT_FALSE (walk.reachedEnd);

    // Without a node of the start type the walk is empty and no flag is set.
    walk = followChain (doc, "nothing", "sink");
    EXPECT_TRUE (walk.nodes.empty());
    EXPECT_FALSE (walk.reachedEnd || walk.branches || walk.loops);
}

TEST (NodeTypeLookups, FirstMatchesAndCategoriesInOrder)
{
    const auto& catalogue = testCatalogue();
    ASSERT_NE (findNodeInfo (catalogue, "fork"), nullptr);
    EXPECT_EQ (findNodeInfo (catalogue, "fork")->title, "Fork");
    // The lookup takes the exact type id; the title "Fork" doesn't match, and a miss gives a null
    // pointer.
    EXPECT_EQ (findNodeInfo (catalogue, "Fork"), nullptr);
    EXPECT_EQ (findNodeInfo (catalogue, ""), nullptr);

    const auto* fork = findNodeInfo (catalogue, "fork");
    ASSERT_NE (fork->findPort ("a"), nullptr);
    EXPECT_FALSE (fork->findPort ("a")->isInput);
    EXPECT_TRUE (fork->findPort ("in")->isInput);
    EXPECT_EQ (fork->findPort ("out"), nullptr);
    EXPECT_DOUBLE_EQ (fork->findParameter ("extra")->defaultValue, 7.0);
    EXPECT_EQ (fork->findParameter ("mode"), nullptr);

    // Each category is listed once, although source, sink, stage and fork are at least four types.
    EXPECT_EQ (nodeCategories (catalogue), juce::StringArray ({ "Ends", "Blocks" }));

    // With an id added twice, the lookup must keep returning the entry that was added first.
    std::vector<NodeType> dup;
    appendNodeInfo (dup, NodeType { "x", "First" });
    appendNodeInfo (dup, NodeType { "x", "Second" });
    EXPECT_EQ (findNodeInfo (dup, "x")->title, "First");
}
} // namespace
} // namespace quarn::plugins::graph
