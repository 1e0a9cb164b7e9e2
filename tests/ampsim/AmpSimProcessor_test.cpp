#include <gtest/gtest.h>

#include <BinaryData.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/input/InputModule.h"
#include "ampsim/output/OutputModule.h"
#include "ampsim/cabs/CabTestRig.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "support/AllocationCounter.h"
#include "support/AudioThreadPlayer.h"
#include "support/CabinetReadiness.h"
#include "support/GuitarSignal.h"
#include "support/SinePlayer.h"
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
        const auto kind = device->info().kind;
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
    EXPECT_EQ (expectedBypass, 45);
    EXPECT_EQ (processor.rigChain().modules().size(), 54u);

    // Instance 0 in the pool's order; the second instance exists from the start.
    const juce::StringArray firstInstance { "input", "gate", "compressor", "wah", "overdrive", "distortion", "fuzz",
                                            "muff", "vintage-phaser", "tremolo", "vintage-comp", "vintage-chorus",
                                            "vintage-flanger", "vintage-delay", "vintage-octave", "vintage-vibe", "eq",
                                            "custom-pedal", "chorus", "phaser", "delay", "reverb", "amp", "cab", "output" };
    for (int i = 0; i < firstInstance.size(); ++i)
        EXPECT_EQ (ids[i], firstInstance[i]) << i;
    EXPECT_EQ (ids[firstInstance.size()], "gate2");
    EXPECT_EQ (processor.rigChain().findModule ("gate2")->info().name, "Gate B");
    EXPECT_NE (processor.rigChain().findModule ("amp2"), nullptr);
    EXPECT_NE (processor.rigChain().findModule ("cab2"), nullptr);
    EXPECT_EQ (processor.rigChain().findModule ("custom-pedal2"), nullptr);

    // Every parameter id is "device.name" and belongs to a device of the pool.
    for (auto* param : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        EXPECT_TRUE (ids.contains (id.upToFirstOccurrenceOf (".", false, false))) << id;
    }

    // The pool keeps its order: input first, then the devices of instance 0
    // ending in the output, those of instance 1, three mixers and four panners.
    const auto& devices = processor.rigChain().modules();
    ASSERT_GE (devices.size(), 11u);
    EXPECT_EQ (devices.front()->info().id, "input");
    EXPECT_EQ (devices[devices.size() - 7]->info().id, "mix");
    EXPECT_EQ (devices.back()->info().id, "pan4");
    const auto output = ids.indexOf ("output");
    ASSERT_GT (output, 0);
    for (int i = 1; i < (int) devices.size() - 7; ++i)
        EXPECT_EQ (devices[(size_t) i]->info().instance == 0, i <= output) << ids[i];

    // The amplifiers: "amp" of instance 0 (the processor's amplifier, with the rig's one
    // quality parameter) and "amp2"; the amplifier sits before the output.
    const auto amp = ids.indexOf ("amp");
    ASSERT_GT (amp, 0);
    EXPECT_EQ (processor.ampModule(), devices[(size_t) amp].get());
    EXPECT_EQ (devices[(size_t) amp]->info().kind, ModuleInfo::amplifier);
    EXPECT_LT (amp, output);
    EXPECT_GT (ids.indexOf ("amp2"), output);
    EXPECT_EQ (countParameters (processor, ".quality"), 1);
    EXPECT_NE (processor.valueTreeState().getParameter ("amp.quality"), nullptr);
    // The cabinet follows its amplifier and comes right before the output.
    EXPECT_EQ (ids.indexOf ("cab"), amp + 1);
    EXPECT_EQ (ids.indexOf ("cab"), output - 1);
    EXPECT_EQ (devices[devices.size() - 8]->info().id, "cab2");
    EXPECT_EQ (ids.indexOf ("cab2"), ids.indexOf ("amp2") + 1);
    EXPECT_EQ (static_cast<Module*> (&processor.inputModule()), processor.rigChain().findModule ("input"));
    EXPECT_NE (processor.outputModule(), nullptr);
}

TEST (AmpSimProcessor, EditableCircuitsAreFoundByDeviceId)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    EXPECT_NE (processor.editableCircuit ("amp"), nullptr);
    EXPECT_NE (processor.editableCircuit ("amp2"), nullptr);
    EXPECT_NE (processor.editableCircuit ("amp"), processor.editableCircuit ("amp2"));
    EXPECT_EQ (processor.editableCircuit ("gate"), nullptr); // a device without a circuit
    EXPECT_EQ (processor.editableCircuit ("no-such-device"), nullptr);
}

