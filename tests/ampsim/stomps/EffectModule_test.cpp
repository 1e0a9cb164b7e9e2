/*
 * Runs the common effect frame through a tiny echo device, covering naming, translation, parameter
 * attachment, the standard panel and bypass. The device adds its knobs to a layout, then looks up
 * their raw values, which its audio code reads once per block. ParameterHost takes pointers to the
 * devices and leaves them attached, so a test builds its devices first and the host after them.
 * The current translation is shared by the whole program, which is why the German test installs
 * its tables through a guard object.
 */
#include "ampsim/stomps/EffectModule.h"
#include "common/Language.h"

#include "support/ParameterHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::ampsim
{
namespace
{
/** A small echo built on the frame, as the effect devices are. */
class EchoDevice final : public EffectModule
{
public:
    // The type can be passed in, so this one class can be built as each of the effect types in the
    // naming test.
    explicit EchoDevice (int instance, const EffectType& type = effectTypes::delay) : EffectModule (type, instance) {}

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override
    {
        // The default of 5 differs from the fallback of 3 in timeValue(), so a test can tell an
        // attached parameter from an unattached one.
        layout.add (makeKnobParameter (deviceId(), "time", TRANS ("Time"), 5.0f));
        layout.add (makeKnobParameter (deviceId(), "mix", TRANS ("Mix"), 10.0f));
    }

    void attachParameters (juce::AudioProcessorValueTreeState& state) override
    {
        time = findRawValue (state, "time");
        mix = findRawValue (state, "mix");
    }

    void prepare (double, int) override { reset(); }
    // Only the samples are cleared. The write position may stay where it is, because a ring full
    // of zeros reads the same from any slot.
    void reset() override { std::fill (std::begin (line), std::end (line), 0.0f); }

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        // The added 1 keeps the delay above 0. A delay of 0 would read the slot about to be
        // overwritten, which holds a sample 16 steps old.
        const int delay = 1 + (int) readRaw (time, 3.0f);
        const float wet = readRaw (mix, 10.0f) * 0.1f;
        auto* x = block.getChannelPointer (0);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            // Adding 16 keeps the index from going negative: position 4 with a delay of 6 reads
            // slot 14. The line stores the dry input, so each sample echoes once.
            const float echo = line[(pos + 16 - delay) % 16];
            line[pos] = x[i];
            pos = (pos + 1) % 16;
            x[i] += wet * echo;
        }
    }

    plugins::ui::PanelDescription describe() override { return standardPanel ({ "time", "mix" }, [] { return -3.5f; }); }

    float timeValue() const { return readRaw (time, 3.0f); }

private:
    std::atomic<float>* time = nullptr;
    std::atomic<float>* mix = nullptr;
    float line[16] {};
    int pos = 0;
};

struct GermanTables
{
    GermanTables()
    {
        products::installTranslations (products::Language::german, products::productTranslations ({ products::rigProductTable() }));
    }
    // Runs even when a failed assertion leaves the test early, so later tests do not see German
    // names.
    ~GermanTables() { products::installTranslations (products::Language::english, {}); }
};

TEST (EffectFrame, InstancesOfTheSixTypesAreNamedAndDescribed)
{
    struct Case { const EffectType& type; int instance; const char* id; const char* name; bool stereo; };
    // Instances count from 0. The first has the bare id and name; instance 1 gets a 2 on its id
    // and a B on its name.
    const Case cases[] = {
        { effectTypes::compressor, 0, "compressor", "Compressor", false },
        { effectTypes::compressor, 1, "compressor2", "Compressor B", false },
        { effectTypes::gate, 1, "gate2", "Gate B", false },
        { effectTypes::wah, 0, "wah", "Wah", false },
        { effectTypes::eq, 1, "eq2", "EQ B", true },
        { effectTypes::delay, 0, "delay", "Delay", true },
        { effectTypes::delay, 1, "delay2", "Delay B", true },
        { effectTypes::reverb, 1, "reverb2", "Reverb B", true },
    };
    for (const auto& c : cases)
    {
        EchoDevice device (c.instance, c.type);
        const auto& info = device.info();
        EXPECT_EQ (info.id, c.id);
        EXPECT_EQ (info.type, c.type.typeId);
        EXPECT_EQ (info.instance, c.instance);
        EXPECT_EQ (info.name, c.name);
        EXPECT_EQ (info.description, c.type.description);
        EXPECT_EQ (info.kind, ModuleInfo::effect);
        EXPECT_EQ (info.stereo, c.stereo) << c.id;
        EXPECT_EQ (device.parameterIdOf ("time"), juce::String (c.id) + ".time");
        EXPECT_EQ (device.latencySamples(), 0);
        EXPECT_TRUE (device.faceAsset().isEmpty());
    }
}

