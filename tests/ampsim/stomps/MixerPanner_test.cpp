/*
 * Pins down how the mixer and the panner turn level, pan and mute into audio, from the gain
 * formulas up to whole blocks. The settings become four coefficients per input, which the static
 * calls processMix() and processPan() apply to the samples. A device remembers the coefficients of
 * its last call and moves in a straight line to the new ones over the next call, but the first
 * call after prepare() or reset() starts at its target. That is why tests build a new Rig or call
 * reset() before they check values that must not ramp.
 */
#include "ampsim/stomps/MixModule.h"
#include "ampsim/stomps/PanModule.h"

#include "support/AllocationCounter.h"
#include "support/ParameterHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quarn::ampsim
{
namespace
{
// The cosine of this float is a tiny residue and not exactly 0, so hard-panned results are
// compared with cos (halfPi) or given a tolerance that covers it.
constexpr float halfPi = 3.1415927f * 0.5f;

PanCoefficients scaled (PanCoefficients c, float g)
{
    for (auto& x : c)
        x *= g;
    return c;
}

// The four coefficients are, in order, left to left, left to right, right to left and right to
// right. A mono source uses the first two and has 0 in the others.
void expectCoefficients (const PanCoefficients& actual, const PanCoefficients& expected, const char* what)
{
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (actual[k], expected[k], 1.0e-6f) << what << ", coefficient " << k;
}

/** The ramp a call of n samples makes from `from` to `to`, at sample g. */
float rampAt (float from, float to, int g, int n)
{
    // The g + 1 means that the first sample has already moved one step and the last one lands on
    // the target. From 0 to 1 over 8 samples, sample 0 is 0.125 and sample 7 is 1.
    return from + (to - from) * (float) (g + 1) / (float) n;
}

struct Rig
{
    // The devices are declared before the host, which holds pointers to them, so they are built
    // first and destroyed last.
    MixModule mix { 0 };
    PanModule pan { 0 };
    test::ParameterHost host { &mix, &pan };

    Rig()
    {
        // Prepared after the host has attached the parameters. The 512 is no upper limit for a
        // call: tests below pass 600 and 1024 samples at once.
        mix.prepare (48000.0, 512);
        pan.prepare (48000.0, 512);
    }
};

// --- pan law -------------------------------------------------------------------

TEST (PanLaw, ConstantPowerGains)
{
    const float c = std::cos (halfPi), s = 0.70710677f;
    struct Case { const char* what; float gain, pan; bool stereo; PanCoefficients expected; };
    // For a mono source the squares of the two gains add up to the squared gain at any position:
    // 0.7071 on both sides in the centre, 1 and 0 at the left end. Positions beyond the range are
    // clamped, so 3 gives the same as 1. A stereo source is left alone in the centre. Moving it
    // right shifts only the left channel: at 0.5 that channel sits in the middle with 0.7071 on
    // both sides while the right one stays put, and at 1 both end up on the right.
    const Case cases[] = {
        { "mono centre", 1.0f, 0.0f, false, { s, s, 0.0f, 0.0f } },
        { "mono left", 1.0f, -1.0f, false, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "mono right", 1.0f, 1.0f, false, { c, 1.0f, 0.0f, 0.0f } },
        { "mono beyond right", 1.0f, 3.0f, false, { c, 1.0f, 0.0f, 0.0f } },
        { "mono centre, half gain", 0.5f, 0.0f, false, { 0.5f * s, 0.5f * s, 0.0f, 0.0f } },
        { "stereo centre", 1.0f, 0.0f, true, { 1.0f, 0.0f, 0.0f, 1.0f } },
        { "stereo right", 1.0f, 1.0f, true, { c, 1.0f, c, 1.0f } },
        { "stereo left", 1.0f, -1.0f, true, { 1.0f, 0.0f, 1.0f, 0.0f } },
        { "stereo half right", 1.0f, 0.5f, true, { s, s, c, 1.0f } },
        { "stereo half left", 2.0f, -0.5f, true, { 2.0f, 0.0f, 2.0f * s, 2.0f * s } },
        { "not a number is the centre", 1.0f, std::numeric_limits<float>::quiet_NaN(), false, { s, s, 0.0f, 0.0f } },
    };
    for (const auto& k : cases)
        expectCoefficients (panGains (k.gain, k.pan, k.stereo), k.expected, k.what);
}

TEST (PanLaw, LevelGains)
{
    struct Case { float db, gain; };
    // The gain is 10 to the power of dB / 20, so 12 dB gives the exponent 0.6. The bottom of the
    // range is a switch and not a small gain: -59.9 dB still gives about 0.001, while -60 dB and
    // below give 0, as does a value that is not a number.
    const Case cases[] = {
        { 0.0f, 1.0f },
        { 12.0f, std::pow (10.0f, 0.6f) },
        { -6.0f, std::pow (10.0f, -0.3f) },
        { -59.9f, std::pow (10.0f, -2.995f) },
        { -60.0f, 0.0f },
        { -100.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (levelGain (c.db), c.gain, 2.0e-6f * c.gain) << c.db;
}

// --- devices -------------------------------------------------------------------

TEST (MixerPanner, InstancesAndParameters)
{
    MixModule m0 (0), m1 (1), m2 (2);
    PanModule p0 (0), p3 (3);
    const char* mixIds[] = { "mix", "mix2", "mix3" };
    const char* mixNames[] = { "Mixer", "Mixer B", "Mixer C" };
    MixModule* mixers[] = { &m0, &m1, &m2 };
    for (int i = 0; i < 3; ++i)
    {
        const auto& info = mixers[i]->info();
        EXPECT_EQ (info.id, mixIds[i]);
        EXPECT_EQ (info.type, "mix");
        EXPECT_EQ (info.name, mixNames[i]);
        EXPECT_EQ (info.description, "Brings two paths together: level, pan and mute per input");
        EXPECT_EQ (info.kind, ModuleInfo::mixerOrPanner);
        EXPECT_FALSE (info.stereo);
        EXPECT_EQ (mixers[i]->latencySamples(), 0);
        EXPECT_TRUE (mixers[i]->faceAsset().isEmpty());
    }
    EXPECT_EQ (p3.info().id, "pan4");
    EXPECT_EQ (p3.info().name, "Pan D");
    EXPECT_EQ (p0.info().description, "Places a path in the stereo image");
    EXPECT_EQ (p0.info().kind, ModuleInfo::mixerOrPanner);

    // Only the second mixer and the first panner are hosted, in this order, so the list holds the
    // six mixer parameters followed by the two of the panner.
    test::ParameterHost host ({ &m1, &p0 });
    struct Param { const char* id; const char* name; float lo, hi, step, def; const char* unit; };
    const Param params[] = {
        { "mix2.aLevel", "Mixer B A Level", -60.0f, 12.0f, 0.1f, 0.0f, "dB" },
        { "mix2.aPan", "Mixer B A Pan", -1.0f, 1.0f, 0.01f, 0.0f, "" },
        { "mix2.aMute", "Mixer B A Mute", 0.0f, 1.0f, 1.0f, 0.0f, "" },
        { "mix2.bLevel", "Mixer B B Level", -60.0f, 12.0f, 0.1f, 0.0f, "dB" },
        { "mix2.bPan", "Mixer B B Pan", -1.0f, 1.0f, 0.01f, 0.0f, "" },
        { "mix2.bMute", "Mixer B B Mute", 0.0f, 1.0f, 1.0f, 0.0f, "" },
        { "pan.pan", "Pan Position", -1.0f, 1.0f, 0.01f, 0.0f, "" },
        { "pan.level", "Pan Level", -60.0f, 12.0f, 0.1f, 0.0f, "dB" },
    };
    const auto& all = host.getParameters();
    // Has to stop the test on a mismatch, because the loop indexes the table by the position in
    // the host's list.
    ASSERT_EQ (all.size(), (int) std::size (params));
    for (int i = 0; i < all.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);
        const auto& e = params[i];
        EXPECT_EQ (p->getParameterID(), e.id) << "parameter order";
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.lo) << e.id;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.hi) << e.id;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, e.step) << e.id;
        // The default is stored normalised between 0 and 1, so it is converted back to the
        // parameter's own units before the comparison.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.def) << e.id;
        EXPECT_EQ (p->getLabel(), e.unit) << e.id;
    }
    // Index 2 is the mute of input A. Its range alone would also fit a stepped float, so the type
    // is checked as well.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (all[2]), nullptr);
}

