/*
 * Builds a rig chain that tests can drive without an audio device: a pool of fake devices, real
 * mixers and real panners goes to the chain, which is then attached to a parameter state. The
 * order is fixed: the chain must exist before the state so that it can add its parameters, and the
 * state must exist before `attach`. After that a test edits through `chain`, reads back stored
 * properties or the current program, and pushes blocks through `run`.
 */
#pragma once

#include "ampsim/chain/RigChain.h"
#include "ampsim/stomps/MixModule.h"
#include "ampsim/stomps/PanModule.h"
#include "../routing/RoutingTestSupport.h"
#include "support/StateHost.h"

#include <map>

namespace quarn::ampsim::test
{

/** A rig chain over fake devices (real mixers and panners), attached to a state. */
struct ChainRig
{
    // Borrowed pointers keyed by device id. The chain owns the devices, so these dangle once
    // `chain` is reset. Mixers and panners have no entry.
    std::map<juce::String, FakeDevice*> fakes;
    std::unique_ptr<RigChain> chain;
    std::unique_ptr<quarn::test::StateHost> host;

    /** `before` may set root properties of the state before the chain attaches. */
    explicit ChainRig (std::function<void (juce::ValueTree&)> before = {}, int outputLatency = 0)
    {
        std::vector<std::unique_ptr<Module>> pool;
        auto fake = [&] (const juce::String& type, int instance, ModuleInfo::Kind kind, bool stereo = false, int latency = 0)
        {
            auto d = std::make_unique<FakeDevice> (type, instance, kind, stereo, latency);
            fakes[d->info().id] = d.get();
            pool.push_back (std::move (d));
        };

        fake ("input", 0, ModuleInfo::input);
        // Two of each type give id pairs such as "gate" and "gate2", so a third node of one type
        // finds no free device.
        for (int i = 0; i < 2; ++i)
        {
            fake ("gate", i, ModuleInfo::effect);
            fake ("overdrive", i, ModuleInfo::effect);
            fake ("compressor", i, ModuleInfo::effect);
            fake ("wah", i, ModuleInfo::effect);
            fake ("fuzz", i, ModuleInfo::effect);
            fake ("muff", i, ModuleInfo::effect);
            fake ("tremolo", i, ModuleInfo::effect);
            fake ("eq", i, ModuleInfo::effect, true);
            fake ("chorus", i, ModuleInfo::effect, true);
            fake ("phaser", i, ModuleInfo::effect, true);
            fake ("delay", i, ModuleInfo::effect, true);
            fake ("reverb", i, ModuleInfo::effect, true);
            fake ("amp", i, ModuleInfo::amplifier);
            fake ("cab", i, ModuleInfo::cabinet);
        }
        fake ("output", 0, ModuleInfo::output, false, outputLatency);
        for (int i = 0; i < 3; ++i)
            pool.push_back (std::make_unique<MixModule> (i));
        for (int i = 0; i < 4; ++i)
            pool.push_back (std::make_unique<PanModule> (i));

        chain = std::make_unique<RigChain> (std::move (pool));
        host = std::make_unique<quarn::test::StateHost> ([this] (auto& layout) { chain->addParameters (layout); });
        // Runs once the state exists but before the chain attaches to it, so a test can plant
        // properties as a loaded session would hold them.
        if (before)
            before (host->parameters().state);
        chain->attach (host->parameters());
    }

    ~ChainRig()
    {
        chain.reset(); // before the state it listens to
        host.reset();
    }

    // Throws std::out_of_range for an id that has no fake, such as "mix".
    FakeDevice& operator[] (const juce::String& id) { return *fakes.at (id); }
    juce::ValueTree& stateTree() { return host->parameters().state; }
    juce::String property (const char* name) { return stateTree().getProperty (name).toString(); }

    juce::StringArray order()
    {
        juce::StringArray ids;
        for (auto* m : chain->processingOrder())
            ids.add (m->info().id);
        return ids;
    }

    // The number of the current program, or 0 when there is none.
    std::int64_t generation()
    {
        const auto* p = chain->currentProgram();
        return p != nullptr ? p->generation : 0;
    }

    /** Runs one block of a constant stereo input; returns the buffer. */
    juce::AudioBuffer<float> run (int samples, float value = 1.0f)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
        chain->process (buffer);
        return buffer;
    }
};

} // namespace quarn::ampsim::test
