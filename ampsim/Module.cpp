/*
 * Turns an instance number counted from 0 into the id and display name that tell devices of one
 * type apart, and makes a device's bypass switch from its id and name.
 */
#include "ampsim/Module.h"

#include "plugins/Format.h"

namespace quarn::ampsim
{

juce::String makeInstanceId (const juce::String& typeId, int instance)
{
    if (instance <= 0)
        return typeId;

    // Widened first, so adding 1 cannot overflow.
    return typeId + juce::String ((juce::int64) instance + 1);
}

juce::String makeInstanceName (const juce::String& name, int instance)
{
    if (instance <= 0)
        return name;

    return name + " " + juce::String::charToString ((juce::juce_wchar) (65 + (juce::int64) instance));
}

std::unique_ptr<juce::AudioParameterBool> makeBypassParameter (const ModuleInfo& device)
{
    return makeBoolParameter (device.id, "bypass",
                              formatPlaceholders (TRANS ("{name} bypass"), { { "name", device.name } }),
                              false);
}

} // namespace quarn::ampsim
