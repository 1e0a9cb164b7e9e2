/*
 * Compiles the routing document into a program on the message thread and runs it on the audio
 * thread. A rebuild compiles, prepares devices that join, compiles again if their latencies became
 * known, then publishes under a rising generation number. For each host block the audio thread
 * acquires the program, installs it when its generation is new, runs its steps in order over
 * shared buffers and delay lines, and acknowledges it. Nothing is processed until prepare has set
 * a block size.
 */
#include "ampsim/chain/RigChain.h"

#include "ampsim/routing/RoutingCompiler.h"
#include "ampsim/stomps/MixModule.h"
#include "ampsim/stomps/PanModule.h"

#include <algorithm>

// The engine half of the rig chain: compile and publish on the message thread,
// install and run programs on the audio thread.

namespace quarn::ampsim
{

using routing::RoutingProgram;
using routing::Step;
using routing::StepKind;

namespace
{
// The bypass pointer is not compared, so two steps that differ only there count as the same.
bool sameStep (const Step& a, const Step& b)
{
    return a.kind == b.kind && a.module == b.module && a.bufferA == b.bufferA && a.bufferB == b.bufferB
        && a.bufferOut == b.bufferOut && a.channelsA == b.channelsA && a.channelsB == b.channelsB
        && a.delaySlot == b.delaySlot && a.delaySamples == b.delaySamples;
}

// Order counts: the same steps in another order are a different structure. So is a changed
// alignment, such as a delay step going from 64 to 96 samples.
bool sameStructure (const RoutingProgram& a, const RoutingProgram& b)
{
    if (a.stepCount != b.stepCount)
        return false;
    for (int i = 0; i < a.stepCount; ++i)
        if (! sameStep (a.steps[i], b.steps[i]))
            return false;
    return true;
}

bool runs (const RoutingProgram& program, const Module* device)
{
    return std::find (program.devices, program.devices + program.deviceCount, device) != program.devices + program.deviceCount;
}
} // namespace

// ---------------------------------------------------------------------------
// Message thread. A host may prepare or reset from its own thread while the
// message thread ticks or rebuilds: the state lock serialises them (the audio
// thread never takes it).

void RigChain::prepareDevice (Module* device)
{
    // Preparing and recording go together: rebuild prepares devices missing from the set, and
    // reset skips them.
    device->prepare (sampleRate, blockSize);
    preparedDevices.insert (device);
}

void RigChain::takeStoredValues (const Module& device)
{
    // While a state that replaced the old one reloads, the parameters still hold the old
    // values: the parameter state reads the new tree after the rig has. The device takes
    // its values from the tree as the parameter state will (the default where the tree
    // has none), which then finds them set.
    const auto prefix = device.info().id + ".";
    // The prefix ends in a dot, so a device "amp" does not pick up the parameters of a device
    // "amp2".
    for (auto* parameter : state->processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ! ranged->getParameterID().startsWith (prefix))
            continue;
        const auto stored = state->state.getChildWithProperty ("id", ranged->getParameterID());
        // A parameter without a child in the tree gives an invalid tree here, and getProperty then
        // returns the default, converted to the plain range as stored values are.
        const auto value = stored.getProperty ("value", ranged->convertFrom0to1 (ranged->getDefaultValue()));
        const float normalised = ranged->convertTo0to1 ((float) value);
        // Values that already match are not set again, which spares the host and listeners a
        // needless notification.
        if (normalised != ranged->getValue())
            ranged->setValueNotifyingHost (normalised);
    }
}

