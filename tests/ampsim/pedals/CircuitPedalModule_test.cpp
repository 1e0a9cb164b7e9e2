/*
 * Runs circuit pedal devices on computed signals and checks what they report, what they play and
 * how they change over while playing. A test usually builds a device from a setup and a list of
 * small test records, attaches it to a parameter host, calls prepare and then feeds mono blocks
 * through process. Changes of quality take two steps: setNonRealtime or a parameter alters the
 * wanted oversampling factor, and messageThreadUpdate then builds and publishes a new runtime. The
 * following process calls fade to that runtime and acknowledge its generation, after which a later
 * update frees the old one. Several tests compare against a second device that did not go through
 * the change, so that the circuit's own behaviour cancels out.
 */
#include <gtest/gtest.h>

#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/AllocationCounter.h"
#include "support/GuitarSignal.h"
#include "support/ParameterHost.h"

#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
using test::QualityParameter;

// Plays `input` through the device in blocks; returns what came out.
std::vector<float> play (CircuitPedalModule& device, std::vector<float> samples, int blockSize = 128)
{
    // The device works in place on the by-value copy, so the caller's input stays untouched and
    // can be played again or compared. The last block may be short: 1000 samples in blocks of 128
    // give seven full blocks and one of 104.
    for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
    {
        const auto n = std::min ((size_t) blockSize, samples.size() - start);
        float* channel = samples.data() + start;
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, n));
    }
    return samples;
}

std::vector<float> sine (double frequency, double amplitude, int count, double rate = 48000.0)
{
    std::vector<float> s ((size_t) count);
    for (int n = 0; n < count; ++n)
        s[(size_t) n] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * n / rate));
    return s;
}

// Share of the signal's power that is not at the fundamental (over whole periods).
double distortion (const std::vector<float>& y, size_t from, double frequency, double rate = 48000.0)
{
    // Only whole periods are measured, because a cut period would leak fundamental power into the
    // rest and read as distortion. At 100 Hz and 48 kHz a period is 480 samples, so 1000 remaining
    // samples give two periods and a count of 960.
    const auto period = rate / frequency;
    const auto periods = std::floor ((double) (y.size() - from) / period);
    const auto count = (size_t) std::round (periods * period);
    double mean = 0.0;
    for (size_t n = 0; n < count; ++n)
        mean += y[from + n];
    // The mean is taken out first, so that a DC offset at the output does not count as distortion.
    mean /= (double) count;
    double c = 0.0, s = 0.0, total = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        const double v = y[from + n] - mean;
        const double w = 2.0 * std::numbers::pi * frequency * (double) n / rate;
        c += v * std::cos (w);
        s += v * std::sin (w);
        total += v * v;
    }
    // A sine of amplitude A over N samples gives c * c + s * s = (A * N / 2)^2, hence A * A * N /
    // 2 here, which is also its sum of squares. A pure sine therefore yields a distortion of 0,
    // whatever its phase.
    const double fundamental = 2.0 * (c * c + s * s) / (double) count;
    // Rounding can push the ratio slightly above 1, hence the clamp. Silence also returns 0, so a
    // low result means little unless the caller checks the level as well.
    return total > 0.0 ? std::max (0.0, 1.0 - fundamental / total) : 0.0;
}

