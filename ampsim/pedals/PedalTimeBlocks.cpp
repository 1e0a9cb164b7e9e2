// Dynamics, modulation, time and level blocks of the custom pedal.

#include "ampsim/pedals/PedalBlockFactories.h"
#include "ampsim/dsp/DspMath.h"
#include "ampsim/dsp/FractionalDelayLine.h"
#include "ampsim/dsp/NoiseGate.h"
#include "ampsim/dsp/ReverbNetwork.h"
#include "ampsim/dsp/SoftKneeCompressor.h"
#include "ampsim/dsp/TptOnePole.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace quarn::ampsim
{
namespace
{
constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;

/** An LFO phase in cycles, 0 <= phase < 1. */
float advance (float phase, float increment) noexcept
{
    const float next = phase + increment;
    const float wrapped = next - std::floor (next);
    // Rounding can turn a tiny negative sum into exactly 1, and NaN fails both comparisons; either
    // case restarts at 0. Normally only the fraction remains: 0.9 + 0.25 gives 0.15.
    return wrapped < 1.0f && wrapped >= 0.0f ? wrapped : 0.0f;
}

/** Runs `f` on pieces of the buffer no longer than the scratch it needs. */
template <typename Function>
void inPieces (std::span<float> buffer, std::size_t piece, Function&& f) noexcept
{
    // With a piece of 0 the loop below would never advance.
    if (piece == 0)
        return;
    // The last piece takes what is left: 1000 samples in pieces of 256 run as 256, 256, 256 and
    // 232.
    for (std::size_t offset = 0; offset < buffer.size(); offset += piece)
        f (buffer.subspan (offset, std::min (piece, buffer.size() - offset)));
}

// Slot 0 picks the cell and slot 1 is the sustain. Settings are derived in process() while `dirty`
// is set, and prepare() sets it so that the first buffer gets them.
class CompressorBlock final : public ValueBlock
{
public:
    struct Cell
    {
        float ratio, kneeDb;
        double attackMs, releaseMs;
    };

    // The cases follow the order of the catalogue's texts: Opto, FET, VCA. The fields are ratio,
    // knee, attack and release.
    static Cell cellOf (int c) noexcept
    {
        switch (c)
        {
            case 0: return { 4.0f, 12.0f, 10.0, 400.0 };
            case 1: return { 8.0f, 4.0f, 0.5, 80.0 };
            case 2: return { 3.0f, 4.0f, 3.0, 150.0 };
            default: return { 4.0f, 4.0f, 3.0, 150.0 };
        }
    }

    void prepare (double rate, int blockSize) override
    {
        sampleRate = rate;
        compressor.prepare (rate);
        // At least one sample, because inPieces does nothing for an empty scratch buffer and the
        // signal would pass uncompressed.
        sideChain.assign ((std::size_t) std::max (blockSize, 1), 0.0f);
        dirty = true;
    }

    void reset() noexcept override { compressor.reset(); }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            const auto cell = cellOf (rounded (0));
            // Sustain 0..1 lowers the threshold from -10 to -50 dB; 0.5 gives -30 dB.
            const auto threshold = static_cast<float> (-10.0 - 40.0 * values[1]);
            compressor.setThresholdDb (threshold);
            compressor.setRatio (cell.ratio);
            compressor.setKneeDb (cell.kneeDb);
            compressor.setAttack (cell.attackMs);
            compressor.setRelease (cell.releaseMs);
            // Gives back half of the reduction that a 0 dB signal gets above the threshold,
            // leaving the knee aside. At -30 dB and ratio 4 that is 0.75 * 30 * 0.5 = 11.25 dB.
            compressor.setMakeupDb ((1.0f - 1.0f / cell.ratio) * (-threshold) * 0.5f);
            dirty = false;
        }
        inPieces (buffer, sideChain.size(), [this] (std::span<float> part)
        {
            // `part` is overwritten in place, so the side chain gets its own copy of the input.
            std::copy (part.begin(), part.end(), sideChain.begin());
            compressor.process (part, std::span<float> (sideChain.data(), part.size()));
        });
    }

private:
    dsp::SoftKneeCompressor compressor;
    std::vector<float> sideChain;
};

// Works like the compressor block: the threshold from slot 0 is applied while `dirty` is set, and
// a copy of the input serves as the key.
class GateBlock final : public ValueBlock
{
public:
    void prepare (double rate, int blockSize) override
    {
        sampleRate = rate;
        gate.prepare (rate);
        // One sample at least, so that inPieces still runs when the block size is 0.
        key.assign ((std::size_t) std::max (blockSize, 1), 0.0f);
        dirty = true;
    }

