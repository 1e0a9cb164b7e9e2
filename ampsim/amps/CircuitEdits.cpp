/*
 * Stores replacement values for parts, grouped by model id, and converts them to and from a
 * juce::var tree. Setting, removing and loading edits all keep one rule: a stored model has at
 * least one edit, and comparison and saving rely on it. Edits stay in the order they were first
 * added, and that order counts when two sets are compared.
 */
#include "ampsim/amps/EditableCircuit.h"

#include <algorithm>

namespace quarn::ampsim
{

void CircuitEdits::set (const juce::String& modelId, const juce::String& partId, double value)
{
    auto& list = models[modelId];

    for (auto& edit : list)
    {
        if (edit.id == partId)
        {
            edit.value = value;
            return;
        }
    }

    list.push_back ({ partId, value });
}

void CircuitEdits::remove (const juce::String& modelId, const juce::String& partId)
{
    const auto entry = models.find (modelId);
    if (entry == models.end())
        return;

    auto& list = entry->second;
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const PartEdit& e) { return e.id == partId; }), list.end());

    // A model whose last edit is gone is dropped. An empty list left behind would change
    // models.size(), so two sets with the same edits could compare unequal, and toVar would write
    // an empty array.
    if (list.empty())
        models.erase (entry);
}

void CircuitEdits::clearModel (const juce::String& modelId)
{
    models.erase (modelId);
}

const std::vector<PartEdit>& CircuitEdits::editsOf (const juce::String& modelId) const
{
    // The shared empty list allows returning a reference for an unknown model without adding an
    // entry for it.
    static const std::vector<PartEdit> none;
    const auto entry = models.find (modelId);
    return entry != models.end() ? entry->second : none;
}

bool CircuitEdits::contains (const juce::String& modelId, const juce::String& partId) const
{
    const auto& list = editsOf (modelId);
    return std::any_of (list.begin(), list.end(), [&] (const PartEdit& e) { return e.id == partId; });
}

juce::var CircuitEdits::toVar() const
{
    auto* root = new juce::DynamicObject();

    for (const auto& [modelId, list] : models)
    {
        juce::Array<juce::var> elements;
        for (const auto& edit : list)
        {
            auto* element = new juce::DynamicObject();
            element->setProperty ("id", edit.id);
            element->setProperty ("value", edit.value);
            elements.add (juce::var (element));
        }
        root->setProperty (modelId, elements);
    }

    return juce::var (root);
}

void CircuitEdits::fromVar (const juce::var& value)
{
    models.clear();

    auto* object = value.getDynamicObject();
    if (object == nullptr || value.isArray())
        return;

    for (const auto& property : object->getProperties())
    {
        const auto* array = property.value.getArray();
        if (array == nullptr)
            continue;

        std::vector<PartEdit> list;
        for (const auto& element : *array)
        {
            if (element.getDynamicObject() == nullptr || element.isArray())
                continue;

            const auto id = element["id"].toString();
            const auto& number = element["value"];

            // Text and booleans are refused rather than converted: a quoted "4.7" is skipped,
            // while 4 and 4.7 are taken. One bad element does not cost the model its other edits.
            if (id.isEmpty() || ! (number.isDouble() || number.isInt() || number.isInt64()))
                continue;

            list.push_back ({ id, (double) number });
        }

        if (! list.empty())
            models[property.name.toString()] = std::move (list);
    }
}

bool CircuitEdits::operator== (const CircuitEdits& other) const
{
    if (models.size() != other.models.size())
        return false;

    // An absent model yields the empty list, whose size 0 differs from that of a stored list, so a
    // model held on one side alone is caught here.
    for (const auto& [modelId, list] : models)
    {
        const auto& theirs = other.editsOf (modelId);
        if (list.size() != theirs.size())
            return false;

        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id != theirs[i].id || ! (list[i].value == theirs[i].value))
                return false;
    }

    return true;
}

} // namespace quarn::ampsim
