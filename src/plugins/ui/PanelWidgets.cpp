/*
 * Parameter controls hand their JUCE widget to an attachment, which then carries values both ways
 * between widget and parameter; the rest of their code is caption, tooltip and layout. The status
 * text and the meter work the other way: a timer calls their update(), which asks a source
 * function for the current value and repaints only on a visible change. Text layout rests on one
 * wrapping helper, so the line count used to choose a height is the one the painter arrives at.
 * Attachments and timers are shut down in the destructors, before the members they use go away.
 */
#include "plugins/ui/PanelWidgets.h"

#include "plugins/Format.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
juce::Colour col (juce::uint32 argb) { return juce::Colour (argb); }

void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, col (UiColours::textDim));
}

/** A rounded frame over the bounds inset by half a pixel: filled, then outlined 1 px
    in the border colour. */
void paintFrame (juce::Graphics& g, juce::Rectangle<int> bounds, juce::uint32 fill)
{
    // The 1 px outline is stroked half a pixel to either side of this edge, so the inset keeps it
    // sharp and inside the bounds: a width of 100 gives an edge from 0.5 to 99.5. The clamp keeps
    // an empty component from getting a negative size.
    const juce::Rectangle<float> frame (0.5f + (float) bounds.getX(), 0.5f + (float) bounds.getY(),
                                        std::max (0.0f, (float) bounds.getWidth() - 1.0f),
                                        std::max (0.0f, (float) bounds.getHeight() - 1.0f));
    g.setColour (col (fill));
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (col (UiColours::border));
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);
}
} // namespace

// ---------------------------------------------------------------------------------

ModulePanel::ModulePanel (juce::String title) : sectionTitle (std::move (title)) {}

juce::Rectangle<int> ModulePanel::contentArea() const
{
    // Local bounds start at 0, 0, so the margins serve as the position: a 200 x 100 panel gives 8,
    // 26, 184, 70. A panel smaller than its margins gives an empty area, not a negative one.
    auto r = getLocalBounds();
    return { 8, 26, std::max (0, r.getWidth() - 16), std::max (0, r.getHeight() - 30) };
}

void ModulePanel::paint (juce::Graphics& g)
{
    paintFrame (g, getLocalBounds(), UiColours::surface);
    g.setColour (col (UiColours::textDim));
    g.setFont (makeFont (12.0f, true));
    // The title strip ends at 22 px, which leaves 4 px free above the content area.
    g.drawFittedText (sectionTitle, 8, 0, getWidth() - 16, std::min (getHeight(), 22), juce::Justification::centredLeft, 1);
}

// ---------------------------------------------------------------------------------

Choice::Choice (juce::AudioParameterChoice& parameter)
{
    setUpCaption (label, parameter.getName (24));
    // Item ids start at 1 because a combo box uses id 0 for "nothing selected". The list has to be
    // filled before the attachment is made, since that selects the current choice by its place
    // among the items.
    box.addItemList (parameter.choices, 1);
    box.setTooltip (parameter.getName (64));
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, box, nullptr);
    addAndMakeVisible (label);
    addAndMakeVisible (box);
}

// The attachment listens to both the box and the parameter, so it goes first, while the box still
// exists.
Choice::~Choice() { attachment.reset(); }

void Choice::resized()
{
    auto r = getLocalBounds();
    label.setBounds (r.removeFromTop (std::min (r.getHeight(), 16)));
    // The box keeps its 24 px height and is centred below the caption: in a height of 60, 44 px
    // remain under the caption and the box starts at y 26.
    box.setBounds (r.getX() + 4, r.getY() + (r.getHeight() - 24) / 2, std::max (0, r.getWidth() - 8), 24);
}

// ---------------------------------------------------------------------------------

