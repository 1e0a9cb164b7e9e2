#pragma once

#include <JuceHeader.h>

#include "ampsim/Module.h"
#include "ampsim/routing/ModuleAccess.h"
#include "ampsim/routing/RoutingNodes.h"
#include "ampsim/routing/RoutingProgram.h"
#include "plugins/graph/GraphDocument.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace quarn::ampsim::test
{

/** A device that delays every channel it gets by its latency and counts its calls.
    It has one knob, "<id>.level", that scales nothing (it is there to be copied). */
class FakeDevice final : public Module
{
public:
    FakeDevice (const juce::String& typeId, int instance, ModuleInfo::Kind kind, bool stereo = false, int latency = 0)
        : delay (latency)
    {
        moduleInfo.id = makeInstanceId (typeId, instance);
        // The input and output exist once, so their type stays empty and only the id names them.
        const bool single = kind == ModuleInfo::input || kind == ModuleInfo::output;
        moduleInfo.type = single ? juce::String() : typeId;
        moduleInfo.instance = instance;
        moduleInfo.name = makeInstanceName (typeId.substring (0, 1).toUpperCase() + typeId.substring (1), instance);
        moduleInfo.description = "Test device " + moduleInfo.id;
        moduleInfo.kind = kind;
        moduleInfo.stereo = stereo;
    }

    const ModuleInfo& info() const override { return moduleInfo; }

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override
    {
        layout.add (makeKnobParameter (moduleInfo.id, "level", "Level", 5.0f));
    }

    // The id must match the one registered in addParameters. The value belongs to the state, so
    // level is null before this call and must not be used after the state is gone.
    void attachParameters (juce::AudioProcessorValueTreeState& state) override
    {
        level = state.getRawParameterValue (moduleInfo.id + ".level");
    }

    void prepare (double rate, int block) override
    {
        ++prepares;
        preparedRate = rate;
        preparedBlock = block;
        // Allocates and clears both lines. The size is a power of two, which lets run() wrap
        // positions with & 8191.
        for (auto& line : lines)
            line.assign (8192, 0.0f);
        position = 0;
    }

    // Clears the audio but keeps the memory and the call counts. Before prepare the lines are
    // empty, so there is nothing to clear.
    void reset() override
    {
        ++resets;
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
        position = 0;
    }

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        ++processed;
        // Off by default, since the growing vector may allocate during processing.
        if (logChunks)
            chunks.push_back ((int) block.getNumSamples());
        run (block);
    }

    // Delays the audio just as process() does, so that bypassing a device does not shift it in
    // time. Only the counter differs.
    void processBypassed (const juce::dsp::AudioBlock<float>& block) override
    {
        ++bypassed;
        run (block);
    }

    int latencySamples() const override { return delay.load(); }

    plugins::ui::PanelDescription describe() override { return { moduleInfo.name, {} }; }

    void messageThreadUpdate() override { ++updates; }
    void setNonRealtime (bool offline) override { nonRealtime = offline; }

    // Atomic like the counters, so a test can change the latency or read counts while another
    // thread processes. The plain members below, such as chunks, have no such protection.
    std::atomic<int> delay;
    std::atomic<int> prepares { 0 }, resets { 0 }, processed { 0 }, bypassed { 0 }, updates { 0 };
    std::atomic<int> lastChannels { 0 }, lastSamples { 0 }, largestBlock { 0 };
    double preparedRate = 0.0;
    int preparedBlock = 0;
    bool nonRealtime = false;
    std::atomic<float>* level = nullptr;
    bool logChunks = false;
    std::vector<int> chunks;

private:
    ModuleInfo moduleInfo;
    std::vector<float> lines[2];
    // The next place to write, shared by both lines so that the channels stay aligned.
    int position = 0;

    void run (const juce::dsp::AudioBlock<float>& block)
    {
        const int n = (int) block.getNumSamples();
        lastChannels = (int) block.getNumChannels();
        lastSamples = n;
        largestBlock = std::max (largestBlock.load(), n);

        // Read once, so one block has one delay even if the value changes meanwhile. At 0 nothing
        // is stored and the position stands still.
        const int d = delay.load();
        if (d <= 0 || lines[0].empty())
            return;

        // Only two lines exist, so channels beyond the second pass undelayed.
        for (size_t c = 0; c < std::min<size_t> (2, block.getNumChannels()); ++c)
        {
            float* x = block.getChannelPointer (c);
            auto& line = lines[c];
            int p = position;
            for (int i = 0; i < n; ++i)
            {
                // Stored before reading, as x is overwritten in place. With a delay of 40 at
                // position 10, the read index is -30 & 8191 = 8162. Delays up to 8191 work; 8192
                // would read back the sample just stored.
                line[(size_t) p] = x[i];
                x[i] = line[(size_t) ((p - d) & 8191)];
                p = (p + 1) & 8191;
            }
        }
        // Moves on after both channels are done, since each must start from the same place.
        position = (position + n) & 8191;
    }
};

