#include "ampsim/artwork/ArtworkGenerator.h"

#include "ampsim/artwork/Painters.h"

namespace quarn::ampsim
{

namespace artwork
{
juce::Random assetRandom (const juce::String& assetId)
{
    return juce::Random (assetId.hashCode64() & 0x7fffffffffffLL);
}
} // namespace artwork

std::unique_ptr<juce::XmlElement> generateAssetSvg (const plugins::ui::AssetLibrary& library, const juce::String& id,
                                                    const juce::String& state, const GuideOptions* guides)
{
    using namespace artwork;
    juce::ignoreUnused (guides);

    const auto kind = library.kindOf (id);
    if (! kind)
        return nullptr;

    const auto style = parseAssetStyle (library.style (id));
    auto random = assetRandom (id);
    juce::ignoreUnused (random);
    Document document (kind->width, kind->height);
    const auto& name = kind->name;

    if (name == "knob")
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

    if (document.defs->getNumChildElements() == 0)
        document.root->removeChildElement (document.defs, true);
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