Knob::Knob (juce::RangedAudioParameter& parameter)
{
    const auto name = parameter.getName (64);
    setUpCaption (label, parameter.getName (24));
    // Clicks on the caption fall through to the component behind it.
    label.setInterceptsMouseClicks (false, false);

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    // Ctrl switches a drag to velocity mode, where slow mouse movement gives small changes. Naming
    // Ctrl alone as the switching key leaves Alt free for the reset click.
    knob.setVelocityModeParameters (1.0, 1, 0.0, true, juce::ModifierKeys::ctrlModifier);
    knob.setTooltip (formatPlaceholders (TRANS ("{name} (double-click: default value, Ctrl+drag: fine)"),
                                         { { "name", name } }));
    // The attachment installs the parameter's range and text conversion on the slider, so the
    // double-click value and the unit suffix below must be set after it.
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, knob, nullptr);
    // The default value is normalised to 0..1 while the slider works in the parameter's own units:
    // a default of 0.5 on a linear range of -12 to 12 becomes 0.
    knob.setDoubleClickReturnValue (true, (double) parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                    juce::ModifierKeys::altModifier);

    const auto unit = parameter.getLabel();
    if (unit.isNotEmpty())
    {
        // The existing formatter is copied first and called from inside the new one, so the
        // parameter's own number format is kept and only the unit is added.
        auto text = knob.textFromValueFunction;
        knob.textFromValueFunction = [text, unit] (double value)
        { return (text ? text (value) : juce::String (value)) + " " + unit; };
        // The text box was already filled without the unit, so it is refreshed here.
        knob.updateText();
    }
    addAndMakeVisible (label);
    addAndMakeVisible (knob);
}

Knob::~Knob() { attachment.reset(); }

// Only the visible label changes; the tooltip keeps the parameter's name.
void Knob::setCaption (const juce::String& text) { label.setText (text, juce::dontSendNotification); }

void Knob::resized()
{
    auto r = getLocalBounds();
    label.setBounds (r.removeFromTop (std::min (r.getHeight(), 16)));
    knob.setBounds (r);
}

// ---------------------------------------------------------------------------------

Switch::Switch (juce::RangedAudioParameter& parameter) : toggle (parameter.getName (24))
{
    // The tooltip asks for a name of up to 64 characters, since the button's own text is limited
    // to 24.
    toggle.setTooltip (formatPlaceholders (TRANS ("{name} on/off"), { { "name", parameter.getName (64) } }));
    attachment = std::make_unique<juce::ButtonParameterAttachment> (parameter, toggle, nullptr);
    addAndMakeVisible (toggle);
}

Switch::~Switch() { attachment.reset(); }

void Switch::resized() { toggle.setBounds (getLocalBounds()); }

// ---------------------------------------------------------------------------------

Lcd::Lcd (juce::String text) : shown (std::move (text)) {}

bool Lcd::setText (const juce::String& text)
{
    // Equal text costs no repaint, which matters to a caller that polls.
    if (text == shown)
        return false;
    shown = text;
    repaint();
    return true;
}

namespace
{
constexpr float lcdFontHeight = 13.0f;
constexpr float lcdLeading = 2.0f;

/** The text broken at words into lines of at most the width, centred line by line;
    the first baseline at y 0. */
juce::GlyphArrangement wrappedText (const juce::String& text, float width)
{
    juce::GlyphArrangement glyphs;
    // A display that has no size yet asks for a negative width, which is raised to 1.
    glyphs.addJustifiedText (makeMonospacedFont (lcdFontHeight), text, 0.0f, 0.0f, std::max (1.0f, width),
                             juce::Justification::horizontallyCentred, lcdLeading);
    return glyphs;
}

// Counts lines by their baselines, relying on glyphs being stored from the top line down.
// Baselines 0, 0, 15, 15 give 2; an empty arrangement gives 0.
int lineCount (juce::GlyphArrangement& glyphs)
{
    int lines = 0;
    float baseline = 0.0f;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto y = glyphs.getGlyph (i).getBaselineY();
        // The first glyph needs its own test, as its baseline of 0 is not below the starting
        // value. Half a pixel of tolerance keeps rounding from splitting a line.
        if (lines == 0 || y > baseline + 0.5f)
            ++lines, baseline = y;
    }
    return lines;
}

/** The text in as few lines as the width allows, broken at the narrowest width that
    still gives that many lines, so that the lines come out about equally long. */
