/*
 * Checks the drawn device faces at two levels. The geometry tests call static functions with
 * hand-worked numbers and need no processor. The other tests share a fixture with a real processor
 * and asset store: they build a face description from a device of the rig, wrap it in a view on
 * the parameter state, give it a size, and then send mouse events to its parts or change
 * parameters. Results are read from parameter values, gesture counts, the state of the parts,
 * caption layout and rendered pixels. The model or program has to be set before the face is built,
 * and the view sized before bounds or captions are read.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "ampsim/ui/DeviceFaceView.h"
#include "ampsim/ui/DeviceFaces.h"
#include "common/Language.h"
#include "plugins/ui/UiColours.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"

namespace quarn::plugins::ui
{
namespace
{
using View = DeviceFaceView;

TEST (DeviceFaceGeometry, FaceFitsUniformlyAndControlsFollow)
{
    // A 1200 x 300 face in a 600 x 300 view: scale 0.5, 75 px above and below.
    const auto t = View::faceTransform (600, 300, 1200, 300);
    // The smaller of 600/1200 and 300/300 is the scale, so the face becomes 150 px high and the
    // other 150 px are split evenly above and below.
    EXPECT_FLOAT_EQ (t.mat00, 0.5f);
    EXPECT_EQ (juce::Point<float> (0, 0).transformedBy (t), juce::Point<float> (0, 75));
    EXPECT_EQ (juce::Point<float> (1200, 300).transformedBy (t), juce::Point<float> (600, 225));
    // A narrow, tall view centres the face horizontally.
    EXPECT_EQ (juce::Point<float> (0, 0).transformedBy (View::faceTransform (800, 680, 200, 340)),
               juce::Point<float> (200, 0));

    struct Case
    {
        FaceControl control;
        juce::Rectangle<float> area;
    };
    FaceControl knob, selector, toggle, led, treadle;
    knob.x = 300, knob.y = 170, knob.size = 80;
    selector.kind = FaceControl::selector, selector.x = 100, selector.y = 50, selector.size = 24;
    toggle.kind = FaceControl::toggle, toggle.x = 10, toggle.y = 20, toggle.size = 12;
    led.kind = FaceControl::led, led.x = 100, led.y = 258, led.size = 16;
    // The x and size values are decoys: a treadle takes its own area as it stands and must ignore
    // both.
    treadle.kind = FaceControl::treadle, treadle.x = 5, treadle.size = 9, treadle.area = { 20, 40, 180, 300 };
    // Knobs and LEDs are squares of their size centred on x and y: the knob starts at 300 - 40 =
    // 260. Selectors and toggles are as wide as their size and 5/3 as tall, also centred: size 24
    // gives 24 x 40, starting at 100 - 12 = 88 and 50 - 20 = 30.
    for (const auto& c : std::vector<Case> { { knob, { 260, 130, 80, 80 } },
                                             { selector, { 88, 30, 24, 40 } },
                                             { toggle, { 4, 10, 12, 20 } },
                                             { led, { 92, 250, 16, 16 } },
                                             { treadle, { 20, 40, 180, 300 } } })
        EXPECT_EQ (View::controlArea (c.control), c.area) << c.control.kind;

    // The knob becomes a 40 x 40 component centred on (150, 160).
    EXPECT_EQ (View::mappedBounds (View::controlArea (knob), t), juce::Rectangle<int> (130, 140, 40, 40));
    // Odd sizes round position and size each.
    EXPECT_EQ (View::mappedBounds ({ 1.3f, 2.6f, 10.4f, 10.6f }, juce::AffineTransform()),
               juce::Rectangle<int> (1, 3, 10, 11));
}

// Half of the width a caption may take around its anchor is the smallest of three limits: 70
// units, the distance to the nearer side edge less 6, and half the distance to the nearest anchor
// on the same row less 3. Anchors share a row when their heights differ by less than 18.
TEST (DeviceFaceGeometry, CaptionHalfWidths)
{
    struct Case
    {
        const char* name;
        std::vector<juce::Point<float>> anchors;
        float width;
        std::vector<float> expected;
    };
    // Worked by that rule: an anchor at 20 gets 20 - 6 = 14, one at 390 of 400 gets 10 - 6 = 4,
    // and two anchors 90 apart get 45 - 3 = 42 each. In the last case the middle anchor is 60 from
    // its left neighbour and 140 from its right one, so it takes 30 - 3 = 27, while the right one
    // gets 70 - 3 = 67.
    const std::vector<Case> cases {
        { "alone in the middle", { { 200, 50 } }, 400, { 70 } },
        { "near the left edge", { { 20, 50 } }, 400, { 14 } },
        { "near the right edge", { { 390, 50 } }, 400, { 4 } },
        { "two 90 apart on a row", { { 100, 50 }, { 190, 50 } }, 400, { 42, 42 } },
        { "rows 18 apart do not meet", { { 100, 50 }, { 190, 68 } }, 400, { 70, 70 } },
        { "rows 17 apart do", { { 100, 50 }, { 120, 67 } }, 400, { 7, 7 } },
        { "the nearest neighbour rules", { { 100, 50 }, { 160, 50 }, { 300, 50 } }, 400, { 27, 27, 67 } },
    };
    for (const auto& c : cases)
    {
        const auto v = View::captionHalfWidths (c.anchors, c.width);
        // The results are matched to the anchors by index, so a wrong count has to stop the test
        // before the loop reads past the end.
        ASSERT_EQ (v.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_FLOAT_EQ (v[i], c.expected[i]) << c.name << " " << i;
    }
}

/** Counts gesture starts and ends of a parameter. */
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    // The parameter keeps a plain pointer to its listener, so the counter has to leave the list
    // before it is destroyed. Declared inside a test body, it goes before the fixture's processor.
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    // Starts and ends are counted apart so that a gesture left open, or one split in two, shows up
    // as a wrong number.
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }
    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0, changes = 0;
};

