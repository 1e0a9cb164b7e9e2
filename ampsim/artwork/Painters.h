#pragma once

// The painters of the artwork generator, one per asset kind. Each draws on the
// document's body through a canvas; those that take a random source draw from it in
// a fixed order, so that every asset looks the same on every run.

#include "ampsim/artwork/SvgDocument.h"

#include <array>
#include <vector>

namespace quarn::ampsim
{
struct GuideOptions;
}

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

// Surfaces
/** Fills the area with a named material ("brushed", "plexi", "diamond", "mesh", "metal",
    "wood", "tweed", "tolex"; anything else is a plain two-stop gradient). */
void paintMaterial (Canvas& canvas, juce::Rectangle<float> area, const juce::String& material, juce::Colour colour,
                    juce::Colour second, juce::Random& random);
/** A seamless square tile of the style's pattern. */
void paintTexture (Document& document, const juce::String& id, const AssetStyle& style);

// Amplifiers and the brand
void paintAmpFace (Document& document, const AssetStyle& style, juce::Random& random);
void paintAmpBack (Document& document, const AssetStyle& style, juce::Random& random);
void paintAmpThumb (Document& document, const AssetStyle& style, juce::Random& random);
void paintBrandMark (Document& document, const AssetStyle& style);

/** The front of the tile's box and the height of its control panel, by form. */
struct AmpThumbBox
{
    juce::Rectangle<float> front;
    double panelHeight = 0;
};
AmpThumbBox ampThumbBox (const juce::String& form);

// Pedals
/** Knob (or treadle), title and footswitch zones of a pedal face of that kind and width. */
std::array<juce::Rectangle<float>, 3> pedalZones (const juce::String& kind, float width);
float pedalCornerRadius (const juce::String& kind, const juce::String& form, float innerWidth);
void paintPedalFace (Document& document, const juce::String& kind, const AssetStyle& style, juce::Random& random);
void paintPedalGraphic (Canvas& canvas, juce::Rectangle<float> zone, const AssetStyle& style, juce::Random& random);
void paintPedalThumb (Document& document, const AssetStyle& style);

// Cabinets
/** A speaker of a cabinet style: centre and radius in face coordinates. */
struct Speaker
{
    double x = 0, y = 0, r = 0;
};
/** The style's speakers; entries that are not lists of three numbers are skipped. */
std::vector<Speaker> speakersOf (const AssetStyle& style);
/** Where a face speaker sits on the tile's baffle. */
Speaker thumbnailSpeaker (const Speaker& faceSpeaker);
void paintGrille (Canvas& canvas, juce::Rectangle<float> zone, juce::Colour cloth, const juce::String& pattern);
void paintCabFace (Document& document, const AssetStyle& style, juce::Random& random);
void paintCabThumb (Document& document, const AssetStyle& style);

// Builder
/** The part of the id after its last "/". */
juce::String nodeIconKey (const juce::String& assetId);
void paintNodeIcon (Document& document, const juce::String& assetId);
void paintBuilderBackground (Document& document, const juce::String& id, const AssetStyle& style);

// Guide overlays
juce::Colour guideColour();
juce::Colour zoneColour();
/** A dashed zone with its "data-zone" and "data-note" attributes and its caption. */
void addGuideZone (Canvas& canvas, juce::Rectangle<float> area, const juce::String& zone, const juce::String& note);
void addControlGuides (Canvas& canvas, const GuideOptions& options);
/** The kind's zones and the options' marks on the "guide" group over the picture. */
void addGuideOverlay (Document& document, const juce::String& kind, const juce::var& asset, const GuideOptions& options);

} // namespace quarn::ampsim::artwork