TEST (MixerPanner, Panels)
{
    MixModule mix (1);
    const auto panel = mix.describe();
    EXPECT_EQ (panel.title, "Mixer B");
    ASSERT_EQ (panel.sections.size(), 2u);
    const char* titles[] = { "Input A", "Input B" };
    const char* letters[] = { "a", "b" };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& s = panel.sections[i];
        EXPECT_EQ (s.title, titles[i]);
        ASSERT_EQ (s.controls.size(), 3u);
        const juce::String p = juce::String ("mix2.") + letters[i];
        EXPECT_EQ (s.controls[0].id, p + "Level");
        // In the centre each signal reaches each side at 0.7071, so two equal ones sum to 1.414,
        // which is +3 dB.
        EXPECT_EQ (s.controls[0].help, "Level of this path. Two equal signals in the centre add up to +3 dB");
        EXPECT_EQ (s.controls[1].id, p + "Pan");
        EXPECT_EQ (s.controls[1].help, "Position in the stereo image: left, centre, right");
        EXPECT_EQ (s.controls[2].id, p + "Mute");
        EXPECT_TRUE (s.controls[2].help.isEmpty());
        for (const auto& c : s.controls)
        {
            EXPECT_EQ (c.kind, plugins::ui::ControlKind::parameter);
            EXPECT_TRUE (c.label.isEmpty());
        }
    }

    PanModule pan (2);
    const auto pp = pan.describe();
    EXPECT_EQ (pp.title, "Pan C");
    ASSERT_EQ (pp.sections.size(), 1u);
    EXPECT_EQ (pp.sections[0].title, "Pan");
    ASSERT_EQ (pp.sections[0].controls.size(), 2u);
    EXPECT_EQ (pp.sections[0].controls[0].id, "pan3.pan");
    EXPECT_EQ (pp.sections[0].controls[0].help, "Position in the stereo image: left, centre, right");
    EXPECT_EQ (pp.sections[0].controls[1].id, "pan3.level");
    EXPECT_TRUE (pp.sections[0].controls[1].help.isEmpty());
}

