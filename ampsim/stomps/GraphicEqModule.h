#pragma once

#include "ampsim/dsp/Biquad.h"
#include "ampsim/stomps/EffectModule.h"

#include <array>

namespace quarn::ampsim
{

/** Ten octave-spaced peaking bands from 31 Hz to 16 kHz (+-12 dB) and an output
    level. Stereo. Its panel draws the response of the current settings. */
class GraphicEqModule final : public EffectModule
{
public:
    static constexpr int numBands = 10;
    static constexpr std::array<double, numBands> bandFrequencies { 31.0, 63.0, 125.0, 250.0, 500.0,
                                                                    1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };

    explicit GraphicEqModule (int instance);

    /** "band0" .. "band9". */
    static juce::String bandParameterKey (int band);

    /** Peaking design of band j at a gain in dB (Q 1.41, about an octave wide), below
        0.45 of the rate. */
    static dsp::BiquadCoefficients designBand (int band, float gainDb, double sampleRate) noexcept;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void process (const juce::dsp::AudioBlock<float>& block) override;
    plugins::ui::PanelDescription describe() override;

    /** Magnitude response in dB of the current parameter values (message thread). */
    float responseDb (float frequencyHz) const;

private:
    static constexpr int levelParameter = numBands; // after the bands
    double sampleRate = 48000.0;
    std::array<float, numBands> lastBandGains;
    std::array<std::array<dsp::BiquadSection, numBands>, 2> filters {};
};

} // namespace quarn::ampsim
