/*
 * Keeps the changed part values of a device, grouped by model, and converts them to and from JSON.
 * The class handles one device through toVar and fromVar; the two free functions wrap several
 * devices in a document with a schema name and version. The code relies on no model ever holding
 * an empty list: empty() and the comparison would otherwise give wrong answers. Reading is lenient
 * inside a document, where malformed entries are skipped, but strict about its schema and version.
 */
#include "ampsim/CircuitEdits.h"

#include <algorithm>

namespace quarn::ampsim
{

void CircuitEdits::set (const juce::String& modelId, const juce::String& partId, double value)
{
    // Creates the model's list if there is none. The list never stays empty, because a part not
    // found in it is appended below.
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
    // remove_if moves the kept edits forward in their order and erase cuts off the tail; a part
    // that is not there changes nothing.
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const PartEdit& e) { return e.id == partId; }), list.end());

    // Erasing the model keeps empty() truthful once its last edit has gone.
    if (list.empty())
        models.erase (entry);
}

void CircuitEdits::clearModel (const juce::String& modelId)
{
    models.erase (modelId);
}

// Looks up with find, since indexing would insert an empty list. The reference points into the
// map, or to a shared empty list, so it must not be held across a change to the model's edits.
const std::vector<PartEdit>& CircuitEdits::editsOf (const juce::String& modelId) const
{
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
    // The object is reference counted and is owned once the returned var takes it.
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
    // Cleared before any check, so an unusable value leaves no edits rather than the old ones.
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

            // Only real numbers pass: a value of 4700 is kept, while the string "4700", true or a
            // missing value drops just that entry.
            if (id.isEmpty() || ! (number.isDouble() || number.isInt() || number.isInt64()))
                continue;

            list.push_back ({ id, (double) number });
        }

        // A model whose entries were all rejected is left out, which keeps empty lists out of the
        // map.
        if (! list.empty())
            models[property.name.toString()] = std::move (list);
    }
}

bool CircuitEdits::operator== (const CircuitEdits& other) const
{
    // With equal counts, checking one side is enough. For one map holding only model a and another
    // only b, the counts match at 1, but editsOf gives an empty list for a, so the sizes differ
    // and the result is false.
    if (models.size() != other.models.size())
        return false;

    for (const auto& [modelId, list] : models)
    {
        const auto& theirs = other.editsOf (modelId);
        if (list.size() != theirs.size())
            return false;

        // The negated comparison makes a NaN value unequal even to itself.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id != theirs[i].id || ! (list[i].value == theirs[i].value))
                return false;
    }

    return true;
}

namespace
{
    const char* const editsSchema = "quarn-rig-circuit-edits";
}

juce::String circuitEditsDocument (const std::vector<std::pair<juce::String, CircuitEdits>>& devices)
{
    auto* members = new juce::DynamicObject();
    // The var takes ownership at once, so the early return below frees the object.
    const juce::var devicesVar (members);

    for (const auto& [deviceId, edits] : devices)
        if (! edits.empty())
            members->setProperty (deviceId, edits.toVar());

    // Gives an empty text rather than a document without devices; the processor then removes the
    // property from the state.
    if (members->getProperties().isEmpty())
        return {};

    auto* root = new juce::DynamicObject();
    const juce::var document (root);
    root->setProperty ("schema", editsSchema);
    root->setProperty ("version", 1);
    root->setProperty ("devices", devicesVar);
    // Up to 15 decimal places are written. The processor compares these texts to detect changes,
    // so the format should stay the same for the same edits.
    return juce::JSON::toString (document, true, 15);
}

std::map<juce::String, CircuitEdits> readCircuitEditsDocument (const juce::String& text)
{
    std::map<juce::String, CircuitEdits> devices;
    if (text.isEmpty())
        return devices;

    juce::var document;
    if (juce::JSON::parse (text, document).failed() || document.getDynamicObject() == nullptr || document.isArray())
        return devices;

    const auto& version = document["version"];
    // Read as an integer: 1.5 is version 1; a huge number is newer, not undefined.
    const double versionNumber = version.isString() ? version.toString().getDoubleValue() : (version.isVoid() ? 0.0 : (double) version);
    // Versions below 2 are accepted, so 1.9 passes and 2 does not. Written as a negated
    // comparison, the test also turns away NaN.
    if (document["schema"].toString() != editsSchema || ! (versionNumber < 2.0))
        return devices;

    if (auto* members = document["devices"].getDynamicObject(); members != nullptr && ! document["devices"].isArray())
    {
        for (const auto& member : members->getProperties())
        {
            CircuitEdits edits;
            edits.fromVar (member.value);
            // Devices without a usable edit are omitted; the caller treats a missing device as
            // having no edits.
            if (! edits.empty())
                devices[member.name.toString()] = std::move (edits);
        }
    }

    return devices;
}

} // namespace quarn::ampsim
