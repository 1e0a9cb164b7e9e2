#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

#include "plugins/graph/GraphDocument.h"

namespace quarn::plugins::graph
{

/** The selected node of a graph document: its type title, an editor for its name
    and one row per parameter (a slider for numbers, a combo box for choices);
    parameters marked expert only in the expert view. Every edit goes into the
    document as its own undo step. The rows are rebuilt when the node's name or a
    value changes from elsewhere (undo, a file), never for its own edits or moves.

    Message thread only. */
class NodeInspector : public juce::Component, public juce::ValueTree::Listener
{
public:
    static constexpr int titleHeight = 22;
    static constexpr int nameHeight = 24;
    static constexpr int hintHeight = 60;
    static constexpr int rowLabelHeight = 16;
    static constexpr int rowEditorHeight = 24;
    static constexpr int gap = 6;

    explicit NodeInspector (GraphDocument& document);
    ~NodeInspector() override;

    void setNode (const juce::String& nodeId);
    const juce::String& getNode() const noexcept { return selectedId; }

    void setExpert (bool expert);
    bool isExpert() const noexcept { return expertView; }

    // The parts the rows are made of, for the builder's layout and for tests.
    juce::Label& titleLabel() noexcept { return title; }
    juce::TextEditor& nameEditor() noexcept { return name; }
    juce::Label& hintLabel() noexcept { return hint; }
    int rowCount() const noexcept { return (int) rowEditors.size(); }
    juce::Label& rowLabel (int index) { return *rowLabels[(size_t) index]; }
    juce::Component& rowEditor (int index) { return *rowEditors[(size_t) index]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

private:
    GraphDocument& document;
    juce::String selectedId;
    bool expertView = false;
    bool updating = false;

    juce::Label title;
    juce::TextEditor name;
    juce::Label hint;
    std::vector<std::unique_ptr<juce::Label>> rowLabels;
    std::vector<std::unique_ptr<juce::Component>> rowEditors;

    void rebuild();
    void commitName();
    void beginTransaction();
    void write (const juce::String& parameterId, double value);
    std::unique_ptr<juce::Component> makeChoiceEditor (const NodeType::Parameter&, double value);
    std::unique_ptr<juce::Component> makeSliderEditor (const NodeType::Parameter&, double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeInspector)
};

} // namespace quarn::plugins::graph