// Every amplifier learns the speaker loads of the cabinets it feeds, and every
// cabinet damps its speaker by the output impedance of the amplifier feeding it.
TEST (AmpSimProcessor, AmplifiersAndCabinetsAreLinkedByTheRouting)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    auto* amp = dynamic_cast<AmpModule*> (processor.rigChain().findModule ("amp"));
    auto* amp2 = dynamic_cast<AmpModule*> (processor.rigChain().findModule ("amp2"));
    auto* cab = dynamic_cast<CabModule*> (processor.rigChain().findModule ("cab"));
    auto* cab2 = dynamic_cast<CabModule*> (processor.rigChain().findModule ("cab2"));
    ASSERT_TRUE (amp != nullptr && amp2 != nullptr && cab != nullptr && cab2 != nullptr);
    EXPECT_EQ (processor.ampModule(), amp);
    EXPECT_EQ (processor.cabModule(), cab);

    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_EQ (processor.rigChain().ampFeedingCab (cab), amp);
    EXPECT_EQ (processor.rigChain().ampFeedingCab (cab2), nullptr);

    // The default row's amplifier got its cabinet's load once; the unused one none.
    EXPECT_EQ (amp->speakerLoadGenerationCount(), 1);
    EXPECT_EQ (amp2->speakerLoadGenerationCount(), 0);
    processor.prepareToPlay (48000.0, 256); // the same loads again change nothing
    EXPECT_EQ (amp->speakerLoadGenerationCount(), 1);

    const auto damping = [] (double ratio) { return std::round ((float) ratio * 20.0f) / 20.0f; };
    EXPECT_GT (amp->outputImpedanceRatio(), 0.0);
    EXPECT_FLOAT_EQ (cab->currentRenderSettings().ampDamping, damping (amp->outputImpedanceRatio()));
    EXPECT_FLOAT_EQ (cab2->currentRenderSettings().ampDamping, 0.0f); // no amplifier feeds it

    processor.valueTreeState().getParameter ("amp.bypass")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (cab->currentRenderSettings().ampDamping, 0.0f); // its amplifier is bypassed
    processor.releaseResources();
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

TEST (AmpSimProcessor, PedalCircuitDocumentHoldsThePedalBlocks)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    auto& pedal = processor.pedalCircuit();
    EXPECT_EQ (pedal.schemaId(), "quarn.pedal-circuit");
    EXPECT_EQ (pedal.nodeTypes().size(), 16u);

    // The builder starts from the first starting point, which compiles, with no undo history.
    EXPECT_EQ (pedal.getName(), pedalTemplateNames()[0]);
    EXPECT_TRUE (compilePedalGraph (pedal).ok);
    EXPECT_FALSE (processor.pedalCircuitUndoManager().canUndo());

    const auto drive = pedal.addNode ("opamp", {});
    ASSERT_TRUE (drive.isNotEmpty());
    EXPECT_EQ (pedal.parameter (drive, "railVolts"), 4.5); // an unset value reads the catalogue default
}

// Every key of every factory preset names a parameter of the rig.
TEST (AmpSimProcessor, FactoryPresetKeysNameParametersOfThePool)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    int size = 0;
    const char* indexData = BinaryData::getNamedResource ("presets_index_json", size);
    ASSERT_NE (indexData, nullptr);
    const auto index = juce::JSON::parse (juce::String::fromUTF8 (indexData, size));
    ASSERT_TRUE (index.isArray());
    for (const auto& id : *index.getArray())
    {
        const auto name = "presets_" + id.toString().replace ("-", "_") + "_json";
        const char* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << name;
        const auto record = juce::JSON::parse (juce::String::fromUTF8 (data, size));
        auto* parameters = record["parameters"].getDynamicObject();
        ASSERT_NE (parameters, nullptr) << name;
        for (const auto& entry : parameters->getProperties())
            EXPECT_NE (processor.valueTreeState().getParameter (entry.name.toString()), nullptr)
                << id.toString() << ": " << entry.name.toString();
    }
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

