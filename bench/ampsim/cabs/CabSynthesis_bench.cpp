/*
 * Times the cabinet synthesis at three depths: a full job with two close microphones and a room
 * pair, one close microphone alone, and single lookups in a frequency curve. The two rendering
 * benchmarks load the catalogues, check that the entries they index exist, and take the quality
 * tier from their argument.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "ampsim/cabs/CabAcousticModel.h"

namespace
{
using namespace quarn::ampsim;

/** What the cabinet renders for a full job: two close microphones and the room
    pair, here the 4x12 stack with its own speaker in the Hall, at 48 kHz. */
void BM_CabFullRender (benchmark::State& state)
{
    const auto cabinets = loadCabinetModels();
    const auto speakers = loadSpeakerModels();
    const auto microphones = loadMicrophoneModels();
    // The loop uses cabinet 2, speaker 4 and microphones 0 to 2, so these are the smallest sizes
    // that keep the indices in range.
    if (cabinets.size() < 3 || speakers.size() < 5 || microphones.size() < 3)
    {
        state.SkipWithError ("catalogues missing");
        return;
    }
    const auto settings = synthesisSettingsForTier ((int) state.range (0), 48000.0);
    const auto& speaker = speakers[4];

    for (auto _ : state)
    {
        // Built inside the loop, so the model's own setup counts as part of the job;
        // BM_CabCloseMicrophone keeps it outside.
        const CabAcousticModel model (speaker, cabinets[2], roomPresets()[4]);
        auto mic1 = model.renderMicrophone (microphones[0], { 0, 0.2 * speaker.coneRadius, 0.03, 0.0 }, settings);
        auto mic2 = model.renderMicrophone (microphones[2], { 0, -0.6 * speaker.coneRadius, 0.20, 0.0 }, settings);
        auto room = model.renderRoomPair (microphones[1], 2.0, 0.6, settings);
        benchmark::DoNotOptimize (mic1.data());
        benchmark::DoNotOptimize (mic2.data());
        benchmark::DoNotOptimize (room.first.data());
    }
}
// UseRealTime reports wall-clock time, which is what a waiting user sees, even if work is done on
// other threads.
BENCHMARK (BM_CabFullRender)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_CabCloseMicrophone (benchmark::State& state)
{
    const auto cabinets = loadCabinetModels();
    const auto speakers = loadSpeakerModels();
    const auto microphones = loadMicrophoneModels();
    if (cabinets.size() < 3 || speakers.size() < 5 || microphones.empty())
    {
        state.SkipWithError ("catalogues missing");
        return;
    }
    const auto settings = synthesisSettingsForTier ((int) state.range (0), 48000.0);
    const CabAcousticModel model (speakers[4], cabinets[2], roomPresets()[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize (model.renderMicrophone (microphones[0], { 0, 0.025, 0.03, 0.0 }, settings));
}
BENCHMARK (BM_CabCloseMicrophone)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);
void BM_InterpolateCurve (benchmark::State& state)
{
    NumberPairs curve;
    // Twelve points per octave from 20 Hz, the last at about 19.3 kHz. The sweep below goes on
    // past 20 kHz, so it also asks for values beyond the curve's end.
    for (int k = 0; k < 120; ++k)
        curve.emplace_back (20.0 * std::pow (2.0, k / 12.0), 90.0 + 10.0 * std::sin (k * 0.3));
    double f = 20.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (interpolateCurve (curve, f));
        f = f < 20000.0 ? f * 1.001 : 20.0;
    }
}
BENCHMARK (BM_InterpolateCurve);
} // namespace
