/*
 * Checks what a device gets from the Module interface without doing anything itself: names and ids
 * for repeated instances, parameters filed under those ids, and neutral defaults. PlainDevice
 * overrides little more than it must, so what the tests see beyond that comes from the base class.
 * Its parameters go into a layout first, the state is built from that layout, and only then can
 * the device attach to it. The last test covers a panel control that fetches its text from a
 * function.
 */
#include <gtest/gtest.h>

#include "support/BareProcessor.h"

#include "ampsim/Module.h"

namespace quarn::ampsim
{
namespace
{
/** A device that only names itself and keeps the interface's defaults. */
class PlainDevice final : public Module
{
public:
    // The instance counts from zero and the visible number from one: type "delay" with instance 1
    // gets the id "delay2" and the name "Delay B".
    PlainDevice (const juce::String& typeId, const juce::String& name, int instance)
    {
        info_.id = makeInstanceId (typeId, instance);
        info_.type = typeId;
        info_.instance = instance;
        info_.name = makeInstanceName (name, instance);
        info_.kind = ModuleInfo::effect;
    }

    const ModuleInfo& info() const override { return info_; }

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override
    {
        layout.add (makeKnobParameter (info_.id, "time", "Time", 5.0f));
    }

    void attachParameters (juce::AudioProcessorValueTreeState& state) override
    {
        // The state owns the value, so the pointer is good for as long as the state lives. An
        // unknown id gives null.
        time = state.getRawParameterValue (info_.id + ".time");
    }

    void prepare (double, int) override {}
    void reset() override {}
    // Halving makes processed audio easy to tell from bypassed audio.
    void process (const juce::dsp::AudioBlock<float>& block) override { block.multiplyBy (0.5f); }
    plugins::ui::PanelDescription describe() override { return { info_.name, {} }; }

    // Null until attachParameters() has run.
    std::atomic<float>* time = nullptr;

private:
    ModuleInfo info_;
};

TEST (ModuleNaming, InstancesGetNumberedIdsAndLetteredNames)
{
    struct Case
    {
        const char* type;
        const char* name;
        int instance;
        const char* id;
        const char* displayName;
    };

    // Number and letter move together: instance 2 gives "mix3" and "Mixer C". A negative instance
    // is named like the first.
    const Case cases[] {
        { "delay", "Delay", 0, "delay", "Delay" },
        { "delay", "Delay", 1, "delay2", "Delay B" },
        { "gate", "Gate", 1, "gate2", "Gate B" },
        { "amp", "Amp", 1, "amp2", "Amp B" },
        { "mix", "Mixer", 2, "mix3", "Mixer C" },
        { "cab", "Cab", -1, "cab", "Cab" },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (makeInstanceId (c.type, c.instance), c.id);
        EXPECT_EQ (makeInstanceName (c.name, c.instance), c.displayName);
    }
}

TEST (ModuleNaming, ParametersOfASecondInstanceCarryItsId)
{
    PlainDevice delay2 ("delay", "Delay", 1);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    delay2.addParameters (layout);
    // The bypass parameter is not part of what the device adds, so it is put into the layout
    // separately.
    layout.add (makeBypassParameter (delay2.info()));

    test::BareProcessor processor;

    // The layout is moved in here; parameters have to be added before this line, and the device
    // can attach only after it.
    juce::AudioProcessorValueTreeState state (processor, nullptr, "PARAMETERS", std::move (layout));
    delay2.attachParameters (state);

    ASSERT_NE (delay2.time, nullptr);
    EXPECT_FLOAT_EQ (delay2.time->load(), 5.0f);

    auto* bypass = state.getParameter ("delay2.bypass");
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Delay B bypass");
    EXPECT_FLOAT_EQ (bypass->getValue(), 0.0f);
    // The plain id stays free for a first instance.
    EXPECT_EQ (state.getParameter ("delay.time"), nullptr);
}

TEST (ModuleDefaults, BypassedProcessingLeavesTheSignalAndOtherDefaultsAreNeutral)
{
    PlainDevice device ("delay", "Delay", 0);
    juce::AudioBuffer<float> buffer (1, 8);

    for (int i = 0; i < 8; ++i)
        buffer.setSample (0, i, (float) i);

    juce::dsp::AudioBlock<float> block (buffer);
    device.processBypassed (block);

    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), (float) i);

    // The block refers to the buffer's own memory, so the result is read from there: sample 4 goes
    // from 4 to 2.
    device.process (block);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 4), 2.0f);

    EXPECT_EQ (device.latencySamples(), 0);
    EXPECT_TRUE (device.statusText().isEmpty());
    EXPECT_TRUE (device.faceAsset().isEmpty());
    // These two defaults have no result to compare; they just have to be callable.
    device.messageThreadUpdate();
    device.setNonRealtime (true);
    EXPECT_EQ (device.info().typeId(), "delay");

    // With the type left unset, typeId() falls back to the id.
    ModuleInfo single;
    single.id = "custom-pedal";
    EXPECT_EQ (single.typeId(), "custom-pedal");
}
TEST (ModulePanels, CustomControlIsAStatusTextPollingItsSource)
{
    int calls = 0;
    auto control = plugins::ui::PanelDescription::Control::custom ([&calls] { return juce::String (++calls); });
    EXPECT_EQ (control.kind, plugins::ui::ControlKind::statusText);
    ASSERT_TRUE (control.text != nullptr);
    // The text "1" shows that this is the first call: building the control did not poll the
    // source.
    EXPECT_EQ (control.text(), "1");
    EXPECT_TRUE (control.id.isEmpty() && control.label.isEmpty());
}
} // namespace
} // namespace quarn::ampsim
