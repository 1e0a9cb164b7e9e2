#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

namespace quarn::plugins::ui
{

/** The titled frame of one panel section. */
class ModulePanel : public juce::Component
{
public:
    explicit ModulePanel (juce::String title);

    /** The frame less 8 px left and right, 26 px at the top and 4 px at the bottom. */
    juce::Rectangle<int> contentArea() const;

    const juce::String& title() const noexcept { return sectionTitle; }

    void paint (juce::Graphics&) override;

private:
    juce::String sectionTitle;
};

/** Caption and combo box for a choice parameter. */
class Choice : public juce::Component
{
public:
    explicit Choice (juce::AudioParameterChoice& parameter);
    ~Choice() override;

    juce::ComboBox& comboBox() noexcept { return box; }
    juce::Label& caption() noexcept { return label; }

    void resized() override;

private:
    juce::Label label;
    juce::ComboBox box;
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
};

/** Caption and rotary knob for a continuous parameter. Double-click or Alt-click
    sets the default; Ctrl-drag is fine control. */
class Knob : public juce::Component
{
public:
    explicit Knob (juce::RangedAudioParameter& parameter);
    ~Knob() override;

    /** Replaces the caption (the parameter's name by default). */
    void setCaption (const juce::String& text);

    juce::Slider& slider() noexcept { return knob; }
    juce::Label& caption() noexcept { return label; }

    void resized() override;

private:
    juce::Label label;
    juce::Slider knob;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
};

/** A toggle for a boolean parameter, named after it. */
class Switch : public juce::Component
{
public:
    explicit Switch (juce::RangedAudioParameter& parameter);
    ~Switch() override;

    juce::ToggleButton& button() noexcept { return toggle; }

    void resized() override;

private:
    juce::ToggleButton toggle;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
};

/** A framed text display; a text wider than the display is broken at words into
    centred lines. */
class Lcd : public juce::Component
{
public:
    explicit Lcd (juce::String text = {});

    /** Lines the text takes in a display of the given width. */
    static int linesFor (const juce::String& text, int width);

    /** Height a display of the given width needs for the text: 24 px for one line,
        more for each further line. */
    static int heightFor (const juce::String& text, int width);

    /** Stores the text; repaints and returns true only when it differs. */
    bool setText (const juce::String& text);
    const juce::String& text() const noexcept { return shown; }

    void paint (juce::Graphics&) override;

private:
    juce::String shown;
};

/** A text display that polls its source ten times a second; the display is 24 px
    high, or as high as the text's lines need (up to the widget's height). */
class StatusText : public juce::Component, private juce::Timer
{
public:
    explicit StatusText (std::function<juce::String()> source);
    ~StatusText() override;

    Lcd& display() noexcept { return lcd; }

    void resized() override;

    /** One poll of the source (what the timer does); true when the text changed. */
    bool update();

private:
    void timerCallback() override { update(); }

    std::function<juce::String()> source;
    Lcd lcd;
};

/** A level meter (-60 to 0 dB, rising bar) or gain-reduction meter (0 to 24 dB,
    hanging bar) polling a source in dB thirty times a second; in a short area the
    bar lies across. */
class Meter : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    enum class Kind
    {
        level = 0,
        reduction = 1
    };

    Meter (Kind kind, std::function<float()> levelDb, juce::String label);
    ~Meter() override;

    /** One poll of the source; returns true when the meter repaints (the level
        moved by 0.05 dB or more). */
    bool update();

    float level() const noexcept { return shownDb; }

    /** The bar's fill colour of a level meter at a level in dB. */
    static juce::Colour levelColour (float db);

    /** Parts of a meter of the given size: the well and the bar inside it. A meter
        whose standing well would be lower than minimumStandingWell lays its bar
        across (a level bar grows from the left, a reduction bar from the right). */
    struct Geometry
    {
        juce::Rectangle<float> caption, well, bar, value;
    };
    static constexpr int minimumStandingWell = 16;
    static Geometry geometry (Kind kind, juce::Rectangle<int> bounds, float db);

    /** The value strip's text: one decimal and " dB". */
    static juce::String valueText (float db);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { update(); }

    Kind kind;
    std::function<float()> source;
    juce::String label;
    float shownDb = 0.0f;
};

} // namespace quarn::plugins::ui
