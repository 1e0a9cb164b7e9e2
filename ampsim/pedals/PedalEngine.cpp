/*
 * Builds a chain of effect blocks from a pedal program and runs audio through it in place. Loading
 * creates each block, fills its numbered value slots, prepares it and ties knobs to slots. After
 * that a knob move only stores a limited value and marks the block dirty, and the block picks it
 * up in its own process call. Load must come before knobs or audio have any effect.
 */
#include "ampsim/pedals/PedalEngine.h"

#include "ampsim/pedals/PedalBlockFactories.h"
#include "ampsim/pedals/PedalNodeTypes.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

double PedalKnob::valueAt (double position) const noexcept
{
    // Written so that a NaN position fails the comparison and becomes 0.
    const double p = position >= 0.0 ? std::min (position, 1.0) : 0.0;
    // Equal turns multiply by equal factors: 20 to 20000 at 0.5 gives about 632. A minimum of 0 or
    // less has no such ratio and uses the straight line.
    if (logarithmic && minValue > 0.0)
        return minValue * std::pow (maxValue / minValue, p);
    return minValue + (maxValue - minValue) * p;
}

PedalEngine::PedalEngine()
{
    lastKnobPositions.fill (0.0f);
}

void PedalEngine::load (double sampleRate, int blockSize, const PedalProgram& newProgram)
{
    loaded = newProgram;
    blocks.clear();
    // Maps program positions to running blocks, because unknown types are skipped. If the second
    // of three is unknown the map is 0, -1, 1, and a knob aimed at the third still finds it.
    liveIndexOfSpec.assign (loaded.blocks.size(), -1);
    dryBuffer.assign ((std::size_t) std::max (blockSize, 0), 0.0f);

    for (std::size_t s = 0; s < loaded.blocks.size(); ++s)
    {
        const auto& spec = loaded.blocks[s];
        auto block = createBlock (spec.type);
        if (block == nullptr)
            continue;
        // Values go in before prepare, which reads them to build tables and filters. An unknown id
        // gives index -1, which setParameter ignores.
        for (const auto& [id, value] : spec.values)
            block->setParameter (parameterIndex (spec, id), value);
        block->prepare (sampleRate, blockSize);
        liveIndexOfSpec[s] = static_cast<int> (blocks.size());
        blocks.push_back (std::move (block));
    }

    bindings.fill ({});
    // -1 lies outside the knob range, so the first setKnob after a load is applied even at
    // position 0.
    lastKnobPositions.fill (-1.0f);

    const auto knobCount = std::min<std::size_t> (loaded.knobs.size(), (std::size_t) maxKnobs);
    for (std::size_t k = 0; k < knobCount; ++k)
    {
        const auto& knob = loaded.knobs[k];
        if (knob.blockIndex < 0 || knob.blockIndex >= static_cast<int> (loaded.blocks.size()))
            continue;
        const int live = liveIndexOfSpec[(std::size_t) knob.blockIndex];
        const int parameter = parameterIndex (loaded.blocks[(std::size_t) knob.blockIndex], knob.parameterId);
        if (live >= 0 && parameter >= 0)
            bindings[k] = { live, parameter };
    }
}

void PedalEngine::reset() noexcept
{
    for (auto& block : blocks)
        block->reset();
}

void PedalEngine::setKnob (int knob, float position) noexcept
{
    if (knob < 0 || knob >= maxKnobs || knob >= static_cast<int> (loaded.knobs.size()))
        return;
    auto& last = lastKnobPositions[(std::size_t) knob];
    if (position == last)
        return;
    last = position;

    const auto binding = bindings[(std::size_t) knob];
    if (binding.block < 0 || binding.block >= static_cast<int> (blocks.size()) || binding.parameter < 0)
        return;
    const double value = loaded.knobs[(std::size_t) knob].valueAt (static_cast<double> (position));
    blocks[(std::size_t) binding.block]->setParameter (binding.parameter, value);
}

void PedalEngine::process (std::span<float> buffer) noexcept
{
    const std::size_t chunk = dryBuffer.size();
    // A zero chunk would keep the loop below from advancing.
    if (chunk == 0 || blocks.empty())
        return;

    for (std::size_t offset = 0; offset < buffer.size(); offset += chunk)
    {
        const auto n = std::min (chunk, buffer.size() - offset);
        auto part = buffer.subspan (offset, n);
        // Saves the pedal's input before the blocks overwrite it, so each one gets the same dry
        // signal beside the output of the block before it. With 512 frames loaded, 1200 samples
        // run as 512, 512 and 176.
        std::copy (part.begin(), part.end(), dryBuffer.begin());
        const std::span<const float> dry (dryBuffer.data(), n);
        for (auto& block : blocks)
            block->process (part, dry);
    }
}

void ValueBlock::setLimits (const plugins::graph::NodeType* entry) noexcept
{
    limits = entry;
    for (int i = 0; i < slotCount; ++i)
        values[(std::size_t) i] = limited (i, values[(std::size_t) i]);
}

double ValueBlock::limited (int index, double value) const noexcept
{
    if (limits == nullptr || index >= static_cast<int> (limits->parameters.size()))
        return value;
    const auto& p = limits->parameters[(std::size_t) index];
    // std::clamp would let NaN through, so it becomes the default instead.
    if (std::isnan (value))
        return p.defaultValue;
    return std::clamp (value, p.minimum, p.maximum);
}

void ValueBlock::setParameter (int index, double value) noexcept
{
    if (index < 0 || index >= slotCount)
        return;
    values[(std::size_t) index] = limited (index, value);
    dirty = true;
}

int ValueBlock::rounded (int slot) const noexcept
{
    const double v = values[(std::size_t) slot];
    if (std::isnan (v))
        return 0;
    // Clamped first, because casting a double beyond the int range is undefined. Halves round away
    // from zero: 2.5 gives 3.
    return static_cast<int> (std::round (std::clamp (v, -1.0e9, 1.0e9)));
}

std::unique_ptr<PedalEngine::Block> createBlock (const juce::String& type)
{
    const auto* entry = plugins::graph::findNodeInfo (pedalNodeTypes(), type);
    if (entry == nullptr)
        return nullptr;
    auto block = blocks::createDriveOrFilterBlock (type);
    if (block == nullptr)
        block = blocks::createTimeOrLevelBlock (type);
    // Attached before the caller sets values, so those from a program are limited too.
    if (block != nullptr)
        block->setLimits (entry);
    return block;
}

// The position in the node type's parameter list is also the slot number that blocks read, as in
// values[3]; reordering that list changes what each slot means.
int parameterIndex (const PedalBlockSpec& spec, const juce::String& parameterId)
{
    const auto* entry = plugins::graph::findNodeInfo (pedalNodeTypes(), spec.type);
    if (entry == nullptr)
        return -1;
    for (std::size_t i = 0; i < entry->parameters.size(); ++i)
        if (entry->parameters[i].id == parameterId)
            return static_cast<int> (i);
    return -1;
}

} // namespace quarn::ampsim
