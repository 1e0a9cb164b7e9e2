/*
 * Turns embedded JSON records into presets for the PresetManager. addFactoryPresets walks the
 * index, asks resourceText for each record's text and hands the parsed result to
 * makeFactoryPreset, which lays it over the default state and writes the outcome as XML. The
 * manager later loads that XML through the same checks as a user's file, so it has to satisfy
 * them.
 */
#include "common/FactoryPresets.h"

#include <cmath>

namespace quarn::plugins::presets
{

std::optional<FactoryPreset> makeFactoryPreset (const juce::ValueTree& defaultState, const juce::var& record)
{
    auto* object = record.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    // Working on a copy keeps the caller's default state unchanged, and parameters the record
    // leaves out keep their default.
    auto tree = defaultState.createCopy();

    if (auto* parameters = record["parameters"].getDynamicObject())
    {
        for (const auto& entry : parameters->getProperties())
        {
            const auto& value = entry.value;
            // Text, booleans and non-finite numbers are passed over, which leaves the default;
            // PresetManager refuses a preset whose value is NaN or infinity.
            if (! (value.isInt() || value.isInt64() || value.isDouble()) || ! std::isfinite ((double) value))
                continue;

            auto child = tree.getChildWithProperty ("id", entry.name.toString());
            if (child.isValid())
                child.setProperty ("value", (double) value, nullptr);
        }
    }

    if (auto* properties = record["properties"].getDynamicObject())
        for (const auto& entry : properties->getProperties())
            if (entry.value.isString() || entry.value.isInt() || entry.value.isInt64()
                || entry.value.isDouble() || entry.value.isBool())
                tree.setProperty (entry.name, entry.value, nullptr);

    auto xml = tree.createXml();
    if (xml == nullptr)
        return std::nullopt;

    return FactoryPreset { record["name"].toString(), record["category"].toString(), xml->toString() };
}

juce::String factoryPresetResourceName (const juce::String& id)
{
    // For example, "clean-lead" gives "presets_clean_lead_json".
    return "presets_" + id.replaceCharacter ('-', '_') + "_json";
}

int addFactoryPresets (PresetManager& manager, const juce::ValueTree& defaultState, const ResourceText& resourceText)
{
    const auto indexText = resourceText ("presets_index_json");
    if (! indexText)
        return 0;

    const auto index = juce::JSON::parse (*indexText);
    if (! index.isArray())
        return 0;

    int added = 0;
    for (const auto& id : *index.getArray())
    {
        const auto text = resourceText (factoryPresetResourceName (id.toString()));
        if (! text)
            continue;

        if (auto preset = makeFactoryPreset (defaultState, juce::JSON::parse (*text)))
        {
            manager.addFactoryPreset (preset->name, preset->category, preset->xml);
            ++added;
        }
    }
    return added;
}

} // namespace quarn::plugins::presets
