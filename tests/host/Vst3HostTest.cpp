// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host does,
// and drives it: description, blocks of several sizes and rates, state round trip.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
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

// The host's state with the plug-in's own state changed by `edit`, framed as
// JUCE's VST3 hosting frames it.
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const std::function<void (juce::XmlElement&)>& edit)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};
    juce::MemoryBlock raw;
    if (! raw.fromBase64Encoding (component->getAllSubText()))
        return {};
    auto inner = juce::AudioProcessor::getXmlFromBinary (raw.getData(), (int) raw.getSize());
    if (inner == nullptr)
        return {};
    edit (*inner);

    // The wrapper's own data follows the framed XML: keep it.
    const auto framed = 9 + (size_t) static_cast<const juce::uint32*> (raw.getData())[1];
    juce::MemoryBlock newRaw;
    juce::AudioProcessor::copyXmlToBinary (*inner, newRaw);
    if (framed < raw.getSize())
        newRaw.append (static_cast<const char*> (raw.getData()) + framed, raw.getSize() - framed);
    component->deleteAllTextElements();
    component->addTextElement (newRaw.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*outer, result);
    return result;
}

/** A plug-in state with a factory preset record's parameters and properties
    written over it, as the rig builds its factory presets. */
void applyPresetRecord (juce::XmlElement& state, const juce::var& record)
{
    if (auto* parameters = record["parameters"].getDynamicObject())
        for (const auto& [name, value] : parameters->getProperties())
            if (auto* child = state.getChildByAttribute ("id", name.toString()))
                child->setAttribute ("value", (double) value);
    if (auto* properties = record["properties"].getDynamicObject())
        for (const auto& [name, value] : properties->getProperties())
            state.setAttribute (name, value.toString());
}

/** Names of the host's parameters whose normalised value is not a finite number
    within [0, 1]. */
juce::StringArray badNormalisedValues (juce::AudioPluginInstance& plugin)
{
    juce::StringArray bad;
    for (auto* parameter : plugin.getParameters())
    {
        const float v = parameter->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            bad.add (juce::String (parameter->getParameterIndex()) + " " + parameter->getName (64) + " = " + juce::String (v));
    }
    return bad;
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

TEST (Vst3Host, OpensTheRigEditorAndClosesItCleanly)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr) << bundlePath;
    auto& plugin = *loaded->instance;
    EXPECT_TRUE (plugin.hasEditor());
    plugin.prepareToPlay (48000.0, 256);

    // The host's window around the plug-in's view, sized as the view asks.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_GE (editor->getWidth(), 900) << round;
        EXPECT_GT (editor->getHeight(), 300) << round;
        (void) quarn::test::playSine (plugin, 48000.0, 256, 2048);
        plugin.editorBeingDeleted (editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    (void) quarn::test::playSine (plugin, 48000.0, 256, 2048);
    plugin.releaseResources();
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
// Hosts store, show and automate normalised values: every one is finite and
// within [0, 1] after instantiation, after a state round trip, after each factory
// preset and after the host set a choice of a single model to any value.
TEST (Vst3Host, EveryNormalisedValueIsFinite)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr);
    auto& plugin = *loaded->instance;
    EXPECT_EQ (badNormalisedValues (plugin).joinIntoString ("; "), "") << "after instantiation";

    juce::MemoryBlock defaults;
    plugin.getStateInformation (defaults);
    plugin.setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_EQ (badNormalisedValues (plugin).joinIntoString ("; "), "") << "after a state round trip";

    const juce::File presets (QUARN_PRESETS_DIR);
    const auto index = juce::JSON::parse (presets.getChildFile ("presets_index.json"));
    ASSERT_TRUE (index.isArray());
    ASSERT_GT (index.size(), 0);
    for (const auto& id : *index.getArray())
    {
        const auto record = juce::JSON::parse (presets.getChildFile ("presets_" + id.toString().replace ("-", "_") + ".json"));
        ASSERT_TRUE (record.isObject()) << id.toString();
        const auto state = withPluginState (defaults, [&] (juce::XmlElement& xml) { applyPresetRecord (xml, record); });
        ASSERT_GT (state.getSize(), 0u);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (badNormalisedValues (plugin).joinIntoString ("; "), "") << "after the preset " << id.toString();
    }

    // Every model choice, those with a single model among them, set by the host
    // to values between its steps, played, saved and restored.
    plugin.setStateInformation (defaults.getData(), (int) defaults.getSize());
    plugin.setPlayConfigDetails (2, 2, 48000.0, 256);
    plugin.prepareToPlay (48000.0, 256);
    int models = 0;
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == "Model")
        {
            parameter->setValueNotifyingHost ((float) (++models % 3) * 0.37f + 0.1f);
            EXPECT_TRUE (std::isfinite (parameter->getValue()));
        }
    EXPECT_GE (models, 14);
    (void) quarn::test::playSine (plugin, 48000.0, 256, 512);
    juce::MemoryBlock afterSetting;
    plugin.getStateInformation (afterSetting);
    plugin.setStateInformation (afterSetting.getData(), (int) afterSetting.getSize());
    EXPECT_EQ (badNormalisedValues (plugin).joinIntoString ("; "), "") << "after the host set every model";
    plugin.releaseResources();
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
