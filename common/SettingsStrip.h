#pragma once

#include <JuceHeader.h>

namespace quarn::products
{

class ProductProcessor;

/** Strip with the language choice, its status label and an About button. */
class SettingsStrip : public juce::Component
{
public:
    explicit SettingsStrip (ProductProcessor& processor);

    void resized() override;

    juce::ComboBox& languageBox() { return language; }
    juce::Label& statusLabel() { return status; }
    juce::TextButton& aboutButton() { return about; }

    /** Handles a change of the language choice. */
    void languageChosen();

private:
    ProductProcessor& processor;
    juce::ComboBox language;
    juce::Label status;
    juce::TextButton about;
};

} // namespace quarn::products
