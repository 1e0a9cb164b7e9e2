/*
 * Renders the cabinets with every speaker, room preset and microphone at tiers 0 to 2 and checks
 * that each response is non-empty, clean and audible. Each cabinet is a separate test instance
 * that loads its own models. Problems come back as text, and the loops count and report them
 * without stopping, so one run covers all combinations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ampsim/cabs/CabAcousticModel.h"
#include "support/SignalChecks.h"

namespace quarn::ampsim
{
namespace
{
/** Empty when the response is fine, else what is wrong with it. */
std::string problemOf (const std::vector<float>& response)
{
    if (response.empty())
        return "empty";
    float peak = 0.0f;
    for (std::size_t i = 0; i < response.size(); ++i)
    {
        // Checked before the peak is updated, so the message names the first bad sample and its
        // value.
        if (! test::isCleanSample (response[i]))
            return "sample " + std::to_string (i) + " is " + std::to_string (response[i]);
        peak = std::max (peak, std::abs (response[i]));
    }
    return peak > 1.0e-6f ? std::string() : "silent";
}

class CabRenderEveryCombination : public ::testing::TestWithParam<int>
{
};

// One cabinet per test instance, so that the instances run side by side.
TEST_P (CabRenderEveryCombination, FiniteAndAudibleAtTiersZeroToTwo)
{
    const auto cabinets = loadCabinetModels();
    const auto speakers = loadSpeakerModels();
    const auto microphones = loadMicrophoneModels();
    // The instance range at the end of the file is fixed at 12 because it is set without loading
    // the models. This stops the test before the index below could run past a shorter list, and
    // also catches a longer one whose extra cabinets would go untested.
    ASSERT_EQ (cabinets.size(), 12u);
    const auto& cabinet = cabinets[(std::size_t) GetParam()];
    const auto& rooms = roomPresets();
    const auto& roomMicrophone = microphones[1];

    int failures = 0;
    for (const auto& speaker : speakers)
        for (std::size_t r = 0; r < rooms.size(); ++r)
            for (int tier = 0; tier <= 2; ++tier)
            {
                const auto settings = synthesisSettingsForTier (tier, 48000.0);
                const CabAcousticModel model (speaker, cabinet, rooms[r]);
                const auto where = [&] (const juce::String& what)
                {
                    return (cabinet.id + " / " + speaker.id + " / " + rooms[r].name + " / tier " + juce::String (tier)
                            + " / " + what)
                        .toStdString();
                };

                // Each microphone close up where the device puts its first one.
                const MicPlacement placement { 0, 0.2 * speaker.coneRadius, 0.03, 0.0 };
                for (const auto& mic : microphones)
                {
                    const auto problem = problemOf (model.renderMicrophone (mic, placement, settings));
                    // The counter rises only for a real problem, since && stops at an empty text.
                    // The first ten are described; the eleventh sees a count of 10 and is only
                    // counted.
                    if (! problem.empty() && failures++ < 10)
                        ADD_FAILURE() << where (mic.id) << ": " << problem;
                }

                // Preset 0 means no room, so there is no pair to render.
                if (r == 0)
                    continue;
                const auto [left, right] = model.renderRoomPair (roomMicrophone, 2.0, 0.6, settings);
                for (const auto* response : { &left, &right })
                {
                    const auto problem = problemOf (*response);
                    if (! problem.empty() && failures++ < 10)
                        ADD_FAILURE() << where ("room pair") << ": " << problem;
                }
            }
    // Reports the full number, including failures past the ten described.
    EXPECT_EQ (failures, 0);
}

// The upper end is exclusive, giving the indices 0 to 11.
INSTANTIATE_TEST_SUITE_P (Cabinets, CabRenderEveryCombination, ::testing::Range (0, 12));

} // namespace
} // namespace quarn::ampsim
