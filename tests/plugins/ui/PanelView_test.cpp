/*
 * Checks how a panel description becomes a laid-out panel of widgets, and how the editor wraps
 * that panel. Small plugins supply the parameters, and helper functions build descriptions whose
 * controls refer to them by id. PanelView reports its layout and preferred size before it has a
 * size of its own, so the pure layout tests never call setSize, while tests that look at child
 * bounds or pixels must do so first. Widths are checked for short and for long texts, and a final
 * group builds the different widget kinds in one panel and presses its button.
 */
#include <gtest/gtest.h>

#include "plugins/InternalPlugin.h"
#include "plugins/ui/PanelEditor.h"
#include "plugins/ui/PanelView.h"
#include "plugins/ui/PanelWidgets.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"

namespace quarn::plugins::ui
{
namespace
{
// Does no audio work; it only carries one float, one choice and one bool parameter, the three
// types that the panel turns into different widgets.
class KnobPlugin final : public InternalPlugin
{
public:
    KnobPlugin() : InternalPlugin (Info { "Panel test", "Fx", 1 }, layout()) {}

    // Static because its result is an argument of the base class constructor, which runs before
    // there is a KnobPlugin object to call it on.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("k", 1), "Knob",
                                                           juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("c", 1), "Choice",
                                                            juce::StringArray { "a", "b" }, 0));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("s", 1), "On", false)); // fits a 64 px switch
        return l;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// The controls all share one id, which is enough where only their number and widths matter. An id
// that no parameter has gives the placeholder case.
PanelDescription::Section knobs (int count, const char* id = "k")
{
    PanelDescription::Section s;
    s.title = "S";
    for (int i = 0; i < count; ++i)
    {
        PanelDescription::Control c;
        c.id = id;
        s.controls.push_back (c);
    }
    return s;
}

PanelDescription::Section viewSection (int height)
{
    PanelDescription::Section s;
    // Makes a new component on every call and hands over ownership, so one section can serve
    // several panels.
    s.makeComponent = [] { return std::make_unique<juce::Component>(); };
    s.componentHeight = height;
    return s;
}

TEST (PanelView, LayoutCases)
{
    KnobPlugin plugin;
    struct Case
    {
        const char* name;
        std::vector<PanelDescription::Section> sections;
        std::vector<juce::Rectangle<int>> placed;
        int width, height;
    };
    // A section is as wide as its widgets plus 16 and 124 px tall, and sections in a row are 8 px
    // apart. The panel adds 16 in both directions, and its width is 616 at least unless it is
    // empty.
    std::vector<Case> cases;
    cases.push_back ({ "empty", {}, {}, 256, 16 });
    cases.push_back ({ "three knobs", { knobs (3) }, { { 0, 0, 232, 124 } }, 616, 140 });
    // 6 * 72 + 16 = 448 and 7 * 72 + 16 = 520. Side by side they would need 976 of the 600 px
    // available, so the second starts a new row at 124 + 8 = 132, and the panel is 132 + 124 + 16
    // = 272 tall.
    cases.push_back ({ "six and seven knobs", { knobs (6), knobs (7) }, { { 0, 0, 448, 124 }, { 0, 132, 520, 124 } }, 616, 272 });
    // A view section takes the full 600 px, so it cannot share the row of the knobs. Its frame
    // adds 30 to the component's height, which gives 132 + 130 + 16 = 278.
    cases.push_back ({ "widget then view", { knobs (3), viewSection (100) }, { { 0, 0, 232, 124 }, { 0, 132, 600, 130 } }, 616, 278 });
    cases.push_back ({ "view only", { viewSection (100) }, { { 0, 0, 600, 130 } }, 616, 146 });
    // An unknown id does not drop the control: it still takes 104 px, so the section is 104 + 16 =
    // 120 wide.
    cases.push_back ({ "missing parameter", { knobs (1, "nope") }, { { 0, 0, 120, 124 } }, 616, 140 });

    for (auto& c : cases)
    {
        PanelDescription d;
        d.sections = c.sections;
        PanelView view (plugin.valueTreeState(), std::move (d));
        const auto layout = view.layout();
        EXPECT_EQ (view.preferredWidth(), c.width) << c.name;
        EXPECT_EQ (view.preferredHeight(), c.height) << c.name;
        // Has to be fatal, because the loop below indexes both lists by the size of one.
        ASSERT_EQ (layout.sections.size(), c.placed.size()) << c.name;
        for (size_t i = 0; i < c.placed.size(); ++i)
            EXPECT_EQ (layout.sections[i], c.placed[i]) << c.name << " section " << i;
    }
}

