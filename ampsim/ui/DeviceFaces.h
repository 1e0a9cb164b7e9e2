#pragma once

#include <JuceHeader.h>

#include "ampsim/Module.h"
#include "ampsim/amps/AmpModel.h"
#include "plugins/ui/FaceDescription.h"

namespace quarn::plugins::ui
{
class AssetLibrary;
}

namespace quarn::ampsim
{

/** The face of an amplifier: its model's face picture and name, a row of controls
    between x 300 and 1150 (channel selector, gain, bright toggle, the model's tone
    controls, rectifier selector) and the pilot lamp. Parameter ids are the device id,
    a dot and the control name; they are not checked here. Message thread only. */
plugins::ui::FaceDescription ampFace (const AmpModel& model, const ModuleInfo& device);

/** The face of a pedal: its face asset (the custom pedal: its program's template,
    tint, name and knob labels), up to two rows of knobs and selectors taken from the
    device's panel, the bypass LED and the footswitch; a treadle face gets the treadle
    and the LED instead. An empty description when the library does not list the face.
    The parameter state is only used to look parameters up. Message thread only. */
plugins::ui::FaceDescription pedalFace (const plugins::ui::AssetLibrary& library, Module& device,
                                       const juce::AudioProcessorValueTreeState& parameters);

/** One control a pedal face may show: its parameter and caption, and whether it
    is a selector (a choice parameter) rather than a knob. */
struct PedalFaceCandidate
{
    juce::String parameterId;
    juce::String label;
    bool selector = false;
};

/** Places the candidates on a pedal face of the given width (the face's controls and
    name plate of the description are replaced): the treadle and the LED on a treadle
    face with candidates, else at most two rows of three (four above a width of 250),
    the LED and the footswitch, all on the device's bypass parameter. */
void placePedalControls (plugins::ui::FaceDescription& face, const std::vector<PedalFaceCandidate>& candidates,
                         float faceWidth, bool treadleFace, const juce::String& deviceId);

} // namespace quarn::ampsim
