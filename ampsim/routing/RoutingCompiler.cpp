/*
 * Turns a routing graph into a linear list of steps that process shared audio buffers in place.
 * The compiler first filters the cables, then looks up devices and checks the wiring, and walks
 * back from the output so that sources come before their consumers. Findings are collected rather
 * than thrown, and steps are laid out only if there are none. While scheduling, each node reads
 * the Signal stored by its source, appends its steps and stores its own Signal, which carries
 * buffer, channel count, latency and amplifier downstream.
 */
#include "ampsim/routing/RoutingCompiler.h"

#include "ampsim/Module.h"
#include "ampsim/routing/RoutingNodes.h"

#include <algorithm>
#include <array>
#include <map>

namespace quarn::ampsim::routing
{

using plugins::graph::EdgeRef;
using plugins::graph::GraphDocument;
using plugins::graph::NodeInfo;

namespace
{
/** The signal on one output port while scheduling. */
struct Signal
{
    // The defaults describe an absent signal: signalAt() returns them when no cable or no stored
    // source exists, so connected must be checked before this buffer is taken as real.
    std::uint8_t buffer = hostBuffer;
    std::uint8_t channels = 1;
    int latency = 0;
    // The last amp passed on this path. Effects, pans, cabs and splits hand it on, a mixer clears
    // it, and a cab records it as its partner.
    Module* amplifier = nullptr;
    bool connected = false;
};

// A node is inProgress while it sits on the walk's stack, so meeting one again means a circle.
// Whatever is still none after the walk has no followed path to the output.
enum class Visit : std::uint8_t
{
    none,
    inProgress,
    done
};

// The input ports the backward walk follows, in this order.
const char* const walkedPorts[] = { "in", "a", "b" };
// portA and portB double as the slots of stored and isStored; they must agree with outputSlotOf(),
// where slot 0 is "out".
constexpr int portIn = 0, portA = 1, portB = 2;

int outputSlotOf (const juce::String& port)
{
    if (port == "a")
        return 1;
    if (port == "b")
        return 2;
    // An unknown port name gives -1, which signalAt() treats as not connected instead of using it
    // as an index.
    return port == "out" ? 0 : -1;
}

// Working state of a single compile. Nodes are handled by their index in nodes, which stays
// unchanged after construction, so the indices in the other tables remain valid. Document and
// access are held by reference and must outlive the object.
class Compiler
{
public:
    Compiler (const GraphDocument& doc, const ModuleAccess& moduleAccess)
        : document (doc), access (moduleAccess), nodes (doc.nodes())
    {
        for (int i = 0; i < (int) nodes.size(); ++i)
            nodeIndex.emplace (nodes[(size_t) i].id, i); // first node of each id wins

        // Needs the finished nodeIndex, since cable ends are resolved through findNode().
        keepValidCables (doc.edges());
    }

    // Runs once per object, because the result is moved out. Most checks continue after an error
    // so that one compile reports several problems; only a missing input or output ends it early,
    // as the walk needs a starting node.
    CompileResult run()
    {
        const int n = (int) nodes.size();

        if (n > CompileLimits::maxNodes)
            error ({}, TRANS ("The routing has too many nodes"));

        // If several nodes share one of these types, the last one in document order is used.
        int input = -1, output = -1;
        for (int i = 0; i < n; ++i)
        {
            if (nodes[(size_t) i].type == "input")
                input = i;
            else if (nodes[(size_t) i].type == "output")
                output = i;
        }

        if (input < 0 || output < 0)
        {
            error ({}, TRANS ("The routing needs an input and an output"));
            return std::move (result);
        }

        findDevices();
        checkSingleCablePerOutput();
        walkBackFrom (output);

        // Unreached nodes are listed for the caller and are no error in themselves, though
        // findDevices() still demands a device for them.
        for (int i = 0; i < n; ++i)
            if (visit[(size_t) i] == Visit::none)
                result.unreachedNodes.add (nodes[(size_t) i].id);

        // The walk sees only the first cable into each port of nodes that lead to the output. This
        // second search covers all kept cables, and is skipped when a loop is already reported.
        if (! result.feedbackLoop)
            findCircleAnywhere();

        checkConnections();

        // Added only when nothing else has failed, so it does not pile onto an error that may
        // already explain the missing path.
        if (visit[(size_t) input] == Visit::none && ! failed)
            error (nodes[(size_t) output].id, TRANS ("No path leads from the input to the output"));

        if (failed)
            return std::move (result);

        // Scheduling relies on the checks above: no circle, a device for every node but a split,
        // and one cable per output. It can still fail on limits that show up only while steps are
        // laid out.
        schedule();

        // A failed result must not carry a half-built program.
        if (failed)
            result.program.reset();

        return std::move (result);
    }

private:
    const GraphDocument& document;
    const ModuleAccess& access;
    std::vector<NodeInfo> nodes;
    std::map<juce::String, int> nodeIndex;
    std::vector<EdgeRef> cables;
    // Parallel to cables: the same index gives the cable, its source and its target.
    std::vector<int> cableSource, cableTarget; // node index of each cable's ends
    std::map<std::pair<int, juce::String>, int> firstCableInto; // (target node, port) -> cable

