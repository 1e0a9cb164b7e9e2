/*
 * Checks how amplifiers and pedals become a FaceDescription: which controls appear, in what order,
 * where and with which assets. The first tests build a model or a candidate list by hand and
 * compare exact numbers, so a changed layout constant shows up here. The later ones take devices
 * from a real AmpSimProcessor and look assets up in a RigAssetStore. In face.controls the row of
 * knobs and switches comes first and the lamp, or the LED and footswitch, comes last; many checks
 * index by that order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "ampsim/ui/DeviceFaces.h"

namespace quarn::plugins::ui
{
namespace
{
using ampsim::PedalFaceCandidate;

// Fills in just the id and kind. The id becomes the prefix of the parameter ids, as in amp.gain,
// so changing it here means changing the expected lists too.
ampsim::ModuleInfo ampInfo()
{
    ampsim::ModuleInfo info;
    info.id = "amp";
    info.kind = ampsim::ModuleInfo::amplifier;
    return info;
}

// Keeps the order of the controls and the empty id of one without a parameter, so a single
// comparison covers presence, order and count.
juce::StringArray idsOf (const FaceDescription& face)
{
    juce::StringArray ids;
    for (const auto& c : face.controls)
        ids.add (c.parameterId);
    return ids;
}

TEST (AmpFace, OneChannelModelGetsItsKnobRowAndThePilotLamp)
{
    ampsim::AmpModel model;
    model.id = "tweed-59";
    model.name = "Tweed 59";
    model.labelColour = juce::Colour (0xff202020);
    // One channel brings neither a channel selector nor a bright switch. The control flags keep
    // their defaults, which show mid but not resonance or rectifier.
    model.channels.resize (1);

    const auto face = ampFace (model, ampInfo());
    EXPECT_EQ (face.assetId, "amp-face/tweed-59");
    EXPECT_EQ (face.title, "Tweed 59");
    EXPECT_FALSE (face.custom);
    EXPECT_EQ (face.namePlate, juce::Rectangle<float> (30, 110, 260, 80));
    EXPECT_EQ (face.labelColour, 0xff202020u);
    // The empty id at the end belongs to the lamp, which has no parameter.
    EXPECT_EQ (idsOf (face), juce::StringArray ({ "amp.gain", "amp.bass", "amp.mid", "amp.treble", "amp.presence",
                                                  "amp.master", "" }));
    // Six controls share 850 units from x 300: pitch 141.67, the first at 370.83.
    for (int i = 0; i < 6; ++i)
    {
        const auto& c = face.controls[(size_t) i];
        EXPECT_EQ (c.kind, FaceControl::knob);
        EXPECT_NEAR (c.x, 370.833f + (float) i * 141.667f, 0.01f) << i;
        EXPECT_EQ (c.y, 170.0f);
        EXPECT_EQ (c.size, 80.0f);
        EXPECT_EQ (c.asset, "knob/chicken-head-black");
        EXPECT_TRUE (c.showLabel);
        // The amplifier row asks for captions but brings no text, unlike the pedal faces below,
        // whose labels come from their candidates.
        EXPECT_TRUE (c.label.isEmpty());
    }
    const auto& lamp = face.controls.back();
    EXPECT_EQ (lamp.kind, FaceControl::lamp);
    // The lamp stands outside the shared row, which ends at 1150. With size 32 it spans 1154 to
    // 1186.
    EXPECT_EQ (juce::Point<float> (lamp.x, lamp.y), juce::Point<float> (1170, 170));
    EXPECT_EQ (lamp.size, 32.0f);
    EXPECT_EQ (lamp.asset, "lamp/jewel-red");
    EXPECT_FALSE (lamp.showLabel);
}

TEST (AmpFace, ChannelsBrightAndRectifierSwitchesJoinTheRow)
{
    ampsim::AmpModel model;
    model.id = "custom";
    model.faceSwitch = "switch/toggle-black";
    model.channels.resize (2);
    model.channels[0].name = "Normal";
    model.channels[1].name = "Bright";
    // One channel with the switch is enough for amp.bright to join the row.
    model.channels[1].brightSwitchable = true;
    model.controls.resonance = true;
    model.controls.mid = false;
    model.controls.rectifier = true;

    const auto face = ampFace (model, ampInfo());
    EXPECT_TRUE (face.custom);
    // A control that is switched off, here amp.mid, leaves no gap: the nine that remain share the
    // 850 units at a pitch of 94.44.
    EXPECT_EQ (idsOf (face), juce::StringArray ({ "amp.channel", "amp.gain", "amp.bright", "amp.bass", "amp.treble",
                                                  "amp.presence", "amp.resonance", "amp.master", "amp.rectifier", "" }));
    const auto& channel = face.controls[0];
    EXPECT_EQ (channel.kind, FaceControl::selector);
    EXPECT_EQ (channel.positions, juce::StringArray ({ "Normal", "Bright" }));
    EXPECT_EQ (channel.size, 24.0f);
    EXPECT_EQ (channel.asset, "switch/toggle-black");
    EXPECT_EQ (face.controls[2].kind, FaceControl::toggle);
    EXPECT_EQ (face.controls[8].kind, FaceControl::selector);
    // The face names the positions of the channel selector only; the rectifier selector carries an
    // empty list.
    EXPECT_TRUE (face.controls[8].positions.isEmpty());
    // Index 8 is the ninth control, at the middle of its cell: 300 + 8.5 * 94.44 = 1102.78.
    EXPECT_NEAR (face.controls[8].x, 300.0f + 8.5f * 850.0f / 9.0f, 0.01f);
}

/** Contrast ratio of two colours by their relative luminance (1 to 21). */
double contrast (juce::Colour a, juce::Colour b)
{
    // Each byte is turned from sRGB into linear light before weighting. The weights add up to 1,
    // so white gives 1 and black 0; alpha plays no part.
    auto luminance = [] (juce::Colour c)
    {
        auto channel = [] (juce::uint8 v)
        {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    // The lighter colour goes on top, so the order of the arguments does not matter, and 0.05
    // keeps the divisor above zero. White on black gives 1.05 / 0.05 = 21, white on 0xff202020
    // about 1.05 / 0.0644 = 16.3.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// Every factory amplifier of a real processor has its painted face, lettering that
// reads on the face's panel, and live parameters.
TEST (AmpFace, EveryFactoryModelHasItsFaceAndParameters)
{
    ampsim::AmpSimProcessor processor;
    ampsim::RigAssetStore store;
    auto* amp = dynamic_cast<ampsim::AmpModule*> (processor.rigChain().findModule ("amp"));
    // The cast gives null for a missing device and for one of another type; the loop below
    // dereferences the pointer, so the test has to stop here.
    ASSERT_NE (amp, nullptr);
    for (const auto& model : amp->models())
    {
        const auto face = ampFace (model, amp->info());
        EXPECT_TRUE (store.library.contains (face.assetId)) << face.assetId;
        // The style holds the colour as text. Without its leading # and with ff in front it
        // becomes the ARGB hex form that fromString reads, fully opaque.
        const auto panel = store.library.style (face.assetId)["style"]["panel"].toString().trimCharactersAtStart ("#");
        // For lettering of 0xff202020 a ratio of 3 needs a panel luminance of at least 3 * 0.0644
        // - 0.05, about 0.143.
        EXPECT_GE (contrast (juce::Colour (face.labelColour), juce::Colour::fromString ("ff" + panel)), 3.0)
            << model.id << ": lettering on panel #" << panel;
        for (const auto& c : face.controls)
        {
            // An empty id passes because the lamp shows no parameter.
            EXPECT_TRUE (c.parameterId.isEmpty() || processor.valueTreeState().getParameter (c.parameterId) != nullptr)
                << model.id << " " << c.parameterId;
            EXPECT_TRUE (store.library.contains (c.asset)) << model.id << " " << c.asset;
            // x is the centre, so half the size is taken off and added to test both edges. The
            // limits are the start of the row and the outer edge of the lamp, 1170 + 16.
            EXPECT_TRUE (c.x - c.size / 2 >= 300.0f && c.x + c.size / 2 <= 1186.0f) << model.id << " " << c.parameterId;
        }
    }
}

// ---------------------------------------------------------------------------------

struct Placed
{
    float x, y, size;
};

// Candidates get the ids p.k0, p.k1 and so on. The one at selectorAt is marked as a selector; the
// default of -1 matches no index, so all are knobs.
std::vector<PedalFaceCandidate> knobs (int count, int selectorAt = -1)
{
    std::vector<PedalFaceCandidate> list;
    for (int i = 0; i < count; ++i)
        list.push_back ({ "p.k" + juce::String (i), "K" + juce::String (i), i == selectorAt });
    return list;
}

TEST (PedalFace, ControlPlacementTable)
{
    struct Case
    {
        const char* name;
        int candidates;
        float width;
        int selectorAt;
        std::vector<Placed> shown; // before the LED and the footswitch
    };
    // The x values fit a margin of 10 on each side, with the controls of a row centred in equal
    // cells. Three on 200 get cells of 60, hence 40, 100 and 160; four on 300 get cells of 70,
    // starting at 45. Five split into three and two, and the second row has cells of 90, hence 55
    // and 145. Two rows use smaller knobs, 46 instead of 60.
    const std::vector<Case> cases {
        { "five on 200", 5, 200, -1, { { 40, 48, 46 }, { 100, 48, 46 }, { 160, 48, 46 }, { 55, 116, 46 }, { 145, 116, 46 } } },
        { "eight show six", 8, 200, -1,
          { { 40, 48, 46 }, { 100, 48, 46 }, { 160, 48, 46 }, { 40, 116, 46 }, { 100, 116, 46 }, { 160, 116, 46 } } },
        { "three on 200", 3, 200, -1, { { 40, 80, 60 }, { 100, 80, 60 }, { 160, 80, 60 } } },
        { "four on 300", 4, 300, -1, { { 45, 80, 60 }, { 115, 80, 60 }, { 185, 80, 60 }, { 255, 80, 60 } } },
        { "selector", 2, 200, 0, { { 55, 80, 20 }, { 145, 80, 60 } } },
        { "none", 0, 200, -1, {} },
        { "treadle face without candidates", 0, 220, -1, {} },
    };
    for (const auto& c : cases)
    {
        FaceDescription face;
        // Only the last case is 220 wide and so asks for a treadle. With no candidate to put on
        // it, the ordinary LED and footswitch are expected instead.
        placePedalControls (face, knobs (c.candidates, c.selectorAt), c.width, c.width == 220, "p");
        // The two extra controls are the LED and the footswitch, present even without candidates.
        // The code below indexes up to them, so a wrong count ends the test.
        ASSERT_EQ (face.controls.size(), c.shown.size() + 2) << c.name;
        for (size_t i = 0; i < c.shown.size(); ++i)
        {
            const auto& placed = face.controls[i];
            EXPECT_NEAR (placed.x, c.shown[i].x, 1e-3f) << c.name << " " << i;
            EXPECT_EQ (placed.y, c.shown[i].y) << c.name << " " << i;
            EXPECT_EQ (placed.size, c.shown[i].size) << c.name << " " << i;
            EXPECT_EQ (placed.kind, (int) i == c.selectorAt ? FaceControl::selector : FaceControl::knob);
            EXPECT_EQ (placed.asset, (int) i == c.selectorAt ? "switch/toggle-chrome" : "knob/davies-black");
            // The labels show that the first candidates are kept in order: of eight, K0 to K5
            // appear and K6 and K7 are dropped.
            EXPECT_EQ (placed.label, "K" + juce::String ((int) i));
        }
        const auto& led = face.controls[c.shown.size()];
        const auto& foot = face.controls[c.shown.size() + 1];
        EXPECT_EQ (led.kind, FaceControl::led) << c.name;
        EXPECT_EQ (juce::Point<float> (led.x, led.y), juce::Point<float> (c.width / 2, 258)) << c.name;
        EXPECT_EQ (led.size, 16.0f);
        EXPECT_EQ (foot.kind, FaceControl::footswitch) << c.name;
        EXPECT_EQ (juce::Point<float> (foot.x, foot.y), juce::Point<float> (c.width / 2, 300)) << c.name;
        EXPECT_EQ (foot.size, 56.0f);
        for (const auto* b : { &led, &foot })
        {
            // LED and footswitch share the bypass parameter. Both are inverted, since a set bypass
            // means that the effect is off.
            EXPECT_EQ (b->parameterId, "p.bypass");
            EXPECT_TRUE (b->inverted);
        }
        // The plate spans y 175 to 225, between the lower knob row, which ends at 116 + 23 = 139,
        // and the LED, which starts at 258 - 8 = 250.
        EXPECT_EQ (face.namePlate, juce::Rectangle<float> (10, 175, c.width - 20, 50)) << c.name;
    }
}

TEST (PedalFace, TreadleFaceGetsTheTreadleAndTheLedOnly)
{
    FaceDescription face;
    // Of the three candidates only the first is used, for the treadle; the other two get no
    // control.
    placePedalControls (face, knobs (3), 220, true, "wah");
    ASSERT_EQ (face.controls.size(), 2u);
    EXPECT_EQ (face.controls[0].kind, FaceControl::treadle);
    EXPECT_EQ (face.controls[0].parameterId, "p.k0");
    // The treadle is placed by a rectangle rather than by centre and size. It ends at y 340, five
    // units above the name plate.
    EXPECT_EQ (face.controls[0].area, juce::Rectangle<float> (20, 40, 180, 300));
    EXPECT_TRUE (face.controls[0].asset.isEmpty());
    EXPECT_EQ (face.controls[1].kind, FaceControl::led);
    EXPECT_EQ (juce::Point<float> (face.controls[1].x, face.controls[1].y), juce::Point<float> (196, 24));
    EXPECT_EQ (face.namePlate, juce::Rectangle<float> (10, 345, 200, 30));
}

// ---------------------------------------------------------------------------------

struct RealRig : ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so programs and parameter values set in one
    // do not reach the next.
    ampsim::AmpSimProcessor processor;
    ampsim::RigAssetStore store;

    ampsim::Module& device (const char* id)
    {
        auto* m = processor.rigChain().findModule (id);
        EXPECT_NE (m, nullptr) << id;
        return *m;
    }
    // Builds the face from the device's present state and returns it by value; after a change of
    // program or model it has to be called again.
    FaceDescription faceOf (const char* id) { return pedalFace (store.library, device (id), processor.valueTreeState()); }
};

TEST_F (RealRig, PedalsTakeTheirPanelControlsWithoutBooleans)
{
    // The delay's panel: time, feedback, mix, mode (a choice), tone, ping-pong (a boolean).
    const auto delay = faceOf ("delay");
    EXPECT_EQ (delay.assetId, "pedal-face/delay");
    EXPECT_EQ (delay.title, device ("delay").info().name);
    // The choice stays in its panel position while the boolean is left out. The two bypass entries
    // are the LED and the footswitch.
    EXPECT_EQ (idsOf (delay), juce::StringArray ({ "delay.time", "delay.feedback", "delay.mix", "delay.mode", "delay.tone",
                                                   "delay.bypass", "delay.bypass" }));
    EXPECT_EQ (delay.controls[3].kind, FaceControl::selector);
    EXPECT_EQ (delay.labelColour, FaceDescription{}.labelColour);
    EXPECT_EQ (delay.tint, 0u);

    // The wah's treadle face: the pedal position on the treadle, no footswitch.
    const auto wah = faceOf ("wah2");
    // The parameter ids follow the device id wah2, but the asset is named wah, so the asset name
    // cannot be formed from the id.
    EXPECT_EQ (wah.assetId, "pedal-face/wah");
    EXPECT_EQ (idsOf (wah), juce::StringArray ({ "wah2.pedal", "wah2.bypass" }));

    // Devices without a pedal face get none.
    for (const char* id : { "input", "amp", "cab", "output", "mix", "pan" })
        EXPECT_TRUE (faceOf (id).assetId.isEmpty()) << id;
}

TEST_F (RealRig, CustomPedalFollowsItsProgram)
{
    auto& pedal = dynamic_cast<ampsim::CustomPedalModule&> (device ("custom-pedal"));
    // Without a program's knobs there is nothing to take from the panel.
    EXPECT_EQ (idsOf (faceOf ("custom-pedal")), juce::StringArray ({ "custom-pedal.bypass", "custom-pedal.bypass" }));

    ampsim::PedalProgram program;
    program.name = "Sparkle";
    program.colour = 0xff30a050;
    program.templateId = "pedal-template/vintage-box";
    // Block 1 is the output, the block with levelDb, and the knobs below give that same index and
    // name; adding a block before it would shift the index.
    program.blocks.push_back ({ "input", {} });
    program.blocks.push_back ({ "output", { { "levelDb", 0.0 } } });
    for (const char* label : { "Shine", "Body", "Level" })
        program.knobs.push_back ({ label, 1, "levelDb", -30.0, 12.0, false, 0.5 });
    pedal.setProgram (program, false);

    const auto face = faceOf ("custom-pedal");
    EXPECT_EQ (face.assetId, "pedal-template/vintage-box");
    EXPECT_TRUE (face.custom);
    EXPECT_EQ (face.title, "Sparkle");
    const auto tint = juce::Colour (face.tint);
    // The tint keeps the program's red, green and blue and lowers only the alpha. In eight bits
    // 0.35 becomes 89 / 255 = 0.349, which the tolerance of the next check allows for.
    EXPECT_EQ (tint.withAlpha ((juce::uint8) 255).getARGB(), 0xff30a050u);
    EXPECT_NEAR (tint.getFloatAlpha(), 0.35f, 0.005f);
    ASSERT_EQ (face.controls.size(), 5u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (face.controls[(size_t) i].parameterId, ampsim::CustomPedalModule::knobParameterId (i));
        EXPECT_EQ (face.controls[(size_t) i].label, program.knobs[(size_t) i].label);
    }

    // An unnamed program keeps the device's name; an unknown template gives no face.
    program.name = {};
    pedal.setProgram (program, false);
    EXPECT_EQ (faceOf ("custom-pedal").title, pedal.info().name);
    program.templateId = "pedal-template/none-such";
    pedal.setProgram (program, false);
    EXPECT_TRUE (faceOf ("custom-pedal").assetId.isEmpty());
}

TEST_F (RealRig, CircuitPedalFaceFollowsItsCurrentRecord)
{
    auto& pedal = dynamic_cast<ampsim::CircuitPedalModule&> (device ("overdrive"));
    const auto& records = pedal.circuitRecords();
    ASSERT_GE (records.size(), 2u);
    auto* model = processor.valueTreeState().getParameter (pedal.modelParameterId());
    ASSERT_NE (model, nullptr);

    for (int r = 0; r < 2; ++r)
    {
        // The parameter takes a normalised value, so the record index is converted first.
        model->setValueNotifyingHost (model->convertTo0to1 ((float) r));
        const auto& record = records[(size_t) r];
        const auto face = faceOf ("overdrive");
        EXPECT_EQ (face.assetId, record.face) << r;
        // The model selector, then the record's knobs with their captions.
        EXPECT_EQ (face.controls[0].parameterId, pedal.modelParameterId());
        // A face shows at most six controls and the model selector takes one, so at most five
        // knobs of a record are compared.
        for (size_t k = 0; k < record.knobs.size() && k + 1 < 6; ++k)
            EXPECT_EQ (face.controls[k + 1].label, TRANS (record.knobs[k].label)) << r << " " << k;
    }
    // The two records must have different faces; otherwise the loop would also pass with a face
    // that never followed the model.
    EXPECT_NE (records[0].face, records[1].face);
}

} // namespace
} // namespace quarn::plugins::ui