TEST (EffectFrame, IdsDoNotDependOnTheLanguageButNamesAreTranslated)
{
    // Declared before the devices, so the tables are in place when they are built and are removed
    // only after they are gone.
    GermanTables german;
    EchoDevice gate2 (1, effectTypes::gate);
    EchoDevice reverb (0, effectTypes::reverb);
    EXPECT_EQ (gate2.info().id, "gate2");
    EXPECT_EQ (gate2.parameterIdOf ("threshold"), "gate2.threshold");
    // Only the base word is translated; the instance letter is appended to the result.
    EXPECT_EQ (gate2.info().name, TRANS ("Gate") + " B");
    EXPECT_EQ (reverb.info().name, "Hall");
    EXPECT_EQ (reverb.info().description, "Hall: Raum oder Feder");
    EXPECT_EQ (reverb.describe().sections[0].title, "Hall");
}

TEST (EffectFrame, ParametersAttachByFullIdAndFallBackWhileUnattached)
{
    EchoDevice delay (0), delay2 (1);
    EXPECT_FLOAT_EQ (delay2.timeValue(), 3.0f); // the unattached value
    test::ParameterHost host ({ &delay, &delay2 });
    EXPECT_NE (host.parameters().getParameter ("delay.time"), nullptr);
    EXPECT_NE (host.parameters().getParameter ("delay2.time"), nullptr);
    EXPECT_FLOAT_EQ (delay2.timeValue(), 5.0f);
    // Only the second instance moves. The first must keep its default, which shows that the id
    // prefix separates them.
    host.set ("delay2.time", 7.0f);
    EXPECT_FLOAT_EQ (delay2.timeValue(), 7.0f);
    EXPECT_FLOAT_EQ (delay.timeValue(), 5.0f);
}

TEST (EffectFrame, StandardPanelListsTheParametersAndTheMeter)
{
    EchoDevice delay2 (1);
    const auto panel = delay2.describe();
    EXPECT_EQ (panel.title, "Delay B");
    ASSERT_EQ (panel.sections.size(), 1u);
    const auto& s = panel.sections[0];
    // The instance letter belongs to the panel title; the section carries the type name alone.
    EXPECT_EQ (s.title, "Delay");
    EXPECT_FALSE (s.makeComponent);
    ASSERT_EQ (s.controls.size(), 3u);
    const char* ids[] = { "delay2.time", "delay2.mix" };
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (s.controls[(size_t) i].kind, plugins::ui::ControlKind::parameter);
        EXPECT_EQ (s.controls[(size_t) i].id, ids[i]);
        EXPECT_TRUE (s.controls[(size_t) i].label.isEmpty());
        EXPECT_TRUE (s.controls[(size_t) i].help.isEmpty());
    }
    EXPECT_EQ (s.controls[2].kind, plugins::ui::ControlKind::reductionMeter);
    EXPECT_EQ (s.controls[2].label, "GR");
    // An empty callback has to stop the test here, since the next check calls it.
    ASSERT_TRUE (s.controls[2].level);
    EXPECT_FLOAT_EQ (s.controls[2].level(), -3.5f);

    MeterValue meter;
    EXPECT_EQ (meter.get(), 0.0f);
    meter.set (-6.0f);
    EXPECT_EQ (meter.get(), -6.0f);
}

TEST (EffectFrame, BypassPassesTheSignalAndKeepsTheDeviceState)
{
    EchoDevice delay (0);
    test::ParameterHost host ({ &delay });
    delay.prepare (48000.0, 16);

    // An impulse enters the echo line; the next blocks are bypassed.
    std::vector<float> samples (4, 0.0f);
    samples[0] = 1.0f;
    float* channels[] = { samples.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, 4);
    delay.process (block);

    std::vector<float> passing { 0.1f, 0.2f, 0.3f };
    float* passChannels[] = { passing.data() };
    delay.processBypassed (juce::dsp::AudioBlock<float> (passChannels, 1, 3));
    EXPECT_EQ (passing, (std::vector<float> { 0.1f, 0.2f, 0.3f }));

    // Switched back on, the echo that was in the line when it was bypassed plays:
    // time 5 gives a delay of 6 samples, 4 + 2 after the impulse.
    std::vector<float> after (4, 0.0f);
    float* afterChannels[] = { after.data() };
    delay.process (juce::dsp::AudioBlock<float> (afterChannels, 1, 4));
    // Bypass does not advance the write position, so it is still 4 here. At the third sample it is
    // 6 and reads slot 0, where the impulse was stored; mix 10 gives a wet gain of 1.
    EXPECT_EQ (after, (std::vector<float> { 0.0f, 0.0f, 1.0f, 0.0f }));
}
} // namespace
} // namespace quarn::ampsim
