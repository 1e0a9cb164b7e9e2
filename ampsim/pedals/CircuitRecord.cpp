/*
 * Turns the JSON records embedded in the binary into CircuitRecord values and caches them as the
 * catalogue. An index resource lists the ids; each id leads to one resource, whose text is parsed
 * into a main netlist and optional control, delay and divider blocks that each bring netlists of
 * their own. Reading is lenient about fields, which fall back to defaults, but strict about
 * component kinds, where an unknown one refuses the whole record. A refused record is left out of
 * the catalogue and its id is reported as missing. The last function adds the guitar's circuit in
 * front of a record's input.
 */
#include "ampsim/pedals/CircuitRecord.h"

#include "ampsim/LanguageFollowingCache.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::ampsim
{

namespace
{
// Record fields are read with these rules: numbers only from JSON numbers, integers
// truncated toward zero (and held inside the int range), flags only from the literal
// true, texts only from strings. Anything else keeps the field's default.
const juce::var& member (const juce::var& object, const char* key)
{
    // Static, so that the returned reference stays valid. Since a missing member reads as void and
    // a void has no members, lookups can be chained without checks in between. Any other result
    // points into the object and lives only as long as it does.
    static const juce::var nothing;
    auto* o = object.getDynamicObject();
    if (o == nullptr)
        return nothing;
    const auto* value = o->getProperties().getVarPointer (juce::Identifier (key));
    return value != nullptr ? *value : nothing;
}

// Flags are left out on purpose: a var holding true would otherwise convert to 1.
bool isJsonNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

double asDouble (const juce::var& v)
{
    return v.isInt64() ? static_cast<double> (static_cast<juce::int64> (v)) : static_cast<double> (v);
}

void takeNumber (const juce::var& object, const char* key, double& field)
{
    const auto& v = member (object, key);
    if (isJsonNumber (v))
        field = asDouble (v);
}

// Gives -2 for -2.7 and 2147483647 for 3e9. Both limits are exact as doubles, so the cast after
// the clamp cannot overflow.
int truncatedInt (double value)
{
    if (std::isnan (value))
        return 0;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    return static_cast<int> (std::clamp (std::trunc (value), lowest, highest));
}

template <typename Int>
void takeInt (const juce::var& object, const char* key, Int& field)
{
    // A plain int is taken directly. A 64-bit or floating-point number goes through
    // truncatedInt(), and a NaN leaves the default instead of becoming 0.
    const auto& v = member (object, key);
    if (v.isInt())
        field = static_cast<Int> (static_cast<int> (v));
    else if (isJsonNumber (v) && ! std::isnan (asDouble (v)))
        field = static_cast<Int> (truncatedInt (asDouble (v)));
}

void takeFlag (const juce::var& object, const char* key, bool& field)
{
    const auto& v = member (object, key);
    if (v.isBool())
        field = static_cast<bool> (v);
}

// A missing text reads as an empty one, which matches none of the keywords the callers compare
// with, so their fallback applies.
juce::String textOf (const juce::var& object, const char* key)
{
    const auto& v = member (object, key);
    return v.isString() ? v.toString() : juce::String();
}

void takeText (const juce::var& object, const char* key, juce::String& field)
{
    const auto& v = member (object, key);
    if (v.isString())
        field = v.toString();
}

template <typename Model, typename Reader>
void readModels (const juce::var& object, const char* key, std::vector<Model>& models, Reader read)
{
    // Each entry yields one model, even an entry that is not an object (it keeps the defaults).
    // Positions in the list are thus preserved, and elements refer to their model by number.
    if (const auto* list = member (object, key).getArray())
        for (const auto& entry : *list)
        {
            Model m;
            read (entry, m);
            models.push_back (std::move (m));
        }
}

// The comparison is case-sensitive, and an unknown or absent taper counts as linear.
int32_t taperFromString (const juce::String& text)
{
    if (text == "audio")
        return taperAudio;
    if (text == "reverseAudio")
        return taperReverseAudio;
    if (text == "toggle")
        return taperToggle;
    return taperLinear;
}

// Fills one of three forms of the clock. The first two are separate specs, set only when their
// keyword is given, and return early; any other drive text, or none, reads the plain fields of the
// clock itself.
void readClock (const juce::var& object, ClockSpec& clock)
{
    const auto drive = textOf (object, "drive");
    if (drive == "resistance")
    {
        // The fresh spec carries the defaults, so fields absent from the JSON keep them.
        ResistanceDriveSpec r;
        takeNumber (object, "testVolts", r.testVolts);
        takeNumber (object, "senseOhms", r.senseOhms);
        takeNumber (object, "farads", r.farads);
        takeNumber (object, "factor", r.factor);
        takeNumber (object, "switchingSeconds", r.switchingSeconds);
        clock.resistance = r;
        return;
    }
    if (drive == "current")
    {
        CurrentDriveSpec c;
        takeNumber (object, "senseVolts", c.senseVolts);
        takeNumber (object, "senseOhms", c.senseOhms);
        takeNumber (object, "farads", c.farads);
        takeNumber (object, "swing", c.swing);
        takeNumber (object, "resetSeconds", c.resetSeconds);
        clock.current = c;
        return;
    }
    takeNumber (object, "supply", clock.supply);
    takeNumber (object, "chargeOhms", clock.chargeOhms);
    takeNumber (object, "farads", clock.farads);
    takeNumber (object, "threshold", clock.threshold);
    takeNumber (object, "diode", clock.diode);
    takeNumber (object, "clamp", clock.clamp);
    takeNumber (object, "resetSeconds", clock.resetSeconds);
}

Error invalid (const juce::String& message) { return makeError (ErrorCode::invalidInput, message.toStdString()); }

// The parsed JSON of embedded bytes; void when they are not valid JSON.
juce::var embeddedJson (const juce::String& resource)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resource.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};
    // The length is passed explicitly, because the text is bounded by the resource's size.
    juce::var value;
    if (juce::JSON::parse (juce::String::fromUTF8 (data, size), value).failed())
        return {};
    return value;
}

