/*
 * Tests how the cabinet module presents itself: the sections and controls it describes, the texts
 * that follow its state, and the stage view on which microphones are dragged. A description is
 * taken from the rig once; its text callbacks are then called again after parameters or files have
 * changed, and must give the new state. Controls are addressed by position within their section,
 * so their order matters throughout. Renders finish in the background, which is why
 * waitForRender() has to return before render counts or the final status are read.
 */
#include <gtest/gtest.h>

#include "support/MouseEvents.h"

#include "ampsim/cabs/CabModule.h"
#include "ampsim/cabs/CabTestRig.h"
#include "plugins/ui/PanelView.h"
#include "plugins/ui/StageView.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
using test::mouseAt;
using plugins::ui::ControlKind;
using plugins::ui::PanelDescription;
using test::CabTestRig;

// Returns a reference into p, so the description must outlive the result; the tests keep it in a
// local variable for that reason. An unknown title records a failure and yields a static empty
// section, which stays valid after the return.
const PanelDescription::Section& section (const PanelDescription& p, const juce::String& title)
{
    for (const auto& s : p.sections)
        if (s.title == title)
            return s;
    static const PanelDescription::Section none;
    ADD_FAILURE() << "no section " << title;
    return none;
}

TEST (CabPanel, SectionsControlsAndHelp)
{
    // Argument 1 selects the second cab, with the title "Cab B" and parameter ids starting with
    // "cab2."; a rig built without an argument uses "cab.".
    CabTestRig rig (1);
    const auto panel = rig.cab.describe();
    EXPECT_EQ (panel.title, "Cab B");
    juce::StringArray titles;
    for (const auto& s : panel.sections)
        titles.add (s.title);
    EXPECT_EQ (titles.joinIntoString ("|"),
               "Cab from above|Cab|Microphone 1|Microphone 2|Room|Mix|Custom impulse responses");

    struct Expected
    {
        const char* section;
        std::vector<std::pair<int, juce::String>> controls; // kind and key (parameter) or label (button)
    };
    // The numbers are ControlKind values cast to int: 0 stands with parameter keys, 4 with button
    // labels and 5 with status texts, whose wording is not fixed here. Inserting a ControlKind
    // value ahead of these would shift them.
    const Expected expected[] = {
        { "Cab from above", {} },
        { "Cab", { { 0, "model" }, { 0, "speaker" }, { 0, "lowCut" }, { 0, "highCut" }, { 5, "" }, { 5, "" } } },
        { "Microphone 2", { { 0, "mic2Type" }, { 0, "mic2Axis" }, { 0, "mic2Distance" }, { 0, "mic2Angle" }, { 5, "" } } },
        { "Room", { { 0, "room" }, { 0, "roomDistance" }, { 0, "roomMix" } } },
        { "Mix", { { 0, "mix" }, { 0, "width" }, { 0, "phase" } } },
        { "Custom impulse responses",
          { { 4, "Load IR 1..." }, { 5, "" }, { 4, "Load IR 2..." }, { 5, "" }, { 4, "Back to recipe" } } },
    };
    for (const auto& e : expected)
    {
        const auto& s = section (panel, e.section);
        // Asserted because the loop indexes the section's controls by the expected count.
        ASSERT_EQ (s.controls.size(), e.controls.size()) << e.section;
        for (std::size_t i = 0; i < e.controls.size(); ++i)
        {
            const auto& c = s.controls[i];
            EXPECT_EQ ((int) c.kind, e.controls[i].first) << e.section << " " << i;
            if (c.kind == ControlKind::parameter)
            {
                EXPECT_EQ (c.id, "cab2." + e.controls[i].second) << e.section;
                // Every parameter control names a parameter of the device.
                EXPECT_NE (rig.host.parameters().getParameter (c.id), nullptr) << c.id;
            }
            if (c.kind == ControlKind::button)
            {
                EXPECT_EQ (c.label, e.controls[i].second);
                EXPECT_TRUE ((bool) c.onClick);
            }
            if (c.kind == ControlKind::statusText)
                EXPECT_TRUE (c.text().isNotEmpty()) << e.section << " " << i;
        }
    }
    const auto& mic = section (panel, "Microphone 1");
    EXPECT_TRUE (mic.controls[0].help.isEmpty());
    EXPECT_TRUE (mic.controls[1].help.startsWith ("Position across the speaker: 0 = dust cap"));
    EXPECT_TRUE (mic.controls[2].help.startsWith ("Distance from the grille cloth."));
    EXPECT_TRUE (mic.controls[3].help.startsWith ("Microphone turned towards the centre"));
    EXPECT_TRUE (section (panel, "Cab").controls[1].help.startsWith ("Speaker in the cabinet. As built:"));
    EXPECT_TRUE (section (panel, "Room").controls[0].help.startsWith ("Room around the cabinet:"));

    const auto& stage = section (panel, "Cab from above");
    EXPECT_EQ (stage.componentHeight, 200);
    ASSERT_TRUE ((bool) stage.makeComponent);
    // makeComponent is a factory, and view owns what it creates; stageView is a borrowed pointer
    // that is valid as long as view lives.
    auto view = stage.makeComponent();
    auto* stageView = dynamic_cast<plugins::ui::StageView*> (view.get());
    ASSERT_NE (stageView, nullptr);
    EXPECT_EQ (stageView->objectCount(), 3);
}

