/*
 * Turns embedded JSON amp records into AmpModel values and keeps the resulting list for the
 * process. An index resource names the records; each one is parsed from the top level down through
 * channels, stages and power amp, and one that fails is left out. Small readers overwrite a field
 * only when the key holds a value of the right type, so the defaults of the model structs stand
 * for whatever a record omits. Parsed records contain translated channel names, which is why the
 * list sits in a cache that follows the language.
 */
#include "ampsim/amps/AmpCatalogue.h"

#include "ampsim/LanguageFollowingCache.h"

#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/amps/TriodeStage.h"
#include "plugins/Format.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::ampsim
{

namespace
{
// Booleans and numeric texts do not count as numbers, so true is not read as 1 and "12" is
// ignored.
bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

// Unlike child, this tells a key that is present with a null value from one that is absent; the
// inheritance between amp and channel depends on it.
bool hasKey (const juce::var& object, const char* key)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

// Gives void for a missing key and for a parent that is no object, so lookups in optional nested
// objects can be chained without checks.
juce::var child (const juce::var& object, const char* key)
{
    return object.getDynamicObject() != nullptr ? object.getProperty (key, juce::var()) : juce::var();
}

// Leaves the field as it was when the key is missing, is no number or is not finite; callers
// therefore put the default in the field first.
void readNumber (const juce::var& object, const char* key, double& field)
{
    const auto v = child (object, key);
    if (! isNumber (v))
        return;
    const auto value = static_cast<double> (v);
    if (std::isfinite (value))
        field = value;
}

double numberOr (const juce::var& object, const char* key, double fallback)
{
    // The by-value parameter doubles as the field, so it comes back unchanged when there is
    // nothing to read.
    readNumber (object, key, fallback);
    return fallback;
}

// Integers are truncated toward zero; numbers beyond the int range are clamped first,
// because converting them directly is undefined.
void readInt (const juce::var& object, const char* key, int& field)
{
    const auto v = child (object, key);
    if (v.isInt())
    {
        field = static_cast<int> (v);
        return;
    }
    if (! isNumber (v))
        return;

    const double value = v.isInt64() ? static_cast<double> (static_cast<juce::int64> (v)) : static_cast<double> (v);
    // NaN has no place in the clamp below and cannot be converted to int; an infinity may pass,
    // since the clamp brings it to the nearest limit.
    if (std::isnan (value))
        return;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    // For example 2.9 becomes 2, -2.9 becomes -2 and 1e12 becomes 2147483647.
    field = static_cast<int> (std::clamp (std::trunc (value), lowest, highest));
}

int intOr (const juce::var& object, const char* key, int fallback)
{
    readInt (object, key, fallback);
    return fallback;
}

void readBool (const juce::var& object, const char* key, bool& field)
{
    const auto v = child (object, key);
    if (v.isBool())
        field = static_cast<bool> (v);
}

void readText (const juce::var& object, const char* key, juce::String& field)
{
    const auto v = child (object, key);
    if (v.isString())
        field = v.toString();
}

juce::String textOr (const juce::var& object, const char* key, const juce::String& fallback)
{
    auto text = fallback;
    readText (object, key, text);
    return text;
}

// Unknown texts mean audio here, while the elements of a tone network fall back to linear.
Taper taperOf (const juce::String& text) { return text == "linear" ? Taper::linear : Taper::audio; }

// Collects the hex digits and skips other characters, so a leading # does no harm. Each digit
// shifts the value by four bits, so only the last eight count. Alpha has to be written out:
// "ffffff" gives 0x00ffffff, which is fully transparent.
juce::uint32 argbOf (const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit >= 0)
            value = (value << 4) | static_cast<juce::uint32> (digit);
    }
    return value;
}

InputNetwork parseInputNetwork (const juce::var& object, InputNetwork network)
{
    readNumber (object, "seriesOhms", network.seriesOhms);
    readNumber (object, "seriesBypassFarads", network.seriesBypassFarads);
    readNumber (object, "shuntOhms", network.shuntOhms);
    readNumber (object, "shuntBypassFarads", network.shuntBypassFarads);
    return network;
}

// More tubes per side than any output stage has would only make the tables slow to build
// and the spread list huge.
constexpr int mostTubesPerSide = 16;

