/*
 * Turns an asset id into an SVG tree and, on request, into a drawable. The library supplies the
 * kind, which fixes the canvas size and selects the painter, and the record, from which the style
 * is parsed. Painting comes first, then the optional guide layer, then the removal of empty
 * definitions, and the caller receives ownership of the root element.
 */
#include "ampsim/artwork/ArtworkGenerator.h"

#include "ampsim/artwork/GuideOverlay.h"
#include "ampsim/artwork/Painters.h"

namespace quarn::ampsim
{

namespace artwork
{
// The mask clears the sign bit, so the seed is never negative. The state is not part of the seed,
// so all states of an asset start from the same random sequence.
juce::Random assetRandom (const juce::String& assetId)
{
    return juce::Random (assetId.hashCode64() & 0x7fffffffffffLL);
}
} // namespace artwork

std::unique_ptr<juce::XmlElement> generateAssetSvg (const plugins::ui::AssetLibrary& library, const juce::String& id,
                                                    const juce::String& state, const GuideOptions* guides)
{
    using namespace artwork;

    // Empty for an unknown id and also for an asset whose kind the manifest does not define.
    const auto kind = library.kindOf (id);
    if (! kind)
        return nullptr;

    const auto record = library.style (id);
    const auto style = parseAssetStyle (record);
    auto random = assetRandom (id);
    Document document (kind->width, kind->height);
    const auto& name = kind->name;

    // A kind without a size has nothing to draw on.
    if (kind->width > 0 && kind->height > 0)
    {
        // Names are compared exactly except for the "pedal-face" prefix, which covers a family of
        // kinds. A name that matches no branch still returns a document, just without artwork.
        if (name == "amp-face")
            paintAmpFace (document, style, random);
        else if (name == "amp-back")
            paintAmpBack (document, style, random);
        else if (name == "amp-thumb")
            paintAmpThumb (document, style, random);
        else if (name == "cab-face")
            paintCabFace (document, style, random);
        else if (name == "cab-thumb")
            paintCabThumb (document, style);
        else if (name.startsWith ("pedal-face") || name == "pedal-template")
            paintPedalFace (document, name, style, random);
        else if (name == "pedal-thumb")
            paintPedalThumb (document, style);
        else if (name == "knob")
            paintKnob (document, style);
        else if (name == "knob-shadow")
            paintKnobShadow (document);
        else if (name == "switch")
            paintSwitch (document, style, state);
        else if (name == "lamp")
            paintLamp (document, style, state);
        else if (name == "led")
            paintLed (document, style, state);
        else if (name == "footswitch")
            paintFootswitch (document, style, state);
        else if (name == "texture")
            paintTexture (document, id, style);
        else if (name == "builder-background")
            paintBuilderBackground (document, id, style);
        else if (name == "node-icon")
            paintNodeIcon (document, id);
        else if (name == "brand")
            paintBrandMark (document, style);
    }

    if (guides != nullptr)
        addGuideOverlay (document, name, record, *guides);

    // Has to come after the painters and the guides, which may still add definitions. The call
    // also deletes the element, so document.defs must not be used afterwards.
    if (document.defs->getNumChildElements() == 0)
        document.root->removeChildElement (document.defs, true);
    // The root is a member of a local object, so it is not moved implicitly and needs the explicit
    // move.
    return std::move (document.root);
}

std::unique_ptr<juce::Drawable> generateAssetDrawable (const plugins::ui::AssetLibrary& library, const juce::String& id,
                                                       const juce::String& state)
{
    if (const auto svg = generateAssetSvg (library, id, state))
        return juce::Drawable::createFromSVG (*svg);
    return nullptr;
}

} // namespace quarn::ampsim
