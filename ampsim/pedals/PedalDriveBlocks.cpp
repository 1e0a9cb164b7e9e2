// Drive and filter blocks of the custom pedal.

#include "ampsim/pedals/OpAmpStage.h"
#include "ampsim/pedals/PedalBlockFactories.h"
#include "ampsim/dsp/DspMath.h"
#include "ampsim/dsp/EnvelopeFollower.h"
#include "ampsim/dsp/StateVariableFilter.h"
#include "ampsim/dsp/TptOnePole.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{

/** Linear gain of a slot in dB (single precision); 0 at -100 dB and below. */
float slotGain (double db) noexcept
{
    return dsp::dbToGain (static_cast<float> (db));
}

/** A one-pole filter whose cut-off is slot 0: the input buffer's coupling
    high-pass or the tone control's low-pass. */
class OnePoleBlock : public ValueBlock
{
public:
    explicit OnePoleBlock (bool isHighPass) : highPass (isHighPass) {}

    void prepare (double rate, int) override
    {
        sampleRate = rate;
        filter.sampleRate = rate;
        filter.highPass = highPass ? 1 : 0;
        filter.setCutoff (values[0]);
        filter.state = 0.0f;
        // The cut-off has just been applied, so the first process call need not repeat it.
        dirty = false;
    }

    void reset() noexcept override { filter.state = 0.0f; }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        // setParameter only stores a value and raises the flag; the new cut-off lands here, once
        // per buffer, and the filter state carries on.
        if (dirty)
        {
            filter.setCutoff (values[0]);
            dirty = false;
        }
        for (auto& x : buffer)
            x = filter.process (x);
    }

private:
    bool highPass;
    dsp::TptOnePole filter;
};

class InputBlock final : public OnePoleBlock
{
public:
    InputBlock() : OnePoleBlock (true) {}
};

class ToneBlock final : public OnePoleBlock
{
public:
    ToneBlock() : OnePoleBlock (false) {}
};

class OpAmpBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        // 0 means no diodes and higher values are one above the clipper's type number: 1 becomes
        // type 0 (silicon), 2 becomes type 1 (germanium). At 0 the type passed on is -1, which
        // goes unused because the stage then builds no table.
        const int diodes = rounded (1);
        OpAmpSettings settings;
        settings.gainDb = values[0];
        settings.gainBandwidthHz = values[3];
        settings.railVolts = values[4];
        settings.feedbackDiodes = diodes > 0;
        settings.clipper = setupClipperStage (diodes - 1, rounded (2), 10000.0);
        stage.configure (rate, settings);
        dirty = false;
    }

    void reset() noexcept override { stage.reset(); }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            // Only the gain follows a change while running. Diodes, arrangement, bandwidth and
            // rail are read in prepare, since configure may solve the whole table again and also
            // clears the filter state.
            stage.setGainDb (values[0]);
            dirty = false;
        }
        for (auto& x : buffer)
            x = stage.processSample (x);
    }

private:
    OpAmpStage stage;
};

class DiodeBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        // Type, arrangement and resistance are fixed here until the next prepare. Unlike in the
        // op-amp block, the type number is used directly, so 0 is silicon and there is no off
        // setting.
        table.build (setupClipperStage (rounded (0), rounded (1), values[3]));
        dirty = true;
    }

    // Nothing is remembered from one sample to the next, so there is nothing to clear.
    void reset() noexcept override {}

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            drive = slotGain (values[2]);
            dirty = false;
        }
        // The drive acts before the table, so it decides how far up the curve a sample lands. With
        // 20 dB (10x) a 0.5 V sample reads the curve at 5 V, and a 2 V sample asks for 20 V and
        // gets the end value of the 12 V table.
        for (auto& x : buffer)
            x = table.lookup (x * drive);
    }

private:
    ClipperTable table;
    float drive = 1.0f;
};

class TransistorBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        coupling.sampleRate = rate;
        coupling.highPass = 1;
        coupling.setCutoff (values[3]);
        coupling.state = 0.0f;
        dirty = true;
    }

    void reset() noexcept override { coupling.state = 0.0f; }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            gain = slotGain (values[1]);
            germanium = rounded (0) == 1;
            // The bias in slot 2 shares 9 V between the two half-waves: 0 gives 4.5 V each, 0.5
            // gives 6.75 V above zero and 2.25 V below.
            positive = static_cast<float> ((values[2] + 1.0) * 4.5);
            negative = static_cast<float> ((1.0 - values[2]) * 4.5);
            coupling.setCutoff (values[3]);
            dirty = false;
        }
        const float k = germanium ? 0.7f : 1.3f;
        for (auto& x : buffer)
        {
            // The high-pass comes before the gain and the uneven clipping, so a constant offset in
            // the input does not push the signal towards one limit.
            const float v = coupling.process (x) * gain;
            // Both curves start with slope 1 and approach the positive limit, but germanium bends
            // earlier: with v and the limit at 4.5 it gives 2.25, the tanh curve about 3.43. Below
            // zero k sets the starting slope, 0.7 or 1.3, so the two halves differ even for small
            // signals.
            if (v > 0.0f)
                x = germanium ? positive * v / (positive + v) : positive * std::tanh (v / positive);
            else
                x = -negative * std::tanh (k * (-v) / negative);
        }
    }

private:
    dsp::TptOnePole coupling;
    float gain = 1.0f;
    float positive = 4.5f;
    float negative = 4.5f;
    bool germanium = false;
};

class FilterBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        filter.prepare (rate);
        dirty = true;
    }

    void reset() noexcept override { filter.reset(); }

    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        if (dirty)
        {
            // Any mode other than 1 or 2 falls back to low-pass.
            const int m = rounded (0);
            filter.setMode (m == 1 ? dsp::StateVariableFilter::highPass
                                   : m == 2 ? dsp::StateVariableFilter::bandPass : dsp::StateVariableFilter::lowPass);
            filter.setParameters (values[1], static_cast<float> (values[2]));
            dirty = false;
        }
        filter.processBlock (buffer);
    }

private:
    dsp::StateVariableFilter filter;
};

class EnvelopeFilterBlock final : public ValueBlock
{
public:
    void prepare (double rate, int) override
    {
        sampleRate = rate;
        filter.prepare (rate);
        filter.setMode (dsp::StateVariableFilter::bandPass);
        follower.prepare (rate);
        follower.setAttack (4.0);
        follower.setRelease (120.0);
    }

    void reset() noexcept override
    {
        filter.reset();
        follower.reset();
    }

    // Sweeps a band-pass with the input level. Slot 0 is sensitivity, 1 and 2 the ends of the
    // sweep, 3 the resonance. They are read afresh on every call, so this block does not need the
    // dirty flag.
    void process (std::span<float> buffer, std::span<const float>) noexcept override
    {
        const double low = values[1];
        // Keeps the upper end at least 10 above the lower one, so a louder input moves the filter
        // upwards even if the two slots are swapped.
        const double top = std::max (low + 10.0, values[2]);
        const double ratio = top / low;
        // A sensitivity of 0.5 gives a factor of 4, so an envelope of 0.25 already reaches the top
        // of the sweep.
        const auto s = static_cast<float> (values[0] * 8.0);
        const auto resonance = static_cast<float> (values[3]);
        for (std::size_t i = 0; i < buffer.size(); ++i)
        {
            const float e = follower.process (std::abs (buffer[i]));
            // The follower runs on every sample, the costlier pow and filter update on every 16th,
            // counted from the start of the buffer. The sweep is exponential: from 200 to 3200 the
            // ratio is 16, and half way up gives 200 * 4 = 800.
            if (i % 16 == 0)
                filter.setParameters (low * std::pow (ratio, static_cast<double> (std::min (e * s, 1.0f))), resonance);
            buffer[i] = 1.5f * filter.processSample (buffer[i]);
        }
    }

private:
    dsp::StateVariableFilter filter;
    dsp::EnvelopeFollower follower;
};

} // namespace

namespace blocks
{
// Returns a block that still needs its limits, values and prepare, in that order. A null result is
// no error by itself: createBlock then asks the other factory.
std::unique_ptr<ValueBlock> createDriveOrFilterBlock (const juce::String& type)
{
    if (type == "input")
        return std::make_unique<InputBlock>();
    if (type == "opamp")
        return std::make_unique<OpAmpBlock>();
    if (type == "diodes")
        return std::make_unique<DiodeBlock>();
    if (type == "transistor")
        return std::make_unique<TransistorBlock>();
    if (type == "tone")
        return std::make_unique<ToneBlock>();
    if (type == "filter")
        return std::make_unique<FilterBlock>();
    if (type == "envelope-filter")
        return std::make_unique<EnvelopeFilterBlock>();
    return nullptr;
}
} // namespace blocks

} // namespace quarn::ampsim
