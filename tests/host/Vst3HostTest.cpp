// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host does,
// and drives it: description, blocks of several sizes and rates, state round trip.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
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

/** Whether two plug-in states hold the same rig: the routing compared as the
    document it is, since the rig writes it out again in its own layout once it
    has loaded it. */
bool sameRig (const juce::XmlElement& a, const juce::XmlElement& b)
{
    auto normalised = [] (const juce::XmlElement& state)
    {
        auto copy = std::make_unique<juce::XmlElement> (state);
        if (copy->hasAttribute ("routing"))
            copy->setAttribute ("routing", juce::JSON::toString (juce::JSON::parse (copy->getStringAttribute ("routing")), true));
        return copy;
    };
    return normalised (a)->isEquivalentTo (normalised (b).get(), false);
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

/** Plays a 1 kHz sine through the plug-in in chunks, dispatching the host's
    messages between them, until the left output of a chunk is audible: the
    cabinets' responses are rendered and playing. False after the timeout. */
bool playUntilAudible (juce::AudioPluginInstance& plugin, double rate, int block, double timeoutSeconds = 60.0)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + 1000.0 * timeoutSeconds;
    const int chunk = std::max (block, (int) (0.05 * rate) / block * block);
    do
    {
        const auto played = quarn::test::playSine (plugin, rate, block, chunk, 0);
        if (played.finite && quarn::test::rmsOfSecondHalf (played.output) > 0.01)
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    } while (juce::Time::getMillisecondCounterHiRes() < until);
    return false;
}

/** Dispatches the host's messages until the latency the plug-in reports has not
    changed for a tenth of a second and holds at least `minimum` samples: a plug-in
    announces a new latency through messages. */
int reportedLatency (juce::AudioPluginInstance& plugin, int minimum, double timeoutSeconds = 30.0)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + 1000.0 * timeoutSeconds;
    int latency = plugin.getLatencySamples(), steady = 0;
    while (steady < 20 && juce::Time::getMillisecondCounterHiRes() < until)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const int now = plugin.getLatencySamples();
        steady = now == latency && now >= minimum ? steady + 1 : 0;
        latency = now;
    }
    return latency;
}

/** The host's parameter of one of the plug-in's parameter ids: JUCE's VST3 wrapper
    numbers them by the id's hash. */
juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto number = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == number)
                return parameter;
    return nullptr;
}

void setBypassOfEveryDevice (juce::AudioPluginInstance& plugin, float value)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter() && parameter->getName (100).endsWith (" bypass"))
            parameter->setValueNotifyingHost (value);
}

// At every rate and block size the default rig becomes audible once its cabinet's
// responses are rendered, stays finite on full-scale noise, and reports the latency
// that it plays with: with every device bypassed, the sine comes out at the output
// gain of -3 dB, delayed by the reported latency.
TEST (Vst3Host, PlaysAudiblyWithItsLatencyAtEveryRateAndSize)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded, nullptr);
    auto& plugin = *loaded->instance;

    juce::Random random (1234);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int size : { 1, 64, 512, 4096 })
        {
            const auto where = juce::String (rate) + " Hz, blocks of " + juce::String (size);
            plugin.releaseResources();
            setBypassOfEveryDevice (plugin, 0.0f);
            plugin.setPlayConfigDetails (2, 2, rate, size);
            plugin.prepareToPlay (rate, size);
            ASSERT_TRUE (playUntilAudible (plugin, rate, size)) << where;

            juce::AudioBuffer<float> buffer (2, size);
            juce::MidiBuffer midi;
            const int noiseBlocks = std::max (4, 8192 / size);
            for (int block = 0; block < noiseBlocks; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                plugin.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << where;
            }

            // The output device's look-ahead limiter alone holds 2 ms.
            const int latency = reportedLatency (plugin, (int) std::floor (0.002 * rate));
            EXPECT_GE (latency, (int) std::floor (0.002 * rate)) << where;
            setBypassOfEveryDevice (plugin, 1.0f);
            const int total = std::max (4 * latency, (int) (0.1 * rate)) / size * size + 2 * size;
            const auto through = quarn::test::playSine (plugin, rate, size, total, 1);
            EXPECT_TRUE (through.finite) << where;
            EXPECT_LT (quarn::test::delayedCopyErrorDb (through, std::pow (10.0f, -3.0f / 20.0f), latency), -30.0) << where;
        }
    }
    setBypassOfEveryDevice (plugin, 0.0f);
    plugin.releaseResources();
}

