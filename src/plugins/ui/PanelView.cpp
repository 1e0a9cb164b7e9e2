/*
 * Builds the widgets of a panel once from its description and places them in framed sections. The
 * constructor calls makeWidget for each control, which picks the widget and fixes its width;
 * layout then works from those widths and the view heights alone, never from the component's own
 * size. The preferred size and resized both run that same pass, so a parent that uses the
 * preferred size gives the sections the room they were laid out for. The section entries own the
 * components, and the frames only show them.
 */
#include "plugins/ui/PanelView.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/PanelWidgets.h"
#include "plugins/ui/PluginLookAndFeel.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{
namespace
{
constexpr int maxRowWidth = 900;
constexpr int gap = 8;
constexpr int widgetSectionHeight = 124;

constexpr int widgetContentHeight = widgetSectionHeight - 30;

/** A width of at least the standard one that gives the text the room it needs. */
int widthForText (int standard, float textWidth, int padding)
{
    // A text 80.2 px wide with 10 px of padding needs 91 px and so widens a standard of 72.
    return std::max (standard, (int) std::ceil (textWidth) + padding);
}

/** The width for a widget with a caption: the look and feel draws every label at
    12 px, inside the label's border. */
int captionedWidth (int standard, const juce::Label& caption)
{
    return widthForText (standard, textWidth (makeFont (12.0f), caption.getText()),
                         caption.getBorderSize().getLeftAndRight() + 2);
}

/** The narrowest width, from the standard one up in steps of 104 px to 624 px, at
    which a display inset by the given margin holds the text within the height of a
    widget section. */
int displayWidth (const juce::String& text, int standard, int inset)
{
    // From 104 the steps are 208, 312 and so on; at 624 the search ends even when the text is
    // still too high.
    int width = standard;
    while (width < 624 && Lcd::heightFor (text, width - inset) > widgetContentHeight)
        width += 104;
    return width;
}

void applyTooltip (juce::Component& c, const juce::String& tip)
{
    // The children are visited too, because the part under the mouse may be an inner control with
    // a tooltip of its own.
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tip);
    for (auto* child : c.getChildren())
        applyTooltip (*child, tip);
}
} // namespace

