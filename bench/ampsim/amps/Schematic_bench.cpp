#include <benchmark/benchmark.h>

#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/schematic/PartValueText.h"
#include "ampsim/amps/SchematicBuilder.h"

namespace
{
using namespace quarn::ampsim;

// The factory amp whose schematic has the most parts.
const AmpModel& largestAmp()
{
    static const AmpModel amp = []
    {
        AmpModel best;
        size_t most = 0;
        for (const auto& m : loadFactoryAmps())
            for (int c = 0; c < (int) m.channels.size(); ++c)
                if (const auto n = schematic::schematicFor (m, c, true).parts.size(); n > most)
                    most = n, best = m;
        return best;
    }();
    return amp;
}

// One description as the circuit view asks for it.
void BM_SchematicFor (benchmark::State& state)
{
    const auto& amp = largestAmp();
    for (auto _ : state)
        benchmark::DoNotOptimize (schematic::schematicFor (amp, 0, true));
    state.counters["parts"] = (double) schematic::schematicFor (amp, 0, true).parts.size();
}
BENCHMARK (BM_SchematicFor)->Unit (benchmark::kMicrosecond);

// One validated part edit: it builds a whole description per call.
void BM_SetPartValue (benchmark::State& state)
{
    auto amp = largestAmp();
    double value = 100000.0;
    for (auto _ : state)
    {
        value = value > 200000.0 ? 100000.0 : value * 1.01;
        benchmark::DoNotOptimize (schematic::setPartValue (amp, 0, "ch0.s0.ra", value));
    }
}
BENCHMARK (BM_SetPartValue)->Unit (benchmark::kMicrosecond);

// Re-deriving an edited copy from twenty stored edits, as a device does after every change.
void BM_ReapplyTwentyEdits (benchmark::State& state)
{
    const auto& amp = largestAmp();
    const auto d = schematic::schematicFor (amp, 0, true);
    std::vector<PartEdit> edits;
    for (const auto& p : d.parts)
        if (p.choices.isEmpty() && edits.size() < 20)
            edits.push_back ({ p.id, p.getter (amp) });

    for (auto _ : state)
    {
        auto copy = amp;
        for (const auto& e : edits)
            benchmark::DoNotOptimize (schematic::setPartValue (copy, 0, e.id, e.value));
    }
}
BENCHMARK (BM_ReapplyTwentyEdits)->Unit (benchmark::kMillisecond);

void BM_FormatAndParseValue (benchmark::State& state)
{
    const juce::String unit = juce::String::fromUTF8 ("\xce\xa9");
    double value = 2700.0;
    for (auto _ : state)
    {
        value = value > 1e6 ? 2700.0 : value * 1.3;
        benchmark::DoNotOptimize (schematic::parseValue (schematic::formatValue (value, unit)));
    }
}
BENCHMARK (BM_FormatAndParseValue)->Unit (benchmark::kNanosecond);

// The edit map's JSON form written and read back, as the state does on save and load.
void BM_CircuitEditsJson (benchmark::State& state)
{
    CircuitEdits edits;
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < 10; ++p)
            edits.set ("model" + juce::String (m), "ch0.s" + juce::String (p) + ".ra", 100000.0 + p);

    for (auto _ : state)
    {
        CircuitEdits back;
        back.fromVar (juce::JSON::parse (juce::JSON::toString (edits.toVar())));
        benchmark::DoNotOptimize (back == edits);
    }
}
BENCHMARK (BM_CircuitEditsJson)->Unit (benchmark::kMicrosecond);
} // namespace