// Members are built in this order and destroyed in reverse, so the look-and-feel is there before
// the processor and outlasts it. Views are locals of the test bodies and are gone before the state
// and the library they were built from.
struct FaceViews : ::testing::Test
{
    test::ScopedPluginLookAndFeel lookAndFeel;
    ampsim::AmpSimProcessor processor;
    ampsim::RigAssetStore store;

    juce::AudioProcessorValueTreeState& state() { return processor.valueTreeState(); }
    // Relies on the default rig containing a device "amp". A module of another type would throw
    // std::bad_cast here, because the cast is to a reference.
    ampsim::AmpModule& amp() { return dynamic_cast<ampsim::AmpModule&> (*processor.rigChain().findModule ("amp")); }
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = state().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
    // Takes a value in the parameter's own units, such as a model index or a knob reading, and
    // converts it to the 0 to 1 range that the notifying setter expects. Listeners are told, so an
    // existing view follows the change.
    void set (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    /** The face of the factory amplifier with this model id, playing it. */
    std::unique_ptr<View> ampView (const juce::String& modelId)
    {
        const auto& models = amp().models();
        for (size_t i = 0; i < models.size(); ++i)
            if (models[i].id == modelId)
            {
                // The parameter holds the index of the model, so the amplifier plays the same
                // model whose face is drawn. The knob test depends on this when it compares the
                // view's parts with the face of the playing model.
                set (amp().modelParameterId(), (float) i);
                return std::make_unique<View> (state(), store.library, ampFace (models[i], amp().info()));
            }
        ADD_FAILURE() << "no amplifier " << modelId;
        return nullptr;
    }
    std::unique_ptr<View> pedalView (const char* id)
    {
        auto* device = processor.rigChain().findModule (id);
        EXPECT_NE (device, nullptr) << id;
        // The face is built from the device and the parameter state as they are now. A pedal's
        // model or program therefore has to be set before this call, not after it.
        return std::make_unique<View> (state(), store.library, pedalFace (store.library, *device, state()));
    }
    // Finds a part by parameter and kind together, since one parameter can drive several parts:
    // "gate.bypass" has both an LED and a footswitch. The view keeps ownership of the returned
    // part. The result is null, without a failure being added, when the part found is not a
    // PartType, so callers check it.
    template <typename PartType>
    static PartType* part (View& view, const juce::String& parameterId, int kind)
    {
        for (const auto& p : view.parts())
            if (p->control().parameterId == parameterId && p->control().kind == kind)
                return dynamic_cast<PartType*> (p.get());
        ADD_FAILURE() << "no part for " << parameterId;
        return nullptr;
    }
    // Press and release at the same point, passed straight to the handlers, so the effect can be
    // checked without running the message loop.
    static void click (juce::Component& c, juce::Point<float> at)
    {
        c.mouseDown (test::mouseAt (c, at));
        c.mouseUp (test::mouseAt (c, at));
    }
    // Requires a view that already has its size. Captions must lie inside it, keep at least 8 px
    // of font height and not overlap one another; the parts themselves must lie inside too.
    static void expectTidy (View& view, const juce::String& name)
    {
        const auto bounds = view.getLocalBounds().toFloat();
        const auto captions = view.layoutCaptions();
        for (size_t i = 0; i < captions.size(); ++i)
        {
            EXPECT_TRUE (bounds.contains (captions[i].bounds)) << name << " " << captions[i].caption;
            EXPECT_GE (captions[i].fontHeight, 8.0f);
            // Starting at i + 1 checks each pair once and never a caption against itself.
            // Rectangles that merely touch do not intersect.
            for (size_t j = i + 1; j < captions.size(); ++j)
                EXPECT_FALSE (captions[i].bounds.intersects (captions[j].bounds))
                    << name << " " << captions[i].caption << " / " << captions[j].caption;
        }
        for (const auto& p : view.parts())
            EXPECT_TRUE (view.getLocalBounds().contains (p->component().getBounds())) << name << " " << p->control().parameterId;
    }
};

TEST_F (FaceViews, AmpFaceKnobTurnsItsParameterAsOneGesture)
{
    auto view = ampView ("tweed-59");
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->assetSize(), juce::Point<int> (1200, 300));
    // 900 px for 1200 units is a scale of 0.75, and 300 units of height give 225 px.
    EXPECT_EQ (view->heightForWidth (900), 225);
    view->setSize (900, 225);

