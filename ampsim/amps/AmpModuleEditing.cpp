// The amplifier's editable circuit: part edits per model, the edited model copies
// derived from them, the factory comparison and the level probes.

#include "ampsim/amps/AmpModule.h"

#include "ampsim/amps/SchematicBuilder.h"

#include <algorithm>

namespace quarn::ampsim
{

void AmpModule::applyEdits (int index)
{
    if (index < 0 || index >= static_cast<int> (factoryModels.size()))
        return;

    auto copy = factoryModels[(size_t) index];
    const int channels = static_cast<int> (copy.channels.size());

    for (const auto& edit : partEdits.editsOf (copy.id))
    {
        const int owner = schematic::channelOfPartId (edit.id);
        if (owner >= channels)
            continue;

        // A part outside the channels is set on the first channel that has it; an edit
        // that no longer fits is skipped and stays stored.
        for (int c = std::max (owner, 0); c < (owner >= 0 ? owner + 1 : channels); ++c)
            if (schematic::setPartValue (copy, c, edit.id, edit.value))
                break;
    }

    setEditedModel (index, std::move (copy));
}

schematic::Description AmpModule::describeCircuit()
{
    const int mi = playingModelIndex();
    const int c = playingChannel (mi);
    const auto& edited = editedModels[(size_t) mi];
    const auto& factory = factoryModels[(size_t) mi];

    auto d = schematic::schematicFor (edited, c, powerEngineId() == "coupled");
    d.title = factory.name;
    if (c < static_cast<int> (edited.channels.size()))
        d.subtitle = edited.channels[(size_t) c].name;

    for (auto& part : d.parts)
    {
        part.value = part.getter (edited);
        part.factoryValue = part.getter (factory);
        part.changed = partEdits.contains (factory.id, part.id);
    }

    return d;
}

Result<void> AmpModule::setPart (const juce::String& partId, double value)
{
    const int mi = playingModelIndex();
    const int c = playingChannel (mi);
    const auto modelId = factoryModels[(size_t) mi].id;

    // The edit is tried on a copy first: a refusal changes nothing.
    auto trial = editedModels[(size_t) mi];
    auto result = schematic::setPartValue (trial, c, partId, value);
    if (! result)
        return result;

    const double factory = schematic::getPartValue (factoryModels[(size_t) mi], c, partId);
    partEdits.set (modelId, partId, value);
    applyEdits (mi);

    // Back at the factory value: no edit is kept, unless dropping it moves the part away
    // from that value (another edit depends on it).
    if (equalsFactoryValue (schematic::getPartValue (editedModels[(size_t) mi], c, partId), factory))
    {
        const auto backup = partEdits;
        partEdits.remove (modelId, partId);
        applyEdits (mi);

        if (! equalsFactoryValue (schematic::getPartValue (editedModels[(size_t) mi], c, partId), factory))
        {
            partEdits = backup;
            applyEdits (mi);
        }
    }

    return {};
}

void AmpModule::resetPart (const juce::String& partId)
{
    const int mi = playingModelIndex();
    partEdits.remove (factoryModels[(size_t) mi].id, partId);
    applyEdits (mi);
}

void AmpModule::resetAllParts()
{
    const int mi = playingModelIndex();
    partEdits.clearModel (factoryModels[(size_t) mi].id);
    applyEdits (mi);
}

bool AmpModule::hasEdits() const
{
    return ! partEdits.editsOf (factoryModels[(size_t) playingModelIndex()].id).empty();
}

void AmpModule::setEdits (const CircuitEdits& newEdits)
{
    if (newEdits == partEdits)
        return;

    partEdits = newEdits;
    for (int i = 0; i < static_cast<int> (factoryModels.size()); ++i)
        applyEdits (i);
}

ProbeLevels AmpModule::probeLevels()
{
    // The audio thread has not yet cleared what the previous call asked it to.
    if (probes.resetPending())
        return {};

    int stageCount = 0;
    std::array<float, ProbeSnapshot::maxStages> idle {}, cutoff {};
    {
        const std::lock_guard lock (buildLock);
        if (const auto* e = engines.published())
        {
            stageCount = std::min (static_cast<int> (e->stages.size()), ProbeSnapshot::maxStages);
            for (int k = 0; k < stageCount; ++k)
            {
                idle[(size_t) k] = static_cast<float> (e->stages[(size_t) k].idleCathodeVolts());
                cutoff[(size_t) k] = static_cast<float> (e->stages[(size_t) k].cutoffGridVolts());
            }
        }
    }

    const auto snapshot = probes.snapshot (stageCount, idle, cutoff);
    probes.requestReset();

    const int mi = playingModelIndex();
    const int c = playingChannel (mi);
    const auto& model = modelAt (mi);
    const int channelStages = c < static_cast<int> (model.channels.size()) ? static_cast<int> (model.channels[(size_t) c].stages.size()) : 0;
    return probeLevelsOf (snapshot, c, channelStages);
}

} // namespace quarn::ampsim
