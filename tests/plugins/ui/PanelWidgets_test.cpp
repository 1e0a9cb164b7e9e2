/*
 * Checks the small controls of the plugin panels: meters, knobs, choices, switches, text displays
 * and framed panels. Layout, colours and line counts are mostly compared as numbers, through
 * static functions such as Meter::geometry and Lcd::heightFor that need no painting. Controls
 * bound to a parameter are built on WidgetPlugin, declared before them so that it outlives them,
 * and changes are sent from either side. Meters and status texts instead poll a function on
 * update(), whose result tells whether the shown value moved. Two tests also render to an image
 * and measure the painted pixels.
 */
#include <gtest/gtest.h>

#include "support/Screenshots.h"

#include "plugins/InternalPlugin.h"
#include "plugins/ui/PanelWidgets.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
juce::Colour col (juce::uint32 argb) { return juce::Colour (argb); }

// Offers one parameter for each case the controls must handle: a float with a unit, a float
// without one, a choice and an on/off value. The audio callbacks stay empty because only the
// parameters are used.
class WidgetPlugin final : public InternalPlugin
{
public:
    WidgetPlugin() : InternalPlugin (Info { "Widgets", "Fx", 1 }, layout()) {}

    // Static because the constructor calls it to build the base class, before the object itself
    // exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // The knob test depends on these values: the 0.1 step and the label give "3.0 dB", and the
        // default of 3.0 is the double-click value.
        l.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID ("gain", 1), "Gain", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 3.0f,
            juce::AudioParameterFloatAttributes().withLabel ("dB")));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("drive", 1), "Drive",
                                                           juce::NormalisableRange<float> (0.0f, 10.0f), 5.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("mode", 1), "Mode",
                                                            juce::StringArray { "Clean", "Crunch", "Lead" }, 1));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("bright", 1), "Bright", false));
        return l;
    }

    // getParameter returns null for an unknown ID, so pass only IDs that layout() adds.
    juce::RangedAudioParameter& parameter (const char* id) { return *valueTreeState().getParameter (id); }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

TEST (PanelWidgets, LevelMeterColoursAndBarsFollowTheThresholds)
{
    // The scale is linear from -60 to 0 dB, so the fill is (db + 60) / 60 held between 0 and 1.
    // For example, -12 dB gives 48 / 60 = 0.8.
    struct Case
    {
        float db;
        juce::uint32 colour;
        float fill; // part of the well's height
    };
    // Exactly -1 dB still counts as warning; clip begins somewhere above it.
    const Case cases[] = {
        { -0.5f, UiColours::clip, 59.5f / 60.0f },
        { -1.0f, UiColours::warning, 59.0f / 60.0f },
        { -6.0f, UiColours::caution, 54.0f / 60.0f }, // exactly -6 dB is caution
        { -12.0f, UiColours::caution, 0.8f },
        { -18.0f, UiColours::good, 0.7f },
        { -70.0f, UiColours::good, 0.0f }, // below the scale: empty well
        { 3.0f, UiColours::clip, 1.0f },   // above 0 dB: full
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Meter::levelColour (c.db), col (c.colour)) << c.db;
        // Of the 98 px height, 20 go above the well and 22 below, which leaves 56. Margins of 8 px
        // at either side leave 36 of the 52 px width.
        const auto m = Meter::geometry (Meter::Kind::level, { 0, 0, 52, 98 }, c.db);
        EXPECT_EQ (m.well, juce::Rectangle<float> (8, 20, 36, 56)) << c.db;
        EXPECT_NEAR (m.bar.getHeight(), c.fill * 56.0f, 1e-4f) << c.db;
        // A level bar stands on the bottom of the well, so only its top edge moves.
        EXPECT_FLOAT_EQ (m.bar.getBottom(), m.well.getBottom());
    }

    // Gain reduction has a shorter scale than level: 6 dB already fill a quarter of the well, as 6
    // / 24.
    const auto gr = Meter::geometry (Meter::Kind::reduction, { 0, 0, 52, 98 }, -6.0f);
    EXPECT_FLOAT_EQ (gr.bar.getY(), gr.well.getY()); // hangs from the top
    EXPECT_FLOAT_EQ (gr.bar.getHeight(), 0.25f * gr.well.getHeight());
    EXPECT_EQ (Meter::valueText (-12.0f), "-12.0 dB");
}

