#pragma once

#include "plugins/ui/FaceDescription.h"

#include <JuceHeader.h>

#include <map>
#include <vector>

namespace quarn::plugins::ui
{
class AssetLibrary;
}

namespace quarn::ampsim
{

/** What the designers' guide layer marks on top of an asset: the title area with the
    lettering the artwork may carry, and the controls that code places on the face. */
struct GuideOptions
{
    juce::String lettering;                   // empty: code writes the name
    juce::Rectangle<float> titleArea;         // where the name goes; empty: no title zone
    std::vector<plugins::ui::FaceControl> controls;
    std::map<juce::String, juce::String> labels; // parameter id -> caption
};

/** A proposal of controls for a pedal face from the manifest; empty options for other kinds. */
GuideOptions guideOptionsForPedalFace (const plugins::ui::AssetLibrary& library, const juce::String& id);

} // namespace quarn::ampsim