    std::vector<Module*> devices;
    std::vector<Visit> visit;
    std::vector<int> order;
    std::vector<std::array<Signal, 3>> stored; // per node: "out", "a", "b"
    std::vector<std::array<bool, 3>> isStored;
    std::vector<std::uint8_t> freeBuffers;
    int delaysUsed = 0;
    bool failed = false;
    int errorsDropped = 0;
    CompileResult result;

    void error (const juce::String& nodeId, const juce::String& message)
    {
        // Set even when the message itself is dropped, so a full error list still blocks the
        // program.
        failed = true;
        if ((int) result.errors.size() < CompileLimits::maxErrors)
            result.errors.emplace_back (nodeId, message);
        else
            ++errorsDropped;
    }

    int findNode (const juce::String& id) const
    {
        const auto it = nodeIndex.find (id);
        return it != nodeIndex.end() ? it->second : -1;
    }

    bool portOk (int node, const juce::String& port, bool wantInput) const
    {
        const auto* type = plugins::graph::findNodeInfo (document.nodeTypes(), nodes[(size_t) node].type);
        if (type == nullptr)
            return true; // unknown types fail on their device; their cables stay

        const auto* p = type->findPort (port);
        return p != nullptr && p->isInput == wantInput;
    }

    // The document keeps every cable between existing ports of existing nodes; a
    // tree changed behind its back may not. Such cables count as absent.
    void keepValidCables (std::vector<EdgeRef> all)
    {
        for (auto& c : all)
        {
            const int from = findNode (c.from);
            const int to = findNode (c.to);
            if (from < 0 || to < 0 || ! portOk (from, c.fromPort, false) || ! portOk (to, c.toPort, true))
                continue;

            const int index = (int) cables.size();
            // The cable is moved here, so the key below reads the port from cables.back() and not
            // from c.
            cables.push_back (std::move (c));
            cableSource.push_back (from);
            cableTarget.push_back (to);
            // emplace keeps an existing entry, so a second cable into the same port stays in
            // cables but does not replace the first one for the walk and the scheduler.
            firstCableInto.emplace (std::make_pair (to, cables.back().toPort), index);
        }
    }

    int cableInto (int node, const juce::String& port) const
    {
        const auto it = firstCableInto.find ({ node, port });
        return it != firstCableInto.end() ? it->second : -1;
    }

    // Fills devices in step with nodes. Splits have no device and keep null. A device may serve
    // one node only; the error goes to the later node.
    void findDevices()
    {
        devices.assign (nodes.size(), nullptr);
        std::map<juce::String, int> taken;

        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto& node = nodes[i];
            if (node.type == "split")
                continue;

            const auto deviceId = deviceIdOfNode (document, node);
            auto* device = access.findModule ? access.findModule (deviceId) : nullptr;

            if (device == nullptr)
                error (node.id, TRANS ("This device is not available"));
            else if (! taken.emplace (deviceId, (int) i).second)
                error (node.id, TRANS ("Two nodes use the same device"));

            devices[i] = device;
        }
    }

