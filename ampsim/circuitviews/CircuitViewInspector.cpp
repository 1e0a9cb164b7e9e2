/*
 * Shows one part of a circuit and turns the user's input into requests, which leave through
 * callbacks; the inspector itself changes no circuit. showPart keeps a copy of the part and sets
 * up either a text box with a slider or a column of choice buttons, and falls back to an overview
 * of changed parts when there is none to show. The slider runs from 0 to 1 and is mapped to the
 * part's range by a pair of inverse functions. Showing and hiding controls decides the layout, so
 * both show methods end with resized and repaint.
 */
#include "ampsim/circuitviews/CircuitViewInspector.h"

#include "ampsim/schematic/PartValueText.h"
#include "plugins/Format.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

// Drawn in a unit square, to be scaled by strokeIcon. The arc's angles run clockwise from twelve
// o'clock, so 1.5 pi to 2.5 pi leads from the left over the top to the right, and its centre lies
// on the body's upper edge.
juce::Path lockIcon()
{
    juce::Path p;
    p.addRoundedRectangle (0.2f, 0.45f, 0.6f, 0.45f, 0.08f);
    p.addCentredArc (0.5f, 0.45f, 0.2f, 0.28f, 0.0f, 1.5f * juce::MathConstants<float>::pi,
                     2.5f * juce::MathConstants<float>::pi, true);
    return p;
}

namespace
{
using plugins::ui::makeFont;
using plugins::ui::textWidth;
using plugins::ui::UiColours;
using juce::Colour;

const juce::Colour transparent (0x00000000);

// A choice part stores its index as a number. With three choices 1.6 gives 2, 7 gives 2 and -1
// gives 0, so the result is a valid index whenever there are choices.
int choiceIndexOf (const schematic::Part& part, double value)
{
    return std::clamp ((int) std::rint (value), 0, std::max (part.choices.size() - 1, 0));
}

// Ranges spanning more than a factor of 20 get a logarithmic slider, or the low values would crowd
// at its left end: 1k to 1M is logarithmic, 100 to 1k linear. A minimum of 0 or below has no
// logarithm and stays linear.
bool usesLogSlider (const schematic::Part& part)
{
    return part.minimum > 0.0 && part.maximum / part.minimum > 20.0;
}

// A read-only, wrapping text box that scrolls when the text is longer than the space left for it.
void styleTextBox (juce::TextEditor& box, float fontHeight)
{
    box.setReadOnly (true);
    box.setMultiLine (true, true);
    box.setCaretVisible (false);
    box.setScrollbarsShown (true);
    box.setFont (makeFont (fontHeight));
    box.setColour (juce::TextEditor::backgroundColourId, transparent);
    box.setColour (juce::TextEditor::outlineColourId, transparent);
    box.setColour (juce::TextEditor::focusedOutlineColourId, transparent);
}
} // namespace

