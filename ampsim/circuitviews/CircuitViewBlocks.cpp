// Block editing of an amplifier in its circuit view: placing, moving and removing blocks
// on the view's amp document, which becomes the user's own amp once it validates.

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitChain.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/circuitviews/CircuitViewPalette.h"
#include "ampsim/circuitviews/CircuitView.h"

namespace quarn::ampsim
{
namespace
{
// Shared by removeBlock and removeAttachedBlock, so that both refusals read the same.
juce::String mustStayText()
{
    return TRANS ("This block has to stay: the rest of the amp would not work without it.");
}

// The block types that placeMarkers passes over when it looks for a section to carry a marker.
bool isAttachment (const juce::String& type)
{
    return type == "cathode-follower" || type == "divider";
}
} // namespace

// The cast gives null when the device found is not an amplifier, so callers have to test the
// result.
AmpModule* CircuitView::ampModule() const
{
    return dynamic_cast<AmpModule*> (processor.rigChain().findModule (deviceId));
}

// The amp document holds a single channel numbered 0, while the schematic numbers the playing one:
// "ch2.tone" becomes "ch0.tone". Ids without the "ch" prefix or without a dot pass through
// unchanged.
juce::String CircuitView::documentSectionId (const juce::String& id) const
{
    if (id.startsWith ("ch") && id.contains ("."))
        return "ch0" + id.fromFirstOccurrenceOf (".", true, false);
    return id;
}

// The way back from documentSectionId: with channel 2 playing, "ch0.tone" becomes "ch2.tone". For
// an unfinished amp the number stays 0, because the document then does not describe the amp that
// is playing.
juce::String CircuitView::schematicSectionId (const juce::String& id) const
{
    if (! id.startsWith ("ch0."))
        return id;
    int channel = 0;
    if (auto* amp = ampModule(); amp != nullptr && ! unfinishedAmp)
        channel = amp->playingChannel (amp->playingModelIndex());
    return "ch" + juce::String (channel) + id.fromFirstOccurrenceOf (".", true, false);
}

// Overwrites the document with the playing model and channel, so that an edit starts from the
// current amp. An unfinished amp is left alone, since exporting over it would lose the blocks
// placed so far.
void CircuitView::exportAmpToDocument()
{
    if (palette == nullptr || unfinishedAmp)
        return;
    if (auto* amp = ampModule())
    {
        const int model = amp->playingModelIndex();
        writeAmpCircuit (ampDocument, amp->modelAt (model), amp->playingChannel (model));
    }
}

// Turns places, which are indices into the given chain, into section ids the canvas can mark, and
// fills the map that leads from a marked section back to its place. When two places end at the
// same section, it is listed once and the later place wins.
juce::StringArray CircuitView::placeMarkers (const std::vector<plugins::graph::NodeInfo>& chain,
                                             const std::vector<int>& places, std::map<juce::String, int>& map) const
{
    map.clear();
    juce::StringArray list;
    for (int place : places)
    {
        // The marker goes on the first block at or after the place that is not an attachment. With
        // a divider at index 2 and a stage at 3, place 2 marks the stage's section but is stored
        // as 2. A place at the end of the chain gets no marker.
        for (int j = std::max (place, 0); j < (int) chain.size(); ++j)
        {
            if (isAttachment (chain[(size_t) j].type))
                continue;
            const auto section = schematicSectionId (sectionIdOfNode (ampDocument, chain[(size_t) j].id));
            if (section.isNotEmpty())
            {
                map[section] = place;
                list.addIfNotAlreadyThere (section);
            }
            break;
        }
    }
    return list;
}

// The export comes first because the places are indices into the document's current chain.
// insertPlaces keeps them for insertBlock, and an empty result ends the placement at once.
juce::StringArray CircuitView::beginPlacement (const juce::String& kind)
{
    if (palette == nullptr)
        return {};
    exportAmpToDocument();
    placingKind = kind;
    const auto markers = placeMarkers (ampChainNodes (ampDocument), ampInsertPlaces (ampDocument, kind), insertPlaces);
    if (markers != canvas.places())
        canvas.setPlaces (markers);
    if (markers.isEmpty())
    {
        // Cleared before setActiveKind below, so the palette shows no active block when nothing
        // can be placed.
        placingKind.clear();
        setStatus (TRANS ("There is no place for this block in the amp as it is now."), true);
    }
    else
    {
        setStatus (TRANS ("Choose one of the marked places."), false);
    }
    palette->setActiveKind (placingKind);
    if (! markers.isEmpty())
        canvas.zoomToFit();
    return markers;
}

// Ends a pending move as well as a placement. The place maps are emptied or left without a moving
// node, so no old index can be applied to a changed document.
void CircuitView::cancelPlacement()
{
    if (palette == nullptr)
        return;
    placingKind.clear();
    insertPlaces.clear();
    movingSection.clear();
    movingNode.clear();
    if (! canvas.places().isEmpty())
        canvas.setPlaces ({});
    palette->setActiveKind ({});
}

bool CircuitView::insertBlock (const juce::String& kind, const juce::String& placeId)
{
    if (palette == nullptr || kind.isEmpty())
        return false;
    // A block can be inserted without a placement having been started for it; the places are then
    // worked out here.
    if (kind != placingKind)
        beginPlacement (kind);
    const auto place = insertPlaces.find (placeId);
    if (place == insertPlaces.end())
    {
        cancelPlacement();
        return false;
    }
    // The snapshot has to be taken before the document changes, or undo would have nothing to
    // return to.
    pushHistory();
    const auto node = insertAmpBlock (ampDocument, kind, place->second);
    const auto section = sectionIdOfNode (ampDocument, node);
    cancelPlacement();
    applyAmpDocument();
    if (node.isEmpty())
        return false;
    // The id is translated after applying, because applyAmpDocument can change the unfinished flag
    // and the playing model, and the channel number depends on both.
    selectSection (schematicSectionId (section));
    return true;
}

// Works out where a stage may go without touching the canvas; the caller gets the markers. An
// empty result means that the section has no node or that its stage cannot be moved.
juce::StringArray CircuitView::beginMove (const juce::String& sectionId)
{
    if (palette == nullptr)
        return {};
    exportAmpToDocument();
    movingSection = sectionId;
    movingNode = nodeOfSection (ampDocument, documentSectionId (sectionId));
    movePlaces.clear();
    if (movingNode.isEmpty())
        return {};
    const auto group = ampStageGroup (ampDocument, movingNode);
    if (group.index < 0)
        return {};
    // These places count within the group's remaining blocks, not within the whole chain, so they
    // must be paired with group.rest.
    return placeMarkers (group.rest, ampMovePlaces (ampDocument, movingNode), movePlaces);
}

bool CircuitView::moveBlock (const juce::String& sectionId, const juce::String& placeId)
{
    if (palette == nullptr)
        return false;
    // Reuses the places of a running move of the same section and otherwise computes them now.
    if (sectionId != movingSection || movingNode.isEmpty())
        beginMove (sectionId);
    const auto place = movePlaces.find (placeId);
    if (movingNode.isEmpty() || place == movePlaces.end())
    {
        cancelPlacement();
        return false;
    }
    pushHistory();
    const auto node = movingNode;
    const bool moved = moveAmpStage (ampDocument, node, place->second);
    const auto section = sectionIdOfNode (ampDocument, node);
    cancelPlacement();
    applyAmpDocument();
    if (moved)
        selectSection (schematicSectionId (section));
    return moved;
}

// An empty list tells removeSelected that there is nothing to choose and no popup is needed. The
// attached blocks follow the first entry in document order, which removalChosen relies on.
juce::StringArray CircuitView::removalChoices (const juce::String& sectionId)
{
    if (palette == nullptr || sectionId.isEmpty())
        return {};
    exportAmpToDocument();
    const auto attached = attachedBlocks (ampDocument, nodeOfSection (ampDocument, documentSectionId (sectionId)));
    if (attached.empty())
        return {};
    juce::StringArray items { TRANS ("Remove the whole stage") };
    for (const auto& block : attached)
        items.add (block.type == "divider" ? TRANS ("Remove only the voltage divider")
                                           : TRANS ("Remove only the cathode follower"));
    return items;
}

void CircuitView::removeSelected()
{
    if (palette == nullptr || selectedSectionId().isEmpty())
        return;
    // Copied, so that the popup's answer applies to the section selected when it opened, even if
    // the selection changes meanwhile.
    const auto section = selectedSectionId();
    const auto items = removalChoices (section);
    if (items.isEmpty())
    {
        removeBlock (section);
        return;
    }

    juce::PopupMenu menu;
    // Item ids start at 1 because a dismissed menu answers 0.
    for (int i = 0; i < items.size(); ++i)
        menu.addItem (i + 1, items[i]);
    // The answer arrives after this method has returned, when the view may already be deleted; the
    // SafePointer is null in that case.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tool (Tool::remove)),
                        [safe = juce::Component::SafePointer<CircuitView> (this), section] (int result)
                        {
                            if (safe != nullptr)
                                safe->removalChosen (section, result);
                        });
}