// When no program comes out, the previous one stays published and goes on playing; the errors, the
// unreached nodes and the loop flag are still updated for the display.
void RigChain::rebuild()
{
    const juce::ScopedLock lock (stateMutex);
    if (state == nullptr)
        return;

    auto access = moduleAccess();
    auto result = routing::compile (document, access);

    // Before the first prepare the sample rate is 0 and devices cannot be prepared; prepare ends
    // with another rebuild that catches up.
    if (result.program != nullptr && sampleRate > 0.0)
    {
        bool preparedNow = false;
        for (int i = 0; i < result.program->deviceCount; ++i)
        {
            auto* d = result.program->devices[i];
            // Devices of the running program are already in the set, so they are not prepared
            // again while the audio thread plays them.
            if (preparedDevices.count (d) == 0)
            {
                prepareDevice (d);
                preparedNow = true;
            }
        }

        // Latencies are known once devices are prepared; the alignment needs them.
        if (preparedNow)
            result = routing::compile (document, access);
    }

    if (result.program != nullptr)
    {
        // The audio thread casts the modules of mix and pan steps with static_cast, so their types
        // must be proved here. A null module fails the check too. One wrong step drops the whole
        // program.
        for (int i = 0; i < result.program->stepCount; ++i)
        {
            const auto& s = result.program->steps[i];
            const bool wrongMixer = s.kind == StepKind::mix && dynamic_cast<MixModule*> (s.module) == nullptr;
            const bool wrongPanner = s.kind == StepKind::pan && dynamic_cast<PanModule*> (s.module) == nullptr;
            if (wrongMixer || wrongPanner)
            {
                result.errors.emplace_back (juce::String(), TRANS ("This device is not available"));
                result.program.reset();
                break;
            }
        }
    }

    errors = std::move (result.errors);
    unreached = std::move (result.unreachedNodes);
    feedback = result.feedbackLoop;

    if (result.program != nullptr)
    {
        auto program = std::move (result.program);
        // Pairs and latencies change only with a program that is going to be published, so they
        // keep describing the one in use when compiling fails.
        cabPairs = std::move (result.cabAmpPairs);

        deviceLatencies.clear();
        // The latencies this alignment was compiled for; messageThreadTick compares them with the
        // current ones.
        for (int i = 0; i < program->deviceCount; ++i)
            deviceLatencies.emplace_back (program->devices[i], program->devices[i]->latencySamples());

        const auto* running = programs.newest();
        // The first program has nothing to replace and starts without a fade, as does one with the
        // same steps as the newest.
        program->fadeIn = running != nullptr && ! sameStructure (*program, *running);
        // A device that joins a running rig (a preset's, with that preset's settings) is
        // reset when the audio thread takes the program: its update here, before that,
        // builds what the reset starts from (engines, starting states) for the settings
        // it joins with, so that the audio thread does not solve them.
        if (running != nullptr)
            for (int i = 0; i < program->deviceCount; ++i)
                if (auto* joining = program->devices[i]; ! runs (*running, joining))
                {
                    if (replacing)
                        takeStoredValues (*joining);
                    joining->messageThreadUpdate();
                }
        // Numbers start at 1, which leaves 0 in installedGeneration to mean that nothing was
        // installed yet.
        program->generation = ++generationCounter;
        // Once published, the program may be taken at any moment, so its fields and the joining
        // devices must be finished before this.
        programs.publish (std::move (program));
        programs.freeRetired();
    }

    // Runs with the state lock still held, and also when no program was published.
    if (onRebuilt)
        onRebuilt();
}

void RigChain::prepare (double newSampleRate, int maximumBlockSize)
{
    const juce::ScopedLock lock (stateMutex);
    // The last argument is 10 ms in samples, at least 1: 480 at 48000 Hz.
    programFade.prepare (0, 0, std::max (1, (int) (newSampleRate * 0.01)));
    blockSize = std::max (1, maximumBlockSize);
    sampleRate = newSampleRate;

    // Eight stereo pairs make 16 channels, each one block long. The buffer is allocated again only
    // when a size differs.
    if (scratch.getNumChannels() != 2 * scratchBuffers || scratch.getNumSamples() != blockSize)
        scratch.setSize (2 * scratchBuffers, blockSize, false, true, false);

    for (auto& line : delayLines)
    {
        if (line.buffer.getNumChannels() != 2 || line.buffer.getNumSamples() != delayLineSize)
            line.buffer.setSize (2, delayLineSize, false, true, false);
        line.writePosition = 0;
    }

    // Earlier preparation is void for the new rate and block size. Devices of the current program
    // are prepared now, the others when a program first includes them.
    preparedDevices.clear();
    if (const auto* program = currentProgram())
        for (int i = 0; i < program->deviceCount; ++i)
            prepareDevice (program->devices[i]);

    programs.clearRetired(); // the audio thread is stopped
    // Device latencies may have changed with the rate, so the alignment delays are compiled anew.
    rebuild();
}

