/*
 * Checks how a rig's devices become node types, how a plain effect row is written to and read from
 * a graph document, and how nodes are arranged and cable channels counted. A small rig of
 * self-describing devices supplies the catalogue, and the fixture's document is built on that
 * catalogue together with an undo manager. Tests fill the document through nodes and cables, rows
 * or JSON, then compare what the routing functions return with fixed tables. The last test feeds
 * random graphs through the same functions and checks limits instead of exact results.
 */
#include <gtest/gtest.h>

#include "ampsim/routing/RoutingNodes.h"

#include <map>

namespace quarn::ampsim::routing
{
namespace
{
using plugins::graph::EdgeRef;
using plugins::graph::GraphDocument;
using plugins::graph::NodeType;

/** A device that only describes itself. */
class Described final : public Module
{
public:
    // The name and description are derived from the id, so the catalogue test can tell where a
    // node's title and help come from: "gate" must yield "GATE" and "About gate".
    Described (juce::String id, juce::String type, ModuleInfo::Kind kind, bool stereo, int instance = 0)
    {
        info_.id = std::move (id);
        info_.type = std::move (type);
        info_.kind = kind;
        info_.stereo = stereo;
        info_.instance = instance;
        // Reads info_.id, since the parameter has been moved from by now.
        info_.name = info_.id.toUpperCase();
        info_.description = "About " + info_.id;
    }

    const ModuleInfo& info() const override { return info_; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout&) override {}
    void attachParameters (juce::AudioProcessorValueTreeState&) override {}
    void prepare (double, int) override {}
    void reset() override {}
    void process (const juce::dsp::AudioBlock<float>&) override {}
    plugins::ui::PanelDescription describe() override { return {}; }

private:
    ModuleInfo info_;
};

// The order of the devices is part of the test data: one test picks them by index, and another
// expects the catalogue in this order.
struct Rig
{
    std::vector<std::unique_ptr<Described>> devices;

    Rig()
    {
        add ("input", "", ModuleInfo::input, false);
        add ("gate", "gate", ModuleInfo::effect, false);
        add ("compressor", "compressor", ModuleInfo::effect, false);
        add ("delay", "delay", ModuleInfo::effect, true);
        add ("reverb", "reverb", ModuleInfo::effect, true);
        add ("amp", "amp", ModuleInfo::amplifier, false);
        add ("cab", "cab", ModuleInfo::cabinet, false);
        add ("output", "", ModuleInfo::output, false);
        add ("mix", "mix", ModuleInfo::mixerOrPanner, false);
        add ("pan", "pan", ModuleInfo::mixerOrPanner, false);
        // Second instances have the type of the first, instance 1 and an id ending in 2. They
        // stand last, so the indexes of the first instances are not shifted.
        add ("gate2", "gate", ModuleInfo::effect, false, 1);
        add ("delay2", "delay", ModuleInfo::effect, true, 1);
    }

    void add (const char* id, const char* type, ModuleInfo::Kind kind, bool stereo, int instance = 0)
    {
        devices.push_back (std::make_unique<Described> (id, type, kind, stereo, instance));
    }

    // Gives one info for each kind of device, leaving out gate2 and delay2. The pointers lead into
    // the devices, which sit behind unique_ptr, so they hold as long as the rig keeps its devices.
    std::vector<const ModuleInfo*> firstInstances() const
    {
        std::vector<const ModuleInfo*> result;

        for (auto& d : devices)
            if (d->info().instance == 0)
                result.push_back (&d->info());

        return result;
    }

    // The lookup captures this, so the result must not outlive the rig. An unknown id gives null,
    // which the channel count test uses for a device that does not exist.
    ModuleAccess access()
    {
        ModuleAccess a;
        a.findModule = [this] (const juce::String& id) -> Module*
        {
            for (auto& d : devices)
                if (d->info().id == id)
                    return d.get();

            return nullptr;
        };
        a.bypassValue = [] (const Module&) -> std::atomic<float>* { return nullptr; };
        a.isStereo = [] (const Module& m) { return m.info().stereo; };
        return a;
    }
};

struct RoutingTest : ::testing::Test
{
    // Members are built in the order of declaration: the catalogue needs a filled rig, and the
    // document needs both the catalogue and the undo manager.
    Rig rig;
    std::vector<NodeType> catalogue = nodeCatalogue (rig.firstInstances());
    juce::UndoManager undo { 30000, 30 };
    GraphDocument doc { "quarn-rig-routing", catalogue, &undo };

