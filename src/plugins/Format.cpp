/*
 * Fills named placeholders in texts by plain, case-sensitive replacement.
 */
#include "plugins/Format.h"

namespace quarn
{

juce::String formatPlaceholders (const juce::String& text,
                                 std::initializer_list<std::pair<const char*, juce::String>> values)
{
    auto result = text;
    // Each pass works on the previous result, so a "{b}" inside one value is filled by a later
    // pair named b.
    for (const auto& [name, value] : values)
        result = result.replace ("{" + juce::String::fromUTF8 (name) + "}", value, false);
    return result;
}

juce::String formatCount (int count, const char* singular, const char* plural)
{
    // Zero and negative counts take the plural.
    const auto* chosen = count == 1 ? singular : plural;
    return juce::translate (juce::String::fromUTF8 (chosen)).replace ("{count}", juce::String (count), false);
}

} // namespace quarn
