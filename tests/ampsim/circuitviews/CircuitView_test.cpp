/*
 * Edits parts of simulated devices through the circuit view and checks the shown values, the undo
 * and redo lists, the status text and, in the last two tests, the rendered sound. Most tests share
 * a rig that owns a processor and one view. A typed value goes from the inspector's text field
 * through applyTypedValue to the view and the device, and is read back from the view's
 * description. Time passes only when a test calls the view's timer callback, so messages expire
 * and outside changes appear after a known number of ticks. The function block and inspector tests
 * do without a view, and the sound tests build their own processor because the stomps have to be
 * set before the first render.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/schematic/PartValueText.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/CircuitView.h"
#include "ampsim/circuitviews/CircuitViewInspector.h"
#include "plugins/ui/UiColours.h"
#include "plugins/ParameterFactories.h"
#include "support/ParameterHost.h"
#include "support/Screenshots.h"
#include "support/SettledPlay.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
using plugins::ui::UiColours;
using Tool = CircuitView::Tool;

// Has to match the view's status text word for word, as the last test compares the two for
// equality.
const juce::String unstableText = "With this value the circuit becomes unstable (it oscillates or cannot be computed in real time).";

/** A processor prepared for part edits, with a circuit view of one device. */
struct ViewRig
{
    // Declared before the processor, so it is in place when the processor is constructed and is
    // destroyed after it.
    test::CleanSettings clean;
    AmpSimProcessor processor;
    std::unique_ptr<CircuitView> view;

    explicit ViewRig (const juce::String& deviceId)
    {
        // The processor has its layout, sample rate and block size before the view is created on
        // it.
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        open (deviceId);
    }

    ~ViewRig()
    {
        // The view was built on this processor, so it goes first. Left to the member destructors
        // it would still exist while the resources are released.
        view.reset();
        processor.releaseResources();
    }

    CircuitView& open (const juce::String& deviceId)
    {
        // Destroys the old view before the next one is built, so two views never exist side by
        // side here. References taken from the old view, including its canvas and inspector,
        // dangle after this call.
        view.reset();
        view = std::make_unique<CircuitView> (processor, deviceId);
        // The first layout happens at this size. The canvas bounds and scale expected in the
        // layout test are worked out from 1200 by 500.
        view->setSize (1200, 500);
        return *view;
    }

    /** The first part of the shown description whose id ends with the text. */
    const schematic::Part& part (const juce::String& ending) const
    {
        // The result refers into the view's own description. Tests that go on to edit the part
        // copy it, which also keeps the value from before the edit for comparison.
        for (const auto& p : view->getDescription().parts)
            if (p.id.endsWith (ending))
                return p;
        // A non-fatal failure, because a function that returns a reference cannot use the ASSERT
        // macros. The fallback needs a description with at least one part.
        ADD_FAILURE() << "no part " << ending;
        return view->getDescription().parts.front();
    }

    // Reads what the view shows rather than asking the device. The id has to exist in the
    // description, since the result of the lookup is dereferenced directly.
    double valueOf (const juce::String& partId) const { return view->getDescription().findPart (partId)->value; }

    /** Types a value into the inspector of the selected part and presses Return. */
    void type (const juce::String& text)
    {
        auto& inspector = view->getInspector();
        // Passing false suppresses the change notification, so the value is applied once, by the
        // call below.
        inspector.getValueEditor().setText (text, false);
        inspector.applyTypedValue();
    }

    // Calls the timer callback directly, so no message loop or real waiting is involved. The 7 s
    // that a message stays correspond to 210 ticks, which is 30 per second.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            view->timerCallback();
    }
};

