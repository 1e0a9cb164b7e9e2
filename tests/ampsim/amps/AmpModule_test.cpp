/*
 * Checks what an amp module shows to host and editor: parameters, model and channel selection,
 * status texts, the panel and the tone curve. Tests set raw parameter values through a rig and
 * read the module's answers. Where a test needs a model with certain properties, it copies a
 * catalogue model, alters the copy, installs it with setCustomModel and selects the custom index,
 * since the answers follow the playing model. Where the engine or the curve must follow a change,
 * messageThreadUpdate is called before reading.
 */
#include "AmpTestSupport.h"

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/ToneStack.h"
#include "plugins/ui/CurveView.h"

#include <gtest/gtest.h>

namespace quarn::ampsim
{
namespace
{
juce::StringArray parameterIds (AmpModule& amp)
{
    // The module's parameters are collected through a temporary host. The ids are copied out as
    // strings, in the order in which the host lists them, because the host is gone after the
    // return.
    test::ParameterHost host ({ &amp });
    juce::StringArray ids;
    for (auto* p : host.getParameters())
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
    return ids;
}

TEST (AmpModule, InstancesNameThemselvesAndCarryTheirParameters)
{
    // The number passed in decides the names: 0 gives the prefix "amp", 1 gives "amp2". Ids of the
    // two instances therefore don't collide in one host.
    AmpModule first (0), second (1);
    EXPECT_EQ (first.info().id, "amp");
    EXPECT_EQ (first.info().name, "Amp");
    EXPECT_EQ (first.info().kind, ModuleInfo::amplifier);
    EXPECT_FALSE (first.info().stereo);
    EXPECT_EQ (second.info().id, "amp2");
    EXPECT_EQ (second.info().name, "Amp B");
    EXPECT_EQ (second.modelParameterId(), "amp2.model");
    EXPECT_EQ (second.powerEngineParameterId(), "amp2.powerEngine");
    EXPECT_EQ (modelParameterId(), "amp.model");
    EXPECT_EQ (qualityParameterId(), "amp.quality");

    // The order counts, because the ids are compared position by position.
    const juce::StringArray names { "model", "channel", "rectifier", "gain", "bass", "mid", "treble",
                                    "presence", "resonance", "master", "bright", "tight", "powerEngine" };
    const auto ids0 = parameterIds (first);
    const auto ids1 = parameterIds (second);
    // The first instance has the 13 names plus the quality as its last parameter. The second has
    // only the 13, so quality exists once.
    ASSERT_EQ (ids0.size(), 14);
    ASSERT_EQ (ids1.size(), 13);
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (ids0[i], "amp." + names[i]);
        EXPECT_EQ (ids1[i], "amp2." + names[i]);
    }
    EXPECT_EQ (ids0[13], "amp.quality");
}

TEST (AmpModule, ChoicesListTheModelsChannelsQualitiesAndDefaults)
{
    test::AmpRig rig;
    auto& state = rig.host->parameters();
    auto* model = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("amp.model"));
    auto* channel = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("amp.channel"));
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("amp.quality"));
    auto* engine = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("amp.powerEngine"));
    // Stops the test if a parameter is missing or is not a choice, before the pointers are used.
    ASSERT_TRUE (model && channel && quality && engine);

    const auto catalogue = ampCatalogue();
    // One entry more than the catalogue, for the builder model at the end.
    ASSERT_EQ (model->choices.size(), (int) catalogue.size() + 1);
    for (size_t i = 0; i < catalogue.size(); ++i)
        EXPECT_EQ (model->choices[(int) i], catalogue[i].name);
    EXPECT_EQ (model->choices[model->choices.size() - 1], "Amp Builder");
    EXPECT_EQ (channel->choices, juce::StringArray ({ "Channel 1", "Channel 2", "Channel 3" }));
    EXPECT_EQ (quality->choices, juce::StringArray ({ "Eco", "Standard", "High", "Render" }));
    EXPECT_EQ (quality->getIndex(), 1);
    // Quality and power stage model are kept out of host automation, so a host can't switch them
    // during playback by an automation lane.
    EXPECT_FALSE (quality->isAutomatable());
    EXPECT_FALSE (engine->isAutomatable());
    EXPECT_EQ (engine->name, "Amp Power stage model");
    EXPECT_EQ (engine->choices[0], "Classic");

    // Values are in knob units as the parameters store them, not scaled to 0 to 1. Switches appear
    // as 0.
    const std::pair<const char*, float> defaults[] = { { "gain", 5.0f }, { "bass", 5.0f }, { "mid", 5.0f }, { "treble", 6.0f },
                                                       { "presence", 5.0f }, { "resonance", 4.0f }, { "master", 5.0f },
                                                       { "tight", 5.0f }, { "bright", 0.0f }, { "rectifier", 0.0f } };
    for (const auto& [name, value] : defaults)
        EXPECT_FLOAT_EQ (rig.host->raw (juce::String ("amp.") + name), value) << name;

    // The custom model is last, a copy of the first model until a built amp arrives.
    const auto& models = rig.amp->models();
    EXPECT_EQ (models.back().id, "custom");
    // Only the channels are compared, because the custom model has an id of its own.
    EXPECT_EQ (models.back().channels, models.front().channels);
    EXPECT_EQ (rig.amp->customModelIndex(), (int) models.size() - 1);
}