// The audio work is done by processMix() and processPan(), which take separate paths. The
// inherited block calls must leave the samples alone, even on devices that were neither prepared
// nor attached to parameters.
TEST (MixerPanner, ProcessDoesNothing)
{
    MixModule mix (0);
    PanModule pan (0);
    std::vector<float> v { 0.5f, -0.25f };
    float* ch[] = { v.data() };
    juce::dsp::AudioBlock<float> block (ch, 1, 2);
    mix.process (block);
    pan.process (block);
    mix.processBypassed (block);
    EXPECT_EQ (v, (std::vector<float> { 0.5f, -0.25f }));
}

TEST (Mixer, GainsOfAMonoInput)
{
    struct Case { float level; bool mute; float gain; };
    // A centred mono input reaches each side at 0.7071 times the level gain. Mute wins over any
    // level: 6 dB with mute on is silence.
    const Case cases[] = {
        { 0.0f, false, 0.70710677f },
        { -59.9f, false, 0.70710677f * std::pow (10.0f, -2.995f) },
        { -60.0f, false, 0.0f },
        { 6.0f, true, 0.0f },
        { 12.0f, false, 0.70710677f * std::pow (10.0f, 0.6f) },
    };
    for (const auto& c : cases)
    {
        // A new rig per case makes the call below the first one, so it starts at its target
        // without a ramp from the case before.
        Rig rig;
        rig.host.set ("mix.aLevel", c.level);
        rig.host.set ("mix.aMute", c.mute ? 1.0f : 0.0f);
        // The outputs start at 9 to show that the mix overwrites what is in the buffers and does
        // not add to it.
        std::vector<float> in (64, 0.5f), outL (64, 9.0f), outR (64, 9.0f);
        // A null second pointer marks a mono input, and an empty pair an input with nothing
        // connected.
        MixModule::processMix (rig.mix, { in.data(), nullptr }, {}, outL.data(), outR.data(), 64);
        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_NEAR (outL[i], 0.5f * c.gain, 1.0e-7f) << c.level << " dB, sample " << i; // no ramp on the first call
            ASSERT_NEAR (outR[i], 0.5f * c.gain, 1.0e-7f) << c.level << " dB, sample " << i;
        }
    }
}