// A meter too short for a standing bar (the editor's header gives its input meter
// 60 x 40 px) lays the bar across between thinner strips.
TEST (PanelWidgets, AShortMeterLaysItsBarAcross)
{
    struct Case
    {
        Meter::Kind kind;
        juce::Rectangle<int> bounds;
        float db;
        juce::Rectangle<float> well, bar;
    };
    // Lying down, the well gives up 34 px of height, so 40 leaves 6 and 57 leaves 23. Standing
    // takes 42 px, and at a height of 58 the well reaches 16 px, where the layout changes over.
    // The reduction bar is 0.25 * 44 = 11 px wide and ends at the well's right edge of 52, hence x
    // = 41.
    const Case cases[] = {
        { Meter::Kind::level, { 0, 0, 60, 40 }, -12.0f, { 8, 17, 44, 6 }, { 8, 17, 0.8f * 44, 6 } },
        { Meter::Kind::level, { 0, 0, 60, 40 }, -70.0f, { 8, 17, 44, 6 }, { 8, 17, 0, 6 } },
        { Meter::Kind::level, { 0, 0, 60, 40 }, 2.0f, { 8, 17, 44, 6 }, { 8, 17, 44, 6 } },
        { Meter::Kind::reduction, { 0, 0, 60, 40 }, -6.0f, { 8, 17, 44, 6 }, { 41, 17, 11, 6 } }, // from the right
        { Meter::Kind::level, { 0, 0, 52, 57 }, -30.0f, { 8, 17, 36, 23 }, { 8, 17, 18, 23 } },
        { Meter::Kind::level, { 0, 0, 52, 58 }, -30.0f, { 8, 20, 36, 16 }, { 8, 28, 36, 8 } },     // tall enough to stand
    };
    for (const auto& c : cases)
    {
        const auto m = Meter::geometry (c.kind, c.bounds, c.db);
        EXPECT_EQ (m.well, c.well) << c.bounds.toString() << " " << c.db;
        EXPECT_NEAR (m.bar.getX(), c.bar.getX(), 1e-4f) << c.bounds.toString() << " " << c.db;
        EXPECT_NEAR (m.bar.getY(), c.bar.getY(), 1e-4f) << c.bounds.toString() << " " << c.db;
        EXPECT_NEAR (m.bar.getWidth(), c.bar.getWidth(), 1e-4f) << c.bounds.toString() << " " << c.db;
        EXPECT_NEAR (m.bar.getHeight(), c.bar.getHeight(), 1e-4f) << c.bounds.toString() << " " << c.db;
        // In both layouts the caption, the well and the value text stay stacked without
        // overlapping.
        EXPECT_TRUE (m.caption.getBottom() <= m.well.getY() && m.well.getBottom() <= m.value.getY());
        EXPECT_GE (m.caption.getHeight(), 12.0f); // room for the 12 px texts
        EXPECT_GE (m.value.getHeight(), 12.0f);
    }
}