TEST (AmpSimProcessor, AmpBuilderStartsFromTheFirstFactoryChannel)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    const auto& doc = processor.ampCircuit();
    const auto first = ampCatalogue().front();

    EXPECT_EQ (&doc.nodeTypes(), &ampCircuitCatalogue());
    EXPECT_EQ (doc.getName(), first.name + " " + first.channels.front().name);
    EXPECT_FALSE (processor.ampCircuitUndoManager().canUndo());

    const auto compiled = compileAmpCircuit (doc);
    ASSERT_TRUE (compiled.ok) << compiled.error().message;
    EXPECT_EQ (compiled.value().channels.front().stages.size(), first.channels.front().stages.size());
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
    ASSERT_NE (processor.ampModule(), nullptr);
    EXPECT_GT (processor.ampModule()->latencySamples(), 0);
    EXPECT_GE (processor.getLatencySamples(), processor.outputModule()->latencySamples() + processor.ampModule()->latencySamples());

    // The default rig plays the sine: finite and audible.
    EXPECT_TRUE (test::letCabinetsSettle (processor, blockSize));
    constexpr int total = 94 * blockSize;
    const auto played = test::playSine (processor, 48000.0, blockSize, total);
    EXPECT_TRUE (played.finite);
    EXPECT_GT (test::rmsOfSecondHalf (played.output), 0.01);

    // With every device bypassed, the sine comes out at the output device's
    // gain (default -3 dB), delayed by the reported latency.
    for (const auto& device : processor.rigChain().modules())
        if (auto* bypass = processor.valueTreeState().getParameter (device->info().id + ".bypass"))
            bypass->setValueNotifyingHost (1.0f);
    const float outputGain = juce::Decibels::decibelsToGain (processor.rawParameterValue ("output.gain")->load());
    const auto bypassed = test::playSine (processor, 48000.0, blockSize, total);
    EXPECT_TRUE (bypassed.finite);
    // The input's DC blocker (25 Hz) is the only deviation from a pure delay.
    EXPECT_LT (test::delayedCopyErrorDb (bypassed, outputGain, processor.getLatencySamples()), -30.0);
    processor.releaseResources();
}

// A host may prepare and reset from its own thread while the message thread
// ticks (device updates, rebuilds after a latency change): they must not
// prepare devices at the same time.
TEST (AmpSimProcessorStress, HostThreadPreparesWhileTheMessageThreadTicks)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 6; ++i)
        {
            processor.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, i % 2 == 0 ? 256 : 512);
            processor.releaseResources();
        }
        done = true;
    });
    int ticks = 0;
    while (! done)
    {
        processor.rigChain().messageThreadTick();
        ++ticks;
    }
    host.join();
    processor.rigChain().messageThreadTick();
    EXPECT_GT (ticks, 0);
    ASSERT_NE (processor.rigChain().currentProgram(), nullptr);
    EXPECT_EQ (processor.rigChain().latencySamples(), processor.rigChain().currentProgram()->latencySamples);
}

/** What a saved state holds of the routing, the rows, the file properties and
    every parameter, in one comparable text. */
std::string stateSignature (const juce::MemoryBlock& blob)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return "no state";
    std::map<juce::String, juce::String> entries;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        entries[xml->getAttributeName (i)] = xml->getAttributeValue (i);
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        entries["param " + child->getStringAttribute ("id")] = juce::String ((float) child->getDoubleAttribute ("value"));
    juce::String text;
    for (const auto& [key, value] : entries)
        text << key << "=" << value << "\n";
    return text.toStdString();
}

std::string savedSignature (AmpSimProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return stateSignature (blob);
}

