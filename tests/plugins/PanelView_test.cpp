/*
 * Pins down the pixel geometry of parameter panels: where sections are placed, what size the view
 * asks for and how much the editor adds for its header. KnobPlugin provides one float, one choice
 * and one bool parameter for the controls to refer to. The helpers knobs and viewSection build
 * sections from widgets or from a custom component, and the tests move the finished descriptions
 * into a view or an editor. The expected numbers share the same widths, gaps and margins, so
 * changing one of these shifts several rows.
 */
#include <gtest/gtest.h>

#include "plugins/InternalPlugin.h"
#include "plugins/ui/PanelEditor.h"
#include "plugins/ui/PanelView.h"

namespace quarn::plugins::ui
{
namespace
{
class KnobPlugin final : public InternalPlugin
{
public:
    KnobPlugin() : InternalPlugin (Info { "Panel test", "Fx", 1 }, layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("k", 1), "Knob",
                                                           juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("c", 1), "Choice",
                                                            juce::StringArray { "a", "b" }, 0));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("s", 1), "Switch", false));
        return l;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// The controls share one id, so a section of any length needs a single parameter. An id the
// plug-in lacks gives a control without a parameter.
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
    // The section holds a function that makes the component, not the component itself, so it stays
    // copyable, as the case table needs.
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
    std::vector<Case> cases;
    cases.push_back ({ "empty", {}, {}, 256, 16 });
    // A knob takes 72 px and the section adds 16: 3 * 72 + 16 = 232. The view still asks for 600 +
    // 16 = 616, because the content width of a filled panel does not drop below 600.
    cases.push_back ({ "three knobs", { knobs (3) }, { { 0, 0, 232, 124 } }, 616, 140 });
    // The widths are 6 * 72 + 16 = 448 and 7 * 72 + 16 = 520. The second section starts 8 px below
    // the first, at 124 + 8 = 132, and the total height is 132 + 124 + 16 = 272.
    cases.push_back ({ "six and seven knobs", { knobs (6), knobs (7) }, { { 0, 0, 448, 124 }, { 0, 132, 520, 124 } }, 616, 272 });
    // A component 100 px high makes a section of 130 that spans the full 600 px. The height is 132
    // + 130 + 16 = 278.
    cases.push_back ({ "widget then view", { knobs (3), viewSection (100) }, { { 0, 0, 232, 124 }, { 0, 132, 600, 130 } }, 616, 278 });
    cases.push_back ({ "view only", { viewSection (100) }, { { 0, 0, 600, 130 } }, 616, 146 });
    // A control whose parameter does not exist still yields a section of normal height.
    cases.push_back ({ "missing parameter", { knobs (1, "nope") }, { { 0, 0, 120, 124 } }, 616, 140 });

    for (auto& c : cases)
    {
        PanelDescription d;
        d.sections = c.sections;
        PanelView view (plugin.valueTreeState(), std::move (d));
        const auto layout = view.layout();
        EXPECT_EQ (view.preferredWidth(), c.width) << c.name;
        EXPECT_EQ (view.preferredHeight(), c.height) << c.name;
        // Stops on a wrong count, because the loop below indexes both lists.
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
        PanelDescription::Control c;
        c.id = id;
        s.controls.push_back (c);
    }
    PanelDescription::Control meter;
    // The meter and the status text get their content from callbacks and need no parameter id.
    meter.kind = ControlKind::levelMeter;
    meter.level = [] { return 0.5f; };
    s.controls.push_back (meter);
    s.controls.push_back (statusTextControl ([] { return juce::String ("ok"); }));
    d.sections.push_back (s);
    PanelView view (plugin.valueTreeState(), std::move (d));
    // 72 + 104 + 64 + 52 + 312 = 604 content, + 16
    EXPECT_EQ (view.layout().sections[0].getWidth(), 620);
    // The section is wider than 600, so the view follows it: 620 + 16 = 636.
    EXPECT_EQ (view.preferredWidth(), 636);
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
        // The three-knob panel is 140 high, and the header adds 32.
        EXPECT_EQ (editor.getHeight(), 172);
        // 20 px is less than the header alone, so the panel's height has to stop at 0 instead of
        // becoming 20 - 32 = -12.
        editor.setSize (616, 20);
        EXPECT_EQ (editor.panelView().getHeight(), 0);
        plugin.editorBeingDeleted (&editor);
    }
    {
        // An empty description keeps the empty panel's 256 by 16, plus the header: 16 + 32 = 48.
        PanelEditor editor (plugin, plugin.valueTreeState(), {});
        EXPECT_EQ (editor.getWidth(), 256);
        EXPECT_EQ (editor.getHeight(), 48);
        plugin.editorBeingDeleted (&editor);
    }
}
} // namespace
} // namespace quarn::plugins::ui
