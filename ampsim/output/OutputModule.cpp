/*
 * Scales the last stereo stage by the output gain, limits its peaks and publishes two meter
 * values. The constructor builds the parameter set that process and describe later address by the
 * Parameter enum. process cleans the samples, runs the limiter over both channels and then stores
 * the peak and the gain reduction in two atomics, which the panel's meter callbacks read through
 * levelDb and gainReductionDb. prepare must run before process, because it gives the limiter its
 * rate and look-ahead.
 */
#include "ampsim/output/OutputModule.h"

#include "ampsim/dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace quarn::ampsim
{

OutputModule::OutputModule()
{
    moduleInfo.id = "output";
    moduleInfo.instance = 0;
    moduleInfo.name = TRANS ("Output");
    moduleInfo.description = TRANS ("Output level and limiter");
    moduleInfo.kind = ModuleInfo::output;
    moduleInfo.stereo = false;
    // The id is set above because it is passed in here. The specs stand in the order of the
    // Parameter enum: gain 0, limiter 1.
    parameters = DeviceParameters (moduleInfo.id, {
        ParameterSpec::number ("gain", TRANS ("Output"), { -36.0f, 12.0f, 0.1f }, -3.0f, "dB", 0.0f),
        ParameterSpec::toggle ("limiter", TRANS ("Limiter"), true, true),
    });
}

void OutputModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    parameters.addTo (layout);
}

void OutputModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    parameters.attach (state);
}

void OutputModule::prepare (double sampleRate, int)
{
    // A rate of 0 or less falls back to 44100 Hz, so the limiter never gets a zero or negative
    // rate.
    limiter.prepare (sampleRate > 0.0 ? sampleRate : 44100.0, lookaheadMs);
    limiter.setThresholdDb (thresholdDb);
    limiter.setRelease (releaseMs);
    limiter.reset();
    level.store (-100.0f, std::memory_order_relaxed);
    reduction.store (0.0f, std::memory_order_relaxed);
}

void OutputModule::reset()
{
    limiter.reset();
    level.store (-100.0f, std::memory_order_relaxed);
    reduction.store (0.0f, std::memory_order_relaxed);
}

void OutputModule::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto n = block.getNumSamples();
    // An early return leaves both meters at the values of the block before.
    if (block.getNumChannels() < 2 || n == 0)
        return;

    const float gain = dsp::dbToGain (parameters.value (gainParameter));
    float* left = block.getChannelPointer (0);
    float* right = block.getChannelPointer (1);

    for (std::size_t i = 0; i < n; ++i)
    {
        // Nothing non-finite reaches the limiter: it would hold its peak window.
        const float l = gain * left[i];
        const float r = gain * right[i];
        left[i] = std::isfinite (l) ? l : 0.0f;
        right[i] = std::isfinite (r) ? r : 0.0f;
    }

    const bool on = parameters.value (limiterParameter) > 0.5f;
    // Off only raises the threshold to 60 dB, a gain of 1000, so the limiter still runs and delays
    // the signal as before.
    limiter.setThresholdDb (on ? thresholdDb : thresholdOffDb);
    limiter.process (std::span<float> (left, n), std::span<float> (right, n));
    reduction.store (std::min (limiter.gainReductionDb(), 0.0f), std::memory_order_relaxed);

    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));

    // Relaxed order is enough: each meter is a single number, and no other data is published
    // through it.
    level.store (dsp::peakToDb (peak), std::memory_order_relaxed);
}

plugins::ui::PanelDescription OutputModule::describe()
{
    using plugins::ui::ControlKind;
    plugins::ui::PanelDescription panel;
    panel.title = moduleInfo.name;

    plugins::ui::PanelDescription::Section section;
    section.title = moduleInfo.name;

    section.controls.push_back (plugins::ui::parameterControl (parameters.id (gainParameter)));
    section.controls.push_back (plugins::ui::parameterControl (parameters.id (limiterParameter)));
    // The callbacks capture this, so the module must outlive any panel that still calls them.
    section.controls.push_back (plugins::ui::meterControl (ControlKind::reductionMeter, "GR", [this] { return gainReductionDb(); }));
    section.controls.push_back (plugins::ui::meterControl (ControlKind::levelMeter, TRANS ("Level"), [this] { return levelDb(); }));

    panel.sections.push_back (std::move (section));
    return panel;
}

} // namespace quarn::ampsim