TEST (Mixer, PanJumpRampsWithinOneCallOnly)
{
    Rig rig;
    rig.host.set ("mix.aPan", -1.0f);
    std::vector<float> in (100, 1.0f), outL (100), outR (100);
    MixModule::processMix (rig.mix, { in.data(), nullptr }, {}, outL.data(), outR.data(), 100);
    EXPECT_FLOAT_EQ (outL[0], 1.0f);
    EXPECT_FLOAT_EQ (outR[0], 0.0f);

    // No reset here, so the call ramps from hard left to hard right. At sample 49 it is halfway,
    // with both sides close to 0.5.
    rig.host.set ("mix.aPan", 1.0f);
    MixModule::processMix (rig.mix, { in.data(), nullptr }, {}, outL.data(), outR.data(), 100);
    const float toL = std::cos (halfPi);
    struct Case { int g; };
    for (int g : { 0, 1, 49, 98, 99 })
    {
        EXPECT_NEAR (outL[(size_t) g], rampAt (1.0f, toL, g, 100), 1.0e-6f) << g;
        EXPECT_NEAR (outR[(size_t) g], rampAt (0.0f, 1.0f, g, 100), 1.0e-6f) << g;
    }
    EXPECT_NEAR (outR[99], 1.0f, 1.0e-7f); // the last sample reaches the target

    // With the settings unchanged, the next call has nothing left to ramp and holds the target
    // from its first sample.
    MixModule::processMix (rig.mix, { in.data(), nullptr }, {}, outL.data(), outR.data(), 100);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_NEAR (outR[i], 1.0f, 1.0e-7f) << i;

    // After reset (and prepare) the next call starts at its target.
    rig.host.set ("mix.aPan", -1.0f);
    rig.mix.reset();
    MixModule::processMix (rig.mix, { in.data(), nullptr }, {}, outL.data(), outR.data(), 100);
    EXPECT_FLOAT_EQ (outL[0], 1.0f);
    EXPECT_FLOAT_EQ (outR[0], 0.0f);
}

TEST (Mixer, LongCallsRunInChunksWithOneContinuousRamp)
{
    // 600 samples are more than the rig was prepared for. The ramp must still span the whole call
    // and not start again partway through.
    Rig rig;
    std::vector<float> inL (600), inR (600), outL (600), outR (600);
    for (size_t i = 0; i < 600; ++i)
    {
        inL[i] = std::sin ((float) i * 0.05f);
        inR[i] = std::cos ((float) i * 0.031f);
    }
    rig.host.set ("mix.bLevel", -6.0f);
    // The first call settles input B at -6 dB, which becomes the start of the ramp in the second
    // one.
    MixModule::processMix (rig.mix, {}, { inL.data(), inR.data() }, outL.data(), outR.data(), 600);

    rig.host.set ("mix.bLevel", 0.0f);
    MixModule::processMix (rig.mix, {}, { inL.data(), inR.data() }, outL.data(), outR.data(), 600);
    const float from = std::pow (10.0f, -0.3f);
    for (int g = 0; g < 600; ++g)
    {
        // The gain climbs from 0.501 to 1, so sample 299, halfway through, has about 0.751. A
        // stereo source in the centre has no crossover, so each side is its own input times this
        // gain.
        const float gain = rampAt (from, 1.0f, g, 600);
        ASSERT_NEAR (outL[(size_t) g], gain * inL[(size_t) g], 2.0e-6f) << g;
        ASSERT_NEAR (outR[(size_t) g], gain * inR[(size_t) g], 2.0e-6f) << g;
    }
}

TEST (Mixer, TwoInputsSumAndTheOutputMayBeAnInput)
{
    Rig rig;
    rig.host.set ("mix.aPan", 1.0f);   // stereo A to the right: right = L + R
    rig.host.set ("mix.bPan", -1.0f);  // mono B hard left
    rig.host.set ("mix.bLevel", -6.0f);
    std::vector<float> aL (300), aR (300), b (300);
    for (size_t i = 0; i < 300; ++i)
    {
        aL[i] = 0.001f * (float) i;
        aR[i] = -0.5f + 0.002f * (float) i;
        b[i] = 0.3f;
    }
    // The outputs overwrite A's buffers, so the expected sums need copies of the original input.
    const auto aL0 = aL, aR0 = aR;
    // Both channels of A must be read before either output sample is written. If the left output
    // were stored first, the right sum would pick up the new left value: at sample 100 the right
    // side must be 0.1 - 0.3 = -0.2.
    MixModule::processMix (rig.mix, { aL.data(), aR.data() }, { b.data(), nullptr }, aL.data(), aR.data(), 300);
    const float gb = std::pow (10.0f, -0.3f);
    for (size_t i = 0; i < 300; ++i)
    {
        ASSERT_NEAR (aL[i], gb * 0.3f, 1.0e-6f) << i; // A leaves only cos(pi/2) residue
        ASSERT_NEAR (aR[i], aL0[i] + aR0[i], 1.0e-6f) << i;
    }
}