    // In-place processing depends on this rule: with one consumer per output, a step may overwrite
    // its buffer without spoiling it for another path. Only a split makes a copy.
    void checkSingleCablePerOutput()
    {
        // Cables grouped by source node and port, in document order.
        std::map<std::pair<int, juce::String>, std::vector<int>> byOutput;
        for (int i = 0; i < (int) cables.size(); ++i)
            byOutput[{ cableSource[(size_t) i], cables[(size_t) i].fromPort }].push_back (i);

        // Knowing each cable's place in its group lets the loop below start right behind it,
        // without searching the group again.
        std::vector<int> positionInGroup (cables.size(), 0);
        for (auto& [key, group] : byOutput)
            for (int k = 0; k < (int) group.size(); ++k)
                positionInGroup[(size_t) group[(size_t) k]] = k;

        // One error per pair i < k, in the order of i and then k.
        for (int i = 0; i < (int) cables.size(); ++i)
        {
            const auto& group = byOutput[{ cableSource[(size_t) i], cables[(size_t) i].fromPort }];
            // Three cables 0, 1 and 2 on one output give the pairs 0-1, 0-2 and 1-2, thus three
            // errors.
            for (size_t k = (size_t) positionInGroup[(size_t) i] + 1; k < group.size(); ++k)
            {
                error (cables[(size_t) i].from, TRANS ("An output feeds one input only; use a split to branch"));
                // Pairs grow with the square of the group size, and from here on further messages
                // would only be dropped.
                if ((int) result.errors.size() >= CompileLimits::maxErrors)
                    return;
            }
        }
    }

    // Depth first from the output along the first cable into each input port, on
    // an explicit stack: the schedule is the post-order.
    void walkBackFrom (int output)
    {
        visit.assign (nodes.size(), Visit::none);
        struct Frame
        {
            int node;
            int port;
        };
        std::vector<Frame> stack;
        stack.reserve (nodes.size());

        visit[(size_t) output] = Visit::inProgress;
        stack.push_back ({ output, 0 });
        bool circleReported = false;

        while (! stack.empty())
        {
            auto& top = stack.back();

            if (top.port < 3)
            {
                // The port counter advances before the source is pushed, so when this frame is on
                // top again it continues with the next port.
                const int cable = cableInto (top.node, walkedPorts[top.port++]);
                if (cable < 0)
                    continue;

                const int source = cableSource[(size_t) cable];
                if (visit[(size_t) source] == Visit::inProgress)
                {
                    if (! circleReported)
                        error (nodes[(size_t) top.node].id, TRANS ("Feedback loops are not possible: this connection closes a circle"));
                    circleReported = true;
                    result.feedbackLoop = true;
                }
                else if (visit[(size_t) source] == Visit::none)
                {
                    // Marked on pushing, not on popping, so a node enters the stack at most once
                    // even if several paths lead to it.
                    visit[(size_t) source] = Visit::inProgress;
                    stack.push_back ({ source, 0 }); // invalidates `top`
                }
                continue;
            }

            // All followed sources are done by now, so appending here puts each node behind its
            // inputs in order.
            visit[(size_t) top.node] = Visit::done;
            order.push_back (top.node);
            stack.pop_back();
        }
    }

    // Circles anywhere, also on side paths: take away nodes without incoming
    // cables until none is left; what remains holds a circle.
    void findCircleAnywhere()
    {
        const size_t n = nodes.size();
        std::vector<int> incoming (n, 0);
        std::vector<std::vector<int>> leaving (n);
        for (size_t c = 0; c < cables.size(); ++c)
        {
            // Parallel cables between the same two nodes count once each here and in leaving, so
            // the countdown below still reaches zero.
            ++incoming[(size_t) cableTarget[c]];
            leaving[(size_t) cableSource[c]].push_back (cableTarget[c]);
        }

        // Nodes sharing an id are one node here, as the cables name ids.
        std::vector<bool> canonical (n, false);
        size_t distinct = 0;
        for (const auto& [id, index] : nodeIndex)
        {
            canonical[(size_t) index] = true;
            ++distinct;
        }

        std::vector<int> stack;
        for (size_t i = 0; i < n; ++i)
            if (canonical[i] && incoming[i] == 0)
                stack.push_back ((int) i);

        size_t taken = 0;
        while (! stack.empty())
        {
            const int id = stack.back();
            stack.pop_back();
            ++taken;
            for (int target : leaving[(size_t) id])
                if (--incoming[(size_t) target] == 0)
                    stack.push_back (target);
        }

        // With input to output beside a separate pair P and Q feeding each other, distinct is 4
        // but only 2 nodes can be taken; P and Q each keep one incoming cable.
        if (taken >= distinct)
            return;

        for (size_t i = 0; i < n; ++i)
        {
            // Maps a repeated id to its first node, the only one that cables are counted on.
            const int index = findNode (nodes[i].id);
            if (incoming[(size_t) index] > 0)
            {
                error (nodes[i].id, TRANS ("Feedback loops are not possible: this connection closes a circle"));
                result.feedbackLoop = true;
                return;
            }
        }
    }

