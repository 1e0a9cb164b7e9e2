#pragma once

#include <JuceHeader.h>

#include "ampsim/CircuitEdits.h"
#include "ampsim/schematic/Schematic.h"
#include "plugins/Result.h"

#include <map>

namespace quarn::ampsim
{

/** Signal level and drive of one schematic section, each 0..1. */
struct ProbeLevel
{
    float level = 0.0f;
    float drive = 0.0f;
};

/** Probe levels by section id. */
using ProbeLevels = std::map<juce::String, ProbeLevel>;

/** A device whose circuit parts the user can edit. Message thread only. */
class EditableCircuit
{
public:
    virtual ~EditableCircuit() = default;

    /** The schematic of the playing model, from its edited copy, with value, factoryValue
        and changed filled for every part. */
    virtual schematic::Description describeCircuit() = 0;

    /** Validates and stores one edit of the current model; a failure changes nothing. */
    virtual Result<void> setPart (const juce::String& partId, double value) = 0;

    virtual void resetPart (const juce::String& partId) = 0;

    /** Drops the current model's edits; other models keep theirs. */
    virtual void resetAllParts() = 0;

    virtual bool hasEdits() const = 0;

    /** A/B switch: while on the factory model plays; the edits stay stored. */
    virtual void setFactoryCompare (bool on) = 0;
    virtual bool isFactoryCompare() const = 0;

    /** A copy of every model's edits. */
    virtual CircuitEdits edits() const = 0;

    /** Replaces every model's edits; nothing happens when they are equal to the current ones. */
    virtual void setEdits (const CircuitEdits& edits) = 0;

    /** Builds and publishes a pending change now instead of at the next timer tick. */
    virtual void rebuildNow() = 0;

    virtual void setProbing (bool on) = 0;

    /** Levels gathered since the previous call; empty when there were none. */
    virtual ProbeLevels probeLevels() = 0;
};

} // namespace quarn::ampsim
