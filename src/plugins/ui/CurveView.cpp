/*
 * Turns a callback from Hz to dB into two cached paths, the curve and the area between it and 0
 * dB. Setting a scale or refreshing goes through rebuild, the one place that calls the response;
 * paint only draws what is cached. A scale must be set before anything shows, since the default
 * plot area is empty.
 */
#include "plugins/ui/CurveView.h"

#include "plugins/ui/UiColours.h"

#include <cmath>

namespace quarn::plugins::ui
{

CurveView::CurveView (std::function<float (float)> r) : response (std::move (r))
{
    setInterceptsMouseClicks (false, false);
}

void CurveView::setScale (const Scale& newScale)
{
    currentScale = newScale;
    rebuild();
    repaint();
}

void CurveView::setScale (juce::Rectangle<float> plotArea, float minHz, float maxHz, float minDb, float maxDb)
{
    setScale (Scale { plotArea, minHz, maxHz, minDb, maxDb });
}

void CurveView::refresh()
{
    // The copy lets an unchanged response skip the repaint.
    const auto before = curve;
    rebuild();
    if (curve != before)
        repaint();
}

void CurveView::rebuild()
{
    curve.clear();
    fill.clear();
    const auto& s = currentScale;
    const auto area = s.plotArea;
    // The negated comparisons also reject NaN; both paths then stay empty and paint draws nothing.
    if (! response || ! (area.getWidth() > 0.0f) || ! (area.getHeight() > 0.0f) || ! (s.maxDb > s.minDb)
        || ! (s.minHz > 0.0f) || ! (s.maxHz > 0.0f))
        return;

    const float span = s.maxDb - s.minDb;
    const auto yOf = [&] (float db) { return area.getY() + area.getHeight() - (db - s.minDb) / span * area.getHeight(); };
    const float y0 = yOf (0.0f);
    const int columns = (int) std::floor (area.getWidth());
    const double ratio = (double) s.maxHz / (double) s.minHz;

    for (int i = 0; i <= columns; ++i)
    {
        const float x = area.getX() + (float) i;
        const double t = juce::jlimit (0.0, 1.0, (double) i / (double) area.getWidth());
        // Equal steps in t multiply the frequency by equal factors: halfway from 20 to 20000 Hz is
        // 20 * sqrt (1000), about 632 Hz.
        const float f = (float) ((double) s.minHz * std::pow (ratio, t));
        float d = response (f);
        // NaN would pass through the clamp below, so it becomes a level just under the range.
        if (std::isnan (d))
            d = s.minDb - 6.0f;
        d = juce::jlimit (s.minDb - 6.0f, s.maxDb + 6.0f, d);
        const float y = yOf (d);
        if (i == 0)
        {
            curve.startNewSubPath (x, y);
            fill.startNewSubPath (x, y0);
        }
        else
        {
            curve.lineTo (x, y);
        }
        fill.lineTo (x, y);
    }
    fill.lineTo (area.getX() + area.getWidth(), y0);
    fill.closeSubPath();
}

void CurveView::paint (juce::Graphics& g)
{
    if (curve.isEmpty())
        return;
    const juce::Colour colour (UiColours::changed);
    g.setColour (colour.withAlpha (0.15f));
    g.fillPath (fill);
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace quarn::plugins::ui