// Devices not prepared since the last prepare are left alone.
void RigChain::reset()
{
    const juce::ScopedLock lock (stateMutex);
    for (auto& d : devices)
        if (preparedDevices.count (d.get()) > 0)
            d->reset();

    for (auto& line : delayLines)
    {
        line.buffer.clear();
        line.writePosition = 0;
    }
    programFade.stop();
}

int RigChain::latencySamples() const
{
    const auto* program = currentProgram();
    return program != nullptr ? program->latencySamples : 0;
}

void RigChain::messageThreadTick()
{
    const juce::ScopedLock lock (stateMutex);
    if (const auto* program = currentProgram())
        for (int i = 0; i < program->deviceCount; ++i)
            program->devices[i]->messageThreadUpdate();

    programs.freeRetired();

    // One rebuild reads every latency again. It also clears and refills the vector this loop
    // walks, so the loop must end right after it.
    for (auto& [device, latency] : deviceLatencies)
        if (device->latencySamples() != latency)
        {
            rebuild();
            break;
        }
}

void RigChain::setNonRealtime (bool nonRealtime)
{
    const juce::ScopedLock lock (stateMutex);
    // Devices outside the current program are told as well, so one that joins later already has
    // the mode.
    for (auto& d : devices)
        d->setNonRealtime (nonRealtime);
}

// ---------------------------------------------------------------------------
// Audio thread

void RigChain::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto* program = programs.acquire();
    // The host buffer is left as it came in, and nothing is acknowledged.
    if (program == nullptr || buffer.getNumChannels() < 2 || blockSize == 0)
        return;

    if (program->generation != installedGeneration)
        installProgram (*program);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int total = buffer.getNumSamples();

    // Scratch buffers hold blockSize samples, so a longer host block is cut up: 1200 samples with
    // a block size of 512 run as 512, 512 and 176.
    for (int offset = 0; offset < total;)
    {
        const int n = std::min (total - offset, blockSize);
        runProgram (*program, left + offset, right + offset, n);
        offset += n;
    }

    // Comes after the last chunk, when this call has finished reading the program.
    programs.acknowledge (program->generation);
}

void RigChain::installProgram (const RoutingProgram& program) noexcept
{
    const auto* installedEnd = installed + RoutingProgram::maxDevices;
    for (int i = 0; i < program.deviceCount; ++i)
    {
        auto* d = program.devices[i];
        const auto kind = d->info().kind;
        if (kind == ModuleInfo::input || kind == ModuleInfo::output)
            continue;

        // At the first install there is no earlier set to compare with: effects are reset and
        // other kinds keep the state they have.
        if (installedGeneration == 0)
        {
            if (kind == ModuleInfo::effect)
                d->reset();
        }
        else if (std::find (static_cast<Module* const*> (installed), installedEnd, d) == installedEnd)
        {
            // Only devices that were not in the installed set are reset; those that stay keep
            // their state across the change.
            d->reset();
        }
    }

    // Unused places become null, so a device that left is not found here and is reset if it
    // returns.
    for (int i = 0; i < RoutingProgram::maxDevices; ++i)
        installed[i] = i < program.deviceCount ? program.devices[i] : nullptr;

    // A slot may serve another cable in the new program, where the old samples would be heard.
    for (auto& line : delayLines)
    {
        line.buffer.clear();
        line.writePosition = 0;
    }

    if (program.fadeIn && installedGeneration != 0)
        programFade.start();
    else
        programFade.stop();
    installedGeneration = program.generation;
}