TEST (CabPanel, PanelViewLaysOutEverySectionWithTheStage)
{
    CabTestRig rig;
    plugins::ui::PanelView view (rig.host.parameters(), rig.cab.describe());
    view.setSize (view.preferredWidth(), view.preferredHeight());
    const auto layout = view.layout();
    ASSERT_EQ (layout.sections.size(), 7u);
    EXPECT_GE (layout.sections[0].getHeight(), 200); // the stage and its frame

    // The panel owns a stage view bound to the device's microphone parameters.
    plugins::ui::StageView* stage = nullptr;
    // A std::function captured by reference, so that the lambda can call itself and walk the whole
    // component tree. If there were several stage views, the last one visited would win.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* s = dynamic_cast<plugins::ui::StageView*> (&c))
            stage = s;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (view);
    ASSERT_NE (stage, nullptr);
    EXPECT_EQ (stage->getHeight(), 200);
    EXPECT_EQ (stage->objectCount(), 3);
    rig.set ("mic1Axis", 1.0f);
    // Axis 1 lies at the right edge of the stage. The position is read straight after the
    // parameter changes, with no layout or repaint in between.
    EXPECT_NEAR (stage->objectPosition (1).x, stage->stageArea().getRight(), 1e-3f);
}

TEST (CabPanel, FileTextsBackToRecipeAndRefusedFiles)
{
    test::TemporaryFolder folder;
    CabTestRig rig;
    const auto panel = rig.cab.describe();
    const auto& files = section (panel, "Custom impulse responses");
    // Load buttons and file texts alternate in this section, so the texts sit at positions 1 and
    // 3. Microphones count from 0 here and in setImpulseResponseFile(), but from 1 in the
    // displayed text.
    const auto fileText = [&] (int mic) { return files.controls[mic == 0 ? 1u : 3u].text(); };
    // Copies the callback and not a string, so each call of status() reads the state at that
    // moment.
    const auto status = section (panel, "Cab").controls[5].text;

    EXPECT_EQ (fileText (0), "Mic 1: recipe");
    const auto wav = test::writeResponseFile (folder.child ("DI-Cab.wav"), { { 1.0f } });
    ASSERT_TRUE (rig.cab.setImpulseResponseFile (0, wav).ok);
    ASSERT_TRUE (rig.cab.setImpulseResponseFile (1, wav).ok);
    EXPECT_EQ (fileText (0), "Mic 1: DI-Cab.wav");
    EXPECT_EQ (fileText (1), "Mic 2: DI-Cab.wav");

    // A refused file leaves the microphone as it was and says why in the status line.
    const auto text = folder.child ("readme.wav");
    // The name ends in .wav but the content is plain text, so acceptance depends on what the file
    // holds and not on its extension.
    text.replaceWithText ("hello");
    EXPECT_FALSE (rig.cab.setImpulseResponseFile (1, text).ok);
    EXPECT_EQ (fileText (1), "Mic 2: DI-Cab.wav");
    EXPECT_EQ (status(), "Unreadable audio format: readme.wav");

    // Resets both microphones with one click and also replaces the error message, so the status
    // line shows the render state again.
    files.controls[4].onClick(); // back to recipe
    EXPECT_EQ (fileText (0), "Mic 1: recipe");
    EXPECT_EQ (fileText (1), "Mic 2: recipe");
    EXPECT_EQ (status(), rig.cab.renderStatusText());
    EXPECT_EQ (CabModule::impulseResponseText (1, "x.flac"), "Mic 2: x.flac");
}

