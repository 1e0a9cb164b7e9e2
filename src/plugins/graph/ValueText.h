#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::graph
{

/** A node value as text: with a unit, the number scaled by an SI prefix (M, k, none,
    m, µ, n, p) with 0 to 2 decimals, a blank, the prefix and the unit ("4.70 kΩ");
    without a unit the plain number with 2 decimals below 10, else 1. Decimal point
    in every language. Never fails. */
juce::String formatValue (double value, const juce::String& unit);

/** Reads a typed value: a decimal comma is taken as a point, one prefix letter after
    the number scales it (M, k/K, m, u/µ, n, p); text without a number reads as 0. */
double parseValue (const juce::String& text);

} // namespace quarn::plugins::graph
