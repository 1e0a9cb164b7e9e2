/*
 * Deletes the folder holding the settings file and clears JUCE's translations before and after a
 * test, so neither carries over.
 */
#include "support/TestEnvironment.h"

#include "common/Language.h"

namespace quarn::test
{
CleanSettings::CleanSettings()
{
    products::settingsFile().getParentDirectory().deleteRecursively();
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

CleanSettings::~CleanSettings()
{
    products::settingsFile().getParentDirectory().deleteRecursively();
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
} // namespace quarn::test
