#pragma once

#include "ampsim/artwork/AssetLibrary.h"

#include <JuceHeader.h>

#include <memory>

namespace quarn::ampsim
{

struct GuideOptions;

/** The asset's vector artwork as an "svg" element (logical coordinates, nominal size
    twice the kind's), or null when the library does not know the asset. With guide
    options the designers' guide layer is laid over the picture. Deterministic: the
    same id and state give the same text on every run. Message thread only. */
std::unique_ptr<juce::XmlElement> generateAssetSvg (const plugins::ui::AssetLibrary& library, const juce::String& id,
                                                    const juce::String& state, const GuideOptions* guides = nullptr);

/** What juce::Drawable::createFromSVG makes of generateAssetSvg without guides, or null. */
std::unique_ptr<juce::Drawable> generateAssetDrawable (const plugins::ui::AssetLibrary& library, const juce::String& id,
                                                       const juce::String& state);

} // namespace quarn::ampsim
