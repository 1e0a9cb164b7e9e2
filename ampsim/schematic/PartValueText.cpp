/*
 * Turns component values into short text with SI prefixes and reads typed text back into plain
 * numbers. Both directions convert between decimal comma and point at their outer edge, so the
 * code between them works with points. Reading removes the unit, then the prefix, and checks the
 * rest strictly before converting it. The shared strings are function-local statics, which lets
 * the prefix table keep pointers to them.
 */
#include "ampsim/schematic/PartValueText.h"

#include <cmath>

namespace quarn::ampsim::schematic
{

namespace
{
    const juce::String& ohmSign()
    {
        static const juce::String sign = juce::String::charToString ((juce::juce_wchar) 0x03a9);
        return sign;
    }

    const juce::String& microSign()
    {
        static const juce::String sign = juce::String::charToString ((juce::juce_wchar) 0x00b5);
        return sign;
    }

    // 2 decimals below 10, 1 below 100, else the general form of at most six digits.
    juce::String plainNumber (double value)
    {
        // The size decides the decimals, so negative values get as many as positive ones.
        const auto magnitude = std::abs (value);

        if (magnitude < 10.0)
            return juce::String (value, 2);

        if (magnitude < 100.0)
            return juce::String (value, 1);

        return juce::String (value, 0);
    }

    // Digits with at most one point, an optional sign in front and an optional exponent.
    bool isPlainNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();

        if (*p == '+' || *p == '-')
            ++p;

        // Digits before and after the point count together, so "5." and ".5" pass while a lone "."
        // fails.
        int digits = 0;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p, ++digits;

        if (*p == '.')
        {
            ++p;
            while (juce::CharacterFunctions::isDigit (*p))
                ++p, ++digits;
        }

        if (digits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;

            int exponentDigits = 0;
            while (juce::CharacterFunctions::isDigit (*p))
                ++p, ++exponentDigits;

            if (exponentDigits == 0)
                return false;
        }

        // Anything left over makes the text invalid, such as the second point in "1.2.3".
        return p.isEmpty();
    }
}

juce::String formatValue (double value, const juce::String& unit)
{
    if (unit.isEmpty() || unit == "dB")
    {
        auto text = plainNumber (value).replaceCharacter ('.', ',');
        return unit.isEmpty() ? text : text + " " + unit;
    }

    struct Prefix
    {
        double factor;
        const juce::String* text;
    };

    static const juce::String mega ("M"), kilo ("k"), none, milli ("m"), nano ("n"), pico ("p");
    // The order matters: the search takes the first factor that fits, so they must fall, and the
    // code below picks entries 2 (no prefix) and 6 (pico) by position.
    static const Prefix prefixes[] = {
        { 1e6, &mega }, { 1e3, &kilo }, { 1.0, &none }, { 1e-3, &milli },
        { 1e-6, &microSign() }, { 1e-9, &nano }, { 1e-12, &pico }
    };

    const auto magnitude = std::abs (value);
    const Prefix* chosen = &prefixes[2];

    // Volts keep the entry without a prefix, so 0.05 V reads "0,05 V".
    if (unit != "V")
    {
        bool found = false;

        for (const auto& p : prefixes)
        {
            // The margin moves values that would round up to the next prefix: 999.6 ohm passes
            // 999.5, becomes 0.9996 k and reads "1 kΩ".
            if (p.factor * 0.9995 <= magnitude)
            {
                chosen = &p;
                found = true;
                break;
            }
        }

        // Values too small for any entry still use pico, so 5e-13 F gives "0,5 pF". Zero keeps no
        // prefix.
        if (! found && magnitude > 0.0 && magnitude < 1e-12)
            chosen = &prefixes[6];
    }

    auto text = plainNumber (value / chosen->factor);

    // Only text with a point is trimmed, or "150" would become "15". For 2700 ohm, "2.70" becomes
    // "2.7" and the result "2,7 kΩ".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text.replaceCharacter ('.', ',') + " " + *chosen->text + unit;
}

std::optional<double> parseValue (const juce::String& input)
{
    auto text = input.trim().replaceCharacter (',', '.');

    static const juce::String units[] = { ohmSign(), "Ohm", "ohm", "Hz", "dB", "F", "V", "A", "H" };

    // The unit has to go before the prefix is read, since the prefix stands in front of it: "2,7
    // kΩ" becomes "2.7 k", then 2.7 times 1000.
    for (const auto& unit : units)
    {
        if (text.endsWith (unit))
        {
            text = text.dropLastCharacters (unit.length()).trim();
            break;
        }
    }

    if (text.isEmpty())
        return std::nullopt;

    double multiplier = 1.0;

    switch (text.getLastCharacter())
    {
        case 'M': multiplier = 1e6; break;
        case 'k':
        case 'K': multiplier = 1e3; break;
        case 'm': multiplier = 1e-3; break;
        case 0x00b5:
        case 'u': multiplier = 1e-6; break;
        case 'n': multiplier = 1e-9; break;
        case 'p': multiplier = 1e-12; break;
        default: break;
    }

    // A multiplier of 1 means that the last character was no prefix and belongs to the number.
    if (multiplier != 1.0)
        text = text.dropLastCharacters (1).trim();

    // The strict check comes first because getDoubleValue would read the front of malformed text
    // and ignore the rest.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE") || ! isPlainNumber (text))
        return std::nullopt;

    return text.getDoubleValue() * multiplier;
}

} // namespace quarn::ampsim::schematic
