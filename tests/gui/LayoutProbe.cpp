// Where the standalone smoke test finds what it clicks: builds the program's editor on
// a processor in the given state, opens the given view, lays it out at the size the
// program's window gives it and prints the bounds of one target in editor coordinates
// ("x y width height").
//
//   quarn_layout_probe [--state FILE] VIEW TARGET WIDTH HEIGHT
//
// FILE holds the processor state as the program saves it; VIEW is "rig",
// "select:DEVICE" (the rig with that device selected), "panel:DEVICE" (its front
// panel), "circuit:DEVICE" (its circuit) or "pedal-builder"; TARGET is "open-device",
// "device-bar", "look-inside", "first-tube", "tile:DEVICE", "button:TEXT", "palette:TYPE" (an item
// of the builder's palette) or "board" (an empty stretch of the builder's board).
#include <JuceHeader.h>

#include "ampsim/AmpSimEditor.h"
#include "ampsim/AmpSimProcessor.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/CircuitBuilderView.h"
#include "ampsim/circuitviews/CircuitView.h"
#include "ampsim/circuitviews/SchematicCanvas.h"
#include "ampsim/ui/ChainView.h"

#include <iostream>
#include <optional>

namespace quarn::test
{
void installXErrorHandler();
}

namespace
{
using quarn::ampsim::AmpSimEditor;

/** The first component below the root, visible with all its parents up to the root,
    that matches. */
template <typename Match>
juce::Component* findVisible (juce::Component& root, Match match)
{
    for (auto* child : root.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (match (*child))
            return child;
        if (auto* found = findVisible (*child, match))
            return found;
    }
    return nullptr;
}

std::optional<juce::Rectangle<int>> areaOf (AmpSimEditor& editor, juce::Component* c)
{
    if (c == nullptr || ! c->isVisible())
        return std::nullopt;
    return editor.getLocalArea (c, c->getLocalBounds());
}

std::optional<juce::Rectangle<int>> target (AmpSimEditor& editor, const juce::String& name)
{
    if (name == "open-device")
        return areaOf (editor, &editor.getOpenDeviceButton());
    if (name == "device-bar")
        return areaOf (editor, &editor.getDeviceBar());
    if (name == "look-inside")
        return areaOf (editor, &editor.getDeviceBar().getCircuitTab());
    if (name == "first-tube")
    {
        auto* view = editor.getCircuitView();
        if (view == nullptr)
            return std::nullopt;
        auto& canvas = view->getCanvas();
        for (const auto& part : canvas.getDescription().parts)
            if (part.kind == quarn::ampsim::schematic::Kind::preampTube)
                return editor.getLocalArea (&canvas, canvas.partBounds (part.id).getSmallestIntegerContainer());
        return std::nullopt;
    }
    if (name.startsWith ("tile:"))
    {
        auto& chain = editor.getChainView();
        for (int i = 0; i < chain.tileCount(); ++i)
            if (chain.tileId (i) == name.fromFirstOccurrenceOf (":", false, false))
                return areaOf (editor, chain.tileAt (i));
        return std::nullopt;
    }
    if (name.startsWith ("button:"))
    {
        const auto text = name.fromFirstOccurrenceOf (":", false, false);
        return areaOf (editor, findVisible (editor, [&text] (juce::Component& c)
        {
            auto* button = dynamic_cast<juce::TextButton*> (&c);
            return button != nullptr && button->getButtonText() == text;
        }));
    }
    if (auto* builder = editor.getBuilderView())
    {
        if (name.startsWith ("palette:"))
        {
            for (const auto& item : builder->getPalette().items())
                if (item->nodeType().type == name.fromFirstOccurrenceOf (":", false, false))
                    return areaOf (editor, item.get());
            return std::nullopt;
        }
        if (name == "board")
        {
            // Right of the starting circuit's column of nodes, near the board's top.
            const auto board = editor.getLocalArea (&builder->getCanvasViewport(), builder->getCanvasViewport().getLocalBounds());
            return juce::Rectangle<int> (board.getX() + board.getWidth() * 3 / 4, board.getY() + board.getHeight() / 8, 1, 1);
        }
    }
    return std::nullopt;
}

bool open (AmpSimEditor& editor, quarn::ampsim::AmpSimProcessor& processor, const juce::String& view)
{
    const auto device = view.fromFirstOccurrenceOf (":", false, false);
    if (view == "rig")
        return true;
    if (view.startsWith ("select:"))
    {
        processor.rigChain().selectDevice (device);
        return processor.rigChain().selectedDevice() == device;
    }
    if (view.startsWith ("panel:") || view.startsWith ("circuit:"))
    {
        processor.rigChain().selectDevice (device);
        editor.openDevice (device, view.startsWith ("circuit:"));
        return editor.getViewState() != AmpSimEditor::ViewState::rig;
    }
    if (view == "pedal-builder")
    {
        processor.rigChain().selectDevice ("custom-pedal");
        editor.openPedalBuilder();
        return editor.getBuilderView() != nullptr;
    }
    return false;
}

int run (juce::StringArray args)
{
    juce::File stateFile;
    if (args.size() > 1 && args[0] == "--state")
    {
        stateFile = juce::File (args[1]);
        args.removeRange (0, 2);
    }
    if (args.size() != 4)
    {
        std::cerr << "usage: quarn_layout_probe [--state FILE] VIEW TARGET WIDTH HEIGHT\n";
        return 2;
    }

    quarn::ampsim::AmpSimProcessor processor;
    if (stateFile != juce::File())
    {
        juce::MemoryBlock state;
        if (! stateFile.loadFileAsData (state))
        {
            std::cerr << "cannot read " << stateFile.getFullPathName() << "\n";
            return 1;
        }
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    int result = 1;
    {
        std::unique_ptr<AmpSimEditor> editor (dynamic_cast<AmpSimEditor*> (processor.createEditor()));
        if (editor != nullptr && open (*editor, processor, args[0]))
        {
            editor->setSize (args[2].getIntValue(), args[3].getIntValue());
            if (const auto area = target (*editor, args[1]))
            {
                std::cout << area->getX() << " " << area->getY() << " " << area->getWidth() << " " << area->getHeight() << "\n";
                result = 0;
            }
            else
                std::cerr << "no " << args[1] << " in the view " << args[0] << "\n";
        }
        else
            std::cerr << "cannot open the view " << args[0] << "\n";
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
    }
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    quarn::test::installXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const int result = run (args);
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    return result;
}
