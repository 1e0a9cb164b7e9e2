/*
 * Plays audio through one compiled amp: each host block is upsampled, sent through the tube stages
 * and the power stage, and downsampled again. blockControls turns knob positions into the values
 * of a block, processBlock cuts the block into chunks, and render plays each chunk in place at the
 * inner rate. Filter states, pipeline latches and the last supply sag live in the engine and carry
 * over, so chunks must be played in order. The render path dereferences powerStage and indexes a
 * network and a scale for each stage, so these must be filled first.
 */
#include "ampsim/amps/AmpEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quarn::ampsim
{

void InputNetworkFilter::setup (const InputNetwork& network, double innerRate)
{
    const double rs = network.seriesOhms;
    const double cs = network.seriesBypassFarads;
    const double rp = network.shuntOhms;
    const double cp = network.shuntBypassFarads;

    // A network without both resistors keeps these values, so process passes the signal unchanged.
    on = false;
    ratio = 1.0f;
    bypassMix = 0.0f;
    if (rs > 0.0 && rp > 0.0)
    {
        ratio = static_cast<float> (rp / (rs + rp));
        if (cs > 0.0 || cp > 0.0)
        {
            on = true;
            const double twoPi = juce::MathConstants<double>::twoPi;
            // The corner sees both resistors in parallel and the two capacitors summed. Multiplied
            // by ratio, bypassMix comes to cs / (cs + cp), the gain of the capacitors alone at
            // high frequencies: with equal resistors and only cs fitted, ratio is 0.5 and
            // bypassMix 2, so highs pass at 1.
            const double fc = 1.0 / (twoPi * (rs * rp / (rs + rp)) * (cs + cp));
            bypassMix = cs > 0.0 ? static_cast<float> (twoPi * fc * rs * cs) : 0.0f;
            filter.sampleRate = innerRate;
            filter.highPass = 0;
            filter.setCutoff (fc);
        }
    }
    filter.state = 0.0f;
}

int oversamplingFactor (int quality, double sampleRate)
{
    const double target = quality >= 3 ? 352800.0 : (quality == 2 ? 176400.0 : 88200.0);
    int f = 1;
    // The 1 % margin accepts a rate just below the target: at 44100 Hz quality 2 asks for 174636
    // Hz and stops at factor 4. Doubling ends at 8 even when the target is not reached.
    while (target * 0.99 > f * sampleRate && f < 8)
        f *= 2;
    return f;
}

int oversamplingFactor (int quality, double sampleRate, double minimumInnerRateHz)
{
    int f = oversamplingFactor (quality, sampleRate);
    if (quality > 0)
        while (minimumInnerRateHz * 0.99 > f * sampleRate && f < 8)
            f *= 2;
    return f;
}

InnerRate innerRateFor (int quality, double sampleRate, double minimumInnerRateHz)
{
    const int own = oversamplingFactor (quality, sampleRate);
    const int raised = oversamplingFactor (quality, sampleRate, minimumInnerRateHz);
    InnerRate r;
    // At 48 kHz with a model minimum of 192 kHz, quality 1 gets own 2 and raised 4: it stays at
    // factor 2 and turns second order on, while quality 2 runs at factor 4.
    r.factor = quality == 1 ? own : raised;
    r.secondOrder = r.factor * sampleRate >= TriodeStage::secondOrderRate || (quality == 1 && raised > own);
    r.economy = quality == 0;
    return r;
}

AmpEngine::BlockControls AmpEngine::blockControls (float gainPosition, float masterPosition, bool brightSwitch, float tightKnob) noexcept
{
    BlockControls c;
    c.gain = applyTaper (gainTaper, std::pow (gainPosition, gainCurve));
    c.master = hasMaster ? applyTaper (masterTaper, masterPosition * masterRange) : masterFixed;
    c.brightOn = hasBright && (! brightSwitchable || brightSwitch);
    c.tightOn = hasTight && tightKnob > 0.05f;
    if (c.tightOn && tightKnob != lastTight)
    {
        // The corner is tightHz at knob 5 and doubles every 2.5 knob units, so 7.5 gives twice and
        // 2.5 half of it, before the clamp. lastTight starts at -1, which makes the first block
        // with tight on set the corner.
        const double fc = std::clamp (tightHz * std::pow (2.0, (tightKnob - 5.0) / 2.5), 10.0, 2000.0);
        tightFilter.setCutoff (fc);
        lastTight = tightKnob;
    }
    return c;
}

void AmpEngine::loadGainControls (float gain) noexcept
{
    for (const int g : { gainAfterStage, secondGainAfterStage })
    {
        if (g >= 0 && g + 1 < preampCount)
        {
            const double rUp = stages[(size_t) g].outputOhms() + (1.0 - gain) * gainPotOhms;
            const double rLow = gain * gainPotOhms;
            const double series = (size_t) g + 1 < stageSeriesOhms.size() ? stageSeriesOhms[(size_t) g + 1] : 0.0;
            // Seen from the wiper, the upper part plus the previous stage's output resistance lies
            // parallel to the lower part: 40 k output, a 1 M pot and gain 0.5 give 540 k against
            // 500 k, about 260 k. The floor of 1 ohm prevents a division by zero.
            stages[(size_t) g + 1].setSourceOhms (rUp * rLow / std::max (rUp + rLow, 1.0) + series);
        }
    }
}

float AmpEngine::renderStages (std::span<float> raised, const BlockControls& controls) noexcept
{
    return render<false> (raised, controls, nullptr);
}

float AmpEngine::renderStagesProbed (std::span<float> raised, const BlockControls& controls, AmpProbes& probes) noexcept
{
    probes.beginBlock();

    ProbeBlock block;
    block.start (static_cast<int> (stages.size()));
    for (int k = 0; k < block.stageCount; ++k)
    {
        block.idle[(size_t) k] = static_cast<float> (stages[(size_t) k].idleCathodeVolts());
        block.cutoff[(size_t) k] = static_cast<float> (stages[(size_t) k].cutoffGridVolts());
    }

    const float peak = render<true> (raised, controls, &block);
    probes.merge (block, controls.gain, static_cast<int> (raised.size()));
    return peak;
}

// With probing false the probe pointer is null; its uses sit behind if constexpr, so the plain
// variant never touches it.
template <bool probing>
float AmpEngine::render (std::span<float> raised, const BlockControls& controls, [[maybe_unused]] ProbeBlock* probe) noexcept
{
    const int P = preampCount;
    const int S = static_cast<int> (stages.size());
    const float gain = controls.gain;
    loadGainControls (gain);

    const bool capOn = controls.brightOn && brightFarads > 0.0;
    // The coefficients are remade only when the gain differs from the one they were made for; the
    // initial -1 forces the first calculation.
    if (capOn && gain != brightCap.gain)
    {
        const double o = std::clamp ((double) gain, 0.0001, 1.0);
        const double r = gainPotOhms;
        double ru = std::max ((1.0 - o) * r, 1.0);
        if (brightShuntOhms > 0.0)
            ru = ru * brightShuntOhms / (ru + brightShuntOhms);
        const double rl = o * r;
        const double a = rl * brightFarads * ru * 2.0 * innerRate;
        const double d = a + rl + ru;
        // Bilinear transform of the pot with the capacitor across its upper part. At zero
        // frequency it gives rl / (rl + ru), the plain divider; towards the highest frequencies
        // the capacitor bridges ru and the gain rises to 1.
        brightCap.b0 = static_cast<float> ((a + rl) / d);
        brightCap.b1 = static_cast<float> ((rl - a) / d);
        brightCap.a1 = static_cast<float> ((rl + ru - a) / d);
        brightCap.gain = gain;
    }

    auto toneStep = [this] (float x) noexcept
    {
        if (toneCouplingOn)
            x = toneCoupling.processUnflushed (x);
        return usesToneNetwork ? toneNetwork.processSample (x) : toneStack.processSample (x);
    };

    auto& power = *powerStage;
    float peak = 0.0f;

    // What follows the last preamp stage, and what follows the last driver stage.
    auto preampTail = [&] (float x) noexcept
    {
        x = preampCoupling.processUnflushed (x);
        // A tone stack placed behind a numbered stage runs in stageOutput instead, and then the
        // fixed 0.3 does not apply either.
        if (toneStackAfterStage < 0)
        {
            if constexpr (probing)
                probe->tonePeak = std::max (probe->tonePeak, std::abs (x));
            x = hasToneStack ? toneStep (x) : x * 0.3f;
        }
        return x * controls.master;
    };
    auto driverTail = [&] (float x) noexcept
    {
        if (S > P)
            x = driverCoupling.processUnflushed (x);
        return inverterNetworkFilter.process (x);
    };

    // The stages that something follows (tone stack, gain control, the end of the
    // preamp or of the drivers); a stage beyond the mask's width is checked in full.
    std::uint64_t tails = 0;
    for (int i = 0; i < std::min (S, 64); ++i)
    {
        const bool preampTails = i < P && ((i == toneStackAfterStage && hasToneStack) || i == gainAfterStage
                                           || i == secondGainAfterStage || i == P - 1);
        // With three preamp stages, one driver, a single gain control after stage 0 and the tone
        // stack at the end, bits 0, 2 and 3 are set, and stage 1 returns early in stageOutput.
        if (preampTails || i == S - 1)
            tails |= std::uint64_t { 1 } << i;
    }

    // Stage i: what comes before its grid, and its output with what follows it up to
    // the next stage.
    auto stageInput = [&] (int i, float x) noexcept
    {
        // Without preamp stages there is no last one to run the tail, so it runs in front of the
        // first driver; with no stages at all, powerSegment runs both tails.
        if (i == 0 && P == 0)
            x = preampTail (x);
        return stageNetworks[(size_t) i].process (x * stageScales[(size_t) i]);
    };
    auto stageOutput = [&] (int i, float x) noexcept
    {
        if constexpr (probing)
            if (i < probe->stageCount)
                probe->stage (i, stages[(size_t) i].gridVolts(), x);
        if (i < 64 && ((tails >> i) & 1) == 0)
            return x;

        if (i < P)
        {
            if (i == toneStackAfterStage && hasToneStack)
            {
                if constexpr (probing)
                    probe->tonePeak = std::max (probe->tonePeak, std::abs (x));
                x = toneStep (x);
            }

            if (i == gainAfterStage)
            {
                if (controls.tightOn)
                    x = tightFilter.processUnflushed (x);
                // The capacitor section already contains the gain, so x is not multiplied by it
                // again and the shelf is left out.
                if (capOn)
                {
                    const float y = x * brightCap.b0 + brightCap.s;
                    brightCap.s = x * brightCap.b1 - y * brightCap.a1;
                    x = y;
                }
                else
                {
                    x *= gain;
                    if (controls.brightOn)
                    {
                        const float v = x;
                        const float w = brightShelf.processUnflushed (v);
                        x = (1.0f - gain) * w + gain * v;
                    }
                }
            }

            if (i == secondGainAfterStage)
                x *= gain;
            if (i == P - 1)
                x = preampTail (x);
        }
        return i == S - 1 ? driverTail (x) : x;
    };

    auto powerSegment = [&] (float x) noexcept
    {
        if (S == 0)
            x = driverTail (preampTail (x));
        peak = std::max (peak, std::abs (x));
        const float out = power.processSample (x);
        if constexpr (probing)
        {
            probe->inverterPeak = std::max (probe->inverterPeak, std::abs (x));
            probe->outputPeak = std::max (probe->outputPeak, std::abs (out));
            probe->powerSagPeak = std::max (probe->powerSagPeak, power.powerSag());
        }
        return out * outputTrim;
    };

    // The segments run as a pipeline: in step t, segment i plays sample t - i, so the
    // stages of one step do not wait for one another. Each of a stage's three steps runs
    // for all stages of the step before the next one, so that the processor overlaps
    // the stages' work rather than meeting them one after the other; the power stage
    // plays between the grid solves and the rest of the stages' step, so that its work
    // fills the time the solves keep the stages waiting. The supply sag is read once per
    // sample the power stage plays, just before it; the stages of a step use the last
    // value read, so the sag reaches stage i at most S - i samples late.
    const int n = static_cast<int> (raised.size());
    auto& latch = pipelineLatches;
    float k = supplyFactor;
    // The S extra steps drain the pipeline, so the next chunk starts with a new first sample. With
    // 4 samples and 2 stages there are 6 steps: both stages work in steps 1 to 3, only the second
    // in step 4, and step 5 plays just the power stage.
    for (int t = 0; t < n + S; ++t)
    {
        // Each stage's input goes into its latch (the first stage's is free), and its output
        // into the next stage's, whose input this step has already taken.
        const int last = std::min (t, S - 1), first = std::max (0, t - n + 1);
        for (int i = last; i >= first; --i)
            latch[(size_t) i] = stageInput (i, i == 0 ? raised[(size_t) t] * inputGain : latch[(size_t) i]);
        auto* row = stages.data() + first;
        const int count = last - first + 1;
        if (count > 0)
            TriodeStage::solveSamples (row, latch.data() + first, count);
        if (t >= S)
        {
            k = 1.0f - power.supplySag();
            // The last latch must be read here, before finishSamples overwrites it with the
            // following sample. Writing in place works because index t - S was read by the first
            // stage S steps ago, or in this same expression when S is 0.
            raised[(size_t) (t - S)] = powerSegment (S > 0 ? latch[(size_t) S] : raised[(size_t) t] * inputGain);
        }
        if (count > 0)
        {
            TriodeStage::smoothSamples (row, count);
            TriodeStage::finishSamples (row, latch.data() + first + 1, count);
        }
        // The last stage writes index S, so pipelineLatches needs one entry more than there are
        // stages.
        for (int i = last; i >= first; --i)
            latch[(size_t) i + 1] = stageOutput (i, latch[(size_t) i + 1] * k);
    }
    // Kept for the next chunk, whose first S steps play no power sample and so read no new sag.
    supplyFactor = k;

    return peak;
}

float AmpEngine::processBlock (float* samples, int n, const BlockControls& controls, AmpProbes* probes) noexcept
{
    float drive = 0.0f;
    // A limit of at least 1 keeps the loop advancing even when the prepared size is 0. With 512
    // prepared, 1200 samples run as 512, 512 and 176.
    const auto chunkLimit = std::max<std::size_t> (oversampler.maxBlock, 1);
    while (n > 0)
    {
        const auto chunk = std::min<std::size_t> ((std::size_t) n, chunkLimit);
        const auto raised = oversampler.upsample (samples, chunk);
        const float peak = probes != nullptr ? renderStagesProbed (raised, controls, *probes) : renderStages (raised, controls);
        oversampler.downsample (samples, chunk);
        drive = std::max (drive, powerStage->gridDrive (peak));
        samples += chunk;
        n -= static_cast<int> (chunk);
    }
    return drive;
}

void AmpEngine::passThrough (float* samples, int n) noexcept
{
    // The empty callback leaves the raised samples alone, so only the oversampler's own filtering
    // and delay act on the signal.
    oversampler.process (samples, (std::size_t) std::max (n, 0), [] (std::span<float>) {});
    if (bypassDelay.empty())
        return;
    for (int i = 0; i < n; ++i)
    {
        // The swap stores the new sample and takes out the one written a full ring earlier, so a
        // ring of 3 delays by 3 samples without a separate read position.
        std::swap (samples[i], bypassDelay[bypassPosition]);
        bypassPosition = bypassPosition + 1 < bypassDelay.size() ? bypassPosition + 1 : 0;
    }
}

void AmpEngine::setAntiAliasingDelay (int samples)
{
    antiAliasingDelaySamples = std::max (samples, 0);
    bypassDelay.assign ((std::size_t) antiAliasingDelaySamples, 0.0f);
    // The position must restart because the new ring may be shorter than the old one.
    bypassPosition = 0;
}

void AmpEngine::resetState() noexcept
{
    oversampler.reset();
    for (auto& s : stages)
        s.reset();
    for (auto& net : stageNetworks)
        net.filter.state = 0.0f;
    inverterNetworkFilter.filter.state = 0.0f;
    preampCoupling.state = 0.0f;
    driverCoupling.state = 0.0f;
    toneCoupling.state = 0.0f;
    tightFilter.state = 0.0f;
    toneStack.reset();
    toneNetwork.reset();
    if (powerStage != nullptr)
        powerStage->reset();
    brightShelf.clear();
    // Only the state is cleared; brightCap.gain stays with its coefficients, so render does not
    // have to remake them after a reset.
    brightCap.s = 0.0f;
    std::fill (pipelineLatches.begin(), pipelineLatches.end(), 0.0f);
    supplyFactor = 1.0f;
    std::fill (bypassDelay.begin(), bypassDelay.end(), 0.0f);
    bypassPosition = 0;
}

} // namespace quarn::ampsim
