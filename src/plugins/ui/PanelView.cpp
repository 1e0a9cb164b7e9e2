#include "plugins/ui/PanelView.h"

namespace quarn::plugins::ui
{
namespace
{
constexpr int maxRowWidth = 900;
constexpr int gap = 8;
constexpr int widgetSectionHeight = 124;

const juce::Colour backgroundColour (0xff1b1d21);
const juce::Colour frameColour (0xff2a2d33);
const juce::Colour borderColour (0xff3a3e46);
const juce::Colour textColour (0xffe6e6e6);
const juce::Colour dimTextColour (0xff9aa0a8);

class SectionFrame final : public juce::Component
{
public:
    explicit SectionFrame (juce::String t) : title (std::move (t)) {}

    juce::Rectangle<int> contentArea() const
    {
        return getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (26).withTrimmedBottom (4);
    }

    void paint (juce::Graphics& g) override
    {
        auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (frameColour);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (borderColour);
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
        g.setColour (dimTextColour);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawFittedText (title, getLocalBounds().withHeight (24).reduced (8, 0), juce::Justification::centredLeft, 1);
    }

private:
    juce::String title;
};

void applyTooltip (juce::Component& c, const juce::String& tip)
{
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tip);
    for (auto* child : c.getChildren())
        applyTooltip (*child, tip);
}

class KnobWidget final : public juce::Component
{
public:
    KnobWidget (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& p, const juce::String& caption)
        : attachment (state, p.getParameterID(), slider)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 16);
        addAndMakeVisible (slider);
        label.setText (caption, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (juce::Font (11.0f));
        addAndMakeVisible (label);
    }

    void resized() override
    {
        auto r = getLocalBounds();
        label.setBounds (r.removeFromTop (16));
        slider.setBounds (r);
    }

private:
    juce::Slider slider;
    juce::Label label;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;
};

class ChoiceWidget final : public juce::Component
{
public:
    ChoiceWidget (juce::AudioProcessorValueTreeState& state, juce::AudioParameterChoice& p)
    {
        box.addItemList (p.choices, 1);
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, p.getParameterID(), box);
        addAndMakeVisible (box);
        label.setText (p.getName (64), juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (juce::Font (11.0f));
        addAndMakeVisible (label);
    }

    void resized() override
    {
        auto r = getLocalBounds();
        label.setBounds (r.removeFromTop (16));
        box.setBounds (r.removeFromTop (26).reduced (2, 0));
    }

private:
    juce::ComboBox box;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

class SwitchWidget final : public juce::Component
{
public:
    SwitchWidget (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& p)
        : button (p.getName (64)), attachment (state, p.getParameterID(), button)
    {
        addAndMakeVisible (button);
    }

    void resized() override { button.setBounds (getLocalBounds().withSizeKeepingCentre (getWidth(), 28)); }

private:
    juce::ToggleButton button;
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment;
};

class MeterWidget final : public juce::Component, private juce::Timer
{
public:
    MeterWidget (std::function<float()> source, juce::String caption, bool reduction)
        : level (std::move (source)), label (std::move (caption)), isReduction (reduction)
    {
        startTimerHz (30);
    }

    void paint (juce::Graphics& g) override
    {
        auto r = getLocalBounds().reduced (14, 0);
        auto text = r.removeFromBottom (16);
        g.setColour (backgroundColour);
        g.fillRect (r);
        const float v = juce::jlimit (0.0f, 1.0f, shown);
        g.setColour (isReduction ? juce::Colour (0xffe0a040) : juce::Colour (0xff40c070));
        if (isReduction)
            g.fillRect (r.withHeight (juce::roundToInt (v * (float) r.getHeight())));
        else
            g.fillRect (r.withTrimmedTop (juce::roundToInt ((1.0f - v) * (float) r.getHeight())));
        g.setColour (dimTextColour);
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (label, text.expanded (14, 0), juce::Justification::centred, 1);
    }

private:
    void timerCallback() override
    {
        if (! level)
            return;
        const float raw = level();
        float v = 0.0f;
        if (std::isfinite (raw))
            v = isReduction ? juce::jlimit (0.0f, 1.0f, -raw / 24.0f)
                            : juce::jlimit (0.0f, 1.0f, (juce::Decibels::gainToDecibels (raw, -60.0f) + 60.0f) / 60.0f);
        if (std::abs (v - shown) > 0.002f)
        {
            shown = v;
            repaint();
        }
    }

    std::function<float()> level;
    juce::String label;
    bool isReduction;
    float shown = 0.0f;
};

class LcdWidget final : public juce::Label
{
public:
    explicit LcdWidget (const juce::String& text)
    {
        setText (text, juce::dontSendNotification);
        setJustificationType (juce::Justification::centred);
        setColour (juce::Label::backgroundColourId, backgroundColour);
        setColour (juce::Label::textColourId, textColour);
    }
};

class StatusWidget final : public juce::Label, private juce::Timer
{
public:
    explicit StatusWidget (std::function<juce::String()> source) : text (std::move (source))
    {
        setJustificationType (juce::Justification::centredLeft);
        setColour (juce::Label::textColourId, textColour);
        timerCallback();
        startTimerHz (10);
    }

private:
    void timerCallback() override
    {
        if (text)
            setText (text(), juce::dontSendNotification);
    }

    std::function<juce::String()> text;
};
} // namespace

