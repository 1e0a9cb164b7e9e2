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
    auto r = getLocalBounds();
    return { 8, 26, std::max (0, r.getWidth() - 16), std::max (0, r.getHeight() - 30) };
}

void ModulePanel::paint (juce::Graphics& g)
{
    paintFrame (g, getLocalBounds(), UiColours::surface);
    g.setColour (col (UiColours::textDim));
    g.setFont (makeFont (12.0f, true));
    g.drawFittedText (sectionTitle, 8, 0, getWidth() - 16, std::min (getHeight(), 22), juce::Justification::centredLeft, 1);
}

// ---------------------------------------------------------------------------------

Choice::Choice (juce::AudioParameterChoice& parameter)
{
    setUpCaption (label, parameter.getName (24));
    box.addItemList (parameter.choices, 1);
    box.setTooltip (parameter.getName (64));
    attachment = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, box, nullptr);
    addAndMakeVisible (label);
    addAndMakeVisible (box);
}

Choice::~Choice() { attachment.reset(); }

void Choice::resized()
{
    auto r = getLocalBounds();
    label.setBounds (r.removeFromTop (std::min (r.getHeight(), 16)));
    box.setBounds (r.getX() + 4, r.getY() + (r.getHeight() - 24) / 2, std::max (0, r.getWidth() - 8), 24);
}

// ---------------------------------------------------------------------------------

Knob::Knob (juce::RangedAudioParameter& parameter)
{
    const auto name = parameter.getName (64);
    setUpCaption (label, parameter.getName (24));
    label.setInterceptsMouseClicks (false, false);

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    knob.setVelocityModeParameters (1.0, 1, 0.0, true, juce::ModifierKeys::ctrlModifier);
    knob.setTooltip (formatPlaceholders (TRANS ("{name} (double-click: default value, Ctrl+drag: fine)"),
                                         { { "name", name } }));
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, knob, nullptr);
    knob.setDoubleClickReturnValue (true, (double) parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                    juce::ModifierKeys::altModifier);

    const auto unit = parameter.getLabel();
    if (unit.isNotEmpty())
    {
        auto text = knob.textFromValueFunction;
        knob.textFromValueFunction = [text, unit] (double value)
        { return (text ? text (value) : juce::String (value)) + " " + unit; };
        knob.updateText();
    }
    addAndMakeVisible (label);
    addAndMakeVisible (knob);
}

Knob::~Knob() { attachment.reset(); }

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
    if (text == shown)
        return false;
    shown = text;
    repaint();
    return true;
}

void Lcd::paint (juce::Graphics& g)
{
    paintFrame (g, getLocalBounds(), UiColours::field);
    g.setColour (col (UiColours::text));
    g.setFont (makeMonospacedFont (13.0f));
    g.drawFittedText (shown, 4, 0, getWidth() - 8, getHeight(), juce::Justification::centred, 2);
}

// ---------------------------------------------------------------------------------

StatusText::StatusText (std::function<juce::String()> textSource) : source (std::move (textSource))
{
    addAndMakeVisible (lcd);
    update();
    startTimerHz (10);
}

StatusText::~StatusText() { stopTimer(); }

bool StatusText::update()
{
    return source && lcd.setText (source());
}

void StatusText::resized()
{
    lcd.setBounds (4, (getHeight() - 24) / 2, std::max (0, getWidth() - 8), 24);
}

// ---------------------------------------------------------------------------------

Meter::Meter (Kind k, std::function<float()> levelDb, juce::String caption)
    : kind (k), source (std::move (levelDb)), label (std::move (caption))
{
    setTooltip (label);
    startTimerHz (30);
}

Meter::~Meter() { stopTimer(); }

bool Meter::update()
{
    float v = source ? source() : 0.0f;
    if (! std::isfinite (v))
        v = -100.0f; // a broken source reads as silence, never as a full bar
    if (std::abs (v - shownDb) < 0.05f)
        return false;
    shownDb = v;
    repaint();
    return true;
}

juce::Colour Meter::levelColour (float db)
{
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
    m.caption = r.removeFromTop (std::min (r.getHeight(), 16.0f));
    m.value = r.removeFromBottom (std::min (r.getHeight(), 18.0f));
    m.well = { r.getX() + 8.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 8.0f) };
    if (kind == Kind::level)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        const float h = t * m.well.getHeight();
        m.bar = m.well.withTop (m.well.getBottom() - h);
    }
    else
    {
        const float u = juce::jlimit (0.0f, 1.0f, -db / 24.0f);
        m.bar = m.well.withHeight (u * m.well.getHeight());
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
    if (m.bar.getHeight() > 0.0f)
    {
        g.setColour (kind == Kind::level ? levelColour (shownDb) : col (UiColours::accent));
        g.fillRoundedRectangle (m.bar, 2.0f);
    }
    g.setColour (col (UiColours::border));
    g.drawRoundedRectangle (m.well, 2.0f, 1.0f);

    g.setColour (col (UiColours::text));
    g.drawFittedText (valueText (shownDb), m.value.toNearestInt(), juce::Justification::centred, 1);
}

} // namespace quarn::plugins::ui