TEST (CircuitView, ARefusedValueShowsItsMessageKeepsTheUndoListAndEmptiesRedo)
{
    ViewRig rig ("amp");
    auto& view = *rig.view;
    const auto ra = rig.part (".s0.ra").id;
    view.selectPart (ra);
    EXPECT_EQ (view.getSelectedPartName(), "Ra");

    // Two edits and one undo leave 150k shown, one step to undo and 180k to redo. Both lists have
    // to be filled, or the refusal's different effect on each could not be seen.
    view.applyPartValue (150000.0);
    view.applyPartValue (180000.0);
    view.undo();
    ASSERT_EQ (view.undoHistory().size(), 1u);
    ASSERT_EQ (view.redoHistory().size(), 1u);
    EXPECT_DOUBLE_EQ (rig.valueOf (ra), 150000.0);
    // A copy of the entries, so the later comparisons cover their content and not just their
    // number.
    const auto before = view.undoHistory();

    view.applyPartValue (1.0e12); // far out of range
    EXPECT_TRUE (view.getStatusText().isNotEmpty());
    // Rules out that the text is merely the circuit's own note, which would also be non-empty.
    EXPECT_NE (view.getStatusText(), view.getDescription().note);
    EXPECT_EQ (view.getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (UiColours::changed));
    EXPECT_TRUE (view.undoHistory() == before);
    EXPECT_TRUE (view.redoHistory().empty());
    EXPECT_DOUBLE_EQ (rig.valueOf (ra), 150000.0);

    // the message gives way to the default status after 7 s of ticks
    rig.ticks (209);
    EXPECT_TRUE (view.getStatusText().isNotEmpty());
    // Tick 210 is the one that clears the message; after 209 it was still there.
    rig.ticks (1);
    EXPECT_TRUE (view.getStatusText().isEmpty());

    // typing the value the part already has leaves no undo step
    rig.type ("150k");
    EXPECT_TRUE (view.undoHistory() == before);
}

TEST (CircuitView, UndoAndRedoOfPartEditsAndResetsButNotOfTheFactoryCompare)
{
    ViewRig rig ("amp");
    auto& view = *rig.view;
    // Copied whole, so rk.value stays the starting value through all the edits below.
    const auto rk = rig.part (".s0.rk");
    view.selectPart (rk.id);

    // The comma counts as a decimal separator: 2,7k is 2.7 times 1000, so 2700.
    rig.type ("2,7k");
    EXPECT_DOUBLE_EQ (rig.valueOf (rk.id), 2700.0);
    EXPECT_TRUE (view.tool (Tool::compare).isEnabled());
    EXPECT_TRUE (rig.processor.valueTreeState().state.getProperty ("circuitEdits").toString().contains (rk.id));

    view.undo();
    EXPECT_DOUBLE_EQ (rig.valueOf (rk.id), rk.value);
    EXPECT_FALSE (view.tool (Tool::compare).isEnabled());
    // With no part changed the property is removed altogether, not left behind as an empty string.
    EXPECT_FALSE (rig.processor.valueTreeState().state.hasProperty ("circuitEdits"));
    view.redo();
    EXPECT_DOUBLE_EQ (rig.valueOf (rk.id), 2700.0);

    // A reset is a history step of its own, so one undo brings back the 2700 that was set before
    // it.
    view.resetCircuit();
    EXPECT_DOUBLE_EQ (rig.valueOf (rk.id), rk.value);
    EXPECT_EQ (view.getStatusText(), "Circuit reset to factory. Undo brings your changes back.");
    view.undo();
    EXPECT_DOUBLE_EQ (rig.valueOf (rk.id), 2700.0);

    // A/B: no history entry, and undo leaves it on; its message outlasts the others
    const auto undoSteps = view.undoHistory().size();
    view.setFactoryCompare (true);
    EXPECT_TRUE (view.tool (Tool::compare).getToggleState());
    EXPECT_EQ (view.undoHistory().size(), undoSteps);
    // An ordinary message would be gone after 210 ticks. The 211 ticks below show that the A/B
    // text returns instead of an empty status.
    view.setStatus ("Something else", true);
    rig.ticks (211);
    EXPECT_EQ (view.getStatusText(), "A/B: you hear the factory circuit. Your changes are kept.");
    view.undo();
    EXPECT_TRUE (view.isFactoryCompare());
    view.setFactoryCompare (false);
    EXPECT_TRUE (view.getStatusText().isEmpty());

    // recording the same state twice makes one entry; a slider drag records once
    const auto steps = view.undoHistory().size();
    // The first call records the current state. The second finds nothing new to record, so the
    // list grows by one.
    view.pushHistory();
    view.pushHistory();
    EXPECT_EQ (view.undoHistory().size(), steps + 1);
    view.undo();
    // Calls the callbacks in the order of a real drag. The two live values add no entries of their
    // own, so a single undo step covers the whole movement while the last value, 3900, stays.
    view.getInspector().onDragStart();
    view.getInspector().onLiveValue (3300.0);
    view.getInspector().onLiveValue (3900.0);
    view.getInspector().onDragEnd();
    EXPECT_EQ (view.undoHistory().size(), steps + 1);
    EXPECT_DOUBLE_EQ (rig.valueOf (rk.id), 3900.0);
}