TEST (PanelView, WidgetKindsAndWidths)
{
    KnobPlugin plugin;
    PanelDescription d;
    PanelDescription::Section s;
    for (const char* id : { "k", "c", "s" })
    {
        // No kind is set, so the type of the parameter behind the id decides which widget is made.
        PanelDescription::Control c;
        c.id = id;
        s.controls.push_back (c);
    }
    PanelDescription::Control meter;
    meter.kind = ControlKind::levelMeter;
    meter.level = [] { return 0.5f; };
    s.controls.push_back (meter);
    s.controls.push_back (statusTextControl ([] { return juce::String ("ok"); }));
    d.sections.push_back (s);
    PanelView view (plugin.valueTreeState(), std::move (d));
    // 72 + 104 + 64 + 52 + 312 = 604 content, + 16
    EXPECT_EQ (view.layout().sections[0].getWidth(), 620);
    // A single section wider than 600 px is not broken up; the panel grows past 616 instead.
    EXPECT_EQ (view.preferredWidth(), 636);
}

// A widget whose caption, button text or display text does not fit its standard
// width gets the width the text needs (displays in steps of 104 px); short texts keep
// the standard widths.
TEST (PanelView, WidgetsWidenForTextsThatNeedMoreRoom)
{
    // Uses the same ids and parameter types as KnobPlugin, so a difference in width can only come
    // from the names.
    struct LongNames final : public InternalPlugin
    {
        LongNames() : InternalPlugin (Info { "Long names", "Fx", 1 }, layout()) {}
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("k", 1), "Gitarrenlautstärke",
                                                               juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
            l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("c", 1), "Amp Power stage model",
                                                                juce::StringArray { "a", "b" }, 0));
            l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("s", 1), "Mute (tuning)", false));
            return l;
        }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    };
    const juce::String longText ("Four-input tweed circuit of the late fifties: a soft 12AY7 input, a 12AX7 gain stage "
                                 "with a cathode follower into the tone stack, two 6L6GC and a tube rectifier. Clean and "
                                 "round at low volume, a fat, compressed breakup when turned up.");
    // A panel with one control in one section: taking the 16 px of frame off the section's width
    // leaves the width of the widget.
    auto widthOf = [] (InternalPlugin& plugin, PanelDescription::Control control)
    {
        PanelDescription d;
        d.sections.push_back ({});
        d.sections.back().controls.push_back (std::move (control));
        PanelView view (plugin.valueTreeState(), std::move (d));
        return view.layout().sections[0].getWidth() - 16;
    };
    auto text = [] (ControlKind kind, const juce::String& label)
    {
        PanelDescription::Control c;
        c.kind = kind;
        c.label = label;
        return c;
    };
    KnobPlugin shortNames;
    LongNames longNames;
    EXPECT_EQ (widthOf (shortNames, parameterControl ("k")), 72);
    EXPECT_EQ (widthOf (shortNames, parameterControl ("c")), 104);
    EXPECT_EQ (widthOf (shortNames, parameterControl ("s")), 64);
    EXPECT_EQ (widthOf (shortNames, text (ControlKind::button, "Press")), 104);
    EXPECT_EQ (widthOf (shortNames, text (ControlKind::text, "1 = Clean  2 = Lead")), 104);
    EXPECT_EQ (widthOf (shortNames, statusTextControl ([] { return juce::String ("Ready"); })), 312);

    EXPECT_GT (widthOf (longNames, parameterControl ("k")), 72);
    EXPECT_GT (widthOf (longNames, parameterControl ("c")), 104);
    EXPECT_GT (widthOf (longNames, parameterControl ("s")), 64);
    EXPECT_GT (widthOf (shortNames, text (ControlKind::button, juce::String::fromUTF8 ("Verstärker-Baukasten ..."))), 104);
    const int fixed = widthOf (shortNames, text (ControlKind::text, longText));
    const int status = widthOf (shortNames, statusTextControl ([longText] { return longText; }));
    // Display widths are whole multiples of 104, and the standard status display of 312 is already
    // three of them.
    EXPECT_TRUE (fixed > 104 && fixed % 104 == 0) << fixed;
    EXPECT_TRUE (status > 312 && status % 104 == 0) << status;
    // 94 px is the height a widget has in a section. The text must fit at the chosen width and
    // must not fit one step narrower, so the width is neither too small nor wasteful.
    EXPECT_LE (Lcd::heightFor (longText, fixed), 94);
    EXPECT_GT (Lcd::heightFor (longText, fixed - 104), 94); // the narrowest width that holds it
    // The status text is measured 8 px narrower than its widget, which leaves 4 px on each side of
    // the display.
    EXPECT_LE (Lcd::heightFor (longText, status - 8), 94);
}