    void reset() noexcept override { gate.reset(); }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            gate.setThresholdDb (static_cast<float> (values[0]));
            dirty = false;
        }
        inPieces (buffer, key.size(), [this] (std::span<float> part)
        {
            std::copy (part.begin(), part.end(), key.begin());
            gate.process (part, std::span<const float> (key.data(), part.size()));
        });
    }

private:
    dsp::NoiseGate gate;
    std::vector<float> key;
};

// Chorus, flanger and vibrato share one delay line and differ only in delay range, feedback and
// mix. The slots are read anew for every buffer, so `dirty` plays no part here.
class ModulatedDelayBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        // Room for 50 ms, well above the longest delay read below, which is the chorus at 12 + 6 =
        // 18 ms.
        line.prepare (dsp::floorSamples (rate * 0.05) + 4);
        line.reset();
        phase = 0.0f;
    }

    void reset() noexcept override
    {
        line.reset();
        phase = 0.0f;
    }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        const int kind = rounded (0);
        const double depth = values[2];
        // Starts with the chorus, which ignores the feedback slot. At full depth the delay covers
        // 12..18 ms for chorus, 1..4 ms for flanger and 3..5.5 ms for vibrato.
        double base = 12.0, sweep = 6.0 * depth, feedback = 0.0, mix = values[4];
        if (kind == 1)
        {
            base = 1.0;
            sweep = 3.0 * depth;
            feedback = values[3];
        }
        else if (kind == 2)
        {
            base = 3.0;
            sweep = 2.5 * depth;
            // Vibrato is the delayed signal alone; mixing in the dry signal would turn it into a
            // chorus.
            mix = 1.0;
        }
        const auto increment = static_cast<float> (values[1] / sampleRate);
        const auto perMs = static_cast<float> (sampleRate * 0.001);
        const auto halfSweep = static_cast<float> (0.5 * sweep);
        const auto baseMs = static_cast<float> (base);
        const auto fb = static_cast<float> (feedback);
        const auto wet = static_cast<float> (mix);

        for (auto& x : buffer)
        {
            const float lfo = std::sin (twoPi * phase);
            phase = advance (phase, increment);
            // The LFO is shifted to 0..2, so the delay never drops below the base. A flanger at
            // depth 0.5 moves between 1 and 2.5 ms, which is 48 to 120 samples at 48 kHz.
            const float d = line.read (((lfo + 1.0f) * halfSweep + baseMs) * perMs);
            // Pushed after the read, because the stored sample contains the feedback of the sample
            // just read.
            line.push (dsp::flushTiny (x + d * fb));
            x = (1.0f - wet) * x + wet * d;
        }
    }

private:
    dsp::FractionalDelayLine line;
    float phase = 0.0f;
};

// The gain moves between 1 - depth and 1, so the tremolo only ever lowers the volume.
class TremoloBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        phase = 0.0f;
    }

    void reset() noexcept override { phase = 0.0f; }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        const auto increment = static_cast<float> (values[0] / sampleRate);
        const auto depth = static_cast<float> (values[1]);
        const int wave = rounded (2);
        for (auto& x : buffer)
        {
            const float p = phase;
            float gain;
            if (wave == 1)
            {
                // Rises from 0 to 1 at half a cycle and falls back, so the gain starts at 1. With
                // depth 0.6 it reaches 0.4 in the middle.
                const float t = p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
                gain = 1.0f - t * depth;
            }
            else
            {
                const float s = std::sin (twoPi * p);
                // tanh flattens the sine into a near square whose edges still take some time,
                // which avoids the click of a hard jump.
                const float shape = wave == 2 ? std::tanh (8.0f * s) : s;
                gain = 1.0f - (shape + 1.0f) * 0.5f * depth;
            }
            x *= gain;
            phase = advance (phase, increment);
        }
    }

private:
    float phase = 0.0f;
};

// A row of first-order all-pass stages with one common coefficient, swept by the LFO. Notches
// arise where the shifted signal cancels the dry one in the final mix.
class PhaserBlock final : public ValueBlock
{
public:
    static constexpr int maxStages = 8;

    void prepare (double rate, int) override
    {
        sampleRate = rate;
        reset();
    }