    void checkConnections()
    {
        // Covers only nodes that lead to the output, so loose nodes on the side may stay unwired.
        // A mixer is content with one connected input.
        for (int node : order)
        {
            const auto& info = nodes[(size_t) node];
            if (info.type == "mix")
            {
                if (cableInto (node, "a") < 0 && cableInto (node, "b") < 0)
                    error (info.id, TRANS ("Nothing is connected to this mixer"));
            }
            else if (info.type != "input" && cableInto (node, "in") < 0)
            {
                error (info.id, TRANS ("The input of this node is not connected"));
            }
        }
    }

    // ---------------------------------------------------------------------------
    // Scheduling

    Signal signalAt (int node, const char* port) const
    {
        const int cable = cableInto (node, port);
        if (cable < 0)
            return {};

        const int source = cableSource[(size_t) cable];
        const int slot = outputSlotOf (cables[(size_t) cable].fromPort);
        if (slot < 0 || ! isStored[(size_t) source][(size_t) slot])
            return {};

        return stored[(size_t) source][(size_t) slot];
    }

    void store (int node, int slot, const Signal& s)
    {
        stored[(size_t) node][(size_t) slot] = s;
        isStored[(size_t) node][(size_t) slot] = true;
    }

    bool append (Step step)
    {
        auto& program = *result.program;
        // Tested before the write, so stepCount cannot pass maxSteps.
        if (program.stepCount >= RoutingProgram::maxSteps)
        {
            error ({}, TRANS ("The routing has too many steps"));
            return false;
        }

        const bool usesDevice = step.kind == StepKind::device || step.kind == StepKind::mix || step.kind == StepKind::pan;
        if (usesDevice && step.module != nullptr)
        {
            // Lists a module once, even if several steps use it.
            Module* const* end = program.devices + program.deviceCount;
            if (std::find (static_cast<Module* const*> (program.devices), end, step.module) == end && program.deviceCount < RoutingProgram::maxDevices)
                program.devices[program.deviceCount++] = step.module;
        }

        program.steps[program.stepCount++] = step;
        return true;
    }

    bool appendSimple (StepKind kind, std::uint8_t buffer, std::uint8_t channels)
    {
        Step s;
        s.kind = kind;
        s.bufferA = buffer;
        s.channelsA = channels;
        return append (s);
    }

    bool appendDevice (Module* device, std::uint8_t buffer, std::uint8_t channels)
    {
        Step s;
        s.kind = StepKind::device;
        s.module = device;
        s.bypass = access.bypassValue && device != nullptr ? access.bypassValue (*device) : nullptr;
        s.bufferA = buffer;
        s.channelsA = channels;
        return append (s);
    }

    void giveBack (std::uint8_t buffer)
    {
        // hostBuffer and noBuffer never enter the pool. A scratch buffer must be returned once
        // only, or two parallel paths would be given the same one.
        if (buffer != hostBuffer && buffer != noBuffer)
            freeBuffers.push_back (buffer);
    }

    bool isStereoDevice (Module* device) const
    {
        return device != nullptr && access.isStereo && access.isStereo (*device);
    }

    static int latencyOf (Module* device) { return device != nullptr ? device->latencySamples() : 0; }