// Item 2 is the first attached block, index 0. A dismissed popup matches neither branch and
// changes nothing.
void CircuitView::removalChosen (const juce::String& sectionId, int item)
{
    if (item == 1)
        removeBlock (sectionId);
    else if (item >= 2)
        removeAttachedBlock (sectionId, item - 2);
}

bool CircuitView::removeAttachedBlock (const juce::String& sectionId, int index)
{
    if (palette == nullptr)
        return false;
    cancelPlacement();
    exportAmpToDocument();
    // The list is read again from the fresh export, so the index is checked against the blocks
    // that exist now.
    const auto attached = attachedBlocks (ampDocument, nodeOfSection (ampDocument, documentSectionId (sectionId)));
    if (index < 0 || index >= (int) attached.size())
        return false;
    pushHistory();
    if (removeAmpBlock (ampDocument, attached[(size_t) index].id))
    {
        applyAmpDocument();
        return true;
    }
    // A refused removal does not reach applyAmpDocument, which otherwise calls afterChange, so it
    // is called here.
    afterChange();
    setStatus (mustStayText(), true);
    return false;
}

bool CircuitView::removeBlock (const juce::String& sectionId)
{
    if (palette == nullptr)
        return false;
    cancelPlacement();
    exportAmpToDocument();
    const auto node = nodeOfSection (ampDocument, documentSectionId (sectionId));
    pushHistory();

    bool removed = false;
    if (node.isNotEmpty())
    {
        // The dividers go before their stage. If the stage then turns out to be needed, this copy
        // brings them back, so a refusal leaves the document as it was.
        const auto kept = ampDocument.toJson();
        for (const auto& block : attachedBlocks (ampDocument, node))
            if (block.type == "divider")
                (void) removeAmpBlock (ampDocument, block.id);
        removed = removeAmpBlock (ampDocument, node);
        if (! removed)
            (void) ampDocument.loadJson (kept);
    }
    if (removed)
    {
        // The removed section must not stay selected while the new circuit is applied.
        canvas.setSelection ({}, {});
        applyAmpDocument();
        return true;
    }
    afterChange();
    setStatus (mustStayText(), true);
    return false;
}