TEST (CabPanel, DescriptionsFollowTheSelectedRecords)
{
    CabTestRig rig;
    const auto panel = rig.cab.describe();
    const auto speakerText = section (panel, "Cab").controls[4].text;
    const auto micText = section (panel, "Microphone 2").controls[4].text;

    const auto& cabinets = rig.cab.cabinets();
    for (int c = 0; c < (int) cabinets.size(); ++c)
    {
        rig.set ("model", (float) c);
        // Speaker value 0 means the cabinet's own speaker, and list entries start at 1; that is
        // why value 2 below selects speakers()[1]. The microphone type has no such extra entry, so
        // its value is the list index itself.
        rig.set ("speaker", 0); // as built
        const auto own = rig.cab.speakers()[(std::size_t) rig.cab.effectiveSpeakerIndex (c)].description;
        EXPECT_EQ (speakerText(), own) << c;
    }
    rig.set ("speaker", 2);
    EXPECT_EQ (speakerText(), rig.cab.speakers()[1].description);
    rig.set ("mic2Type", 0);
    EXPECT_EQ (micText(), rig.cab.microphones()[0].description);
    rig.set ("mic2Type", 1);
    EXPECT_EQ (micText(), rig.cab.microphones()[1].description);

    // While a render is outstanding the status says so.
    const auto status = section (panel, "Cab").controls[5].text;
    rig.host.set ("amp.quality", 2);
    rig.set ("room", 4);
    rig.cab.prepare (48000.0, 64);
    // This has to be read while the render started by prepare() is still running; the finished
    // text is checked after the wait.
    EXPECT_EQ (status(), "Calculating cabinet and microphones...");
    ASSERT_TRUE (rig.cab.waitForRender (30000));
    EXPECT_EQ (status(), "Cabinet calculated");
}

TEST (CabPanel, DraggingMicrophoneTwoMovesOnlyItsAxisAndDistance)
{
    CabTestRig rig;
    auto view = CabModule::makeStageView (rig.host.parameters(), "cab");
    view->setBounds (0, 0, 400, 200);
    auto& params = rig.host.parameters();
    juce::StringArray ids;
    std::vector<float> before;
    for (auto* p : rig.host.getParameters())
    {
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
        before.push_back (p->getValue());
    }

    // Microphone 2 (axis -0.6, distance 20 cm) is the third object.
    const auto start = view->objectPosition (2);
    EXPECT_EQ (view->objectAt (start), 2);
    // The stage spans x = 22 to 378 in a view 400 wide. Axis -0.6 lies (-0.6 + 1) / 2 = 0.2 of the
    // way across, which gives 22 + 71.2 = 93.2.
    EXPECT_NEAR (start.x, 22.0f + 356.0f * 0.2f, 1e-3f);
    const auto area = view->stageArea();
    // Three quarters of the width means axis 2 * 0.75 - 1 = 0.5. Distance grows upwards from the
    // bottom edge, and half the height stands for 30 cm.
    const juce::Point<float> to (area.getX() + area.getWidth() * 0.75f, area.getBottom() - area.getHeight() * 0.5f);
    view->mouseDown (mouseAt (*view, start));
    view->mouseDrag (mouseAt (*view, to));
    view->mouseUp (mouseAt (*view, to));

    EXPECT_NEAR (rig.host.raw ("cab.mic2Axis"), 0.5f, 0.006f);
    EXPECT_NEAR (rig.host.raw ("cab.mic2Distance"), 30.0f, 0.26f);
    for (int i = 0; i < ids.size(); ++i)
        if (ids[i] != "cab.mic2Axis" && ids[i] != "cab.mic2Distance")
            EXPECT_EQ (rig.host.getParameters()[i]->getValue(), before[(std::size_t) i]) << ids[i];

    // And the device re-renders microphone 2 alone.
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (20000));
    // The counts are taken once the render from prepare() has finished; otherwise that render
    // could be counted together with the one caused by the change below.
    const auto counts = rig.cab.renderCounts();
    params.getParameter ("cab.mic2Distance")->setValueNotifyingHost (0.2f);
    ASSERT_TRUE (rig.cab.waitForRender (20000));
    // Exactly one new render for microphone 2, at index 1, and none for microphone 1: a distance
    // change must not invalidate the other microphone's result.
    EXPECT_EQ (rig.cab.renderCounts()[1], counts[1] + 1);
    EXPECT_EQ (rig.cab.renderCounts()[0], counts[0]);
}

} // namespace
} // namespace quarn::ampsim