// A host may save from a thread of its own while the message thread loads
// presets and files and edits the routing: every state it saves is one that the
// rig was in between two of those edits, never a mixture.
TEST (AmpSimProcessorStress, HostThreadSavesWholeStatesWhileTheMessageThreadEditsThem)
{
    test::CleanSettings clean;
    test::TemporaryFolder folder;
    const auto responseA = test::writeResponseFile (folder.child ("a.wav"), { { 1.0f, 0.5f, 0.25f, 0.1f } });
    const auto responseB = test::writeResponseFile (folder.child ("b.wav"), { { 0.8f, -0.3f, 0.2f } });

    AmpSimProcessor processor;
    auto* cab = dynamic_cast<CabModule*> (processor.cabModule());
    ASSERT_NE (cab, nullptr);
    auto& presets = processor.presetManager();
    ASSERT_GE (presets.presets().size(), 4u);
    auto& chain = processor.rigChain();

    // The states the rig passes through, taken on the message thread.
    std::set<std::string> moments;
    auto recordMoment = [&]
    {
        juce::MemoryBlock blob;
        if (auto xml = processor.valueTreeState().copyState().createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        moments.insert (stateSignature (blob));
    };
    recordMoment();

    std::atomic<bool> editing { true };
    std::atomic<int> savesDuringEdits { 0 };
    std::vector<juce::MemoryBlock> saved;
    juce::WaitableEvent hostStarted;
    std::thread host ([&]
    {
        while (editing.load())
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            if (saved.empty() || ! (saved.back() == blob))
                saved.push_back (std::move (blob));
            ++savesDuringEdits;
            hostStarted.signal();
        }
    });
    hostStarted.wait (10000);

    auto parallelRouting = [&]
    {
        auto& doc = chain.routingDocument();
        RigChain::EditBatch batch (chain);
        const auto amp = chain.nodeOfDevice ("amp");
        const auto cabNode = chain.nodeOfDevice ("cab");
        const auto split = chain.addDeviceNode ("split", {});
        const auto delay = chain.addDeviceNode ("fx:delay", {});
        const auto mix = chain.addDeviceNode ("mix", {});
        for (auto& e : doc.edges())
            if (e.from == amp)
                doc.disconnect (e);
        doc.connect ({ amp, "out", split, "in" });
        doc.connect ({ split, "a", mix, "a" });
        doc.connect ({ split, "b", delay, "in" });
        doc.connect ({ delay, "out", mix, "b" });
        doc.connect ({ mix, "out", cabNode, "in" });
    };

    const int presetCount = (int) presets.presets().size();
    for (int round = 0; round < 6; ++round)
    {
        const std::function<void()> edits[] = {
            [&] { EXPECT_TRUE (presets.load ((round * 5) % presetCount)); },
            [&] { EXPECT_TRUE (cab->setImpulseResponseFile (0, round % 2 == 0 ? responseA : responseB)); },
            [&] { chain.setStomps (round % 2 == 0 ? juce::StringArray { "fuzz", "chorus" } : juce::StringArray { "wah" }); },
            [&] { parallelRouting(); },
            [&] { EXPECT_TRUE (cab->setImpulseResponseFile (1, round % 2 == 0 ? responseB : juce::File())); },
        };
        for (const auto& edit : edits)
        {
            edit();
            recordMoment();
            // The message thread goes idle between edits, as it does between a user's clicks.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }
    editing = false;
    host.join();

    EXPECT_GT (savesDuringEdits.load(), 30);
    EXPECT_GT (saved.size(), 10u) << "the host saved too few different states to test anything";

    test::CleanSettings freshSettings;
    AmpSimProcessor fresh;
    int inconsistent = 0;
    for (const auto& blob : saved)
    {
        fresh.setStateInformation (blob.getData(), (int) blob.getSize());
        if (moments.count (savedSignature (fresh)) == 0)
            ++inconsistent;
    }
    EXPECT_EQ (inconsistent, 0) << "of " << saved.size() << " states saved from the host thread";
}

} // namespace
} // namespace quarn::ampsim

namespace quarn::ampsim
{
namespace
{
TEST (AmpSimProcessor, DefaultRigPlaysThroughTheCabinetOnceItsResponsesAreRendered)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    auto* cab = dynamic_cast<CabModule*> (processor.cabModule());
    ASSERT_NE (cab, nullptr);

    // Silent from prepare until the render has reached the audio thread.
    const auto first = test::playSine (processor, 48000.0, blockSize, blockSize);
    EXPECT_EQ (test::rmsOfSecondHalf (first.output), 0.0);
    EXPECT_TRUE (test::letCabinetsSettle (processor, blockSize));
    EXPECT_TRUE (cab->responsesReady());

