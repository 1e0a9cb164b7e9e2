#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

#include "common/PresetManager.h"
#include "plugins/ui/IconButton.h"

namespace quarn::plugins::ui
{

/** The header's preset control: the current preset's name on a button that opens
    the preset menu, previous and next buttons, and a save button that turns the
    name into a field for the name of a new user preset (Return saves, Escape or a
    click elsewhere cancels). Works only through the preset manager, whose listener
    it is. Message thread only. */
class PresetBar : public juce::Component, private presets::PresetManager::Listener, private juce::Timer
{
public:
    /** One entry of the preset menu: a heading, a preset, a separator or an action. */
    struct MenuEntry
    {
        enum class Kind
        {
            heading,
            item,
            separator
        };

        Kind kind = Kind::item;
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    static constexpr int noPresetsId = -1;
    static constexpr int openFolderId = -2;

    explicit PresetBar (presets::PresetManager& manager);
    ~PresetBar() override;

    void updateLabel();
    void showMenu();
    /** The preset menu's content, in order. */
    std::vector<MenuEntry> menuModel() const;
    /** What a chosen menu id does: a preset loads, "Open preset folder..." creates and
        reveals the folder through `revealFolder`. */
    void menuChosen (int result);

    void beginSaveAs();
    void commitSaveAs();
    void cancelSaveAs();

    juce::TextEditor& nameEditor() noexcept { return editor; }
    juce::String labelText() const { return nameButton.getButtonText(); }
    juce::Button& getPreviousButton() noexcept { return *previousButton; }
    juce::Button& getNextButton() noexcept { return *nextButton; }
    juce::Button& getSaveButton() noexcept { return *saveButton; }
    juce::TextButton& getNameButton() noexcept { return nameButton; }

    /** Shows a folder in the system's file browser; tests replace it. */
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    presets::PresetManager& manager;
    std::unique_ptr<IconButton> previousButton, nextButton, saveButton;
    juce::TextButton nameButton;
    juce::TextEditor editor;
    juce::String shownName;

    void presetsChanged() override { updateLabel(); }
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

} // namespace quarn::plugins::ui
