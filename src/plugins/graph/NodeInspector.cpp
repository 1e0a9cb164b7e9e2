/*
 * Shows one node's name and parameters as editors, with the document as the only store of the
 * values. A change of selection, of the expert flag or of the document leads to rebuild, which
 * discards the rows and makes them again from the document. In the other direction an editor
 * callback opens an undo transaction and then calls write, which sets the document. The updating
 * flag breaks the loop between the two directions, so a row is not rebuilt by its own edit.
 */
#include "plugins/graph/NodeInspector.h"

#include "plugins/graph/ValueText.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

#include <cmath>

namespace quarn::plugins::graph
{
using ui::UiColours;

NodeInspector::NodeInspector (GraphDocument& d) : document (d)
{
    title.setFont (ui::makeFont (14.0f, true));
    addAndMakeVisible (title);

    name.setTooltip (TRANS ("Name of the component"));
    // Return and focus loss share one commit; once the document holds the text, the second call
    // finds it unchanged and does nothing.
    name.onReturnKey = [this] { commitName(); };
    name.onFocusLost = [this] { commitName(); };
    addChildComponent (name);

    hint.setText (TRANS ("Select a component to edit its values."), juce::dontSendNotification);
    hint.setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (hint);

    // The destructor takes this listener off again through the same reference, so the document
    // must outlive the inspector.
    document.tree().addListener (this);
    rebuild();
}

NodeInspector::~NodeInspector() { document.tree().removeListener (this); }

void NodeInspector::setNode (const juce::String& nodeId)
{
    selectedId = nodeId;
    rebuild();
}

void NodeInspector::setExpert (bool expert)
{
    expertView = expert;
    rebuild();
}

void NodeInspector::paint (juce::Graphics& g) { g.fillAll (juce::Colour (UiColours::surface)); }

void NodeInspector::resized()
{
    auto area = getLocalBounds().reduced (8);
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    title.setBounds (take (titleHeight));
    if (name.isVisible())
        name.setBounds (take (nameHeight));
    take (gap);
    // The hint keeps its space even when hidden, so with the name shown the first row starts at 8
    // + 22 + 24 + 6 + 60 = 120 and each further one 46 lower. When the height runs out, the
    // remaining parts get zero height.
    hint.setBounds (take (hintHeight));

    for (size_t i = 0; i < rowEditors.size(); ++i)
    {
        rowLabels[i]->setBounds (take (rowLabelHeight));
        rowEditors[i]->setBounds (take (rowEditorHeight));
        take (gap);
    }
}

void NodeInspector::rebuild()
{
    // This destroys the editor components, so rebuild must not run while one of their callbacks is
    // still on the stack.
    rowEditors.clear();
    rowLabels.clear();

    const auto node = document.findNode (selectedId);
    // A missing node and a type absent from the catalogue both give null here, and both lead to
    // the empty view with the hint.
    const auto* info = node ? findNodeInfo (document.nodeTypes(), node->type) : nullptr;

    hint.setVisible (info == nullptr);
    name.setVisible (info != nullptr);

    if (info == nullptr)
    {
        title.setText (TRANS ("Component"), juce::dontSendNotification);
        title.setTooltip ({});
        resized();
        return;
    }

    title.setText (info->title, juce::dontSendNotification);
    title.setTooltip (info->help);
    // This replaces text that was typed but not yet committed.
    name.setText (node->name, juce::dontSendNotification);

    for (const auto& p : info->parameters)
    {
        // Skipped parameters leave no gap, so a row index is not a parameter index: with a, b
        // (expert) and c, row 1 of the plain view is c.
        if (p.expert && ! expertView)
            continue;

        auto& label = *rowLabels.emplace_back (std::make_unique<juce::Label>());
        label.setText (p.label, juce::dontSendNotification);
        label.setFont (ui::makeFont (11.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (UiColours::textDim));
        addAndMakeVisible (label);

        const auto value = document.parameter (selectedId, p.id);
        auto& editor = *rowEditors.emplace_back (p.choices.isEmpty() ? makeSliderEditor (p, value)
                                                                     : makeChoiceEditor (p, value));
        addAndMakeVisible (editor);
    }

    resized();
    repaint();
}

std::unique_ptr<juce::Component> NodeInspector::makeChoiceEditor (const NodeType::Parameter& p, double value)
{
    auto box = std::make_unique<juce::ComboBox>();
    // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected"; the stored value
    // stays the 0-based index.
    box->addItemList (p.choices, 1);
    box->setSelectedItemIndex ((int) std::round (value), juce::dontSendNotification);
    box->setTooltip (p.label);

    // Ownership moves to rowEditors, but the object stays in place, and the callback holding this
    // pointer is destroyed with it.
    auto* raw = box.get();
    box->onChange = [this, raw, id = p.id]
    {
        beginTransaction();
        write (id, (double) raw->getSelectedItemIndex());
    };
    return box;
}

std::unique_ptr<juce::Component> NodeInspector::makeSliderEditor (const NodeType::Parameter& p, double value)
{
    auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 84, 20);
    slider->setRange (p.minimum, juce::jmax (p.maximum, p.minimum + 1.0e-12), 0.0);

    // The geometric mean in the middle gives a logarithmic feel: 20 to 20000 puts about 632 at the
    // centre. A minimum of zero or below has no usable mean, so such a slider stays linear.
    if (p.logarithmic && p.minimum > 0.0)
        slider->setSkewFactorFromMidPoint (std::sqrt (p.minimum * p.maximum));

    slider->textFromValueFunction = [unit = p.unit] (double v) { return formatValue (v, unit); };
    slider->valueFromTextFunction = [] (const juce::String& text) { return parseValue (text); };
    slider->setValue (value, juce::dontSendNotification);
    // Needed because setValue leaves the text alone when the value equals the current one, and the
    // text functions were set after the range.
    slider->updateText();
    slider->setTooltip (p.label);

    auto* raw = slider.get();
    slider->onDragStart = [this] { beginTransaction(); };
    slider->onValueChange = [this, raw, id = p.id]
    {
        // A typed value is a step of its own; a drag is one step from its start.
        if (! raw->isMouseButtonDown())
            beginTransaction();

        write (id, raw->getValue());
    };
    return slider;
}

void NodeInspector::beginTransaction()
{
    if (auto* undo = document.undoManager())
        undo->beginNewTransaction (TRANS ("Change value"));
}

void NodeInspector::write (const juce::String& parameterId, double value)
{
    // The tree calls its listeners synchronously during the set. Without the flag,
    // valueTreePropertyChanged would rebuild the rows and destroy the editor whose callback is
    // running.
    const juce::ScopedValueSetter<bool> writing (updating, true);
    document.setParameter (selectedId, parameterId, value);
}

void NodeInspector::commitName()
{
    const auto node = document.findNode (selectedId);
    const auto text = name.getText();

    // An unchanged name must stop here, before a transaction is opened. The visibility test covers
    // focus loss while the field is hidden.
    if (! node || ! name.isVisible() || text == node->name)
        return;

    // Its own step, so that undo does not also take back the edit before it.
    if (auto* undo = document.undoManager())
        undo->beginNewTransaction (TRANS ("Rename component"));

    document.renameNode (selectedId, text);
}

void NodeInspector::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Position changes show nowhere in the inspector, so dragging a node does not rebuild the rows
    // at each step.
    if (updating || selectedId.isEmpty() || property == GraphDocument::Ids::x || property == GraphDocument::Ids::y)
        return;

    // A property may sit on the node itself or on a direct child of it, so for other trees the
    // parent is tried; the parent of a root is invalid.
    const auto node = tree.hasType (GraphDocument::Ids::node) ? tree : tree.getParent();

    if (node.isValid() && node.getProperty (GraphDocument::Ids::id).toString() == selectedId)
        rebuild();
}

} // namespace quarn::plugins::graph