juce::String recordResourceName (const juce::String& folder, const juce::String& id)
{
    // Folder "circuits" and id "two-knob" give "circuits_two_knob_json".
    return folder + "_" + id.replaceCharacter ('-', '_') + "_json";
}
} // namespace

// Matching is exact, so "r" is not a resistor. An unknown text gives no value, not a default kind,
// so that the caller can refuse the netlist.
std::optional<int> elementKindFromString (const juce::String& kind)
{
    static const std::pair<const char*, int> kinds[] = {
        { "R", kindResistor },     { "C", kindCapacitor },    { "L", kindInductor },
        { "pot", kindPot },        { "var", kindVariableResistor }, { "input", kindInput },
        { "supply", kindSupply },  { "diode", kindDiode },    { "bjt", kindBjt },
        { "jfet", kindJfet },      { "opamp", kindOpAmp },    { "photoresistor", kindPhotoresistor },
        { "ota", kindOta },
    };
    for (const auto& [text, number] : kinds)
        if (kind == text)
            return number;
    return std::nullopt;
}

std::optional<RectifierProbe> parseRectifierProbe (const juce::var& value)
{
    // Only an object counts as a rectifier; an empty object gives one with all defaults.
    if (value.getDynamicObject() == nullptr)
        return std::nullopt;
    RectifierProbe probe;
    takeInt (value, "probe", probe.probe);
    takeNumber (value, "reference", probe.reference);
    takeNumber (value, "ohms", probe.ohms);
    takeNumber (value, "seconds", probe.seconds);
    takeNumber (value, "floor", probe.floor);
    return probe;
}

