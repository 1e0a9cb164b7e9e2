/*
 * Converts between numbers and short texts with metric prefixes. formatValue picks a prefix,
 * scales the value and rounds it; parseValue reads a number and applies the prefix that follows.
 * The round trip keeps only the digits shown: 4712 becomes "4.71 k" plus the unit and reads back
 * as 4710.
 */
#include "plugins/graph/ValueText.h"

#include <cmath>

namespace quarn::plugins::graph
{

namespace
{
    struct Prefix
    {
        double factor;
        const char* text;
    };

    const juce::String& microSign()
    {
        static const juce::String sign = juce::String::charToString ((juce::juce_wchar) 0x00b5);
        return sign;
    }

    int decimalsFor (double magnitude)
    {
        // Gives about three significant digits: 4.70, 47.0, 470.
        if (magnitude >= 100.0)
            return 0;

        return magnitude >= 10.0 ? 1 : 2;
    }
}

juce::String formatValue (double value, const juce::String& unit)
{
    if (unit.isEmpty())
    {
        // Fixed notation of absurdly large numbers would not fit the converter's buffer.
        if (! (std::abs (value) < 1e15))
            return juce::String (value);

        return juce::String (value, std::abs (value) < 10.0 ? 2 : 1);
    }

    static const Prefix prefixes[] = {
        { 1e6, "M" }, { 1e3, "k" }, { 1.0, "" }, { 1e-3, "m" }, { 1e-6, nullptr }, { 1e-9, "n" }, { 1e-12, "p" }
    };

    const auto magnitude = std::abs (value);
    // Zero and magnitudes below every threshold keep this last, smallest prefix.
    const Prefix* chosen = &prefixes[std::size (prefixes) - 1];

    // Decibels are already a logarithm: no prefix ("0.00 dB", never "0.00 pdB").
    if (unit == "dB")
        chosen = &prefixes[2];
    else
        for (auto& p : prefixes)
            if (magnitude >= 0.9995 * p.factor)
            {
                // The 0.9995 allows for rounding: 999.6 becomes "1.00 k" instead of "1000", while
                // 999.4 stays "999".
                chosen = &p;
                break;
            }

    const auto scaled = value / chosen->factor;
    const juce::String prefix = chosen->text != nullptr ? juce::String (chosen->text) : microSign();
    return juce::String (scaled, decimalsFor (std::abs (scaled))) + " " + prefix + unit;
}

double parseValue (const juce::String& text)
{
    const auto t = text.trim().replaceCharacter (',', '.');
    const auto value = t.getDoubleValue();
    // For "4,7 kHz" the value is 4.7 and the rest "kHz", giving 4700.
    const auto rest = t.trimCharactersAtStart ("0123456789.-+eE ").trim();

    // An empty rest yields a zero character and takes the default. Case matters for M and m, a
    // factor of 1e9 apart.
    switch (rest[0])
    {
        case 'M': return value * 1e6;
        case 'k':
        case 'K': return value * 1e3;
        case 'm': return value * 1e-3;
        case 'u':
        case 0x00b5: return value * 1e-6;
        case 'n': return value * 1e-9;
        case 'p': return value * 1e-12;
        default: return value;
    }
}

} // namespace quarn::plugins::graph
