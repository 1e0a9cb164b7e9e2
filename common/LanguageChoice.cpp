/*
 * Connects a combo box with the stored language. setUpLanguageBox and chooseLanguage share the
 * item ids, 1 for English and 2 for German, so a change to one must be made in the other. The box
 * is filled without notifications, so setting it up stores nothing.
 */
#include "common/LanguageChoice.h"

#include "common/ProductProcessor.h"
#include "plugins/Format.h"

namespace quarn::products
{

void setUpLanguageBox (juce::ComboBox& box)
{
    box.clear (juce::dontSendNotification);
    box.addItem ("English", 1);
    box.addItem ("Deutsch", 2);
    box.setSelectedId (storedLanguage (settingsFile()) == Language::german ? 2 : 1, juce::dontSendNotification);
    box.setTooltip (TRANS ("Language of all Quarn programs on this computer"));
}

std::optional<juce::String> chooseLanguage (ProductProcessor& processor, int itemId)
{
    if (itemId != 1 && itemId != 2)
        return std::nullopt;

    auto result = processor.setLanguage (itemId == 2 ? Language::german : Language::english);
    return result.ok ? TRANS ("Language saved. It applies to all Quarn programs the next time their window opens.")
                     : messageText (result.error());
}

} // namespace quarn::products
