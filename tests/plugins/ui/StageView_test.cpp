/*
 * Drives a StageView through parameter changes and synthetic mouse events, then checks object
 * positions, hit tests, the values a drag writes, hover feedback and painted pixels. Objects
 * either follow a pair of plugin parameters or stay at fixed coordinates, and the tests address
 * them by the order in which they were added. Coordinates run from 0 to 1 with y pointing up,
 * while pixels count downwards, so at the size used here x = 22 + 200 nx and y = 122 - 100 ny. A
 * drag is sent as mouseDown, mouseDrag, mouseUp.
 */
#include <gtest/gtest.h>

#include "support/MouseEvents.h"

#include "plugins/InternalPlugin.h"
#include "plugins/ui/StageView.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
using test::mouseAt;
class StagePlugin final : public InternalPlugin
{
public:
    StagePlugin() : InternalPlugin (Info { "Stage test", "Fx", 1 }, layout()) {}

    // Static, because the constructor calls it to build an argument for the base class, before
    // this object exists. The range -1 to 1 with default 0 puts an untouched parameter at 0.5 in
    // the normalised form that getValue returns, the middle of the stage.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        for (const char* id : { "ax", "ay", "bx", "by" })
            l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 1), id,
                                                               juce::NormalisableRange<float> (-1.0f, 1.0f), 0.0f));
        return l;
    }

    // The callers dereference the result unchecked, and getParameter gives null for an unknown id,
    // so pass only the four ids from layout().
    juce::RangedAudioParameter* parameter (const char* id) { return valueTreeState().getParameter (id); }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

/** Counts gesture starts and ends of the parameters it listens to. */
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // The parameter index is ignored, so one counter attached to several parameters sums their
    // gestures.
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }
    int begun = 0, ended = 0;
};

/** A 244 x 144 view (stage 200 x 100 at 22, 22): the cabinet at (0.5, 0) and two microphones. */
struct Stage
{
    Stage()
    {
        view.setBounds (0, 0, 244, 144);
        StageObject cab;
        cab.name = "Cab";
        cab.kind = StageObject::cabinet;
        cab.colour = juce::Colour (0xFF5C5D64);
        cab.x = 0.5f;
        cab.y = 0.0f;
        view.addObject (cab);
        // The first letter picks the parameter pair: "ab" is bound to ax and ay, "ba" to bx and
        // by. With the cabinet added first, the indexes are cabinet 0, "ab" 1 and "ba" 2, which
        // the tests rely on.
        for (const char* ids : { "ab", "ba" })
        {
            StageObject mic;
            mic.name = ids;
            mic.colour = juce::Colour (0x4D4F8CFF); // alpha 0.3 of its own
            mic.xParameter = plugin.parameter (ids[0] == 'a' ? "ax" : "bx");
            mic.yParameter = plugin.parameter (ids[0] == 'a' ? "ay" : "by");
            mic.tooltip = juce::String ("tip ") + ids;
            view.addObject (mic);
        }
    }

    // Declared before the view so that it is destroyed after it: the view's objects were given
    // pointers to this plugin's parameters.
    StagePlugin plugin;
    StageView view;
};

TEST (StageView, ObjectsStartAtTheirParametersAndFollowThem)
{
    StagePlugin plugin;
    // Set before the object is added, so the first position has to come from the current values
    // and not from a later change. They must also win over the 0.1 and 0.9 stored in the bound
    // object.
    plugin.parameter ("ax")->setValueNotifyingHost (0.75f);
    plugin.parameter ("ay")->setValueNotifyingHost (0.25f);
    StageView view;
    view.setBounds (0, 0, 244, 144);
    StageObject fixed;
    fixed.x = 0.3f;
    fixed.y = 0.6f;
    view.addObject (fixed);
    StageObject bound;
    bound.x = 0.1f;
    bound.y = 0.9f;
    bound.xParameter = plugin.parameter ("ax");
    bound.yParameter = plugin.parameter ("ay");
    view.addObject (bound);

    EXPECT_EQ (view.stageArea(), juce::Rectangle<float> (22, 22, 200, 100));
    EXPECT_NEAR (view.objectPosition (0).x, 22 + 60, 1e-4f);
    EXPECT_NEAR (view.objectPosition (0).y, 22 + 100 - 60, 1e-4f);
    // Exact comparison works here since 0.75 and 0.25 have exact float forms; 0.3 and 0.6 above do
    // not and need a tolerance.
    EXPECT_EQ (view.objectPosition (1), juce::Point<float> (22 + 150, 22 + 100 - 25));
    // An index past the end or below zero gives the point (0, 0).
    EXPECT_EQ (view.objectPosition (2), juce::Point<float>());
    EXPECT_EQ (view.objectPosition (-1), juce::Point<float>());

    plugin.parameter ("ax")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (view.objectPosition (1), juce::Point<float> (22, 22 + 100 - 25));
    EXPECT_NEAR (view.objectPosition (0).y, 62, 1e-4f); // never moves

    StageView tiny; // a view smaller than its margins has an empty stage
    tiny.setBounds (0, 0, 30, 30);
    // Two margins of 22 take 44 of the 30 pixels; the difference of -14 must come out as 0, not as
    // a negative size.
    EXPECT_EQ (tiny.stageArea().getWidth(), 0.0f);
    EXPECT_EQ (tiny.stageArea().getHeight(), 0.0f);
}