    // Adds a node at position 0, 0 and returns its id. The instance is set only when it differs
    // from 0, which is the catalogue's default.
    juce::String add (const juce::String& type, int instance = 0)
    {
        const auto id = doc.addNode (type, {});

        if (instance != 0)
            doc.setParameter (id, "instance", instance);

        return id;
    }

    // Connects each id to the one after it; a list of none or one connects nothing. A failed
    // assertion leaves just this helper, so the calling test runs on with an incomplete chain.
    void chain (const juce::StringArray& ids)
    {
        for (int i = 1; i < ids.size(); ++i)
            ASSERT_TRUE (doc.connect ({ ids[i - 1], "out", ids[i], "in" })) << ids[i - 1] << " -> " << ids[i];
    }
};

TEST_F (RoutingTest, NodeTypesAndDeviceIds)
{
    const std::pair<int, const char*> types[] { { 0, "input" }, { 1, "fx:gate" }, { 3, "fx:delay" }, { 5, "amp" },
                                                { 6, "cab" }, { 7, "output" }, { 8, "mix" }, { 9, "pan" }, { 10, "fx:gate" } };

    for (auto [index, type] : types)
        EXPECT_EQ (nodeTypeOf (rig.devices[(size_t) index]->info()), type);

    // With no type set, the id takes its place after the "fx:" prefix.
    ModuleInfo post;
    post.id = "post-thing";
    post.kind = ModuleInfo::effect;
    EXPECT_EQ (nodeTypeOf (post), "fx:post-thing");

    // The way back removes "fx:" and leaves other types as they are. A split has no device behind
    // it, so it gives an empty id, as does a prefix with nothing after it.
    const std::pair<const char*, const char*> ids[] { { "split", "" }, { "fx:delay", "delay" }, { "amp", "amp" },
                                                      { "mix", "mix" }, { "fx:", "" }, { "input", "input" } };

    for (auto [type, id] : ids)
        EXPECT_EQ (deviceIdOfType (type), id) << type;

    const auto delay = add ("fx:delay");
    EXPECT_EQ (deviceIdOfNode (doc, *doc.findNode (delay)), "delay");
    doc.setParameter (delay, "instance", 1.0);
    EXPECT_EQ (deviceIdOfNode (doc, *doc.findNode (delay)), "delay2");
    // The fraction is dropped, not rounded: 2.7 counts as instance 2, whose id has the suffix 3.
    // Rounding would give delay4.
    doc.setParameter (delay, "instance", 2.7);
    EXPECT_EQ (deviceIdOfNode (doc, *doc.findNode (delay)), "delay3");

    // A node that has lost its parameters counts as instance 0. The property is removed from the
    // tree directly, with no undo manager involved.
    doc.nodeTree (delay).getChildWithName ("Parameters").removeAllProperties (nullptr);
    EXPECT_EQ (deviceIdOfNode (doc, *doc.findNode (delay)), "delay");
    EXPECT_EQ (deviceIdOfNode (doc, *doc.findNode (add ("split"))), "");
}

TEST_F (RoutingTest, CatalogueFollowsThePoolAndEndsWithSplit)
{
    // Of the twelve devices, ten are first instances, and the split adds one more. This must be an
    // assertion that stops the test, because the loop below indexes order by the catalogue's size.
    ASSERT_EQ (catalogue.size(), 11u);

    const char* order[] { "input", "fx:gate", "fx:compressor", "fx:delay", "fx:reverb", "amp", "cab", "output", "mix", "pan", "split" };

    for (size_t i = 0; i < catalogue.size(); ++i)
        EXPECT_EQ (catalogue[i].type, order[i]);

    struct Expect
    {
        const char* type;
        const char* ports; // id and direction: '<' input, '>' output
        int maxCount;
        const char* category;
    };

    // The limits belong to the type and not to the number of devices in the rig: it holds one amp
    // and one mixer, yet two and three nodes are expected.
    const Expect expected[] {
        { "input", ">out", 1, "Routing" },
        { "fx:gate", "<in >out", 2, "Effects" },
        { "amp", "<in >out", 2, "Amp and cab" },
        { "cab", "<in >out", 2, "Amp and cab" },
        { "output", "<in", 1, "Routing" },
        { "mix", "<a <b >out", 3, "Routing" },
        { "pan", "<in >out", 4, "Routing" },
        { "split", "<in >a >b", 4, "Routing" },
    };

    for (auto& e : expected)
    {
        SCOPED_TRACE (e.type);
        const auto* entry = plugins::graph::findNodeInfo (catalogue, e.type);
        ASSERT_NE (entry, nullptr);

        juce::StringArray ports;

        for (auto& p : entry->ports)
            ports.add ((p.isInput ? "<" : ">") + p.id);

        EXPECT_EQ (ports.joinIntoString (" "), e.ports);
        EXPECT_EQ (entry->maxCount, e.maxCount);
        EXPECT_EQ (entry->category, e.category);
        EXPECT_TRUE (entry->icon.isEmpty());

        // A split has no device to choose, hence no instance parameter, and its texts cannot come
        // from a device's info. The checks below would fail for it, so it leaves the loop here.
        if (entry->type == "split")
        {
            EXPECT_TRUE (entry->parameters.empty());
            EXPECT_EQ (entry->title, "Split");
            EXPECT_EQ (entry->help, "Sends one signal into two paths");
            continue;
        }

        // Stops the test unless there is exactly one parameter, which makes reading entry 0 valid.
        // The range 0 to 3 is expected even of types limited to a single node, such as the input.
        ASSERT_EQ (entry->parameters.size(), 1u);
        const auto& instance = entry->parameters[0];
        EXPECT_EQ (instance.id, "instance");
        EXPECT_EQ (instance.label, "Instance");
        EXPECT_DOUBLE_EQ (instance.minimum, 0.0);
        EXPECT_DOUBLE_EQ (instance.maximum, 3.0);
        EXPECT_DOUBLE_EQ (instance.defaultValue, 0.0);
        EXPECT_TRUE (instance.expert);
        EXPECT_FALSE (instance.logarithmic);
        EXPECT_TRUE (instance.choices.isEmpty() && instance.unit.isEmpty() && instance.knobLabel.isEmpty());
    }

    const auto* mix = plugins::graph::findNodeInfo (catalogue, "mix");
    EXPECT_EQ (mix->ports[0].label, "A");
    EXPECT_EQ (mix->ports[2].label, "Out");
    EXPECT_EQ (plugins::graph::findNodeInfo (catalogue, "fx:gate")->title, "GATE");
    EXPECT_EQ (plugins::graph::findNodeInfo (catalogue, "fx:gate")->help, "About gate");
}

TEST_F (RoutingTest, WriteRowThenReadRow)
{
    // Only the effects are passed in. The input, amp, cab and output are added around them, so
    // three effects give 7 nodes and 6 cables.
    writeRow (doc, { "gate", "compressor" }, { "delay" });

    const auto nodes = doc.nodes();
    ASSERT_EQ (nodes.size(), 7u);

    const char* types[] { "input", "fx:gate", "fx:compressor", "amp", "cab", "fx:delay", "output" };

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_EQ (nodes[i].type, types[i]);
        // Columns are 166 apart from a margin of 40, so the delay at index 5 sits at 40 + 830 =
        // 870.
        EXPECT_FLOAT_EQ (nodes[i].x, 40.0f + 166.0f * (float) i);
        EXPECT_FLOAT_EQ (nodes[i].y, 40.0f);
    }

