#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>
#include <vector>

#include "plugins/Result.h"

namespace quarn::ampsim
{

/** (x, y) pairs: response curves in (Hz, dB), patterns in (Hz, share), positions in metres. */
using NumberPairs = std::vector<std::pair<double, double>>;

/** The value of a curve sorted by x at x: the end values outside its range,
    linear in y over the logarithm of x inside; 0 for an empty curve. */
double interpolateCurve (const NumberPairs& curve, double x) noexcept;

/** A speaker type: Thiele-Small figures and its on-axis response (Hz, dB SPL). */
struct SpeakerModel
{
    juce::String id;
    juce::String name;
    juce::String description;
    double coneRadius = 0.122;
    double dustCapRadius = 0.022;
    double coneDepth = 0.04;
    double decouplingHz = 1200.0;
    double resonanceHz = 75.0;
    double totalQ = 1.0;
    double vasLitres = 40.0;
    double reOhms = 6.7;
    double leHenry = 0.0005;
    double mechanicalQ = 5.0;
    NumberPairs response;
};

/** A microphone type: omnidirectional share of its first-order pattern by
    frequency (1 omni, 0.5 cardioid, 0 figure-8) and its on-axis response (Hz, dB). */
struct MicrophoneModel
{
    juce::String id;
    juce::String name;
    juce::String description;
    NumberPairs pattern { { 1000.0, 0.5 } };
    double proximity = 1.0;
    double diaphragmRadius = 0.01;
    NumberPairs response;
};

/** A cabinet: outside dimensions, back, lining and the speaker centres on the
    baffle (relative to its centre, x right, y up, metres). */
struct CabinetModel
{
    juce::String id;
    juce::String name;
    juce::String description;
    bool openBack = false;
    double width = 0.6;
    double height = 0.5;
    double depth = 0.28;
    double openFraction = 1.0;
    double damping = 0.5;
    NumberPairs speakers { { 0.0, 0.0 } };
    juce::String defaultSpeaker;
};

/** A room the cabinet stands in. Absorption per band at 125 Hz, 1 kHz and 8 kHz;
    walls includes the ceiling. cabinetX is measured from the left wall, cabinetZ
    from the wall behind the cabinet to its front. */
struct RoomPreset
{
    juce::String name;
    bool enabled = false;
    double width = 0.0;
    double height = 0.0;
    double depth = 0.0;
    std::array<double, 3> wallAbsorption {};
    std::array<double, 3> floorAbsorption {};
    double cabinetX = 0.0;
    double cabinetZ = 0.0;
};

/** The text of a resource by name, empty when there is none. */
using ResourceLookup = std::function<juce::String (const juce::String& resourceName)>;

/** The embedded resource of that name as UTF-8 text. */
juce::String embeddedResourceText (const juce::String& resourceName);

/** The catalogues from the embedded resources (or another lookup), in index
    order. They never fail: what cannot be read is left out. Message thread. */
std::vector<CabinetModel> loadCabinetModels (const ResourceLookup& lookup = embeddedResourceText);
std::vector<SpeakerModel> loadSpeakerModels (const ResourceLookup& lookup = embeddedResourceText);
std::vector<MicrophoneModel> loadMicrophoneModels (const ResourceLookup& lookup = embeddedResourceText);

Result<CabinetModel> parseCabinetModel (const juce::String& recordText);
Result<SpeakerModel> parseSpeakerModel (const juce::String& recordText);
Result<MicrophoneModel> parseMicrophoneModel (const juce::String& recordText);

/** The parsed JSON object, or invalidInput "Record needs an id and a name" when
    the text is not an object with a non-empty "id" and "name". */
Result<juce::var> readCatalogueRecord (const juce::String& recordText);

/** The two-number entries of a JSON array, sorted by their first number. */
NumberPairs readNumberPairs (const juce::var& value);

/** The fixed room table; index 0 is "No room". */
const std::vector<RoomPreset>& roomPresets();

} // namespace quarn::ampsim
