// The routing engine's own cost per block: programs of devices that do nothing,
// so that device costs measured elsewhere can be read against it.

#include <benchmark/benchmark.h>

#include "support/BareProcessor.h"

#include "ampsim/chain/RigChain.h"
#include "ampsim/stomps/MixModule.h"
#include "ampsim/stomps/PanModule.h"

namespace
{
using namespace quarn::ampsim;

// Stands in for a real device in the chain: it has an identity but no parameters, and its process
// leaves the audio as it is. What remains to be measured is the engine's own work.
class PassThrough final : public Module
{
public:
    PassThrough (const juce::String& type, ModuleInfo::Kind kind, bool stereo = false)
    {
        moduleInfo.id = type;
        // The input and the output carry an empty type and are known by id alone; other devices
        // use the same text for both.
        moduleInfo.type = kind == ModuleInfo::input || kind == ModuleInfo::output ? juce::String() : type;
        moduleInfo.name = type;
        moduleInfo.kind = kind;
        moduleInfo.stereo = stereo;
    }

    const ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout&) override {}
    void attachParameters (juce::AudioProcessorValueTreeState&) override {}
    void prepare (double, int) override {}
    void reset() override {}
    void process (const juce::dsp::AudioBlock<float>&) override {}
    quarn::plugins::ui::PanelDescription describe() override { return {}; }

private:
    ModuleInfo moduleInfo;
};

using Host = quarn::test::BareProcessor;

// Owns a complete chain with its host and parameter state. The constructor follows a fixed order:
// fill the pool, collect the parameters, build the state from them, attach the chain to it, then
// prepare.
struct Rig
{
    std::unique_ptr<RigChain> chain;
    Host host;
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;

    explicit Rig (int block)
    {
        std::vector<std::unique_ptr<Module>> pool;
        pool.push_back (std::make_unique<PassThrough> ("input", ModuleInfo::input));
        for (auto* id : { "gate", "overdrive", "compressor", "wah" })
            pool.push_back (std::make_unique<PassThrough> (id, ModuleInfo::effect));
        // These two are marked stereo, unlike the devices before the amplifier.
        for (auto* id : { "delay", "reverb" })
            pool.push_back (std::make_unique<PassThrough> (id, ModuleInfo::effect, true));
        pool.push_back (std::make_unique<PassThrough> ("amp", ModuleInfo::amplifier));
        pool.push_back (std::make_unique<PassThrough> ("cab", ModuleInfo::cabinet));
        pool.push_back (std::make_unique<PassThrough> ("output", ModuleInfo::output));
        // Real modules, not pass-throughs, so their processing is part of the parallel figure.
        // They supply the "mix" and "pan" devices that parallel() asks for.
        pool.push_back (std::make_unique<MixModule> (0));
        pool.push_back (std::make_unique<PanModule> (0));
        chain = std::make_unique<RigChain> (std::move (pool));

        // The layout is moved into the state, so the chain must have added its parameters before
        // that point, and can attach only after it.
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        chain->addParameters (layout);
        state = std::make_unique<juce::AudioProcessorValueTreeState> (host, nullptr, "PARAMETERS", std::move (layout));
        chain->attach (*state);
        chain->prepare (48000.0, block);
    }

    // Members are destroyed in reverse order, which would take the state before the chain.
    // Resetting the chain first lets it go while the state it is attached to still exists.
    ~Rig() { chain.reset(); }

    /** A split after the cab into a panned path and a delayed one, met in a mixer. */
    void parallel()
    {
        auto& doc = chain->routingDocument();
        // The batch lives until the closing brace, so it spans all the node and connection edits
        // below.
        RigChain::EditBatch batch (*chain);
        const auto cab = chain->nodeOfDevice ("cab");
        const auto out = chain->nodeOfDevice ("output");
        const auto split = chain->addDeviceNode ("split", {});
        const auto mix = chain->addDeviceNode ("mix", {});
        const auto pan = chain->addDeviceNode ("pan", {});
        // From the cabinet the signal enters the split. Side a passes through the panner to the
        // mixer's input a, side b goes straight to input b, and the mixer feeds the output.
        doc.connect ({ cab, "out", split, "in" });
        doc.connect ({ split, "a", pan, "in" });
        doc.connect ({ pan, "out", mix, "a" });
        doc.connect ({ split, "b", mix, "b" });
        doc.connect ({ mix, "out", out, "in" });
    }
};

// The measured loop shared by both benchmarks. The rig must already be routed, and block must be
// the size it was prepared with.
void run (benchmark::State& state, Rig& rig, int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    for (auto _ : state)
    {
        rig.chain->process (buffer);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
    }
    // Counts sample frames: the two channels of a block of 64 make 64, not 128.
    const auto samples = (double) state.iterations() * block;
    state.SetItemsProcessed ((int64_t) samples);
    // Rate and invert together turn the iteration count into seconds per block.
    state.counters["per_block"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per second spent: 1000 blocks of 64 are 64000 samples, or 1.33 s at 48 kHz,
    // and if they take 1 ms the factor is about 1333.
    state.counters["realtime_factor"] = benchmark::Counter (samples / 48000.0, benchmark::Counter::kIsRate);
}
} // namespace

// The default row: input, four stomps, amp, cab, output (9 steps).
static void BM_EngineRowOfPassThroughDevices (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Rig rig (block);
    // The ids must be those of devices put in the pool by the Rig constructor.
    rig.chain->setStomps ({ "gate", "overdrive", "compressor", "wah" });
    rig.chain->setPost ({ "delay", "reverb" });
    run (state, rig, block);
}
// Comparing block sizes separates the fixed cost per block from the part that grows with the
// samples.
BENCHMARK (BM_EngineRowOfPassThroughDevices)->Arg (64)->Arg (256)->Arg (1024)->ArgName ("block");

// A split, a panner and a mixer behind the cab: copy, pan and mix steps.
static void BM_EngineParallelPaths (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Rig rig (block);
    // Routing is changed once, before the measured loop, so the edit itself is not timed.
    rig.parallel();
    run (state, rig, block);
}
BENCHMARK (BM_EngineParallelPaths)->Arg (64)->Arg (256)->Arg (1024)->ArgName ("block");
