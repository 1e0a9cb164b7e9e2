#pragma once

#include <JuceHeader.h>

#include <functional>

namespace quarn::plugins::ui
{

/** A frequency response drawn over a logarithmic frequency axis: a stroked line
    and a translucent fill to the 0 dB line. No grid, axes or text. The response
    is sampled once per pixel column when the scale is set or on `refresh`, never
    while painting. Message thread only; clicks pass through. */
class CurveView : public juce::Component
{
public:
    struct Scale
    {
        juce::Rectangle<float> plotArea;
        float minHz = 20.0f;
        float maxHz = 20000.0f;
        float minDb = -24.0f;
        float maxDb = 24.0f;
    };

    explicit CurveView (std::function<float (float)> response);

    void setScale (const Scale& newScale);
    void setScale (juce::Rectangle<float> plotArea, float minHz, float maxHz, float minDb, float maxDb);

    /** Samples the response again; repaints when the curve changed. */
    void refresh();

    void paint (juce::Graphics& g) override;

    const Scale& scale() const noexcept { return currentScale; }
    const juce::Path& curvePath() const noexcept { return curve; }
    const juce::Path& fillPath() const noexcept { return fill; }

private:
    void rebuild();

    std::function<float (float)> response;
    Scale currentScale;
    juce::Path curve;
    juce::Path fill;
};

} // namespace quarn::plugins::ui
