#pragma once

#include <JuceHeader.h>

#include <memory>
#include <optional>
#include <vector>

#include "plugins/Result.h"
#include "plugins/graph/GraphDocument.h"
#include "plugins/graph/Problem.h"

namespace quarn::ampsim
{
class AmpSimProcessor;
struct AmpModel;

/** What the circuit builder edits: an amplifier or the custom pedal. Everything the
    two differ in sits behind this interface: the processor's document and its undo
    manager, the palette's catalogue, the checks, the node summaries, the starting
    points, playing in the rig, the board, the files and the tooltips. A domain keeps
    nothing of its own: every call asks the processor and the circuit code again.

    Message thread only. */
class BuilderDomain
{
public:
    /** One entry of the "Start from..." list. */
    struct StartingPoint
    {
        juce::String name;
    };

    virtual ~BuilderDomain() = default;

    virtual plugins::graph::GraphDocument& document() = 0;
    virtual juce::UndoManager& undoManager() = 0;
    virtual const std::vector<plugins::graph::NodeType>& nodeTypes() const = 0;
    virtual std::vector<plugins::graph::Problem> validate() = 0;
    virtual juce::String nodeSummary (const juce::String& nodeId) = 0;
    virtual std::vector<StartingPoint> startingPoints() const = 0;
    /** Replaces the document by starting point `index` (0-based, in list order). */
    virtual void loadStartingPoint (int index) = 0;
    /** Success, or an error with a translated message. */
    virtual Result<void> playInRig() = 0;
    virtual juce::String backgroundAsset() const = 0;
    /** With its dot. */
    virtual juce::String fileExtension() const = 0;
    /** The folder of the user's files; may not exist yet. */
    virtual juce::File userFolder() const = 0;
    virtual juce::String openTooltip() const = 0;
    virtual juce::String saveTooltip() const = 0;
    virtual juce::String playTooltip() const = 0;
};

/** The builder of the amplifier circuit; plays through the rig's amplifier "amp". */
std::unique_ptr<BuilderDomain> makeAmpDomain (AmpSimProcessor& processor);

/** The builder of the custom pedal. */
std::unique_ptr<BuilderDomain> makePedalDomain (AmpSimProcessor& processor);

/** The amplifier's starting points: every channel of every model before `customIndex`
    (the built model and those after it are never offered), model by model, named
    model name + " / " + the translated channel name. */
std::vector<BuilderDomain::StartingPoint> ampStartingPoints (const std::vector<AmpModel>& models, int customIndex);

/** The model and channel of starting point `index` of that list, or none past its end. */
struct AmpStartingPlace
{
    int model = 0;
    int channel = 0;

    bool operator== (const AmpStartingPlace&) const = default;
};
std::optional<AmpStartingPlace> ampStartingPlace (const std::vector<AmpModel>& models, int customIndex, int index);

} // namespace quarn::ampsim