    const auto edges = doc.edges();
    ASSERT_EQ (edges.size(), 6u);

    for (size_t i = 0; i < edges.size(); ++i)
        EXPECT_EQ (edges[i], (EdgeRef { nodes[i].id, "out", nodes[i + 1].id, "in" }));

    // Writing a row leaves no undo step behind, although the document was given an undo manager.
    EXPECT_FALSE (undo.canUndo());

    const auto row = readRow (doc);
    EXPECT_TRUE (row.isRow);
    EXPECT_EQ (row.stomps, juce::StringArray ({ "gate", "compressor" }));
    EXPECT_EQ (row.post, juce::StringArray ({ "delay" }));

    // Types the catalogue does not know take no column.
    writeRow (doc, { "gate2", "gate" }, {});
    // Five nodes remain: the former seven were replaced, and "gate2" was skipped because it is the
    // id of an instance and not a type. The gate therefore moves up to column 1, at 40 + 166 =
    // 206.
    ASSERT_EQ (doc.nodes().size(), 5u);
    EXPECT_FLOAT_EQ (doc.nodes()[1].x, 206.0f);
    EXPECT_EQ (readRow (doc).stomps, juce::StringArray ({ "gate" }));

    writeRow (doc, {}, {});
    EXPECT_TRUE (readRow (doc).isRow);
    EXPECT_TRUE (readRow (doc).stomps.isEmpty());
}

// Each case departs from input, effects, amp, cab, effects, output in one way, except the last,
// which has no nodes. The builders receive the fixture as an argument because they capture
// nothing.
TEST_F (RoutingTest, OnlyAPlainChainIsARow)
{
    struct Case
    {
        const char* what;
        std::function<void (RoutingTest&)> build;
    };

    const Case cases[] {
        { "an extra unconnected node", [] (RoutingTest& t) {
             // This chain alone would be a row, so it is the stray gate that has to spoil it.
             t.chain ({ t.add ("input"), t.add ("amp"), t.add ("cab"), t.add ("output") });
             t.add ("fx:gate");
         } },
        { "a split", [] (RoutingTest& t) {
             const auto in = t.add ("input"), split = t.add ("split"), amp = t.add ("amp"), cab = t.add ("cab"), out = t.add ("output");
             t.doc.connect ({ in, "out", split, "in" });
             t.doc.connect ({ split, "a", amp, "in" });
             t.chain ({ amp, cab, out });
         } },
        { "the amp after the cab", [] (RoutingTest& t) { t.chain ({ t.add ("input"), t.add ("cab"), t.add ("amp"), t.add ("output") }); } },
        { "no cab", [] (RoutingTest& t) { t.chain ({ t.add ("input"), t.add ("amp"), t.add ("output") }); } },
        { "an effect of instance 1", [] (RoutingTest& t) {
             // A row names its effects by type, which leaves no place for an instance other than
             // 0.
             t.chain ({ t.add ("input"), t.add ("fx:gate", 1), t.add ("amp"), t.add ("cab"), t.add ("output") });
         } },
        { "nothing after the output", [] (RoutingTest& t) { t.chain ({ t.add ("input"), t.add ("amp"), t.add ("cab"), t.add ("fx:delay") }); } },
        { "no input", [] (RoutingTest& t) { t.chain ({ t.add ("amp"), t.add ("cab"), t.add ("output") }); } },
        { "an empty routing", [] (RoutingTest&) {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this, nodes of the previous case would stay and could be the reason for the
        // refusal.
        doc.clear();
        c.build (*this);
        const auto row = readRow (doc);
        EXPECT_FALSE (row.isRow);
        // A refusal must come with empty lists, not with the effects found before the walk gave
        // up.
        EXPECT_TRUE (row.stomps.isEmpty() && row.post.isEmpty());
    }
}

TEST_F (RoutingTest, ReadRowSurvivesCyclesInLoadedRoutings)
{
    // The amp and cab feed each other, and no cable reaches the output. Following the cables from
    // the input gives amp, cab, amp and so on, so the reader needs a stop of its own.
    const auto text = R"({"schema":"quarn-rig-routing","nodes":[
        {"id":"n1","type":"input"},{"id":"n2","type":"amp"},{"id":"n3","type":"cab"},{"id":"n4","type":"output"}],
        "edges":[{"from":"n1","fromPort":"out","to":"n2","toPort":"in"},{"from":"n2","fromPort":"out","to":"n3","toPort":"in"},
                 {"from":"n3","fromPort":"out","to":"n2","toPort":"in"}]})";
    ASSERT_TRUE (doc.loadJson (text).ok);
    EXPECT_FALSE (readRow (doc).isRow);
}

