#include "AmpTestSupport.h"

#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn::ampsim
{
namespace
{
// The stages of one step of the chain play different samples, and the supply sag
// reaches them a few inner samples late (with the sag held, any split into blocks
// plays the same samples); how the samples are split into blocks must not matter
// beyond that.
TEST (AmpSignalChain, EveryBlockLengthPlaysTheSameChain)
{
    const auto input = test::pluck (4800, 10, 0.5f);
    for (const char* id : { "tweed-59", "class-a-30" })
    {
        for (const float quality : { 0.0f, 3.0f })
        {
            std::vector<float> reference;
            for (const int block : { 128, 1, 37 })
            {
                test::AmpRig rig (0, 48000.0, 128);
                const auto& models = rig.amp->models();
                const auto found = std::find_if (models.begin(), models.end(), [id] (const auto& m) { return m.id == id; });
                ASSERT_NE (found, models.end()) << id;
                rig.set ("model", (float) (found - models.begin()));
                rig.set ("quality", quality);
                rig.set ("gain", 6.0f);
                rig.amp->messageThreadUpdate();
                auto out = rig.render (input, block);
                if (reference.empty())
                {
                    reference = out;
                    ASSERT_GT (test::rms (out), 0.01) << id;
                    continue;
                }
                double error = 0.0, signal = 0.0;
                for (size_t i = 0; i < out.size(); ++i)
                {
                    error += (double) (out[i] - reference[i]) * (out[i] - reference[i]);
                    signal += (double) reference[i] * reference[i];
                }
                const double db = 10.0 * std::log10 (std::max (error, 1e-30) / signal);
                EXPECT_LT (db, -50.0) << id << " quality " << quality << " blocks of " << block;
            }
        }
    }
}

TEST (AmpSignalChain, GainAndMasterLaws)
{
    struct Case { Taper taper; float curve; float position; float gain; };
    const Case cases[] = {
        { Taper::audio, 1.0f, 1.0f, 1.0f },
        { Taper::audio, 1.0f, 0.5f, 0.1f },
        { Taper::audio, 1.0f, 0.0f, 0.0f },
        { Taper::audio, 2.0f, 0.5f, (std::pow (81.0f, 0.25f) - 1.0f) / 80.0f },
        { Taper::linear, 1.0f, 0.3f, 0.3f },
        { Taper::reverseAudio, 1.0f, 0.5f, 1.0f - 0.1f },
        { Taper::switched, 1.0f, 0.49f, 0.0f },
        { Taper::switched, 1.0f, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        AmpEngine e;
        e.gainTaper = c.taper;
        e.gainCurve = c.curve;
        EXPECT_NEAR (e.blockControls (c.position, 0.5f, false, 5.0f).gain, c.gain, 1e-6f) << (int) c.taper << " " << c.position;
    }
    EXPECT_NEAR ((std::pow (81.0f, 0.25f) - 1.0f) / 80.0f, 0.025f, 1e-6f);

    AmpEngine e;
    e.masterRange = 0.5f;
    EXPECT_NEAR (e.blockControls (0.5f, 1.0f, false, 5.0f).master, 0.1f, 1e-6f);
    e.hasMaster = false;
    EXPECT_FLOAT_EQ (e.blockControls (0.5f, 1.0f, false, 5.0f).master, 0.7f);
    EXPECT_FLOAT_EQ (e.blockControls (0.5f, 0.0f, false, 5.0f).master, 0.7f);
}

TEST (AmpSignalChain, TightCornerFollowsTheKnob)
{
    struct Case { double tightHz; float knob; bool on; double cornerHz; };
    const Case cases[] = {
        { 100.0, 5.0f, true, 100.0 },
        { 100.0, 7.5f, true, 200.0 },
        { 100.0, 2.5f, true, 50.0 },
        { 800.0, 10.0f, true, 2000.0 }, // clamped
        { 20.0, 0.06f, true, 10.0 },    // clamped below
        { 100.0, 0.05f, false, 0.0 },
        { 0.0, 5.0f, false, 0.0 },      // a channel without the control
    };
    for (const auto& c : cases)
    {
        AmpEngine e;
        e.hasTight = c.tightHz > 0.0;
        e.tightHz = c.tightHz;
        e.tightFilter.sampleRate = 96000.0;
        e.tightFilter.highPass = 1;
        const auto controls = e.blockControls (0.5f, 0.5f, false, c.knob);
        EXPECT_EQ (controls.tightOn, c.on) << c.tightHz << " " << c.knob;
        if (c.on)
        {
            dsp::TptOnePole reference;
            reference.sampleRate = 96000.0;
            reference.setCutoff (c.cornerHz);
            EXPECT_FLOAT_EQ (e.tightFilter.g, reference.g) << c.tightHz << " " << c.knob;
        }
    }
}

TEST (AmpSignalChain, BrightPlaysWhenFittedAndSwitchedOn)
{
    struct Case { bool fitted; bool switchable; bool switchOn; bool on; };
    for (const auto& c : { Case { false, false, true, false }, Case { true, false, false, true },
                           Case { true, true, false, false }, Case { true, true, true, true } })
    {
        AmpEngine e;
        e.hasBright = c.fitted;
        e.brightSwitchable = c.switchable;
        EXPECT_EQ (e.blockControls (0.5f, 0.5f, c.switchOn, 5.0f).brightOn, c.on);
    }
}

/** Renders a pluck through a custom model made by `change` from the first factory model. */
template <typename Change>
std::vector<float> renderCustom (Change&& change, std::initializer_list<std::pair<const char*, float>> knobs = {})
{
    test::AmpRig rig;
    auto m = rig.amp->models().front();
    change (m);
    rig.amp->setCustomModel (m);
    rig.set ("model", (float) rig.amp->customModelIndex());
    for (const auto& [name, value] : knobs)
        rig.set (name, value);
    rig.amp->prepare (48000.0, 128);
    auto out = rig.render (test::pluck (19200, 0, 0.3f));
    EXPECT_EQ (rig.amp->outputGuardCount(), 0);
    EXPECT_EQ (test::firstUncleanSample (out), -1);
    return out;
}

double difference (const std::vector<float>& a, const std::vector<float>& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, (double) std::abs (a[i] - b[i]));
    return d;
}

TEST (AmpSignalChain, ControlsReachTheSoundOnlyWhereTheModelHasThem)
{
    auto noMaster = [] (AmpModel& m) { m.controls.master = false; };
    EXPECT_EQ (difference (renderCustom (noMaster, { { "master", 0.0f } }), renderCustom (noMaster, { { "master", 10.0f } })), 0.0);
    auto withMaster = [] (AmpModel& m) { m.controls.master = true; };
    EXPECT_GT (difference (renderCustom (withMaster, { { "master", 2.0f } }), renderCustom (withMaster, { { "master", 8.0f } })), 0.01);

    // The tone knobs move the sound without a rebuild.
    auto same = [] (AmpModel&) {};
    EXPECT_GT (difference (renderCustom (same, { { "treble", 0.0f } }), renderCustom (same, { { "treble", 10.0f } })), 0.01);

    // A switchable bright channel plays its shelf only when switched on; a fixed one always.
    auto switchable = [] (AmpModel& m) { m.channels[0].brightShelfDb = 6.0; m.channels[0].brightSwitchable = true; m.channels[0].brightFarads = 0.0; };
    auto plain = [] (AmpModel& m) { m.channels[0].brightShelfDb = 0.0; m.channels[0].brightFarads = 0.0; };
    const auto off = renderCustom (plain, { { "gain", 3.0f } });
    EXPECT_EQ (difference (renderCustom (switchable, { { "gain", 3.0f }, { "bright", 0.0f } }), off), 0.0);
    EXPECT_GT (difference (renderCustom (switchable, { { "gain", 3.0f }, { "bright", 1.0f } }), off), 0.001);
    auto fixed = [] (AmpModel& m) { m.channels[0].brightShelfDb = 6.0; m.channels[0].brightSwitchable = false; m.channels[0].brightFarads = 0.0; };
    EXPECT_GT (difference (renderCustom (fixed, { { "gain", 3.0f }, { "bright", 0.0f } }), off), 0.001);
}

TEST (AmpSignalChain, AChannelWithoutToneStackIsScaledInstead)
{
    // Without a tone stack after the preamp the signal is scaled by 0.3; with the tone
    // stack's place between stages but no tone stack, nothing happens there. With a
    // linear master at 10 and at 3 the two render alike.
    auto after = [] (AmpModel& m)
    {
        m.masterTaper = Taper::linear;
        m.controls.master = true;
        m.channels[0].hasToneStack = false;
        m.channels[0].toneStackAfterStage = -1;
    };
    auto between = [] (AmpModel& m)
    {
        m.masterTaper = Taper::linear;
        m.controls.master = true;
        m.channels[0].hasToneStack = false;
        m.channels[0].toneStackAfterStage = 0;
    };
    const auto a = renderCustom (after, { { "master", 10.0f } });
    const auto b = renderCustom (between, { { "master", 3.0f } });
    EXPECT_LT (difference (a, b), 1e-5);
    EXPECT_GT (test::rms (a), 0.01);
}

// The stage behind the gain control sees the control's wiper resistance and, when a
// divider sits in front of its grid, the divider's series resistor as well, at every gain.
TEST (AmpSignalChain, TheGainControlLoadsTheNextStageThroughItsDivider)
{
    test::AmpRig rig;
    auto m = rig.amp->models().front();
    auto& ch = m.channels[0];
    ASSERT_GE (ch.stages.size(), 2u);
    ch.gainAfterStage = 0;
    ch.stages[1].network = { 470000.0, 470e-12, 470000.0, 0.0 };
    ch.stages[1].intoGainPot = false;
    rig.amp->setCustomModel (m);
    rig.set ("model", (float) rig.amp->customModelIndex());
    for (float gain : { 0.0f, 5.0f, 10.0f })
    {
        rig.set ("gain", gain);
        rig.amp->prepare (48000.0, 128);
        (void) rig.render (test::sine (256, 220.0, 0.1f));
        const auto& stages = rig.amp->publishedEngine()->stages;
        const double g = gain == 0.0f ? 0.0 : (gain == 5.0f ? 0.1 : 1.0); // the audio law
        const double rUp = stages[0].outputOhms() + (1.0 - g) * m.gainPotOhms, rLow = g * m.gainPotOhms;
        EXPECT_NEAR (stages[1].sourceResistance(), rUp * rLow / (rUp + rLow) + 470000.0, 1.0) << gain;
    }
}

TEST (AmpSignalChain, InputNetworkIsADividerWithItsBypassCapacitor)
{
    InputNetworkFilter plain;
    plain.setup ({ 100000.0, 0.0, 1000000.0, 0.0 }, 96000.0);
    EXPECT_FALSE (plain.on);
    EXPECT_NEAR (plain.ratio, 1.0f / 1.1f, 1e-6f);
    EXPECT_NEAR (plain.process (1.0f), 1.0f / 1.1f, 1e-6f);

    InputNetworkFilter none;
    none.setup ({ 0.0, 0.0, 1000000.0, 0.0 }, 96000.0);
    EXPECT_FLOAT_EQ (none.process (0.5f), 0.5f);

    // 470k into 1M with 470 pF across the series resistor: low frequencies see the
    // divider, high frequencies pass whole.
    InputNetworkFilter bypassed;
    bypassed.setup ({ 470000.0, 470e-12, 1000000.0, 0.0 }, 96000.0);
    ASSERT_TRUE (bypassed.on);
    const double rs = 470000.0, rp = 1000000.0;
    EXPECT_NEAR (bypassed.bypassMix, (rs + rp) / rp, 1e-3); // 2 pi fc Rs Cs with fc = 1 / (2 pi (Rs || Rp) Cs)
    float dc = 0.0f;
    for (int i = 0; i < 20000; ++i)
        dc = bypassed.process (1.0f);
    EXPECT_NEAR (dc, rp / (rs + rp), 1e-3);
    // An alternating full-rate signal passes at the bypassed level (ratio x mix = 1).
    float peak = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        const float y = bypassed.process (i % 2 == 0 ? 1.0f : -1.0f);
        if (i >= 2000)
            peak = std::max (peak, std::abs (y));
    }
    EXPECT_NEAR (peak, 1.0f, 0.05f);
}

} // namespace
} // namespace quarn::ampsim