    // Every control of the face is live; the pilot lamp has no parameter and stays lit.
    ASSERT_EQ (view->parts().size(), ampFace (amp().models()[(size_t) amp().playingModelIndex()], amp().info()).controls.size());
    // Parts keep the order of the face's controls, and the pilot lamp is the last of them on this
    // face.
    auto* lamp = dynamic_cast<View::Indicator*> (view->parts().back().get());
    ASSERT_NE (lamp, nullptr);
    EXPECT_FALSE (lamp->hasParameter());
    EXPECT_TRUE (lamp->isLit());
    bool clicks = true, childClicks = true;
    lamp->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    auto* knob = part<View::Knob> (*view, "amp.gain", FaceControl::knob);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getTooltip(), parameter ("amp.gain").getName (64));
    // At the scale of 0.75 these 60 px stand for a knob of 80 units.
    EXPECT_EQ (knob->getWidth(), 60);
    GestureCounter gestures (parameter ("amp.gain"));
    const float before = parameter ("amp.gain").getValue();
    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    knob->mouseDown (test::mouseAt (*knob, centre));
    auto drag = test::mouseAt (*knob, centre.translated (0, -40));
    // This event is put together by hand because the drag needs the original press point as well
    // as the new position, and the flag that the mouse has moved. The pointer is 40 px above the
    // press, which turns the knob up.
    knob->mouseDrag (juce::MouseEvent (drag.source, drag.position, {}, 1.0f, 0, 0, 0, 0, knob, knob, drag.eventTime,
                                       centre, drag.mouseDownTime, 1, true));
    knob->mouseUp (drag);
    EXPECT_GT (parameter ("amp.gain").getValue(), before);
    // The press opens the gesture and the release closes it; the drag between them must not open
    // another, or a host would see one turn as several edits.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // The knob follows the parameter.
    set ("amp.gain", 2.0f);
    // The knob's value is in the parameter's own units, here 2.0, not in the 0 to 1 range.
    EXPECT_NEAR (knob->getValue(), 2.0, 1e-6);
}