TEST (AmpModule, ModelChannelAndQualityResolution)
{
    test::AmpRig rig;
    auto& amp = *rig.amp;

    // Unbound parameters read as their defaults.
    AmpModule unbound (0);
    // An instance that no host has bound must still answer, with the first model, standard quality
    // and the tube rectifier.
    EXPECT_EQ (unbound.playingModelIndex(), 0);
    EXPECT_EQ (unbound.requestedQuality(), 1);
    EXPECT_TRUE (unbound.rectifierIsTube());

    // A value far beyond the list ends on the last entry, the custom model, rather than outside
    // the array.
    rig.set ("model", 1.0e6f);
    EXPECT_EQ (amp.playingModelIndex(), amp.customModelIndex());
    rig.set ("model", 2.0f);
    const int channels = (int) amp.models()[2].channels.size();
    rig.set ("channel", 2.0f);
    // The parameter offers three channels whatever the model has, so the choice is held to the
    // last existing one: index 2 becomes 1 on a two-channel model and stays 2 on one with three.
    EXPECT_EQ (amp.playingChannel (2), std::min (2, channels - 1));
    rig.set ("model", 0.0f);
    EXPECT_EQ (amp.playingChannel (1), 0); // a one-channel model plays its only channel

    struct Case { float choice; bool offline; int requested; };
    // In real time the Render choice, 3, is lowered to High, 2. Offline rendering raises the
    // result to 3, even when the user chose Eco, 0.
    for (const auto& c : { Case { 0, false, 0 }, Case { 1, false, 1 }, Case { 2, false, 2 }, Case { 3, false, 2 },
                           Case { 0, true, 3 }, Case { 3, true, 3 } })
    {
        rig.set ("quality", c.choice);
        amp.setNonRealtime (c.offline);
        EXPECT_EQ (amp.requestedQuality(), c.requested) << c.choice << " " << c.offline;
    }
    // Back to real time, so the offline state doesn't carry over into the rest of the test.
    amp.setNonRealtime (false);
    rig.set ("rectifier", 1.0f);
    EXPECT_FALSE (amp.rectifierIsTube());
}