TEST (PanelEditor, SizedToPanelPlusHeader)
{
    KnobPlugin plugin;
    {
        PanelDescription d;
        d.title = "T";
        d.sections.push_back (knobs (3));
        PanelEditor editor (plugin, plugin.valueTreeState(), std::move (d));
        EXPECT_EQ (editor.getWidth(), 616);
        // The 140 px of the panel with three knobs plus a header of 32.
        EXPECT_EQ (editor.getHeight(), 172);
        // Less than the header alone needs: the panel's height has to stop at 0 and not become 12
        // px negative.
        editor.setSize (616, 20);
        EXPECT_EQ (editor.panelView().getHeight(), 0);
        // JUCE expects the processor to be told before its editor is destroyed. The editor lives
        // on the stack here, so the test does this itself, at the end of each block and before the
        // next editor is made for the same plugin.
        plugin.editorBeingDeleted (&editor);
    }
    {
        PanelEditor editor (plugin, plugin.valueTreeState(), {});
        EXPECT_EQ (editor.getWidth(), 256);
        // The empty panel's 16 px plus the 32 of the header.
        EXPECT_EQ (editor.getHeight(), 48);
        plugin.editorBeingDeleted (&editor);
    }
}
} // namespace
} // namespace quarn::plugins::ui

namespace quarn::plugins::ui
{
namespace
{
class EveryWidgetPlugin final : public InternalPlugin
{
public:
    EveryWidgetPlugin() : InternalPlugin (Info { "Every widget", "Fx", 1 }, layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID ("gain", 1), "Gain", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 4.5f,
            juce::AudioParameterFloatAttributes().withLabel ("dB")));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("drive", 1), "Drive",
                                                           juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), 6.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("mode", 1), "Mode",
                                                            juce::StringArray { "Clean", "Crunch", "Lead" }, 1));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("bright", 1), "Hi", true)); // fits a 64 px switch
        return l;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// The button's callback keeps the clicks pointer, so the counter must outlive every panel built
// from this description.
PanelDescription everyWidget (int* clicks)
{
    PanelDescription d;
    d.title = "Every widget";
    PanelDescription::Section controls;
    controls.title = "Controls";
    controls.controls.push_back (parameterControl ("gain", "Input level"));
    auto drive = parameterControl ("drive");
    // A label set here takes the place of the parameter's name as the caption; "gain" has none and
    // keeps "Gain".
    drive.label = "Fuzz";
    controls.controls.push_back (drive);
    controls.controls.push_back (parameterControl ("mode"));
    controls.controls.push_back (parameterControl ("bright"));
    // No parameter has this id, so the panel shows a text display in its place.
    controls.controls.push_back (parameterControl ("missing"));
    d.sections.push_back (controls);

    PanelDescription::Section meters;
    meters.title = "Meters";
    meters.controls.push_back (meterControl (ControlKind::levelMeter, "Level", [] { return -12.0f; }));
    meters.controls.push_back (meterControl (ControlKind::reductionMeter, "GR", [] { return -6.0f; }));
    d.sections.push_back (meters);

    PanelDescription::Section texts;
    texts.title = "Texts";
    PanelDescription::Control fixed;
    fixed.kind = ControlKind::text;
    fixed.label = "Fixed text";
    texts.controls.push_back (fixed);
    PanelDescription::Control button;
    button.kind = ControlKind::button;
    button.label = "Press";
    button.onClick = [clicks] { ++*clicks; };
    texts.controls.push_back (button);
    texts.controls.push_back (statusTextControl ([] { return juce::String ("Status: ready"); }));
    d.sections.push_back (texts);
    return d;
}

// Collects a component and its descendants of type T, depth first and parents before children, so
// the indices used by the test follow the order of the child lists. Subclasses of T match too, and
// the pointers stay owned by the component tree.
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> found;
    // A std::function and not auto, because the lambda has to call itself by name.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* t = dynamic_cast<T*> (&c))
            found.push_back (t);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}

