#pragma once

#include "ampsim/routing/ModuleAccess.h"
#include "ampsim/routing/RoutingProgram.h"
#include "plugins/graph/GraphDocument.h"

namespace quarn::ampsim::routing
{

/** Limits of a compiled routing. */
struct CompileLimits
{
    static constexpr int maxNodes = 40;
    static constexpr int scratchBuffers = 8;
    static constexpr int delaySteps = 6;
    static constexpr int maxDelaySamples = 8191;
    /** Errors kept from one compile; further findings are dropped. */
    static constexpr int maxErrors = 256;
};

/** Checks the routing graph and turns it into a step program: schedule, buffers,
    mono and stereo conversions, latency alignment of paths that meet in a mixer.
    Message thread only; reads the document and the devices' latencies. Cables that
    name a missing node or a port the node's type does not have are ignored. */
CompileResult compile (const plugins::graph::GraphDocument& routing, const ModuleAccess& access);

} // namespace quarn::ampsim::routing