TEST (AmpModule, OutputImpedanceRatioFollowsFeedbackAndRatio)
{
    test::AmpRig rig;
    // The custom model is selected first, so each setCustomModel in the loop replaces the model
    // that is playing.
    rig.set ("model", (float) rig.amp->customModelIndex());

    // A channel feedback of -1 means that the channel has none of its own and the model's figure
    // applies; a ratio of 0 stands for the default of 3. For 6 dB, 10^0.3 is 1.995, less 1 and
    // times 4 gives 3.981, plus 1 gives 4.981, and 3 / 4.981 = 0.602.
    struct Case { double ratio; double modelFeedback; double channelFeedback; double expected; };
    const Case cases[] = {
        { 0.0, 0.0, -1.0, 3.0 },
        { 3.0, 0.0, 6.0, 3.0 / ((std::pow (10.0, 0.3) - 1.0) * 4.0 + 1.0) },
        { 3.0, 6.0, -1.0, 3.0 / ((std::pow (10.0, 0.3) - 1.0) * 4.0 + 1.0) },
        { 2.0, -4.0, -1.0, 2.0 }, // negative feedback counts as none
    };
    for (const auto& c : cases)
    {
        // Every case starts from a new copy of the first model, so no field set by an earlier case
        // is left behind.
        auto m = rig.amp->models().front();
        m.outputImpedanceRatio = c.ratio;
        m.powerAmp.feedbackDb = c.modelFeedback;
        m.channels[0].feedbackDb = c.channelFeedback;
        rig.amp->setCustomModel (m);
        EXPECT_NEAR (rig.amp->outputImpedanceRatio(), c.expected, 1e-9) << c.ratio << " " << c.channelFeedback;
    }
    // Pins the formula used in the table to a plain number.
    EXPECT_NEAR (3.0 / ((std::pow (10.0, 0.3) - 1.0) * 4.0 + 1.0), 0.602, 0.001);

    // A power stage that models the loudspeaker load leaves the cabinets no damping figure.
    const auto* coupled = findPowerStageBackend ("coupled");
    if (coupled == nullptr)
        GTEST_SKIP() << "no power stage models the speaker load";
    const auto& entries = powerStageBackends();
    // The index is the distance from the start of the list. This relies on the lookup returning a
    // pointer into that same list, not to a copy.
    const auto index = (float) (coupled - entries.data());
    rig.set ("model", 2.0f);
    rig.set ("powerEngine", index);
    // The power stage choice takes effect with this call, so it has to come before the engine id
    // is read.
    rig.amp->messageThreadUpdate();
    ASSERT_EQ (rig.amp->powerEngineId(), "coupled");
    EXPECT_TRUE (rig.amp->usesSpeakerLoad());
    // Here 0 is the reported result and means no figure at all, unlike the 0 stored in a model,
    // which is replaced by 3.
    EXPECT_EQ (rig.amp->outputImpedanceRatio(), 0.0);
    EXPECT_EQ (rig.amp->powerModelText(), "Power stage model: coupled");
}

TEST (AmpModule, EqualSpeakerLoadsChangeNothing)
{
    AmpModule amp (0);
    EXPECT_EQ (amp.speakerLoadGenerationCount(), 0);
    // A new module has no loads, so setting an empty list is no change either.
    amp.setSpeakerLoads ({});
    EXPECT_EQ (amp.speakerLoadGenerationCount(), 0);
    std::vector<SpeakerLoad> loads (2);
    amp.setSpeakerLoads (loads);
    EXPECT_EQ (amp.speakerLoadGenerationCount(), 1);
    amp.setSpeakerLoads (loads);
    EXPECT_EQ (amp.speakerLoadGenerationCount(), 1);
    // One field in one of two loads is enough to count as a change. The comparison covers the
    // contents, not just the number of loads.
    loads[1].electricalQ = 0.51;
    amp.setSpeakerLoads (loads);
    EXPECT_EQ (amp.speakerLoadGenerationCount(), 2);
}

