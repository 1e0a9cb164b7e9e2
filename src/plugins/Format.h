#pragma once

#include <JuceHeader.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "plugins/Result.h"

namespace quarn
{

/** Replaces every "{name}" in an already translated text by its value, pair by
    pair in the order given (case-sensitive). Unknown placeholders stay. */
juce::String formatPlaceholders (const juce::String& text,
                                 std::initializer_list<std::pair<const char*, juce::String>> values);

/** Picks the singular text for a count of 1, the plural otherwise, translates it
    and fills "{count}". */
juce::String formatCount (int count, const char* singular, const char* plural);

/** Makes an error from a translated, filled text. */
inline Error makeError (int code, const juce::String& message)
{
    return makeError (code, message.toStdString());
}

/** The message of an error as a JUCE string. */
inline juce::String messageText (const Error& error)
{
    return juce::String::fromUTF8 (error.message.c_str(), (int) error.message.size());
}

} // namespace quarn
