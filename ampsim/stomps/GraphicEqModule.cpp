/*
 * Filters up to two channels through ten peaking sections in series, then applies the output
 * level. `process` compares each band's gain with the one last designed for and recomputes
 * coefficients only on a change, which `prepare` forces for all bands by resetting the remembered
 * gains. The response curve for the panel is computed separately from the parameter values, using
 * the same band design, and leaves the playing filters alone.
 */
#include "ampsim/stomps/GraphicEqModule.h"

#include "ampsim/dsp/DspMath.h"
#include "plugins/ui/CurveScene.h"

#include <cmath>

namespace quarn::ampsim
{

GraphicEqModule::GraphicEqModule (int instance) : EffectModule (effectTypes::eq, instance)
{
    std::vector<ParameterSpec> table;
    for (int j = 0; j < numBands; ++j)
    {
        const double f = bandFrequencies[(std::size_t) j];
        // Labels come out as "31", "500", "1k" and "16k".
        const juce::String name = f < 1000.0 ? juce::String ((int) f) : juce::String ((int) (f / 1000.0)) + "k";
        table.push_back (ParameterSpec::number (bandParameterKey (j), name, { -12.0f, 12.0f, 0.5f, 1.0f }, 0.0f, "dB", 0.0f));
    }
    // The level has to stay right behind the bands, since `levelParameter` equals `numBands` and
    // `process` reads the bands at indices 0 to 9.
    table.push_back (ParameterSpec::number ("level", TRANS ("Level"), { -12.0f, 12.0f, 0.5f, 1.0f }, 0.0f, "dB", 0.0f));
    declareParameters (std::move (table));
    // -99 lies outside the +-12 dB range, so the first block designs every band.
    lastBandGains.fill (-99.0f);
}

juce::String GraphicEqModule::bandParameterKey (int band)
{
    return "band" + juce::String (band);
}

dsp::BiquadCoefficients GraphicEqModule::designBand (int band, float gainDb, double fs) noexcept
{
    // The cap keeps the centre below half the sample rate, which the design needs: at 32 kHz the
    // 16 kHz band moves to 14.4 kHz.
    const double f = std::min (bandFrequencies[(std::size_t) juce::jlimit (0, numBands - 1, band)], 0.45 * fs);
    return dsp::designBiquad (dsp::BiquadType::peak, fs, f, 1.41, (double) gainDb);
}

void GraphicEqModule::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // Coefficients depend on the rate, so the gains remembered for the old one must not count as
    // current.
    lastBandGains.fill (-99.0f);
    reset();
}

void GraphicEqModule::reset()
{
    for (auto& channel : filters)
        for (auto& s : channel)
            s.clear();
}

