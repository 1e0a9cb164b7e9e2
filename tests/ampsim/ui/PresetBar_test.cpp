/*
 * Drives a preset bar through its public calls against a real preset manager and a small
 * processor. The current preset name lives in the processor's state tree, so the tests change it
 * there, through the manager or through the bar, and then read the bar's label. Factory presets
 * are added first and listed by a rescan() after that; the menu, label and arrows work from that
 * list. Clicks and the label timer need the message loop, while menu choices and the save field
 * are called directly.
 */
#include <gtest/gtest.h>

#include "ampsim/ui/PresetBar.h"
#include "common/PresetTestProcessor.h"

namespace quarn::plugins::ui
{
namespace
{
using presets::PresetManager;
using Kind = PresetBar::MenuEntry::Kind;

/** A preset manager on a small plug-in whose user folder lies under the test
    process's temporary home. */
struct PresetBarTest : ::testing::Test
{
    test::PresetTestProcessor processor;
    // A new folder name per fixture keeps runs apart. The folder is not created here, so a test
    // can take its existence as proof that something was saved or opened. It is declared before
    // manager, which is constructed from it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("quarn-preset-bar", "", false)
                            .getChildFile ("presets");
    PresetManager manager { processor.valueTreeState(), folder };
    juce::File revealed;

    ~PresetBarTest() override { folder.getParentDirectory().deleteRecursively(); }

    // Writes the name straight into the state tree, past the manager and outside undo, as another
    // part of the plug-in could.
    void setName (const juce::String& name) { processor.valueTreeState().state.setProperty ("presetName", name, nullptr); }

    std::unique_ptr<PresetBar> makeBar()
    {
        auto bar = std::make_unique<PresetBar> (manager);
        bar->setSize (300, 26);
        // Records the folder where a file browser would otherwise be asked to show it.
        bar->revealFolder = [this] (const juce::File& f) { revealed = f; };
        return bar;
    }

