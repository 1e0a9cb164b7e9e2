#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "support/BandLevels.h"
#include "support/CabinetReadiness.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <string>
#include <vector>

namespace quarn::ampsim
{
namespace
{
struct Played
{
    std::vector<double> bands; // third octaves, 50 Hz to 12.5 kHz (upper edge 14.1 kHz)
    double levelDb = 0.0;
};

Played playAt (double rate, const std::vector<std::pair<const char*, float>>& settings)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.valueTreeState().getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    constexpr int block = 256;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // engines for the chosen models
    EXPECT_TRUE (test::letCabinetsSettle (processor, block, 0.3));

    const auto x = test::denseTones (rate, 2.0);
    std::vector<float> y (x.size());
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + block <= x.size(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, x.data() + start, block);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
            y[start + (size_t) i] = 0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i));
    }
    processor.releaseResources();
    return { test::thirdOctaveLevels (y, rate), test::levelDb (y, rate) };
}

struct Rig
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

void PrintTo (const Rig& rig, std::ostream* out)
{
    *out << rig.name;
}

class AmpSimProcessorRates : public ::testing::TestWithParam<Rig>
{
};

// The default rig, and factory amplifiers with the cabinets their presets pair
// them with, sound the same at the common rates: every third-octave band that
// carries the tone within 1 dB of 48 kHz up to 14 kHz, the level within 0.5 dB.
// The 50 and 63 Hz bands are allowed 1.5 dB: at the Standard quality a cabinet's
// window is 2048 samples at 44.1 and 88.2 kHz against 4096 at 48 and 96 kHz (the
// tier's 43 ms rounded up to a power of two), and the shorter one resolves the
// cabinet's lowest bands about 1 dB apart.
TEST_P (AmpSimProcessorRates, ToneAndLevelAreTheSameAtEveryRate)
{
    const auto& rig = GetParam();
    const auto reference = playAt (48000.0, rig.settings);
    for (double rate : { 44100.0, 88200.0, 96000.0 })
    {
        const auto played = playAt (rate, rig.settings);
        EXPECT_NEAR (played.levelDb, reference.levelDb, 0.5) << rig.name << " at " << rate << " Hz";
        for (auto b : test::bandsApart (played.bands, reference.bands))
            if (test::centreOfBandAt (b) > 70.0 || std::abs (played.bands[b] - reference.bands[b]) > 1.5)
                ADD_FAILURE() << rig.name << " at " << rate << " Hz: the " << juce::roundToInt (test::centreOfBandAt (b))
                          << " Hz band at " << juce::String (played.bands[b], 2) << " dB, at 48 kHz "
                          << juce::String (reference.bands[b], 2) << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rigs, AmpSimProcessorRates,
    ::testing::Values (
        Rig { "default", {} },
        Rig { "british_800_on_the_2x12", { { "amp.model", 1.0f }, { "amp.gain", 6.0f }, { "amp.master", 4.5f }, { "cab.model", 2.0f } } },
        Rig { "german_fire_on_the_4x12",
              { { "amp.model", 17.0f }, { "amp.channel", 1.0f }, { "amp.gain", 7.5f }, { "amp.master", 3.0f }, { "cab.model", 11.0f } } },
        Rig { "blackface_deluxe_on_the_1x12", { { "amp.model", 10.0f }, { "amp.gain", 2.8f }, { "amp.master", 2.0f }, { "cab.model", 8.0f } } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace quarn::ampsim
