/*
 * Animates between two snapshots by moving and cross-fading them over an opaque background.
 * Starting stores the images, fixes the target and the start time and shows the component; timer
 * ticks then turn elapsed time into progress, from which painting computes both rectangles and
 * opacities. Finishing or cancelling hides the component and releases the images.
 */
#include "ampsim/ui/ZoomTransition.h"

#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{

ZoomTransition::ZoomTransition()
{
    setInterceptsMouseClicks (true, false);
    setVisible (false);
}

ZoomTransition::~ZoomTransition() { stopTimer(); }

juce::Rectangle<float> ZoomTransition::effectiveTarget (juce::Rectangle<float> given, juce::Rectangle<float> overlay)
{
    const auto clipped = given.getIntersection (overlay);
    if (clipped.getWidth() < (float) minimumTarget || clipped.getHeight() < (float) minimumTarget)
        return overlay.withSizeKeepingCentre (overlay.getWidth() * 0.3f, overlay.getHeight() * 0.3f);

    return clipped;
}

void ZoomTransition::start (juce::Image before, juce::Image after, juce::Rectangle<int> bounds, juce::Rectangle<int> givenTarget,
                            bool in)
{
    first = std::move (before);
    second = std::move (after);
    zoomIn = in;
    // The bounds must be set before the target is computed, because the clipping uses the local
    // bounds. The target is shifted from the parent's coordinates into this component's.
    setBounds (bounds);
    target = effectiveTarget (givenTarget.translated (-bounds.getX(), -bounds.getY()).toFloat(), getLocalBounds().toFloat());

    currentProgress = 0.0;
    startTime = juce::Time::getMillisecondCounterHiRes();
    setVisible (true);
    toFront (false);
    startTimerHz (60);
    repaint();
}

void ZoomTransition::cancel() { finish(); }

void ZoomTransition::finish()
{
    stopTimer();
    currentProgress = 1.0;
    setVisible (false);
    first = {};
    second = {};
}

void ZoomTransition::setProgress (double p)
{
    currentProgress = p;
    repaint();
}

void ZoomTransition::timerCallback()
{
    // Progress comes from the clock, not from counting ticks, so late ticks skip frames instead of
    // lengthening the animation.
    const double p = (juce::Time::getMillisecondCounterHiRes() - startTime) / durationMs;
    if (p < 1.0)
        setProgress (p);
    else
        finish();
}

ZoomTransition::Frame ZoomTransition::frameAt (double progress, bool in, juce::Rectangle<float> target,
                                               juce::Point<float> outerSize, juce::Point<float> innerSize)
{
    // Fits the inner image's shape inside the target, centred. An 800 x 400 image in a 200 x 200
    // target at (200, 100) lands at (200, 150) as 200 x 100, so s is 4.
    const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (juce::Rectangle<float> (innerSize.x, innerSize.y), target);
    const float s = innerSize.x / juce::jmax (placed.getWidth(), 1.0f);

    const float e = (float) juce::jlimit (0.0, 1.0, progress);
    const float smooth = (3.0f - 2.0f * e) * e * e;
    // Eases in and out; f is 0 when the outer image fills the view and 1 when the inner one does,
    // so zooming out retraces the same path.
    const float f = in ? smooth : 1.0f - smooth;

    auto lerp = [f] (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        return juce::Rectangle<float> (a.getX() + (b.getX() - a.getX()) * f, a.getY() + (b.getY() - a.getY()) * f,
                                       a.getWidth() + (b.getWidth() - a.getWidth()) * f,
                                       a.getHeight() + (b.getHeight() - a.getHeight()) * f);
    };

    Frame frame;
    // The end rectangle scales the outer image so that the placed area exactly covers the inner
    // image's final one: with the numbers above, x = 200 * 4 - 800 = 0 and width = 800.
    frame.outer = lerp ({ 0.0f, 0.0f, outerSize.x, outerSize.y },
                        { -placed.getX() * s, -placed.getY() * s, outerSize.x * s, outerSize.y * s });
    // The fades overlap: the outer image is gone at f of about 0.71, while the inner one appears
    // from about 0.09 and is opaque at about 0.72.
    frame.outerOpacity = juce::jlimit (0.0f, 1.0f, 1.0f - 1.4f * f);
    frame.inner = lerp (placed, { 0.0f, 0.0f, innerSize.x, innerSize.y });
    frame.innerOpacity = juce::jlimit (0.0f, 1.0f, 1.6f * f - 0.15f);
    return frame;
}

void ZoomTransition::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (plugins::ui::UiColours::background));
    if (! first.isValid() || ! second.isValid())
        return;

    const auto& outer = zoomIn ? first : second;
    const auto& inner = zoomIn ? second : first;
    const auto frame = frameAt (currentProgress, zoomIn, target, { (float) outer.getWidth(), (float) outer.getHeight() },
                                { (float) inner.getWidth(), (float) inner.getHeight() });

    g.setOpacity (frame.outerOpacity);
    g.drawImage (outer, frame.outer);
    g.setOpacity (frame.innerOpacity);
    g.drawImage (inner, frame.inner);
    g.setOpacity (1.0f);
}

} // namespace quarn::ampsim