//==============================================================================
TEST (CircuitPedalFamilies, TwelveFamiliesInPoolOrder)
{
    struct Family { const char* typeId; const char* family; int rate; size_t knobs; const char* firstKnob; float firstDefault; };
    const Family expected[] = {
        { "overdrive", "drive", 2, 4, "drive", 5.0f },       { "distortion", "distortion", 2, 3, "distortion", 5.0f },
        { "fuzz", "fuzz", 4, 2, "fuzz", 7.0f },             { "muff", "muff", 2, 3, "sustain", 6.0f },
        { "vintage-phaser", "phaser", 1, 4, "speed", 5.0f }, { "tremolo", "tremolo", 2, 3, "rate", 5.0f },
        { "vintage-comp", "comp", 1, 2, "sustain", 5.0f },  { "vintage-chorus", "chorus", 2, 3, "rate", 3.0f },
        { "vintage-flanger", "flanger", 2, 4, "speed", 3.0f }, { "vintage-delay", "delay", 2, 3, "time", 5.0f },
        { "vintage-octave", "octave", 1, 3, "direct", 7.0f }, { "vintage-vibe", "vibe", 1, 5, "rate", 4.0f },
    };
    const auto& setups = circuitPedalSetups();
    for (size_t i = 0; i < setups.size(); ++i)
    {
        const auto s = setups[i]();
        SCOPED_TRACE (expected[i].typeId);
        EXPECT_EQ (s.typeId, expected[i].typeId);
        EXPECT_EQ (s.family, expected[i].family);
        EXPECT_EQ (s.rateMultiple, expected[i].rate);
        // Stops the test on a mismatch, because the lines below read the first knob.
        ASSERT_EQ (s.knobs.size(), expected[i].knobs);
        EXPECT_EQ (s.knobs[0].id, expected[i].firstKnob);
        EXPECT_EQ (s.knobs[0].defaultValue, expected[i].firstDefault);
        EXPECT_TRUE (s == setups[i]()) << "a second call gives an equal record";
    }
    EXPECT_EQ (vintagePhaserSetup().knobs[1].defaultValue, 6.2f);
    EXPECT_EQ (vintageDelaySetup().knobs[0].label, "Delay");

    // The mappings are global and JUCE takes ownership of the object. The setup must be made while
    // they are installed, since its texts are translated at that moment. They are removed again
    // before the checks, so that later tests see the untranslated texts.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: German\n\"Sustain Fuzz\" = \"Sustain-Fuzz\"\n\"Tone\" = \"Klang\"\n"
        "\"Sustain fuzz calculated from the circuit diagram\" = \"Sustain-Fuzz nach Schaltplan berechnet\"\n", false));
    const auto german = muffSetup();
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    EXPECT_EQ (german.name, "Sustain-Fuzz");
    EXPECT_EQ (german.description, "Sustain-Fuzz nach Schaltplan berechnet");
    EXPECT_EQ (german.knobs[1].label, "Klang");
    // Ids, type and family stay untranslated: they form parameter ids and select the records,
    // which must not depend on the language.
    EXPECT_EQ (german.knobs[1].id, "tone");
    EXPECT_EQ (german.typeId, "muff");
    EXPECT_EQ (german.family, "muff");
}

