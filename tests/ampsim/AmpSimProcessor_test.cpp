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

    // The pool keeps its order: input first, then output, three mixers, four panners last.
    const auto& devices = processor.rigChain().modules();
    ASSERT_GE (devices.size(), 9u);
    EXPECT_EQ (devices.front()->info().id, "input");
    EXPECT_EQ (devices[devices.size() - 8]->info().id, "mix");
    EXPECT_EQ (devices.back()->info().id, "pan4");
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

TEST (AmpSimProcessor, ReportsTheLatencyOfTheRunningProgram)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), processor.rigChain().latencySamples());
    EXPECT_EQ (processor.reportedLatency(), processor.getLatencySamples());

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, 0.25f * std::sin (0.1f * (float) (block * 256 + i))), buffer.setSample (1, i, buffer.getSample (0, i));
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    processor.releaseResources();
}
} // namespace
} // namespace quarn::ampsim