void CircuitView::startEmptyAmp()
{
    if (palette == nullptr)
        return;
    // Taken before unfinishedAmp is set, because the flag is part of the snapshot.
    pushHistory();
    cancelPlacement();
    // From here on exportAmpToDocument leaves the document alone and cannot refill it from the
    // playing amp.
    unfinishedAmp = true;
    resetToEmptyAmp (ampDocument);
    canvas.setSelection ({}, {});
    applyAmpDocument();
}

// The common last step of the block edits. A document that validates and loads becomes the playing
// amp; otherwise it is kept as unfinished and its text is stored in the processor.
void CircuitView::applyAmpDocument()
{
    auto* amp = ampModule();
    if (palette == nullptr || amp == nullptr || circuit == nullptr)
        return;
    // Read before applying, which can switch the model; it also decides which message is shown at
    // the end.
    const bool wasOwnAmp = amp->playingModelIndex() == amp->customModelIndex();
    bool complete = false;
    if (validateAmpCircuit (ampDocument).empty())
    {
        if (wasOwnAmp)
            circuit->resetAllParts();
        if (processor.ampCircuit().loadJson (ampDocument.toJson()) && processor.applyAmpCircuit())
        {
            circuit->resetAllParts();
            circuit->rebuildNow();
            complete = true;
        }
    }
    unfinishedAmp = ! complete;
    modelValue = currentModelValue();
    // Holds text only while the amp is unfinished; an empty string means that there is none.
    processor.unfinishedAmpJson = unfinishedAmp ? ampDocument.toJson() : juce::String();
    afterChange();
    canvas.fitHeight();
    if (complete)
        setStatus (wasOwnAmp ? TRANS ("The amp is complete and plays.")
                             : TRANS ("This is now your own amp with one channel (model Amp Builder). The factory amp "
                                      "is unchanged; undo takes you back to it."),
                   false);
}

// A block type is offered when the current document has at least one place for it.
void CircuitView::updatePalette()
{
    if (palette == nullptr)
        return;
    exportAmpToDocument();
    for (const auto& type : ampCircuitCatalogue())
        palette->setAvailable (type.type, ! ampInsertPlaces (ampDocument, type.type).empty());
    palette->setActiveKind (placingKind);
}

} // namespace quarn::ampsim
