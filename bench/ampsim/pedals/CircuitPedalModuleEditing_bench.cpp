#include <benchmark/benchmark.h>

#include "ampsim/pedals/CircuitDescription.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitTestRecords.h"
#include "support/CircuitPedalSetup.h"
#include "support/ParameterHost.h"

namespace
{
using namespace quarn::ampsim;

// The shipped record with the most elements.
CircuitRecord largestRecord()
{
    auto records = circuitCatalogue();
    const auto largest = std::max_element (records.begin(), records.end(), [] (const CircuitRecord& a, const CircuitRecord& b) {
        return a.netlist.elements.size() < b.netlist.elements.size();
    });
    return *largest;
}

// One accepted part edit end to end on the message thread: value check, trial solve,
// runtime build and the stability run, at 48 kHz, blocks of 128, quality Standard.
// The edit alternates between 1.1 and 1.2 times the factory value of the first
// resistor or pot, so every call stores a new value.
void BM_CircuitPartEdit (benchmark::State& state)
{
    const auto record = largestRecord();
    const auto setup = quarn::test::circuitPedalSetupOf (record.family);
    CircuitPedalModule device (setup, 0, { record });
    test::QualityParameter amp;
    quarn::test::ParameterHost host ({ &amp, &device });
    device.prepare (48000.0, 128);

    const auto description = device.describeCircuit();
    const auto part = std::find_if (description.parts.begin(), description.parts.end(), [] (const auto& p) {
        return p.editable && (p.kind == schematic::Kind::resistor || p.kind == schematic::Kind::potentiometer);
    });
    if (part == description.parts.end())
    {
        state.SkipWithError ("no resistor to edit");
        return;
    }
    bool high = false;
    for (auto _ : state)
    {
        high = ! high;
        const auto result = device.setPart (part->id, part->factoryValue * (high ? 1.2 : 1.1));
        if (! result)
        {
            state.SkipWithError (result.message().c_str());
            return;
        }
    }
    state.SetLabel (record.id.toStdString() + ", " + std::to_string (record.netlist.elements.size()) + " elements, part "
                    + part->id.toStdString());
}
BENCHMARK (BM_CircuitPartEdit)->Unit (benchmark::kMillisecond)->UseRealTime();

// The schematic of the largest record as the circuit view asks for it.
void BM_DescribeCircuitRecord (benchmark::State& state)
{
    const auto record = largestRecord();
    for (auto _ : state)
        benchmark::DoNotOptimize (describeCircuitRecord (record, record));
    state.SetLabel (record.id.toStdString());
}
BENCHMARK (BM_DescribeCircuitRecord)->Unit (benchmark::kMicrosecond);
} // namespace