TEST_F (FaceViews, ChannelSelectorShowsItsPositionAndWraps)
{
    // A factory amplifier with two channels.
    const ampsim::AmpModel* twoChannels = nullptr;
    // The loop does not stop at a match, so the last amplifier with two channels is used. The
    // pointer refers into the amplifier's own model list.
    for (const auto& m : amp().models())
        if (m.channels.size() == 2)
            twoChannels = &m;
    ASSERT_NE (twoChannels, nullptr);
    auto view = ampView (twoChannels->id);
    view->setSize (1200, 300);

    auto* selector = part<View::Toggle> (*view, "amp.channel", FaceControl::selector);
    ASSERT_NE (selector, nullptr);
    // The view has the face's full 1200 x 300 units, so the scale is 1 and the selector measures
    // its size of 24 by 5/3 of that, 40.
    EXPECT_EQ (selector->getBounds().getWidth(), 24);
    EXPECT_EQ (selector->getBounds().getHeight(), 40);
    GestureCounter gestures (parameter ("amp.channel"));

    const auto centre = selector->getLocalBounds().getCentre().toFloat();
    click (*selector, centre);
    // The stored value lies between 0 and 1. It is converted back to a channel index and rounded
    // so that a small float error cannot fail the comparison.
    EXPECT_EQ (juce::roundToInt (parameter ("amp.channel").convertFrom0to1 (parameter ("amp.channel").getValue())), 1);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (selector->valueText(), TRANS (twoChannels->channels[1].name));
    // The channel parameter has three steps: its middle value draws the middle position.
    EXPECT_EQ (selector->pictureState(), "mid");
    const auto captions = view->layoutCaptions();
    ASSERT_FALSE (captions.empty());
    EXPECT_EQ (captions.front().caption, parameter ("amp.channel").getName (32).toUpperCase());
    EXPECT_EQ (captions.front().value, TRANS (twoChannels->channels[1].name).toUpperCase());
    // The selector's caption has two lines, its name and the current channel, so its bounds are
    // more than two font heights tall.
    EXPECT_GT (captions.front().bounds.getHeight(), 2.0f * captions.front().fontHeight);

    click (*selector, centre);
    // The wrap follows the model's two channels, not the parameter's three steps: from index 1 the
    // next click goes to 0 and never reaches 2.
    EXPECT_EQ (parameter ("amp.channel").getValue(), 0.0f);
    EXPECT_EQ (selector->pictureState(), "up");

    // A value beyond the model's channels shows the last channel; a click goes on to the first.
    set ("amp.channel", 2.0f);
    EXPECT_EQ (selector->valueText(), TRANS (twoChannels->channels[1].name));
    click (*selector, centre);
    EXPECT_EQ (parameter ("amp.channel").getValue(), 0.0f);

    // A release outside the switch changes nothing.
    selector->mouseDown (test::mouseAt (*selector, centre));
    // Positions are relative to the switch, so the negative coordinates put the release outside
    // it. The press alone must not have changed the channel.
    selector->mouseUp (test::mouseAt (*selector, { -5.0f, -5.0f }));
    EXPECT_EQ (parameter ("amp.channel").getValue(), 0.0f);
}

