// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host does,
// and drives it: description, blocks of several sizes and rates, state round trip.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/SinePlayer.h"

namespace quarn::test
{
void installXErrorHandler();
}

namespace
{
juce::String bundlePath;

struct LoadedPlugin
{
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// JUCE's VST3 hosting wraps the component state in a "VST3PluginState" document;
// the plug-in's own state is the base64 text of its "IComponent" child.
std::unique_ptr<juce::XmlElement> pluginStateXml (const juce::MemoryBlock& hostState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (outer == nullptr)
        return nullptr;
    if (outer->hasTagName ("PARAMETERS"))
        return outer;
    auto* component = outer->getChildByName ("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock raw;
    if (! raw.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (raw.getData(), (int) raw.getSize());
}

std::unique_ptr<LoadedPlugin> loadPlugin()
{
    auto loaded = std::make_unique<LoadedPlugin>();
    loaded->formats.addDefaultFormats();

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, bundlePath);
    if (found.size() != 1)
        return nullptr;

    loaded->description = *found[0];
    juce::String error;
    loaded->instance = loaded->formats.createPluginInstance (loaded->description, 48000.0, 512, error);
    if (loaded->instance == nullptr)
        return nullptr;
    return loaded;
}

TEST (Vst3Host, DescribesItselfAsTheRig)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr) << bundlePath;
    const auto& d = loaded->description;
    EXPECT_EQ (d.name, "Quarn Rig");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (loaded->instance->acceptsMidi());
    EXPECT_FALSE (loaded->instance->producesMidi());
    EXPECT_EQ (loaded->instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (loaded->instance->getTotalNumOutputChannels(), 2);
}

TEST (Vst3Host, PlaysFiniteBlocksAtEveryRateAndSize)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr);
    auto& plugin = *loaded->instance;

    juce::Random random (1234);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int size : { 1, 64, 512, 4096 })
        {
            plugin.releaseResources();
            plugin.setPlayConfigDetails (2, 2, rate, size);
            plugin.prepareToPlay (rate, size);
            juce::AudioBuffer<float> buffer (2, size);
            juce::MidiBuffer midi;
            for (int block = 0; block < 20; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                plugin.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << rate << " Hz, block " << size;
            }
        }
    }
    plugin.releaseResources();
}

TEST (Vst3Host, PlaysASineThroughTheDefaultRig)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr);
    auto& plugin = *loaded->instance;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    plugin.setPlayConfigDetails (2, 2, rate, block);
    plugin.prepareToPlay (rate, block);
    // The plug-in announces its latency through the host's message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // The default rig ends in the output device: a look-ahead limiter of 2 ms.
    const int latency = plugin.getLatencySamples();
    EXPECT_GE (latency, 96);

    // The cabinet's first responses are rendered by now; the first blocks hand
    // them to its convolutions, whose loaders then build them.
    constexpr int total = 60 * block;
    (void) quarn::test::playSine (plugin, rate, block, 4 * block, 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    // Left: the right side mixes the cabinet's two microphones, whose default
    // placements differ by half a period at 1 kHz and nearly cancel there.
    const auto played = quarn::test::playSine (plugin, rate, block, total, 0);
    EXPECT_TRUE (played.finite);
    EXPECT_GT (quarn::test::rmsOfSecondHalf (played.output), 0.01);

    // Every device bypassed through the host's parameters: the sine comes out
    // at the output gain of -3 dB, delayed by the latency the plug-in reports.
    int bypassed = 0;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter() && parameter->getName (100).endsWith (" bypass"))
        {
            parameter->setValueNotifyingHost (1.0f);
            ++bypassed;
        }
    EXPECT_GT (bypassed, 0);
    const auto through = quarn::test::playSine (plugin, rate, block, total, 1);
    EXPECT_TRUE (through.finite);
    EXPECT_LT (quarn::test::delayedCopyErrorDb (through, std::pow (10.0f, -3.0f / 20.0f), latency), -30.0);
    plugin.releaseResources();
}

TEST (Vst3Host, StateRoundTrips)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr);
    auto& plugin = *loaded->instance;

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto xml = pluginStateXml (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_TRUE (xml->hasAttribute ("routing"));
    EXPECT_TRUE (xml->hasAttribute ("stomps"));
    EXPECT_TRUE (xml->hasAttribute ("post"));
    // One PARAM child per parameter of ours; the wrapper adds its own bypass.
    const int wrapperBypass = plugin.getBypassParameter() != nullptr ? 1 : 0;
    EXPECT_EQ (xml->getNumChildElements(), plugin.getParameters().size() - wrapperBypass);

    plugin.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    plugin.getStateInformation (again);
    auto xmlAgain = pluginStateXml (again);
    ASSERT_NE (xmlAgain, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (xmlAgain.get(), false));

    // Garbage and foreign state must not harm it.
    const char garbage[] = "not a state at all";
    plugin.setStateInformation (garbage, (int) sizeof (garbage));
    juce::MemoryBlock afterGarbage;
    plugin.getStateInformation (afterGarbage);
    auto xmlAfter = pluginStateXml (afterGarbage);
    ASSERT_NE (xmlAfter, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (xmlAfter.get(), false));
}
} // namespace

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/quarn-host-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
        ::setenv ("HOME", dir, 1);
    quarn::test::installXErrorHandler();
    ::testing::InitGoogleTest (&argc, argv);
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: quarn_vst3_host <bundle.vst3>\n");
        return 2;
    }
    bundlePath = juce::String::fromUTF8 (argv[1]);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