TEST (AmpModule, StatusTextsReportDriveAndPowerModel)
{
    test::AmpRig rig;
    EXPECT_EQ (rig.amp->powerStageStatusText(), "Power stage clean (0 %)");
    EXPECT_EQ (rig.amp->powerModelText(), "Power stage model: legacy");
    EXPECT_FALSE (rig.amp->powerStageFellBack());
    EXPECT_EQ (rig.amp->powerEngineId(), "legacy");

    // Full gain and master drive the power stage; reading the text consumes the peak.
    rig.set ("gain", 10.0f);
    rig.set ("master", 10.0f);
    // The rendered sound is not needed; playing it is what records the peak that the text reports.
    rig.render (test::sine (9600, 110.0, 1.0f));
    const auto text = rig.amp->powerStageStatusText();
    EXPECT_TRUE (text.startsWith ("Power stage breaking up") || text.startsWith ("Power stage saturating")) << text;
    EXPECT_EQ (rig.amp->powerStageStatusText(), "Power stage clean (0 %)");

    // The limits 0.6 and 1.3 belong to the upper state. The state follows the exact drive while
    // the percentage is rounded, so 0.599 shows 60 % and is still clean, and 0.6 shows the same 60
    // % as breaking up.
    struct Case { float drive; const char* text; };
    for (const auto& c : { Case { 0.0f, "Power stage clean (0 %)" }, Case { 0.599f, "Power stage clean (60 %)" },
                           Case { 0.6f, "Power stage breaking up (60 %)" }, Case { 1.299f, "Power stage breaking up (130 %)" },
                           Case { 1.3f, "Power stage saturating (130 %)" }, Case { 2.5f, "Power stage saturating (250 %)" } })
        EXPECT_EQ (AmpModule::powerStageStatusText (c.drive), c.text) << c.drive;

    const auto& m = rig.amp->models()[0];
    EXPECT_EQ (rig.amp->descriptionText(), m.description);
    EXPECT_FALSE (rig.amp->originText().isEmpty());
}

// Returns the first section with this title, or null. The pointer leads into the given panel and
// is invalid once that panel is destroyed or assigned anew.
const plugins::ui::PanelDescription::Section* findSection (const plugins::ui::PanelDescription& panel, const juce::String& title)
{
    for (const auto& s : panel.sections)
        if (s.title == title)
            return &s;
    return nullptr;
}

bool hasControl (const plugins::ui::PanelDescription::Section& s, const juce::String& id)
{
    return std::any_of (s.controls.begin(), s.controls.end(), [&] (const auto& c) { return c.id == id; });
}

TEST (AmpModule, PanelFollowsThePlayingModel)
{
    test::AmpRig rig;
    const auto& models = rig.amp->models();
    // Each model writes its index to one of the two variables, so both end up with the last match.
    // The custom model is left out because its channels can be replaced.
    int oneChannel = -1, multiChannel = -1;
    for (int i = 0; i < rig.amp->customModelIndex(); ++i)
        (models[(size_t) i].channels.size() == 1 ? oneChannel : multiChannel) = i;
    ASSERT_GE (oneChannel, 0);
    ASSERT_GE (multiChannel, 0);

    rig.set ("model", (float) oneChannel);
    // A panel is a snapshot of the moment. After a change of model it has to be described again,
    // as done further down.
    auto panel = rig.amp->describe();
    EXPECT_EQ (panel.title, "Amp");
    ASSERT_EQ (panel.sections.size(), 5u);
    const juce::StringArray titles { "Tone stack", "Model", "Preamp", "Power amp", "About this model" };
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ (panel.sections[(size_t) i].title, titles[i]);
    EXPECT_EQ (panel.sections[0].componentHeight, 140);
    ASSERT_TRUE (panel.sections[0].makeComponent != nullptr);
    // With a single channel there is nothing to choose, so the channel control is missing.
    EXPECT_FALSE (hasControl (panel.sections[1], "amp.channel"));
    EXPECT_EQ (panel.sections[1].controls.back().kind, plugins::ui::ControlKind::button);
    EXPECT_TRUE (hasControl (panel.sections[2], "amp.gain"));
    EXPECT_TRUE (hasControl (panel.sections[3], "amp.powerEngine"));

    // The builder button calls the editor's callback only when one is set.
    panel.sections[1].controls.back().onClick();
    int opened = 0;
    // The handler looks for the callback at the time of the click: the same panel, described
    // before the callback was set, now calls it.
    rig.amp->onOpenAmpBuilder = [&] { ++opened; };
    panel.sections[1].controls.back().onClick();
    EXPECT_EQ (opened, 1);

    rig.set ("model", (float) multiChannel);
    panel = rig.amp->describe();
    const auto* modelSection = findSection (panel, "Model");
    ASSERT_NE (modelSection, nullptr);
    EXPECT_TRUE (hasControl (*modelSection, "amp.channel"));
    // The panel explains the channel numbers in one line of text. Two channels named A and B give
    // "1 = A  2 = B", counted from one and joined by two spaces.
    juce::StringArray legend;
    for (size_t i = 0; i < models[(size_t) multiChannel].channels.size(); ++i)
        legend.add (juce::String ((int) i + 1) + " = " + models[(size_t) multiChannel].channels[i].name);
    EXPECT_TRUE (std::any_of (modelSection->controls.begin(), modelSection->controls.end(),
                              [&] (const auto& c) { return c.kind == plugins::ui::ControlKind::text && c.label == legend.joinIntoString ("  "); }));

    // The second amplifier has no builder button.
    test::AmpRig second (1);
    const auto panel2 = second.amp->describe();
    EXPECT_EQ (panel2.title, "Amp B");
    for (const auto& c : panel2.sections[1].controls)
        EXPECT_NE (c.kind, plugins::ui::ControlKind::button);
}