TEST (PanelWidgets, MetersRepaintOnlyOnMovesOfAtLeastATwentiethDb)
{
    float source = -12.0f;
    // The source is captured by reference so that the test can change it between polls.
    Meter meter (Meter::Kind::level, [&] { return source; }, "Level");
    EXPECT_EQ (meter.getTooltip(), "Level");
    // Construction does not take over the source's value: the meter starts at 0 dB, so the first
    // reading of -12 is a move.
    EXPECT_TRUE (meter.update());
    source = -12.04f;
    EXPECT_FALSE (meter.update());
    // An ignored reading is not stored, so slow drifts add up. The next value, -12.05, is only
    // 0.01 dB from the last reading but 0.05 dB from the stored level, and therefore counts.
    EXPECT_FLOAT_EQ (meter.level(), -12.0f);
    source = -12.05f;
    EXPECT_TRUE (meter.update());

    Meter empty (Meter::Kind::level, {}, "In"); // no source reads as 0 dB
    // The reading equals the starting level, so there is nothing to repaint.
    EXPECT_FALSE (empty.update());
    EXPECT_FLOAT_EQ (empty.level(), 0.0f);

    // Meters at several levels, side by side, as a screenshot.
    test::ScopedPluginLookAndFeel lnf;
    juce::Component row;
    // Room for five level meters and one reduction meter, each 52 px wide.
    row.setSize (52 * 6, 124);
    const float levels[] = { -70.0f, -24.0f, -12.0f, -3.0f, -0.5f };
    std::vector<std::unique_ptr<Meter>> meters;
    for (float db : levels)
        meters.push_back (std::make_unique<Meter> (Meter::Kind::level, [db] { return db; }, juce::String (db, 1)));
    meters.push_back (std::make_unique<Meter> (Meter::Kind::reduction, [] { return -6.0f; }, "GR"));
    int x = 0;
    for (auto& m : meters)
    {
        // Without this poll the meter would be painted at its starting level of 0 dB.
        m->update();
        m->setBounds (x, 0, 52, 124);
        row.addAndMakeVisible (*m);
        x += 52;
    }
    auto image = test::render (row);
    // The row is a bare component that paints no background, so its image is laid over the panel
    // colour before pixels are counted.
    juce::Image framed (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (framed);
        g.fillAll (col (UiColours::surface));
        g.drawImageAt (image, 0, 0);
    }
    test::saveScreenshot (framed, "meters");
    // -12 dB: a caution bar over the lower 80 % of the well (well 8..44 x 20..102).
    const auto bar = test::boundsOfColour (framed, col (UiColours::caution), 2, juce::Rectangle<int> (104, 0, 52, 124));
    ASSERT_TRUE (bar.has_value());
    EXPECT_NEAR (bar->getHeight(), 0.8 * 82.0, 2.0);
    EXPECT_EQ (test::countPixels (framed, col (UiColours::good), 2, juce::Rectangle<int> (0, 0, 52, 124)), 0);
    // At -0.5 dB the bar covers nearly all of the 36 x 82 px well, about 2900 pixels, so 1000 is a
    // loose lower limit.
    EXPECT_GT (test::countPixels (framed, col (UiColours::clip), 2, juce::Rectangle<int> (208, 0, 52, 124)), 1000);
    const auto gr = test::boundsOfColour (framed, col (UiColours::accent), 2, juce::Rectangle<int> (260, 0, 52, 124));
    ASSERT_TRUE (gr.has_value());
    // The reduction bar begins at the top edge of the well, 20 px down.
    EXPECT_NEAR (gr->getY(), 20, 1);
}

TEST (PanelWidgets, KnobShowsUnitsTooltipAndSetsItsParameter)
{
    WidgetPlugin plugin;
    auto& gain = plugin.parameter ("gain");
    Knob knob (gain);
    EXPECT_EQ (knob.caption().getText(), "Gain");
    EXPECT_EQ (knob.slider().getTextFromValue (3.0), "3.0 dB");
    EXPECT_EQ (knob.slider().getTooltip(), "Gain (double-click: default value, Ctrl+drag: fine)");
    EXPECT_TRUE (knob.slider().isDoubleClickReturnEnabled());
    // The return value is in the parameter's own units, not normalised: 3.0 dB, where the
    // normalised default would be 15 / 24 = 0.625.
    EXPECT_DOUBLE_EQ (knob.slider().getDoubleClickReturnValue(), 3.0);
    bool clicksOnCaption = true, clicksOnChildren = true;
    knob.caption().getInterceptsMouseClicks (clicksOnCaption, clicksOnChildren);
    EXPECT_FALSE (clicksOnCaption); // clicks reach the knob

    // From here the binding is tested both ways, first from the slider to the parameter and then
    // back.
    knob.slider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (gain.convertFrom0to1 (gain.getValue()), -6.0f, 1e-4f);
    gain.setValueNotifyingHost (gain.convertTo0to1 (9.0f));
    // A parameter change may reach the slider through the message queue, so the loop runs briefly
    // before the slider is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_NEAR (knob.slider().getValue(), 9.0, 1e-4);
    knob.setCaption ("Volume");
    EXPECT_EQ (knob.caption().getText(), "Volume");

    auto& drive = plugin.parameter ("drive");
    Knob plain (drive); // no unit: the parameter's own text
    // On the range 0 to 10 the value 5.0 is 0.5 normalised, which is the form getText expects.
    EXPECT_EQ (plain.slider().getTextFromValue (5.0), drive.getText (0.5f, 0));
}