// Scales a unit-square path to the area before stroking. Scaling the graphics context instead
// would scale the line width too.
void strokeIcon (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area, float lineWidth)
{
    auto scaled = path;
    scaled.applyTransform (juce::AffineTransform::scale (area.getWidth(), area.getHeight()).translated (area.getPosition()));
    g.strokePath (scaled, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::String inspectorValueText (const schematic::Part& part, double value)
{
    if (! part.choices.isEmpty())
        return part.choices[choiceIndexOf (part, value)];
    return schematic::formatValue (value, part.unit);
}

// With a range of 1k to 1M, 31.6k lies at about 0.5. A value below the minimum gives 0 on a
// logarithmic slider, but the other cases can leave 0..1, so refreshValue clamps. An empty linear
// range gives 0 instead of dividing by zero.
double sliderPositionOf (const schematic::Part& part, double value)
{
    const double lo = part.minimum, hi = part.maximum;
    if (usesLogSlider (part))
        return std::log (std::max (lo, value) / lo) / std::log (hi / lo);
    return hi > lo ? (value - lo) / (hi - lo) : 0.0;
}

// The inverse of sliderPositionOf; both must use the same test for the logarithmic case. Position
// 0.5 between 1k and 1M gives about 31.6k.
double sliderValueAt (const schematic::Part& part, double position)
{
    const double lo = part.minimum, hi = part.maximum;
    if (usesLogSlider (part))
        return lo * std::pow (hi / lo, position);
    return lo + (hi - lo) * position;
}

// Keeps three significant digits: for 31623 the step is 100 and the result 31600. Zero and
// non-finite values return early because their logarithm gives no usable step.
double roundToThreeDigits (double value)
{
    if (value == 0.0 || ! std::isfinite (value))
        return value;
    const double step = std::pow (10.0, std::floor (std::log10 (std::abs (value))) - 2.0);
    return std::round (value / step) * step;
}

// A refused choice carries the reason as its detail text. The tooltip reads the member, since the
// argument has been moved from by then.
CircuitView::Inspector::ChoiceButton::ChoiceButton (const juce::String& name, juce::String detailText, bool refused)
    : juce::Button (name), detail (std::move (detailText)), refusal (refused)
{
    setTooltip (detail);
}

void CircuitView::Inspector::ChoiceButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool on = getToggleState();
    g.setColour (on ? Colour (UiColours::accentSoft)
                    : highlighted ? Colour (UiColours::raised).brighter (0.05f)
                                  : Colour (UiColours::raised));
    g.fillRoundedRectangle (bounds, 5.0f);
    if (on)
    {
        g.setColour (Colour (UiColours::accent));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.2f);
    }

    auto text = bounds.reduced (10.0f, 4.0f);
    // The lock takes its space from the right first, so that the name and detail text cannot run
    // under it.
    if (refusal)
    {
        const auto slot = text.removeFromRight (std::min (16.0f, text.getWidth()));
        g.setColour (Colour (UiColours::textFaint));
        strokeIcon (g, lockIcon(), juce::Rectangle<float> (12.0f, 14.0f).withCentre (slot.getCentre()), 1.2f);
    }

    auto nameArea = text;
    const auto top = nameArea.removeFromTop (std::min (17.0f, text.getHeight()));
    // Refusal comes before the selected state, so a refused choice stays faint even when it is the
    // current one.
    g.setColour (Colour (refusal ? UiColours::textFaint : on ? UiColours::accent : UiColours::text));
    g.setFont (makeFont (13.0f, true));
    g.drawText (getName(), top, juce::Justification::centredLeft, true);

    g.setColour (Colour (refusal ? UiColours::textFaint : UiColours::textDim));
    g.setFont (makeFont (10.5f));
    g.drawFittedText (detail, nameArea.toNearestInt(), juce::Justification::topLeft, 2);
}

// The value controls are added hidden, because showPart and showOverview decide which of them
// appear. The button and slider handlers test their callbacks when they run, so the owner can set
// these after construction.
CircuitView::Inspector::Inspector()
    : resetPartButton (plugins::ui::icons::reset(), TRANS ("Reset this part to the factory value"))
{
    factoryLabel.setFont (makeFont (11.5f));
    factoryLabel.setColour (juce::Label::textColourId, Colour (UiColours::textDim));
    addChildComponent (factoryLabel);

    valueEditor.setFont (makeFont (16.0f, true));
    valueEditor.setJustification (juce::Justification::centredLeft);
    valueEditor.setTooltip (TRANS ("Type an exact value, for example 2.7k, 22n or 470, then press Enter"));
    valueEditor.onReturnKey = [this] { applyTypedValue(); };
    valueEditor.onEscapeKey = [this]
    {
        refreshValue();
        valueEditor.giveAwayKeyboardFocus();
    };
    // Text that was typed but not entered is dropped here. Esc depends on this too, because
    // refreshValue does not touch the text while the editor has the focus.
    valueEditor.onFocusLost = [this] { refreshValue(); };
    addChildComponent (valueEditor);

    valueSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    valueSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider holds a position, not the part's value; the interval of 0 makes it continuous.
    valueSlider.setRange (0.0, 1.0, 0.0);
    valueSlider.setTooltip (TRANS ("Drag to change the value while you play"));
    valueSlider.onDragStart = [this]
    {
        if (onDragStart)
            onDragStart();
    };
    // Together with onDragStart this brackets a drag, so the owner can tell the many live values
    // in between from a single change.
    valueSlider.onDragEnd = [this]
    {
        if (onDragEnd)
            onDragEnd();
    };
    valueSlider.onValueChange = [this] { sliderMoved(); };
    addChildComponent (valueSlider);

    resetPartButton.onClick = [this]
    {
        if (onResetPart)
            onResetPart();
    };
    addChildComponent (resetPartButton);

    styleTextBox (helpBox, 12.5f);
    styleTextBox (noteBox, 11.5f);
    noteBox.setColour (juce::TextEditor::textColourId, Colour (UiColours::textDim));
    addAndMakeVisible (helpBox);
    addAndMakeVisible (noteBox);
}

