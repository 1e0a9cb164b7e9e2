#include <benchmark/benchmark.h>

#include "ampsim/amps/AmpCatalogue.h"

// A cold load of the factory catalogue: index, 24 records, inverter points and tube spreads.
static void BM_LoadFactoryAmps (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (quarn::ampsim::loadFactoryAmps());
}
BENCHMARK (BM_LoadFactoryAmps)->Unit (benchmark::kMillisecond);

// What each amplifier device pays at construction once the catalogue is cached.
static void BM_AmpCatalogueCopy (benchmark::State& state)
{
    (void) quarn::ampsim::ampCatalogue();
    for (auto _ : state)
        benchmark::DoNotOptimize (quarn::ampsim::ampCatalogue());
}
BENCHMARK (BM_AmpCatalogueCopy)->Unit (benchmark::kMicrosecond);
