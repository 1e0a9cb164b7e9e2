#pragma once

#include <JuceHeader.h>

namespace quarn::products
{
class ProductProcessor;

/** The about box: product name and version, library credits, the VST trademark
    notice and a link to the maker's web site. Built for one showing and owned by
    the call-out box that shows it. Message thread only. */
class AboutPanel : public juce::Component
{
public:
    explicit AboutPanel (ProductProcessor& processor);

    /** Opens a new panel in a call-out box pointing at the anchor; it closes when
        the user clicks elsewhere. */
    static void show (ProductProcessor& processor, juce::Component& anchor);

    /** The panel's text for the processor's product. */
    static juce::String text (ProductProcessor& processor);

    juce::TextEditor& textEditor() noexcept { return aboutText; }
    juce::HyperlinkButton& link() noexcept { return websiteLink; }

    void resized() override;

private:
    juce::TextEditor aboutText;
    juce::HyperlinkButton websiteLink;
};

} // namespace quarn::products
