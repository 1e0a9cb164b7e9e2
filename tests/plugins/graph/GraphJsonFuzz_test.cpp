/*
 * Feeds generated and damaged JSON texts to GraphDocument::loadJson and checks that a text is
 * either taken with the document's rules intact or refused without changing the document. One test
 * serialises random, document-shaped values; the other applies a few random edits to the text of a
 * small valid circuit. Both go through feed, which loads the text, then either hands the document
 * to checkLoaded and edits it, or compares it with its state before. One document lives through a
 * whole run, so later texts meet whatever earlier ones left. Each test draws its randomness from
 * one generator with a fixed seed.
 */
#include <gtest/gtest.h>

#include "plugins/graph/GraphDocument.h"
#include "support/GraphTestSupport.h"

#include <limits>
#include <set>

namespace quarn::plugins::graph
{
namespace
{
using test::testCatalogue;

const char* const schema = "quarn.amp-circuit";

juce::String randomText (juce::Random& r)
{
    // Quotes, backslashes, tabs and newlines have to be escaped in JSON; digits, "n", "e" and the
    // signs can form an id or a number by chance.
    static const juce::String pool = "n0123456789abc \"\\/{}[],:-+.eE\t\n";
    juce::String s;

    for (int i = r.nextInt (8); --i >= 0;)
    {
        // One character in ten lies between U+0080 and U+207F: past ASCII, but below the surrogate
        // range, so it is always a code point of its own.
        if (r.nextInt (10) == 0)
            s += juce::String::charToString ((juce::juce_wchar) (0x80 + r.nextInt (0x2000)));
        else
            s += pool[r.nextInt (pool.length())];
    }

    return s;
}

juce::var randomNumber (juce::Random& r)
{
    // Cases 3 and 4 sit at the edge of int: 2147483645 to 2147483647, then 2147483647 to
    // 2147483649, where the sum would overflow without the 64-bit cast. The 1.0e300 of case 5 is
    // finite as a double but beyond the range of float.
    switch (r.nextInt (7))
    {
        case 0: return r.nextInt (10);
        case 1: return -r.nextInt (1000);
        case 2: return r.nextDouble() * 1.0e6;
        case 3: return std::numeric_limits<int>::max() - r.nextInt (3);
        case 4: return (juce::int64) std::numeric_limits<int>::max() + r.nextInt (3);
        case 5: return 1.0e300 * (r.nextBool() ? 1 : -1);
        default: return r.nextDouble();
    }
}

juce::var randomValue (juce::Random& r, int depth)
{
    // Lists and objects are choices 4 to 6, so from depth 4 on only null, bool, number and text
    // are left and the recursion ends. A caller that starts at depth 3 gets at most one level of
    // container.
    const int choice = r.nextInt (depth > 3 ? 4 : 7);

    switch (choice)
    {
        case 0: return {};
        case 1: return r.nextBool();
        case 2: return randomNumber (r);
        case 3: return randomText (r);
        case 4:
        {
            juce::Array<juce::var> list;

            for (int i = r.nextInt (4); --i >= 0;)
                list.add (randomValue (r, depth + 1));

            return list;
        }
        default:
        {
            auto* object = new juce::DynamicObject();

            for (int i = r.nextInt (4); --i >= 0;)
            {
                const auto key = randomText (r);

                // The key becomes a juce::Identifier, which must not be empty. A repeated key
                // replaces the earlier value.
                if (key.isNotEmpty())
                    object->setProperty (key, randomValue (r, depth + 1));
            }

            return object;
        }
    }
}

juce::String randomNodeId (juce::Random& r)
{
    // Half of the draws give n0 to n6, so duplicates are common among a handful of nodes. Case 1
    // stays within two of the int maximum, and the up to 30 nines of case 2 can exceed even 64
    // bits, which hold 19 digits at most.
    switch (r.nextInt (6))
    {
        case 0: return "n" + juce::String (r.nextInt (6));
        case 1: return "n" + juce::String ((juce::int64) std::numeric_limits<int>::max() - r.nextInt (3));
        case 2: return "n" + juce::String::repeatedString ("9", 1 + r.nextInt (30));
        case 3: return randomText (r);
        default: return "n" + juce::String (1 + r.nextInt (6));
    }
}

/** A document-shaped object with random, often wrong, content. */
juce::var randomDocument (juce::Random& r)
{
    static const char* const types[] { "source", "stage", "fork", "sink", "unknown" };
    static const char* const ports[] { "in", "out", "a", "b", "x" };

    auto* doc = new juce::DynamicObject();
    doc->setProperty ("schema", r.nextInt (8) == 0 ? juce::var (randomText (r)) : juce::var (schema));

    if (r.nextBool())
        doc->setProperty ("version", r.nextInt (5) == 0 ? randomValue (r, 3) : juce::var (r.nextInt (3)));

    if (r.nextBool())
        doc->setProperty ("nextId", r.nextInt (3) == 0 ? randomValue (r, 3) : randomNumber (r));

    if (r.nextBool())
        doc->setProperty ("name", randomValue (r, 3));

    juce::Array<juce::var> nodes;
    juce::StringArray ids;

    for (int i = r.nextInt (8); --i >= 0;)
    {
        if (r.nextInt (20) == 0)
        {
            nodes.add (randomValue (r, 2));
            continue;
        }

        auto* node = new juce::DynamicObject();
        const auto id = randomNodeId (r);
        // Noted even if the node is then written without its "id", so an edge can name a node that
        // the text does not identify.
        ids.add (id);

        if (r.nextInt (10) != 0)
            node->setProperty ("id", id);

        node->setProperty ("type", types[r.nextInt (5)]);

        if (r.nextBool())
            node->setProperty ("x", r.nextInt (4) == 0 ? randomValue (r, 3) : randomNumber (r));

        if (r.nextBool())
        {
            juce::var values (new juce::DynamicObject()); // owned at once: it may go unused

            for (int k = r.nextInt (4); --k >= 0;)
                values.getDynamicObject()->setProperty (r.nextBool() ? "gain" : "extra", r.nextInt (3) == 0 ? randomValue (r, 3) : randomNumber (r));

            node->setProperty ("parameters", r.nextInt (10) == 0 ? randomValue (r, 3) : values);
        }

        nodes.add (node);
    }

    if (r.nextInt (10) != 0)
        doc->setProperty ("nodes", r.nextInt (20) == 0 ? randomValue (r, 2) : juce::var (nodes));

    juce::Array<juce::var> edges;

    // With no ids to pick from, ids.size() would be 0, and nextInt needs a positive bound.
    for (int i = r.nextInt (8); --i >= 0 && ! ids.isEmpty();)
    {
        auto* edge = new juce::DynamicObject();
        // Nine ends in ten name a generated node, but the ports are drawn blindly and both ends
        // may be the same node, so wrong directions, loops and repeated edges all occur.
        edge->setProperty ("from", r.nextInt (10) == 0 ? randomNodeId (r) : ids[r.nextInt (ids.size())]);
        edge->setProperty ("fromPort", ports[r.nextInt (5)]);
        edge->setProperty ("to", r.nextInt (10) == 0 ? randomNodeId (r) : ids[r.nextInt (ids.size())]);
        edge->setProperty ("toPort", ports[r.nextInt (5)]);
        edges.add (edge);
    }

    doc->setProperty ("edges", r.nextInt (20) == 0 ? randomValue (r, 2) : juce::var (edges));
    return doc;
}

juce::String mutate (juce::String text, juce::Random& r)
{
    static const juce::String pool = "{}[]\",:0123456789n-e.\\ ";

    for (int i = 1 + r.nextInt (4); --i >= 0;)
    {
        // Deletions can empty the text; jmax keeps the bound positive then.
        const int at = r.nextInt (juce::jmax (1, text.length()));

        // Deletes one to eight characters, inserts one, repeats up to 39, or enlarges what follows
        // an "n". Repeating two characters at 1 turns "abcd" into "abcbcd"; the last case turns
        // the id "n3" into "n21474836473", which no longer fits an int.
        switch (r.nextInt (4))
        {
            case 0: text = text.substring (0, at) + text.substring (at + 1 + r.nextInt (8)); break;
            case 1: text = text.substring (0, at) + pool[r.nextInt (pool.length())] + text.substring (at); break;
            case 2: text = text.substring (0, at) + text.substring (at, at + r.nextInt (40)) + text.substring (at); break;
            default: text = text.substring (0, at) + text.substring (at).replaceFirstOccurrenceOf ("n", "n2147483647"); break;
        }
    }

    return text;
}

/** The document keeps its invariants, and what it writes reads back the same. */
void checkLoaded (const GraphDocument& doc)
{
    std::set<juce::String> ids;
    // Read as int, then widened for the comparison below. As it cannot exceed 2147483647, the
    // highest number an id can have and still pass is 2147483646.
    const auto nextId = (juce::int64) (int) doc.tree()["nextId"];
    ASSERT_GE (nextId, 1);

    for (auto& n : doc.nodes())
    {
        ASSERT_TRUE (n.id.isNotEmpty());
        ASSERT_TRUE (ids.insert (n.id).second);
        ASSERT_TRUE (std::isfinite (n.x) && std::isfinite (n.y));
        // An id whose tail is not a number reads as 0 and passes, because nextId is at least 1.
        ASSERT_LT (n.id.substring (1).getLargeIntValue(), nextId);
    }

    for (auto& e : doc.edges())
    {
        ASSERT_EQ (ids.count (e.from), 1u);
        ASSERT_EQ (ids.count (e.to), 1u);
    }

    const auto written = doc.toJson();
    // A fresh document, so nothing in the comparison can come from state that the JSON does not
    // carry.
    GraphDocument again (schema, testCatalogue(), nullptr);
    const auto reread = again.loadJson (written);
    ASSERT_TRUE (reread.ok) << reread.message() << "\n" << written;
    ASSERT_TRUE (test::sameJsonText (again.toJson(), written)) << written;
}

void feed (GraphDocument& doc, const juce::String& text)
{
    const auto before = doc.toJson();
    const auto result = doc.loadJson (text);

    if (result.ok)
    {
        checkLoaded (doc);

        // Editing a loaded document stays safe.
        const auto id = doc.addNode ("stage", {});

        // The new node is already in the list, so in a document that loaded empty it is the front
        // node and gets connected to itself. The result is not checked: a refusal is as good as a
        // connection here.
        if (id.isNotEmpty() && ! doc.nodes().empty())
            doc.connect ({ doc.nodes().front().id, "out", id, "in" });
    }
    else
    {
        ASSERT_EQ (result.code(), ErrorCode::invalidInput);
        ASSERT_FALSE (result.message().empty());
        ASSERT_EQ (doc.toJson(), before);
    }
}

TEST (GraphJsonFuzz, RandomDocumentsLoadOrFailCleanly)
{
    juce::Random r (20261221);
    juce::UndoManager undo;
    GraphDocument doc (schema, testCatalogue(), &undo);
    int loaded = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const auto text = juce::JSON::toString (r.nextInt (10) == 0 ? randomValue (r, 0) : randomDocument (r), r.nextBool());
        // ASSERT_ macros leave only the function they stand in, so without this wrapper a failure
        // inside feed or checkLoaded would not end the loop.
        ASSERT_NO_FATAL_FAILURE (feed (doc, text)) << text;
        // feed returns nothing, so the text is loaded a second time to count it, now over the
        // document that feed has edited.
        loaded += doc.loadJson (text).ok ? 1 : 0;
    }