TEST (CircuitPedalModule, NamesParametersAndPanel)
{
    // The second argument is the instance index. Index 1 turns the id into "muff2" and adds "B" to
    // the name, while index 0 leaves the id plain, as in "fuzz.guitar" further down.
    CircuitPedalModule muff (muffSetup(), 1);
    EXPECT_EQ (muff.info().id, "muff2");
    EXPECT_EQ (muff.info().type, "muff");
    EXPECT_EQ (muff.info().name, "Sustain Fuzz B");
    EXPECT_EQ (muff.info().kind, ModuleInfo::effect);
    EXPECT_FALSE (muff.info().stereo);
    EXPECT_EQ (muff.modelParameterId(), "muff2.model");
    quarn::test::ParameterHost host ({ &muff });
    for (const char* id : { "muff2.model", "muff2.sustain", "muff2.tone", "muff2.volume", "muff2.guitar" })
        EXPECT_NE (host.parameters().getParameter (id), nullptr) << id;
    // Three knobs plus the model choice and the guitar volume.
    EXPECT_EQ (host.getParameters().size(), 5);

    // The "muff" family plays its one record.
    auto* model = dynamic_cast<juce::AudioParameterChoice*> (host.parameters().getParameter ("muff2.model"));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->choices, juce::StringArray { "Pi Fuzz" });
    EXPECT_EQ (muff.playingRecordIndex(), 0);

    // A family whose key matches no record plays dry and offers its own name.
    auto unmatched = vintageChorusSetup();
    // Only the family changes. The parameter ids come from the type id, so they keep the
    // "vintage-chorus2" prefix.
    unmatched.family = "no-such-family";
    CircuitPedalModule chorus (std::move (unmatched), 1);
    quarn::test::ParameterHost chorusHost ({ &chorus });
    auto* chorusModel = dynamic_cast<juce::AudioParameterChoice*> (chorusHost.parameters().getParameter ("vintage-chorus2.model"));
    ASSERT_NE (chorusModel, nullptr);
    EXPECT_EQ (chorusModel->choices, juce::StringArray { "Vintage Chorus" });
    EXPECT_EQ (chorus.playingRecordIndex(), -1);
    EXPECT_TRUE (chorus.faceAsset().isEmpty());
    EXPECT_EQ (chorus.describe().sections.size(), 1u);
    chorus.prepare (48000.0, 64);
    const auto in = sine (200.0, 0.3, 256);
    // Compared for exact equality: without a record the samples must pass through unchanged, not
    // merely sound alike.
    EXPECT_EQ (play (chorus, in, 64), in);

    // Six knobs keep five; record captions name only kept knobs.
    auto six = test::testSetup();
    six.knobs.clear();
    for (int k = 0; k < 6; ++k)
        six.knobs.push_back ({ "k" + juce::String (k), "K" + juce::String (k), 5.0f });
    auto record = test::followerRecord();
    // Each entry pairs a knob index with a caption. Index 4 is the last knob kept, 5 points at the
    // dropped sixth knob and -1 at none, so these two vanish from the panel. The order of this
    // list, not that of the knobs, decides the panel order: k4 comes before k0.
    record.knobs = { { 4, "Fifth" }, { 5, "Sixth" }, { -1, "None" }, { 0, "First" } };
    record.description = "Just a follower";
    CircuitPedalModule device (six, 0, { record });
    quarn::test::ParameterHost sixHost ({ &device });
    // Five kept knobs, the model choice and the guitar volume. With the sixth knob it would be
    // eight.
    EXPECT_EQ (sixHost.getParameters().size(), 7);
    EXPECT_EQ (sixHost.parameters().getParameter ("test-pedal.k5"), nullptr);

    const auto panel = device.describe();
    EXPECT_EQ (panel.title, "Test Pedal");
    ASSERT_EQ (panel.sections.size(), 2u);
    const auto& controls = panel.sections[0].controls;
    ASSERT_EQ (controls.size(), 4u);
    EXPECT_EQ (controls[0].id, "test-pedal.model");
    EXPECT_TRUE (controls[0].label.isEmpty());
    EXPECT_EQ (controls[1].id, "test-pedal.k4");
    EXPECT_EQ (controls[1].label, "Fifth");
    EXPECT_EQ (controls[2].id, "test-pedal.k0");
    EXPECT_EQ (controls[3].id, "test-pedal.guitar");
    EXPECT_TRUE (controls[3].help.startsWith ("Volume knob of the guitar"));
    const auto& about = panel.sections[1];
    EXPECT_EQ (about.title, "About this model");
    ASSERT_EQ (about.controls.size(), 2u);
    EXPECT_EQ (about.controls[0].kind, plugins::ui::ControlKind::text);
    EXPECT_EQ (about.controls[0].label, "Built after the circuit diagram of the original");
    EXPECT_EQ (about.controls[1].label, "Just a follower");
    EXPECT_EQ (device.faceAsset(), "pedal-face/follower");
}

TEST (CircuitPedalModule, ModelIndexAndControlValues)
{
    CircuitPedalModule device (test::testSetup(), 0, { test::followerRecord ("a"), test::followerRecord ("b"), test::followerRecord ("c") });
    EXPECT_EQ (device.playingRecordIndex(), 0) << "unattached";
    const auto unattached = device.knobValues();
    // Slots 0 to 4 hold the knobs scaled to 0..1 and slot 5 the guitar volume. Without parameters
    // the knobs stand in the middle and the guitar is fully up.
    EXPECT_EQ (unattached, (std::array<float, 6> { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f }));

    quarn::test::ParameterHost host ({ &device });
    auto& model = *host.parameters().getRawParameterValue ("test-pedal.model");
    // Values are stored straight into the raw parameter, past the choice parameter's own rounding.
    // The fraction is cut off, not rounded, so 2.9 selects 2. Values outside the list are held at
    // its ends: -3 gives 0, and 7 gives 2 with three records.
    for (auto [raw, index] : { std::pair { 2.9f, 2 }, { 1.0f, 1 }, { -3.0f, 0 }, { 7.0f, 2 } })
    {
        model.store (raw);
        EXPECT_EQ (device.playingRecordIndex(), index) << raw;
    }
    host.set ("test-pedal.a", 3.0f);
    host.set ("test-pedal.guitar", 4.0f);
    const auto values = device.knobValues();
    // Knobs run from 0 to 10, so a setting of 3 arrives as 0.3.
    EXPECT_NEAR (values[0], 0.3f, 1e-6);
    EXPECT_NEAR (values[1], 0.5f, 1e-6);
    EXPECT_EQ (values[2], 0.5f) << "a slot without knob";
    EXPECT_NEAR (values[5], 0.4f, 1e-6);

    CircuitPedalModule two (test::testSetup(), 0, { test::followerRecord ("a"), test::followerRecord ("b") });
    quarn::test::ParameterHost twoHost ({ &two });
    // With two records 2.9 is cut to 2 and then held at the last index, 1.
    twoHost.parameters().getRawParameterValue ("test-pedal.model")->store (2.9f);
    EXPECT_EQ (two.playingRecordIndex(), 1);
}

