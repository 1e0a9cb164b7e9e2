/*
 * Pins down the conversion between numbers and the short texts shown for them. formatValue is
 * checked against exact strings, then only for a usable result on NaN, infinities and extreme
 * magnitudes. parseValue is checked on typed input, including a decimal comma, prefixes and
 * unreadable text, and finally on what formatValue writes.
 */
#include <gtest/gtest.h>

#include "plugins/graph/ValueText.h"

namespace quarn::plugins::graph
{
namespace
{
// Built from code points, so the expected texts do not depend on the encoding of the source.
const juce::String micro = juce::String::charToString ((juce::juce_wchar) 0x00b5);
const juce::String omega = juce::String::charToString ((juce::juce_wchar) 0x03a9);

TEST (GraphValueText, FormatsWithPrefixAndDecimalsByMagnitude)
{
    struct Case
    {
        double value;
        juce::String unit;
        juce::String expected;
    };

    // The prefix follows the rounded value: 999.6 would round to 1000 and becomes 1.00 k, while
    // 999.4 stays below. At both ends the prefix stops changing: 5.0e9 is 5000 M, and 1.0e-15 F is
    // 0.00 pF.
    const Case cases[] {
        { 4700.0, omega, "4.70 k" + omega },
        { 0.000022, "F", "22.0 " + micro + "F" },
        { 0.5, "V", "500 mV" },
        { 4.7e-10, "F", "470 pF" },
        { 999.6, "Hz", "1.00 kHz" },
        { 999.4, "Hz", "999.4 Hz" }, // 0 decimals: the short form keeps the fraction
        { 100000.0, omega, "100 k" + omega },
        { 2.5e6, omega, "2.50 M" + omega },
        { 5.0e9, omega, "5000 M" + omega },
        { -0.035, "A", "-35.0 mA" },
        { 0.0, "F", "0.00 pF" },
        { 1.0e-15, "F", "0.00 pF" },
        { 12.34, "", "12.3" },
        { 1.234, "", "1.23" },
        { -9.999, "", "-10.00" },
        { 150.0, "", "150.0" },
        { 0.0, "dB", "0.00 dB" }, // decibels take no prefix
        { 0.5, "dB", "0.50 dB" },
        { -6.0, "dB", "-6.00 dB" },
        { 30.0, "dB", "30.0 dB" },
        { -2000.0, "dB", "-2000 dB" },
    };

    for (auto& c : cases)
        EXPECT_EQ (formatValue (c.value, c.unit), c.expected) << c.value << " " << c.unit;
}

TEST (GraphValueText, NeverFailsOnValuesOutsideReason)
{
    const double odd[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300, 1.0e-300 };

    for (auto v : odd)
    {
        EXPECT_TRUE (formatValue (v, "").isNotEmpty());
        EXPECT_TRUE (formatValue (v, "F").endsWith ("F"));
    }
}

TEST (GraphValueText, ParsesNumbersWithPrefixes)
{
    struct Case
    {
        juce::String text;
        double expected;
    };

    const Case cases[] {
        { "4,7k", 4700.0 },
        { "  22n  ", 2.2e-8 },
        { "470 pF", 4.7e-10 },
        { "1e3k", 1.0e6 },
        { "10 Hz", 10.0 },
        { "2 M" + omega, 2.0e6 },
        { "2 mV", 0.002 },
        { "4.7u", 4.7e-6 },
        { "4.7" + micro, 4.7e-6 },
        { "3K", 3000.0 },
        { "-5", -5.0 },
        { "+2.5", 2.5 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "k", 0.0 },
    };

    for (auto& c : cases)
        EXPECT_NEAR (parseValue (c.text), c.expected, std::abs (c.expected) * 1.0e-12) << c.text;
}

TEST (GraphValueText, FormattedValuesReadBack)
{
    const double values[] { 4700.0, 2.2e-8, 0.5, 330.0, 1.5e6, 0.001 };

    for (auto v : values)
        EXPECT_NEAR (parseValue (formatValue (v, "F")), v, v * 0.005) << v;
}
} // namespace
} // namespace quarn::plugins::graph
