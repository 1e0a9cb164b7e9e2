#pragma once

#include <JuceHeader.h>

namespace quarn::ampsim
{

/** A transparent overlay over the editor body that plays a 280 ms zoom between a
    snapshot taken before a change of view and one taken after it: zooming in, the
    old view is magnified through a target rectangle (a tile, a node, a face) and
    fades while the new view grows out of it; zooming out plays the same backwards.
    The views underneath are already in their new state and receive no clicks while
    it runs. Message thread only. */
class ZoomTransition : public juce::Component, private juce::Timer
{
public:
    static constexpr double durationMs = 280.0;
    static constexpr int minimumTarget = 24;

    /** Where and how opaque the two images are drawn at one moment. */
    struct Frame
    {
        juce::Rectangle<float> outer;
        float outerOpacity = 1.0f;
        juce::Rectangle<float> inner;
        float innerOpacity = 0.0f;
    };

    ZoomTransition();
    ~ZoomTransition() override;

    /** Bounds and target in the parent's coordinates. */
    void start (juce::Image before, juce::Image after, juce::Rectangle<int> bounds, juce::Rectangle<int> target, bool zoomIn);
    void cancel();
    bool isRunning() const { return isTimerRunning(); }
    double progress() const noexcept { return currentProgress; }

    /** Jumps to a moment of the animation (the timer sets it from the clock). */
    void setProgress (double progress);
    juce::Rectangle<float> getTarget() const noexcept { return target; }

    /** The target in an overlay of this size: the given one clipped to it, or the
        centred 30 % rectangle when what is left is under 24 px in either direction. */
    static juce::Rectangle<float> effectiveTarget (juce::Rectangle<float> target, juce::Rectangle<float> overlay);

    /** The frame at a progress: `outerSize` is the image that holds the target (before
        when zooming in), `innerSize` the device-level one. */
    static Frame frameAt (double progress, bool zoomIn, juce::Rectangle<float> target, juce::Point<float> outerSize,
                          juce::Point<float> innerSize);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void finish();

    juce::Image first, second;
    juce::Rectangle<float> target;
    bool zoomIn = true;
    double startTime = 0.0;
    double currentProgress = 1.0;
};

} // namespace quarn::ampsim