// Returns an error text, empty on success. Models and elements are appended, so the netlist handed
// in should be fresh, and after an error it is only partly filled. A void object is no error: it
// gives an empty netlist with default fields.
juce::String parseNetlist (const juce::var& object, CircuitNetlist& net)
{
    takeInt (object, "nodes", net.nodes);
    takeInt (object, "output", net.output);
    // A numeric probe wins. Without one the probe node of a rectifier is used, and -1 means that
    // the circuit has no probe.
    if (isJsonNumber (member (object, "probe")))
        takeInt (object, "probe", net.probe);
    else if (const auto rectifier = parseRectifierProbe (member (object, "rectifier")))
        net.probe = rectifier->probe;
    else
        net.probe = -1;

    readModels (object, "transistors", net.transistors, [] (const juce::var& o, TransistorModel& m) {
        takeFlag (o, "pnp", m.pnp);
        takeNumber (o, "is", m.is);
        takeNumber (o, "emission", m.emission);
        takeNumber (o, "betaF", m.betaF);
        takeNumber (o, "betaR", m.betaR);
        takeNumber (o, "leakage", m.leakage);
    });
    readModels (object, "diodes", net.diodes, [] (const juce::var& o, DiodeModel& m) {
        takeNumber (o, "is", m.is);
        takeNumber (o, "emission", m.emission);
    });
    readModels (object, "opAmps", net.opAmps, [] (const juce::var& o, OpAmpModel& m) {
        takeNumber (o, "gain", m.gain);
        takeFlag (o, "limitToRails", m.limitToRails);
        takeNumber (o, "railHigh", m.railHigh);
        takeNumber (o, "railLow", m.railLow);
        takeNumber (o, "bandwidthHz", m.bandwidthHz);
        takeNumber (o, "slewRate", m.slewRate);
    });
    readModels (object, "jfets", net.jfets, [] (const juce::var& o, JfetModel& m) {
        takeFlag (o, "pChannel", m.pChannel);
        takeNumber (o, "pinchOff", m.pinchOff);
        takeNumber (o, "idss", m.idss);
        takeNumber (o, "lambda", m.lambda);
        takeNumber (o, "gateSaturation", m.gateSaturation);
    });
    readModels (object, "photocells", net.photocells, [] (const juce::var& o, PhotocellModel& m) {
        takeInt (o, "source", m.source);
        takeNumber (o, "onTime", m.onTime);
        takeNumber (o, "offTime", m.offTime);
        takeNumber (o, "darkOhms", m.darkOhms);
        // A curve entry that is not an array of exactly two values is skipped; the others keep
        // their order.
        if (const auto* points = member (o, "curve").getArray())
            for (const auto& point : *points)
                if (const auto* pair = point.getArray(); pair != nullptr && pair->size() == 2)
                    m.curve.emplace_back (asDouble (pair->getReference (0)), asDouble (pair->getReference (1)));
    });
    readModels (object, "otas", net.otas, [] (const juce::var& o, OtaModel& m) {
        takeNumber (o, "biasIs", m.biasIs);
        takeNumber (o, "biasEmission", m.biasEmission);
        takeFlag (o, "limitToRails", m.limitToRails);
        takeNumber (o, "railHigh", m.railHigh);
        takeNumber (o, "railLow", m.railLow);
        takeFlag (o, "externalBias", m.externalBias);
        takeNumber (o, "cellOhms", m.cellOhms);
        takeNumber (o, "cellAmps", m.cellAmps);
    });

    if (const auto* elements = member (object, "elements").getArray())
        for (const auto& item : *elements)
        {
            const auto kindText = member (item, "kind").toString();
            const auto kind = elementKindFromString (kindText);
            // Skipping the element instead would shift all later ones, and initial values and part
            // labels refer to elements by position.
            if (! kind)
                return TRANS ("Unknown component kind") + ": " + kindText;

            CircuitElement e;
            e.kind = *kind;
            takeInt (item, "a", e.a);
            takeInt (item, "b", e.b);
            takeInt (item, "c", e.c);
            takeInt (item, "d", e.d);
            takeNumber (item, "value", e.value);
            takeInt (item, "control", e.control);
            e.taper = taperFromString (textOf (item, "taper"));
            takeInt (item, "model", e.model);
            // The index is the current size of the list, so this must run before the element is
            // appended: for the third element the size is 2, which is its index.
            if (const auto& initial = member (item, "initial"); isJsonNumber (initial))
                net.initialValues.push_back ({ static_cast<int32_t> (net.elements.size()), asDouble (initial) });
            net.elements.push_back (e);
        }
    return {};
}

