/*
 * Gives the amp and pedal builders one common interface: each domain passes on the processor's
 * circuit document, undo manager and node types, offers starting points, and hands the finished
 * circuit to the processor to play. Amp starting points form one flat list over models and
 * channels, and an index into it is turned back into a model and channel by a walk in the same
 * order. The domains keep a reference to the processor, which must outlive them.
 */
#include "ampsim/circuitviews/BuilderDomain.h"

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/amps/AmpCircuitChain.h"
#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/PedalGraph.h"
#include "ampsim/pedals/PedalNodeTypes.h"
#include "ampsim/pedals/PedalTemplates.h"
#include "plugins/Format.h"

namespace quarn::ampsim
{

// Lists one entry per channel of the models before customIndex. The limit is clamped to the list,
// so a negative index gives no entries and one past the end takes in all models. Two models with 2
// and 3 channels give 5 entries.
std::vector<BuilderDomain::StartingPoint> ampStartingPoints (const std::vector<AmpModel>& models, int customIndex)
{
    std::vector<BuilderDomain::StartingPoint> points;
    const auto count = juce::jlimit (0, (int) models.size(), customIndex);

    for (int i = 0; i < count; ++i)
        for (const auto& channel : models[(size_t) i].channels)
            points.push_back ({ models[(size_t) i].name + " / " + juce::translate (channel.name) });

    return points;
}

// The reverse of ampStartingPoints, so both must walk models and channels in the same order with
// the same limit. With 2 and 3 channels, index 3 is model 1, channel 1; a negative index or 5 and
// above finds nothing.
std::optional<AmpStartingPlace> ampStartingPlace (const std::vector<AmpModel>& models, int customIndex, int index)
{
    const auto count = juce::jlimit (0, (int) models.size(), customIndex);
    int entry = 0;

    for (int i = 0; i < count; ++i)
        for (int c = 0; c < (int) models[(size_t) i].channels.size(); ++c, ++entry)
            if (entry == index)
                return AmpStartingPlace { i, c };

    return std::nullopt;
}

namespace
{
class AmpDomain final : public BuilderDomain
{
public:
    // The amplifier is looked up once and is null when the rig has no "amp" or the device is of
    // another type, so each use checks it. The module belongs to the rig chain and must live as
    // long as this domain.
    explicit AmpDomain (AmpSimProcessor& p)
        : processor (p), amplifier (dynamic_cast<AmpModule*> (p.rigChain().findModule ("amp")))
    {
    }

    plugins::graph::GraphDocument& document() override { return processor.ampCircuit(); }
    juce::UndoManager& undoManager() override { return processor.ampCircuitUndoManager(); }
    const std::vector<plugins::graph::NodeType>& nodeTypes() const override { return ampCircuitCatalogue(); }
    std::vector<plugins::graph::Problem> validate() override { return validateAmpCircuit (document()); }
    juce::String nodeSummary (const juce::String& nodeId) override { return ampNodeSummary (document(), nodeId); }

    std::vector<StartingPoint> startingPoints() const override
    {
        if (amplifier == nullptr)
            return {};

        return ampStartingPoints (amplifier->models(), amplifier->customModelIndex());
    }

    void loadStartingPoint (int index) override
    {
        if (amplifier == nullptr)
            return;

        const auto& models = amplifier->models();
        // An index without a place leaves the document as it is.
        if (const auto place = ampStartingPlace (models, amplifier->customModelIndex(), index))
            writeAmpCircuit (document(), models[(size_t) place->model], place->channel);
    }

    Result<void> playInRig() override
    {
        // Tells the user why nothing plays, and leaves the processor untouched.
        if (amplifier == nullptr)
            return makeError (ErrorCode::notPossible, TRANS ("The rig has no amplifier to play the built amp."));

        return processor.applyAmpCircuit();
    }

    juce::String backgroundAsset() const override { return "builder-background/amp"; }
    juce::String fileExtension() const override { return ".quarnamp"; }
    juce::File userFolder() const override { return AmpSimProcessor::ampFolder(); }
    juce::String openTooltip() const override { return TRANS ("Open a saved amp (.quarnamp)"); }
    juce::String saveTooltip() const override { return TRANS ("Save the amp as a file (.quarnamp)"); }
    juce::String playTooltip() const override { return TRANS ("Play this amp in Quarn Rig"); }

private:
    AmpSimProcessor& processor;
    AmpModule* amplifier;
};

// Needs no device of the rig for its starting points, so it has no counterpart to the amp's null
// checks; whether the pedal can be played is for the processor to answer.
class PedalDomain final : public BuilderDomain
{
public:
    explicit PedalDomain (AmpSimProcessor& p) : processor (p) {}

    plugins::graph::GraphDocument& document() override { return processor.pedalCircuit(); }
    juce::UndoManager& undoManager() override { return processor.pedalCircuitUndoManager(); }
    const std::vector<plugins::graph::NodeType>& nodeTypes() const override { return pedalNodeTypes(); }
    std::vector<plugins::graph::Problem> validate() override { return validatePedalGraph (document()); }
    juce::String nodeSummary (const juce::String& nodeId) override { return describePedalNode (document(), nodeId); }

    std::vector<StartingPoint> startingPoints() const override
    {
        std::vector<StartingPoint> points;
        // The position of a name in this list is the index that loadStartingPoint receives, so the
        // order must match that of the templates.
        for (const auto& name : pedalTemplateNames())
            points.push_back ({ name });
        return points;
    }

    void loadStartingPoint (int index) override { loadPedalTemplate (document(), index); }
    Result<void> playInRig() override { return processor.applyPedalCircuit(); }

    juce::String backgroundAsset() const override { return "builder-background/fx"; }
    juce::String fileExtension() const override { return ".quarnpedal"; }
    juce::File userFolder() const override { return AmpSimProcessor::pedalFolder(); }
    juce::String openTooltip() const override { return TRANS ("Open a saved pedal (.quarnpedal)"); }
    juce::String saveTooltip() const override { return TRANS ("Save the pedal as a file (.quarnpedal)"); }
    juce::String playTooltip() const override { return TRANS ("Play this pedal in Quarn Rig"); }

private:
    AmpSimProcessor& processor;
};
} // namespace

// Callers see only the interface, as the domain classes are local to this file. The caller owns
// the result.
std::unique_ptr<BuilderDomain> makeAmpDomain (AmpSimProcessor& processor)
{
    return std::make_unique<AmpDomain> (processor);
}

std::unique_ptr<BuilderDomain> makePedalDomain (AmpSimProcessor& processor)
{
    return std::make_unique<PedalDomain> (processor);
}

} // namespace quarn::ampsim