    // Puts one entry on a line, so that order, ids and flags are compared as a single string.
    static juce::String describe (const std::vector<PresetBar::MenuEntry>& entries)
    {
        juce::StringArray lines;
        for (const auto& e : entries)
        {
            switch (e.kind)
            {
                case Kind::heading: lines.add ("# " + e.text); break;
                case Kind::separator: lines.add ("---"); break;
                case Kind::item:
                    lines.add (juce::String (e.id) + " " + e.text + (e.enabled ? "" : " (off)") + (e.ticked ? " (ticked)" : ""));
                    break;
            }
        }
        return lines.joinIntoString ("\n");
    }
};

TEST_F (PresetBarTest, TheLabelShowsTheCurrentPresetAndMarksUnlistedNames)
{
    manager.addFactoryPreset ("Clean", "Clean", processor.valueTreeState().copyState().toXmlString());
    manager.rescan();
    auto bar = makeBar();
    EXPECT_EQ (bar->labelText(), "(no preset)");

    setName ("Clean");
    bar->updateLabel();
    EXPECT_EQ (bar->labelText(), "Clean");

    setName ("Edited elsewhere");
    bar->updateLabel();
    EXPECT_EQ (bar->labelText(), "Edited elsewhere *");

    // The 4 Hz timer follows a name set by the host or another view.
    setName ("Clean");
    // One timer period is 250 ms, so 400 ms leave room for a tick without a call to updateLabel().
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (bar->labelText(), "Clean");
}

TEST_F (PresetBarTest, TheMenuListsPresetsUnderTheirCategories)
{
    auto bar = makeBar();
    // -1 is the disabled placeholder line and -2 the folder entry; presets count up from 1, so the
    // ids cannot collide.
    EXPECT_EQ (describe (bar->menuModel()), "-1 No presets yet (off)\n---\n-2 Open preset folder...");

    const auto xml = processor.valueTreeState().copyState().toXmlString();
    manager.addFactoryPreset ("Clean", "Clean", xml);
    manager.addFactoryPreset ("Crunch", "Drive", xml);
    manager.addFactoryPreset ("Glass", "Clean", xml); // the category returns after another
    manager.rescan();
    // load() counts from 0 while menu ids count from 1: load (1) picks Crunch, which the menu
    // shows as 2.
    ASSERT_TRUE (manager.load (1).ok);

    EXPECT_EQ (describe (bar->menuModel()),
               "# Clean\n1 Clean\n# Drive\n2 Crunch (ticked)\n# Clean\n3 Glass\n---\n-2 Open preset folder...");

    bar->menuChosen (3);
    EXPECT_EQ (manager.currentName(), "Glass");
    bar->menuChosen (0); // dismissed
    bar->menuChosen (-1);
    EXPECT_EQ (manager.currentName(), "Glass");

    // "Open preset folder..." creates the folder and hands it to the file browser.
    EXPECT_FALSE (folder.exists());
    bar->menuChosen (PresetBar::openFolderId);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (revealed, folder);
}

TEST_F (PresetBarTest, ATypedNameIsCheckedAndARefusalSavesNothing)
{
    auto bar = makeBar();
    struct Case
    {
        const char* name;
        const char* label;
    };
    const Case refused[] = {
        { "   ", "The preset needs a name" },
        { "../../outside", "A preset name cannot contain a slash or a backslash" },
        { "two..dots", "A preset name cannot contain \"..\"" },
        { "tab\there", "A preset name cannot contain control characters" },
    };

    for (const auto& c : refused)
    {
        bar->beginSaveAs();
        EXPECT_TRUE (bar->nameEditor().isVisible());
        bar->nameEditor().setText (c.name, juce::dontSendNotification);
        bar->commitSaveAs();
        EXPECT_FALSE (bar->nameEditor().isVisible());
        EXPECT_EQ (bar->labelText(), c.label);
        // Saving creates the folder, so its absence shows that nothing was written.
        EXPECT_FALSE (folder.exists()) << c.name;
    }

    // Escape (or a click elsewhere) hides the field without saving.
    bar->beginSaveAs();
    bar->nameEditor().setText ("Never", juce::dontSendNotification);
    bar->cancelSaveAs();
    EXPECT_FALSE (bar->nameEditor().isVisible());
    EXPECT_FALSE (folder.exists());

    bar->beginSaveAs();
    bar->nameEditor().setText ("My Crunch", juce::dontSendNotification);
    bar->commitSaveAs();
    EXPECT_TRUE (folder.getChildFile ("My Crunch.quarnpreset").existsAsFile());
    EXPECT_EQ (bar->labelText(), "My Crunch");

    // The save field starts from the current name.
    bar->beginSaveAs();
    EXPECT_EQ (bar->nameEditor().getText(), "My Crunch");
    bar->cancelSaveAs();
}

TEST_F (PresetBarTest, LayoutAndStepping)
{
    auto bar = makeBar();
    // In 300 by 26 px the buttons are squares of 26: save at 300 - 26 = 274, next at 274 - 26 =
    // 248. The name takes the rest with 4 px free on both sides, from 30 to 244.
    EXPECT_EQ (bar->getPreviousButton().getBounds(), juce::Rectangle<int> (0, 0, 26, 26));
    EXPECT_EQ (bar->getSaveButton().getBounds(), juce::Rectangle<int> (274, 0, 26, 26));
    EXPECT_EQ (bar->getNextButton().getBounds(), juce::Rectangle<int> (248, 0, 26, 26));
    EXPECT_EQ (bar->getNameButton().getBounds(), juce::Rectangle<int> (30, 0, 214, 26));
    EXPECT_EQ (bar->nameEditor().getBounds(), bar->getNameButton().getBounds());

    // With no presets the arrows do nothing visible.
    bar->getNextButton().triggerClick();
    bar->getPreviousButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (bar->labelText(), "(no preset)");

    const auto xml = processor.valueTreeState().copyState().toXmlString();
    manager.addFactoryPreset ("One", "A", xml);
    manager.addFactoryPreset ("Two", "A", xml);
    manager.rescan();
    bar->getNextButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (bar->labelText(), "One");
    // Going back from the first preset wraps round to the last.
    bar->getPreviousButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (bar->labelText(), "Two");
}

} // namespace
} // namespace quarn::plugins::ui