// Builds the record from the outside in: identity first, then texts and knobs, the main netlist,
// and at last the optional blocks. Each of those is filled in a local spec and moved into the
// record only when its netlists have parsed, so an error returns before a half-read block is
// stored.
Result<CircuitRecord> parseCircuitRecord (const juce::String& jsonText)
{
    juce::var json;
    const bool parsed = juce::JSON::parse (jsonText, json).wasOk();
    CircuitRecord r;
    if (parsed && json.getDynamicObject() != nullptr)
    {
        r.id = textOf (json, "id");
        r.name = textOf (json, "name");
    }
    // Also catches text that is not JSON or not an object: the record then never received an id.
    if (r.id.isEmpty() || r.name.isEmpty())
        return invalid (TRANS ("Record needs an id and a name"));

    takeText (json, "description", r.description);
    takeText (json, "family", r.family);
    takeText (json, "face", r.face);
    // Only the exact text "inspired" marks an own design; a record without an origin counts as
    // built from a schematic.
    r.fromSchematic = textOf (json, "origin") != "inspired";
    takeText (member (json, "source"), "document", r.sourceDocument);
    takeInt (json, "input", r.input);
    if (const auto* knobs = member (json, "knobs").getArray())
        for (const auto& k : *knobs)
        {
            CircuitKnob knob;
            takeInt (k, "control", knob.control);
            takeText (k, "label", knob.label);
            r.knobs.push_back (knob);
        }

    if (const auto error = parseNetlist (json, r.netlist); error.isNotEmpty())
        return invalid (error);

    // One label per element, empty where none is given, so that label i belongs to element i. The
    // netlist has parsed by now, so no element was left out.
    if (const auto* elements = member (json, "elements").getArray())
        for (const auto& item : *elements)
            r.partLabels.push_back (textOf (item, "part"));

    // Kept as unparsed JSON, void when the record has none.
    r.schematic = member (json, "schematic");

    // The block exists only if the member is an object, so a record without it keeps an empty
    // optional.
    if (const auto& control = member (json, "control"); control.getDynamicObject() != nullptr)
    {
        ControlBlockSpec spec;
        if (const auto error = parseNetlist (control, spec.netlist); error.isNotEmpty())
            return invalid (error);
        takeNumber (control, "sampleRate", spec.sampleRate);
        // Any text other than "clock" leaves the flag false.
        spec.drivesClock = textOf (control, "drives") == "clock";
        takeNumber (control, "biasIs", spec.biasIs);
        takeNumber (control, "biasEmission", spec.biasEmission);
        r.control = std::move (spec);
    }

    if (const auto& delay = member (json, "delay"); delay.getDynamicObject() != nullptr)
    {
        DelayBlockSpec spec;
        if (const auto error = parseNetlist (member (delay, "send"), spec.send); error.isNotEmpty())
            return invalid (error);
        if (const auto error = parseNetlist (member (delay, "mixer"), spec.mixer); error.isNotEmpty())
            return invalid (error);
        // Unlike send and mixer, the post circuit is optional and stays unset when absent, not an
        // empty netlist.
        if (const auto& post = member (delay, "post"); post.getDynamicObject() != nullptr)
        {
            CircuitNetlist net;
            if (const auto error = parseNetlist (post, net); error.isNotEmpty())
                return invalid (error);
            spec.post = std::move (net);
        }
        // parseNetlist() keeps no more than the probe node of a rectifier. Its reference,
        // resistance, time and floor are needed too, so the same member is read again in full.
        spec.sendRectifier = parseRectifierProbe (member (member (delay, "send"), "rectifier"));
        spec.postRectifier = parseRectifierProbe (member (member (delay, "post"), "rectifier"));
        const auto& bbd = member (delay, "bbd");
        takeInt (bbd, "stages", spec.bbd.stages);
        takeNumber (bbd, "swing", spec.bbd.swing);
        takeNumber (bbd, "gain", spec.bbd.gain);
        readClock (member (delay, "clock"), spec.clock);
        r.delay = std::move (spec);
    }

    // Detector and voice are two separate netlists, and an unknown component in either of them
    // refuses the whole record.
    if (const auto& divider = member (json, "divider"); divider.getDynamicObject() != nullptr)
    {
        DividerBlockSpec spec;
        if (const auto error = parseNetlist (member (divider, "detector"), spec.detector); error.isNotEmpty())
            return invalid (error);
        if (const auto error = parseNetlist (member (divider, "voice"), spec.voice); error.isNotEmpty())
            return invalid (error);
        takeNumber (divider, "logicVolts", spec.logicVolts);
        takeNumber (divider, "threshold", spec.threshold);
        r.divider = std::move (spec);
    }
    return r;
}

