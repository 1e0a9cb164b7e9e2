#pragma once

#include <JuceHeader.h>

#include "ampsim/input/TunerFeed.h"

namespace quarn::ampsim
{

/** The header's tuner (150 x 28): the note name and a cents needle, polled from
    the input device's feed twenty times a second; repaints only when the reading
    changes. Message thread only; the feed must outlive the view. */
class TunerView : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    explicit TunerView (TunerFeed& feed);
    ~TunerView() override;

    /** "C4" for MIDI note 60, "A4" for 69. */
    static juce::String noteName (int note);

    /** Where the parts of the view lie in bounds of this size. */
    struct Layout
    {
        juce::Rectangle<float> well;
        juce::Rectangle<int> note;
        juce::Rectangle<int> bar;
        int centreX = 0;
        juce::Rectangle<float> needle; // empty when the reading is invalid
        juce::Colour needleColour;
    };
    static Layout layout (juce::Rectangle<int> bounds, const PitchReading& reading);

    /** One poll of the feed (what the timer does); true when the view repaints. */
    bool update();

    const PitchReading& reading() const noexcept { return shown; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { update(); }

    TunerFeed& feed;
    PitchReading shown;
};

} // namespace quarn::ampsim
