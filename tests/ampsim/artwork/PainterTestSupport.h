#pragma once

// The embedded manifest, a small library of test styles for painter tests, and SVG text helpers.

#include "ampsim/artwork/ArtworkGenerator.h"
#include "ampsim/artwork/AssetLibrary.h"
#include "ampsim/artwork/SvgDocument.h"

#include <JuceHeader.h>

#include "BinaryData.h"

namespace quarn::test
{

/** The embedded asset manifest, parsed. */
inline juce::var embeddedManifest()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("assets_manifest_json", size);
    return data != nullptr ? juce::JSON::parse (juce::String::fromUTF8 (data, size)) : juce::var();
}

/** A library of the manifest's kinds holding the given asset records (a JSON array text). */
inline plugins::ui::AssetLibrary libraryOf (const juce::String& assets)
{
    const juce::String kinds = R"({
        "amp-face": {"width": 1200, "height": 300}, "amp-back": {"width": 1200, "height": 200},
        "amp-thumb": {"width": 160, "height": 96}, "cab-face": {"width": 600, "height": 600},
        "cab-thumb": {"width": 96, "height": 96}, "pedal-face": {"width": 200, "height": 340},
        "pedal-face-wide": {"width": 300, "height": 340}, "pedal-face-treadle": {"width": 220, "height": 380},
        "pedal-thumb": {"width": 72, "height": 96}, "pedal-template": {"width": 200, "height": 340},
        "knob": {"width": 64, "height": 64}, "texture": {"width": 512, "height": 512},
        "node-icon": {"width": 96, "height": 96}, "builder-background": {"width": 512, "height": 512},
        "flat": {"width": 0, "height": 0}})";
    return plugins::ui::AssetLibrary ("{\"kinds\": " + kinds + ", \"assets\": " + assets + "}", {}, {});
}

/** The asset's SVG text, empty when the library does not know it. */
inline juce::String svgOf (const plugins::ui::AssetLibrary& library, const juce::String& id, const juce::String& state = {})
{
    const auto svg = ampsim::generateAssetSvg (library, id, state);
    return svg != nullptr ? ampsim::artwork::svgText (*svg) : juce::String();
}

/** Number of elements of the tag in the document's body. */
inline int countElements (const juce::XmlElement& svg, const juce::String& tag,
                          std::function<bool (const juce::XmlElement&)> accept = {})
{
    int count = 0;
    if (const auto* body = svg.getChildByAttribute ("id", "body"))
        for (auto* element : body->getChildIterator())
            if (element->hasTagName (tag) && (! accept || accept (*element)))
                ++count;
    return count;
}

} // namespace quarn::test
