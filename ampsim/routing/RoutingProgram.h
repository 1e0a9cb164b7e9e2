#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::ampsim
{
class Module;
}

namespace quarn::ampsim::routing
{

/** What a step does. */
enum class StepKind : std::uint8_t
{
    foldInput = 0,    // host buffer: left = (left + right) x 0.5
    device = 1,       // run `module` (or its bypassed variant) on bufferA
    foldToMono = 2,   // bufferA: left = (left + right) x 0.5
    monoToStereo = 3, // bufferA: right = left
    copy = 4,         // channelsA channels of bufferA into bufferB
    mix = 5,          // mixer `module`: bufferA and bufferB into bufferOut
    pan = 6,          // panner `module` on bufferA in place
    delay = 7         // bufferA delayed by delaySamples through line delaySlot
};

/** Buffer numbers: 0 the host buffer, 1 to 8 the scratch stereo buffers. */
inline constexpr std::uint8_t hostBuffer = 0;
inline constexpr std::uint8_t noBuffer = 255;

struct Step
{
    StepKind kind = StepKind::device;
    Module* module = nullptr;
    std::atomic<float>* bypass = nullptr;
    std::uint8_t bufferA = 0;
    std::uint8_t bufferB = noBuffer;
    std::uint8_t bufferOut = 0;
    std::uint8_t channelsA = 1;
    std::uint8_t channelsB = 1;
    std::uint8_t delaySlot = 255;
    std::uint32_t delaySamples = 0;
};

/** A compiled routing: flat arrays of fixed size, so that the audio thread runs it
    without allocating or searching. Never changed once published. */
struct RoutingProgram
{
    static constexpr int maxSteps = 128;
    static constexpr int maxDevices = 48;

    Step steps[maxSteps] {};
    int stepCount = 0;
    Module* devices[maxDevices] {};
    int deviceCount = 0;
    int latencySamples = 0;
    bool fadeIn = false;
    std::int64_t generation = 0;
};

/** What a compile gives: the program (null on any error), the errors by node (an
    empty node id for errors of the whole graph), the amplifier feeding each
    scheduled cabinet, the nodes from which no path leads to the output, and
    whether a circle was found. */
struct CompileResult
{
    std::unique_ptr<RoutingProgram> program;
    std::vector<std::pair<juce::String, juce::String>> errors;
    std::vector<std::pair<Module*, Module*>> cabAmpPairs;
    juce::StringArray unreachedNodes;
    bool feedbackLoop = false;
};

} // namespace quarn::ampsim::routing