std::vector<juce::String> circuitIndexIds (const juce::String& folder)
{
    // The order of the index is kept and becomes the order of the catalogue. A missing or invalid
    // index gives an empty list.
    std::vector<juce::String> ids;
    const auto index = embeddedJson (folder + "_index_json");
    if (const auto* list = index.getArray())
        for (const auto& id : *list)
            ids.push_back (id.toString());
    return ids;
}

std::vector<CircuitRecord> loadCircuitRecords (const juce::String& folder)
{
    std::vector<CircuitRecord> records;
    for (const auto& id : circuitIndexIds (folder))
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (recordResourceName (folder, id).toRawUTF8(), size);
        // An id without a resource is passed over, as is one whose record does not parse, so one
        // bad record does not cost the others.
        if (data == nullptr)
            continue;
        auto record = parseCircuitRecord (juce::String::fromUTF8 (data, size));
        if (record)
            records.push_back (std::move (record).value());
    }
    return records;
}

namespace
{
// Records and missing ids are kept together so that both come from the same load.
struct CircuitCatalogueContent
{
    std::vector<CircuitRecord> records;
    std::vector<juce::String> missing; // index ids without a shipped record
};

CircuitCatalogueContent loadCircuitCatalogue()
{
    CircuitCatalogueContent content;
    content.records = loadCircuitRecords ("circuits");
    // The comparison uses the id inside the record, not its resource name. An id is therefore also
    // reported when its record failed to parse or carries a different id.
    for (const auto& id : circuitIndexIds ("circuits"))
        if (std::none_of (content.records.begin(), content.records.end(), [&] (const CircuitRecord& r) { return r.id == id; }))
            content.missing.push_back (id);
    return content;
}

LanguageFollowingCache<CircuitCatalogueContent>& circuitCache()
{
    // Created on first use and shared by the functions below, which pass it the same loader.
    static LanguageFollowingCache<CircuitCatalogueContent> cache;
    return cache;
}
} // namespace

std::vector<CircuitRecord> circuitCatalogue()
{
    // Hands out a copy, so callers may alter or move from it without touching the cache.
    return circuitCache().get (loadCircuitCatalogue).records;
}

std::vector<juce::String> missingCircuitRecords()
{
    return circuitCache().get (loadCircuitCatalogue).missing;
}

int circuitCatalogueLoadCount()
{
    return circuitCache().loadCount();
}

// Places a pickup and the guitar's volume pot before the record's input. The new parts go to the
// end, so the positions that initial values and part labels refer to do not shift. The record
// itself is not changed.
CircuitNetlist netlistWithGuitar (const CircuitRecord& record)
{
    auto net = record.netlist;
    const int32_t n = net.nodes;
    // The new nodes take the next free numbers. With 10 nodes (0 to 9) the count becomes 13: the
    // source drives node 10, the resistor leads to 11, the inductor to 12, and the pot lies
    // between 12 and node 0.
    net.nodes = n + 3;

    auto element = [] (int32_t kind, int32_t a, int32_t b, double value) {
        CircuitElement e;
        e.kind = kind;
        e.a = a;
        e.b = b;
        e.value = value;
        return e;
    };
    net.elements.push_back (element (kindInput, n, 0, 0.0));
    net.elements.push_back (element (kindResistor, n, n + 1, 6000.0));
    net.elements.push_back (element (kindInductor, n + 1, n + 2, 2.5));
    auto volume = element (kindPot, n + 2, 0, 250000.0);
    // The third terminal of the pot feeds the circuit's input, so the pedal loads the pickup
    // through the pot instead of seeing an ideal source.
    volume.c = record.input;
    // Slot 5 of knobValues() is the guitar volume. At its default of 10 the pot receives 1.0.
    volume.control = 5;
    volume.taper = taperAudio;
    net.elements.push_back (volume);
    return net;
}

} // namespace quarn::ampsim