// Gives a whole double the same seed as the equal integer would have: -1.0 becomes
// 18446744073709551615, just like the integer -1. The range checks come first because converting a
// double outside the target type's range is undefined.
std::uint64_t seedOfDouble (double value)
{
    if (! std::isfinite (value))
        return 1;
    value = std::trunc (value);
    constexpr double twoTo63 = 9223372036854775808.0;
    constexpr double twoTo64 = 18446744073709551616.0;
    if (value >= twoTo64)
        return std::numeric_limits<std::uint64_t>::max();
    // Values from 2^63 up do not fit a signed 64-bit integer, so they go straight to the unsigned
    // type; negative ones must take the signed route below to wrap.
    if (value >= twoTo63)
        return static_cast<std::uint64_t> (value);
    if (value < -twoTo63)
        value = -twoTo63;
    return static_cast<std::uint64_t> (static_cast<std::int64_t> (value));
}
} // namespace

// What is not a number gives seed 1, as does a double that is not finite.
std::uint64_t toleranceSeedFromNumber (const juce::var& number)
{
    if (number.isInt() || number.isInt64())
        return static_cast<std::uint64_t> (static_cast<juce::int64> (number));
    if (number.isDouble())
        return seedOfDouble (static_cast<double> (number));
    return 1;
}

// Lays the values present in the JSON over those passed in, so a partial tone stack such as one
// with only "r1" keeps the other six.
ToneStackValues parseToneStackValues (const juce::var& toneStack, ToneStackValues values)
{
    readNumber (toneStack, "r1", values.r1);
    readNumber (toneStack, "r2", values.r2);
    readNumber (toneStack, "r3", values.r3);
    readNumber (toneStack, "r4", values.r4);
    readNumber (toneStack, "c1", values.c1);
    readNumber (toneStack, "c2", values.c2);
    readNumber (toneStack, "c3", values.c3);
    return values;
}

// A missing or empty element list gives no network at all rather than an empty one.
std::optional<ToneNetwork> parseToneNetwork (const juce::var& toneNetwork)
{
    const auto elements = child (toneNetwork, "elements");
    const auto* list = elements.getArray();
    if (list == nullptr || list->isEmpty())
        return std::nullopt;

    ToneNetwork network;
    network.nodes = intOr (toneNetwork, "nodes", 2);
    network.input = intOr (toneNetwork, "input", 1);
    network.output = intOr (toneNetwork, "output", 1);

    for (const auto& item : *list)
    {
        NetworkElement e;
        const auto kind = textOr (item, "kind", "R");
        // An unknown or missing kind becomes a resistor, and an unknown control below becomes
        // none; neither rejects the record.
        e.kind = kind == "C" ? NetworkElement::capacitor
               : kind == "pot" ? NetworkElement::pot
               : kind == "var" ? NetworkElement::variableResistor
                               : NetworkElement::resistor;
        e.from = intOr (item, "from", 0);
        e.to = intOr (item, "to", 0);
        e.wiper = intOr (item, "wiper", 0);
        e.value = numberOr (item, "value", 0.0);
        const auto control = textOr (item, "control", {});
        e.control = control == "bass" ? NetworkElement::bass
                  : control == "mid" ? NetworkElement::mid
                  : control == "treble" ? NetworkElement::treble
                                        : NetworkElement::none;
        e.taper = textOr (item, "taper", {}) == "audio" ? Taper::audio : Taper::linear;
        network.elements.push_back (e);
    }
    return network;
}

AmpModel::Stage parseAmpStage (const juce::var& object)
{
    AmpModel::Stage s;
    s.tube = preampTubeConstants (textOr (object, "tube", "12AX7"));
    readNumber (object, "inputGain", s.inputGain);
    readNumber (object, "supplyVolts", s.supplyVolts);
    readNumber (object, "plateResistorOhms", s.plateResistorOhms);
    readNumber (object, "cathodeResistorOhms", s.cathodeResistorOhms);
    readBool (object, "cathodeBypassed", s.cathodeBypassed);
    readNumber (object, "cathodeBypassHz", s.cathodeBypassHz);
    readNumber (object, "cathodeBypassFarads", s.cathodeBypassFarads);
    readNumber (object, "couplingHz", s.couplingHz);
    readNumber (object, "millerHz", s.millerHz);
    readNumber (object, "gridConductionVolts", s.gridConductionVolts);
    readNumber (object, "biasShiftAmount", s.biasShiftAmount);
    readNumber (object, "biasShiftReleaseMs", s.biasShiftReleaseMs);
    readNumber (object, "gridStopperOhms", s.gridStopperOhms);
    readNumber (object, "sourceOhms", s.sourceOhms);
    readNumber (object, "followerHeadroomVolts", s.followerHeadroomVolts);
    readNumber (object, "plateBypassFarads", s.plateBypassFarads);
    readNumber (object, "referencePlateVolts", s.referencePlateVolts);
    readNumber (object, "screenResistorOhms", s.screenResistorOhms);

    // Without a "network" object this is void, and both the network and intoGainPot keep their
    // defaults.
    const auto network = child (object, "network");
    s.network = parseInputNetwork (network, s.network);
    readBool (network, "intoGainPot", s.intoGainPot);
    return s;
}