juce::GlyphArrangement balancedText (const juce::String& text, float width, int& lines)
{
    auto glyphs = wrappedText (text, width);
    lines = lineCount (glyphs);
    if (lines <= 1)
        return glyphs;
    // Bisection between an even share of the width and the full width. The upper bound is known to
    // hold the text in the wanted number of lines and stays so at each step: for two lines in 200
    // px the search starts at 100 to 200 and tries 150 first.
    float narrow = width / (float) lines, wide = width;
    while (wide - narrow > 1.0f)
    {
        const float mid = 0.5f * (narrow + wide);
        auto trial = wrappedText (text, mid);
        (lineCount (trial) > lines ? narrow : wide) = mid;
    }
    // Laid out again because the last trial may have been one that was too narrow.
    auto balanced = wrappedText (text, wide);
    // Centre the narrower block in the full width.
    balanced.moveRangeOfGlyphs (0, -1, 0.5f * (width - wide), 0.0f);
    return balanced;
}
} // namespace

int Lcd::linesFor (const juce::String& text, int width)
{
    // The 8 px are the 4 px margins that paint() also leaves on each side. Empty text still counts
    // as one line.
    auto glyphs = wrappedText (text, (float) (width - 8));
    return std::max (1, lineCount (glyphs));
}

int Lcd::heightFor (const juce::String& text, int width)
{
    const int lines = linesFor (text, width);
    // Two lines need 2 x 15 + 8 = 38 px, three need 53.
    return lines <= 1 ? 24 : (int) std::ceil ((float) lines * (lcdFontHeight + lcdLeading) + 8.0f);
}

void Lcd::paint (juce::Graphics& g)
{
    paintFrame (g, getLocalBounds(), UiColours::field);
    g.setColour (col (UiColours::text));
    const auto font = makeMonospacedFont (lcdFontHeight);
    g.setFont (font);
    int lines = 0;
    auto glyphs = balancedText (shown, (float) (getWidth() - 8), lines);
    // No leading follows the last line, so two lines take 28 px and sit with 5 px above and below
    // in a display of 38.
    const float height = (float) lines * (lcdFontHeight + lcdLeading) - lcdLeading;
    if (lines <= 1 || height > (float) getHeight())
    {
        // One line, or more than the display holds: fitted (squeezed, then cut with an ellipsis).
        g.drawFittedText (shown, 4, 0, getWidth() - 8, getHeight(), juce::Justification::centred,
                          std::max (1, (int) ((float) getHeight() / lcdFontHeight)));
        return;
    }
    // The glyphs were laid out with the first baseline at y 0, so the ascent is added to bring the
    // top of the first line, not its baseline, to the centred position.
    glyphs.moveRangeOfGlyphs (0, -1, 4.0f, ((float) getHeight() - height) * 0.5f + font.getAscent());
    glyphs.draw (g);
}

// ---------------------------------------------------------------------------------

StatusText::StatusText (std::function<juce::String()> textSource) : source (std::move (textSource))
{
    addAndMakeVisible (lcd);
    // Polls once now, so that text is there before the first timer tick.
    update();
    startTimerHz (10);
}

// No tick may arrive once the source and the display are being destroyed.
StatusText::~StatusText() { stopTimer(); }

bool StatusText::update()
{
    if (! source)
        return false;
    // The old height must be taken before setText() replaces the text it depends on.
    const int before = Lcd::heightFor (lcd.text(), lcd.getWidth());
    if (! lcd.setText (source()))
        return false;
    // The widget's own bounds have not changed, so JUCE would not call resized(); it is called
    // here when the display needs another height, such as 38 px instead of 24.
    if (Lcd::heightFor (lcd.text(), lcd.getWidth()) != before)
        resized();
    return true;
}

void StatusText::resized()
{
    const int width = std::max (0, getWidth() - 8);
    // When the widget is lower than the text needs, the display is cut to its height and
    // Lcd::paint() falls back to fitted text.
    const int height = std::min (getHeight(), Lcd::heightFor (lcd.text(), width));
    lcd.setBounds (4, (getHeight() - height) / 2, width, height);
}

// ---------------------------------------------------------------------------------

Meter::Meter (Kind k, std::function<float()> levelDb, juce::String caption)
    : kind (k), source (std::move (levelDb)), label (std::move (caption))
{
    // The member is used because the parameter has already been moved from.
    setTooltip (label);
    startTimerHz (30);
}