    void reset() noexcept override
    {
        states.fill (0.0f);
        phase = 0.0f;
        lastOutput = 0.0f;
    }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        // The choice index 0, 1 or 2 becomes 4, 6 or 8 stages. The clamp keeps the count within
        // `states`.
        const int stages = 2 * std::clamp (rounded (0), 0, 2) + 4;
        const auto increment = static_cast<float> (values[1] / sampleRate);
        const double depth = values[2];
        const auto feedback = static_cast<float> (values[3]);
        float a = 0.0f;
        for (std::size_t i = 0; i < buffer.size(); ++i)
        {
            // sin, pow and tan are costly, so the coefficient is renewed every 16 samples while
            // the phase still advances on each one. The count restarts with the buffer, so `a` is
            // set before its first use.
            if (i % 16 == 0)
            {
                const double sweep = (std::sin (2.0 * std::numbers::pi * phase) + 1.0) * 0.5 * depth;
                // Sweeps from 200 Hz up to 200 * 10^depth, about 1 kHz at depth 0.7 and 2 kHz at
                // 1. The limit stays below half the sample rate, where tan has its pole.
                const double f = std::min (0.45 * sampleRate, 200.0 * std::pow (10.0, sweep));
                const double t = std::tan (std::numbers::pi * f / sampleRate);
                a = static_cast<float> ((t - 1.0) / (t + 1.0));
            }
            phase = advance (phase, increment);
            const float input = buffer[i];
            // Feedback uses the previous sample's output, since the current one is known only
            // after the stages have run.
            float v = input + feedback * lastOutput;
            for (int s = 0; s < stages; ++s)
            {
                auto& state = states[(std::size_t) s];
                const float y = a * v + state;
                // Needs the stage's input as well as its output, so it must come before `v` is
                // replaced by `y`.
                state = dsp::flushTiny (v - a * y);
                v = y;
            }
            lastOutput = dsp::flushTiny (v);
            buffer[i] = (lastOutput + input) * 0.5f;
        }
    }

private:
    std::array<float, maxStages> states {};
    float phase = 0.0f;
    float lastOutput = 0.0f;
};

// Digital, bucket brigade and tape echo in one loop. Tone filter and saturation sit inside that
// loop, so each repeat passes through them again.
class DelayBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        // 1.6 s covers the longest time of 1500 ms plus the 0.4 ms that the tape wow adds.
        line.prepare (dsp::floorSamples (rate * 1.6) + 4);
        tone.sampleRate = rate;
        tone.highPass = 0;
        tone.setCutoff (values[4]);
        dirty = true; // the kind's limit on the tone applies in the next block
        reset();
    }

    void reset() noexcept override
    {
        line.reset();
        tone.state = 0.0f;
        phase = 0.0f;
        smoothedDelay = 0.0f;
    }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        const int kind = rounded (0);
        const bool digital = kind == 0;
        const auto target = static_cast<float> (values[1] * 0.001 * sampleRate);
        const auto feedback = static_cast<float> (values[2]);
        const auto mix = static_cast<float> (values[3]);
        if (dirty)
        {
            const double hz = values[4];
            // Digital raises the cutoff to at least 9000 Hz, while bucket brigade and tape cap it
            // at 3000 and 4500 Hz. A setting of 3000 thus becomes 9000 for digital and stays 3000
            // for the others.
            tone.setCutoff (digital ? std::max (9000.0, hz) : kind == 1 ? std::min (3000.0, hz) : std::min (4500.0, hz));
            dirty = false;
        }
        // 0 marks a fresh start after reset(): the delay jumps to its target instead of gliding up
        // from nothing.
        if (smoothedDelay <= 0.0f)
            smoothedDelay = target;
        // Only tape wavers: 0.4 ms either way, which is 19.2 samples at 48 kHz, at 0.6 cycles per
        // second.
        const auto wowDepth = static_cast<float> (kind != 0 && kind != 1 ? sampleRate * 0.0004 : 0.0);
        const auto wowIncrement = static_cast<float> (0.6 / sampleRate);

        for (auto& x : buffer)
        {
            // Each sample covers 0.05 % of the remaining distance, a time constant of about 2000
            // samples or 42 ms at 48 kHz. A new time therefore bends the pitch of the repeats
            // instead of making them jump.
            smoothedDelay += (target - smoothedDelay) * 0.0005f;
            const float p = phase;
            phase = advance (phase, wowIncrement);
            const float tap = line.read (std::sin (twoPi * p) * wowDepth + smoothedDelay);
            float t = tone.process (tap);
            // Quiet repeats pass almost unchanged, and loud ones are held within 1 / 1.2, about
            // 0.83, which limits how far the feedback can build up.
            if (! digital)
                t = std::tanh (1.2f * t) / 1.2f;
            line.push (dsp::flushTiny (x + t * feedback));
            // The dry signal keeps its full level and `mix` only adds repeats, unlike the
            // crossfade in ModulatedDelayBlock.
            x = x + mix * t;
        }
    }