TEST (Mixer, InputsWithoutPathsStillFollowTheirParameters)
{
    Rig rig;
    rig.host.set ("mix.bPan", 1.0f);
    std::vector<float> a (32, 1.0f), b (32, 1.0f), outL (32), outR (32);
    MixModule::processMix (rig.mix, { a.data(), nullptr }, {}, outL.data(), outR.data(), 32);
    EXPECT_NEAR (outL[31], 0.70710677f, 1.0e-6f); // A alone
    EXPECT_NEAR (outR[31], 0.70710677f, 1.0e-6f);

    // B's coefficients were updated without a path: connecting it now starts
    // at hard right with no ramp from an earlier setting.
    MixModule::processMix (rig.mix, {}, { b.data(), nullptr }, outL.data(), outR.data(), 32);
    EXPECT_NEAR (outL[0], std::cos (halfPi), 1.0e-6f);
    EXPECT_NEAR (outR[0], 1.0f, 1.0e-6f);

    // Nothing connected: silence; n below 1: nothing written.
    MixModule::processMix (rig.mix, {}, {}, outL.data(), outR.data(), 32);
    EXPECT_EQ (outL[5], 0.0f);
    // A marker value that a call with 0 samples must leave in place.
    outL[0] = 7.0f;
    MixModule::processMix (rig.mix, { a.data(), nullptr }, {}, outL.data(), outR.data(), 0);
    EXPECT_EQ (outL[0], 7.0f);
}

TEST (Panner, MonoAndStereoSources)
{
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> l (16, 0.8f), r (16, nan); // a mono source's right is not read
    // The panner works in place: both buffers are output, even for a mono source, whose left
    // sample is spread to the two sides. Had the right one been read, its value would have spread
    // into the results and failed the checks.
    PanModule::processPan (rig.pan, l.data(), r.data(), false, 16);
    for (size_t i = 0; i < 16; ++i)
    {
        ASSERT_NEAR (l[i], 0.8f * 0.70710677f, 1.0e-6f) << i;
        ASSERT_NEAR (r[i], 0.8f * 0.70710677f, 1.0e-6f) << i;
    }

    // A stereo source at the centre passes unchanged, at +1 it moves right. (The
    // reset keeps the call from ramping away from the mono coefficients.)
    std::vector<float> sl { 0.1f, 0.2f, -0.3f }, sr { 0.5f, -0.5f, 0.25f };
    auto cl = sl, cr = sr;
    rig.pan.reset();
    PanModule::processPan (rig.pan, cl.data(), cr.data(), true, 3);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (cl[i], sl[i], 1.0e-7f) << i; // up to the residue of cos(pi/2)
        EXPECT_NEAR (cr[i], sr[i], 1.0e-7f) << i;
    }

    // The reset comes before the new settings here and after them in the mixer's pan test. Neither
    // expects a ramp, so the target is taken when the audio call runs. At -60 dB all four
    // coefficients are 0, hence the exact comparison.
    rig.pan.reset();
    rig.host.set ("pan.pan", 1.0f);
    rig.host.set ("pan.level", -60.0f);
    PanModule::processPan (rig.pan, cl.data(), cr.data(), true, 3);
    EXPECT_EQ (cl, (std::vector<float> (3, 0.0f)));
    EXPECT_EQ (cr, (std::vector<float> (3, 0.0f)));

    // A level change ramps over the call.
    rig.host.set ("pan.level", 0.0f);
    rig.host.set ("pan.pan", 0.0f);
    std::vector<float> ml (8, 1.0f), mr (8, 1.0f);
    PanModule::processPan (rig.pan, ml.data(), mr.data(), true, 8);
    for (int g = 0; g < 8; ++g)
    {
        EXPECT_NEAR (ml[(size_t) g], rampAt (0.0f, 1.0f, g, 8), 1.0e-6f) << g;
        EXPECT_NEAR (mr[(size_t) g], rampAt (0.0f, 1.0f, g, 8), 1.0e-6f) << g;
    }
}

TEST (MixerPanner, AudioPathsDoNotAllocate)
{
    Rig rig;
    rig.host.set ("mix.aPan", 0.3f);
    std::vector<float> a (1024, 0.25f), b (1024, -0.5f), outL (1024), outR (1024);
    // Opened after the rig and the vectors, whose own allocations must not be counted.
    test::AllocationScope scope;
    for (int i = 0; i < 8; ++i)
    {
        MixModule::processMix (rig.mix, { a.data(), nullptr }, { a.data(), b.data() }, outL.data(), outR.data(), 1024);
        // Alternates between stereo and mono sources, so both panner cases are covered along with
        // the resets.
        PanModule::processPan (rig.pan, outL.data(), outR.data(), i % 2 == 0, 1024);
        rig.mix.reset();
        rig.pan.reset();
    }
    // Read into a variable before the check, so that nothing the test macro allocates can enter
    // the count.
    const auto allocations = scope.allocations();
    EXPECT_EQ (allocations, 0u);
}
} // namespace
} // namespace quarn::ampsim