Meter::~Meter() { stopTimer(); }

bool Meter::update()
{
    float v = source ? source() : 0.0f;
    if (! std::isfinite (v))
        v = -100.0f; // a broken source reads as silence, never as a full bar
    // The comparison is with the level last shown, not last polled, so a slow drift adds up until
    // it shows: from -12.00, a reading of -12.03 is ignored and -12.06 is taken.
    if (std::abs (v - shownDb) < 0.05f)
        return false;
    shownDb = v;
    repaint();
    return true;
}

juce::Colour Meter::levelColour (float db)
{
    // Tested from the loudest down with strict limits, so exactly -1 dB is still the warning
    // colour and exactly -6 dB the caution colour.
    if (db > -1.0f)
        return col (UiColours::clip);
    if (db > -6.0f)
        return col (UiColours::warning);
    if (db > -18.0f)
        return col (UiColours::caution);
    return col (UiColours::good);
}

Meter::Geometry Meter::geometry (Kind kind, juce::Rectangle<int> bounds, float db)
{
    Geometry m;
    auto r = bounds.toFloat();
    // Caption, value strip and the gaps around the well take 42 px, so the bar stands from a
    // height of 58 px upwards.
    const bool standing = r.getHeight() - 16.0f - 18.0f - 8.0f >= (float) minimumStandingWell;
    if (standing)
    {
        m.caption = r.removeFromTop (std::min (r.getHeight(), 16.0f));
        m.value = r.removeFromBottom (std::min (r.getHeight(), 18.0f));
        m.well = { r.getX() + 8.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 8.0f) };
    }
    else
    {
        // Too short for a standing bar (a header's meter): thinner strips and a bar across.
        r.reduce (0.0f, std::min (2.0f, r.getHeight() * 0.5f));
        // At a height of 40, 36 px remain after the margins, the strips take 24 and the well is 6
        // px high.
        m.caption = r.removeFromTop (std::min (r.getHeight(), 12.0f));
        m.value = r.removeFromBottom (std::min (r.getHeight(), 12.0f));
        m.well = { r.getX() + 8.0f, r.getY() + 3.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 6.0f) };
    }

    if (kind == Kind::level)
    {
        // -60 dB maps to 0 and 0 dB to 1, clamped beyond: -15 dB fills 0.75 of the well. Moving
        // the top edge keeps the bar resting on the bottom.
        const float t = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        m.bar = standing ? m.well.withTop (m.well.getBottom() - t * m.well.getHeight())
                         : m.well.withWidth (t * m.well.getWidth());
    }
    else
    {
        // Reduction arrives as a negative level: -6 dB fills a quarter, and zero or above leaves
        // the bar empty. The bar keeps the well's top edge, or its right edge when lying across.
        const float u = juce::jlimit (0.0f, 1.0f, -db / 24.0f);
        m.bar = standing ? m.well.withHeight (u * m.well.getHeight())
                         : m.well.withLeft (m.well.getRight() - u * m.well.getWidth());
    }
    return m;
}

juce::String Meter::valueText (float db) { return juce::String (db, 1) + " dB"; }

void Meter::paint (juce::Graphics& g)
{
    const auto m = geometry (kind, getLocalBounds(), shownDb);
    g.setFont (makeFont (12.0f));
    g.setColour (col (UiColours::textDim));
    g.drawFittedText (label, m.caption.toNearestInt(), juce::Justification::centred, 1);

    g.setColour (col (UiColours::field));
    g.fillRoundedRectangle (m.well, 2.0f);
    if (! m.bar.isEmpty())
    {
        g.setColour (kind == Kind::level ? levelColour (shownDb) : col (UiColours::accent));
        g.fillRoundedRectangle (m.bar, 2.0f);
    }
    // The outline comes after the bar, which would otherwise cover its inner half.
    g.setColour (col (UiColours::border));
    g.drawRoundedRectangle (m.well, 2.0f, 1.0f);

    g.setColour (col (UiColours::text));
    g.drawFittedText (valueText (shownDb), m.value.toNearestInt(), juce::Justification::centred, 1);
}

} // namespace quarn::plugins::ui