void GraphicEqModule::process (const juce::dsp::AudioBlock<float>& block)
{
    for (int j = 0; j < numBands; ++j)
    {
        const float g = parameterValue (j);
        auto& last = lastBandGains[(std::size_t) j];
        // A NaN gain passes this test in each block and is designed as a flat band; once a real
        // value returns, the band is designed again.
        if (g != last || std::isnan (g) || std::isnan (last))
        {
            last = g;
            const auto c = designBand (j, std::isnan (g) ? 0.0f : juce::jlimit (-12.0f, 12.0f, g), sampleRate);
            for (auto& channel : filters)
                channel[(std::size_t) j].setCoefficients (c);
        }
    }

    const float gain = dsp::dbToGain (parameterValue (levelParameter));
    const auto channels = std::min<std::size_t> (block.getNumChannels(), 2);
    const int n = (int) block.getNumSamples();
    for (std::size_t ch = 0; ch < channels; ++ch)
    {
        // A flat band at rest passes every sample unchanged and stays at rest, so
        // leaving it out gives the same samples. The others run sample by sample
        // through the cascade, which computes what section-by-section passes would.
        std::array<dsp::BiquadSection, numBands> active;
        // Maps the packed sections back to their bands: if only bands 2 and 7 are at work, it
        // starts 2, 7 and `count` is 2.
        std::array<int, numBands> slot {};
        int count = 0;
        for (int j = 0; j < numBands; ++j)
        {
            const auto& s = filters[ch][(std::size_t) j];
            // Equal numerator and denominator coefficients cancel to a gain of 1. The state must
            // be zero as well: a band just turned flat keeps running until its remaining ringing
            // has died out.
            const bool idle = s.b0 == 1.0f && s.b1 == s.a1 && s.b2 == s.a2 && s.s1 == 0.0f && s.s2 == 0.0f;
            if (! idle)
            {
                slot[(std::size_t) count] = j;
                active[(std::size_t) count++] = s;
            }
        }

        float* x = block.getChannelPointer (ch);
        if (count > 0)
            for (int i = 0; i < n; ++i)
            {
                float v = x[i];
                for (int k = 0; k < count; ++k)
                    v = active[(std::size_t) k].process (v);
                x[i] = v;
            }
        // The cascade ran on copies, so their states have to go back; otherwise the next block
        // would continue from stale ones and click.
        for (int k = 0; k < count; ++k)
            filters[ch][(std::size_t) slot[(std::size_t) k]] = active[(std::size_t) k];

        if (gain != 1.0f)
            for (int i = 0; i < n; ++i)
                x[i] *= gain;
    }
}

// Evaluates each section on the unit circle at angle w. `nr`, `ni` and `dr`, `di` are the real and
// imaginary parts of numerator and denominator, with the sign of both imaginary parts flipped,
// which leaves the magnitudes as they are. Their squares form a power ratio, hence 10 rather than
// 20 times the logarithm. Sections in series multiply, so their dB values add to the level; a flat
// band adds 0.
float GraphicEqModule::responseDb (float frequencyHz) const
{
    double result = parameterValue (levelParameter);
    const double w = juce::MathConstants<double>::twoPi * (double) frequencyHz / sampleRate;
    const double c1 = std::cos (w), c2 = std::cos (2.0 * w), s1 = std::sin (w), s2 = std::sin (2.0 * w);
    for (int j = 0; j < numBands; ++j)
    {
        const float g = parameterValue (j);
        // The response of the single-precision section that plays.
        dsp::BiquadSection c;
        c.setCoefficients (designBand (j, std::isnan (g) ? 0.0f : juce::jlimit (-12.0f, 12.0f, g), sampleRate));
        const double nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = c.b1 * s1 + c.b2 * s2;
        const double dr = 1.0 + c.a1 * c1 + c.a2 * c2, di = c.a1 * s1 + c.a2 * s2;
        const double num = nr * nr + ni * ni, den = dr * dr + di * di;
        result += (num > 0.0 && den > 0.0) ? 10.0 * std::log10 (num / den) : -120.0;
    }
    return (float) result;
}

plugins::ui::PanelDescription GraphicEqModule::describe()
{
    plugins::ui::PanelDescription::Section curveSection;
    curveSection.title = TRANS ("Frequency response");
    // Both lambdas hold `this`, so the module has to outlive the component made here.
    curveSection.makeComponent = [this]() -> std::unique_ptr<juce::Component>
    { return std::make_unique<plugins::ui::CurveScene> ([this] (float hz) { return responseDb (hz); }, 20.0f, 20000.0f, -15.0f, 15.0f); };
    curveSection.componentHeight = 120;

    plugins::ui::PanelDescription::Section bandSection;
    bandSection.title = TRANS ("Bands");
    // Covers the whole table, so the level control follows the ten bands in the same section.
    for (int i = 0; i < parameters().size(); ++i)
        bandSection.controls.push_back (parameterControl (i));

    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    panel.sections.push_back (std::move (curveSection));
    panel.sections.push_back (std::move (bandSection));
    return panel;
}

} // namespace quarn::ampsim
