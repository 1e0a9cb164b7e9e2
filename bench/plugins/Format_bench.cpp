/*
 * Times one formatPlaceholders call that fills a single placeholder, with the argument list built
 * anew in each iteration.
 */
#include <benchmark/benchmark.h>

#include "plugins/Format.h"

static void BM_FormatPlaceholders (benchmark::State& state)
{
    const juce::String text ("Could not save settings: {file}");
    for (auto _ : state)
        benchmark::DoNotOptimize (quarn::formatPlaceholders (text, { { "file", "/tmp/common.json" } }));
}
BENCHMARK (BM_FormatPlaceholders);
