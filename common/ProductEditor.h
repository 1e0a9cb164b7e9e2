#pragma once

#include <JuceHeader.h>

#include "common/SettingsStrip.h"

namespace quarn::products
{

class ProductProcessor;

/** Generic editor for products without their own: all parameters above a settings strip. */
class ProductEditor : public juce::AudioProcessorEditor
{
public:
    explicit ProductEditor (ProductProcessor& processor);
    ~ProductEditor() override;

    void resized() override;

    SettingsStrip& settingsStrip() { return strip; }

private:
    juce::GenericAudioProcessorEditor generic;
    SettingsStrip strip;
};

} // namespace quarn::products