private:
    dsp::FractionalDelayLine line;
    dsp::TptOnePole tone;
    float phase = 0.0f;
    float smoothedDelay = 0.0f;
};

class ReverbBlock final : public ValueBlock
{
public:
    // Sets common values first and lets the kind replace some of them. The cases follow the
    // catalogue order Room, Hall, Plate, Spring; an unknown kind keeps the common values.
    static dsp::ReverbNetwork::Parameters parametersOf (int kind, double decaySeconds) noexcept
    {
        dsp::ReverbNetwork::Parameters p;
        p.predelayMs = 5.0f;
        p.size = 0.7f;
        p.dampingHz = 7000.0f;
        p.lowCutHz = 80.0f;
        p.diffusion = 0.7f;
        p.modulation = 0.3f;
        p.width = 1.0f;
        switch (kind)
        {
            case 0: p.size = 0.6f; break;
            case 1: p.predelayMs = 25.0f; p.size = 1.3f; break;
            case 2: p.size = 0.9f; p.dampingHz = 10000.0f; p.diffusion = 0.9f; break;
            case 3: p.dampingHz = 4500.0f; p.diffusion = 0.4f; p.modulation = 0.6f; break;
            default: break;
        }
        p.decaySeconds = static_cast<float> (decaySeconds);
        return p;
    }

    void prepare (double rate, int blockSize) override
    {
        sampleRate = rate;
        network.prepare (rate);
        wetLeft.assign ((std::size_t) std::max (blockSize, 1), 0.0f);
        // Must match wetLeft, whose size alone sets the length of the pieces.
        wetRight.assign (wetLeft.size(), 0.0f);
        dirty = true;
    }

    void reset() noexcept override { network.reset(); }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            network.setParameters (parametersOf (rounded (0), values[1]));
            dirty = false;
        }
        // The factor 0.5 averages the two wet channels into mono: a mix of 0.3 adds 0.15 of each.
        const auto wet = static_cast<float> (0.5 * values[2]);
        inPieces (buffer, wetLeft.size(), [this, wet] (std::span<float> part)
        {
            const std::span<float> left (wetLeft.data(), part.size());
            const std::span<float> right (wetRight.data(), part.size());
            // The mono signal feeds both inputs. The result goes to scratch buffers, so `part`
            // still holds the dry signal when the wet one is added.
            network.process (part, part, left, right);
            for (std::size_t i = 0; i < part.size(); ++i)
                part[i] += wet * (left[i] + right[i]);
        });
    }

private:
    dsp::ReverbNetwork network;
    std::vector<float> wetLeft, wetRight;
};

class BlendBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override { sampleRate = rate; }
    void reset() noexcept override {}

    // Crossfades from the engine's input, not the previous block's output: 0 gives the clean input
    // and 1 leaves the processed signal. Samples beyond the shorter span stay unchanged.
    void process (std::span<float> buffer, std::span<const float> dry) noexcept override
    {
        const auto blend = static_cast<float> (values[0]);
        const auto n = std::min (buffer.size(), dry.size());
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = dry[i] + (buffer[i] - dry[i]) * blend;
    }
};

// Applies the level from slot 0. Slot 1, the enclosure colour, has no effect on sound;
// compilePedalGraph puts it into the program.
class OutputBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override { sampleRate = rate; }
    void reset() noexcept override {}

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        const float gain = dsp::dbToGain (static_cast<float> (values[0]));
        for (auto& x : buffer)
            x *= gain;
    }
};

} // namespace

namespace blocks
{
// The ids must match the catalogue's spelling exactly. Null is the normal answer for the input,
// distortion and filter types, which are not made here.
std::unique_ptr<ValueBlock> createTimeOrLevelBlock (const juce::String& type)
{
    if (type == "compressor")
        return std::make_unique<CompressorBlock>();
    if (type == "gate")
        return std::make_unique<GateBlock>();
    if (type == "modulated-delay")
        return std::make_unique<ModulatedDelayBlock>();
    if (type == "tremolo")
        return std::make_unique<TremoloBlock>();
    if (type == "phaser")
        return std::make_unique<PhaserBlock>();
    if (type == "delay")
        return std::make_unique<DelayBlock>();
    if (type == "reverb")
        return std::make_unique<ReverbBlock>();
    if (type == "blend")
        return std::make_unique<BlendBlock>();
    if (type == "output")
        return std::make_unique<OutputBlock>();
    return nullptr;
}
} // namespace blocks

} // namespace quarn::ampsim
