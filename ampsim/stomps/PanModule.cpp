#include "ampsim/stomps/PanModule.h"

namespace quarn::ampsim
{

PanModule::PanModule (int instance)
    : EffectModule ("pan", TRANS ("Pan"), TRANS ("Places a path in the stereo image"),
                    instance, ModuleInfo::mixerOrPanner, false)
{
}

void PanModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    const auto& name = info().name;
    layout.add (makeFloatParameter (deviceId(), "pan", name + " " + TRANS ("Position"),
                                    juce::NormalisableRange<float> (-1.0f, 1.0f, 0.01f), 0.0f, {}));
    layout.add (makeFloatParameter (deviceId(), "level", name + " " + TRANS ("Level"),
                                    juce::NormalisableRange<float> (-60.0f, 12.0f, 0.1f), 0.0f, "dB"));
}

void PanModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    pan = findRawValue (state, "pan");
    level = findRawValue (state, "level");
}

void PanModule::prepare (double, int)
{
    reset();
}

void PanModule::reset()
{
    ramp.invalidate();
}

plugins::ui::PanelDescription PanModule::describe()
{
    plugins::ui::PanelDescription::Section section;
    section.title = TRANS ("Pan");
    section.controls.push_back (parameterControl ("pan", TRANS ("Position in the stereo image: left, centre, right")));
    section.controls.push_back (parameterControl ("level"));

    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    panel.sections.push_back (std::move (section));
    return panel;
}

void PanModule::processPan (PanModule& panner, float* left, float* right, bool stereoSource, int n) noexcept
{
    if (n < 1)
        return;

    const float gain = levelGain (readRaw (panner.level, 0.0f));
    const bool ramping = panner.ramp.begin (panGains (gain, readRaw (panner.pan, 0.0f), stereoSource));
    const auto& c = panner.ramp.target();

    for (int g = 0; g < n; ++g)
    {
        const auto k = ramping ? panner.ramp.at (g, n) : c;
        const float l = left[g];
        if (stereoSource)
        {
            const float r = right[g];
            left[g] = k[0] * l + k[2] * r;
            right[g] = k[1] * l + k[3] * r;
        }
        else
        {
            left[g] = k[0] * l;
            right[g] = k[1] * l;
        }
    }
}

} // namespace quarn::ampsim
