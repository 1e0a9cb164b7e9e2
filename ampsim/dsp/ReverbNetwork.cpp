/*
 * Sums the stereo input to mono, delays and filters it, smears it through the all-passes and feeds
 * it into eight delay lines that recirculate through one another. Two sign patterns over the same
 * line outputs give left and right. setParameters turns the settings into lengths, gains and
 * coefficients for the current rate, and process combines these with the buffers and the LFO phase
 * that run on between blocks. Until prepare has sized the buffers, process writes silence.
 */
#include "ampsim/dsp/ReverbNetwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim::dsp
{

namespace
{
constexpr std::array<double, ReverbNetwork::numAllpasses> allpassSeconds { 0.00477, 0.00359, 0.01273, 0.00931 };

// Room for 1.5 x the base time plus the modulation depth of 0.6 ms.
constexpr std::array<double, ReverbNetwork::numLines> lineCapacitySeconds {
    0.04515, 0.05625, 0.06225, 0.06615, 0.08055, 0.09045, 0.10215, 0.11025
};

// Tied to the capacities above: 29.7 ms x 1.5 + 0.6 ms = 45.15 ms, the first entry there. A longer
// base time needs a larger capacity.
constexpr std::array<double, ReverbNetwork::numLines> lineBaseMs { 29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.7, 73.1 };

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double lfoRadiansPerSecond = 2.324778563656447; // 2 pi x 0.37 Hz
constexpr float outputScale = 0.35714287f; // 1 / 2.8

float clampOrLow (float x, float lo, float hi) noexcept
{
    return x >= lo ? std::min (x, hi) : lo; // NaN gives the lower bound
}
} // namespace

void ReverbNetwork::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // 0.25 s matches the 250 ms limit in setParameters; the spare samples keep the longest delay
    // below the buffer size.
    predelayBuffer.assign (floorSamples (0.25 * sampleRate) + 3, 0.0f);
    predelayIndex = 0;

    for (std::size_t s = 0; s < allpasses.size(); ++s)
    {
        // At least one sample, because process reads and writes each all-pass buffer without
        // checking for an empty one.
        allpasses[s].buffer.assign (std::max<std::size_t> (floorSamples (sampleRate * allpassSeconds[s]), 1), 0.0f);
        allpasses[s].index = 0;
    }

    for (std::size_t j = 0; j < lines.size(); ++j)
    {
        lines[j].prepare (floorSamples (sampleRate * lineCapacitySeconds[j]) + 8);
        damping[j].sampleRate = sampleRate;
        damping[j].highPass = 0;
        damping[j].setCutoff (params.dampingHz);
        damping[j].state = 0.0f;
    }

    inputFilter.sampleRate = sampleRate;
    inputFilter.highPass = 1;
    inputFilter.setCutoff (params.lowCutHz);
    inputFilter.state = 0.0f;

    // Runs after the buffers are sized, since the pre-delay is limited by the buffer's length.
    setParameters (params);
    reset();
}

void ReverbNetwork::setParameters (const Parameters& p) noexcept
{
    // prepare passes params itself, so everything below reads the member and not p. Size and decay
    // are stored limited; the other values are stored as given and limited where they are used.
    params = p;
    params.size = clampOrLow (params.size, 0.5f, 1.5f);
    params.decaySeconds = clampOrLow (params.decaySeconds, 0.2f, 20.0f);

    predelay = floorSamples (clampOrLow (params.predelayMs, 0.0f, 250.0f) * 0.001 * sampleRate);
    if (! predelayBuffer.empty())
        predelay = std::min (predelay, predelayBuffer.size() - 1);

    inputFilter.setCutoff (params.lowCutHz);
    modulationDepth = static_cast<float> (clampOrLow (params.modulation, 0.0f, 1.0f) * 0.6 * 0.001 * sampleRate);

    for (std::size_t j = 0; j < lines.size(); ++j)
    {
        const double length = params.size * lineBaseMs[j] * 0.001 * sampleRate;
        lineLengths[j] = static_cast<float> (length);
        // Gives a loss of 60 dB over decaySeconds, whatever the line's length. At size 1 and 2 s,
        // the 29.7 ms line gets 10^(-3 x 0.0297 / 2), about 0.902 per pass, so longer lines get
        // smaller gains.
        lineGains[j] = static_cast<float> (std::pow (10.0, -3.0 * length / (params.decaySeconds * sampleRate)));
        damping[j].setCutoff (params.dampingHz);
    }
}

