#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "support/CabinetReadiness.h"
#include "support/GuitarSignal.h"
#include "support/ParameterHost.h"
#include "support/QualityParameter.h"
#include "support/SoundMeasures.h"
#include "support/TestEnvironment.h"

#include <cstdio>

// What a player hears of the factory rigs through the whole processor.
namespace quarn::ampsim
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** The circuit pedal families by type id, in the pool's order. */
constexpr const char* circuitPedalTypes[] = { "overdrive",      "distortion",      "fuzz",         "muff",
                                              "vintage-phaser", "tremolo",         "vintage-comp", "vintage-chorus",
                                              "vintage-flanger", "vintage-delay",  "vintage-octave", "vintage-vibe" };

/** Prepares the processor, applies pending circuit builds and lets the cabinets render. */
void settle (AmpSimProcessor& p)
{
    p.setPlayConfigDetails (2, 2, rate, block);
    p.prepareToPlay (rate, block);
    for (const auto& device : p.rigChain().modules())
        if (auto* editable = dynamic_cast<EditableCircuit*> (device.get()))
            editable->rebuildNow();
    for (int round = 0; round < 4; ++round)
        p.rigChain().messageThreadTick();
    ASSERT_TRUE (test::letCabinetsSettle (p, block, 0.3));
    for (int round = 0; round < 2; ++round)
        p.rigChain().messageThreadTick();
}

/** The mono signal on both inputs; the left output. */
std::vector<float> play (AmpSimProcessor& p, const std::vector<float>& x)
{
    std::vector<float> out (x.size(), 0.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + block <= x.size(); start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, x[start + (size_t) i]);
            buffer.setSample (1, i, x[start + (size_t) i]);
        }
        p.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
            out[start + (size_t) i] = buffer.getSample (0, i);
    }
    return out;
}

