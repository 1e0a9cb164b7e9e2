/*
 * Applies the input gain, removes DC with a one-pole high-pass, meters the result and passes it to
 * the tuner before any muting. The filter state runs on between blocks, while the level is an
 * atomic so that the panel's meter can read it during processing. The constructor defines the
 * parameters that addParameters and attachParameters then connect to the host's state.
 */
#include "ampsim/input/InputModule.h"

#include "ampsim/dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

InputModule::InputModule()
{
    moduleInfo.id = "input";
    moduleInfo.instance = 0;
    moduleInfo.name = TRANS ("Input");
    moduleInfo.description = TRANS ("Input level, tuner and mute for tuning");
    moduleInfo.kind = ModuleInfo::input;
    moduleInfo.stereo = false;
    // The entries follow the order of the Parameter enum, whose values are used to look them up.
    parameters = DeviceParameters (moduleInfo.id, {
        ParameterSpec::number ("gain", TRANS ("Input"), { -24.0f, 24.0f, 0.1f }, 0.0f, "dB", 0.0f),
        ParameterSpec::toggle ("mute", TRANS ("Mute (tuning)"), false, false),
    });
}

void InputModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    parameters.addTo (layout);
}

void InputModule::attachParameters (juce::AudioProcessorValueTreeState& parameterState)
{
    parameters.attach (parameterState);
}

void InputModule::prepare (double sampleRate, int)
{
    filterRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double cutoff = std::min (std::max (dcCutoffHz, 1.0), 0.49 * filterRate);
    const double g = std::tan (juce::MathConstants<double>::pi * cutoff / filterRate);
    // The low-pass coefficient of the DC blocker, about 0.0016 for 25 Hz at 48 kHz.
    coefficient = static_cast<float> (g / (1.0 + g));
    state = 0.0f;
    tuner.prepare (filterRate);
    level.store (-100.0f, std::memory_order_relaxed);
}

void InputModule::reset()
{
    state = 0.0f;
    level.store (-100.0f, std::memory_order_relaxed);
}

void InputModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto n = static_cast<int> (block.getNumSamples());
    if (block.getNumChannels() == 0 || n <= 0)
        return;

    const float gain = dsp::dbToGain (parameters.value (gainParameter));
    float* x = block.getChannelPointer (0);
    float s = state;
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float in = gain * x[i];
        // One NaN or infinity in the recursive state would spoil every later sample, so it is
        // replaced before the filter.
        if (! std::isfinite (in))
            in = 0.0f;
        const float v = (in - s) * coefficient;
        const float low = v + s;
        s = dsp::flushTiny (low + v);
        // Subtracting the low-pass output leaves the signal without its DC part.
        const float out = dsp::flushTiny (in - low);
        x[i] = out;
        peak = std::max (peak, std::abs (out));
    }

    state = std::isfinite (s) ? s : 0.0f;
    level.store (dsp::peakToDb (peak), std::memory_order_relaxed);

    // Comes before the mute, so tuner and meter keep working while the output is silent.
    tuner.push (x, n);

    if (parameters.value (muteParameter) > 0.5f)
        block.clear();
}

plugins::ui::PanelDescription InputModule::describe()
{
    using plugins::ui::ControlKind;
    plugins::ui::PanelDescription panel;
    panel.title = moduleInfo.name;

    plugins::ui::PanelDescription::Section section;
    section.title = moduleInfo.name;

    section.controls.push_back (plugins::ui::parameterControl (parameters.id (gainParameter)));
    // The callback captures this, so it must not be called once the module is gone.
    section.controls.push_back (plugins::ui::meterControl (ControlKind::levelMeter, TRANS ("Level"), [this] { return levelDb(); }));
    section.controls.push_back (plugins::ui::parameterControl (parameters.id (muteParameter)));

    panel.sections.push_back (std::move (section));
    return panel;
}

} // namespace quarn::ampsim
