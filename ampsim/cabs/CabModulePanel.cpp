/*
 * Builds the description of the cabinet's panel: sections of parameter controls, live text lines
 * and file buttons, with a draggable stage view on top. Parameter controls carry only a parameter
 * id, while text lines and buttons hold lambdas that call back into the module when they run.
 * Those lambdas capture the module by pointer, so a description and whatever is built from it must
 * not be used after the module is gone. A file picked in the dialog goes through
 * setImpulseResponseFile, and the text lines show the outcome the next time they are evaluated.
 */
#include "ampsim/cabs/CabModule.h"

#include "plugins/Format.h"
#include "plugins/ui/StageView.h"

namespace quarn::ampsim
{
namespace
{
using Control = plugins::ui::PanelDescription::Control;
using Section = plugins::ui::PanelDescription::Section;

// The control refers to its parameter by id alone, so it can be built before any parameter state
// is attached. An empty help text is the default for controls that explain themselves.
Control parameterControl (const juce::String& id, const juce::String& help = {})
{
    Control c;
    c.kind = plugins::ui::ControlKind::parameter;
    c.id = id;
    c.help = help;
    return c;
}

Control buttonControl (const juce::String& label, std::function<void()> action)
{
    Control c;
    c.kind = plugins::ui::ControlKind::button;
    c.label = label;
    c.onClick = std::move (action);
    return c;
}
} // namespace

// Microphones count from 0 in code and from 1 on screen: microphone 1 with an empty name gives
// "Mic 2: recipe", and with "room.wav" it gives "Mic 2: room.wav". The sentence is translated with
// its placeholders still in it, so a translation may reorder them.
juce::String CabModule::impulseResponseText (int microphone, const juce::String& fileName)
{
    const auto number = juce::String (microphone + 1);
    if (fileName.isEmpty())
        return formatPlaceholders (TRANS ("Mic {number}: recipe"), { { "number", number } });
    return formatPlaceholders (TRANS ("Mic {number}: {name}"), { { "number", number }, { "name", fileName } });
}

// Static, and handed the state and device id, so the view can be built without a module instance.
// The cabinet is a fixed object; the two microphones are tied to parameters.
std::unique_ptr<plugins::ui::StageView> CabModule::makeStageView (juce::AudioProcessorValueTreeState& parameterState,
                                                                  const juce::String& id)
{
    using plugins::ui::StageObject;
    auto view = std::make_unique<plugins::ui::StageView>();
    // Full parameter ids are the device id, a dot and the microphone's own key. getParameter
    // returns null for an id the state does not know, so the keys used below must match the ones
    // registered for the device.
    const auto parameter = [&] (int mic, const char* key)
    { return parameterState.getParameter (id + "." + microphoneParameterKey (mic, key)); };

    StageObject cab;
    cab.name = TRANS ("Cab");
    cab.kind = StageObject::cabinet;
    cab.colour = juce::Colour (0xFF5C5D64);
    cab.x = 0.5f;
    cab.y = 0.0f;
    view->addObject (std::move (cab));

    // One colour per microphone, indexed by the loop below; both must keep the same count.
    const juce::uint32 colours[] = { 0xFF4F8CFF, 0xFFF5A623 };
    for (int k = 0; k < 2; ++k)
    {
        StageObject mic;
        mic.name = microphoneLabel (k);
        mic.kind = StageObject::microphone;
        mic.colour = juce::Colour (colours[k]);
        // Horizontal position stands for the axis and vertical position for the distance, the same
        // two parameters that the microphone's section offers as ordinary controls.
        mic.xParameter = parameter (k, "axis");
        mic.yParameter = parameter (k, "distance");
        mic.x = 0.5f;
        mic.y = 0.1f;
        mic.tooltip = TRANS ("Drag: axis (left/right) and distance (up/down)");
        view->addObject (std::move (mic));
    }
    return view;
}

plugins::ui::PanelDescription CabModule::describe()
{
    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    const auto& id = deviceId();

    Section stage;
    stage.title = TRANS ("Cab from above");
    // Without an attached state there are no parameters to bind, so the section keeps its title
    // and height but gets no component factory.
    if (state != nullptr)
    {
        auto* parameterState = state;
        // The factory captures the state pointer and a copy of the id, not the module or the local
        // reference, because it runs after this function has returned. The state itself must still
        // exist then.
        stage.makeComponent = [parameterState, id]() -> std::unique_ptr<juce::Component>
        { return makeStageView (*parameterState, id); };
    }
    stage.componentHeight = 200;
    panel.sections.push_back (std::move (stage));

    Section cab;
    cab.title = TRANS ("Cab");
    cab.controls.push_back (parameterControl (idOf (Parameter::model)));
    cab.controls.push_back (parameterControl (
        idOf (Parameter::speaker), TRANS ("Speaker in the cabinet. As built: the speaker the cabinet comes with. Each speaker "
                                 "plays its measured frequency response from the manufacturer data sheet.")));
    cab.controls.push_back (parameterControl (idOf (Parameter::lowCut)));
    cab.controls.push_back (parameterControl (idOf (Parameter::highCut)));
    cab.controls.push_back (Control::custom ([this]
                                             {
                                                 // Read on each call, so the text follows the chosen
                                                 // speaker. The settings hold the resolved speaker,
                                                 // so "As built" shows the description of the
                                                 // cabinet's own speaker and the index fits
                                                 // speakerList.
                                                 const auto s = currentRenderSettings();
                                                 return TRANS (speakerList[(std::size_t) s.speaker].description);
                                             }));
    // The render status, or the reason the last chosen file was refused.
    cab.controls.push_back (Control::custom ([this] { return statusText(); }));
    panel.sections.push_back (std::move (cab));

    for (int k = 0; k < 2; ++k)
    {
        Section mic;
        mic.title = formatPlaceholders (TRANS ("Microphone {number}"), { { "number", juce::String (k + 1) } });
        // micIdOf steps four parameters per microphone from mic1Type, which is 2: the axis of the
        // second microphone (k = 1) is 2 + 4 * 1 + 1 = 7.
        mic.controls.push_back (parameterControl (micIdOf (k, micType)));
        mic.controls.push_back (parameterControl (
            micIdOf (k, micAxis),
            TRANS ("Position across the speaker: 0 = dust cap (bright), 1 = edge of the cone (darker, more body)")));
        mic.controls.push_back (parameterControl (
            micIdOf (k, micDistance),
            TRANS ("Distance from the grille cloth. Close: more proximity effect on directional microphones")));
        mic.controls.push_back (parameterControl (
            micIdOf (k, micAngle),
            TRANS ("Microphone turned towards the centre of the speaker (off-axis: softer highs)")));
        // k is captured by value because the text is evaluated after the loop has ended.
        mic.controls.push_back (Control::custom ([this, k]
                                                 {
                                                     const auto s = currentRenderSettings();
                                                     const auto type = (std::size_t) s.mics[(std::size_t) k].type;
                                                     return TRANS (microphoneList[type].description);
                                                 }));
        panel.sections.push_back (std::move (mic));
    }

    Section roomSection;
    roomSection.title = TRANS ("Room");
    roomSection.controls.push_back (parameterControl (
        idOf (Parameter::room), TRANS ("Room around the cabinet: adds a stereo pair of room microphones and early reflections "
                              "to the close microphones")));
    roomSection.controls.push_back (parameterControl (idOf (Parameter::roomDistance)));
    roomSection.controls.push_back (parameterControl (idOf (Parameter::roomMix)));
    panel.sections.push_back (std::move (roomSection));

    Section mixSection;
    mixSection.title = TRANS ("Mix");
    mixSection.controls.push_back (parameterControl (idOf (Parameter::mix)));
    mixSection.controls.push_back (parameterControl (idOf (Parameter::width)));
    mixSection.controls.push_back (parameterControl (idOf (Parameter::phase)));
    panel.sections.push_back (std::move (mixSection));

    Section files;
    files.title = TRANS ("Custom impulse responses");
    files.controls.push_back (buttonControl (TRANS ("Load IR 1..."), [this] { chooseImpulseResponse (0); }));
    files.controls.push_back (Control::custom ([this] { return impulseResponseText (0, impulseResponseFile (0)); }));
    files.controls.push_back (buttonControl (TRANS ("Load IR 2..."), [this] { chooseImpulseResponse (1); }));
    files.controls.push_back (Control::custom ([this] { return impulseResponseText (1, impulseResponseFile (1)); }));
    // An empty file clears a microphone's user response, so this returns both microphones to their
    // rendered recipe at once.
    files.controls.push_back (buttonControl (TRANS ("Back to recipe"),
                                             [this]
                                             {
                                                 (void) setImpulseResponseFile (0, {});
                                                 (void) setImpulseResponseFile (1, {});
                                             }));
    panel.sections.push_back (std::move (files));
    return panel;
}

void CabModule::chooseImpulseResponse (int microphone)
{
    // Kept in a member because launchAsync returns at once and the chooser must live until its
    // callback has run. Opening another dialog replaces the previous chooser, for either
    // microphone.
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Load impulse response (WAV)"), juce::File(),
                                                   "*.wav;*.aif;*.aiff;*.flac", true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, microphone] (const juce::FileChooser& fc)
                          {
                              // A cancelled dialog yields an empty file. Passing that on would
                              // clear the response already loaded, hence the check.
                              const auto file = fc.getResult();
                              if (file != juce::File())
                                  (void) setImpulseResponseFile (microphone, file); // a refusal shows in the status line
                          });
}

} // namespace quarn::ampsim
