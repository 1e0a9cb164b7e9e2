#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <vector>

#include "plugins/ui/IconButton.h"

namespace quarn::ampsim
{

/** The 36 px bar over an opened device: a back button, the breadcrumb "Rig" ›
    device › tab › section › part (every crumb but the last is clickable), and the
    tabs "Front panel" and "Look inside". It only reports clicks; the editor decides
    what they do. Message thread only. */
class DeviceBar : public juce::Component
{
public:
    /** A tab: its icon and text, toggled on by its owner only. */
    class Tab : public juce::Button
    {
    public:
        Tab (juce::Path icon, const juce::String& text, const juce::String& tooltip);

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        juce::Path icon;
    };

    static constexpr int height = 36;

    /** The back button (level 0) and the crumbs (their index). */
    std::function<void (int level)> onNavigate;
    /** The tabs: false for the front panel, true for the circuit. */
    std::function<void (bool circuit)> onTabChanged;

    DeviceBar();
    ~DeviceBar() override;

    /** "Rig" followed by the items up to the first empty one. */
    void setPath (const juce::StringArray& items);
    void setCircuitTab (bool circuit);

    juce::String pathText() const;
    const juce::StringArray& getCrumbs() const noexcept { return crumbs; }
    const std::vector<juce::Rectangle<int>>& getCrumbAreas() const noexcept { return crumbAreas; }
    int crumbAt (juce::Point<int> point) const;
    int getHoveredCrumb() const noexcept { return hoveredCrumb; }
    static int tabWidth (const Tab& tab);

    /** The separator between crumbs. */
    static const juce::String& separator();

    juce::Button& getBackButton() noexcept { return *backButton; }
    Tab& getFrontPanelTab() noexcept { return frontPanelTab; }
    Tab& getCircuitTab() noexcept { return circuitTab; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    std::unique_ptr<plugins::ui::IconButton> backButton;
    Tab frontPanelTab;
    Tab circuitTab;
    juce::StringArray crumbs;
    std::vector<juce::Rectangle<int>> crumbAreas;
    int hoveredCrumb = -1;

    void setHovered (int crumb);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceBar)
};

} // namespace quarn::ampsim