CircuitView::Inspector::~Inspector() = default;

// An empty or unknown part id shows the overview of the section instead. The part is copied into
// shownPart, so later input does not depend on the description staying alive.
void CircuitView::Inspector::showPart (const schematic::Description& description, const juce::String& partId,
                                        const juce::String& sectionId)
{
    const auto* part = partId.isEmpty() ? nullptr : description.findPart (partId);
    // Compared before shownPart is replaced. Buttons are rebuilt for another part or for changed
    // choices, refusals or editability; a mere change of value keeps them and updates their state.
    const bool rebuild = part == nullptr || ! shownPart.has_value() || shownPart->id != part->id
                         || shownPart->choices != part->choices || shownPart->refusals != part->refusals
                         || shownPart->editable != part->editable;
    shownPart = part != nullptr ? std::optional<schematic::Part> (*part) : std::nullopt;
    if (rebuild)
    {
        choiceButtons.clear();
        overviewButtons.clear();
    }
    if (part == nullptr)
    {
        showOverview (description, sectionId);
        return;
    }

    const auto* section = description.findSection (part->sectionId);
    headerTexts = { part->symbol, part->label, section != nullptr ? section->title : juce::String() };

    const bool plain = part->choices.isEmpty();
    valueEditor.setVisible (plain);
    valueSlider.setVisible (plain);
    valueEditor.setEnabled (part->editable);
    valueSlider.setEnabled (part->editable);
    factoryLabel.setVisible (true);
    resetPartButton.setVisible (true);
    // Reset is offered when the part differs from the factory and may be edited.
    resetPartButton.setEnabled (part->changed && part->editable);

    if (part->changed)
    {
        factoryLabel.setText (formatPlaceholders (TRANS ("Factory: {value}"),
                                                           { { "value", inspectorValueText (*part, part->factoryValue) } }),
                              juce::dontSendNotification);
        factoryLabel.setColour (juce::Label::textColourId, Colour (UiColours::changed));
    }
    else
    {
        factoryLabel.setText (TRANS ("Factory value"), juce::dontSendNotification);
        factoryLabel.setColour (juce::Label::textColourId, Colour (UiColours::textDim));
    }

    // Passing false keeps setText from sending a change message.
    helpBox.setText (part->help, false);
    noteBox.setText (part->note, false);

    if (! plain)
    {
        if (rebuild)
            buildChoices();
        else
            updateChoiceStates();
    }
    else
    {
        refreshValue();
    }
    resized();
    repaint();
}

