/*
 * Checks the helpers that create a plug-in's parameters: how ids are formed, which ranges and
 * defaults result and how values snap. The parameters are tested on their own, without a
 * processor. Plain values are normalised with convertTo0to1 before they are set, then read back
 * with get, so the range's limits and steps apply on the way.
 */
#include <gtest/gtest.h>

#include "plugins/ParameterFactories.h"

namespace quarn::plugins
{
namespace
{
TEST (ParameterFactories, IdsAreDeviceDotNameWithVersionHintOne)
{
    struct Case
    {
        // The common base class lets one table hold float, choice and bool parameters, and it
        // offers all that the loop reads.
        std::unique_ptr<juce::RangedAudioParameter> parameter;
        const char* id;
        const char* name;
    };

    Case cases[] {
        { makeKnobParameter ("amp", "gain", "Gain", 5.0f), "amp.gain", "Gain" },
        { makeFloatParameter ("gate2", "threshold", "Threshold", { -80.0f, -10.0f, 0.5f, 1.0f }, -50.0f, "dB"), "gate2.threshold", "Threshold" },
        { makeChoiceParameter ("amp", "quality", "Quality", { "Eco", "Standard", "High", "Render" }, 1), "amp.quality", "Quality" },
        { makeBoolParameter ("delay2", "sync", "Sync", true), "delay2.sync", "Sync" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (c.parameter->getParameterID(), c.id);
        // The argument is a maximum length, large enough here that no name is shortened.
        EXPECT_EQ (c.parameter->getName (100), c.name);
        EXPECT_EQ (c.parameter->getVersionHint(), 1);
    }
}

TEST (ParameterFactories, KnobRunsFromZeroToTenInStepsOfATenth)
{
    auto knob = makeKnobParameter ("amp", "gain", "Gain", 5.0f);
    // The reference points into the knob, so the knob must stay alive while it is used.
    const auto& range = knob->getNormalisableRange();

    EXPECT_FLOAT_EQ (range.start, 0.0f);
    EXPECT_FLOAT_EQ (range.end, 10.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.1f);
    EXPECT_FLOAT_EQ (range.skew, 1.0f);
    EXPECT_FLOAT_EQ (knob->get(), 5.0f);
    EXPECT_TRUE (knob->getLabel().isEmpty());

    // 3.14 and 3.16 go to the nearest tenth, and -1 and 12 are limited to the ends of the range.
    // 9.96 rounds up to 10.0, which is still allowed.
    const std::pair<float, float> snaps[] { { 3.14f, 3.1f }, { 3.16f, 3.2f }, { -1.0f, 0.0f }, { 12.0f, 10.0f }, { 9.96f, 10.0f } };

    for (auto [typed, expected] : snaps)
    {
        knob->setValueNotifyingHost (knob->convertTo0to1 (typed));
        // Tenths have no exact binary form, hence the small tolerance.
        EXPECT_NEAR (knob->get(), expected, 1.0e-5f) << typed;
    }
}

TEST (ParameterFactories, FloatParameterShowsItsUnitLabelAndSnaps)
{
    auto threshold = makeFloatParameter ("gate", "threshold", "Threshold", { -80.0f, -10.0f, 0.5f, 1.0f }, -50.0f, "dB");

    EXPECT_EQ (threshold->getLabel(), "dB");
    EXPECT_FLOAT_EQ (threshold->get(), -50.0f);

    // Steps count from the start of the range: -42.3 lies 37.7 above -80, which is 75.4 steps of
    // 0.5. Rounded to 75 steps, this gives -80 + 37.5 = -42.5.
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-42.3f));
    EXPECT_FLOAT_EQ (threshold->get(), -42.5f);

    // JUCE's default value text, no text function of our own.
    juce::AudioProcessorParameter& base = *threshold;
    // AudioParameterFloat overrides these text functions privately, so they are called through the
    // base class. Only the beginning is compared, as the default text may carry more decimals.
    EXPECT_TRUE (base.getText (base.getValue(), 20).startsWith ("-42.5"));
    // Parsing returns a normalised value, not the plain one: -20 is 60 / 70 of the way through the
    // range.
    EXPECT_FLOAT_EQ (base.getValueForText ("-20"), threshold->convertTo0to1 (-20.0f));
}

TEST (ParameterFactories, ChoiceAndBoolKeepTheirDefaults)
{
    // The default is a zero-based index, so 2 selects "High".
    auto quality = makeChoiceParameter ("amp", "quality", "Quality", { "Eco", "Standard", "High", "Render" }, 2);
    EXPECT_EQ (quality->getIndex(), 2);
    EXPECT_EQ (quality->choices.size(), 4);
    EXPECT_EQ (quality->getCurrentValueAsText(), "High");

    auto on = makeBoolParameter ("gate", "enabled", "Enabled", true);
    auto off = makeBoolParameter ("gate", "bypass", "Gate bypass", false);
    EXPECT_TRUE (on->get());
    EXPECT_FALSE (off->get());
    // The cast is needed because AudioParameterBool makes its override of getDefaultValue private.
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter&> (*off).getDefaultValue(), 0.0f);
}
} // namespace
} // namespace quarn::plugins