// A rig built through the host (parameters, a new order of stomp boxes on a
// parallel routing of both amplifiers and cabinets, a user response file) saves,
// restores into a fresh instance as the same state, and plays the same audio,
// sample for sample, once both instances' cabinets play.
TEST (Vst3Host, StateRoundTripsARigBuiltThroughTheHost)
{
    auto original = loadPlugin();
    ASSERT_NE (original, nullptr);
    auto& a = *original->instance;

    const struct { const char* id; float normalised; } settings[] = {
        { "amp.gain", 0.73f }, { "amp.bass", 0.2f }, { "amp2.model", 0.4f }, { "amp2.gain", 0.35f },
        { "cab.model", 0.6f }, { "fuzz.bypass", 0.0f }, { "compressor.bypass", 0.0f }, { "output.gain", 0.45f },
    };
    for (const auto& setting : settings)
    {
        auto* parameter = hostParameter (a, setting.id);
        ASSERT_NE (parameter, nullptr) << setting.id;
        parameter->setValueNotifyingHost (setting.normalised);
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quarn-host-ir", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto response = folder.getChildFile ("room.wav");
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (response);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> samples (1, 2000);
        juce::Random noise (3);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (0, i, (noise.nextFloat() - 0.5f) * std::exp (-(float) i / 300.0f));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

    // Fuzz and compressor, then a split into both amplifiers and cabinets, mixed.
    const juce::String parallel = R"({"schema":"quarn-rig-routing","version":1,"id":"5b0d6a52-8f0e-4c59-9a53-2f1e3c7d9e41","name":"Untitled","nextId":15,"nodes":[)"
        R"({"id":"n1","type":"input","name":"Input","x":40.0,"y":40.0,"parameters":{"instance":0.0}},)"
        R"({"id":"n6","type":"amp","name":"Amp","x":870.0,"y":40.0,"parameters":{"instance":0.0}},)"
        R"({"id":"n7","type":"cab","name":"Cab","x":1036.0,"y":40.0,"parameters":{"instance":0.0}},)"
        R"({"id":"n8","type":"output","name":"Output","x":1202.0,"y":40.0,"parameters":{"instance":0.0}},)"
        R"({"id":"n9","type":"fx:fuzz","name":"Fuzz","x":200.0,"y":40.0,"parameters":{"instance":0.0}},)"
        R"({"id":"n10","type":"fx:compressor","name":"Compressor","x":360.0,"y":40.0,"parameters":{"instance":0.0}},)"
        R"({"id":"n11","type":"split","name":"Split","x":520.0,"y":40.0,"parameters":{}},)"
        R"({"id":"n12","type":"amp","name":"Amp B","x":870.0,"y":170.0,"parameters":{"instance":1.0}},)"
        R"({"id":"n13","type":"cab","name":"Cab B","x":1036.0,"y":170.0,"parameters":{"instance":1.0}},)"
        R"({"id":"n14","type":"mix","name":"Mixer","x":1100.0,"y":40.0,"parameters":{"instance":0.0}}],"edges":[)"
        R"({"from":"n1","fromPort":"out","to":"n9","toPort":"in"},{"from":"n9","fromPort":"out","to":"n10","toPort":"in"},)"
        R"({"from":"n10","fromPort":"out","to":"n11","toPort":"in"},{"from":"n11","fromPort":"a","to":"n6","toPort":"in"},)"
        R"({"from":"n6","fromPort":"out","to":"n7","toPort":"in"},{"from":"n11","fromPort":"b","to":"n12","toPort":"in"},)"
        R"({"from":"n12","fromPort":"out","to":"n13","toPort":"in"},{"from":"n7","fromPort":"out","to":"n14","toPort":"a"},)"
        R"({"from":"n13","fromPort":"out","to":"n14","toPort":"b"},{"from":"n14","fromPort":"out","to":"n8","toPort":"in"}]})";

    // A host hands parameter changes over with the blocks it plays.
    a.setPlayConfigDetails (2, 2, 48000.0, 256);
    a.prepareToPlay (48000.0, 256);
    (void) quarn::test::playSine (a, 48000.0, 256, 256);
    a.releaseResources();

    juce::MemoryBlock withParameters;
    a.getStateInformation (withParameters);
    const auto built = withPluginState (withParameters, [&] (juce::XmlElement& xml)
    {
        xml.setAttribute ("routing", parallel);
        xml.setAttribute ("cab.irFile1", response.getFullPathName());
    });
    ASSERT_GT (built.getSize(), 0u);
    a.setStateInformation (built.getData(), (int) built.getSize());
    juce::MemoryBlock saved;
    a.getStateInformation (saved);
    const auto savedXml = pluginStateXml (saved);
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getStringAttribute ("cab.irFile1"), response.getFullPathName());
    EXPECT_TRUE (juce::JSON::parse (savedXml->getStringAttribute ("routing")).getProperty ("nodes", {}).size() == 10);
    const auto* gain = savedXml->getChildByAttribute ("id", "amp.gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_NEAR (gain->getDoubleAttribute ("value"), 7.3, 0.05);

    auto restored = loadPlugin();
    ASSERT_NE (restored, nullptr);
    auto& b = *restored->instance;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    b.getStateInformation (again);
    const auto againXml = pluginStateXml (again);
    ASSERT_NE (againXml, nullptr);
    EXPECT_TRUE (sameRig (*savedXml, *againXml));

    // Both from their preparation, on the same input: once both cabinets play,
    // their outputs are the same, sample for sample.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (auto* plugin : { &a, &b })
    {
        plugin->setPlayConfigDetails (2, 2, rate, block);
        plugin->prepareToPlay (rate, block);
    }
    juce::AudioBuffer<float> bufferA (2, block), bufferB (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    int identicalBlocks = 0, blocks = 0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    bool audible = false;
    while (identicalBlocks < 400 && juce::Time::getMillisecondCounterHiRes() < until)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto x = (float) (0.2 * std::sin (phase) * (0.6 + 0.4 * std::sin (phase / 97.0)));
            phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / rate;
            for (int ch = 0; ch < 2; ++ch)
            {
                bufferA.setSample (ch, i, x);
                bufferB.setSample (ch, i, x);
            }
        }
        a.processBlock (bufferA, midi);
        b.processBlock (bufferB, midi);
        bool same = true, loud = false;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                same = same && bufferA.getSample (ch, i) == bufferB.getSample (ch, i);
                loud = loud || std::abs (bufferA.getSample (ch, i)) > 0.01f;
            }
        audible = audible || loud;
        identicalBlocks = same && audible ? identicalBlocks + 1 : 0;
        if (++blocks % 8 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    EXPECT_TRUE (audible);
    EXPECT_EQ (identicalBlocks, 400) << "after " << blocks << " blocks";
    a.releaseResources();
    b.releaseResources();

    // Garbage must not harm the state.
    juce::MemoryBlock beforeGarbage, afterGarbage;
    b.getStateInformation (beforeGarbage);
    const char garbage[] = "not a state at all";
    b.setStateInformation (garbage, (int) sizeof (garbage));
    b.getStateInformation (afterGarbage);
    auto xmlBefore = pluginStateXml (beforeGarbage), xmlAfter = pluginStateXml (afterGarbage);
    ASSERT_NE (xmlBefore, nullptr);
    ASSERT_NE (xmlAfter, nullptr);
    EXPECT_TRUE (sameRig (*xmlBefore, *xmlAfter));
    folder.deleteRecursively();
}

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