    void schedule()
    {
        result.program = std::make_unique<RoutingProgram>();
        stored.assign (nodes.size(), {});
        isStored.assign (nodes.size(), { false, false, false });
        // Taken from the back, so buffer 1 goes out first and a returned buffer is the next to be
        // reused. The count matches CompileLimits::scratchBuffers.
        freeBuffers = { 8, 7, 6, 5, 4, 3, 2, 1 };

        for (int node : order)
            if (! scheduleNode (node))
                return;
    }

    bool scheduleNode (int node)
    {
        const auto& type = nodes[(size_t) node].type;
        auto* device = devices[(size_t) node];
        Signal s = signalAt (node, "in");

        if (type == "input")
        {
            // The host's two channels are folded first, because the input device runs on one
            // channel. Its latency starts the path's count.
            if (! appendSimple (StepKind::foldInput, hostBuffer, 2) || ! appendDevice (device, hostBuffer, 1))
                return false;
            store (node, 0, { hostBuffer, 1, latencyOf (device), nullptr, true });
            return true;
        }

        if (type == "split")
            return scheduleSplit (node, s);

        if (type == "mix")
            return scheduleMix (node, device);

        if (type == "pan")
        {
            Step step;
            step.kind = StepKind::pan;
            step.module = device;
            step.bufferA = s.buffer;
            step.channelsA = s.channels;
            if (! append (step))
                return false;
            // The pan step takes one or two channels and leaves two; latency and amplifier pass
            // through unchanged.
            s.channels = 2;
            store (node, 0, s);
            return true;
        }

        if (type == "output")
        {
            // Widening has to come before the copy, which moves two channels, and before the
            // output device, which runs on two.
            if (s.channels == 1 && ! appendSimple (StepKind::monoToStereo, s.buffer, 1))
                return false;
            if (s.buffer != hostBuffer)
            {
                Step copy;
                copy.kind = StepKind::copy;
                copy.bufferA = s.buffer;
                copy.bufferB = hostBuffer;
                copy.channelsA = 2;
                if (! append (copy))
                    return false;
                giveBack (s.buffer);
            }
            if (! appendDevice (device, hostBuffer, 2))
                return false;
            // Latency of the whole rig: the path's sum, already aligned at mixers, plus the output
            // device.
            result.program->latencySamples = s.latency + latencyOf (device);
            return true;
        }

        if (type == "cab")
        {
            // The cab is fed mono, yet its result is stored as two channels. Stereo arriving here
            // is folded first.
            if (s.channels == 2 && ! appendSimple (StepKind::foldToMono, s.buffer, 2))
                return false;
            // The amplifier is null when no amp lies on the path or a mixer came after it.
            result.cabAmpPairs.emplace_back (device, s.amplifier);
            if (! appendDevice (device, s.buffer, 2))
                return false;
            store (node, 0, { s.buffer, 2, s.latency + latencyOf (device), s.amplifier, s.connected });
            return true;
        }

        if (type == "amp")
        {
            if (s.channels == 2 && ! appendSimple (StepKind::foldToMono, s.buffer, 2))
                return false;
            if (! appendDevice (device, s.buffer, 1))
                return false;
            // From here on this amp replaces any earlier one as the path's amplifier.
            store (node, 0, { s.buffer, 1, s.latency + latencyOf (device), device, s.connected });
            return true;
        }

        // Effects.
        if (isStereoDevice (device))
        {
            if (! appendDevice (device, s.buffer, s.channels))
                return false;
        }
        else
        {
            // A device without stereo support narrows the path: a stereo signal is folded, and
            // what follows sees one channel until a later node widens it again.
            if (s.channels == 2 && ! appendSimple (StepKind::foldToMono, s.buffer, 2))
                return false;
            if (! appendDevice (device, s.buffer, 1))
                return false;
            s.channels = 1;
        }
        s.latency += latencyOf (device);
        store (node, 0, s);
        return true;
    }

    // A branch whose target was not reached by the walk counts as unused, so it costs neither a
    // buffer nor a copy.
    bool leadsToOutput (int node, const char* port) const
    {
        for (size_t c = 0; c < cables.size(); ++c)
            if (cableSource[c] == node && cables[c].fromPort == port && visit[(size_t) cableTarget[c]] != Visit::none)
                return true;
        return false;
    }

