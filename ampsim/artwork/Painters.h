#pragma once

// The painters of the artwork generator, one per asset kind. Each draws on the
// document's body through a canvas; those that take a random source draw from it in
// a fixed order, so that every asset looks the same on every run.

#include "ampsim/artwork/SvgDocument.h"

namespace quarn::ampsim::artwork
{

/** The pseudo-random source of an asset: seeded from the id's 64-bit hash, masked to 47 bits. */
juce::Random assetRandom (const juce::String& assetId);

// Controls
void paintKnob (Document& document, const AssetStyle& style);
void paintKnobShadow (Document& document);
void paintSwitch (Document& document, const AssetStyle& style, const juce::String& state);
void paintLamp (Document& document, const AssetStyle& style, const juce::String& state);
void paintLed (Document& document, const AssetStyle& style, const juce::String& state);
void paintFootswitch (Document& document, const AssetStyle& style, const juce::String& state);

} // namespace quarn::ampsim::artwork
