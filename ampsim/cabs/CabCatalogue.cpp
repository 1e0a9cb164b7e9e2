/*
 * Turns JSON records, reached by name through a lookup, into cabinet, speaker and microphone
 * models, and supplies the fixed rooms and the curve reader. A loader reads its kind's index,
 * derives one resource name per id and hands each text to the parser; a record that fails is
 * skipped and the rest still load. Parsers fill a model that starts with its struct's defaults, so
 * a missing or mistyped number leaves the default standing. Curves are sorted while parsing
 * because interpolateCurve searches them by bisection.
 */
#include "ampsim/cabs/CabCatalogue.h"
#include "plugins/Format.h"

#include <BinaryData.h>

#include <algorithm>

namespace quarn::ampsim
{
namespace
{
// Writes the target only for a JSON number: a missing key or the string "0.5" leaves the caller's
// value as it was.
void readNumber (const juce::var& object, const char* key, double& target)
{
    const auto& value = object[key];
    if (value.isInt() || value.isInt64() || value.isDouble())
        target = (double) value;
}

void readBool (const juce::var& object, const char* key, bool& target)
{
    const auto& value = object[key];
    if (value.isBool())
        target = (bool) value;
}

juce::String readText (const juce::var& object, const char* key)
{
    return object[key].toString();
}

void readCommon (const juce::var& object, juce::String& id, juce::String& name, juce::String& description)
{
    id = readText (object, "id");
    name = readText (object, "name");
    description = readText (object, "description");
}

// Skips entries that are not arrays of exactly two, and keeps the order of the record. Speaker
// positions rely on that, since sorting them by x would renumber the speakers.
NumberPairs readPairsInOrder (const juce::var& value)
{
    NumberPairs pairs;
    if (const auto* array = value.getArray())
    {
        for (const auto& entry : *array)
        {
            const auto* pair = entry.getArray();
            if (pair != nullptr && pair->size() == 2)
                pairs.emplace_back ((double) pair->getReference (0), (double) pair->getReference (1));
        }
    }
    return pairs;
}

// An absent lookup, index or array gives an empty list instead of an error; CabModule then puts in
// its own default.
template <typename Model, typename Parser>
std::vector<Model> loadKind (const char* kind, const ResourceLookup& resourceText, Parser parse)
{
    std::vector<Model> models;
    if (! resourceText)
        return models;

    const auto indexText = resourceText (juce::String (kind) + "_index_json");
    if (indexText.isEmpty())
        return models;

    const auto index = juce::JSON::parse (indexText);
    const auto* ids = index.getArray();
    if (ids == nullptr)
        return models;

    for (const auto& id : *ids)
    {
        // The kind "mics" and the id "my-mic" give "mics_my_mic_json": hyphens cannot stand in the
        // identifiers under which BinaryData lists its resources.
        const auto resource = juce::String (kind) + "_" + id.toString().replace ("-", "_") + "_json";
        const auto text = resourceText (resource);
        if (text.isEmpty())
            continue;

        auto parsed = parse (text);
        if (parsed.ok)
            models.push_back (std::move (parsed).value());
    }
    return models;
}
} // namespace

juce::String embeddedResourceText (const juce::String& resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::String::fromUTF8 (data, size);
}

Result<juce::var> readCatalogueRecord (const juce::String& recordText)
{
    juce::var parsed;
    const bool ok = juce::JSON::parse (recordText, parsed).wasOk();

    if (! ok || ! parsed.isObject() || parsed["id"].toString().isEmpty() || parsed["name"].toString().isEmpty())
        return makeError (ErrorCode::invalidInput, TRANS ("Record needs an id and a name"));

    return parsed;
}

// std::sort is not stable, so two points with the same x may end up in either order.
NumberPairs readNumberPairs (const juce::var& value)
{
    auto pairs = readPairsInOrder (value);
    std::sort (pairs.begin(), pairs.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

Result<SpeakerModel> parseSpeakerModel (const juce::String& recordText)
{
    auto record = readCatalogueRecord (recordText);
    if (! record.ok)
        return record.takeError();

    const auto& o = record.value();
    SpeakerModel m;
    readCommon (o, m.id, m.name, m.description);
    readNumber (o, "coneRadius", m.coneRadius);
    readNumber (o, "dustCapRadius", m.dustCapRadius);
    readNumber (o, "coneDepth", m.coneDepth);
    readNumber (o, "decouplingHz", m.decouplingHz);
    readNumber (o, "resonanceHz", m.resonanceHz);
    readNumber (o, "totalQ", m.totalQ);
    readNumber (o, "vasLitres", m.vasLitres);
    readNumber (o, "reOhms", m.reOhms);
    readNumber (o, "leHenry", m.leHenry);
    readNumber (o, "mechanicalQ", m.mechanicalQ);
    m.response = readNumberPairs (o["response"]);
    return m;
}

Result<MicrophoneModel> parseMicrophoneModel (const juce::String& recordText)
{
    auto record = readCatalogueRecord (recordText);
    if (! record.ok)
        return record.takeError();

    const auto& o = record.value();
    MicrophoneModel m;
    readCommon (o, m.id, m.name, m.description);
    // An empty list must not replace the default pattern, because interpolateCurve reads an empty
    // curve as 0, which here would mean figure-8.
    if (auto pattern = readNumberPairs (o["pattern"]); ! pattern.empty())
        m.pattern = std::move (pattern);
    readNumber (o, "proximity", m.proximity);
    readNumber (o, "diaphragmRadius", m.diaphragmRadius);
    m.response = readNumberPairs (o["response"]);
    return m;
}

Result<CabinetModel> parseCabinetModel (const juce::String& recordText)
{
    auto record = readCatalogueRecord (recordText);
    if (! record.ok)
        return record.takeError();

    const auto& o = record.value();
    CabinetModel m;
    readCommon (o, m.id, m.name, m.description);
    readBool (o, "openBack", m.openBack);
    readNumber (o, "width", m.width);
    readNumber (o, "height", m.height);
    readNumber (o, "depth", m.depth);
    readNumber (o, "openFraction", m.openFraction);
    readNumber (o, "damping", m.damping);
    // A cabinet without usable positions keeps the single central speaker, so the list has at
    // least one entry after parsing.
    if (auto speakers = readPairsInOrder (o["speakers"]); ! speakers.empty())
        m.speakers = std::move (speakers);
    m.defaultSpeaker = readText (o, "defaultSpeaker");
    return m;
}

std::vector<CabinetModel> loadCabinetModels (const ResourceLookup& lookup)
{
    return loadKind<CabinetModel> ("cabs", lookup, parseCabinetModel);
}

std::vector<SpeakerModel> loadSpeakerModels (const ResourceLookup& lookup)
{
    return loadKind<SpeakerModel> ("speakers", lookup, parseSpeakerModel);
}

std::vector<MicrophoneModel> loadMicrophoneModels (const ResourceLookup& lookup)
{
    return loadKind<MicrophoneModel> ("mics", lookup, parseMicrophoneModel);
}

const std::vector<RoomPreset>& roomPresets()
{
    // Built once on first use; the returned reference stays valid until the program ends. Names
    // are stored untranslated, and CabModule translates them for its choice list. Positions
    // matter: CabModule stores the room as an index and treats 0 as no room.
    static const std::vector<RoomPreset> rooms {
        { "No room", false, 6.0, 3.0, 5.0, { 0.2, 0.3, 0.4 }, { 0.02, 0.03, 0.05 }, 3.0, 1.0 },
        { "Vocal booth", true, 2.0, 2.4, 1.8, { 0.4, 0.7, 0.8 }, { 0.05, 0.25, 0.5 }, 1.0, 0.5 },
        { "Studio, dry", true, 5.0, 3.0, 4.0, { 0.3, 0.5, 0.6 }, { 0.15, 0.1, 0.1 }, 2.5, 1.0 },
        { "Live room", true, 8.0, 4.0, 7.0, { 0.1, 0.15, 0.2 }, { 0.02, 0.03, 0.04 }, 4.0, 1.5 },
        { "Hall", true, 20.0, 10.0, 30.0, { 0.15, 0.2, 0.25 }, { 0.02, 0.03, 0.05 }, 10.0, 3.0 },
    };
    return rooms;
}

double interpolateCurve (const NumberPairs& curve, double x) noexcept
{
    if (curve.empty())
        return 0.0;
    // These two returns also guard the search below: past them x lies strictly inside the curve,
    // so upper has a predecessor and is not end().
    if (x <= curve.front().first)
        return curve.front().second;
    if (x >= curve.back().first)
        return curve.back().second;

    const auto upper = std::lower_bound (curve.begin(), curve.end(), x,
                                         [] (const std::pair<double, double>& p, double v) { return p.first < v; });
    // lower_bound gives x0 < x <= x1, so neither division below meets a zero width, even with
    // repeated x values.
    const auto& [x1, y1] = *upper;
    const auto& [x0, y0] = *(upper - 1);

    // Between (100, 0) and (1000, 10), x = 316.2 gives log 3.162 / log 10 = 0.5 and so 5; linear
    // in x it would be 2.4.
    if (x0 > 0.0)
        return y0 + (y1 - y0) * std::log (x / x0) / std::log (x1 / x0);

    // A curve reaching down to 0 or below has no logarithm there: linear in x.
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

} // namespace quarn::ampsim