// The model serves only to name the amp in the error text, so its id must be filled before this is
// called.
Result<AmpModel::Channel> parseAmpChannel (const juce::var& object, const juce::String& defaultName, const AmpModel& model)
{
    AmpModel::Channel ch;
    ch.name = textOr (object, "name", defaultName);
    readInt (object, "gainAfterStage", ch.gainAfterStage);
    readNumber (object, "brightShelfDb", ch.brightShelfDb);
    readBool (object, "brightSwitchable", ch.brightSwitchable);
    readNumber (object, "brightFarads", ch.brightFarads);
    readNumber (object, "brightShuntOhms", ch.brightShuntOhms);
    readNumber (object, "tightHz", ch.tightHz);
    const double curve = numberOr (object, "gainCurve", 0.0);
    // Zero, negative or missing leaves the channel's default curve; a positive value is limited,
    // so 0.1 becomes 0.2.
    if (curve > 0.0)
        ch.gainCurve = std::clamp (curve, 0.2, 5.0);
    readBool (object, "hasToneStack", ch.hasToneStack);
    readNumber (object, "presenceMaxDb", ch.presenceMaxDb);
    readNumber (object, "outputTrimDb", ch.outputTrimDb);
    readNumber (object, "feedbackDb", ch.feedbackDb);
    readInt (object, "toneStackAfterStage", ch.toneStackAfterStage);

    // The pointer stays valid after the temporary var is gone, because the record still holds the
    // same reference-counted array.
    if (const auto* stages = child (object, "stages").getArray())
        for (const auto& stage : *stages)
            ch.stages.push_back (parseAmpStage (stage));

    // Must come before the clamps below: with no stages, last would be -1 and the range 0 to last
    // would be invalid.
    if (ch.stages.empty())
        return makeError (ErrorCode::invalidInput,
                          formatPlaceholders (TRANS ("Channel {channel} of {model} has no stages"),
                                              { { "channel", ch.name }, { "model", model.id } }));

    const int last = static_cast<int> (ch.stages.size()) - 1;
    // Stage indices count from 0. With three stages last is 2, so a gainAfterStage of 5 becomes 2;
    // the other two positions may also stay at -1, which matches no stage.
    ch.gainAfterStage = std::clamp (ch.gainAfterStage, 0, last);
    ch.secondGainAfterStage = std::clamp (intOr (object, "secondGainAfterStage", -1), -1, last);
    ch.toneStackAfterStage = std::clamp (ch.toneStackAfterStage, -1, last);
    ch.toneStack = parseToneStackValues (child (object, "toneStack"), ch.toneStack);
    ch.toneNetwork = parseToneNetwork (child (object, "toneNetwork"));
    return ch;
}