TEST (PanelWidgets, ChoiceSwitchAndTextDisplays)
{
    WidgetPlugin plugin;
    // The cast to a reference throws if "mode" is not a choice parameter.
    Choice choice (dynamic_cast<juce::AudioParameterChoice&> (plugin.parameter ("mode")));
    EXPECT_EQ (choice.comboBox().getNumItems(), 3);
    // Item IDs are the choice index plus one, since a ComboBox reserves 0 for no selection. The
    // default index 1 is therefore ID 2.
    EXPECT_EQ (choice.comboBox().getItemId (0), 1);
    EXPECT_EQ (choice.comboBox().getSelectedId(), 2);
    EXPECT_EQ (choice.comboBox().getTooltip(), "Mode");
    choice.setSize (104, 98);
    // Below the 16 px caption 82 px remain, and the 24 px box is centred in them: (82 - 24) / 2 =
    // 29.
    EXPECT_EQ (choice.comboBox().getBounds(), juce::Rectangle<int> (4, 16 + 29, 96, 24));

    Switch toggle (plugin.parameter ("bright"));
    EXPECT_EQ (toggle.button().getButtonText(), "Bright");
    EXPECT_EQ (toggle.button().getTooltip(), "Bright on/off");
    toggle.button().setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (plugin.parameter ("bright").getValue(), 0.5f);

    Lcd lcd ("A");
    EXPECT_FALSE (lcd.setText ("A"));
    EXPECT_TRUE (lcd.setText ("B"));

    int calls = 0;
    // The counter must exist before the widget, which calls this function from its constructor.
    StatusText status ([&] { ++calls; return juce::String ("Ready"); });
    EXPECT_EQ (calls, 1); // polled once at construction
    EXPECT_EQ (status.display().text(), "Ready");
    EXPECT_FALSE (status.update()); // the same text does not repaint
    status.setSize (312, 98);
    // The one-line display is centred over the full height: (98 - 24) / 2 = 37.
    EXPECT_EQ (status.display().getBounds(), juce::Rectangle<int> (4, 37, 304, 24));
    StatusText none ({});
    EXPECT_FALSE (none.update());
    EXPECT_TRUE (none.display().text().isEmpty());

    ModulePanel panel ("Preamp");
    panel.setSize (232, 124);
    EXPECT_EQ (panel.contentArea(), juce::Rectangle<int> (8, 26, 216, 94));
    panel.setSize (10, 20);
    // The margins take 16 px across and 30 px down, more than this panel has, so the content size
    // stops at zero instead of going negative.
    EXPECT_EQ (panel.contentArea(), juce::Rectangle<int> (8, 26, 0, 0));
}

// Texts wider than the display break at words into centred lines; a status text's
// display grows to hold them, within its widget.
TEST (PanelWidgets, LongTextsWrapIntoTallerDisplays)
{
    const juce::String description ("Four-input tweed circuit of the late fifties: a soft input, a gain stage "
                                    "with a cathode follower into the tone stack and a tube rectifier.");
    EXPECT_EQ (Lcd::linesFor ("Ready", 304), 1);
    EXPECT_EQ (Lcd::heightFor ("Ready", 304), 24);
    // 304 px is the display width inside a 312 px widget, after 4 px at either side.
    const int lines = Lcd::linesFor (description, 304);
    EXPECT_GE (lines, 3);
    EXPECT_LT (Lcd::linesFor (description, 608), lines);
    EXPECT_GT (Lcd::heightFor (description, 304), Lcd::heightFor (description, 608));

    juce::String text ("Ready");
    StatusText status ([&] { return text; });
    status.setSize (312, 94);
    EXPECT_EQ (status.display().getBounds(), juce::Rectangle<int> (4, 35, 304, 24));
    text = description;
    // The changed text alone must trigger the new layout, as the widget is not resized in between.
    EXPECT_TRUE (status.update());
    const auto tall = status.display().getBounds();
    EXPECT_EQ (tall.getHeight(), Lcd::heightFor (description, 304));
    EXPECT_GT (tall.getHeight(), 24);
    EXPECT_TRUE (status.getLocalBounds().contains (tall));
    // The taller display stays centred on 94 / 2 = 47; one pixel is allowed for rounding.
    EXPECT_NEAR (tall.getCentreY(), 47, 1);

    // The lines lie inside the display, clear of its frame.
    test::ScopedPluginLookAndFeel lnf;
    auto image = test::render (status, 1.0f, col (UiColours::surface));
    const auto ink = test::boundsOfColour (image, col (UiColours::text), 40);
    ASSERT_TRUE (ink.has_value());
    EXPECT_TRUE (tall.reduced (2).contains (*ink)) << ink->toString() << " in " << tall.toString();
    // Fails if the lines are painted on top of each other: three lines, for example, must span
    // more than 26 px.
    EXPECT_GT (ink->getHeight(), 13 * (lines - 1));
    test::saveScreenshot (image, "status-text-wrapped");
}

} // namespace
} // namespace quarn::plugins::ui