void ReverbNetwork::reset() noexcept
{
    std::fill (predelayBuffer.begin(), predelayBuffer.end(), 0.0f);
    predelayIndex = 0;
    inputFilter.state = 0.0f;
    for (auto& a : allpasses)
    {
        std::fill (a.buffer.begin(), a.buffer.end(), 0.0f);
        a.index = 0;
    }
    for (auto& line : lines)
        line.reset();
    for (auto& f : damping)
        f.state = 0.0f;
    lfoPhase = 0.0;
}

void ReverbNetwork::process (std::span<const float> inLeft,
                             std::span<const float> inRight,
                             std::span<float> outLeft,
                             std::span<float> outRight) noexcept
{
    const std::size_t n = std::min ({ inLeft.size(), inRight.size(), outLeft.size(), outRight.size() });
    if (predelayBuffer.empty()) // not prepared
    {
        std::fill_n (outLeft.begin(), n, 0.0f);
        std::fill_n (outRight.begin(), n, 0.0f);
        return;
    }

    const float g = 0.75f * clampOrLow (params.diffusion, 0.0f, 1.0f);
    const float w = clampOrLow (params.width, 0.0f, 1.0f);
    const double lfoStep = lfoRadiansPerSecond / sampleRate;
    const std::size_t preSize = predelayBuffer.size();

    for (std::size_t i = 0; i < n; ++i)
    {
        float x = (inLeft[i] + inRight[i]) * 0.5f;

        if (predelay != 0)
        {
            const std::size_t m = predelayIndex;
            predelayBuffer[m] = x;
            predelayIndex = m + 1 == preSize ? 0 : m + 1;
            // predelay is at most preSize - 1, so one wrap is enough: with preSize 12003, predelay
            // 960 and m 100 the read index is 11143.
            x = predelayBuffer[m >= predelay ? m - predelay : preSize + m - predelay];
        }

        float t = inputFilter.process (x);

        for (auto& a : allpasses)
        {
            const float v = a.buffer[a.index];
            // The delayed value is fed back and the stored value is fed forward with the opposite
            // sign, which keeps the gain flat over frequency. With g = 0.525 an impulse of 1
            // leaves as -0.525, then as about 0.724 one buffer length later.
            const float fed = flushTiny (g * v + t);
            a.buffer[a.index] = fed;
            a.index = a.index + 1 == a.buffer.size() ? 0 : a.index + 1;
            t = v - g * fed;
        }

        const float s = static_cast<float> (std::sin (lfoPhase));
        lfoPhase += lfoStep;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        const float mod = s * modulationDepth;

        std::array<float, numLines> y;
        float sum = 0.0f;
        for (std::size_t j = 0; j < lines.size(); ++j)
        {
            // Two lines are modulated, in opposite directions; the other six keep a fixed length.
            const float offset = j == 1 ? mod : (j == 5 ? -mod : 0.0f);
            const float r = lines[j].read (lineLengths[j] + offset);
            y[j] = damping[j].process (r) * lineGains[j];
            sum += y[j];
        }

        // Subtracting 2/8 of the sum from each line is a reflection that keeps the total energy,
        // so the decay comes from the line gains and damping. Eight outputs of 1 give avg = 2 and
        // feed back as -1 each. All lines must be read before the first push, because each one
        // needs the full sum.
        const float avg = 0.25f * sum;
        for (std::size_t j = 0; j < lines.size(); ++j)
            lines[j].push (flushTiny ((j & 1) == 0 ? y[j] - avg + t : y[j] - avg - t));

        const float l = (y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7]) * outputScale;
        const float r = (y[0] + y[1] - y[2] - y[3] + y[4] + y[5] - y[6] - y[7]) * outputScale;
        const float mid = (l + r) * 0.5f;
        // Width 0 leaves the same mid signal on both sides; width 1 restores l and r unchanged.
        const float side = (l - r) * 0.5f * w;
        outLeft[i] = flushTiny (mid + side);
        outRight[i] = flushTiny (mid - side);
    }
}

} // namespace quarn::ampsim::dsp
