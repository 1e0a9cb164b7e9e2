/*
 * Compresses the first channel in place and blends the untouched input back in, using work buffers
 * that prepare must size before process can do anything.
 */
#include "ampsim/stomps/CompressorModule.h"

#include <algorithm>

namespace quarn::ampsim
{

CompressorModule::CompressorModule (int instance) : EffectModule (effectTypes::compressor, instance)
{
    using P = ParameterSpec;
    // The order has to match the Parameter enum, whose values process uses to read them.
    declareParameters ({
        P::knob ("sustain", TRANS ("Sustain"), 5.0f, 5.0f),
        P::number ("attack", TRANS ("Attack"), { 1.0f, 100.0f, 1.0f, 0.5f }, 10.0f, "ms", 10.0f),
        P::knob ("level", TRANS ("Level"), 5.0f, 5.0f),
        P::number ("blend", TRANS ("Blend"), { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%", 100.0f),
    });
}

void CompressorModule::prepare (double sampleRate, int maximumBlockSize)
{
    compressor.prepare (sampleRate);
    compressor.setRatio (4.0f);
    compressor.setKneeDb (6.0f);
    compressor.setRelease (150.0);
    // At least one sample, so a negative size can't wrap to a huge one.
    const auto n = (std::size_t) std::max (maximumBlockSize, 1);
    dry.assign (n, 0.0f);
    side.assign (n, 0.0f);
    compressor.reset();
}

void CompressorModule::reset()
{
    compressor.reset();
}

void CompressorModule::process (const juce::dsp::AudioBlock<float>& block)
{
    if (block.getNumChannels() < 1)
        return;
    // Larger blocks are cut to the buffer size, so the copies below can't overrun.
    const auto n = std::min (block.getNumSamples(), dry.size());
    float* x = block.getChannelPointer (0);

    // Sustain 5 gives a threshold of -20 dB. With level 5 the make-up is then 0 + 10 = 10 dB;
    // level 10 adds 6 dB.
    const float threshold = -4.0f * parameterValue (sustain);
    compressor.setThresholdDb (threshold);
    compressor.setAttack (parameterValue (attack));
    compressor.setMakeupDb ((parameterValue (level) / 10.0f - 0.5f) * 12.0f - threshold / 2.0f);
    const float b = parameterValue (blend) / 100.0f;

    // The input is kept because the blend needs it after x has been overwritten.
    std::copy (x, x + n, dry.begin());
    std::copy (x, x + n, side.begin());
    compressor.process ({ x, n }, { side.data(), n });
    lastGainDb.set (compressor.gainReductionDb());

    for (std::size_t i = 0; i < n; ++i)
        x[i] = (1.0f - b) * dry[i] + b * x[i];
}

plugins::ui::PanelDescription CompressorModule::describe()
{
    return standardPanel ([this] { return gainReductionDb(); });
}

} // namespace quarn::ampsim
