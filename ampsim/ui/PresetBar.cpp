/*
 * Shows the current preset's name and forwards clicks to the preset manager, which holds the list
 * and the current position. The bar itself keeps only the last name shown and the state of its
 * name field. Label changes arrive two ways: through the manager's listener call and through a
 * slow timer that compares names. The menu is built as plain entries first, then turned into a
 * popup whose result comes back later through menuChosen.
 */
#include "ampsim/ui/PresetBar.h"

#include "plugins/Format.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
juce::Path nextIcon()
{
    juce::Path p;
    icons::polyline (p, { { 0.35f, 0.15f }, { 0.7f, 0.5f }, { 0.35f, 0.85f } });
    return p;
}
} // namespace

PresetBar::PresetBar (presets::PresetManager& m)
    : manager (m),
      previousButton (std::make_unique<IconButton> (icons::back(), TRANS ("Previous preset"), false)),
      nextButton (std::make_unique<IconButton> (nextIcon(), TRANS ("Next preset"), false)),
      saveButton (std::make_unique<IconButton> (icons::save(), TRANS ("Save as your own preset (enter a name, then Enter)"), false))
{
    nameButton.setTooltip (TRANS ("Choose preset"));
    editor.setTextToShowWhenEmpty (TRANS ("Preset name"), juce::Colour (UiColours::textDim));

    previousButton->onClick = [this] { (void) manager.previous(); };
    nextButton->onClick = [this] { (void) manager.next(); };
    saveButton->onClick = [this] { beginSaveAs(); };
    nameButton.onClick = [this] { showMenu(); };
    editor.onReturnKey = [this] { commitSaveAs(); };
    editor.onEscapeKey = [this] { cancelSaveAs(); };
    // Losing focus discards the typed name, so a click elsewhere never saves. Return reads the
    // text before the field is hidden, so a focus loss caused by hiding only hides it again.
    editor.onFocusLost = [this] { cancelSaveAs(); };

    addAndMakeVisible (*previousButton);
    addAndMakeVisible (*nextButton);
    addAndMakeVisible (*saveButton);
    addAndMakeVisible (nameButton);
    // Added without being made visible: the field lies over the name button with the same bounds
    // and appears only during a save.
    addChildComponent (editor);

    manager.addListener (this);
    updateLabel();
    startTimerHz (4);
}

PresetBar::~PresetBar()
{
    stopTimer();
    manager.removeListener (this);
}

// A negative current index with a name still set marks the name with a star, as in "Clean *". The
// name is remembered without the star so that the timer can compare it with the manager's.
void PresetBar::updateLabel()
{
    shownName = manager.currentName();
    if (shownName.isEmpty())
        nameButton.setButtonText (TRANS ("(no preset)"));
    else
        nameButton.setButtonText (manager.currentIndex() < 0 ? shownName + " *" : shownName);
}

// Catches a name that changed without a listener call. Only the name is compared, so a change of
// index alone does not refresh the star from here.
void PresetBar::timerCallback()
{
    if (manager.currentName() != shownName)
        updateLabel();
}

std::vector<PresetBar::MenuEntry> PresetBar::menuModel() const
{
    using Kind = MenuEntry::Kind;
    std::vector<MenuEntry> entries;
    const auto& list = manager.presets();
    const int current = manager.currentIndex();
    juce::String heading;

    for (size_t i = 0; i < list.size(); ++i)
    {
        // A heading is added whenever the category differs from the preceding preset's, so a
        // category gets a single heading only if its presets are adjacent in the list.
        if (list[i].category != heading)
        {
            heading = list[i].category;
            entries.push_back ({ Kind::heading, 0, TRANS (heading) });
        }
        // Ids are the list index plus one because a popup menu reports 0 when it is dismissed; the
        // actions use negative ids to stay clear of the presets.
        entries.push_back ({ Kind::item, (int) i + 1, list[i].name, true, (int) i == current });
    }

    if (list.empty())
        entries.push_back ({ Kind::item, noPresetsId, TRANS ("No presets yet"), false });

    entries.push_back ({ Kind::separator });
    entries.push_back ({ Kind::item, openFolderId, TRANS ("Open preset folder...") });
    return entries;
}

void PresetBar::showMenu()
{
    juce::PopupMenu menu;
    for (const auto& entry : menuModel())
    {
        switch (entry.kind)
        {
            case MenuEntry::Kind::heading: menu.addSectionHeader (entry.text); break;
            case MenuEntry::Kind::separator: menu.addSeparator(); break;
            case MenuEntry::Kind::item: menu.addItem (entry.id, entry.text, entry.enabled, entry.ticked); break;
        }
    }

    // The menu is asynchronous and may outlive the bar, so the callback checks a safe pointer
    // instead of capturing this.
    juce::Component::SafePointer<PresetBar> bar (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                        [bar] (int result)
                        {
                            if (bar != nullptr)
                                bar->menuChosen (result);
                        });
}

// Undoes the offset of menuModel: result 3 loads index 2. A dismissed menu (0) and the "No presets
// yet" entry match neither branch and do nothing.
void PresetBar::menuChosen (int result)
{
    if (result > 0)
    {
        (void) manager.load (result - 1);
    }
    else if (result == openFolderId)
    {
        const auto folder = manager.folder();
        if (folder.isDirectory() || folder.createDirectory().wasOk())
            revealFolder (folder);
    }
}

void PresetBar::beginSaveAs()
{
    editor.setText (manager.currentName(), juce::dontSendNotification);
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
}

void PresetBar::commitSaveAs()
{
    const auto result = manager.save (editor.getText());
    editor.setVisible (false);

    // A failure message takes the place of the name on the button and stays until the next
    // updateLabel.
    if (! result.ok)
        nameButton.setButtonText (messageText (result.error()));
}

void PresetBar::cancelSaveAs() { editor.setVisible (false); }

void PresetBar::resized()
{
    // The save button is cut from the right first, so it ends up outermost with next beside it. At
    // width 200, previous takes 0 to 26, next 148 to 174, save 174 to 200, and the name 30 to 144.
    auto r = getLocalBounds();
    previousButton->setBounds (r.removeFromLeft (juce::jmin (r.getWidth(), 26)));
    saveButton->setBounds (r.removeFromRight (juce::jmin (r.getWidth(), 26)));
    nextButton->setBounds (r.removeFromRight (juce::jmin (r.getWidth(), 26)));
    r = r.reduced (4, 0);
    r.setWidth (juce::jmax (0, r.getWidth()));
    nameButton.setBounds (r);
    editor.setBounds (r);
}

} // namespace quarn::plugins::ui
