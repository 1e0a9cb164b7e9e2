#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/output/OutputModule.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
int countParameters (AmpSimProcessor& p, const juce::String& suffix = {})
{
    int n = 0;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (suffix.isEmpty() || ranged->getParameterID().endsWith (suffix))
                ++n;
    return n;
}

TEST (AmpSimProcessor, ParametersFollowThePoolWithOneBypassPerEffectDevice)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    int expectedBypass = 0;
    juce::StringArray ids;
    for (const auto& device : processor.rigChain().modules())
    {
        const int kind = device->info().kind;
        if (kind != ModuleInfo::input && kind != ModuleInfo::output && kind != ModuleInfo::mixerOrPanner)
        {
            ++expectedBypass;
            auto* bypass = processor.valueTreeState().getParameter (device->info().id + ".bypass");
            ASSERT_NE (bypass, nullptr) << device->info().id;
            EXPECT_EQ (bypass->getName (100), device->info().name + " bypass");
            EXPECT_FLOAT_EQ (bypass->getValue(), 0.0f);
        }
        ids.add (device->info().id);
    }
    EXPECT_EQ (countParameters (processor, ".bypass"), expectedBypass);

    // Every parameter id is "device.name" and belongs to a device of the pool.
    for (auto* param : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        EXPECT_TRUE (ids.contains (id.upToFirstOccurrenceOf (".", false, false))) << id;
    }

    // The pool keeps its order: input first, then the devices of instance 0
    // ending in the output, those of instance 1, three mixers and four panners.
    const auto& devices = processor.rigChain().modules();
    ASSERT_GE (devices.size(), 9u);
    EXPECT_EQ (devices.front()->info().id, "input");
    EXPECT_EQ (devices[devices.size() - 7]->info().id, "mix");
    EXPECT_EQ (devices.back()->info().id, "pan4");
    const auto output = ids.indexOf ("output");
    ASSERT_GT (output, 0);
    for (int i = 1; i < (int) devices.size() - 7; ++i)
        EXPECT_EQ (devices[(size_t) i]->info().instance == 0, i <= output) << ids[i];
    EXPECT_NE (processor.inputModule(), nullptr);
    EXPECT_NE (processor.outputModule(), nullptr);
}

TEST (AmpSimProcessor, StateCarriesTheRoutingAfterConstruction)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    const auto state = processor.valueTreeState().copyState();
    EXPECT_EQ (state.getType().toString(), "PARAMETERS");
    const auto routing = juce::JSON::parse (state.getProperty ("routing").toString());
    ASSERT_TRUE (routing.isObject());
    EXPECT_EQ (routing["schema"].toString(), "quarn-rig-routing");
    EXPECT_TRUE (state.hasProperty ("stomps"));
    EXPECT_TRUE (state.hasProperty ("post"));
    // The default state has no root property: it is the base of every factory preset.
    EXPECT_EQ (processor.defaultStateTree().getNumProperties(), 0);
    EXPECT_EQ (processor.defaultStateTree().getNumChildren(), countParameters (processor));
}

TEST (AmpSimProcessor, FoldersAndFactoryPresets)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("QuarnAudioSuite")
                          .getChildFile ("Quarn Rig");
    EXPECT_EQ (AmpSimProcessor::presetFolder(), base.getChildFile ("presets"));
    EXPECT_EQ (AmpSimProcessor::ampFolder(), base.getChildFile ("amps"));
    EXPECT_EQ (AmpSimProcessor::pedalFolder(), base.getChildFile ("pedals"));
    EXPECT_FALSE (base.exists()); // accessors only compute paths

    const auto& list = processor.presetManager().presets();
    ASSERT_EQ (list.size(), 28u);
    for (const auto& entry : list)
        EXPECT_TRUE (entry.isFactory) << entry.name;

    // Loading a factory preset sets its root properties on top of the defaults.
    ASSERT_TRUE (processor.presetManager().load (0).ok);
    EXPECT_EQ (processor.valueTreeState().state.getProperty ("presetName").toString(), list[0].name);
}

// Plays a -12 dBFS 1 kHz sine on both inputs through the processor in blocks;
// returns the first output channel.
std::vector<float> playSine (AmpSimProcessor& processor, int blockSize, int total, std::vector<float>& in)
{
    in.assign ((size_t) total, 0.0f);
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            in[(size_t) (start + i)] = 0.25f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (start + i) / 48000.0f);
            buffer.setSample (0, i, in[(size_t) (start + i)]);
            buffer.setSample (1, i, in[(size_t) (start + i)]);
        }
        processor.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));
            out[(size_t) (start + i)] = buffer.getSample (0, i);
        }
    }
    return out;
}

TEST (AmpSimProcessor, PlaysTheDefaultRigWithItsReportedLatency)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    for (const auto& [node, message] : processor.rigChain().routingErrors())
        ADD_FAILURE() << node << ": " << message;
    ASSERT_NE (processor.rigChain().currentProgram(), nullptr);
    EXPECT_EQ (processor.getLatencySamples(), processor.rigChain().latencySamples());
    EXPECT_EQ (processor.reportedLatency(), processor.getLatencySamples());
    ASSERT_NE (processor.outputModule(), nullptr);
    EXPECT_GE (processor.getLatencySamples(), processor.outputModule()->latencySamples());

    // The default rig plays the sine: finite and audible.
    constexpr int total = 94 * blockSize;
    std::vector<float> in;
    const auto played = playSine (processor, blockSize, total, in);
    double energy = 0.0;
    for (int i = total / 2; i < total; ++i)
        energy += (double) played[(size_t) i] * played[(size_t) i];
    EXPECT_GT (std::sqrt (energy / (total / 2)), 0.01);

    // With every device bypassed, the sine comes out at the output device's
    // gain (default -3 dB), delayed by the reported latency.
    for (const auto& device : processor.rigChain().modules())
        if (auto* bypass = processor.valueTreeState().getParameter (device->info().id + ".bypass"))
            bypass->setValueNotifyingHost (1.0f);
    const float outputGain = juce::Decibels::decibelsToGain (processor.rawParameterValue ("output.gain")->load());
    const auto out = playSine (processor, blockSize, total, in);

    const int latency = processor.getLatencySamples();
    double error = 0.0, signal = 0.0;
    for (int i = total / 2; i < total; ++i)
    {
        const double d = out[(size_t) i] - outputGain * in[(size_t) (i - latency)];
        error += d * d;
        signal += (double) outputGain * in[(size_t) (i - latency)] * outputGain * in[(size_t) (i - latency)];
    }
    // The input's DC blocker (25 Hz) is the only deviation from a pure delay.
    EXPECT_LT (10.0 * std::log10 (error / signal), -30.0);
    processor.releaseResources();
}

} // namespace
} // namespace quarn::ampsim