    // The generator must reach the success path often enough to matter.
    EXPECT_GT (loaded, 300);
}

TEST (GraphJsonFuzz, MutatedDocumentsLoadOrFailCleanly)
{
    GraphDocument valid (schema, testCatalogue(), nullptr);
    const auto src = valid.addNode ("source", { 40.0f, 40.0f });
    const auto fork = valid.addNode ("fork", { 206.0f, 40.0f });
    const auto a = valid.addNode ("stage", { 372.0f, 40.0f });
    const auto sink = valid.addNode ("sink", { 538.0f, 40.0f });
    valid.connect ({ src, "out", fork, "in" });
    valid.connect ({ fork, "a", a, "in" });
    valid.connect ({ a, "out", sink, "in" });
    valid.setParameter (a, "gain", -2.5);
    // The text of a source, fork, stage and sink in a row, with one parameter set, so the edits
    // can hit ids, ports, positions and values.
    const auto seed = valid.toJson();

    juce::Random r (7);
    GraphDocument doc (schema, testCatalogue(), nullptr);

    for (int i = 0; i < 3000; ++i)
    {
        // Each round starts from the seed again, so a text is at most four edits away from a valid
        // one.
        const auto text = mutate (seed, r);
        ASSERT_NO_FATAL_FAILURE (feed (doc, text)) << text;
    }
}
} // namespace
} // namespace quarn::plugins::graph
