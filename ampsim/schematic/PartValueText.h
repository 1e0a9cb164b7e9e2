#pragma once

#include <JuceHeader.h>

#include <optional>

namespace quarn::ampsim::schematic
{

/** The text of a component value: with a unit other than "dB" the number scaled by an
    SI prefix (M, k, none, m, µ, n, p; never for "V") with trailing zeros dropped
    ("2,7 kΩ", "22 nF"); without a unit or with "dB" the number with 2 decimals below
    10, 1 below 100, else its short general form ("8,00 dB", "150"). Always a decimal
    comma. Never fails. */
juce::String formatValue (double value, const juce::String& unit);

/** Reads typed text: a decimal comma counts as a point, one unit word at the end is
    dropped (Ω, Ohm, ohm, Hz, dB, F, V, A, H), then one prefix letter scales the number
    (M, k/K, m, µ/u, n, p). No value when what remains is not a plain decimal number. */
std::optional<double> parseValue (const juce::String& text);

} // namespace quarn::ampsim::schematic
