#pragma once

#include <JuceHeader.h>

#include "ampsim/schematic/Schematic.h"
#include "ampsim/circuitviews/CircuitView.h"
#include "plugins/ui/IconButton.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarn::ampsim
{
/** A padlock: body and shackle in the unit square. */
juce::Path lockIcon();

/** Strokes a unit-square path scaled into the area, with curved joints and rounded ends. */
void strokeIcon (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area, float lineWidth);

/** The text of a part's value: the chosen entry (rounded, ties to even) for a part with
    choices, else the value with its unit. */
juce::String inspectorValueText (const schematic::Part& part, double value);

/** The slider position (0..1) of a value: logarithmic when the range is positive and spans
    more than a factor of 20, else linear. */
double sliderPositionOf (const schematic::Part& part, double value);

/** The value at a slider position (the inverse of sliderPositionOf). */
double sliderValueAt (const schematic::Part& part, double position);

/** A value rounded to three significant digits (halves away from zero); 0 stays 0. */
double roundToThreeDigits (double value);

/** The right-hand panel of the circuit view: one part with its value entry, slider or
    choices, factory value and reset, help and note; or the overview of the circuit or of
    a section with its changed parts. It changes nothing itself: every action leaves through
    the callbacks. Message thread only. */
class CircuitView::Inspector : public juce::Component
{
public:
    class ChoiceButton : public juce::Button
    {
    public:
        ChoiceButton (const juce::String& name, juce::String detail, bool refusal);

        const juce::String detail;
        const bool refusal;

    protected:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    Inspector();
    ~Inspector() override;

    std::function<void()> onDragStart;
    std::function<void (double)> onLiveValue;
    std::function<void (double)> onApplyValue;
    std::function<void()> onDragEnd;
    std::function<void()> onResetPart;
    std::function<void (const juce::String&)> onSelectPart;
    std::function<void (const juce::String&)> onMessage;

    /** The part with that id, or the overview of that section when there is no such part. */
    void showPart (const schematic::Description& description, const juce::String& partId, const juce::String& sectionId);
    /** The overview of a section, or of the whole circuit when the id names none. */
    void showOverview (const schematic::Description& description, const juce::String& sectionId);

    const std::optional<schematic::Part>& getShownPart() const noexcept { return shownPart; }
    const std::array<juce::String, 3>& getHeaderTexts() const noexcept { return headerTexts; }
    juce::Label& getFactoryLabel() noexcept { return factoryLabel; }
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }
    juce::Slider& getValueSlider() noexcept { return valueSlider; }
    plugins::ui::IconButton& getResetButton() noexcept { return resetPartButton; }
    juce::TextEditor& getHelpBox() noexcept { return helpBox; }
    juce::TextEditor& getNoteBox() noexcept { return noteBox; }
    const std::vector<std::unique_ptr<ChoiceButton>>& getChoiceButtons() const noexcept { return choiceButtons; }
    const std::vector<std::unique_ptr<juce::TextButton>>& getOverviewButtons() const noexcept { return overviewButtons; }

    /** What Return in the value editor does. */
    void applyTypedValue();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::optional<schematic::Part> shownPart;
    std::array<juce::String, 3> headerTexts;
    juce::Label factoryLabel;
    juce::TextEditor valueEditor;
    juce::Slider valueSlider;
    plugins::ui::IconButton resetPartButton;
    juce::TextEditor helpBox, noteBox;
    std::vector<std::unique_ptr<ChoiceButton>> choiceButtons;
    std::vector<std::unique_ptr<juce::TextButton>> overviewButtons;
    bool updating = false;

    void buildChoices();
    void updateChoiceStates();
    void refreshValue();
    void sliderMoved();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Inspector)
};

} // namespace quarn::ampsim
