#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::ui
{

/** Capitals for captions, alike under every C locale: the runtime's own case
    mapping may know only ASCII there, so the Latin-1 letters are mapped here and
    "ß" becomes "SS"; other letters go to the runtime. */
inline juce::String upperCase (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == 0xdf)
            result << "SS";
        else if (c >= 0xe0 && c <= 0xfe && c != 0xf7)
            result += (juce::juce_wchar) (c - 0x20);
        else if (c == 0xff)
            result += (juce::juce_wchar) 0x178;
        else
            result += juce::CharacterFunctions::toUpperCase (c);
    }
    return result;
}

} // namespace quarn::plugins::ui
