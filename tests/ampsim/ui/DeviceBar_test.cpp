/*
 * Checks the breadcrumb bar the way its owner would use it: a path is set, the laid-out crumb
 * areas are read back, and mouse events or button clicks are aimed at them. What the bar reports
 * comes back through its navigation and tab callbacks. A triggered button click is delivered by
 * the message loop, so the loop has to run briefly between the click and the check.
 */
#include <gtest/gtest.h>

#include "ampsim/ui/DeviceBar.h"
#include "plugins/ui/UiColours.h"
#include "support/MouseEvents.h"
#include "support/Screenshots.h"

namespace quarn::ampsim
{
namespace
{
TEST (DeviceBar, ThePathStopsAtTheFirstEmptyItem)
{
    DeviceBar bar;
    bar.setSize (900, DeviceBar::height);
    // The empty third item ends the path, so "R1" behind it is dropped as well. With the fixed
    // "Rig" in front, three crumbs remain.
    bar.setPath ({ "Tweed 59", "Circuit", "", "R1" });
    EXPECT_EQ (bar.getCrumbs().size(), 3);
    EXPECT_EQ (bar.pathText(), "Rig" + DeviceBar::separator() + "Tweed 59" + DeviceBar::separator() + "Circuit");
    EXPECT_EQ (DeviceBar::separator(), juce::String ("  ") + juce::String::charToString (0x203a) + "  ");

    // Crumbs run from after the back button; each holds its text.
    const auto& areas = bar.getCrumbAreas();
    ASSERT_EQ (areas.size(), 3u);
    EXPECT_EQ (areas[0].getX(), 8 + 28 + 6);
    EXPECT_GT (areas[1].getX(), areas[0].getRight());
    EXPECT_EQ (bar.crumbAt (areas[1].getCentre()), 1);
    EXPECT_EQ (bar.crumbAt ({ 2, 2 }), -1);
}

TEST (DeviceBar, OnlyEarlierCrumbsHoverAndNavigate)
{
    DeviceBar bar;
    bar.setSize (900, DeviceBar::height);
    bar.setPath ({ "Delay", "Front panel" });
    juce::Array<int> levels;
    bar.onNavigate = [&] (int level) { levels.add (level); };

    for (int i = 0; i < 3; ++i)
    {
        const auto at = bar.getCrumbAreas()[(size_t) i].getCentre().toFloat();
        bar.mouseMove (quarn::test::mouseAt (bar, at));
        EXPECT_EQ (bar.getHoveredCrumb(), i < 2 ? i : -1) << i;
        bar.mouseUp (quarn::test::mouseAt (bar, at));
    }
    // Crumb 2 is the place already shown, so its mouse release reports nothing.
    EXPECT_EQ (levels, juce::Array<int> ({ 0, 1 }));

    bar.getBackButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The last level was 1 before this click, so a 0 shows that the back button itself reported.
    // From Front panel it leads to the rig, not to the Delay crumb.
    EXPECT_EQ (levels.getLast(), 0);
    bar.mouseExit (quarn::test::mouseAt (bar, {}));
    EXPECT_EQ (bar.getHoveredCrumb(), -1);
}

TEST (DeviceBar, ANarrowBarGivesLaterCrumbsNoWidth)
{
    DeviceBar bar;
    bar.setSize (360, DeviceBar::height);
    bar.setPath ({ "A very long amplifier name", "Circuit", "Preamp stage" });
    const auto& areas = bar.getCrumbAreas();
    ASSERT_EQ (areas.size(), 4u);
    EXPECT_EQ (areas[3].getWidth(), 0);
    // A crumb without width still has an x position, and a point exactly there must not count as a
    // hit.
    EXPECT_EQ (bar.crumbAt ({ areas[3].getX(), 18 }), -1);
    EXPECT_LE (areas[1].getRight(), bar.getFrontPanelTab().getX());
}

TEST (DeviceBar, TabsReportClicksButOnlyTheOwnerTogglesThem)
{
    DeviceBar bar;
    bar.setSize (900, DeviceBar::height);
    juce::Array<bool> tabs;
    bar.onTabChanged = [&] (bool circuit) { tabs.add (circuit); };

    EXPECT_TRUE (bar.getFrontPanelTab().getToggleState());
    bar.getCircuitTab().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (tabs, juce::Array<bool> ({ true }));
    // The click is only reported. The toggle state stays as it was until setCircuitTab is called.
    EXPECT_FALSE (bar.getCircuitTab().getToggleState());

    bar.setCircuitTab (true);
    EXPECT_TRUE (bar.getCircuitTab().getToggleState());
    EXPECT_FALSE (bar.getFrontPanelTab().getToggleState());
    EXPECT_EQ (DeviceBar::tabWidth (bar.getCircuitTab()),
               juce::roundToInt (juce::Font (13.0f, juce::Font::bold).getStringWidthFloat ("Look inside")) + 44);

    test::ScopedPluginLookAndFeel lookAndFeel;
    bar.setPath ({ "Tweed 59", "Front panel" });
    bar.setCircuitTab (false);
    const auto image = test::screenshot (bar, "device-bar");
    // The last crumb in the text colour, the earlier ones dim.
    const auto last = bar.getCrumbAreas().back();
    EXPECT_GT (test::countPixels (image, juce::Colour (plugins::ui::UiColours::text), 30, last), 10);
    EXPECT_EQ (test::countPixels (image, juce::Colour (plugins::ui::UiColours::text), 30, bar.getCrumbAreas()[0]), 0);
}

} // namespace
} // namespace quarn::ampsim