TEST (AmpModule, PanelShowsOnlyTheControlsTheModelHas)
{
    test::AmpRig rig;
    auto m = rig.amp->models().front();
    // All controls go back to their defaults first, so the result does not depend on what the
    // first catalogue model offers.
    m.controls = {};
    m.controls.mid = false;
    m.controls.master = false;
    m.controls.resonance = true;
    m.controls.rectifier = true;
    m.channels[0].brightSwitchable = true;
    // A corner frequency of 0 means that the channel has no tight control, so the knob must
    // disappear although the parameter still exists.
    m.channels[0].tightHz = 0.0;
    rig.amp->setCustomModel (m);
    rig.set ("model", (float) rig.amp->customModelIndex());
    // Sections are addressed by position: 1 is the model, 2 the preamp, 3 the power amp, in the
    // order checked in the test above.
    const auto panel = rig.amp->describe();
    EXPECT_TRUE (hasControl (panel.sections[1], "amp.rectifier"));
    EXPECT_TRUE (hasControl (panel.sections[2], "amp.bright"));
    EXPECT_FALSE (hasControl (panel.sections[2], "amp.tight"));
    EXPECT_FALSE (hasControl (panel.sections[2], "amp.mid"));
    EXPECT_TRUE (hasControl (panel.sections[2], "amp.bass"));
    EXPECT_TRUE (hasControl (panel.sections[3], "amp.resonance"));
    EXPECT_FALSE (hasControl (panel.sections[3], "amp.master"));
}

TEST (AmpToneCurve, AnalyticStackMatchesTheToneStackAtTheKnobs)
{
    test::AmpRig rig;
    auto m = rig.amp->models().front();
    // The copied channel may carry a component network. It is removed so that the curve has to
    // come from the analytic tone stack.
    m.channels[0].toneNetwork.reset();
    m.channels[0].hasToneStack = true;
    m.controls.mid = true;
    rig.amp->setCustomModel (m);
    rig.set ("model", (float) rig.amp->customModelIndex());
    rig.amp->messageThreadUpdate();

    struct Knobs { float bass, mid, treble; };
    for (const auto& k : { Knobs { 5, 5, 5 }, Knobs { 0, 10, 3 }, Knobs { 10, 0, 10 } })
    {
        rig.set ("bass", k.bass);
        rig.set ("mid", k.mid);
        rig.set ("treble", k.treble);
        // Knob values from 0 to 10 become positions from 0 to 1. Only the bass passes through the
        // audio taper; mid and treble go in linearly. Leaving out the taper would put a bass of 5
        // at 0.5 instead of 0.1.
        const auto coefficients = toneStackAnalogCoefficients (m.channels[0].toneStack, applyTaper (Taper::audio, k.bass * 0.1f),
                                                               k.mid * 0.1f, k.treble * 0.1f);
        for (const float hz : { 40.0f, 250.0f, 1000.0f, 6000.0f })
            EXPECT_NEAR (rig.amp->toneResponseDb (hz), toneStackMagnitudeDb (coefficients, hz), 1e-3) << hz;
    }
    // At 5 the bass pot's audio law gives 0.1.
    EXPECT_NEAR (applyTaper (Taper::audio, 0.5f), 0.1f, 1e-6f);

    // Without network and tone stack the curve still needs a value, and the module reports a fixed
    // loss of 10 dB.
    m.channels[0].hasToneStack = false;
    rig.amp->setCustomModel (m);
    rig.amp->messageThreadUpdate();
    EXPECT_FLOAT_EQ (rig.amp->toneResponseDb (1000.0f), -10.0f);
}