// Lists the changed parts of the section, or of the whole device when the section id is empty or
// unknown. Each row is a button that reads from the factory value to the current one.
void CircuitView::Inspector::showOverview (const schematic::Description& description, const juce::String& sectionId)
{
    const auto* section = description.findSection (sectionId);
    headerTexts = { section != nullptr ? section->title : description.title, {},
                    section != nullptr ? section->subtitle : description.subtitle };

    valueEditor.setVisible (false);
    valueSlider.setVisible (false);
    factoryLabel.setVisible (false);
    resetPartButton.setVisible (false);
    overviewButtons.clear();

    for (const auto& part : description.parts)
    {
        // Without a section the second test is skipped, so changed parts from everywhere are
        // listed.
        if (! part.changed || (section != nullptr && part.sectionId != section->id))
            continue;
        auto button = std::make_unique<juce::TextButton> (part.symbol + ":  " + inspectorValueText (part, part.factoryValue)
                                                          + juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  "))
                                                          + inspectorValueText (part, part.value));
        button->setTooltip (TRANS ("Show this changed part"));
        button->onClick = [this, id = part.id]
        {
            if (onSelectPart)
                onSelectPart (id);
        };
        addAndMakeVisible (*button);
        overviewButtons.push_back (std::move (button));
    }

    juce::String help;
    // The description's own note comes first, followed by one of three texts: no electrical model,
    // nothing changed yet, or changed parts listed above.
    if (description.note.isNotEmpty())
        help << description.note << "\n\n";
    if (! description.hasCircuitModel)
        help << TRANS ("This effect is computed digitally. It has no electrical model, so there are no parts to change: "
                       "the blocks show what it does, and its controls are on the front panel.");
    else if (overviewButtons.empty())
        help << TRANS ("Click a part to see what it does and to change it. Every change acts on the amp you are playing right now.")
             << "\n\n" << TRANS ("Drag the empty area to move, Ctrl + wheel to zoom.");
    else
        help << TRANS ("Changed parts are listed above and drawn in orange.");
    helpBox.setText (help, false);
    noteBox.setText ({}, false);
    resized();
    repaint();
}

void CircuitView::Inspector::buildChoices()
{
    const auto& part = *shownPart;
    for (int i = 0; i < part.choices.size(); ++i)
    {
        // Indexing a StringArray past its end gives an empty string, so a part with fewer refusals
        // than choices counts the rest as allowed.
        const auto refusal = part.refusals[i];
        auto button = std::make_unique<ChoiceButton> (part.choices[i], refusal.isNotEmpty() ? refusal : part.choiceHelp[i],
                                                      refusal.isNotEmpty());
        button->setEnabled (part.editable);
        // A refused choice stays clickable, so that a click can report the reason. An accepted one
        // sends its index as the value.
        button->onClick = [this, i, refusal]
        {
            if (refusal.isNotEmpty())
            {
                if (onMessage)
                    onMessage (refusal);
                return;
            }
            if (onApplyValue)
                onApplyValue ((double) i);
        };
        addAndMakeVisible (*button);
        choiceButtons.push_back (std::move (button));
    }
    updateChoiceStates();
}

// The index is not clamped here, so a value outside the choices lights no button.
void CircuitView::Inspector::updateChoiceStates()
{
    if (! shownPart.has_value())
        return;
    const int chosen = (int) std::rint (shownPart->value);
    for (size_t i = 0; i < choiceButtons.size(); ++i)
        choiceButtons[i]->setToggleState ((int) i == chosen, juce::dontSendNotification);
}

// Brings the controls in line with shownPart without disturbing the user: the text is left alone
// while the editor has the focus, the slider while the mouse holds it.
void CircuitView::Inspector::refreshValue()
{
    if (! shownPart.has_value() || ! shownPart->choices.isEmpty())
        return;
    // sliderMoved returns while this flag is set, so setting the slider from code cannot be sent
    // back as a live value. The setter restores the flag on leaving.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    if (! valueEditor.hasKeyboardFocus (true))
        valueEditor.setText (inspectorValueText (*shownPart, shownPart->value), false);
    if (! valueSlider.isMouseButtonDown())
        valueSlider.setValue (std::clamp (sliderPositionOf (*shownPart, shownPart->value), 0.0, 1.0),
                              juce::dontSendNotification);
}