TEST (CircuitPedalModule, OversamplingFactorByRateMultipleQualityAndRate)
{
    struct Case { int rateMultiple; double sampleRate; int factors[4]; };
    // The factors follow rateMultiple * 2^(quality - 1), halved at 96 kHz and held between 1 and
    // 8. For multiple 4 at 44.1 kHz the four qualities ask for 2, 4, 8 and 16, and the last
    // becomes 8. For multiple 1 at 96 kHz they ask for 0.25, 0.5, 1 and 2, and the first two
    // become 1.
    const Case cases[] = {
        { 2, 48000.0, { 1, 2, 4, 8 } },
        { 4, 44100.0, { 2, 4, 8, 8 } },
        { 1, 96000.0, { 1, 1, 1, 2 } },
        { 1, 48000.0, { 1, 1, 2, 4 } },
    };
    for (const auto& c : cases)
    {
        CircuitPedalModule device (test::testSetup (c.rateMultiple), 0, { test::followerRecord() });
        QualityParameter amp;
        quarn::test::ParameterHost host ({ &amp, &device });
        device.prepare (c.sampleRate, 64);
        auto& quality = *host.parameters().getRawParameterValue (qualityParameterId());
        // Stops before the fourth quality, whose factor depends on whether the device runs in real
        // time. The lines after the loop cover it both ways.
        for (int q = 0; q < 3; ++q)
        {
            quality.store ((float) q);
            EXPECT_EQ (device.oversamplingFactor(), c.factors[q]) << c.rateMultiple << " " << c.sampleRate << " " << q;
        }
        // "Render" plays as High in real time; offline rendering reaches the top quality.
        quality.store (3.0f);
        EXPECT_EQ (device.oversamplingFactor(), c.factors[2]);
        device.setNonRealtime (true);
        EXPECT_EQ (device.oversamplingFactor(), c.factors[3]);
        // The wanted factor changes as soon as the flag is set, but the published runtime keeps
        // its old one until this update rebuilds it.
        device.messageThreadUpdate();
        ASSERT_NE (device.publishedRuntime(), nullptr);
        EXPECT_EQ (device.publishedRuntime()->factor, c.factors[3]) << "offline rendering rebuilds";
    }

    // Without the quality parameter the device plays Standard.
    CircuitPedalModule alone (fuzzSetup(), 0, { test::followerRecord() });
    alone.prepare (48000.0, 64);
    // The fuzz has a rate multiple of 4, which Standard leaves as it is at 48 kHz.
    EXPECT_EQ (alone.oversamplingFactor(), 4);
}

// Where the largest sample sits, refined by the parabola through it and its neighbours.
double peakPosition (const std::vector<float>& y)
{
    // The first and last samples are left out of the search, so that the peak has a neighbour on
    // both sides.
    const auto k = (size_t) (std::max_element (y.begin() + 1, y.end() - 1) - y.begin());
    const double a = y[k - 1], b = y[k], c = y[k + 1];
    const double bend = a - 2.0 * b + c;
    // The vertex leans towards the larger neighbour. With a = 0.5, b = 1 and c = 0.75 the bend is
    // -0.75 and the shift -0.125 / -0.75, about 0.17 samples to the right. Three equal samples
    // have no bend and keep position k.
    return (double) k + (bend != 0.0 ? 0.5 * (a - c) / bend : 0.0);
}

