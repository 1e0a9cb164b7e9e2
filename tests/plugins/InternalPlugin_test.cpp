/*
 * Exercises saved state, buses, plug-in description and default panel of the plug-in base class
 * through a subclass whose audio callbacks do nothing. layoutWith and rigLikeInfo supply the
 * parameters and identity of the instances. The state tests change values with setValue, take a
 * snapshot with stateOf and load it into another instance, or compare snapshots from before and
 * after a load that has to be rejected.
 */
#include <gtest/gtest.h>

#include "plugins/InternalPlugin.h"
#include "plugins/ui/PanelEditor.h"

namespace quarn::plugins
{
namespace
{
// Gives floats + 1 parameters: "p0", "p1" and so on, with range 0 to 10 and default 5, then the
// switch "on" as the last one. The state and panel tests depend on this number and order.
juce::AudioProcessorValueTreeState::ParameterLayout layoutWith (int floats)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < floats; ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("p" + juce::String (i), 1),
                                                                "P" + juce::String (i),
                                                                juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("on", 1), "On", false));
    return layout;
}

class TestPlugin final : public InternalPlugin
{
public:
    explicit TestPlugin (Info info, int floats = 2) : InternalPlugin (info, layoutWith (floats)) {}
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

InternalPlugin::Info rigLikeInfo()
{
    // Fields not set here keep their defaults, which the bus test expects to mean one input bus,
    // one output bus and no MIDI.
    InternalPlugin::Info info;
    info.name = "Quarn Rig";
    info.category = "Gitarre";
    info.uid = 0x516e1001;
    return info;
}

juce::MemoryBlock stateOf (InternalPlugin& plugin)
{
    // MemoryBlock compares by content, so two snapshots are equal only if the saved bytes are
    // identical.
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

void setValue (InternalPlugin& plugin, const juce::String& id, float plain)
{
    // The id must exist, as the pointer is used unchecked. The host-side setter takes a normalised
    // value, so a plain 7.5 in the range 0 to 10 is passed on as 0.75.
    auto* p = plugin.valueTreeState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

TEST (InternalPlugin, StateRoundTripsParametersAndRootProperties)
{
    TestPlugin a (rigLikeInfo());
    setValue (a, "p0", 7.5f);
    // These properties sit on the root of the state tree and belong to no parameter. The second
    // one shows that even a key the plug-in does not know survives saving and loading.
    a.valueTreeState().state.setProperty ("stomps", "gate,delay", nullptr);
    a.valueTreeState().state.setProperty ("futureKey", "kept", nullptr);
    const auto saved = stateOf (a);

    // The second instance starts at the default 5, so reading 7.5 below proves that the value came
    // from the loaded state.
    TestPlugin b (rigLikeInfo());
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (b.rawParameterValue ("p0")->load(), 7.5f);
    EXPECT_EQ (b.valueTreeState().state.getProperty ("stomps").toString(), "gate,delay");
    EXPECT_EQ (b.valueTreeState().state.getProperty ("futureKey").toString(), "kept");

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // The three children are p0, p1 and "on". The two root properties are stored as attributes of
    // the root and add no child.
    EXPECT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAM");
}

TEST (InternalPlugin, ForeignGarbageOrTruncatedStateChangesNothing)
{
    TestPlugin plugin (rigLikeInfo());
    // Both the parameter and the root property are moved away from their initial state, so a reset
    // or a partial load would show up in the snapshot.
    setValue (plugin, "p1", 2.0f);
    plugin.valueTreeState().state.setProperty ("post", "reverb", nullptr);
    const auto before = stateOf (plugin);

    // Well-formed XML in the same binary wrapping, which even names the existing p1. Its root tag
    // is not "PARAMETERS", so nothing may be taken from it.
    juce::XmlElement foreign ("OTHER_PLUGIN");
    foreign.createNewChildElement ("PARAM")->setAttribute ("id", "p1");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlock);

    // Half of a valid block still begins with the correct header, but its XML text breaks off.
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);
    const juce::String garbage ("definitely not a plug-in state");
    juce::MemoryBlock garbageBlock (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8());

    for (const auto* block : { &foreignBlock, &truncated, &garbageBlock })
    {
        plugin.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_EQ (stateOf (plugin), before);
    }
    plugin.setStateInformation (nullptr, 0);
    // The data is valid here and only the size is wrong, so this fails if the size is not checked
    // before the data is read.
    plugin.setStateInformation (before.getData(), -5);
    EXPECT_EQ (stateOf (plugin), before);
}

TEST (InternalPlugin, ParameterMissingFromStateKeepsItsValue)
{
    TestPlugin older (rigLikeInfo(), 1); // knows only p0 and "on"
    setValue (older, "p0", 9.0f);
    const auto saved = stateOf (older);

    TestPlugin newer (rigLikeInfo(), 2);
    // 3 differs from the default 5, which tells keeping the current value apart from falling back
    // to the default.
    setValue (newer, "p1", 3.0f);
    newer.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (newer.rawParameterValue ("p0")->load(), 9.0f);
    EXPECT_FLOAT_EQ (newer.rawParameterValue ("p1")->load(), 3.0f);
    // An unknown id gives null, so callers with an uncertain id must check the pointer before
    // loading from it.
    EXPECT_EQ (newer.rawParameterValue ("nope"), nullptr);
}

// A damaged project: values that are not finite numbers keep the parameter's
// current value; the other values of the state are restored.
TEST (InternalPlugin, NonFiniteValuesInAStateKeepTheCurrentValue)
{
    // "1e999" is written like an ordinary number but lies beyond the range of a double, so a check
    // for the words "nan" and "inf" alone would miss it.
    for (const char* bad : { "nan", "inf", "-inf", "1e999" })
    {
        SCOPED_TRACE (bad);
        TestPlugin plugin (rigLikeInfo());
        // Set to 4 so that a reset to the default 5 would fail the test as well.
        setValue (plugin, "p0", 4.0f);
        juce::XmlElement xml ("PARAMETERS");
        auto* p0 = xml.createNewChildElement ("PARAM");
        p0->setAttribute ("id", "p0");
        p0->setAttribute ("value", bad);
        // Placed after the damaged entry, so a loader that gave up at the first bad value would
        // leave p1 at 5.
        auto* p1 = xml.createNewChildElement ("PARAM");
        p1->setAttribute ("id", "p1");
        p1->setAttribute ("value", "8");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);

        plugin.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (plugin.rawParameterValue ("p0")->load(), 4.0f);
        EXPECT_FLOAT_EQ (plugin.rawParameterValue ("p1")->load(), 8.0f);
    }
}

