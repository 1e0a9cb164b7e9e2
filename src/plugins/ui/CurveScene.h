#pragma once

#include <JuceHeader.h>

#include "plugins/ui/CurveView.h"

namespace quarn::plugins::ui
{

/** A panel view of a device's frequency response: a `CurveView` over the whole
    bounds on a fixed frequency and level range, an optional caption at the top
    left, refreshed ten times a second (it repaints only when the curve changed).
    The response callback must outlive the scene. Message thread only. */
class CurveScene : public juce::Component, private juce::Timer
{
public:
    CurveScene (std::function<float (float)> responseDb, float minHz, float maxHz, float minDb, float maxDb,
                juce::String caption = {});
    ~CurveScene() override;

    CurveView& curveView() noexcept { return curve; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { curve.refresh(); }

    CurveView curve;
    float minHz, maxHz, minDb, maxDb;
    juce::String caption;
};

} // namespace quarn::plugins::ui