    // Branch a goes on in the incoming buffer; b gets a copy in a scratch buffer only when both
    // branches are used. Since the split precedes its consumers in order, the copy is taken before
    // either branch alters the signal.
    bool scheduleSplit (int node, const Signal& s)
    {
        const bool usedA = leadsToOutput (node, "a");
        const bool usedB = leadsToOutput (node, "b");

        if (usedA)
            store (node, portA, s);

        // A lone b branch takes over the incoming buffer, just as a would.
        if (usedB && ! usedA)
            store (node, portB, s);

        if (usedA && usedB)
        {
            // The pool has eight buffers and each two-way split holds one until a mixer or the
            // output returns it.
            if (freeBuffers.empty())
            {
                error (nodes[(size_t) node].id, TRANS ("Too many parallel paths"));
                return false;
            }

            const auto buffer = freeBuffers.back();
            freeBuffers.pop_back();

            Step copy;
            copy.kind = StepKind::copy;
            copy.bufferA = s.buffer;
            copy.bufferB = buffer;
            copy.channelsA = s.channels;
            if (! append (copy))
                return false;

            // Only the buffer differs; b keeps the channels, latency and amplifier of the incoming
            // signal.
            Signal b = s;
            b.buffer = buffer;
            store (node, portB, b);
        }
        return true;
    }

    bool scheduleMix (int node, Module* device)
    {
        Signal a = signalAt (node, "a");
        Signal b = signalAt (node, "b");
        const auto& id = nodes[(size_t) node].id;

        // The path with less latency is delayed in its own buffer ahead of the mix. With a at 64
        // and b at 100 samples, a is delayed by 36 and both stand at 100. An unconnected input
        // needs no alignment.
        if (a.connected && b.connected && a.latency != b.latency)
        {
            Signal& shorter = a.latency < b.latency ? a : b;
            const int difference = std::abs (a.latency - b.latency);

            // Differences up to 8191 samples can be bridged, and one program has six delay slots,
            // numbered 0 to 5.
            if (difference > CompileLimits::maxDelaySamples || delaysUsed >= CompileLimits::delaySteps)
            {
                error (id, TRANS ("The paths differ too much in latency to be aligned"));
                return false;
            }

            Step delay;
            delay.kind = StepKind::delay;
            delay.bufferA = shorter.buffer;
            delay.channelsA = shorter.channels;
            delay.delaySlot = (std::uint8_t) delaysUsed;
            delay.delaySamples = (std::uint32_t) difference;
            if (! append (delay))
                return false;
            ++delaysUsed;
            shorter.latency += difference;
        }

        // The host buffer wins if either input sits in it, which frees the scratch buffer;
        // otherwise a's buffer is used, or b's when a is absent.
        std::uint8_t out;
        if (b.connected && b.buffer == hostBuffer)
            out = hostBuffer;
        else
            out = a.connected ? a.buffer : b.buffer;

        Step mix;
        mix.kind = StepKind::mix;
        mix.module = device;
        mix.bufferA = a.connected ? a.buffer : noBuffer;
        mix.bufferB = b.connected ? b.buffer : noBuffer;
        mix.bufferOut = out;
        mix.channelsA = a.channels;
        mix.channelsB = b.channels;
        if (! append (mix))
            return false;

        // Returned only after the mix step has been appended, so a later split can reuse the
        // buffer but no earlier step can.
        if (a.connected && a.buffer != out)
            giveBack (a.buffer);
        if (b.connected && b.buffer != out)
            giveBack (b.buffer);

        int latency = 0;
        if (a.connected)
            latency = a.latency;
        if (b.connected)
            latency = std::max (latency, b.latency);

        // A mix is stored as stereo, even from one mono input, and without an amplifier, since its
        // paths may come from different amps.
        store (node, 0, { out, 2, latency, nullptr, true });
        return true;
    }
};
} // namespace

CompileResult compile (const GraphDocument& routing, const ModuleAccess& access)
{
    return Compiler (routing, access).run();
}

} // namespace quarn::ampsim::routing