/** A pool of fake devices with the access functions the compiler needs. */
struct FakePool
{
    // Held by pointer, so the references returned by add() and the keys of bypass stay valid when
    // the vector grows or the pool is moved.
    std::vector<std::unique_ptr<FakeDevice>> devices;
    std::map<const Module*, std::unique_ptr<std::atomic<float>>> bypass;

    FakeDevice& add (const juce::String& type, int instance, ModuleInfo::Kind kind, bool stereo = false, int latency = 0)
    {
        devices.push_back (std::make_unique<FakeDevice> (type, instance, kind, stereo, latency));
        auto& d = *devices.back();
        // These kinds get no bypass value, and access() then returns null for them.
        if (kind != ModuleInfo::input && kind != ModuleInfo::output && kind != ModuleInfo::mixerOrPanner)
            bypass[&d] = std::make_unique<std::atomic<float>> (0.0f);
        return d;
    }

    FakeDevice* find (const juce::String& id) const
    {
        for (auto& d : devices)
            if (d->info().id == id)
                return d.get();
        return nullptr;
    }

    // For ids known to exist: the check works in debug builds only, and a missing device would be
    // dereferenced. Use find() when it may be absent.
    FakeDevice& operator[] (const juce::String& id) const
    {
        auto* d = find (id);
        jassert (d != nullptr);
        return *d;
    }

    // The functions capture this pool, so it must stay alive and in place while they are used.
    // Devices added later are found too.
    routing::ModuleAccess access() const
    {
        routing::ModuleAccess a;
        a.findModule = [this] (const juce::String& id) -> Module* { return find (id); };
        a.bypassValue = [this] (const Module& m) -> std::atomic<float>* {
            auto it = bypass.find (&m);
            return it != bypass.end() ? it->second.get() : nullptr;
        };
        a.isStereo = [] (const Module& m) { return m.info().stereo; };
        return a;
    }

    std::vector<plugins::graph::NodeType> catalogue() const
    {
        std::vector<const ModuleInfo*> infos;
        // One info per type is enough, because a node picks its instance by parameter.
        for (auto& d : devices)
            if (d->info().instance == 0)
                infos.push_back (&d->info());
        return routing::nodeCatalogue (infos);
    }

    /** The usual rig: input, two gates, overdrive, compressor (mono effects), delay,
        reverb, eq (stereo effects), two amps, two cabs, output, three mixers and
        four panners. Latencies: input 0, amp 40, cab 0, output 96, others 0. */
    static FakePool standard()
    {
        FakePool p;
        p.add ("input", 0, ModuleInfo::input);
        // Eight types with two instances each make 16 devices; with the input, output, mixers and
        // panners the pool has 25.
        for (int i = 0; i < 2; ++i)
        {
            p.add ("gate", i, ModuleInfo::effect);
            p.add ("overdrive", i, ModuleInfo::effect);
            p.add ("compressor", i, ModuleInfo::effect);
            p.add ("delay", i, ModuleInfo::effect, true);
            p.add ("reverb", i, ModuleInfo::effect, true);
            p.add ("eq", i, ModuleInfo::effect, true);
            p.add ("amp", i, ModuleInfo::amplifier, false, 40);
            p.add ("cab", i, ModuleInfo::cabinet);
        }
        p.add ("output", 0, ModuleInfo::output, false, 96);
        for (int i = 0; i < 3; ++i)
            p.add ("mix", i, ModuleInfo::mixerOrPanner);
        for (int i = 0; i < 4; ++i)
            p.add ("pan", i, ModuleInfo::mixerOrPanner);
        return p;
    }
};