PanelView::PanelView (juce::AudioProcessorValueTreeState& s, PanelDescription d)
    : state (s), description (std::move (d))
{
    for (auto& section : description.sections)
    {
        SectionEntry entry;
        auto frame = std::make_unique<ModulePanel> (section.title);
        if (section.makeComponent)
        {
            // Set even when the factory returns null, so the section still takes a full row of its
            // stated height, left blank.
            entry.hasView = true;
            entry.viewHeight = section.componentHeight;
            entry.view = section.makeComponent();
            if (entry.view != nullptr)
                frame->addAndMakeVisible (*entry.view);
        }
        for (const auto& control : section.controls)
        {
            auto widget = makeWidget (control);
            // Happens for a kind that makeWidget does not handle.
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
                // An unknown id shows up in the panel as a question mark and the id instead of
                // failing.
                entry.widget = std::make_unique<Lcd> ("? " + control.id);
                entry.width = 104;
                return entry;
            }
            // Choice and bool parameters are told apart by type; every other parameter becomes a
            // knob.
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            {
                auto widget = std::make_unique<Choice> (*choice);
                entry.width = captionedWidth (104, widget->caption());
                entry.widget = std::move (widget);
            }
            else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            {
                auto widget = std::make_unique<Switch> (*p);
                // The look and feel writes the text right of the track, 4 px apart.
                const auto track = PluginLookAndFeel::toggleGeometry (64.0f, (float) widgetContentHeight, false).track;
                entry.width = widthForText (64, textWidth (makeFont (12.0f), widget->button().getButtonText()),
                                            (int) std::ceil (track.getRight() + 4.0f) + 2);
                entry.widget = std::move (widget);
            }
            else
            {
                auto knob = std::make_unique<Knob> (*p);
                if (control.label.isNotEmpty())
                    knob->setCaption (control.label);
                // Has to follow setCaption, since a caption from the description may need more
                // room than the default one.
                entry.width = captionedWidth (72, knob->caption());
                entry.widget = std::move (knob);
            }
            if (control.help.isNotEmpty())
                applyTooltip (*entry.widget, p->getName (64) + ": " + control.help);
            return entry;
        }
        case Kind::levelMeter:
        case Kind::reductionMeter:
            entry.widget = std::make_unique<Meter> (control.kind == Kind::reductionMeter ? Meter::Kind::reduction : Meter::Kind::level,
                                                    control.level, control.label);
            entry.width = 52;
            return entry;
        case Kind::text:
            entry.widget = std::make_unique<Lcd> (control.label);
            entry.width = displayWidth (control.label, 104, 0);
            return entry;
        case Kind::button:
        {
            auto button = std::make_unique<juce::TextButton> (control.label);
            button->onClick = control.onClick;
            // The button is laid out 8 px narrower and 26 px high; its text keeps 8 px on each side.
            const auto font = button->getLookAndFeel().getTextButtonFont (*button, 26);
            // The padding is 8 px of layout margin, 16 px beside the text and 2 px to spare: a
            // label 90.4 px wide gives 91 + 26 = 117.
            entry.width = widthForText (104, textWidth (font, control.label), 8 + 16 + 2);
            entry.widget = std::move (button);
            entry.isButton = true;
            return entry;
        }
        case Kind::statusText:
        {
            auto status = std::make_unique<StatusText> (control.text);
            // The width fits the text shown at this moment and is not measured again when the
            // status changes.
            entry.width = displayWidth (status->display().text(), 312, 8);
            entry.widget = std::move (status);
            return entry;
        }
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

    // The first pass finds the widest row. Each section adds its widgets, 16 px of frame and an 8
    // px gap, and the last gap is taken off: two sections with 216 px of widgets give 240 + 240 -
    // 8 = 472.
    int rowWidth = 0, widest = 0;
    for (const auto& s : sections)
    {
        if (s.hasView)
            continue;
        const int add = contentWidth (s) + 24;
        // The test for a non-empty row lets a single section wider than the limit stand without a
        // break before it.
        if (rowWidth > 0 && rowWidth + add > maxRowWidth)
            rowWidth = 0;
        rowWidth += add;
        widest = std::max (widest, rowWidth - gap);
    }
    // The 600 px minimum also serves panels with only view sections, where widest stays 0.
    const int width = std::max (widest, sections.empty() ? 240 : 600);

    int x = 0, y = 0, rowHeight = 0;
    for (const auto& s : sections)
    {
        if (s.hasView)
        {
            // Ends a row of widgets still open above the view.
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
    // An open row has not yet added its height, while a view has already added one gap too many: a
    // lone view of 200 px leaves y at 238, which becomes 230.
    if (x > 0)
        y += rowHeight;
    else if (y > 0)
        y -= gap;

    // Makes room for the 8 px inset on each side that resized applies.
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
    g.setColour (juce::Colour (UiColours::textDim));
    g.setFont (makeFont (13.0f));
    g.drawFittedText (TRANS ("No parameters."), getLocalBounds(), juce::Justification::centred, 2);
}

void PanelView::resized()
{
    // The layout holds one rectangle per section in the same order, so one index serves both
    // lists.
    const auto placed = layout();
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = sections[i];
        s.panel->setBounds (placed.sections[i].translated (gap, gap));
        // The constructor makes every panel a ModulePanel, so the cast holds.
        auto* frame = static_cast<ModulePanel*> (s.panel.get());
        auto area = frame->contentArea();
        if (s.hasView)
        {
            if (s.view != nullptr)
                s.view->setBounds (area);
            continue;
        }
        for (auto& widget : s.widgets)
        {
            // A frame that is too narrow shrinks its last widgets, down to a width of 0, rather
            // than letting them spill over.
            auto cell = area.removeFromLeft (std::min (widget.width, area.getWidth()));
            if (widget.isButton)
                cell = juce::Rectangle<int> (cell.getX() + 4, cell.getCentreY() - 13, std::max (0, cell.getWidth() - 8), 26);
            widget.widget->setBounds (cell);
        }
    }
}

} // namespace quarn::plugins::ui
