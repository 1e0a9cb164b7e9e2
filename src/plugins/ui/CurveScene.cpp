/*
 * Drives one curve component: a 10 Hz timer makes it resample its response, and a resize hands it
 * the new bounds together with the fixed ranges.
 */
#include "plugins/ui/CurveScene.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{

CurveScene::CurveScene (std::function<float (float)> responseDb, float lowHz, float highHz, float lowDb, float highDb,
                        juce::String text)
    : curve (std::move (responseDb)), minHz (lowHz), maxHz (highHz), minDb (lowDb), maxDb (highDb),
      caption (std::move (text))
{
    addAndMakeVisible (curve);
    startTimerHz (10);
}

// The timer stops before the curve, which its callback uses, is destroyed.
CurveScene::~CurveScene() { stopTimer(); }

void CurveScene::paint (juce::Graphics& g)
{
    if (caption.isEmpty())
        return;
    g.setColour (juce::Colour (UiColours::textDim));
    g.setFont (makeFont (11.0f));
    g.drawText (caption, 8, 4, std::max (0, getWidth() - 16), std::max (0, getHeight() - 8), juce::Justification::topLeft,
                true);
}

void CurveScene::resized()
{
    curve.setBounds (getLocalBounds());
    // The plot area is in the curve's own coordinates, so it starts at 0, 0.
    curve.setScale ({ getLocalBounds().toFloat(), minHz, maxHz, minDb, maxDb });
}

} // namespace quarn::plugins::ui