// The number is passed on as typed, without a check against the part's range.
void CircuitView::Inspector::applyTypedValue()
{
    if (! shownPart.has_value())
        return;
    if (const auto value = schematic::parseValue (valueEditor.getText()))
    {
        if (onApplyValue)
            onApplyValue (*value);
    }
    else if (onMessage)
    {
        onMessage (TRANS ("Not a value. Examples: 2.7k, 22n, 470"));
    }
    valueEditor.giveAwayKeyboardFocus();
    // Replaces the typed text by the formatted value of the part, also after input that could not
    // be read.
    refreshValue();
}

void CircuitView::Inspector::sliderMoved()
{
    if (updating || ! onLiveValue || ! shownPart.has_value())
        return;
    double value = sliderValueAt (*shownPart, valueSlider.getValue());
    // Clamped after rounding, because rounding can step over an end of the range: with a maximum
    // of 2205 the step is 10 and 2205 would become 2210.
    if (value != 0.0)
        value = std::clamp (roundToThreeDigits (value), shownPart->minimum, shownPart->maximum);
    onLiveValue (value);
}

// Stacks the visible controls from the top and gives the rest to the help and note boxes. When the
// height runs out, removeFromTop hands out what is left, so the last rows shrink to nothing.
void CircuitView::Inspector::resized()
{
    auto area = getLocalBounds().reduced (14, 12);
    // Keeps the header that paint draws free of child components.
    area.removeFromTop (std::min (60, area.getHeight()));

    if (valueEditor.isVisible())
    {
        valueEditor.setBounds (area.removeFromTop (32));
        area.removeFromTop (6);
        valueSlider.setBounds (area.removeFromTop (26));
        area.removeFromTop (4);
    }
    for (auto& button : choiceButtons)
    {
        button->setBounds (area.removeFromTop (44));
        area.removeFromTop (4);
    }
    if (factoryLabel.isVisible())
    {
        auto row = area.removeFromTop (26);
        resetPartButton.setBounds (row.removeFromRight (28));
        factoryLabel.setBounds (row);
        area.removeFromTop (8);
    }
    for (auto& button : overviewButtons)
    {
        button->setBounds (area.removeFromTop (26));
        area.removeFromTop (3);
    }
    // The note gets a third of the remaining height within 40 to 110: 240 left gives 80, 90 left
    // gives 40. Without a note the help text takes everything.
    const int noteHeight = noteBox.isEmpty() ? 0 : std::clamp (area.getHeight() / 3, 40, 110);
    noteBox.setBounds (area.removeFromBottom (noteHeight));
    helpBox.setBounds (area);
}

void CircuitView::Inspector::paint (juce::Graphics& g)
{
    g.fillAll (Colour (UiColours::surface));
    g.setColour (Colour (UiColours::border));
    g.fillRect (0, 0, 1, getHeight());

    // The 14 pixel margins on both sides match those in resized.
    const float contentWidth = (float) getWidth() - 28.0f;
    juce::Rectangle<float> header (14.0f, 12.0f, contentWidth, (float) std::min (getHeight() - 24, 52));
    auto first = header.removeFromTop (std::min (header.getHeight(), 26.0f));

    const auto titleFont = makeFont (20.0f, true);
    // The title takes its own width plus a gap of 10, and the label gets what remains of the line.
    // A title that is too long fills the line and is cut with an ellipsis.
    const auto titleBox = first.removeFromLeft (std::min (textWidth (titleFont, headerTexts[0]) + 10.0f, contentWidth));
    g.setColour (Colour (UiColours::text));
    g.setFont (titleFont);
    g.drawText (headerTexts[0], titleBox, juce::Justification::centredLeft, true);

    g.setColour (Colour (UiColours::textDim));
    g.setFont (makeFont (13.0f));
    g.drawText (headerTexts[1], first, juce::Justification::bottomLeft, true);

    g.setFont (makeFont (11.5f));
    // What is left of the header below the first line holds the section title or the subtitle.
    g.drawText (headerTexts[2], header, juce::Justification::centredLeft, true);
}

} // namespace quarn::ampsim
