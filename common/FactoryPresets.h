#pragma once

#include <JuceHeader.h>

#include <functional>
#include <optional>

#include "common/PresetManager.h"

namespace quarn::plugins::presets
{

/** One factory preset made ready for the manager. */
struct FactoryPreset
{
    juce::String name;
    juce::String category;
    juce::String xml;
};

/** Turns one factory record ({"name", "category", "parameters", "properties"})
    into a preset on top of the default state: each "parameters" entry sets the
    "value" of the parameter child with that id (unknown ids are ignored), each
    "properties" entry a root property. Nothing when the record is not an object. */
std::optional<FactoryPreset> makeFactoryPreset (const juce::ValueTree& defaultState, const juce::var& record);

/** The resource holding a factory record: "presets_" + the id with every "-"
    replaced by "_" + "_json". */
juce::String factoryPresetResourceName (const juce::String& id);

/** The text of an embedded resource, or nothing when there is none. */
using ResourceText = std::function<std::optional<juce::String> (const juce::String& resourceName)>;

/** Adds the factory presets listed by "presets_index_json" in index order; ids
    without a resource or whose record is not a JSON object are skipped.
    Returns how many were added. */
int addFactoryPresets (PresetManager& manager, const juce::ValueTree& defaultState, const ResourceText& resourceText);

} // namespace quarn::plugins::presets