// Reads the amp's own values first, then the channels, then the power amp, where later defaults
// build on values read earlier. The first error ends the parse, so a caller never gets a
// half-filled model.
Result<AmpModel> parseAmpRecord (const juce::var& record)
{
    if (record.getDynamicObject() == nullptr) // arrays count as objects to juce::var
        return makeError (ErrorCode::invalidInput, TRANS ("Amp record is not a JSON object"));

    AmpModel m;
    readText (record, "id", m.id);
    readText (record, "name", m.name);
    readText (record, "description", m.description);
    readNumber (record, "inputVolts", m.inputVolts);
    readNumber (record, "masterFixed", m.masterFixed);
    readNumber (record, "outputTrimDb", m.outputTrimDb);
    readNumber (record, "minimumInnerRateHz", m.minimumInnerRateHz);
    readNumber (record, "gainPotOhms", m.gainPotOhms);

    const auto origin = textOr (record, "origin", "schematic");
    m.origin = origin == "inspired" ? AmpModel::Origin::inspired
             : origin == "original" ? AmpModel::Origin::original
                                    : AmpModel::Origin::schematic;
    m.gainTaper = taperOf (textOr (record, "gainTaper", "audio"));
    m.gainCurve = std::clamp (numberOr (record, "gainCurve", 1.0), 0.2, 5.0);
    m.masterTaper = taperOf (textOr (record, "masterTaper", "audio"));
    m.masterRange = std::clamp (numberOr (record, "masterRange", 1.0), 0.05, 1.0);

    // Checked before the channels are parsed, since their error text names the amp by its id.
    if (m.id.isEmpty() || m.name.isEmpty())
        return makeError (ErrorCode::invalidInput, TRANS ("Amp record needs an id and a name"));

    const auto face = child (record, "face");
    readText (face, "knob", m.faceKnob);
    readText (face, "lamp", m.faceLamp);
    readText (face, "switch", m.faceSwitch);
    m.labelColour = juce::Colour (argbOf (textOr (face, "labelColour", "ffe8e8ea")));

    const auto controls = child (record, "controls");
    readBool (controls, "bass", m.controls.bass);
    readBool (controls, "mid", m.controls.mid);
    readBool (controls, "treble", m.controls.treble);
    readBool (controls, "presence", m.controls.presence);
    readBool (controls, "resonance", m.controls.resonance);
    readBool (controls, "master", m.controls.master);
    readBool (controls, "rectifier", m.controls.rectifier);

    const auto channels = child (record, "channels");
    const auto* channelList = channels.getArray();
    if (channelList != nullptr && ! channelList->isEmpty())
    {
        // The top-level tone parts are the fallback for channels that do not bring their own.
        const auto topToneStack = child (record, "toneStack");
        const auto topNetwork = parseToneNetwork (child (record, "toneNetwork"));
        for (int k = 0; k < channelList->size(); ++k)
        {
            const auto& element = channelList->getReference (k);
            auto parsed = parseAmpChannel (element, formatPlaceholders (TRANS ("Channel {number}"), { { "number", juce::String (k + 1) } }), m);
            if (! parsed)
                return parsed.takeError();

            auto ch = std::move (parsed).value();
            // A channel with its own "toneStack" takes neither part from the top level, so a
            // shared network cannot join its stack. One with only a "toneNetwork" keeps that
            // network and still takes the shared stack values. Presence of the key decides, so an
            // empty "toneNetwork" opts out of the shared one.
            const bool ownToneStack = hasKey (element, "toneStack");
            if (! ownToneStack)
                ch.toneStack = parseToneStackValues (topToneStack, ch.toneStack);
            if (! ownToneStack && ! hasKey (element, "toneNetwork"))
                ch.toneNetwork = topNetwork;
            m.channels.push_back (std::move (ch));
        }
    }
    else
    {
        // The top level's "name" is the amp's; the only channel keeps its default name.
        juce::DynamicObject::Ptr topLevel (new juce::DynamicObject (*record.getDynamicObject()));
        // Removed from a copy, so the caller's record keeps its name. The channel parser then
        // finds stages and tone parts directly at the top level, and no fallback step is needed.
        topLevel->removeProperty ("name");
        auto parsed = parseAmpChannel (juce::var (topLevel.get()), TRANS ("Channel 1"), m);
        if (! parsed)
            return parsed.takeError();
        m.channels.push_back (std::move (parsed).value());
    }

    auto& pa = m.powerAmp;
    const auto power = child (record, "powerAmp");
    // Stands only when the record has no phase inverter; otherwise the gain computed from that
    // design replaces it.
    readNumber (power, "driverGain", pa.driverGain);
    if (const auto* drivers = child (power, "driverStages").getArray())
        for (const auto& stage : *drivers)
            m.driverStages.push_back (parseAmpStage (stage));

    const auto inverter = child (power, "phaseInverter");
    if (inverter.getDynamicObject() != nullptr)
    {
        auto& d = pa.inverter;
        d = {};
        readNumber (inverter, "supplyVolts", d.supplyVolts);
        readNumber (inverter, "plateResistorOhms", d.plateResistorOhms);
        readNumber (inverter, "otherPlateResistorOhms", d.otherPlateResistorOhms);
        readNumber (inverter, "cathodeResistorOhms", d.cathodeResistorOhms);
        readNumber (inverter, "tailResistorOhms", d.tailResistorOhms);
        readNumber (inverter, "loadOhms", d.loadOhms);
        d.tube = preampTubeConstants (textOr (inverter, "tube", "12AX7"));
        // Needs the complete design, so it follows all the reads above. The driver gain is the
        // mean of the two sides: gains of 20 and 24 give 22.
        const auto point = longTailedPairOperatingPoint (d, d.tube);
        pa.driverGain = 0.5 * (point.gainA + point.gainB);
        pa.hasInverterDesign = true;
        m.inverterNetwork = parseInputNetwork (child (inverter, "inputNetwork"), m.inverterNetwork);
    }

    // Read before the tube section, which uses this voltage when the record gives no plateVolts.
    readNumber (power, "supplyVolts", pa.supplyVolts);
    readNumber (power, "fullSwingVolts", pa.fullSwingVolts);
    readNumber (power, "crossoverVolts", pa.crossoverVolts);
    readNumber (power, "sagAmount", pa.sagAmount);
    readNumber (power, "sagAttackMs", pa.sagAttackMs);
    readNumber (power, "sagReleaseMs", pa.sagReleaseMs);
    readNumber (power, "presenceHz", pa.presenceHz);
    readNumber (power, "presenceMaxDb", pa.presenceMaxDb);
    readNumber (power, "resonanceHz", pa.resonanceHz);
    readNumber (power, "resonanceMaxDb", pa.resonanceMaxDb);
    readNumber (power, "transformerLowHz", pa.transformerLowHz);
    readNumber (power, "transformerHighHz", pa.transformerHighHz);
    readNumber (power, "feedbackDb", pa.feedbackDb);
    m.rectifier = textOr (child (power, "supply"), "rectifier", {});

    const auto tubeName = textOr (power, "tube", {});
    if (tubeName.isNotEmpty())
    {
        const auto& type = powerTubeSpec (tubeName);
        auto& t = pa.tubes;
        // Keeps the name of the entry found, not the text of the record.
        m.powerTube = type.name;
        pa.hasPowerTube = true;
        t.mu = type.mu;
        t.ex = type.ex;
        t.kg1 = type.kg1;
        t.kg2 = type.kg2;
        t.kp = type.kp;
        t.kvb = type.kvb;

        t.topology = textOr (power, "topology", "push-pull") == "single-ended" ? 1 : 0;
        t.tubesPerSide = std::min (intOr (power, "tubesPerSide", 1), mostTubesPerSide);
        // The defaults form a chain: the plate voltage falls back to the supply, the screen
        // voltage to the plate.
        t.plateVolts = numberOr (power, "plateVolts", pa.supplyVolts);
        t.screenVolts = numberOr (power, "screenVolts", t.plateVolts);
        t.biasVolts = numberOr (power, "biasVolts", 0.0);
        // A positive bias voltage takes precedence and leaves the idle current at 0. Otherwise the
        // record's milliamps become amps, so 35 gives 0.035; the type's own figure is scaled up
        // first to share that conversion.
        t.idleAmps = t.biasVolts > 0.0 ? 0.0 : numberOr (power, "idleMilliamps", type.idleAmps * 1000.0) * 0.001;
        t.biasMode = textOr (power, "biasMode", "fixed") == "cathode" ? 1 : 0;
        // The tube count is limited only from above, so this keeps the divisions below away from
        // zero and negative counts.
        const int perSide = std::max (1, t.tubesPerSide);
        t.plateLoadOhms = numberOr (power, "plateLoadOhms", type.plateLoadOhms / perSide);

        // Tubes in parallel divide the plate resistance, and the two sides of a push-pull stage
        // add up. With 40000 ohms per tube and two per side that is 20000 times 2, or 40000; into
        // a 4000 ohm load the ratio is 10. The floor of 100 ohms keeps a zero or negative load out
        // of the division.
        double sourceOhms = type.plateResistanceOhms / perSide;
        if (t.topology == 0)
            sourceOhms *= 2.0;
        m.outputImpedanceRatio = sourceOhms / std::max (100.0, t.plateLoadOhms);

        // Fills in a typical design when the record describes none, with a supply that follows the
        // plate voltage: 450 V gives 360 V. The driver gain read earlier is not recomputed here.
        if (! pa.hasInverterDesign)
        {
            auto& d = pa.inverter;
            d.supplyVolts = 0.8 * t.plateVolts;
            d.plateResistorOhms = 82000.0;
            d.otherPlateResistorOhms = 100000.0;
            d.cathodeResistorOhms = 470.0;
            d.tailResistorOhms = 10000.0;
            d.loadOhms = 220000.0;
            d.tube = preampTubeConstants ("12AX7");
            pa.hasInverterDesign = true;
        }

        // Two tubes per side make four in push-pull and two in a single-ended stage.
        const int count = t.tubesPerSide * (t.topology == 0 ? 2 : 1);
        const auto* tubes = child (power, "tubes").getArray();
        // The listed tubes are used only when there is exactly one entry per tube; a list of
        // another length is ignored as a whole and the matching text decides.
        if (tubes != nullptr && count > 0 && tubes->size() == count)
        {
            t.spread.clear();
            for (const auto& entry : *tubes)
            {
                TubeSpread s;
                readNumber (entry, "currentScale", s.currentScale);
                readNumber (entry, "biasOffsetVolts", s.biasOffsetVolts);
                readNumber (entry, "muScale", s.muScale);
                t.spread.push_back (s);
            }
        }
        else
        {
            const auto matching = textOr (power, "matching", "ideal");
            if (matching != "ideal")
            {
                // Any text other than "ideal", "matched" and "unmatched" selects the middle class
                // 1.
                const int matchingClass = matching == "matched" ? 0 : matching == "unmatched" ? 2 : 1;
                const auto seedValue = child (power, "toleranceSeed");
                // Without a numeric seed the fixed 1 is used, so the seed does not vary from one
                // load to the next.
                const std::uint64_t seed = isNumber (seedValue) ? toleranceSeedFromNumber (seedValue) : 1;
                t.spread = makeTubeSpread (seed, count, matchingClass);
            }
        }
    }

    return m;
}