TEST (CircuitView, AnEditMadeElsewhereReachesTheCanvasEvenForPicofarads)
{
    ViewRig rig ("amp");
    auto& view = *rig.view;
    // Ends up at the first editable capacitor below 1 nF; the null check in the condition keeps
    // later matches from replacing it.
    const schematic::Part* small = nullptr;
    for (const auto& p : view.getDescription().parts)
        if (p.kind == schematic::Kind::capacitor && p.editable && p.value > 0.0 && p.value < 1.0e-9 && small == nullptr)
            small = &p;
    ASSERT_NE (small, nullptr);
    // The pointer leads into the view's description, so the id and the new value are taken out
    // before the ticks refresh it.
    const auto id = small->id;
    // For 100 pF this gives 90 pF, and with nine decimals both print as 0.000000000. A change
    // check based on such text would miss the edit.
    const double next = small->value * 0.9;
    // written with a fixed nine decimals, the two values would look the same
    ASSERT_EQ (juce::String::formatted ("%.9f", small->value), juce::String::formatted ("%.9f", next));

    // a preset load or restored edits change the device behind the view's back
    auto* amp = rig.processor.editableCircuit ("amp");
    // Goes straight to the device without telling the view, so the edit can reach the canvas only
    // through the timer ticks that follow.
    ASSERT_TRUE (amp->setPart (id, next));
    rig.ticks (6);
    EXPECT_DOUBLE_EQ (view.getCanvas().getDescription().findPart (id)->value, next);
    EXPECT_TRUE (view.getCanvas().getDescription().findPart (id)->changed);
}

