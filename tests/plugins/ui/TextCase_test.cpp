/*
 * Checks upperCase against a table of captions with accented letters, symbols and an empty text.
 */
#include <gtest/gtest.h>

#include "plugins/ui/TextCase.h"

namespace quarn::plugins::ui
{
namespace
{
TEST (TextCase, CaptionsInCapitalsWithTheirAccents)
{
    struct Case
    {
        const char* text;
        const char* upper;
    };
    // "ß" grows into two letters, and "÷" must stay although its code lies 32 above that of "×",
    // the same distance as between Latin-1 letter pairs.
    for (const auto& c : { Case { "Gain", "GAIN" }, Case { "Höhen", "HÖHEN" }, Case { "Präsenz", "PRÄSENZ" },
                           Case { "Größe", "GRÖSSE" }, Case { "Über", "ÜBER" }, Case { "crème brûlée", "CRÈME BRÛLÉE" },
                           Case { "a÷b 2×", "A÷B 2×" }, Case { "ÿ", "Ÿ" }, Case { "", "" } })
        EXPECT_EQ (upperCase (juce::String::fromUTF8 (c.text)), juce::String::fromUTF8 (c.upper)) << c.text;
}

} // namespace
} // namespace quarn::plugins::ui
