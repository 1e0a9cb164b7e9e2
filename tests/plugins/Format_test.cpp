/*
 * Checks text formatting and the result type that carries a value or an error. The placeholder
 * cases form a table whose rows go through fill, which turns a row's list of pairs into the braced
 * argument of formatPlaceholders. The count and result cases call the code directly.
 */
#include <gtest/gtest.h>

#include "plugins/Format.h"

namespace quarn
{
namespace
{
struct PlaceholderCase
{
    const char* text;
    std::vector<std::pair<const char*, juce::String>> pairs;
    const char* expected;
};

juce::String fill (const juce::String& text, const std::vector<std::pair<const char*, juce::String>>& pairs)
{
    // The braced list is written out by size, so a row can use at most two pairs.
    switch (pairs.size())
    {
        case 0: return formatPlaceholders (text, {});
        case 1: return formatPlaceholders (text, { pairs[0] });
        default: return formatPlaceholders (text, { pairs[0], pairs[1] });
    }
}

TEST (FormatPlaceholders, FillsNamedPlaceholdersInOrder)
{
    // Pairs are applied in turn to the text filled so far: "{a}" first becomes "{b}", which the
    // second pair then turns into "done". Names match case-sensitively, and a placeholder without
    // a pair stays as it is.
    const std::vector<PlaceholderCase> cases {
        { "{name} bypass", { { "name", "Gate B" } }, "Gate B bypass" },
        { "{name} and {name}", { { "name", "x" } }, "x and x" },
        { "{Name} bypass", { { "name", "Gate B" } }, "{Name} bypass" },
        { "{a}", { { "a", "{b}" }, { "b", "done" } }, "done" },
        { "{missing} stays", {}, "{missing} stays" },
        { "no placeholder", { { "name", "x" } }, "no placeholder" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fill (c.text, c.pairs), juce::String (c.expected)) << c.text;
}

TEST (FormatCount, ChoosesSingularOnlyForOne)
{
    EXPECT_EQ (formatCount (1, "{count} problem", "{count} problems"), "1 problem");
    EXPECT_EQ (formatCount (0, "{count} problem", "{count} problems"), "0 problems");
    // The choice tests for exactly 1, not for the magnitude, so -1 takes the plural.
    EXPECT_EQ (formatCount (-1, "{count} problem", "{count} problems"), "-1 problems");
}

TEST (Result, CarriesValueOrError)
{
    Result<int> good (42);
    ASSERT_TRUE (good.ok);
    EXPECT_EQ (good.value(), 42);

    Result<void> bad (makeError (ioFailed, std::string ("Could not save")));
    EXPECT_FALSE (bad.ok);
    EXPECT_EQ (bad.code(), 3);
    Result<void> moved = std::move (bad);
    EXPECT_FALSE (moved.ok);
    EXPECT_EQ (moved.message(), "Could not save");
}
} // namespace
} // namespace quarn
