/*
 * Checks the text form of part values in both directions: formatValue turns a number and a unit
 * into text with a decimal comma and, for most units here, an SI prefix, and parseValue turns
 * typed text back into a number or nothing. Two tables hold single cases for each direction, and
 * the last test feeds the formatter's text to the parser. Non-finite input is only required to
 * give some text.
 */
#include <gtest/gtest.h>

#include "ampsim/schematic/PartValueText.h"

#include <cmath>
#include <limits>

namespace quarn::ampsim::schematic
{
namespace
{
// The unit strings hold letters outside ASCII, which juce::String's plain char constructor does
// not decode, so units and expected texts go through here.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

TEST (PartValueText, FormatsWithPrefixesAndADecimalComma)
{
    struct Case
    {
        double value;
        const char* unit;
        const char* expected;
    };

    // With a prefixed unit trailing zeros go: 2700 ohms gives 2,7 k. Plain numbers and dB keep
    // them: 8 dB gives 8,00, 12 gives 12,0 and 150 gives 150.
    const Case cases[] = {
        { 470.0, "Ω", "470 Ω" },
        { 2700.0, "Ω", "2,7 kΩ" },
        { 1e6, "Ω", "1 MΩ" },
        { 2.2e-8, "F", "22 nF" },
        { 4.7e-11, "F", "47 pF" },
        { 5e-13, "F", "0,5 pF" },
        { 0.0, "F", "0 F" },
        { 450.0, "V", "450 V" },
        { 1500.0, "V", "1500 V" },   // volts never take a prefix
        { 0.035, "A", "35 mA" },
        { 9000.0, "Hz", "9 kHz" },
        { 4.7e-6, "F", "4,7 µF" },
        { 999.6, "Ω", "1 kΩ" },      // would print as 1000 at the smaller prefix
        { 999.4, "Ω", "999,4 Ω" },
        { 6.79888e-7, "F", "679,888 nF" }, // from 100 up: the short form of up to six digits
        { -2700.0, "Ω", "-2,7 kΩ" },
        { 3.3e7, "Ω", "33 MΩ" },
        { 8.0, "dB", "8,00 dB" },
        { 12.0, "dB", "12,0 dB" },
        { 20.0, "", "20,0" },
        { 150.0, "", "150" },
        { 0.25, "", "0,25" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.value, utf8 (c.unit)), utf8 (c.expected)) << c.value << " " << c.unit;
}

TEST (PartValueText, FormatsNonFiniteValuesWithoutFailing)
{
    EXPECT_TRUE (formatValue (std::numeric_limits<double>::quiet_NaN(), utf8 ("Ω")).isNotEmpty());
    EXPECT_TRUE (formatValue (std::numeric_limits<double>::infinity(), "F").isNotEmpty());
    EXPECT_TRUE (formatValue (-std::numeric_limits<double>::infinity(), "").isNotEmpty());
}

TEST (PartValueText, ParsesTypedValues)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };

    // Case separates mega from milli: 1M is 1e6 and 1m is 0.001, while k and K both mean 1000.
    // Comma and point are both decimal marks.
    const Case cases[] = {
        { "2,7k", 2700.0 },
        { "2.7 kΩ", 2700.0 },
        { "22n", 2.2e-8 },
        { "22 nF", 2.2e-8 },
        { "470 Ohm", 470.0 },
        { "470 ohm", 470.0 },
        { "4.7u", 4.7e-6 },
        { "4.7µ", 4.7e-6 },
        { "1M", 1e6 },
        { "1m", 0.001 },
        { "1K", 1000.0 },
        { "1 kHz", 1000.0 },
        { "35 mA", 0.035 },
        { "10 H", 10.0 },
        { "6 dB", 6.0 },
        { "1e3", 1000.0 },
        { "-5", -5.0 },
        { "  2,2 M  ", 2.2e6 },
        { "450V", 450.0 },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "k", std::nullopt },
        { "abc", std::nullopt },
        { "3 mm", std::nullopt },          // one prefix only
        { "470 \xe2\x84\xa6", std::nullopt }, // U+2126 ohm sign, not the letter omega
        { "1 kΩΩ", std::nullopt },         // one unit word only
        { ".", std::nullopt },             // no digits
        { "-", std::nullopt },
        { "e", std::nullopt },
        { "1-2", std::nullopt },           // not one number
        { "1e", std::nullopt },
        { "1.2.3", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseValue (utf8 (c.text));
        // Stops here on a mismatch, since the comparison below dereferences the parsed value.
        ASSERT_EQ (parsed.has_value(), c.expected.has_value()) << c.text;

        if (c.expected)
            EXPECT_NEAR (*parsed, *c.expected, std::abs (*c.expected) * 1e-12) << c.text;
    }
}

TEST (PartValueText, FormattedValuesReadBack)
{
    // Volts take no prefix, so only the prefixed units read back every magnitude.
    const char* units[] = { "Ω", "F", "A", "Hz" };
    const double values[] = { 470.0, 2700.0, 1e6, 2.2e-8, 4.7e-11, 0.035, 68000.0, 1.5e-4 };

    for (const auto* unit : units)
        for (const auto v : values)
        {
            const auto text = formatValue (v, utf8 (unit));
            const auto back = parseValue (text);
            ASSERT_TRUE (back.has_value()) << text;
            // The text may be rounded, so the value only has to return within one percent.
            EXPECT_NEAR (*back, v, std::abs (v) * 0.01) << text;
        }
}

} // namespace
} // namespace quarn::ampsim::schematic