TEST (InternalPlugin, BusesAndLayouts)
{
    TestPlugin rig (rigLikeInfo());
    ASSERT_EQ (rig.getBusCount (true), 1);
    ASSERT_EQ (rig.getBusCount (false), 1);
    EXPECT_EQ (rig.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (rig.getBus (false, 0)->getName(), "Output");
    EXPECT_FALSE (rig.acceptsMidi());
    EXPECT_FALSE (rig.producesMidi());

    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    EXPECT_TRUE (rig.isBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (rig.isBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (rig.isBusesLayoutSupported (layout (stereo, mono)));
    // A layout without buses is rejected too; the main input and output have to be present.
    EXPECT_FALSE (rig.isBusesLayoutSupported ({}));

    auto info = rigLikeInfo();
    // Bus names count channels from 1: output index 1 covers channels 3 and 4, and index 2 covers
    // 5 and 6.
    info.outputPairs = 3;
    info.hasSidechain = true;
    TestPlugin wide (info);
    ASSERT_EQ (wide.getBusCount (false), 3);
    EXPECT_EQ (wide.getBus (false, 1)->getName(), "Out 3+4");
    EXPECT_EQ (wide.getBus (false, 2)->getName(), "Out 5+6");
    ASSERT_EQ (wide.getBusCount (true), 2);
    EXPECT_EQ (wide.getBus (true, 1)->getName(), "Sidechain");

    auto l = layout (stereo, stereo);
    // The sidechain may be switched off while the main buses stay stereo.
    l.inputBuses.add (juce::AudioChannelSet::disabled());
    l.outputBuses.add (stereo);
    l.outputBuses.add (mono);
    EXPECT_FALSE (wide.isBusesLayoutSupported (l));
    // Only the third output changes between the two checks, from mono to disabled. An extra output
    // may therefore be stereo or off, but not mono.
    l.outputBuses.getReference (2) = juce::AudioChannelSet::disabled();
    EXPECT_TRUE (wide.isBusesLayoutSupported (l));

    info.isInstrument = true;
    // The same info is reused, so the sidechain and the extra outputs have to be taken back before
    // the instrument is built.
    info.hasSidechain = false;
    info.outputPairs = 1;
    TestPlugin instrument (info);
    EXPECT_EQ (instrument.getBusCount (true), 0);
    EXPECT_TRUE (instrument.acceptsMidi());
}

TEST (InternalPlugin, SidechainBufferRefersToTheSecondBus)
{
    auto info = rigLikeInfo();
    info.hasSidechain = true;
    TestPlugin plugin (info);
    // With the sidechain active, the processing block carries the channels of both input buses: 2
    // main + 2 sidechain = 4.
    plugin.enableAllBuses();
    juce::AudioBuffer<float> block (4, 16);
    block.clear();
    // Channels 0 and 1 belong to the main input, so channel 2 of the block is channel 0 of the
    // sidechain.
    block.setSample (2, 3, 0.5f);
    auto side = plugin.sidechainBuffer (block);
    ASSERT_TRUE (side.has_value());
    EXPECT_EQ (side->getNumChannels(), 2);
    // Equal pointers show that the returned buffer refers into the block without copying samples.
    // It must not be used after the block is gone.
    EXPECT_EQ (side->getReadPointer (0), block.getReadPointer (2));
    EXPECT_FLOAT_EQ (side->getSample (0, 3), 0.5f);

    TestPlugin none (rigLikeInfo());
    juce::AudioBuffer<float> stereo (2, 16);
    // Without a sidechain bus the result is empty, so processing code has to test it before use.
    EXPECT_FALSE (none.sidechainBuffer (stereo).has_value());
}

TEST (InternalPlugin, PluginDescription)
{
    TestPlugin plugin (rigLikeInfo());
    juce::PluginDescription d;
    plugin.fillInPluginDescription (d);
    EXPECT_EQ (d.name, "Quarn Rig");
    EXPECT_EQ (d.descriptiveName, "Quarn Rig");
    EXPECT_EQ (d.pluginFormatName, "Quarn");
    EXPECT_EQ (d.category, "Gitarre");
    EXPECT_EQ (d.manufacturerName, "Quarn Audio Suite");
    EXPECT_EQ (d.version, "1.0");
    // juce::String writes the int in decimal, so the identifier reads "quarn:1366167553" and not
    // the hexadecimal form.
    EXPECT_EQ (d.fileOrIdentifier, "quarn:" + juce::String (0x516e1001));
    EXPECT_EQ (d.uniqueId, 0x516e1001);
    EXPECT_EQ (d.deprecatedUid, 0x516e1001);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.hasSharedContainer);
    EXPECT_EQ (plugin.getNumPrograms(), 1);
    EXPECT_EQ (plugin.getProgramName (0), "");
    EXPECT_EQ (plugin.getTailLengthSeconds(), 0.0);
}

TEST (InternalPlugin, DefaultPanelHoldsSixControlsPerSection)
{
    TestPlugin plugin (rigLikeInfo(), 12); // 13 parameters
    const auto panel = plugin.describe();
    EXPECT_EQ (panel.title, "Quarn Rig");
    // The 13 parameters are split in layout order into 6 + 6 + 1. The switch was added last and so
    // ends up alone in the third section.
    ASSERT_EQ (panel.sections.size(), 3u);
    EXPECT_EQ (panel.sections[0].controls.size(), 6u);
    EXPECT_EQ (panel.sections[1].controls.size(), 6u);
    EXPECT_EQ (panel.sections[2].controls.size(), 1u);
    EXPECT_EQ (panel.sections[0].title, "Parameters");
    EXPECT_EQ (panel.sections[0].controls[0].id, "p0");
    EXPECT_EQ (panel.sections[2].controls[0].id, "on");

    // The caller owns the editor. It is declared after the plug-in and therefore destroyed before
    // it, and the plug-in is told of the deletion while the pointer is still valid.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditor());
    ASSERT_NE (dynamic_cast<ui::PanelEditor*> (editor.get()), nullptr);
    plugin.editorBeingDeleted (editor.get());
}
} // namespace
} // namespace quarn::plugins
