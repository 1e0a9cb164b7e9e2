#include "AmpTestSupport.h"

#include "ampsim/amps/AmpCatalogue.h"

#include "support/GuitarSignal.h"
#include "support/SoundMeasures.h"

#include <gtest/gtest.h>

#include <cstdio>

// What a player hears of every factory channel: a silent start, silence after playing
// and a model switch without a jump.
namespace quarn::ampsim
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

const char* qualityName (int q)
{
    static const char* names[] { "eco", "standard", "high", "render" };
    return names[std::clamp (q, 0, 3)];
}

/** The rig set to a model, channel, quality (3 = rendering offline) and gain, prepared. */
void configure (test::AmpRig& rig, int model, int channel, int quality, float gain)
{
    rig.set ("model", (float) model);
    rig.set ("channel", (float) channel);
    rig.set ("quality", (float) std::min (quality, 2));
    rig.set ("gain", gain);
    rig.amp->setNonRealtime (quality == 3);
    rig.amp->prepare (rate, block);
}

class AmpSound : public ::testing::TestWithParam<int>
{
protected:
    const AmpModel& model() const { return rig.amp->models()[(size_t) GetParam()]; }
    int channels() const { return (int) model().channels.size(); }

    test::AmpRig rig { 0, rate, block };
};

// After prepare and after a reset the engine stands at its operating point: silence in
// gives silence out from the first sample, at every gain.
TEST_P (AmpSound, StartsAtItsOperatingPoint)
{
    const std::vector<float> silence ((size_t) (0.1 * rate), 0.0f);
    const auto burst = test::guitarPhrase (rate, 0.5, 0.0);
    for (int channel = 0; channel < channels(); ++channel)
        for (int quality = 0; quality < 4; ++quality)
            for (float gain : { 0.0f, 5.0f, 10.0f })
            {
                configure (rig, GetParam(), channel, quality, gain);
                const double afterPrepare = test::peakOf (rig.render (silence));
                (void) rig.render (burst);
                rig.amp->reset();
                const double afterReset = test::peakOf (rig.render (silence));
                std::printf ("start %s ch%d %s gain %g: %.1f dBFS after prepare, %.1f after reset\n", model().id.toRawUTF8(),
                             channel + 1, qualityName (quality), gain, test::decibels (afterPrepare),
                             test::decibels (afterReset));
                EXPECT_LT (test::decibels (afterPrepare), -80.0)
                    << model().id << " channel " << channel + 1 << " " << qualityName (quality) << " gain " << gain;
                EXPECT_LT (test::decibels (afterReset), -80.0)
                    << model().id << " channel " << channel + 1 << " " << qualityName (quality) << " gain " << gain;
            }
}

// After a full-scale burst, digital silence settles below -120 dBFS within 0.5 s and stays
// there for 20 s: no limit cycle of the numerics keeps a tone going.
TEST_P (AmpSound, SettlesToSilenceAfterABurst)
{
    const auto burst = test::guitarPhrase (rate, 0.5, 0.0);
    const std::vector<float> settle ((size_t) (0.5 * rate), 0.0f);
    std::vector<float> silence ((size_t) (20.0 * rate), 0.0f);
    for (int channel = 0; channel < channels(); ++channel)
        for (int quality = 0; quality < 4; ++quality)
            for (float gain : { 0.0f, 5.0f, 10.0f })
            {
                configure (rig, GetParam(), channel, quality, gain);
                (void) rig.render (burst);
                (void) rig.render (settle);
                std::fill (silence.begin(), silence.end(), 0.0f);
                rig.run (silence);
                const double peak = test::peakOf (silence);
                std::printf ("silence %s ch%d %s gain %g: %.1f dBFS\n", model().id.toRawUTF8(), channel + 1,
                             qualityName (quality), gain, test::decibels (peak));
                EXPECT_LT (test::decibels (peak), -120.0)
                    << model().id << " channel " << channel + 1 << " " << qualityName (quality) << " gain " << gain;
            }
}

// Switching to the next model while the guitar plays (mid-note, and in a rest) cross-fades:
// the output around each switch stays within the peaks the two models reach on the same
// phrase alone.
TEST_P (AmpSound, ModelSwitchFadesWithinBothModelsLevels)
{
    const int from = GetParam();
    const int to = (from + 1) % (int) ampCatalogue().size();
    const auto phrase = test::guitarPhrase (rate, 4.3);
    auto alone = [&] (int m)
    {
        configure (rig, m, 0, 1, 5.0f);
        return test::peakOf (rig.render (phrase));
    };
    const double own = std::max (alone (from), alone (to));

    for (const double at : { 1.5, 3.0, 3.1, 3.25, 4.0 }) // in a chord, in notes, just after an attack, in a rest
    {
        const auto split = (size_t) (at * rate) / block * block;
        std::vector<float> first (phrase.begin(), phrase.begin() + (long) split);
        std::vector<float> second (phrase.begin() + (long) split, phrase.end());
        configure (rig, from, 0, 1, 5.0f);
        rig.run (first);
        rig.set ("model", (float) to);
        rig.amp->messageThreadUpdate();
        rig.run (second);
        const double around = test::peakOf (std::span (second).first ((size_t) (0.2 * rate)));
        std::printf ("switch %s to %s at %.2f s: %.1f dBFS around the switch, %.1f alone\n", model().id.toRawUTF8(),
                     rig.amp->models()[(size_t) to].id.toRawUTF8(), at, test::decibels (around), test::decibels (own));
        EXPECT_LE (around, own) << model().id << " at " << at << " s";
        EXPECT_EQ (rig.amp->engineModelIndex(), to);
    }
}

// A high note at full gain: everything that is not a harmonic of the tone (what the
// clipping folds back from above the inner rate's Nyquist frequency) stays at least 35 dB
// below the harmonics at Standard and 45 dB at High, on every channel.
TEST_P (AmpSound, FullGainHighNoteKeepsItsAliasesDown)
{
    constexpr double hz = 2637.0;          // E7
    constexpr size_t segment = 16000;      // 879 whole periods
    const auto tone = test::sine ((size_t) (0.5 * rate) + segment, hz, 0.25f, rate); // -12 dBFS
    for (int channel = 0; channel < channels(); ++channel)
    {
        for (const auto& [quality, bound] : { std::pair { 1, -35.0 }, std::pair { 2, -45.0 } })
        {
            configure (rig, GetParam(), channel, quality, 10.0f);
            const auto out = rig.render (tone);
            const double ratio = test::inharmonicRatioDb (std::span (out).last (segment), 879);
            std::printf ("aliasing %s ch%d %s: %.1f dB\n", model().id.toRawUTF8(), channel + 1, qualityName (quality), ratio);
            EXPECT_LE (ratio, bound) << model().id << " channel " << channel + 1 << " " << qualityName (quality);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Models, AmpSound, ::testing::Range (0, (int) ampCatalogue().size()));

} // namespace
} // namespace quarn::ampsim