TEST_F (RoutingTest, ArrangePlacesColumnsByDepthAndRowsBySplitOutputs)
{
    // The split sends one path through the gate and one through the delay, and both meet again at
    // the mixer.
    const auto in = add ("input"), split = add ("split"), a = add ("fx:gate"), b = add ("fx:delay"), mix = add ("mix"), out = add ("output");
    doc.connect ({ in, "out", split, "in" });
    doc.connect ({ split, "a", a, "in" });
    doc.connect ({ split, "b", b, "in" });
    doc.connect ({ a, "out", mix, "a" });
    doc.connect ({ b, "out", mix, "b" });
    doc.connect ({ mix, "out", out, "in" });

    // Starts a separate undo step, so that the undo below takes back the arranging but leaves the
    // nodes and cables added before it.
    undo.beginNewTransaction ("Arrange");
    arrange (doc);

    // Both tables follow the order in which the nodes were added. The delay hangs on the split's
    // second output, so it gets column 2 and row 1: x = 40 + 332 = 372 and y = 40 + 96 = 136.
    const int columns[] { 0, 1, 2, 2, 3, 4 };
    const int rows[] { 0, 0, 0, 1, 0, 0 };
    const auto nodes = doc.nodes();

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_FLOAT_EQ (nodes[i].x, 40.0f + 166.0f * (float) columns[i]) << nodes[i].type;
        EXPECT_FLOAT_EQ (nodes[i].y, 40.0f + 96.0f * (float) rows[i]) << nodes[i].type;
    }

    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (doc.findNode (out)->x, 0.0f);

    // A circle ends after as many passes as there are nodes.
    doc.connect ({ mix, "out", split, "in" });
    arrange (doc);
    const auto edgesCount = (float) doc.edges().size();

    // The limit grants one column per cable in each of six passes, one pass per node. It only
    // shows that the positions stop growing, not where a circle's nodes should end up.
    for (auto& n : doc.nodes())
        EXPECT_TRUE (std::isfinite (n.x) && n.x <= 40.0f + 166.0f * 6.0f * edgesCount);
}