TEST_F (FaceViews, FootswitchBypassesThePedalAndTheLedGoesDark)
{
    auto view = pedalView ("gate");
    view->setSize (200, view->heightForWidth (200));
    auto* led = part<View::Indicator> (*view, "gate.bypass", FaceControl::led);
    auto* foot = part<View::Footswitch> (*view, "gate.bypass", FaceControl::footswitch);
    ASSERT_TRUE (led != nullptr && foot != nullptr);
    EXPECT_EQ (foot->getTooltip(), TRANS ("On/off (bypass)"));
    // The LED shows the opposite of its parameter: a bypass value of 0 means the pedal is on and
    // the LED lit.
    EXPECT_TRUE (led->isLit());

    GestureCounter gestures (parameter ("gate.bypass"));
    const auto centre = foot->getLocalBounds().getCentre().toFloat();
    foot->mouseDown (test::mouseAt (*foot, centre));
    EXPECT_TRUE (foot->isPressed());
    EXPECT_EQ (parameter ("gate.bypass").getValue(), 0.0f); // the picture follows the finger first
    foot->mouseUp (test::mouseAt (*foot, centre));
    EXPECT_FALSE (foot->isPressed());
    EXPECT_EQ (parameter ("gate.bypass").getValue(), 1.0f);
    EXPECT_FALSE (led->isLit());
    // Press and release together make one gesture, although the value only changes on the release.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // Released elsewhere: no change. The host switching it back lights the LED.
    foot->mouseDown (test::mouseAt (*foot, centre));
    foot->mouseUp (test::mouseAt (*foot, { 500.0f, 500.0f }));
    EXPECT_EQ (parameter ("gate.bypass").getValue(), 1.0f);
    set ("gate.bypass", 0.0f);
    EXPECT_TRUE (led->isLit());
    // Two clicks go to bypassed and back again, so the value ends at 0, where it began.
    click (*foot, centre);
    click (*foot, centre);
    EXPECT_EQ (parameter ("gate.bypass").getValue(), 0.0f);
}

TEST_F (FaceViews, LabelColourComesFromTheFaceStyleUnlessTheBuilderSetOne)
{
    // The gate's housing letters in "#f0f0f0", the eq's in "#1a1a1a".
    EXPECT_EQ (pedalView ("gate")->labelColour(), juce::Colour (0xfff0f0f0));
    EXPECT_EQ (pedalView ("eq")->labelColour(), juce::Colour (0xff1a1a1a));

    // An amplifier's face keeps the colour its model gives.
    const auto& model = amp().models().front();
    View ampFaceView (state(), store.library, ampFace (model, amp().info()));
    EXPECT_EQ (ampFaceView.labelColour(), model.labelColour);

    // A face the library does not know: 200 x 340 units, the placeholder, UI text colour;
    // controls whose parameter is missing are left out, an indicator stays.
    FaceDescription unknown;
    unknown.assetId = "pedal-face/none-such";
    unknown.title = "Nothing";
    // The builder's colour is given here to show that it does not survive: for an unknown face the
    // view falls back to the UI text colour.
    unknown.labelColour = 0xff102030;
    FaceControl missing;
    missing.parameterId = "none.such";
    missing.x = 100, missing.y = 100, missing.size = 40;
    // The lamp is a copy and so has the same missing parameter. An indicator is kept even then and
    // is lit, while the knob it was copied from is dropped.
    FaceControl lamp = missing;
    lamp.kind = FaceControl::lamp;
    FaceControl odd = missing;
    // This control has a parameter that exists but a kind for which no part is made, so it is
    // dropped too. Of the three controls only the lamp is left.
    odd.kind = 9;
    odd.parameterId = "gate.threshold";
    unknown.controls = { missing, lamp, odd };
    View view (state(), store.library, unknown);
    EXPECT_EQ (view.labelColour(), juce::Colour (UiColours::text));
    EXPECT_EQ (view.assetSize(), juce::Point<int> (200, 340));
    ASSERT_EQ (view.parts().size(), 1u);
    EXPECT_TRUE (dynamic_cast<View::Indicator*> (view.parts().front().get())->isLit());
    view.setSize (200, 340);
    const auto image = test::render (view);
    EXPECT_GT (test::countPixels (image, juce::Colour (UiColours::text)), 20); // the title
}

