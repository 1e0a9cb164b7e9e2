// Cost of the effect devices at 48 kHz in blocks of 128 samples with their default
// settings, one by one and as the whole post row. "core" is the share of one core
// the device takes in real time.

#include "ampsim/stomps/CompressorModule.h"
#include "ampsim/stomps/DelayModule.h"
#include "ampsim/stomps/GraphicEqModule.h"
#include "ampsim/stomps/ModulationModule.h"
#include "ampsim/stomps/NoiseGateModule.h"
#include "ampsim/stomps/PhaserModule.h"
#include "ampsim/stomps/ReverbModule.h"
#include "ampsim/stomps/WahModule.h"

#include <benchmark/benchmark.h>

#include "support/ParameterHost.h"

#include <memory>
#include <random>
#include <vector>

using namespace quarn::ampsim;

namespace
{
constexpr int block = 128;
constexpr double rate = 48000.0;

using Host = quarn::test::ParameterHost;

// The position of a device is how the rest of the file finds it: the BM_ functions pick devices by
// index, from 0 for the gate to 7 for the reverb. Inserting or moving an entry means changing the
// ranges passed to runRow as well.
std::vector<std::unique_ptr<Module>> makeRow()
{
    std::vector<std::unique_ptr<Module>> row;
    row.push_back (std::make_unique<NoiseGateModule> (0));
    row.push_back (std::make_unique<CompressorModule> (0));
    row.push_back (std::make_unique<WahModule> (0));
    row.push_back (std::make_unique<GraphicEqModule> (0));
    row.push_back (std::make_unique<ModulationModule> (0));
    row.push_back (std::make_unique<PhaserModule> (0));
    row.push_back (std::make_unique<DelayModule> (0));
    row.push_back (std::make_unique<ReverbModule> (0));
    return row;
}

/** Runs the devices of the row whose positions are in [first, last) on a guitar-like
    signal: mono devices on the left channel, stereo ones on both. */
void runRow (benchmark::State& state, int first, int last)
{
    // The whole row is built even when one device is measured. row owns the devices while the
    // devices vector holds bare pointers to them; row is declared first, so it is destroyed after
    // the vector and the host.
    auto row = makeRow();
    std::vector<Module*> devices;
    for (int i = first; i < last; ++i)
        devices.push_back (row[(std::size_t) i].get());
    Host host (devices);
    for (auto* d : devices)
        d->prepare (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    // One second of signal: a sine of about 438 Hz (0.0573 * 48000 / (2 pi)) plus faint noise. Its
    // decay restarts every 12000 samples and falls from 1 to about 0.05 (e^-3) before the next
    // restart.
    std::vector<float> source (48000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0.3f * std::sin (0.0573f * (float) i) * std::exp (-(float) (i % 12000) / 4000.0f) + 0.01f * noise (rng);

    std::size_t pos = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy (source.begin() + (long) pos, source.begin() + (long) pos + block, buffer.getWritePointer (ch));
        // The modulus is 47872, or 374 * 128, so pos is at most 47744 and the copy above ends
        // inside source. The signal repeats after 374 blocks.
        pos = (pos + block) % (source.size() - block);
        juce::dsp::AudioBlock<float> all (buffer);
        for (auto* d : devices)
        {
            // A mono device is handed the left channel alone, so a stereo device after it gets a
            // processed left and a right that the mono device did not touch.
            if (d->info().stereo)
                d->process (all);
            else
                d->process (all.getSingleChannelBlock (0));
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // The rate is audio time over measured time, and kInvert turns it round: an iteration that
    // takes 26.7 microseconds for its 2.67 ms of audio (128 / 48000 s) shows 0.01, one percent of
    // a core.
    state.counters["core"] = benchmark::Counter ((double) block / rate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Gate (benchmark::State& s) { runRow (s, 0, 1); }
void BM_Compressor (benchmark::State& s) { runRow (s, 1, 2); }
void BM_Wah (benchmark::State& s) { runRow (s, 2, 3); }
void BM_GraphicEq (benchmark::State& s) { runRow (s, 3, 4); }
void BM_GraphicEqAllBands (benchmark::State& s)
{
    // every band away from 0 dB: the full cascade runs
    GraphicEqModule eq (0);
    Host host ({ &eq });
    // The values are normalised, 0.75 for even bands and 0.3 for odd ones, so neighbours are set
    // to different gains. A band whose parameter is not found is skipped.
    for (int j = 0; j < GraphicEqModule::numBands; ++j)
        if (auto* p = host.parameters().getParameter (eq.parameterIdOf (GraphicEqModule::bandParameterKey (j))))
            p->setValueNotifyingHost ((j % 2) == 0 ? 0.75f : 0.3f);
    eq.prepare (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto _ : s)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, noise (rng));
        juce::dsp::AudioBlock<float> all (buffer);
        eq.process (all);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    s.counters["core"] = benchmark::Counter ((double) block / rate,
                                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_Chorus (benchmark::State& s) { runRow (s, 4, 5); }
void BM_Phaser (benchmark::State& s) { runRow (s, 5, 6); }
void BM_Delay (benchmark::State& s) { runRow (s, 6, 7); }
void BM_Reverb (benchmark::State& s) { runRow (s, 7, 8); }
// The end index 8 has to match the number of devices in makeRow.
void BM_PostRow (benchmark::State& s) { runRow (s, 0, 8); }
} // namespace

BENCHMARK (BM_Gate);
BENCHMARK (BM_Compressor);
BENCHMARK (BM_Wah);
BENCHMARK (BM_GraphicEq);
BENCHMARK (BM_GraphicEqAllBands);
BENCHMARK (BM_Chorus);
BENCHMARK (BM_Phaser);
BENCHMARK (BM_Delay);
BENCHMARK (BM_Reverb);
BENCHMARK (BM_PostRow);
