#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/chain/RigChain.h"
#include "support/CabinetReadiness.h"
#include "support/GuitarSignal.h"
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
    for (const char* id : { "overdrive", "distortion", "fuzz", "muff", "vintage-phaser", "tremolo", "vintage-comp",
                            "vintage-chorus", "vintage-flanger", "vintage-delay", "vintage-octave", "vintage-vibe" })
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

} // namespace
} // namespace quarn::ampsim
