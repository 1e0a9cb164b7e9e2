/*
 * Applies a level and a stereo position to one path, in place. The parameters become a target set
 * of four gains, and `PanRamp` moves to it from the last call's gains. `prepare` and `reset`
 * discard those, so the next call starts directly at its target.
 */
#include "ampsim/stomps/PanModule.h"

namespace quarn::ampsim
{

PanModule::PanModule (int instance)
    : EffectModule ("pan", TRANS ("Pan"), TRANS ("Places a path in the stereo image"),
                    instance, ModuleInfo::mixerOrPanner, false)
{
    const auto& name = info().name;
    declareParameters ({
        ParameterSpec::number ("pan", name + " " + TRANS ("Position"), { -1.0f, 1.0f, 0.01f }, 0.0f, {}, 0.0f),
        ParameterSpec::number ("level", name + " " + TRANS ("Level"), { -60.0f, 12.0f, 0.1f }, 0.0f, "dB", 0.0f),
    });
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
    section.controls.push_back (parameterControl (pan, TRANS ("Position in the stereo image: left, centre, right")));
    section.controls.push_back (parameterControl (level));

    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    panel.sections.push_back (std::move (section));
    return panel;
}

void PanModule::processPan (PanModule& panner, float* left, float* right, bool stereoSource, int n) noexcept
{
    if (n < 1)
        return;

    const float gain = levelGain (panner.parameterValue (level));
    const bool ramping = panner.ramp.begin (panGains (gain, panner.parameterValue (pan), stereoSource));
    // `begin` has already stored the new target, so these gains serve the whole call when nothing
    // changed.
    const auto& c = panner.ramp.target();

    for (int g = 0; g < n; ++g)
    {
        // In a call of 4 samples the ramp stands at 0.25, 0.5, 0.75 and 1 of the way, so the next
        // call can start from the target.
        const auto k = ramping ? panner.ramp.at (g, n) : c;
        const float l = left[g];
        if (stereoSource)
        {
            // Both inputs are read before either is overwritten, since each output mixes both.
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
