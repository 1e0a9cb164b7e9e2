#include "AmpTestSupport.h"

#include "ampsim/amps/AmpCatalogue.h"

#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::ampsim
{
namespace
{
/** The lag (0..199) at which the output correlates most with the input. */
int correlationLag (const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to)
{
    int best = 0;
    double bestValue = -1.0;
    for (int lag = 0; lag < 200; ++lag)
    {
        double s = 0.0;
        for (size_t i = from; i < to; ++i)
            s += (double) in[i] * out[i + (size_t) lag];
        if (std::abs (s) > bestValue)
        {
            bestValue = std::abs (s);
            best = lag;
        }
    }
    return best;
}

class AmpFactorySweep : public ::testing::TestWithParam<int>
{
};

// Every channel of the model at every quality plays a -12 dBFS 1 kHz sine and a plucked
// string with clean output, without the guard acting, at the latency it reports.
TEST_P (AmpFactorySweep, EveryChannelAndQualityPlaysCleanlyAtItsLatency)
{
    const int modelIndex = GetParam();
    test::AmpRig rig;
    ASSERT_LT (modelIndex, (int) rig.amp->models().size());
    const auto& model = rig.amp->models()[(size_t) modelIndex];
    const auto pluckInput = test::pluck (24000, 1000);
    const auto sineInput = test::sine (24000, 1000.0, 0.25f);

    for (int channel = 0; channel < (int) model.channels.size(); ++channel)
    {
        int ecoLatency = 0;
        std::vector<float> ecoOut;
        for (int quality = 0; quality < 4; ++quality)
        {
            SCOPED_TRACE (model.id + " channel " + juce::String (channel) + " quality " + juce::String (quality));
            rig.set ("model", (float) modelIndex);
            rig.set ("channel", (float) channel);
            rig.set ("quality", (float) std::min (quality, 2));
            rig.amp->setNonRealtime (quality == 3);
            rig.amp->prepare (48000.0, 128);
            // The oversampler's latency and the anti-aliasing's delay: at most two inner
            // samples per tube stage and one for the power stage.
            const int latency = rig.amp->latencySamples();
            const int factor = innerRateFor (quality, 48000.0, model.minimumInnerRateHz).factor;
            const int oversamplerLatency = factor == 2 ? (quality == 0 ? 20 : 30) : (factor == 4 ? 36 : 39);
            const auto stages = model.channels[(size_t) channel].stages.size() + model.driverStages.size();
            EXPECT_GE (latency, oversamplerLatency);
            EXPECT_LE (latency, oversamplerLatency + (int) std::lround ((2.0 * (double) stages + 1.0) / factor));

            const auto sineOut = rig.render (sineInput);
            EXPECT_EQ (test::firstUncleanSample (sineOut), -1);
            EXPECT_GT (test::rms (sineOut, 12000), 0.01);
            rig.amp->reset();
            const auto pluckOut = rig.render (pluckInput);
            EXPECT_EQ (test::firstUncleanSample (pluckOut), -1);
            EXPECT_GT (test::rms (pluckOut, 1000), 0.01);
            EXPECT_EQ (rig.amp->outputGuardCount(), 0);

            // The delay seen in the audio: at Eco the reported latency plus the few samples
            // of group delay of the amp's own filters; at the other qualities the output
            // lags Eco's by the difference of the reported latencies (within a sample, two
            // at High and Render, whose power stage runs in its finer mode).
            if (quality == 0)
            {
                ecoLatency = latency;
                ecoOut = pluckOut;
                const int lag = correlationLag (pluckInput, pluckOut, 1000, 12000);
                EXPECT_GE (lag, latency);
                EXPECT_LE (lag, latency + 10);
            }
            else
                EXPECT_NEAR (correlationLag (ecoOut, pluckOut, 1000, 12000), latency - ecoLatency, quality >= 2 ? 2 : 1);

            // Bypassed, the delay is exactly the latency.
            auto bypassed = pluckInput;
            rig.run (bypassed, 0, true);
            EXPECT_EQ (correlationLag (pluckInput, bypassed, 1000, 12000), latency);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Models, AmpFactorySweep, ::testing::Range (0, (int) ampCatalogue().size() + 1));

} // namespace
} // namespace quarn::ampsim