TEST (StageView, HitTestsPickTheLastAddedAndNeverTheCabinet)
{
    Stage s;
    const auto cab = s.view.objectPosition (0);
    const auto mic = s.view.objectPosition (2);
    EXPECT_EQ (s.view.objectPosition (1), mic); // both microphones at the same parameter values
    struct Case
    {
        juce::Point<float> point;
        int hit;
    };
    // The cases close in on the edge of the hit circle: 15.4 px from the centre still hits, 15.5
    // px misses. The diagonal case tells a circle from a square, as 11 px on both axes would lie
    // inside a square of that half width.
    const Case cases[] = {
        { cab, -1 },
        { mic, 2 },
        { mic + juce::Point<float> (15.4f, 0.0f), 2 },
        { mic + juce::Point<float> (0.0f, -15.39f), 2 },
        { mic + juce::Point<float> (15.5f, 0.0f), -1 },
        { mic + juce::Point<float> (11.0f, 11.0f), -1 }, // 15.56 px away
    };
    for (const auto& c : cases)
        EXPECT_EQ (s.view.objectAt (c.point), c.hit) << c.point.toString();
}

TEST (StageView, ClickOnTheCabinetStartsNoDrag)
{
    Stage s;
    GestureCounter gestures;
    for (const char* id : { "ax", "ay", "bx", "by" })
        s.plugin.parameter (id)->addListener (&gestures);
    // 10 px from the centre would be close enough to grab a microphone, so only the kind of object
    // can prevent the drag.
    s.view.mouseDown (mouseAt (s.view, s.view.objectPosition (0) + juce::Point<float> (0.0f, 10.0f)));
    EXPECT_EQ (s.view.draggedIndex(), -1);
    s.view.mouseDrag (mouseAt (s.view, { 10.0f, 10.0f }));
    s.view.mouseUp (mouseAt (s.view, { 10.0f, 10.0f }));
    EXPECT_EQ (gestures.begun, 0);
    EXPECT_FLOAT_EQ (s.plugin.parameter ("ax")->getValue(), 0.5f);

    // On a microphone one gesture per parameter spans the drag.
    s.view.mouseDown (mouseAt (s.view, s.view.objectPosition (2)));
    EXPECT_EQ (s.view.draggedIndex(), 2);
    // The counter listens to all four parameters, so 2 also shows that the other microphone, at
    // the same spot, starts no gesture.
    EXPECT_EQ (gestures.begun, 2);
    s.view.mouseDrag (mouseAt (s.view, { 72.0f, 47.0f }));
    EXPECT_EQ (gestures.ended, 0);
    s.view.mouseUp (mouseAt (s.view, { 72.0f, 47.0f }));
    EXPECT_EQ (gestures.ended, 2);
    EXPECT_EQ (s.view.draggedIndex(), -1);
    // The counter is declared after the stage and destroyed before it, so it must be detached
    // while it still exists.
    for (const char* id : { "ax", "ay", "bx", "by" })
        s.plugin.parameter (id)->removeListener (&gestures);
}