// The custom pedal's face is its program's template under the enclosure colour at 35 %,
// with the program's name over it and the program's knob labels as captions.
TEST_F (FaceViews, CustomPedalFaceIsTintedAndCaptionedByItsProgram)
{
    auto& pedal = dynamic_cast<ampsim::CustomPedalModule&> (*processor.rigChain().findModule ("custom-pedal"));
    auto shoot = [&] (std::uint32_t colour, juce::StringArray labels)
    {
        ampsim::PedalProgram program;
        program.name = "Night Bloom";
        program.colour = colour;
        program.blocks.push_back ({ "input", {} });
        program.blocks.push_back ({ "output", { { "levelDb", 0.0 } } });
        for (const auto& label : labels)
            program.knobs.push_back ({ label, 1, "levelDb", -30.0, 12.0, false, 0.5 });
        // The program goes in before the view is made, because the face takes its title, tint and
        // knob labels from the pedal's program.
        pedal.setProgram (program, false);
        auto view = pedalView ("custom-pedal");
        view->setSize (200, 340);
        juce::StringArray captions;
        for (const auto& c : view->layoutCaptions())
            captions.add (c.caption);
        EXPECT_EQ (captions, labels) << "upper-case labels given";
        return test::render (*view);
    };

    const auto red = shoot (0xffd02020, { "TONE", "LEVEL" });
    const auto blue = shoot (0xff2040d0, { "SPARK", "BODY", "GRIT", "LEVEL" });

    // A point of bare enclosure, left of the first knob row: the template seen through each tint.
    FaceDescription bare;
    // Only the template is named, with no title, controls or tint, so this view shows the
    // untouched picture to compare with.
    bare.assetId = pedal.program().templateId;
    View plain (state(), store.library, bare);
    plain.setSize (200, 340);
    // Both views are 200 x 340, so the same pixel shows the same point of the template in each
    // picture.
    const auto base = test::render (plain).getPixelAt (16, 150);
    // The mix worked out below holds only for an opaque point; a translucent one would also let
    // through what lies behind the face.
    ASSERT_EQ (base.getAlpha(), 255);
    // Without this check the next one could pass with no tint at all, if the template happened to
    // be close to the mixed colour.
    EXPECT_FALSE (test::pixelIs (red, 16, 150, base, 16)); // the tint shows
    // Each colour channel moves 35 % of the way from the template to the enclosure colour. A red
    // channel of 100 in the template, for example, would become 100 + 0.35 * (208 - 100), about
    // 138. The tolerance of 4 leaves room for rounding.
    EXPECT_TRUE (test::pixelIs (red, 16, 150, base.interpolatedWith (juce::Colour (0xffd02020), 0.35f), 4));
    EXPECT_TRUE (test::pixelIs (blue, 16, 150, base.interpolatedWith (juce::Colour (0xff2040d0), 0.35f), 4));
    // The title is drawn over the template: a custom face always carries its name.
    EXPECT_GT (test::countPixels (blue, juce::Colour (View (state(), store.library, pedalFace (store.library, pedal, state()))
                                                           .labelColour()),
                                  16, juce::Rectangle<int> (10, 175, 180, 50)),
               30);
}

TEST_F (FaceViews, TooLongCaptionShrinksItsFontDownToEightPixels)
{
    auto face = pedalFace (store.library, *processor.rigChain().findModule ("gate"), state());
    // The labels are changed in the description before the view is built from it. The long one
    // cannot fit even at the smallest font, the short one fits easily.
    face.controls[0].label = "Threshold of the gate in decibels below full scale";
    face.controls[1].label = "Rel";
    View view (state(), store.library, face);
    view.setSize (200, 340);
    const auto captions = view.layoutCaptions();
    // The gate also has an LED and a footswitch, but only its two knobs get captions.
    ASSERT_EQ (captions.size(), 2u);
    // Two knobs 90 units apart: 42 units each side of the anchor.
    EXPECT_FLOAT_EQ (captions[0].fontHeight, 8.0f);
    EXPECT_LE (captions[0].bounds.getWidth(), 84.0f);
    // Shrinking applies to one caption at a time: the long neighbour leaves this one at its full
    // 13 px.
    EXPECT_FLOAT_EQ (captions[1].fontHeight, 13.0f);
    EXPECT_EQ (captions[1].caption, "REL");
    // Scaled down, the font keeps its floor too.
    view.setSize (100, 170);
    // At half size 13 px would scale to 6.5, so here the floor of 8 decides even for the short
    // label.
    for (const auto& c : view.layoutCaptions())
        EXPECT_GE (c.fontHeight, 8.0f);
}

