#pragma once

#include "ampsim/amps/AmpModel.h"
#include "ampsim/amps/AmpProbes.h"
#include "ampsim/dsp/HalfBandOversampler.h"
#include "ampsim/amps/PassiveNetwork.h"
#include "ampsim/amps/PowerStage.h"
#include "ampsim/amps/ToneStack.h"
#include "ampsim/amps/TriodeStage.h"
#include "ampsim/dsp/Biquad.h"
#include "ampsim/dsp/TptOnePole.h"

#include <memory>
#include <span>
#include <vector>

namespace quarn::ampsim
{

/** The runtime form of an input network: the divider ratio times a low-pass, plus
    `bypassMix` times its complement when a bypass capacitor is fitted. Like the rest of
    the engine it runs with denormals flushed by the device, so its filter does not
    flush tiny values itself. */
struct InputNetworkFilter
{
    dsp::TptOnePole filter;
    float ratio = 1.0f;
    float bypassMix = 0.0f;
    bool on = false;

    /** Sets the filter up at the inner rate from the network's four parts; clears the state. */
    void setup (const InputNetwork& network, double innerRate);

    float process (float x) noexcept
    {
        if (! on)
            return ratio * x;
        const float y = filter.processUnflushed (x);
        return ratio * (y + bypassMix * (x - y));
    }
};

/** Oversampling factor for a quality (0 Eco, 1 Standard, 2 High, 3 Render) at a host rate. */
int oversamplingFactor (int quality, double sampleRate);

/** As above, then raised further (quality above Eco only) until the inner rate reaches
    a model's minimum inner rate. */
int oversamplingFactor (int quality, double sampleRate, double minimumInnerRateHz);

/** How an engine plays a quality: its oversampling factor, and whether its tube stages and
    power stage anti-alias with second order. High and Render raise the rate as far as the
    model asks (oversamplingFactor above); Standard stays at its own rate and meets a higher
    minimum of the model with second-order anti-aliasing there, at about half the cost.
    From four times the usual host rates on every quality anti-aliases with second order. */
struct InnerRate
{
    int factor = 1;
    bool secondOrder = false;
};
InnerRate innerRateFor (int quality, double sampleRate, double minimumInnerRateHz);

/** One compiled amplifier: what it was built from and everything the per-sample chain
    runs. Built on the message thread, then used by the audio thread only. */
struct AmpEngine
{
    // What the engine was built from.
    int modelIndex = 0;
    int channel = 0;
    bool rectifierTube = true;
    int powerEngineIndex = 0;
    int quality = 1;
    bool fellBack = false;
    int speakerLoadGeneration = 0;
    int generation = 0;
    int customModelGeneration = 0;
    int editGeneration = 0;
    bool editsActive = true;

    dsp::HalfBandOversampler oversampler;
    std::vector<TriodeStage> stages; // preamp stages, then driver stages
    int preampCount = 0;
    std::vector<InputNetworkFilter> stageNetworks;
    std::vector<float> stageScales;
    std::vector<double> stageSeriesOhms; // a divider's series resistor in front of each stage, else 0
    std::vector<float> pipelineLatches; // the input of each stage and of the power stage
    float supplyFactor = 1.0f;          // 1 less the supply sag last read
    InputNetworkFilter inverterNetworkFilter;

    dsp::TptOnePole preampCoupling;
    dsp::TptOnePole driverCoupling;
    dsp::TptOnePole toneCoupling;
    bool toneCouplingOn = false;

    ToneStack toneStack;
    PassiveNetwork toneNetwork;
    bool usesToneNetwork = false;
    bool hasToneStack = true;

    bool hasBright = false;
    bool brightSwitchable = false;
    double brightFarads = 0.0;
    double brightShuntOhms = 0.0;
    double gainPotOhms = 1000000.0;

    /** High shelf at 2 kHz that fades out as the gain control opens. */
    dsp::BiquadSection brightShelf;

    /** The gain control with a bright capacitor across its upper part. */
    struct BrightCapacitor
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
        float s = 0.0f;
        float gain = -1.0f; // the gain the coefficients were made for
    } brightCap;

    bool hasTight = false;
    double tightHz = 0.0;
    float lastTight = -1.0f;
    dsp::TptOnePole tightFilter;

    float inputGain = 1.0f;
    float outputTrim = 1.0f;
    float masterFixed = 0.7f;
    int gainAfterStage = 0;
    int secondGainAfterStage = -1;
    int toneStackAfterStage = -1;
    Taper gainTaper = Taper::audio;
    float gainCurve = 1.0f;
    Taper masterTaper = Taper::audio;
    float masterRange = 1.0f;
    bool hasMid = true;
    bool hasMaster = true;
    double innerRate = 96000.0;

    std::unique_ptr<PowerStageBackend> powerStage;

    /** The knob-derived values of one block. */
    struct BlockControls
    {
        float gain = 0.1f;
        float master = 0.1f;
        bool brightOn = false;
        bool tightOn = false;
    };

    /** Gain, master, bright and tight for the knob positions (0..1, tight as a knob
        value 0..10); moves the tight corner when the knob moved. Audio thread. */
    BlockControls blockControls (float gainPosition, float masterPosition, bool brightSwitch, float tightKnob) noexcept;

    /** The stage behind a gain control sees the control's wiper resistance (and the
        series resistor of a divider in front of its grid). */
    void loadGainControls (float gain) noexcept;

    /** Runs the raised samples in place through the chain; returns the block's peak
        at the power stage input. Audio thread, no allocation. */
    float renderStages (std::span<float> raised, const BlockControls& controls) noexcept;

    /** The same chain with the same samples, also gathering the level probes of the
        first eight stages and the tone, power and supply sections into probes. */
    float renderStagesProbed (std::span<float> raised, const BlockControls& controls, AmpProbes& probes) noexcept;

    /** Up, through the chain and down again, in chunks of the prepared block size;
        returns the largest power-stage drive of the chunks. With probes, each chunk
        runs the probing chain. */
    float processBlock (float* samples, int n, const BlockControls& controls, AmpProbes* probes = nullptr) noexcept;

    /** The dry signal up and straight back down: band-limited and delayed by the latency. */
    void passThrough (float* samples, int n) noexcept;

    /** Clears every running state; coefficients and cached knob values stay. */
    void resetState() noexcept;

    /** The whole host samples by which the anti-aliasing delays the chain: counted in the
        latency, and the bypassed signal is delayed by them too. Message thread; allocates. */
    void setAntiAliasingDelay (int samples);

    /** The oversampler's latency and the anti-aliasing delay, in host samples. */
    int latencySamples() const noexcept { return oversampler.latencySamples() + antiAliasingDelaySamples; }

private:
    int antiAliasingDelaySamples = 0;
    std::vector<float> bypassDelay; // a ring of antiAliasingDelaySamples samples
    std::size_t bypassPosition = 0;

    template <bool probing>
    float render (std::span<float> raised, const BlockControls& controls, ProbeBlock* probe) noexcept;
};

} // namespace quarn::ampsim