TEST (StageView, DraggingMovesTheParametersWithinTheStage)
{
    struct Case
    {
        juce::Point<float> to;
        float nx, ny;
    };
    // The first target works out as (72 - 22) / 200 = 0.25 and (122 - 47) / 100 = 0.75. In the
    // others one coordinate lies off the stage and is clamped to 0 or 1 while the other stays at
    // 0.5.
    const Case cases[] = {
        { { 72.0f, 47.0f }, 0.25f, 0.75f },
        { { 122.0f, 0.0f }, 0.5f, 1.0f },   // above the stage
        { { 122.0f, 140.0f }, 0.5f, 0.0f }, // below it
        { { 2.0f, 72.0f }, 0.0f, 0.5f },    // left of it
        { { 240.0f, 72.0f }, 1.0f, 0.5f },  // right of it
    };
    for (const auto& c : cases)
    {
        // A fresh stage per case puts both microphones back at 0.5, so the unchanged ax and ay
        // below prove that only the upper one moved.
        Stage s;
        s.view.mouseDown (mouseAt (s.view, s.view.objectPosition (2)));
        s.view.mouseDrag (mouseAt (s.view, c.to));
        s.view.mouseUp (mouseAt (s.view, c.to));
        // The microphone added last ("ba") holds parameters bx and by.
        EXPECT_NEAR (s.plugin.parameter ("bx")->getValue(), c.nx, 1e-6f) << c.to.toString();
        EXPECT_NEAR (s.plugin.parameter ("by")->getValue(), c.ny, 1e-6f) << c.to.toString();
        EXPECT_FLOAT_EQ (s.plugin.parameter ("ax")->getValue(), 0.5f);
        EXPECT_FLOAT_EQ (s.plugin.parameter ("ay")->getValue(), 0.5f);
        EXPECT_NEAR (s.view.objectPosition (2).x, 22.0f + 200.0f * c.nx, 1e-4f);
    }
}

TEST (StageView, HoverSetsCursorTooltipAndHighlight)
{
    Stage s;
    const auto mic = s.view.objectPosition (2);
    // The colour's own alpha of 0.3 does not show: an idle body is drawn at 0.85. The tolerance
    // covers rounding to 8 bits, where one step is about 0.004.
    EXPECT_NEAR (s.view.bodyColour (2).getFloatAlpha(), 0.85f, 0.003f);
    s.view.mouseMove (mouseAt (s.view, mic));
    EXPECT_EQ (s.view.hoveredIndex(), 2);
    EXPECT_EQ (s.view.getTooltip(), "tip ba");
    EXPECT_EQ (s.view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_FLOAT_EQ (s.view.bodyColour (2).getFloatAlpha(), 1.0f);
    EXPECT_NEAR (s.view.bodyColour (1).getFloatAlpha(), 0.85f, 0.003f);

    // Moving within the same item changes nothing; leaving it clears both.
    s.view.setTooltip ("kept");
    // This point is about 4.2 px from the centre, still on the same microphone. The marker text
    // would be overwritten if the view set the tooltip again on such a move.
    s.view.mouseMove (mouseAt (s.view, mic + juce::Point<float> (3.0f, 3.0f)));
    EXPECT_EQ (s.view.getTooltip(), "kept");
    s.view.mouseMove (mouseAt (s.view, { 5.0f, 5.0f }));
    EXPECT_EQ (s.view.hoveredIndex(), -1);
    EXPECT_EQ (s.view.getTooltip(), "");
    EXPECT_EQ (s.view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (StageView, PaintsFloorGridAndObjects)
{
    Stage s;
    // Scale 1 makes image pixels equal view coordinates.
    const auto image = s.view.createComponentSnapshot (s.view.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (10, 60).getARGB(), UiColours::field);
    EXPECT_EQ (image.getPixelAt (60, 22 + 25).getARGB(), UiColours::stage); // grid row at 3/4 height
    EXPECT_EQ (image.getPixelAt (122, 30).getARGB(), UiColours::stage);     // centre column
    const auto cab = s.view.objectPosition (0).toInt();
    const auto body = image.getPixelAt (cab.x - 25, cab.y);
    // The cabinet's red at alpha 0.85 over a red of 0x15 gives 92 * 0.85 + 21 * 0.15 = 81.35; the
    // tolerance allows for rounding in the blend.
    EXPECT_NEAR (body.getRed(), 0x5C * 0.85 + 0x15 * 0.15, 2.0);
}

} // namespace
} // namespace quarn::plugins::ui