TEST (CircuitView, EscapeAndKeys)
{
    ViewRig rig ("amp");
    auto& view = *rig.view;
    // With nothing selected Escape is not consumed, which the false result tells the caller.
    EXPECT_FALSE (view.handleEscape());

    const auto ra = rig.part (".s0.ra");
    view.selectPart (ra.id);
    // Selecting a part also selects its section, and one Escape clears both.
    EXPECT_EQ (view.selectedSectionId(), ra.sectionId);
    EXPECT_TRUE (view.handleEscape());
    EXPECT_TRUE (view.getSelectedPartId().isEmpty());
    EXPECT_TRUE (view.selectedSectionId().isEmpty());

    // Delete with a part selected removes nothing and is passed on
    view.selectPart (ra.id);
    const auto sections = view.getDescription().sections.size();
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (view.getDescription().sections.size(), sections);

    // The ignored Delete left ra selected, so the typed value still goes to it.
    rig.type ("220k");
    // JUCE's commandModifier is Cmd on macOS and Ctrl on other desktops, so the same test covers
    // both shortcuts.
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_DOUBLE_EQ (rig.valueOf (ra.id), ra.value);
    EXPECT_TRUE (view.keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_DOUBLE_EQ (rig.valueOf (ra.id), 220000.0);
    EXPECT_FALSE (view.keyPressed (juce::KeyPress ('q')));
}

TEST (CircuitView, ADigitalEffectShowsItsFunctionBlocksReadOnly)
{
    ViewRig rig ("compressor");
    auto& view = *rig.view;
    const auto& d = view.getDescription();
    EXPECT_FALSE (view.hasCircuitModel());
    // One function block between input and output.
    ASSERT_EQ (d.sections.size(), 3u);
    EXPECT_EQ (d.sections.front().id, "in");
    EXPECT_EQ (d.sections[1].id, "block0");
    EXPECT_EQ (d.sections[1].kind, schematic::SectionKind::computed);
    EXPECT_EQ (d.sections.back().id, "out");
    EXPECT_EQ (view.getStatusText(), "Digital effect: function blocks, no circuit model");

    const auto* attack = d.findPart ("compressor.attack");
    ASSERT_NE (attack, nullptr);
    // A parameter is shown as a part with a single choice, whose text is the current value
    // followed by its unit.
    EXPECT_EQ (attack->choices.size(), 1);
    EXPECT_TRUE (attack->choices[0].endsWith (" ms")) << attack->choices[0];
    const auto* sustain = d.findPart ("compressor.sustain");
    ASSERT_NE (sustain, nullptr);
    // A parameter without a unit must not leave the separating space at the end of its text.
    EXPECT_FALSE (sustain->choices[0].endsWith (" "));
    for (const auto& part : d.parts)
        EXPECT_FALSE (part.editable) << part.id;

    // the shown value follows the front panel within a refresh
    auto* parameter = rig.processor.valueTreeState().getParameter ("compressor.attack");
    // The parameter takes a normalised value from 0 to 1, so 40 is converted through the
    // parameter's own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (40.0f));
    rig.ticks (6);
    // Looked up again, because the earlier pointer belongs to the description from before the
    // refresh.
    EXPECT_TRUE (view.getDescription().findPart ("compressor.attack")->choices[0].startsWith ("40"));

    // nothing can be changed, reset or compared
    view.selectPart ("compressor.attack");
    auto& inspector = view.getInspector();
    ASSERT_EQ (inspector.getChoiceButtons().size(), 1u);
    EXPECT_FALSE (inspector.getChoiceButtons()[0]->isEnabled());
    EXPECT_FALSE (inspector.getResetButton().isEnabled());
    EXPECT_EQ (inspector.getNoteBox().getText(), "Not a part: this effect is computed digitally, without an electrical model.");
    for (auto which : { Tool::compare, Tool::reset, Tool::save, Tool::undo })
        EXPECT_FALSE (view.tool (which).isEnabled());
    // Calls the view directly, past the disabled buttons, so the view itself has to ignore the
    // edit and record nothing.
    view.applyPartValue (1.0);
    EXPECT_TRUE (view.undoHistory().empty());

    // An empty section id selects the overview of the whole effect. No part can be changed here,
    // so it has no buttons to list.
    view.selectSection ({});
    EXPECT_TRUE (inspector.getHelpBox().getText().startsWith ("This effect is computed digitally."));
    EXPECT_TRUE (inspector.getOverviewButtons().empty());
}

/** A digital effect whose panel has a meter-only section between two of parameters, an
    unlabelled control with a long name and a control naming no parameter. */
class MeteredEffect final : public Module
{
public:
    MeteredEffect()
    {
        info_.id = info_.type = "metered";
        info_.name = "Metered";
        info_.kind = ModuleInfo::effect;
    }

    const ModuleInfo& info() const override { return info_; }

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override
    {
        // The device id and the short name form the full id "metered.time", which describe() uses
        // to refer to this parameter.
        layout.add (plugins::makeFloatParameter ("metered", "time", "Time", { 1.0f, 100.0f }, 20.0f, "ms"));
        layout.add (plugins::makeKnobParameter ("metered", "depth", "Depth of the modulation around the centre frequency", 5.0f));
    }

    // The test needs only the parameter layout and the panel description, so the audio and
    // attachment functions stay empty.
    void attachParameters (juce::AudioProcessorValueTreeState&) override {}
    void prepare (double, int) override {}
    void reset() override {}
    void process (const juce::dsp::AudioBlock<float>&) override {}

    plugins::ui::PanelDescription describe() override
    {
        using namespace plugins::ui;
        // Only this control gets a label. The one for depth is left without, so its symbol has to
        // come from the parameter's name.
        auto time = parameterControl ("metered.time");
        time.label = "Time";
        return { info_.name,
                 { { "Timing", { time } },
                   { "Meter", { meterControl (ControlKind::levelMeter, "Level", [] { return -12.0f; }) } },
                   { {}, { parameterControl ("metered.depth"), parameterControl ("metered.missing") } } } };
    }

private:
    ModuleInfo info_;
};

TEST (CircuitViewFunctionBlocks, SectionsWithoutParametersAreSkippedButCounted)
{
    MeteredEffect device;
    test::ParameterHost host ({ &device });
    const auto d = describeDigitalEffect (device, host.parameters());

    juce::StringArray ids, titles;
    for (const auto& section : d.sections)
    {
        ids.add (section.id);
        titles.add (section.title);
    }
    // The number in a block id is the section's index on the panel: Timing is 0, the skipped meter
    // section still uses up 1, and the last one is 2.
    EXPECT_EQ (ids, juce::StringArray ({ "in", "block0", "block2", "out" }));
    // The third panel section has no title, so it takes the name of the effect.
    EXPECT_EQ (titles, juce::StringArray ({ "Input", "Timing", "Metered", "Output" }));
    // Time and depth. The control for "metered.missing" has no parameter behind it and yields no
    // part.
    ASSERT_EQ (d.parts.size(), 2u);
    EXPECT_EQ (d.parts[0].symbol, "Time");
    ASSERT_EQ (d.parts[0].choices.size(), 1);
    EXPECT_TRUE (d.parts[0].choices[0].startsWith ("20") && d.parts[0].choices[0].endsWith (" ms")) << d.parts[0].choices[0];
    // The name has 51 characters and is cut after 40, which ends it at "centr".
    EXPECT_EQ (d.parts[1].symbol, juce::String ("Depth of the modulation around the centre frequency").substring (0, 40));
    EXPECT_EQ (d.parts[1].sectionId, "block2");
    EXPECT_FALSE (d.parts[1].choices[0].endsWith (" "));
    // A parameter without a help text of its own gets this general sentence.
    EXPECT_EQ (d.parts[1].help, "A control of this effect. Change it on the front panel.");
}

TEST (CircuitView, TheFirstLayoutFitsTheHeightAndLaterResizesKeepTheZoom)
{
    ViewRig rig ("amp");
    auto& canvas = rig.view->getCanvas();
    // The canvas gets what is left beside 156 pixels on the left, 310 on the right and 34 on top:
    // 734 wide and 500 - 34 = 466 high.
    EXPECT_EQ (canvas.getBounds(), juce::Rectangle<int> (156, 34, 1200 - 156 - 310, 466));
    // The height of 466 less 8 is 458, which over 330 gives a scale of about 1.39.
    EXPECT_FLOAT_EQ (canvas.view().scale, 458.0f / 330.0f);
    canvas.zoomBy (0.8f);
    const float zoomed = canvas.view().scale;
    // The zoomed scale is about 1.11, while fitting anew to a height of 400 would give (400 - 34 -
    // 8) / 330, about 1.08. The two differ, so a refit would be noticed.
    rig.view->setSize (1000, 400);
    EXPECT_FLOAT_EQ (canvas.view().scale, zoomed);

    // a device that is not in the rig shows nothing and allows nothing
    auto& missing = rig.open ("no-such-device");
    // The view that canvas refers to was destroyed by open(), so canvas must not be used from here
    // on.
    EXPECT_TRUE (missing.getDescription().sections.empty());
    EXPECT_FALSE (missing.tool (Tool::save).isEnabled());
    EXPECT_EQ (missing.getPalette(), nullptr);
}

TEST (CircuitView, InspectorOfAPartAndOverviews)
{
    ViewRig rig ("amp");
    auto& view = *rig.view;
    auto& inspector = view.getInspector();

    // the whole-circuit overview before anything changed
    EXPECT_TRUE (inspector.getHelpBox().getText().startsWith ("Click a part to see what it does"));

    const auto ra = rig.part (".s0.ra");
    const auto rk = rig.part (".s0.rk");
    view.selectPart (ra.id);
    EXPECT_EQ (inspector.getHeaderTexts()[0], "Ra");
    EXPECT_TRUE (inspector.getValueEditor().isVisible());
    // An unchanged part shows this fixed label. Once the value differs, the label names the
    // factory value and changes colour.
    EXPECT_EQ (inspector.getFactoryLabel().getText(), "Factory value");
    EXPECT_FALSE (inspector.getResetButton().isEnabled());

    rig.type ("22n"); // refused: a plate resistor is no capacitor; the value comes back
    EXPECT_DOUBLE_EQ (rig.valueOf (ra.id), ra.value);
    rig.type ("Not a number");
    EXPECT_EQ (view.getStatusText(), "Not a value. Examples: 2.7k, 22n, 470");
    rig.type ("120k");
    EXPECT_DOUBLE_EQ (rig.valueOf (ra.id), 120000.0);
    EXPECT_EQ (inspector.getFactoryLabel().getText(), "Factory: " + schematic::formatValue (ra.factoryValue, ra.unit));
    EXPECT_EQ (inspector.getFactoryLabel().findColour (juce::Label::textColourId), juce::Colour (UiColours::changed));
    EXPECT_TRUE (inspector.getResetButton().isEnabled());
    // Runs the click handler directly, so its effect is complete when the next line reads the
    // value.
    inspector.getResetButton().onClick();
    EXPECT_DOUBLE_EQ (rig.valueOf (ra.id), ra.factoryValue);

    // the overview of a section lists its own changed parts only
    view.selectPart (rk.id);
    // Ra was reset above and no longer counts as changed. That leaves Rk as the one change in the
    // first section and the Ra edited below as the one in the second.
    rig.type ("2k");
    view.selectPart (rig.part (".s1.ra").id);
    rig.type ("200k");
    view.selectSection (ra.sectionId);
    ASSERT_EQ (inspector.getOverviewButtons().size(), 1u);
    EXPECT_TRUE (inspector.getOverviewButtons()[0]->getButtonText().startsWith ("Rk:  "));
    view.selectSection ({});
    EXPECT_EQ (inspector.getOverviewButtons().size(), 2u);
    EXPECT_EQ (inspector.getHelpBox().getText(), "Changed parts are listed above and drawn in orange.");
    // An overview button leads to its part by selecting it in the view.
    inspector.getOverviewButtons()[0]->onClick();
    EXPECT_EQ (view.getSelectedPartId(), rk.id);

    // a part with choices: one button per choice, the chosen one toggled
    const auto tube = rig.part (".s0.tube");
    view.selectPart (tube.id);
    EXPECT_FALSE (inspector.getValueEditor().isVisible());
    ASSERT_EQ ((int) inspector.getChoiceButtons().size(), tube.choices.size());
    // The value of a part with choices is the index of the chosen one, stored as a double and
    // therefore rounded before use as an index.
    EXPECT_TRUE (inspector.getChoiceButtons()[(size_t) std::lrint (tube.value)]->getToggleState());
    inspector.getChoiceButtons()[1]->onClick();
    EXPECT_DOUBLE_EQ (rig.valueOf (tube.id), 1.0);
    EXPECT_TRUE (inspector.getChoiceButtons()[1]->getToggleState());

    quarn::test::ScopedPluginLookAndFeel lookAndFeel;
    quarn::test::screenshot (view, "circuit-view-amp");
}

TEST (CircuitViewInspector, RefusedChoicesReportTheirReasonAndTheSliderMapsValues)
{
    schematic::Description d;
    d.sections.push_back ({ "s", schematic::SectionKind::stage, "Stage", {}, { 0, 1 } });
    schematic::Part tube;
    tube.id = "s.tube";
    tube.sectionId = "s";
    tube.symbol = "V1";
    tube.kind = schematic::Kind::preampTube;
    tube.choices = { "12AX7", "EF86" };
    tube.choiceHelp = { "High gain", "Pentode" };
    // Runs parallel to the choices: an empty text allows the choice, any other text is the reason
    // for refusing it. Here 12AX7 is allowed and EF86 is refused.
    tube.refusals = { "", "This stage is wired for a triode." };
    d.parts.push_back (tube);
    schematic::Part rk;
    // Has no choices, so the inspector offers the value field and the slider for it.
    rk.id = "s.rk";
    rk.sectionId = "s";
    rk.minimum = 10.0;
    rk.maximum = 1.0e6;
    rk.value = 1000.0;
    d.parts.push_back (rk);

    CircuitView::Inspector inspector;
    inspector.setSize (310, 500);
    juce::StringArray messages;
    std::vector<double> applied, live;
    // The callbacks stand in for a view. They record what the inspector sends and change nothing
    // in the description.
    inspector.onMessage = [&] (const juce::String& m) { messages.add (m); };
    inspector.onApplyValue = [&] (double v) { applied.push_back (v); };
    inspector.onLiveValue = [&] (double v) { live.push_back (v); };

    inspector.showPart (d, "s.tube", "s");
    ASSERT_EQ (inspector.getChoiceButtons().size(), 2u);
    EXPECT_FALSE (inspector.getChoiceButtons()[0]->refusal);
    EXPECT_EQ (inspector.getChoiceButtons()[0]->detail, "High gain");
    EXPECT_TRUE (inspector.getChoiceButtons()[1]->refusal);
    EXPECT_EQ (inspector.getChoiceButtons()[1]->getTooltip(), "This stage is wired for a triode.");
    // The refused choice sends its reason as a message and no value. The allowed one then sends
    // its index, 0, and no message.
    inspector.getChoiceButtons()[1]->onClick();
    inspector.getChoiceButtons()[0]->onClick();
    EXPECT_EQ (messages.joinIntoString ("|"), "This stage is wired for a triode.");
    EXPECT_EQ (applied, std::vector<double> { 0.0 });

    // the same part again keeps its buttons
    const auto* first = inspector.getChoiceButtons()[0].get();
    inspector.showPart (d, "s.tube", "s");
    EXPECT_EQ (inspector.getChoiceButtons()[0].get(), first);

    // typed values
    inspector.showPart (d, "s.rk", "s");
    // The part has no unit, so a capacitor value such as 22n passes here: 22 times 1e-9.
    for (const auto& [text, value] : { std::pair { "22n", 2.2e-8 }, std::pair { "2,7k", 2700.0 }, std::pair { "470", 470.0 } })
    {
        applied.clear();
        inspector.getValueEditor().setText (text, false);
        inspector.applyTypedValue();
        ASSERT_EQ (applied.size(), 1u) << text;
        EXPECT_DOUBLE_EQ (applied[0], value) << text;
    }
    // No callback updated the description, so the field falls back to the part's own 1000 instead
    // of keeping the last typed text.
    EXPECT_EQ (inspector.getValueEditor().getText(), schematic::formatValue (1000.0, {}));

    // a wide range slides logarithmically: its middle is 3162, sent as 3160
    EXPECT_DOUBLE_EQ (sliderPositionOf (rk, 1000.0), 0.4);
    // From 10 to 1e6 is five decades. 1000 lies two decades up, hence 0.4, and the middle is 10 to
    // the power 3.5, about 3162. The synchronous notification makes the callback run before the
    // next line.
    inspector.getValueSlider().setValue (0.5, juce::sendNotificationSync);
    ASSERT_EQ (live.size(), 1u);
    EXPECT_DOUBLE_EQ (live[0], 3160.0);

    schematic::Part linear;
    // A range starting at 0 has no logarithm at its lower end, so position and value correspond
    // linearly.
    linear.minimum = 0.0;
    linear.maximum = 1.0;
    EXPECT_DOUBLE_EQ (roundToThreeDigits (sliderValueAt (linear, 1.0 / 3.0)), 0.333);
    EXPECT_DOUBLE_EQ (sliderPositionOf (linear, 0.25), 0.25);
    // Zero has no leading digit to round from and has to come back as zero.
    EXPECT_EQ (roundToThreeDigits (0.0), 0.0);
    EXPECT_DOUBLE_EQ (roundToThreeDigits (-0.0012345), -0.00123);
    // Rounding may carry into another digit: 9.995 becomes 10.0, so 99950 turns into 100000.
    EXPECT_DOUBLE_EQ (roundToThreeDigits (99950.0), 100000.0);
}

/** Types a value for a part of a device through its circuit view; the rendered sound changes
    and the edit comes back in a fresh processor restored from the saved state. */
TEST (CircuitView, AnEditIsHeardAndKeptInTheState)
{
    struct Case
    {
        const char* device;
        const char* circuit;
        const char* ending;
        const char* typed;
    };
    for (const auto& c : { Case { "fuzz", "Round Fuzz", "e3", "150k" }, Case { "amp", "Tweed 59", ".tone.r4", "220k" } })
    {
        test::CleanSettings clean;
        // The saved state and the edited sound live outside the inner block, so the first
        // processor is gone before the restored one is built.
        juce::MemoryBlock saved;
        std::vector<float> edited;
        {
            AmpSimProcessor processor;
            // Both cases use the same stomps and cabinet setting for the renders before and after,
            // so the part edit is the only difference between them.
            processor.rigChain().setStomps ({ "fuzz" });
            processor.valueTreeState().getParameter ("cab.bypass")->setValueNotifyingHost (1.0f);
            const auto before = test::playSettled (processor);

            CircuitView view (processor, c.device);
            EXPECT_EQ (view.getDescription().title, c.circuit);
            juce::String id;
            for (const auto& p : view.getDescription().parts)
                if (p.id.endsWith (c.ending) && id.isEmpty())
                    id = p.id;
            ASSERT_TRUE (id.isNotEmpty()) << c.device;
            view.selectPart (id);
            view.getInspector().getValueEditor().setText (c.typed, false);
            view.getInspector().applyTypedValue();
            // A refused edit would leave the part unchanged; the status text in the failure
            // message then gives the reason.
            ASSERT_TRUE (view.getDescription().findPart (id)->changed) << c.device << " " << view.getStatusText();

            edited = test::playSettled (processor);
            // More than half of the samples have to differ, so a brief disturbance at the start
            // would not be enough.
            EXPECT_GT (test::differingSamples (before, edited), edited.size() / 2) << c.device;
            processor.getStateInformation (saved);
            processor.releaseResources();
        }

        AmpSimProcessor restored;
        // The stomps, the cabinet bypass and the edit are not set again here. They all have to
        // come out of the saved state for the replay to match.
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        const auto replayed = test::playSettled (restored);
        EXPECT_EQ (test::differingSamples (edited, replayed), 0u) << c.device;
        restored.releaseResources();
    }
}

TEST (CircuitView, AnUnstableValueIsRefusedAndTheSoundStays)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    processor.rigChain().setStomps ({ "vintage-phaser" });
    processor.valueTreeState().getParameter ("cab.bypass")->setValueNotifyingHost (1.0f);
    const auto before = test::playSettled (processor);

    CircuitView view (processor, "vintage-phaser");
    ASSERT_EQ (view.getDescription().title, "Block Phaser");
    // This part id is used in full, unlike the endings searched for elsewhere.
    view.selectPart ("e44");
    view.getInspector().getValueEditor().setText ("1k", false);
    view.getInspector().applyTypedValue();
    EXPECT_EQ (view.getStatusText(), unstableText);
    EXPECT_FALSE (view.getDescription().findPart ("e44")->changed);
    // The refused value leaves no step, so there is nothing to undo.
    EXPECT_TRUE (view.undoHistory().empty());
    // Compares two renders of the same processor, so it relies on playSettled giving the same
    // result when repeated without a change.
    EXPECT_EQ (test::differingSamples (before, test::playSettled (processor)), 0u);
    processor.releaseResources();
}

} // namespace
} // namespace quarn::ampsim