TEST_F (RoutingTest, ChannelCountsOnCables)
{
    const auto access = rig.access();
    const auto in = add ("input"), amp = add ("amp"), cab = add ("cab"), gate = add ("fx:gate"), pan = add ("pan");
    const auto delay = add ("fx:delay"), split = add ("split"), lonely = add ("split"), out = add ("output");
    const auto missing = add ("fx:reverb", 1); // reverb2 does not exist: counts as mono

    struct Case
    {
        EdgeRef cable;
        int channels;
        bool folded;
    };

    // None of these cables is in the document yet; the count is worked out for a cable that could
    // be drawn. A cab sends two channels even with nothing connected, and they are folded where a
    // mono device receives them. The pan takes both although its info says mono. Zero means
    // unknown, as for a split without input or a node that does not exist.
    const Case cases[] {
        { { in, "out", amp, "in" }, 1, false },
        { { cab, "out", gate, "in" }, 2, true },
        { { cab, "out", pan, "in" }, 2, false },
        { { cab, "out", delay, "in" }, 2, false },
        { { cab, "out", missing, "in" }, 2, true },
        { { cab, "out", amp, "in" }, 2, true },
        { { lonely, "a", out, "in" }, 0, false },
        { { "n99", "out", out, "in" }, 0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.cable.from + " -> " + c.cable.to);
        const auto signal = channelCountAt (doc, access, c.cable);
        EXPECT_EQ (signal.channels, c.channels);
        EXPECT_EQ (signal.folded, c.folded);
    }

    // Stereo devices and splits carry what enters them.
    doc.connect ({ cab, "out", delay, "in" });
    // The two channels of the cab pass the delay and the split, so the count has to be traced back
    // over several nodes. The gate gives one channel whatever is connected.
    doc.connect ({ delay, "out", split, "in" });
    EXPECT_EQ (channelCountAt (doc, access, { split, "a", out, "in" }).channels, 2);
    EXPECT_EQ (channelCountAt (doc, access, { gate, "out", out, "in" }).channels, 1);

    doc.connect ({ in, "out", cab, "in" });
    // Changes the source of the delay from the cab to the mono input. The split further down must
    // follow from 2 to 1 without being touched itself.
    doc.disconnect ({ cab, "out", delay, "in" });
    doc.connect ({ in, "out", delay, "in" });
    EXPECT_EQ (channelCountAt (doc, access, { split, "b", out, "in" }).channels, 1);

    // A circle of stereo nodes reads as unknown.
    doc.disconnect ({ in, "out", delay, "in" });
    // Now the delay and the split hear only each other, so tracing back finds no device that fixes
    // a count.
    doc.connect ({ split, "a", delay, "in" });
    EXPECT_EQ (channelCountAt (doc, access, { split, "b", out, "in" }).channels, 0);
}
// The fixed seed makes all 300 rounds repeatable, so a failure comes back on the next run.
TEST_F (RoutingTest, RandomRoutingsStayBoundedAndRowsRoundTrip)
{
    const auto access = rig.access();
    juce::Random r (1221);
    const juce::StringArray effects { "gate", "compressor", "delay", "reverb" };

    for (int round = 0; round < 300; ++round)
    {
        // Rows written from random lists read back as rows.
        juce::StringArray stomps, post;

        // The length is drawn once, at the start, and the loop runs that many times: 0, 1 or 2.
        for (int i = r.nextInt (3); --i >= 0;)
            stomps.add (effects[r.nextInt (effects.size())]);

        for (int i = r.nextInt (3); --i >= 0;)
            post.add (effects[r.nextInt (effects.size())]);

        writeRow (doc, stomps, post);
        const auto row = readRow (doc);
        ASSERT_TRUE (row.isRow);
        // Compares with the effects read back and not with the drawn lists, which may name one
        // effect up to four times while the catalogue limits how many nodes a type can have. The 4
        // are the input, amp, cab and output.
        EXPECT_EQ ((int) doc.nodes().size(), 4 + row.stomps.size() + row.post.size());

        // Random graphs with circles and dangling cables: nothing hangs or grows without bound.
        juce::String text = R"({"schema":"quarn-rig-routing","nodes":[)";
        const int count = 1 + r.nextInt (30);
        // Remembers the type of each node, index 0 for "n1", so that the cables below can name
        // ports which exist on it. The pointers stay valid because the catalogue does not change.
        std::vector<const NodeType*> types;

        for (int i = 1; i <= count; ++i)
        {
            types.push_back (&catalogue[(size_t) r.nextInt ((int) catalogue.size())]);
            text << (i > 1 ? "," : "") << "{\"id\":\"n" << i << "\",\"type\":\"" << types.back()->type
                 << "\",\"parameters\":{\"instance\":" << r.nextInt (3) << "}}";
        }

        text << R"(],"edges":[)";

        // Takes any port regardless of direction, so a cable may start at an input or end at an
        // output. Loading has to succeed all the same.
        const auto anyPort = [&r] (const NodeType& type)
        {
            return type.ports[(size_t) r.nextInt ((int) type.ports.size())].id;
        };

        // Draws 0 to 2 * count - 1 cables. Both ends are drawn independently, so a node may also
        // be connected to itself.
        for (int i = r.nextInt (2 * count); --i >= 0;)
        {
            const int from = r.nextInt (count), to = r.nextInt (count);
            text << (text.endsWithChar ('[') ? "" : ",") << "{\"from\":\"n" << from + 1 << "\",\"fromPort\":\""
                 << anyPort (*types[(size_t) from]) << "\",\"to\":\"n" << to + 1 << "\",\"toPort\":\""
                 << anyPort (*types[(size_t) to]) << "\"}";
        }

        text << "]}";
        // The text is printed on failure, so the graph can be loaded again by itself.
        ASSERT_TRUE (doc.loadJson (text).ok) << text;
        // The result does not matter here, only that the call returns.
        readRow (doc);
        arrange (doc);

        for (auto& n : doc.nodes())
            ASSERT_TRUE (std::isfinite (n.x) && std::isfinite (n.y));

        for (auto& e : doc.edges())
        {
            const auto signal = channelCountAt (doc, access, e);
            ASSERT_TRUE (signal.channels >= 0 && signal.channels <= 2);
            // Folding means two channels going into one, so it must not be reported for a mono or
            // unknown signal.
            ASSERT_TRUE (! signal.folded || signal.channels == 2);
        }
    }
}
} // namespace
} // namespace quarn::ampsim::routing