TEST (PanelView, BuildsEveryWidgetKindWithCaptionsTooltipsAndActions)
{
    test::ScopedPluginLookAndFeel lnf;
    EveryWidgetPlugin plugin;
    int clicks = 0;
    PanelView view (plugin.valueTreeState(), everyWidget (&clicks));
    // 72 + 72 + 104 + 64 + 104 = 416; 52 + 52 = 104; 104 + 104 + 312 = 520
    const auto layout = view.layout();
    ASSERT_EQ (layout.sections.size(), 3u);
    // The first two sections fit one row: 432 + 8 + 120 = 560. The third, 536 wide, would end far
    // beyond 600 and goes to the next row.
    EXPECT_EQ (layout.sections[0], juce::Rectangle<int> (0, 0, 432, 124));
    EXPECT_EQ (layout.sections[1], juce::Rectangle<int> (440, 0, 120, 124));
    EXPECT_EQ (layout.sections[2], juce::Rectangle<int> (0, 132, 536, 124));
    // Gives the children their bounds; the button's position below depends on it.
    view.setSize (view.preferredWidth(), view.preferredHeight());

    const auto knobs = findAll<Knob> (view);
    ASSERT_EQ (knobs.size(), 2u);
    EXPECT_EQ (knobs[0]->caption().getText(), "Gain");
    EXPECT_EQ (knobs[1]->caption().getText(), "Fuzz");
    // The help text goes on every tooltip client of the widget.
    EXPECT_EQ (knobs[0]->slider().getTooltip(), "Gain: Input level");
    EXPECT_EQ (findAll<Choice> (view).size(), 1u);
    EXPECT_EQ (findAll<Switch> (view).size(), 1u);
    EXPECT_EQ (findAll<Meter> (view).size(), 2u);
    const auto lcds = findAll<Lcd> (view);
    ASSERT_EQ (lcds.size(), 3u); // missing parameter, fixed text, the status text's display
    EXPECT_EQ (lcds[0]->text(), "? missing");
    EXPECT_EQ (lcds[1]->text(), "Fixed text");
    EXPECT_EQ (lcds[2]->text(), "Status: ready");

    const auto buttons = findAll<juce::TextButton> (view);
    ASSERT_EQ (buttons.size(), 1u);
    // Across: 8 px of frame, the fixed text's 104 and a margin of 4 make 116, with 104 - 8 = 96
    // left for the width. Down: the button is centred in the 94 px below the 26 px title strip, so
    // y is 26 + 34 = 60.
    EXPECT_EQ (buttons[0]->getBounds(), juce::Rectangle<int> (8 + 104 + 4, 26 + (94 - 26) / 2, 96, 26));
    buttons[0]->triggerClick();
    // triggerClick only posts a message, so the callback does not run until the message loop does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (clicks, 1);

    for (auto* m : findAll<Meter> (view))
        m->update();
    test::screenshot (view, "panel-every-widget", 1.0f, juce::Colour (UiColours::background));
}

TEST (PanelView, EmptyPanelSaysSoAndViewSectionsFillTheirFrame)
{
    test::ScopedPluginLookAndFeel lnf;
    KnobPlugin plugin;
    PanelView empty (plugin.valueTreeState(), {});
    empty.setSize (empty.preferredWidth(), empty.preferredHeight());
    EXPECT_EQ (empty.getWidth(), 256);
    EXPECT_EQ (empty.getHeight(), 16);
    // The panel is not blank although it has no sections: some pixels of dim text must show within
    // its 16 px of height.
    EXPECT_GT (test::countPixels (test::render (empty), juce::Colour (UiColours::textDim), 60), 5);

    PanelDescription d;
    auto view = viewSection (100);
    juce::Component* made = nullptr;
    // Captures made by reference, so copying the section into the description still reports to the
    // same variable. The panel owns the component, and the pointer is only good while the panel
    // lives.
    view.makeComponent = [&made]
    {
        auto c = std::make_unique<juce::Component>();
        made = c.get();
        return c;
    };
    d.sections.push_back (view);
    PanelView panel (plugin.valueTreeState(), std::move (d));
    panel.setSize (panel.preferredWidth(), panel.preferredHeight());
    ASSERT_NE (made, nullptr);
    // The frame takes 8 px on the left and right, 26 above and 4 below, which leaves 600 - 16 =
    // 584 by the requested 100.
    EXPECT_EQ (made->getBounds(), juce::Rectangle<int> (8, 26, 584, 100));
}
} // namespace
} // namespace quarn::plugins::ui