TEST (CircuitPedalModule, ReportedLatencyIsTheMeasuredDelay)
{
    // A smooth pulse (the pickup's inductance smears a single-sample impulse). The
    // circuit delays it a little by itself, as it does without oversampling; what
    // oversampling adds is the reported latency.
    std::vector<float> pulse (1024, 0.0f);
    // Half a cosine swing up and down over samples 100 to 164: it starts and ends at 0 and reaches
    // 1 at n = 32, that is at sample 132, where the plain run is expected to peak.
    for (int n = 0; n <= 64; ++n)
        pulse[(size_t) (100 + n)] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * n / 64.0));
    // The host has no quality parameter, so the device plays Standard and at 48 kHz the
    // oversampling factor equals the rate multiple passed in.
    auto measure = [&] (int rateMultiple) {
        CircuitPedalModule device (test::testSetup (rateMultiple), 0, { test::followerRecord() });
        quarn::test::ParameterHost host ({ &device });
        device.prepare (48000.0, 128);
        return std::pair { peakPosition (play (device, pulse)), device.latencySamples() };
    };
    const auto [plain, none] = measure (1);
    EXPECT_EQ (none, 0) << "factor 1 at 48 kHz";
    EXPECT_NEAR (plain, 132.0, 1.0);
    for (int rateMultiple : { 2, 4 })
    {
        const auto [peak, latency] = measure (rateMultiple);
        EXPECT_GT (latency, 0);
        // Subtracting the run without oversampling removes the circuit's own delay, which leaves
        // what the oversampling filters add.
        EXPECT_NEAR (peak - plain, (double) latency, 0.1) << rateMultiple;
    }
}

TEST (CircuitPedalModule, RoundFuzzFuzzesAndTheGuitarVolumeCleansItUp)
{
    // No record list is passed, so the device uses the shipped records of the fuzz family.
    CircuitPedalModule device (fuzzSetup(), 0);
    ASSERT_EQ (device.circuitRecords().size(), 3u);
    ASSERT_EQ (device.circuitRecords()[0].id, "round-fuzz");
    QualityParameter amp;
    quarn::test::ParameterHost host ({ &amp, &device });
    device.prepare (48000.0, 128);
    EXPECT_EQ (device.publishedRuntime()->factor, 4);
    EXPECT_EQ (device.faceAsset(), "pedal-face/round-fuzz");

    const auto tone = sine (82.0, 0.1, 48000);
    host.set ("fuzz.volume", 10.0f);
    auto measure = [&] (float guitar) {
        host.set ("fuzz.guitar", guitar);
        // Clears what the previous measurement left in the circuit, so that the two guitar
        // settings start alike.
        device.reset();
        const auto out = play (device, tone);
        double peak = 0.0;
        // The first half second is skipped to let the circuit settle. The distortion is measured
        // over the same range.
        for (size_t n = 24000; n < out.size(); ++n)
            peak = std::max (peak, (double) std::abs (out[n]));
        return std::pair { distortion (out, 24000, 82.0), peak };
    };
    const auto [full, fullPeak] = measure (10.0f);
    const auto [rolledBack, rolledPeak] = measure (5.0f);
    // Guitar volume full up: far from a sine (about 19 % of the power lies outside
    // the fundamental here).
    EXPECT_GT (full, 0.10) << "share of power outside the fundamental";
    EXPECT_GT (fullPeak, 0.05);
    EXPECT_LT (fullPeak, 9.0);
    // Turned down, the fuzz cleans up: much less distortion, still audible.
    EXPECT_LT (rolledBack, 0.2 * full);
    // Needed beside the distortion check, because a silent output would count as free of
    // distortion.
    EXPECT_GT (rolledPeak, 0.01);
    EXPECT_LT (rolledPeak, 0.5 * fullPeak);
}