void RigChain::runProgram (const RoutingProgram& program, float* hostLeft, float* hostRight, int n) noexcept
{
    // Buffer b: 0 is the host buffer, 1 to 8 scratch channel pairs.
    auto leftOf = [&] (int b) -> float* { return b == 0 ? hostLeft : scratch.getWritePointer (2 * (b - 1)); };
    auto rightOf = [&] (int b) -> float* { return b == 0 ? hostRight : scratch.getWritePointer (2 * (b - 1) + 1); };
    // Valid numbers run from 0 to 8; buffer 3, for example, is scratch channels 4 and 5.
    auto valid = [] (int b) { return b >= 0 && b <= scratchBuffers; };

    for (int i = 0; i < program.stepCount; ++i)
    {
        const auto& s = program.steps[i];
        // A mix may have an unconnected input, so it checks each buffer itself.
        if (! valid (s.bufferA) && s.kind != StepKind::mix)
            continue;

        switch (s.kind)
        {
            case StepKind::foldInput:
            case StepKind::foldToMono:
            {
                float* l = leftOf (s.bufferA);
                const float* r = rightOf (s.bufferA);
                // Halving keeps equal channels at their level: 0.8 and 0.8 give 0.8, while 0.8 and
                // 0 give 0.4. The right channel is left as it was.
                for (int k = 0; k < n; ++k)
                    l[k] = (l[k] + r[k]) * 0.5f;
                break;
            }

            case StepKind::device:
            {
                if (s.module == nullptr)
                    break;
                float* channels[] = { leftOf (s.bufferA), rightOf (s.bufferA) };
                const juce::dsp::AudioBlock<float> block (channels, s.channelsA == 2 ? 2u : 1u, 0, (size_t) n);
                // Read for each chunk, so a switch takes effect without a new program. A step
                // without a bypass value is always processed.
                if (s.bypass != nullptr && s.bypass->load (std::memory_order_relaxed) > 0.5f)
                    s.module->processBypassed (block);
                else
                    s.module->process (block);
                break;
            }

            case StepKind::monoToStereo:
                std::copy (leftOf (s.bufferA), leftOf (s.bufferA) + n, rightOf (s.bufferA));
                break;

            case StepKind::copy:
                if (! valid (s.bufferB) || s.bufferB == s.bufferA)
                    break;
                std::copy (leftOf (s.bufferA), leftOf (s.bufferA) + n, leftOf (s.bufferB));
                if (s.channelsA == 2)
                    std::copy (rightOf (s.bufferA), rightOf (s.bufferA) + n, rightOf (s.bufferB));
                break;

            case StepKind::mix:
            {
                if (s.module == nullptr || ! valid (s.bufferOut))
                    break;
                // A source stays at its default when its buffer is not valid; a null right pointer
                // marks a mono one.
                MixModule::Source a, b;
                if (valid (s.bufferA))
                    a = { leftOf (s.bufferA), s.channelsA == 2 ? rightOf (s.bufferA) : nullptr };
                if (valid (s.bufferB))
                    b = { leftOf (s.bufferB), s.channelsB == 2 ? rightOf (s.bufferB) : nullptr };
                MixModule::processMix (*static_cast<MixModule*> (s.module), a, b, leftOf (s.bufferOut), rightOf (s.bufferOut), n);
                break;
            }

            case StepKind::pan:
                if (s.module != nullptr)
                    PanModule::processPan (*static_cast<PanModule*> (s.module), leftOf (s.bufferA), rightOf (s.bufferA), s.channelsA == 2, n);
                break;

            case StepKind::delay:
            {
                if (s.delaySlot >= delayLineCount || s.delaySamples == 0)
                    break;
                auto& line = delayLines[s.delaySlot];
                // The delay is held to 8191 samples, the largest distance the mask can express.
                const int d = (int) std::min<std::uint32_t> (s.delaySamples, delayLineSize - 1);
                constexpr int mask = delayLineSize - 1;
                for (int c = 0; c < (s.channelsA == 2 ? 2 : 1); ++c)
                {
                    float* x = c == 0 ? leftOf (s.bufferA) : rightOf (s.bufferA);
                    float* memory = line.buffer.getWritePointer (c);
                    int p = line.writePosition;
                    for (int k = 0; k < n; ++k)
                    {
                        // The size is a power of two, so the mask also wraps negative positions: p
                        // = 2 with d = 5 reads 8189.
                        const float delayed = memory[(p - d) & mask];
                        memory[p] = x[k];
                        x[k] = delayed;
                        p = (p + 1) & mask;
                    }
                }
                // Both channels start from the same position, so it moves on once, after the loop
                // over them.
                line.writePosition = (line.writePosition + n) & mask;
                break;
            }

            default:
                break; // unknown kinds are skipped
        }
    }

    float* host[] = { hostLeft, hostRight };
    // The steps have left the output in the host buffer, so the fade covers the whole mix.
    programFade.fadeIn (host, 2, n);
}

} // namespace quarn::ampsim
