/*
 * Draws a pitch reading as a note name and a coloured needle on a bar. Each timer tick polls the
 * feed and compares the result with the stored reading; only a large enough difference replaces it
 * and requests a repaint. Painting uses that stored reading alone.
 */
#include "ampsim/ui/TunerView.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{
using plugins::ui::UiColours;

TunerView::TunerView (TunerFeed& f) : feed (f)
{
    setTooltip (TRANS ("Tuner: note and deviation in cents (green = in tune)"));
    startTimerHz (20);
}

TunerView::~TunerView() { stopTimer(); }

juce::String TunerView::noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The second modulo keeps the index in 0 to 11 for negative notes too. Subtracting it makes
    // the next division exact: 61 gives index 1 and 60 / 12 - 1 = 4, so "C#4".
    const int index = ((note % 12) + 12) % 12;
    const int octave = (note - index) / 12 - 1;
    return juce::String (names[index]) + juce::String (octave);
}

TunerView::Layout TunerView::layout (juce::Rectangle<int> bounds, const PitchReading& reading)
{
    Layout l;
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    l.well = juce::Rectangle<int> (x + 1, y + 1, std::max (0, w - 2), std::max (0, h - 2)).toFloat();
    l.note = { x, y, std::min (44, w), h };
    l.bar = { x + 52, y + 8, std::max (0, w - 56), std::max (0, h - 16) };
    l.centreX = l.bar.getX() + l.bar.getWidth() / 2;
    if (reading.valid)
    {
        const float c = juce::jlimit (-50.0f, 50.0f, reading.cents);
        // The 2-pixel inset keeps the needle inside the bar. At 150 x 28 the bar spans 52 to 146
        // around 99, so +50 cents puts the needle at 142 to 146.
        const float position = (float) l.centreX + ((float) l.bar.getWidth() / 2.0f - 2.0f) * c / 50.0f;
        l.needle = { position - 2.0f, (float) l.bar.getY() + 1.0f, 4.0f, std::max (0.0f, (float) l.bar.getHeight() - 2.0f) };
        const float a = std::abs (c);
        l.needleColour = juce::Colour (a < 5.0f ? UiColours::good : a < 15.0f ? UiColours::caution : UiColours::warning);
    }
    return l;
}

bool TunerView::update()
{
    const auto r = feed.poll();
    // Compares with the reading on screen, not the last poll, so a slow drift adds up until it
    // passes half a cent. Two invalid readings count as equal.
    const bool changed = r.valid != shown.valid
                      || (r.valid && (std::abs (r.cents - shown.cents) > 0.5f || r.note != shown.note));
    if (! changed)
        return false;
    shown = r;
    repaint();
    return true;
}

void TunerView::paint (juce::Graphics& g)
{
    const auto l = layout (getLocalBounds(), shown);
    g.setColour (juce::Colour (UiColours::field));
    g.fillRoundedRectangle (l.well, 4.0f);

    g.setColour (juce::Colour (shown.valid ? UiColours::text : UiColours::textFaint));
    g.setFont (plugins::ui::makeMonospacedFont (16.0f, true));
    g.drawText (shown.valid ? noteName (shown.note) : juce::String ("--"), l.note, juce::Justification::centred, true);

    g.setColour (juce::Colour (UiColours::outline));
    g.drawRect (l.bar, 1);
    g.setColour (juce::Colour (UiColours::textDim));
    g.drawVerticalLine (l.centreX, (float) l.bar.getY(), (float) l.bar.getBottom());

    if (shown.valid)
    {
        g.setColour (l.needleColour);
        g.fillRect (l.needle);
    }
}

} // namespace quarn::ampsim