TEST_F (FaceViews, TreadleFollowsTheWahPedal)
{
    auto view = pedalView ("wah");
    view->setSize (220, 380);
    auto* treadle = part<View::Treadle> (*view, "wah.pedal", FaceControl::treadle);
    ASSERT_NE (treadle, nullptr);
    EXPECT_EQ (treadle->getBounds(), juce::Rectangle<int> (20, 40, 180, 300));
    EXPECT_TRUE (view->layoutCaptions().empty());
    // The setter takes the parameter's own units, so the wanted position of 0.75 is converted to
    // them first and back again inside it.
    set ("wah.pedal", parameter ("wah.pedal").convertFrom0to1 (0.75f));
    EXPECT_NEAR (treadle->valueToProportionOfLength (treadle->getValue()), 0.75, 1e-3);
    // The marker bar sits three quarters up the treadle: that row changes when the pedal moves.
    const auto up = test::render (*view);
    set ("wah.pedal", parameter ("wah.pedal").convertFrom0to1 (0.25f));
    const auto down = test::render (*view);
    // Compares one pixel row of the two pictures, within the treadle's width, and stops at the
    // first difference.
    auto rowDiffers = [&] (int y)
    {
        for (int x = 30; x < 190; ++x)
            if (up.getPixelAt (x, y) != down.getPixelAt (x, y))
                return true;
        return false;
    };
    // The treadle starts at y 40 and is 300 px tall, with its top at full value. At 0.75 the bar
    // lies 0.25 * 300 = 75 px down, and at 0.25 it lies 225 px down. Both rows differ between the
    // pictures, while the middle row at 150 px is touched by neither bar.
    EXPECT_TRUE (rowDiffers (40 + 75));
    EXPECT_TRUE (rowDiffers (40 + 225));
    EXPECT_FALSE (rowDiffers (40 + 150));
}

/** Every pedal face of the rig, each circuit pedal with every record it plays, and every
    factory amplifier: captions inside and apart, controls inside. */
void expectRealFacesTidy (FaceViews& rig)
{
    for (const char* id : { "gate", "compressor", "overdrive", "distortion", "fuzz", "muff", "vintage-phaser", "tremolo",
                            "vintage-comp", "vintage-chorus", "vintage-flanger", "vintage-delay", "vintage-octave",
                            "vintage-vibe", "eq", "chorus", "phaser", "delay", "reverb", "wah" })
    {
        auto view = rig.pedalView (id);
        ASSERT_FALSE (view->assetId().isEmpty()) << id;
        view->setSize (300, view->heightForWidth (300));
        FaceViews::expectTidy (*view, id);
    }
    for (const auto& device : rig.processor.rigChain().modules())
        if (auto* pedal = dynamic_cast<ampsim::CircuitPedalModule*> (device.get()))
            for (size_t r = 0; r < pedal->circuitRecords().size(); ++r)
            {
                // The record is selected before the face is built, since records of one pedal can
                // have different controls. The pedal is left on its last record afterwards.
                rig.set (pedal->modelParameterId(), (float) r);
                View view (rig.state(), rig.store.library, pedalFace (rig.store.library, *pedal, rig.state()));
                view.setSize (200, view.heightForWidth (200));
                FaceViews::expectTidy (view, pedal->info().id + " " + pedal->circuitRecords()[r].id);
            }
    for (const auto& model : rig.amp().models())
    {
        // The face is built straight from the model, so the amplifier need not be switched to it
        // for a check of the layout.
        View view (rig.state(), rig.store.library, ampFace (model, rig.amp().info()));
        view.setSize (900, 225);
        FaceViews::expectTidy (view, model.id);
    }
}

TEST_F (FaceViews, RealFacesAreTidy) { expectRealFacesTidy (*this); }

/** German tables installed before the processor names its devices and parameters. */
struct GermanTables
{
    GermanTables()
    {
        products::installTranslations (products::Language::german,
                                       products::productTranslations ({ products::rigProductTable() }));
    }
    // Puts English back, so that tests running later in the same process do not start with German
    // names.
    ~GermanTables() { products::installTranslations (products::Language::english, {}); }
};