PanelView::PanelView (juce::AudioProcessorValueTreeState& s, PanelDescription d)
    : state (s), description (std::move (d))
{
    for (auto& section : description.sections)
    {
        SectionEntry entry;
        auto frame = std::make_unique<SectionFrame> (section.title);
        if (section.makeComponent)
        {
            entry.hasView = true;
            entry.viewHeight = section.componentHeight;
            entry.view = section.makeComponent();
            if (entry.view != nullptr)
                frame->addAndMakeVisible (*entry.view);
        }
        for (const auto& control : section.controls)
        {
            auto widget = makeWidget (control);
            if (widget.widget == nullptr)
                continue;
            frame->addAndMakeVisible (*widget.widget);
            entry.widgets.push_back (std::move (widget));
        }
        addAndMakeVisible (*frame);
        entry.panel = std::move (frame);
        sections.push_back (std::move (entry));
    }
}

PanelView::~PanelView() = default;

PanelView::WidgetEntry PanelView::makeWidget (const PanelDescription::Control& control)
{
    using Kind = ControlKind;
    WidgetEntry entry;
    entry.parameterId = control.id;
    switch (control.kind)
    {
        case Kind::parameter:
        {
            auto* p = state.getParameter (control.id);
            if (p == nullptr)
            {
                entry.widget = std::make_unique<LcdWidget> ("? " + control.id);
                entry.width = 104;
                return entry;
            }
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            {
                entry.widget = std::make_unique<ChoiceWidget> (state, *choice);
                entry.width = 104;
            }
            else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            {
                entry.widget = std::make_unique<SwitchWidget> (state, *p);
                entry.width = 64;
            }
            else
            {
                const auto caption = control.label.isNotEmpty() ? control.label : p->getName (64);
                entry.widget = std::make_unique<KnobWidget> (state, *p, caption);
                entry.width = 72;
            }
            if (control.help.isNotEmpty())
                applyTooltip (*entry.widget, p->getName (64) + ": " + control.help);
            return entry;
        }
        case Kind::levelMeter:
        case Kind::reductionMeter:
            entry.widget = std::make_unique<MeterWidget> (control.level, control.label, control.kind == Kind::reductionMeter);
            entry.width = 52;
            return entry;
        case Kind::text:
            entry.widget = std::make_unique<LcdWidget> (control.label);
            entry.width = 104;
            return entry;
        case Kind::button:
        {
            auto button = std::make_unique<juce::TextButton> (control.label);
            button->onClick = control.onClick;
            entry.widget = std::move (button);
            entry.width = 104;
            entry.isButton = true;
            return entry;
        }
        case Kind::statusText:
            entry.widget = std::make_unique<StatusWidget> (control.text);
            entry.width = 312;
            return entry;
        default:
            return entry;
    }
}

PanelView::Layout PanelView::layout() const
{
    Layout result;
    auto contentWidth = [] (const SectionEntry& s)
    {
        int w = 0;
        for (const auto& widget : s.widgets)
            w += widget.width;
        return w;
    };

    int rowWidth = 0, widest = 0;
    for (const auto& s : sections)
    {
        if (s.hasView)
            continue;
        const int add = contentWidth (s) + 24;
        if (rowWidth > 0 && rowWidth + add > maxRowWidth)
            rowWidth = 0;
        rowWidth += add;
        widest = std::max (widest, rowWidth - gap);
    }
    const int width = std::max (widest, sections.empty() ? 240 : 600);

    int x = 0, y = 0, rowHeight = 0;
    for (const auto& s : sections)
    {
        if (s.hasView)
        {
            if (x > 0)
                y += rowHeight + gap;
            result.sections.emplace_back (0, y, width, s.viewHeight + 30);
            y += s.viewHeight + 30 + gap;
            x = 0;
            rowHeight = 0;
        }
        else
        {
            const int w = contentWidth (s) + 16;
            if (x > 0 && x + w > width)
            {
                y += rowHeight + gap;
                x = 0;
                rowHeight = 0;
            }
            result.sections.emplace_back (x, y, w, widgetSectionHeight);
            x += w + gap;
            rowHeight = std::max (rowHeight, widgetSectionHeight);
        }
    }
    if (x > 0)
        y += rowHeight;
    else if (y > 0)
        y -= gap;

    result.width = width + 16;
    result.height = y + 16;
    return result;
}

int PanelView::preferredWidth() { return layout().width; }
int PanelView::preferredHeight() { return layout().height; }

void PanelView::paint (juce::Graphics& g)
{
    if (! sections.empty())
        return;
    g.setColour (dimTextColour);
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (TRANS ("No parameters."), getLocalBounds(), juce::Justification::centred, 2);
}

void PanelView::resized()
{
    const auto placed = layout();
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        s.panel->setBounds (placed.sections[i].translated (gap, gap));
        auto* frame = static_cast<SectionFrame*> (s.panel.get());
        auto area = frame->contentArea();
        if (s.hasView)
        {
            if (s.view != nullptr)
                s.view->setBounds (area);
            continue;
        }
        for (auto& widget : s.widgets)
        {
            auto cell = area.removeFromLeft (std::min (widget.width, area.getWidth()));
            if (widget.isButton)
                cell = juce::Rectangle<int> (cell.getX() + 4, cell.getCentreY() - 13, std::max (0, cell.getWidth() - 8), 26);
            widget.widget->setBounds (cell);
        }
    }
}

} // namespace quarn::plugins::ui
