/*
 * Times one three-knob tone circuit in two forms: the dedicated ToneStack, and the general
 * PassiveNetwork fed with a list of parts. Both take their values from toneStackTweed and filter
 * the same 512-sample sine at 192 kHz, so their per-sample figures can be compared directly.
 * Further loops time a knob change in either form and a response query on the network. Preparation
 * comes before the timed loop in all of them, so it is not in the figures.
 */
#include <benchmark/benchmark.h>

#include "ampsim/amps/PassiveNetwork.h"
#include "ampsim/amps/ToneStack.h"

#include <cmath>
#include <vector>

namespace
{
using quarn::ampsim::NetworkElement;
using quarn::ampsim::Taper;

// The defaults suit a part without a knob: no control, and a wiper at node 0. Pots pass a control
// and a wiper node, while a variable resistor needs the control alone.
NetworkElement part (int kind, int from, int to, double value, int control = NetworkElement::none, int wiper = 0)
{
    NetworkElement e;
    e.kind = kind;
    e.from = from;
    e.to = to;
    e.wiper = wiper;
    e.value = value;
    e.control = control;
    e.taper = Taper::linear;
    return e;
}

// The three-knob stack drawn as parts: three capacitors, seven unknowns.
quarn::ampsim::ToneNetwork stackNetwork()
{
    const auto v = quarn::ampsim::toneStackTweed();
    quarn::ampsim::ToneNetwork n;
    // Nodes are numbered 0 to 7. Node 0 is the common return at the foot of the mid pot, which
    // leaves the seven unknowns.
    n.nodes = 8;
    n.input = 1;
    n.output = 7;
    // The treble pot spans nodes 2 and 4, and its wiper is node 7, the output. Below it the bass
    // resistor leads from 4 to 6, and the mid pot from 6 to 0 with its wiper at node 5, where c3
    // arrives. Renumbering a node means changing it in all the parts that meet there.
    n.elements = {
        part (NetworkElement::capacitor, 1, 2, v.c1),
        part (NetworkElement::resistor, 1, 3, v.r4),
        part (NetworkElement::pot, 2, 4, v.r1, NetworkElement::treble, 7),
        part (NetworkElement::capacitor, 3, 4, v.c2),
        part (NetworkElement::capacitor, 3, 5, v.c3),
        part (NetworkElement::variableResistor, 4, 6, v.r2, NetworkElement::bass),
        part (NetworkElement::pot, 6, 0, v.r3, NetworkElement::mid, 5),
    };
    return n;
}

// The phase grows by 0.03 radians per sample, so a cycle takes about 209 samples, or roughly 917
// Hz at 192 kHz.
std::vector<float> testSignal (std::size_t n)
{
    std::vector<float> v (n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 0.5f * std::sin (0.03f * static_cast<float> (i));
    return v;
}
} // namespace

// Items are samples: the report gives the cost per sample.
static void BM_ToneStackProcessSample (benchmark::State& state)
{
    quarn::ampsim::ToneStack stack;
    stack.prepare (192000.0, quarn::ampsim::toneStackTweed());
    const auto input = testSignal (512);
    for (auto _ : state)
        for (const float x : input)
            benchmark::DoNotOptimize (stack.processSample (x));
    // One iteration filters the whole input, so the count is iterations times 512.
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (input.size()));
}
BENCHMARK (BM_ToneStackProcessSample);

static void BM_ToneStackSetKnobs (benchmark::State& state)
{
    quarn::ampsim::ToneStack stack;
    stack.prepare (192000.0, quarn::ampsim::toneStackTweed());
    float bass = 0.0f;
    for (auto _ : state)
    {
        // The knob moves before the call, so the setter gets a different position from the one it
        // had last.
        bass = bass > 1.0f ? 0.0f : bass + 0.01f;
        stack.setKnobs (bass, 0.5f, 0.5f);
        benchmark::DoNotOptimize (stack.B0);
    }
}
BENCHMARK (BM_ToneStackSetKnobs);

static void BM_PassiveNetworkProcessSample (benchmark::State& state)
{
    quarn::ampsim::PassiveNetwork net;
    net.prepare (192000.0, stackNetwork());
    const auto input = testSignal (512);
    for (auto _ : state)
        for (const float x : input)
            benchmark::DoNotOptimize (net.processSample (x));
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (input.size()));
}
BENCHMARK (BM_PassiveNetworkProcessSample);

// A knob move rebuilds the filter on the audio thread.
static void BM_PassiveNetworkSetControls (benchmark::State& state)
{
    quarn::ampsim::PassiveNetwork net;
    net.prepare (192000.0, stackNetwork());
    float bass = 0.0f;
    for (auto _ : state)
    {
        bass = bass > 1.0f ? 0.0f : bass + 0.01f;
        const float positions[] = { bass, 0.5f, 0.5f };
        net.setControls (positions);
        // Reading one entry of the rebuilt matrix keeps the result of setControls in use.
        benchmark::DoNotOptimize (net.stateSpace[0][0]);
    }
}
BENCHMARK (BM_PassiveNetworkSetControls);

static void BM_PassiveNetworkResponseDb (benchmark::State& state)
{
    quarn::ampsim::PassiveNetwork net;
    net.prepare (48000.0, stackNetwork());
    double hz = 20.0;
    for (auto _ : state)
    {
        // Steps of 1 % cover 20 Hz to 20 kHz in about 695 queries, so the figure is an average
        // over the audio band and not the cost at one frequency.
        hz = hz > 20000.0 ? 20.0 : hz * 1.01;
        benchmark::DoNotOptimize (net.responseDb (hz));
    }
}
BENCHMARK (BM_PassiveNetworkResponseDb);