// The order of the bases matters: GermanTables is constructed first, so the tables are in place
// when the processor in FaceViews names its parameters, and it is destroyed last. Swapped, the
// processor would be named before German is installed.
struct GermanFaceViews : GermanTables, FaceViews
{
};

// German captions are longer: they shrink, and stay inside and apart; capitals keep their umlauts.
TEST_F (GermanFaceViews, RealFacesAreTidyAndShot)
{
    // Confirms that the parameters really were named in German. Otherwise the layout check below
    // would only repeat the English one.
    ASSERT_EQ (parameter ("overdrive.guitar").getName (64), juce::String::fromUTF8 ("Gitarrenlautstärke"));
    expectRealFacesTidy (*this);

    const auto background = juce::Colour (UiColours::background);
    set ("overdrive.model", 0.0f);
    auto view = pedalView ("overdrive");
    view->setSize (300, 510);
    test::screenshot (*view, "face-pedal-overdrive-de", 1.0f, background);
    if (auto amp = ampView ("plexi-100"))
    {
        amp->setSize (1200, 300);
        juce::StringArray captions;
        for (const auto& c : amp->layoutCaptions())
            captions.add (c.caption);
        EXPECT_TRUE (captions.contains (juce::String::fromUTF8 ("PRÄSENZ"))) << captions.joinIntoString (", ");
        test::screenshot (*amp, "face-amp-plexi-100-de", 1.0f, background);
    }
}

TEST_F (FaceViews, Screenshots)
{
    const auto background = juce::Colour (UiColours::background);
    for (const char* id : { "tweed-59", "plexi-100", "german-heavy", "quarn-studio-clean-40" })
        if (auto view = ampView (id))
        {
            view->setSize (1200, 300);
            test::screenshot (*view, juce::String ("face-amp-") + id, 1.0f, background);
        }

    auto& pedal = dynamic_cast<ampsim::CustomPedalModule&> (*processor.rigChain().findModule ("custom-pedal"));
    ampsim::PedalProgram program;
    program.name = "Sparkle Box";
    program.colour = 0xff30a050;
    program.blocks.push_back ({ "input", {} });
    program.blocks.push_back ({ "output", { { "levelDb", 0.0 } } });
    for (const char* label : { "Shine", "Body", "Level" })
        program.knobs.push_back ({ label, 1, "levelDb", -30.0, 12.0, false, 0.5 });
    pedal.setProgram (program, false);

    set ("vintage-delay.bypass", 1.0f); // one dark LED among the shots
    auto shoot = [&] (const char* id, const juce::String& name)
    {
        auto view = pedalView (id);
        // One and a half times the face's own units, so a face of 200 x 340 is shot at 300 x 510.
        // Multiplying before dividing keeps odd sizes from losing more than the final half pixel.
        view->setSize (view->assetSize().x * 3 / 2, view->assetSize().y * 3 / 2);
        test::screenshot (*view, "face-pedal-" + name, 1.0f, background);
    };
    // A three-knob and a six-control pedal, the wide equaliser, the wah, the custom pedal,
    // and circuit pedals of four families.
    for (const char* id : { "reverb", "vintage-vibe", "eq", "wah", "custom-pedal", "overdrive", "fuzz", "vintage-delay",
                            "tremolo" })
        shoot (id, id);

    // One row of three: the fuzz family's single-knob booster with its model selector and guitar volume.
    auto& fuzz = dynamic_cast<ampsim::CircuitPedalModule&> (*processor.rigChain().findModule ("fuzz"));
    const auto& records = fuzz.circuitRecords();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].id == "treble-booster")
            set (fuzz.modelParameterId(), (float) i);
    // If no record had the wanted id, the loop would leave the model as it was. The count of five
    // controls stops the test before a different face is shot under this name.
    ASSERT_EQ (pedalFace (store.library, fuzz, state()).controls.size(), 5u);
    // A name of its own keeps this picture from replacing the "fuzz" one taken above.
    shoot ("fuzz", "fuzz-one-row");
}

} // namespace
} // namespace quarn::plugins::ui
