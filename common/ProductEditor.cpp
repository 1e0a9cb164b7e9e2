/*
 * Lays out the fallback editor: the strip takes the bottom 104 pixels, or the whole height if
 * there is less, and the generic parameter list gets the rest, 360 of the initial 464.
 */
#include "common/ProductEditor.h"

#include "common/ProductProcessor.h"

namespace quarn::products
{

ProductEditor::ProductEditor (ProductProcessor& p)
    : juce::AudioProcessorEditor (p), generic (p), strip (p)
{
    addAndMakeVisible (generic);
    addAndMakeVisible (strip);
    setSize (520, 464);
}

ProductEditor::~ProductEditor() = default;

void ProductEditor::resized()
{
    auto r = getLocalBounds();
    strip.setBounds (r.removeFromBottom (std::min (104, r.getHeight())));
    generic.setBounds (r);
}

} // namespace quarn::products
