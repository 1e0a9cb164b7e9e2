/*
 * Turns an amplifier model or a pedal module into a FaceDescription, plain data naming the face
 * picture and placing each control on it in face units. The amplifier path reads the model's flags
 * and lays out one row directly. The pedal path works in two stages: it first gathers candidates
 * from the device's panel, checking each against the parameter state, then passes them to a
 * placement step that does only geometry and needs neither library nor parameters. Nothing is kept
 * between calls.
 */
#include "ampsim/ui/DeviceFaces.h"

#include "ampsim/artwork/AssetLibrary.h"
#include "ampsim/stomps/CustomPedalModule.h"

#include <algorithm>

namespace quarn::ampsim
{
namespace
{
using plugins::ui::AssetLibrary;
using plugins::ui::FaceControl;
using plugins::ui::FaceDescription;

juce::String idOf (const juce::String& deviceId, const char* name) { return deviceId + "." + name; }

// The LED and the footswitch share this so that both follow the same bypass parameter. Inverted
// makes an indicator light while the parameter is below 0.5, that is, while the device is not
// bypassed.
FaceControl bypassControl (const juce::String& deviceId, int kind, float x, float y, float size, const char* asset)
{
    FaceControl c;
    c.kind = kind;
    c.parameterId = idOf (deviceId, "bypass");
    c.x = x;
    c.y = y;
    c.size = size;
    c.asset = asset;
    c.showLabel = true;
    c.inverted = true;
    return c;
}
} // namespace

FaceDescription ampFace (const AmpModel& model, const ModuleInfo& device)
{
    FaceDescription face;
    face.assetId = "amp-face/" + model.id;
    face.title = model.name;
    face.custom = model.id == "custom";
    face.namePlate = { 30.0f, 110.0f, 260.0f, 80.0f };
    face.labelColour = model.labelColour.getARGB();

    // The returned pointer goes into the controls vector, and the next add may reallocate it, so
    // use it before adding anything else. The channel selector below fills its positions at once
    // for that reason.
    auto add = [&] (int kind, const char* name)
    {
        FaceControl c;
        c.kind = kind;
        c.parameterId = idOf (device.id, name);
        c.size = kind == FaceControl::knob ? 80.0f : 24.0f;
        c.asset = kind == FaceControl::knob ? model.faceKnob : model.faceSwitch;
        c.showLabel = true;
        face.controls.push_back (c);
        return &face.controls.back();
    };

    // A model with a single channel has nothing to select, so it gets no channel control and the
    // row is shared among fewer controls.
    if (model.channels.size() > 1)
    {
        auto* channel = add (FaceControl::selector, "channel");
        for (const auto& ch : model.channels)
            channel->positions.add (TRANS (ch.name));
    }
    add (FaceControl::knob, "gain");
    if (std::any_of (model.channels.begin(), model.channels.end(), [] (const auto& ch) { return ch.brightSwitchable; }))
        add (FaceControl::toggle, "bright");

    const auto& has = model.controls;
    const std::pair<bool, const char*> knobs[] = { { has.bass, "bass" },         { has.mid, "mid" },
                                                   { has.treble, "treble" },     { has.presence, "presence" },
                                                   { has.resonance, "resonance" }, { has.master, "master" } };
    for (const auto& [shown, name] : knobs)
        if (shown)
            add (FaceControl::knob, name);
    if (has.rectifier)
        add (FaceControl::selector, "rectifier");

    // Each control sits in the middle of an equal share of the 850 units from x 300 to 1150. Five
    // controls give a pitch of 170 and centres at 385, 555, 725, 895 and 1065. Gain is added
    // unconditionally, so the divisor is at least one.
    const float pitch = 850.0f / (float) face.controls.size();
    for (size_t i = 0; i < face.controls.size(); ++i)
    {
        face.controls[i].x = 300.0f + ((float) i + 0.5f) * pitch;
        face.controls[i].y = 170.0f;
    }

    // The lamp is added after the spacing loop so that it takes no share of the row and keeps its
    // own x. It carries no parameter id, and an indicator without a parameter stays lit.
    FaceControl lamp;
    lamp.kind = FaceControl::lamp;
    lamp.x = 1170.0f;
    lamp.y = 170.0f;
    lamp.size = 32.0f;
    lamp.asset = model.faceLamp;
    face.controls.push_back (lamp);
    return face;
}

void placePedalControls (FaceDescription& face, const std::vector<PedalFaceCandidate>& candidates, float w,
                         bool treadleFace, const juce::String& deviceId)
{
    face.controls.clear();
    face.namePlate = { 10.0f, 175.0f, w - 20.0f, 50.0f };

    // Only the first candidate drives the treadle; the others are not shown. A treadle face
    // without candidates falls through to the ordinary layout and so still gets a footswitch.
    if (treadleFace && ! candidates.empty())
    {
        FaceControl treadle;
        treadle.kind = FaceControl::treadle;
        treadle.parameterId = candidates.front().parameterId;
        treadle.area = { 20.0f, 40.0f, w - 40.0f, 300.0f };
        treadle.showLabel = true;
        face.controls.push_back (treadle);
        face.controls.push_back (bypassControl (deviceId, FaceControl::led, w - 24.0f, 24.0f, 16.0f, "led/red"));
        face.namePlate = { 10.0f, 345.0f, w - 20.0f, 30.0f };
        return;
    }

    // Candidates beyond two full rows are dropped in panel order: a 200 wide face shows at most
    // six, one wider than 250 at most eight.
    const int perRow = w > 250.0f ? 4 : 3;
    const int n = std::min ((int) candidates.size(), 2 * perRow);
    const bool twoRows = n > perRow;
    for (int i = 0; i < n; ++i)
    {
        const auto& candidate = candidates[(size_t) i];
        const int row = i / perRow, column = i % perRow;
        // Each row is spread by its own count, so a short second row is centred. Five candidates
        // at width 200 give x 40, 100 and 160 in the first row (pitch 60), then 55 and 145 in the
        // second (pitch 90).
        const int inRow = std::min (n - row * perRow, perRow);
        const float pitch = (w - 20.0f) / (float) inRow;

        FaceControl c;
        c.kind = candidate.selector ? FaceControl::selector : FaceControl::knob;
        c.parameterId = candidate.parameterId;
        c.x = 10.0f + ((float) column + 0.5f) * pitch;
        c.y = twoRows ? (row == 0 ? 48.0f : 116.0f) : 80.0f;
        c.size = candidate.selector ? 20.0f : (twoRows ? 46.0f : 60.0f);
        c.asset = candidate.selector ? "switch/toggle-chrome" : "knob/davies-black";
        c.label = candidate.label;
        c.showLabel = true;
        face.controls.push_back (c);
    }
    face.controls.push_back (bypassControl (deviceId, FaceControl::led, w / 2.0f, 258.0f, 16.0f, "led/red"));
    face.controls.push_back (bypassControl (deviceId, FaceControl::footswitch, w / 2.0f, 300.0f, 56.0f, "footswitch/chrome"));
}

FaceDescription pedalFace (const AssetLibrary& library, Module& device,
                           const juce::AudioProcessorValueTreeState& parameters)
{
    const auto& info = device.info();
    FaceDescription face;
    face.assetId = device.faceAsset();
    if (face.assetId.isEmpty())
        face.assetId = "pedal-face/" + info.typeId();

    const auto* customPedal = dynamic_cast<const CustomPedalModule*> (&device);
    juce::StringArray knobLabels;
    // The template replaces the asset id chosen above, so this has to run before the library
    // lookup, which must check the face that will really be shown.
    if (customPedal != nullptr)
    {
        const auto& program = customPedal->program();
        face.assetId = program.templateId;
        face.custom = true;
        face.tint = juce::Colour (program.colour).withAlpha (0.35f).getARGB();
        for (const auto& knob : program.knobs)
            knobLabels.add (knob.label);
    }

    const auto kind = library.kindOf (face.assetId);
    if (! library.contains (face.assetId) || ! kind.has_value())
        return {};

    face.title = customPedal != nullptr && customPedal->program().name.isNotEmpty() ? customPedal->program().name
                                                                                   : info.name;

    std::vector<PedalFaceCandidate> candidates;
    for (const auto& section : device.describe().sections)
        for (const auto& control : section.controls)
        {
            // The break leaves only the current section. Later sections stop at their first
            // control too, because the candidate count never shrinks. It also keeps the label
            // index below in range.
            if (customPedal != nullptr && (int) candidates.size() >= knobLabels.size())
                break;
            auto* parameter = control.id.isNotEmpty() ? parameters.getParameter (control.id) : nullptr;
            // Controls without a parameter and on/off parameters are passed over; a candidate can
            // only become a knob or a selector.
            if (parameter == nullptr || dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
                continue;
            PedalFaceCandidate candidate { control.id, control.label,
                                           dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr };
            // The index is the number of candidates accepted so far, so a skipped control uses up
            // no label: if the panel starts with a switch, the first knob after it still gets
            // label 0.
            if (customPedal != nullptr)
                candidate.label = knobLabels[(int) candidates.size()];
            candidates.push_back (std::move (candidate));
        }

    placePedalControls (face, candidates, (float) kind->width, kind->name == "pedal-face-treadle", info.id);
    return face;
}

} // namespace quarn::ampsim