/** Builds a routing as JSON and loads it, so that a test can also go beyond the
    per-type node limits of the catalogue. Node ids are "n1", "n2", ... */
struct GraphBuilder
{
    juce::Array<juce::var> nodes, edges;

    juce::String node (const juce::String& type, int instance = 0)
    {
        // Counts from 1, so the id is fixed by the order of the calls. Nodes must only be
        // appended, or ids would repeat.
        const juce::String id = "n" + juce::String (nodes.size() + 1);
        // The var made from this pointer below takes shared ownership, so nothing is deleted by
        // hand.
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", id);
        o->setProperty ("type", type);
        o->setProperty ("name", type);
        o->setProperty ("x", 40.0 * nodes.size());
        o->setProperty ("y", 40.0);
        auto* parameters = new juce::DynamicObject();
        // A split has no device, hence no instance to choose.
        if (type != "split")
            parameters->setProperty ("instance", instance);
        o->setProperty ("parameters", juce::var (parameters));
        nodes.add (juce::var (o));
        return id;
    }

    // Neither the ids nor the ports are checked, so a test can also write cables to nodes that do
    // not exist.
    void link (const juce::String& from, const juce::String& to, const juce::String& fromPort = "out", const juce::String& toPort = "in")
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("from", from);
        o->setProperty ("fromPort", fromPort);
        o->setProperty ("to", to);
        o->setProperty ("toPort", toPort);
        edges.add (juce::var (o));
    }

    /** Links a chain of nodes out -> in. */
    void chain (std::initializer_list<juce::String> ids)
    {
        // Points into the argument list, which lives until the call ends. The first id has no
        // predecessor and is only remembered.
        const juce::String* previous = nullptr;
        for (auto& id : ids)
        {
            if (previous != nullptr)
                link (*previous, id);
            previous = &id;
        }
    }

    juce::String json() const
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("schema", "quarn-rig-routing");
        root->setProperty ("version", 1);
        root->setProperty ("nodes", nodes);
        root->setProperty ("edges", edges);
        return juce::JSON::toString (juce::var (root));
    }

    bool loadInto (plugins::graph::GraphDocument& document) const { return (bool) document.loadJson (json()); }
};

/** A step as a short text, for tables of expected programs. */
inline juce::String describeStep (const routing::Step& s)
{
    // A step without a device prints "null" instead of being dereferenced.
    auto id = [] (const Module* m) { return m != nullptr ? m->info().id : juce::String ("null"); };
    // Writes a buffer as index and channel count, so buffer 3 in stereo reads "3x2".
    auto buf = [] (int b, int c) { return juce::String (b) + "x" + juce::String (c); };
    using K = routing::StepKind;
    // A kind without a case here leaves the switch and reads "unknown".
    switch (s.kind)
    {
        case K::foldInput: return "fold-input " + buf (s.bufferA, s.channelsA);
        case K::device: return "dev " + id (s.module) + " " + buf (s.bufferA, s.channelsA);
        case K::foldToMono: return "fold " + buf (s.bufferA, s.channelsA);
        case K::monoToStereo: return "stereo " + buf (s.bufferA, s.channelsA);
        case K::copy: return "copy " + buf (s.bufferA, s.channelsA) + "->" + juce::String (s.bufferB);
        // Mixing buffer 0 in mono and buffer 1 in stereo into buffer 2 reads "mix mix 0x1+1x2->2".
        // The target is shown without a channel count.
        case K::mix: return "mix " + id (s.module) + " " + buf (s.bufferA, s.channelsA) + "+" + buf (s.bufferB, s.channelsB) + "->" + juce::String (s.bufferOut);
        case K::pan: return "pan " + id (s.module) + " " + buf (s.bufferA, s.channelsA);
        case K::delay: return "delay " + buf (s.bufferA, s.channelsA) + " slot " + juce::String (s.delaySlot) + " by " + juce::String (s.delaySamples);
    }
    return "unknown";
}

// Reads only the first stepCount entries, so whatever the steps hold beyond them does not appear.
// A program without steps gives an empty list.
inline std::vector<juce::String> describeProgram (const routing::RoutingProgram& p)
{
    std::vector<juce::String> out;
    for (int i = 0; i < p.stepCount; ++i)
        out.push_back (describeStep (p.steps[i]));
    return out;
}

} // namespace quarn::ampsim::test