TEST (CircuitPedalModule, RebuildCrossFadesOverFifteenMillisecondsAndAcknowledgesAtTheEnd)
{
    const auto record = test::lowPassRecord ("low-pass", 1e-9);
    // The device under test swaps from factor 1 to factor 4 while a tone plays;
    // two references play the old and the new runtime alone.
    CircuitPedalModule device (test::testSetup(), 0, { record }), oldOnly (test::testSetup(), 0, { record }),
        newOnly (test::testSetup(), 0, { record });
    quarn::test::ParameterHost host ({ &device }), oldHost ({ &oldOnly }), newHost ({ &newOnly });
    for (auto* d : { &device, &oldOnly })
        d->prepare (48000.0, 128);
    // Set before prepare, so that this reference builds the factor 4 runtime at once and never has
    // to fade.
    newOnly.setNonRealtime (true);
    newOnly.prepare (48000.0, 128);

    const auto tone = sine (440.0, 0.5, 48000);
    // 1280 samples are ten blocks of 128, so the swap falls on a block boundary and sample s of
    // the second part lines up with oldOut[1280 + s].
    const std::vector<float> before (tone.begin(), tone.begin() + 1280), after (tone.begin() + 1280, tone.end());
    play (device, before);
    const auto oldOut = play (oldOnly, tone);
    const int firstGeneration = device.acknowledgedGeneration();
    EXPECT_EQ (firstGeneration, device.publishedRuntime()->generation);
    EXPECT_FALSE (device.hasRetiredRuntime());

    device.setNonRealtime (true);
    device.messageThreadUpdate();
    // The old runtime must outlive the swap, since the audio side still plays it during the fade.
    // The reported latency already belongs to the new one.
    ASSERT_TRUE (device.hasRetiredRuntime());
    const int newGeneration = device.publishedRuntime()->generation;
    EXPECT_EQ (newGeneration, firstGeneration + 1);
    EXPECT_EQ (device.latencySamples(), newOnly.latencySamples());
    // This reference starts fresh at the swap, just as the new runtime inside the device does, so
    // their outputs can be compared sample by sample.
    const auto newOut = play (newOnly, after);

    std::vector<float> out = after;
    for (size_t start = 0, block = 0; start < out.size(); start += 128, ++block)
    {
        const auto n = std::min<size_t> (128, out.size() - start);
        float* channel = out.data() + start;
        // 15 ms at 48 kHz are 720 samples. Five blocks cover 640 of them and the sixth reaches
        // 768, so blocks 0 to 4 still report the old generation.
        device.process (juce::dsp::AudioBlock<float> (&channel, 1, n));
        // 720 samples: the fade ends inside the sixth block, which acknowledges the new runtime.
        EXPECT_EQ (device.acknowledgedGeneration(), block < 5 ? firstGeneration : newGeneration) << block;
        if (block == 5)
        {
            EXPECT_TRUE (device.hasRetiredRuntime()) << "freed only at the next update";
            device.messageThreadUpdate();
            EXPECT_FALSE (device.hasRetiredRuntime());
        }
    }
    for (size_t s = 0; s < 1000; ++s)
    {
        // The old runtime's gain falls in a straight line: 1 at s = 0, 0.5 at s = 360, 1/720 at s
        // = 719 and 0 from 720 on. The new runtime gets the remainder, so the two gains add up to
        // 1.
        const float g = s < 720 ? (float) (720 - s) * (1.0f / 720.0f) : 0.0f;
        const float expected = g * oldOut[1280 + s] + (1.0f - g) * newOut[s];
        ASSERT_NEAR (out[s], expected, 1e-5f) << s;
    }
    EXPECT_NEAR (out[0], oldOut[1280], 1e-6f) << "the first faded sample is all old runtime";
}

TEST (CircuitPedalModule, BypassDuringAFadeEndsItAndKeepsTheLatency)
{
    CircuitPedalModule device (test::testSetup(), 0, { test::followerRecord() });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    play (device, sine (300.0, 0.2, 512));
    device.setNonRealtime (true);
    device.messageThreadUpdate();
    const int generation = device.publishedRuntime()->generation;
    // One block of 128 samples is well short of the 720 the fade needs, so the bypass below
    // arrives in the middle of it.
    play (device, sine (300.0, 0.2, 128));
    EXPECT_NE (device.acknowledgedGeneration(), generation);

    std::vector<float> impulse (512, 0.0f);
    impulse[10] = 1.0f;
    for (size_t start = 0; start < impulse.size(); start += 128)
    {
        float* channel = impulse.data() + start;
        device.processBypassed (juce::dsp::AudioBlock<float> (&channel, 1, 128));
        // Holds from the first bypassed block on: bypass does not wait for the fade to run out.
        EXPECT_EQ (device.acknowledgedGeneration(), generation);
    }
    const auto peak = std::max_element (impulse.begin(), impulse.end()) - impulse.begin();
    // Bypassed audio is delayed by the reported latency of the new runtime, so that it stays in
    // time with the processed signal.
    EXPECT_EQ (peak - 10, device.latencySamples());
}

