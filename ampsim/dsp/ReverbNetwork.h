#pragma once

#include "ampsim/dsp/FractionalDelayLine.h"
#include "ampsim/dsp/TptOnePole.h"

#include <array>
#include <span>
#include <vector>

namespace quarn::ampsim::dsp
{

/** Stereo reverb: pre-delay, input high-pass, four series all-passes and eight
    modulated, damped delay lines mixed by a Householder feedback matrix. */
class ReverbNetwork
{
public:
    struct Parameters
    {
        float predelayMs = 20.0f;
        float decaySeconds = 2.0f;
        float size = 1.0f;
        float dampingHz = 8000.0f;
        float lowCutHz = 80.0f;
        float diffusion = 0.7f;
        float modulation = 0.3f;
        float width = 1.0f;
    };

    static constexpr int numLines = 8;
    static constexpr int numAllpasses = 4;

    /** Message thread: sizes every buffer for the rate (allocates), then applies the
        stored parameters and clears the state. */
    void prepare (double sampleRate);

    /** Costs eight powers and nine tangents: call it when a value has changed. */
    void setParameters (const Parameters& p) noexcept;
    const Parameters& parameters() const noexcept { return params; }

    /** Renders the smallest of the four lengths. Inputs and outputs may share memory. */
    void process (std::span<const float> inLeft,
                  std::span<const float> inRight,
                  std::span<float> outLeft,
                  std::span<float> outRight) noexcept;

    void reset() noexcept;

    float lineLength (int j) const noexcept { return lineLengths[(std::size_t) j]; }
    float lineGain (int j) const noexcept { return lineGains[(std::size_t) j]; }
    std::size_t predelaySamples() const noexcept { return predelay; }

private:
    struct Allpass
    {
        std::vector<float> buffer;
        std::size_t index = 0;
    };

    double sampleRate = 48000.0;
    Parameters params;
    std::vector<float> predelayBuffer;
    std::size_t predelayIndex = 0;
    std::size_t predelay = 0;
    TptOnePole inputFilter { 48000.0, 1, 0.0f, 0.0f };
    std::array<Allpass, numAllpasses> allpasses;
    std::array<FractionalDelayLine, numLines> lines;
    std::array<float, numLines> lineLengths {};
    std::array<float, numLines> lineGains {};
    std::array<TptOnePole, numLines> damping {};
    double lfoPhase = 0.0;
    float modulationDepth = 0.0f;
};

} // namespace quarn::ampsim::dsp