TEST (AmpToneCurve, NetworkCurveFollowsKnobsAndEdits)
{
    test::AmpRig rig;
    const auto& models = rig.amp->models();
    // The search stops at the first catalogue model whose first channel has a component network.
    int withNetwork = -1;
    for (int i = 0; i < rig.amp->customModelIndex() && withNetwork < 0; ++i)
        if (models[(size_t) i].channels[0].toneNetwork.has_value())
            withNetwork = i;
    ASSERT_GE (withNetwork, 0);
    rig.set ("model", (float) withNetwork);
    rig.set ("channel", 0.0f);
    rig.amp->messageThreadUpdate();

    PassiveNetwork reference;
    // The same network is solved separately, so the curve is checked against the network itself
    // and not against stored figures.
    reference.prepare (48000.0, *models[(size_t) withNetwork].channels[0].toneNetwork);
    for (const float bass : { 2.0f, 8.0f })
    {
        rig.set ("bass", bass);
        // The order is bass, mid, treble. Mid and treble are not set here and stand at their
        // defaults of 5 and 6, hence 0.5 and 0.6. Unlike in the analytic test, the bass goes in
        // without a taper.
        const std::array<float, 3> positions { bass * 0.1f, 0.5f, 0.6f };
        reference.setControls (positions);
        EXPECT_NEAR (rig.amp->toneResponseDb (100.0f), reference.responseDb (100.0), 1e-4);
    }

    // An edited network shows at the next evaluation.
    auto edited = models[(size_t) withNetwork];
    // Four times the capacitance shifts the corner frequencies, enough to move the response at 100
    // Hz by more than 0.1 dB.
    for (auto& e : edited.channels[0].toneNetwork->elements)
        if (e.kind == NetworkElement::capacitor)
            e.value *= 4.0;
    // Taken with the bass knob at 8, where the loop left it, and before the edit. Both readings
    // must share the same knob positions.
    const float before = rig.amp->toneResponseDb (100.0f);
    rig.amp->setEditedModel (withNetwork, edited);
    // There is no messageThreadUpdate between the edit and this reading; the curve must follow
    // without it.
    EXPECT_GT (std::abs (rig.amp->toneResponseDb (100.0f) - before), 0.1f);
}

TEST (AmpToneCurve, SceneDrawsTheResponseOnThePanel)
{
    test::AmpRig rig;
    const auto panel = rig.amp->describe();
    auto scene = panel.sections[0].makeComponent();
    ASSERT_NE (scene, nullptr);
    // The size is set first because the curve takes its bounds from the scene.
    scene->setBounds (0, 0, 400, 140);
    ASSERT_EQ (scene->getNumChildComponents(), 1);
    auto* curve = dynamic_cast<plugins::ui::CurveView*> (scene->getChildComponent (0));
    ASSERT_NE (curve, nullptr);
    EXPECT_EQ (curve->getBounds(), scene->getLocalBounds());
    EXPECT_FLOAT_EQ (curve->scale().minHz, 30.0f);
    EXPECT_FLOAT_EQ (curve->scale().maxHz, 16000.0f);
    EXPECT_FLOAT_EQ (curve->scale().minDb, -36.0f);
    EXPECT_FLOAT_EQ (curve->scale().maxDb, 6.0f);
    // The path must be there before anything has been painted, so the curve is not computed only
    // on the first paint.
    EXPECT_FALSE (curve->curvePath().isEmpty());
    juce::Image image (juce::Image::ARGB, 400, 140, true);
    juce::Graphics g (image);
    // Painting into an image runs the drawing code without a window. No pixels are compared; the
    // step only shows that painting completes.
    scene->paintEntireComponent (g, false);
}

} // namespace
} // namespace quarn::ampsim