namespace
{
// The parsed JSON of a resource text; void when the text is not valid JSON.
juce::var parseJsonText (const char* data, int size)
{
    juce::var value;
    if (juce::JSON::parse (juce::String::fromUTF8 (data, size), value).failed())
        return {};
    return value;
}
} // namespace

// The order of the index is the order of the catalogue. With no index, or one that is not an
// array, the result is empty.
std::vector<AmpModel> loadFactoryAmps()
{
    std::vector<AmpModel> amps;
    int size = 0;
    const char* data = BinaryData::getNamedResource ("amps_index_json", size);
    if (data == nullptr)
        return amps;

    const auto index = parseJsonText (data, size);
    const auto* ids = index.getArray();
    if (ids == nullptr)
        return amps;

    for (const auto& id : *ids)
    {
        // Resource names cannot contain hyphens, so an id "my-amp" is looked up as
        // "amps_my_amp_json".
        const auto resource = "amps_" + id.toString().replaceCharacter ('-', '_') + "_json";
        int recordSize = 0;
        const char* record = BinaryData::getNamedResource (resource.toRawUTF8(), recordSize);
        if (record == nullptr)
            continue;

        auto parsed = parseAmpRecord (parseJsonText (record, recordSize));
        // A record that fails to parse is dropped without a message, and the rest still load. Text
        // that is not valid JSON ends up here too, since its void value is refused as no object.
        if (parsed)
            amps.push_back (std::move (parsed).value());
    }
    return amps;
}

namespace
{
LanguageFollowingCache<std::vector<AmpModel>>& catalogueCache()
{
    // Created on first use, which C++ makes thread-safe, and shared by the catalogue and its load
    // counter.
    static LanguageFollowingCache<std::vector<AmpModel>> cache;
    return cache;
}
} // namespace

std::vector<AmpModel> ampCatalogue()
{
    // Hands out a copy, so a later rebuild does not touch a list in use. The loader runs while the
    // cache holds its lock and must not call back into the catalogue, or it would deadlock.
    return catalogueCache().get (loadFactoryAmps);
}

int ampCatalogueLoadCount()
{
    return catalogueCache().loadCount();
}

} // namespace quarn::ampsim