TEST (CircuitPedalModule, RunawayMutesUntilANewRuntimeIsPublished)
{
    struct Case { double volts; bool mutes; };
    // The limit is 60 V in either direction, and exactly 60 V still plays. A muted device gives
    // zeros from the first sample on, so not even the start of the runaway gets out.
    for (const auto& c : { Case { 60.5, true }, Case { -60.5, true }, Case { 60.0, false }, Case { 1e6, true } })
    {
        CircuitPedalModule device (test::testSetup(), 0, { test::supplyRecord ("runaway", c.volts), test::followerRecord() });
        quarn::test::ParameterHost host ({ &device });
        device.prepare (48000.0, 128);
        const auto out = play (device, sine (200.0, 0.1, 256));
        EXPECT_EQ (device.ranAway(), c.mutes) << c.volts;
        if (c.mutes)
            EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return x == 0.0f; })) << c.volts;
        else
            EXPECT_NEAR (out.back(), 60.0f, 1e-3f);
    }

    CircuitPedalModule device (test::testSetup(), 0, { test::supplyRecord ("runaway", 100.0), test::followerRecord() });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    const auto tone = sine (200.0, 0.1, 1024);
    play (device, tone);
    ASSERT_TRUE (device.ranAway());
    // Another model alone does not unmute.
    host.parameters().getRawParameterValue ("test-pedal.model")->store (1.0f);
    auto out = play (device, tone);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (device.ranAway());
    // A new runtime does.
    device.setNonRealtime (true);
    device.messageThreadUpdate();
    // Publishing alone clears the flag, before any block is played. The follower is still
    // selected, so the audio below does not run away again.
    EXPECT_FALSE (device.ranAway());
    out = play (device, tone);
    EXPECT_FALSE (device.ranAway());
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.05f);
}

TEST (CircuitPedalModule, RecordsTheSolverCannotUsePlaySilence)
{
    // A transistor without a model, and a netlist beyond the solver's node limit:
    // both parse, build and play 0 instead of reading past a list.
    auto noModel = test::followerRecord ("no-model");
    noModel.netlist.elements.push_back (test::NetlistBuilder (2, 1).bjt (1, 0, 0).net.elements[0]);
    auto huge = test::followerRecord ("huge");
    huge.netlist.nodes = 500;
    for (const auto& record : { noModel, huge })
    {
        CircuitPedalModule device (test::testSetup(), 0, { record });
        quarn::test::ParameterHost host ({ &device });
        device.prepare (48000.0, 128);
        const auto out = play (device, sine (200.0, 0.3, 512));
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return x == 0.0f; })) << record.id;
        // The silence comes from a circuit that cannot be solved, not from the runaway mute.
        EXPECT_FALSE (device.ranAway()) << record.id;
    }
}

TEST (CircuitPedalModule, ModelSwitchRestartsTheChosenCircuit)
{
    // A slow low-pass charged by a DC input, then left for another model and back:
    // it starts again from its operating point instead of discharging slowly.
    CircuitPedalModule device (test::testSetup(), 0, { test::lowPassRecord(), test::followerRecord() });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    auto& model = *host.parameters().getRawParameterValue ("test-pedal.model");
    const auto charged = play (device, std::vector<float> (48000, 1.0f));
    EXPECT_GT (charged.back(), 0.9f);

    model.store (1.0f);
    // One block has to be played with the other model selected, so that the device really leaves
    // the low-pass before it returns.
    play (device, std::vector<float> (128, 0.0f));
    model.store (0.0f);
    const auto back = play (device, std::vector<float> (128, 0.0f));
    EXPECT_NEAR (back[0], 0.0f, 1e-3f);

    // Without the switch the capacitor would still hold its charge.
    CircuitPedalModule staying (test::testSetup(), 0, { test::lowPassRecord(), test::followerRecord() });
    quarn::test::ParameterHost stayingHost ({ &staying });
    staying.prepare (48000.0, 128);
    play (staying, std::vector<float> (48000, 1.0f));
    EXPECT_GT (play (staying, std::vector<float> (128, 0.0f))[0], 0.9f);
}