    const auto left = test::playSine (processor, 48000.0, blockSize, 40 * blockSize, 0);
    const auto right = test::playSine (processor, 48000.0, blockSize, 40 * blockSize, 1);
    EXPECT_TRUE (left.finite && right.finite);
    EXPECT_GT (test::rmsOfSecondHalf (left.output), 0.01);
    EXPECT_GT (test::rmsOfSecondHalf (right.output), 0.001);
    // The two microphones sit differently on the two sides.
    double difference = 0.0;
    for (std::size_t i = left.output.size() / 2; i < left.output.size(); ++i)
        difference = std::max (difference, (double) std::abs (left.output[i] - right.output[i]));
    EXPECT_GT (difference, 0.001);
    processor.releaseResources();
}

// A preset that brings a circuit pedal back into the rig with other knobs: the
// pedal's starting states for those knobs are ready once the preset has loaded, so
// the reset the audio thread gives it when it takes the new program restores them
// instead of solving the pedal's circuit there.
TEST (AmpSimProcessor, APedalAPresetBringsBackHasStartingStatesForItsKnobs)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    auto* overdrive = dynamic_cast<CircuitPedalModule*> (processor.rigChain().findModule ("overdrive"));
    ASSERT_NE (overdrive, nullptr);
    ASSERT_NE (overdrive->publishedRestartPoints(), nullptr);
    const auto preparedFor = overdrive->publishedRestartPoints()->controls;

    auto& presets = processor.presetManager();
    auto load = [&] (const juce::String& name)
    {
        for (int i = 0; i < (int) presets.presets().size(); ++i)
            if (presets.presets()[(size_t) i].name == name)
                return (bool) presets.load (i);
        return false;
    };
    ASSERT_TRUE (load ("Tweed Clean"));
    ASSERT_FALSE (processor.rigChain().stompIds().contains ("overdrive"));
    ASSERT_TRUE (load ("Blues Drive"));
    ASSERT_TRUE (processor.rigChain().stompIds().contains ("overdrive"));
    ASSERT_NE (overdrive->knobValues(), preparedFor);

    const auto* points = overdrive->publishedRestartPoints();
    ASSERT_NE (points, nullptr);
    EXPECT_EQ (points->controls, overdrive->knobValues());
}

// A host's audio thread plays on while the message thread switches the amplifier's
// model and quality, the cabinet, its room and the overdrive's model and loads a
// preset: every engine, response and program is built, handed over and freed off
// the audio thread, which neither allocates nor frees across all of it.
TEST (AmpSimProcessor, AudioThreadNeitherAllocatesNorFreesAcrossModelRoomAndPresetChanges)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    constexpr int blockSize = 64;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    ASSERT_TRUE (test::letCabinetsSettle (processor, blockSize));
    auto* amp = dynamic_cast<AmpModule*> (processor.ampModule());
    auto* cab = dynamic_cast<CabModule*> (processor.cabModule());
    auto* overdrive = dynamic_cast<CircuitPedalModule*> (processor.rigChain().findModule ("overdrive"));
    ASSERT_TRUE (amp != nullptr && cab != nullptr && overdrive != nullptr);

    test::AudioThreadPlayer audio (processor, blockSize, test::guitarPhrase (48000.0, 2.0), true);

    auto set = [&] (const juce::String& id, int index)
    {
        auto* p = processor.valueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    };
    // Runs the message loop until the change has played and what it replaced is freed.
    auto settle = [&] (const std::function<bool()>& arrived)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (! arrived() && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400); // fades end, ticks free
    };
    auto cabInstalled = [cab] { return cab->completedGeneration() == cab->requestedGeneration() && cab->installedGeneration() == cab->requestedGeneration(); };

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        std::function<bool()> arrived;
    };
    const std::vector<Change> changes {
        { "amplifier model", [&] { set ("amp.model", 1); }, [&] { return amp->engineModelIndex() == 1 && cabInstalled(); } },
        { "cabinet", [&] { set ("cab.model", 1); }, cabInstalled },
        { "room on", [&] { set ("cab.room", 2); }, [&] { return cabInstalled() && cab->roomPairReady(); } },
        { "other room", [&] { set ("cab.room", 3); }, cabInstalled },
        { "overdrive model", [&] { set ("overdrive.model", 1); }, [&] { return overdrive->playingRecordIndex() == 1; } },
        { "quality", [&] { set ("amp.quality", 0); }, [&] { return amp->currentQuality() == 0 && cabInstalled(); } },
        { "preset", [&] { EXPECT_TRUE (processor.presetManager().load (0).ok); }, [&] { return amp->engineModelIndex() == 0 && cabInstalled(); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.apply();
        settle (change.arrived);
        EXPECT_TRUE (change.arrived());
    }

    audio.stop();
    EXPECT_GT (audio.blocks(), 1000u);
    EXPECT_EQ (audio.uncleanBlocks(), 0u);
    EXPECT_EQ (audio.allocations(), 0u);
    EXPECT_EQ (audio.frees(), 0u);
    processor.releaseResources();
}
} // namespace
} // namespace quarn::ampsim