void setParameter (AmpSimProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.valueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Stepping through the factory presets, every one plays the same guitar part within 4 dB
// of the presets' median loudness (RMS).
TEST (RigSound, EveryFactoryPresetPlaysNearTheMedianLoudness)
{
    test::CleanSettings clean;
    const auto phrase = test::guitarPhrase (rate, 7.15);
    AmpSimProcessor p;
    auto& presets = p.presetManager();
    std::vector<double> levels;
    for (int i = 0; i < (int) presets.presets().size(); ++i)
    {
        ASSERT_TRUE (presets.load (i).ok);
        settle (p);
        levels.push_back (test::decibels (test::rmsOf (play (p, phrase))));
        std::printf ("preset %s: %.1f dBFS RMS\n", presets.presets()[(size_t) i].name.toRawUTF8(), levels.back());
    }
    const double middle = test::median (levels);
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR (levels[i], middle, 4.0) << presets.presets()[i].name << " against the median " << middle;
}

// Every circuit pedal at its default knobs, alone in front of the default amplifier at
// gain 8 and the cabinet, is silent when nothing is played: no LFO or supply leaks into
// the audio path (the tremolo's tick on every rest).
TEST (RigSound, CircuitPedalsInFrontOfTheAmplifierAreSilentOnSilence)
{
    test::CleanSettings clean;
    const std::vector<float> silence ((size_t) (3.0 * rate), 0.0f);
    for (const char* id : circuitPedalTypes)
    {
        AmpSimProcessor p;
        p.rigChain().setStomps ({ id });
        p.rigChain().setPost ({});
        setParameter (p, "amp.gain", 8.0f);
        auto* records = p.valueTreeState().getParameter (juce::String (id) + ".model");
        const int count = records != nullptr ? (int) records->getNumSteps() : 1;
        for (int r = 0; r < count; ++r)
        {
            if (records != nullptr)
                setParameter (p, juce::String (id) + ".model", (float) r);
            settle (p);
            (void) play (p, silence); // the start, and the power stage's and cabinet's own decay
            const auto rest = play (p, silence);
            const double level = test::decibels (test::rmsOf (rest));
            std::printf ("silence %s record %d: %.1f dBFS RMS, peak %.1f\n", id, r, level, test::decibels (test::peakOf (rest)));
            EXPECT_LT (level, -80.0) << id << " record " << r;
        }
    }
}

/** The pedal's own output for `x` at its default knobs, the record at `record`. */
std::vector<float> playPedalAlone (const juce::String& typeId, int record, std::vector<float> x)
{
    for (const auto& setup : circuitPedalSetups())
    {
        if (setup().typeId != typeId)
            continue;
        test::QualityParameter quality;
        CircuitPedalModule device (setup(), 0);
        test::ParameterHost host { &quality, &device };
        host.set (typeId + ".model", (float) record);
        device.prepare (rate, block);
        for (size_t start = 0; start < x.size(); start += block)
        {
            float* channel = x.data() + start;
            device.process (juce::dsp::AudioBlock<float> (&channel, 1, std::min ((size_t) block, x.size() - start)));
        }
        return x;
    }
    ADD_FAILURE() << "no circuit pedal " << typeId;
    return {};
}

// Switching a circuit pedal in at its default knobs keeps the level: every record of the
// family, alone in front of the default amplifier at gain 8 and the cabinet, plays the guitar
// part within 3 dB of the bypassed pedal (RMS), and the pedal's own output stays within 3 dB
// of its input. Two records are held to the rig's level alone: the round fuzz keeps the
// original's output network (a 500 kΩ audio-taper Volume pot, half way up about 6 dB under
// its input), and the octave's squared voices, whose peaks stand barely above their RMS, drive
// the amplifier harder than a guitar of the same RMS, so it plays about 9 dB under its input.
class CircuitPedalLevel : public ::testing::TestWithParam<const char*>
{
};

TEST_P (CircuitPedalLevel, EveryRecordAtDefaultKnobsPlaysNearBypass)
{
    test::CleanSettings clean;
    const juce::String id = GetParam();
    const auto phrase = test::guitarPhrase (rate, 7.15);
    AmpSimProcessor p;
    p.rigChain().setStomps ({ id });
    p.rigChain().setPost ({});
    setParameter (p, "amp.gain", 8.0f);
    auto* records = p.valueTreeState().getParameter (id + ".model");
    ASSERT_NE (records, nullptr);
    const auto& device = dynamic_cast<const CircuitPedalModule&> (*p.rigChain().findModule (id));
    ASSERT_EQ ((int) records->getNumSteps(), (int) device.circuitRecords().size());
    for (int r = 0; r < (int) device.circuitRecords().size(); ++r)
    {
        const auto& record = device.circuitRecords()[(size_t) r].id;
        setParameter (p, id + ".model", (float) r);
        setParameter (p, id + ".bypass", 1.0f);
        settle (p);
        const double bypassed = test::decibels (test::rmsOf (play (p, phrase)));
        setParameter (p, id + ".bypass", 0.0f);
        settle (p);
        const double rig = test::decibels (test::rmsOf (play (p, phrase))) - bypassed;
        const double alone = test::decibels (test::rmsOf (playPedalAlone (id, r, phrase))) - test::decibels (test::rmsOf (phrase));
        std::printf ("level %s: %+.1f dB through the rig, %+.1f dB at the pedal's output\n", record.toRawUTF8(), rig, alone);
        EXPECT_NEAR (rig, 0.0, 3.0) << record << " through the amplifier";
        if (record != "round-fuzz" && record != "brown-octave")
            EXPECT_NEAR (alone, 0.0, 3.0) << record << " at the pedal's output";
    }
}

INSTANTIATE_TEST_SUITE_P (Families, CircuitPedalLevel, ::testing::ValuesIn (circuitPedalTypes),
                          [] (const auto& info) { return juce::String (info.param).replaceCharacter ('-', '_').toStdString(); });

} // namespace
} // namespace quarn::ampsim
