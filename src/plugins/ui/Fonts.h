#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::ui
{

/** Fonts of the views, made from a height and a bold flag (the one place that
    builds fonts, so that a later font API changes only here). */
inline juce::Font makeFont (float height, bool bold = false)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

/** The monospaced default font at the given height. */
inline juce::Font makeMonospacedFont (float height, bool bold = false)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

/** Width of a text in the given font, in logical pixels. */
inline float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace quarn::plugins::ui