TEST (CircuitPedalModule, RestartsFromTheMessageThreadsStartingStatesSoundLikeSolvedOnes)
{
    // Two equal devices with a turned knob; only the first has had its message-thread
    // update since, so its starting states match the knobs and it restores them where
    // the second solves. A model switch, or a reset for a family of one record, must
    // sound the same either way.
    const std::vector<CircuitPedalSetupFunction> families { overdriveSetup, vintagePhaserSetup, vintageDelaySetup,
                                                            vintageOctaveSetup, vintageChorusSetup };
    const auto guitar = quarn::test::guitarPhrase (48000.0, 0.6);
    for (auto setup : families)
    {
        CircuitPedalModule restoring (setup(), 0), solving (setup(), 0);
        quarn::test::ParameterHost restoringHost ({ &restoring }), solvingHost ({ &solving });
        const auto knob = restoring.info().id + "." + restoring.knobs().front().id;
        std::vector<std::vector<float>> out;
        for (auto* device : { &restoring, &solving })
        {
            auto& host = device == &restoring ? restoringHost : solvingHost;
            device->prepare (48000.0, 64);
            // The knob must move away from its default, or the starting states made in prepare
            // would still match and both devices would restore them. A default of 7 goes to 3, any
            // other to 7.
            host.set (knob, device->knobs().front().defaultValue == 7.0f ? 3.0f : 7.0f);
            if (device == &restoring)
                device->messageThreadUpdate();
            // 0.2 s of guitar bring both circuits away from their starting state before the
            // restart.
            std::vector<float> first (guitar.begin(), guitar.begin() + 9600);
            play (*device, first, 64);
            if (device->circuitRecords().size() > 1)
                host.parameters().getRawParameterValue (device->modelParameterId())->store (1.0f);
            else
                device->reset();
            out.push_back (play (*device, std::vector<float> (guitar.begin() + 9600, guitar.end()), 64));
        }
        const auto* points = restoring.publishedRestartPoints();
        ASSERT_NE (points, nullptr);
        // Proves that the two devices took different ways: only the first one's starting states
        // belong to the current knob values.
        EXPECT_EQ (points->controls, restoring.knobValues()) << knob;
        EXPECT_NE (solving.publishedRestartPoints()->controls, solving.knobValues()) << knob;
        float peak = 0.0f, difference = 0.0f;
        for (size_t n = 0; n < out[0].size(); ++n)
        {
            peak = std::max (peak, std::abs (out[1][n]));
            difference = std::max (difference, std::abs (out[0][n] - out[1][n]));
        }
        // The bound below is relative to this peak, so the comparison needs an output that is
        // clearly not silent.
        EXPECT_GT (peak, 1.0e-3f) << knob;

        // The per-sample Newton solve converges within its tolerance either way; the
        // bucket-brigade records carry that on through their feedback (about 2e-4).
        EXPECT_LE (difference, 1.0e-3f * peak) << knob;
    }
}

TEST (CircuitPedalModule, AudioPathDoesNotAllocate)
{
    CircuitPedalModule device (fuzzSetup(), 0, { test::lowPassRecord ("a"), test::followerRecord ("b") });
    quarn::test::ParameterHost host ({ &device });
    device.prepare (48000.0, 128);
    auto tone = sine (110.0, 0.3, 4096);
    device.setNonRealtime (true);
    device.messageThreadUpdate(); // a fade is pending
    // Looked up before the counting starts, because building the parameter id may allocate.
    auto& model = *host.parameters().getRawParameterValue ("fuzz.model");
    // The counted stretch covers the pending fade, which ends in the sixth block, a model switch
    // at sample 2048 after it, one bypassed block and a reset.
    const auto allocations = quarn::test::countAllocations ([&] {
        for (size_t start = 0; start < tone.size(); start += 128)
        {
            if (start == 2048)
                model.store (1.0f);
            float* channel = tone.data() + start;
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, 128));
        }
        float* channel = tone.data();
        device.processBypassed (juce::dsp::AudioBlock<float> (&channel, 1, 128));
        device.reset();
    });
    EXPECT_EQ (allocations, 0u);
}
} // namespace
} // namespace quarn::ampsim
