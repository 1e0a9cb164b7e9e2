/*
 * Checks PassiveNetwork, which turns a list of resistors, capacitors and pots between numbered
 * nodes into a filter. The helpers build such lists; prepare and setControls then set up the
 * filter, responseDb gives its analogue response and processSample runs it in discrete time. The
 * tests compare both with textbook formulas, with the analytic ToneStack and with each other,
 * allowing for the frequency warping of the discrete filter. Singular networks, odd node numbers
 * and NaN positions are covered too.
 */
#include <gtest/gtest.h>

#include "ampsim/amps/PassiveNetwork.h"
#include "ampsim/amps/ToneStack.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

using namespace quarn::ampsim;

namespace
{
// The defaults describe a plain fixed part. wiper matters for pots, the one kind that joins three
// nodes.
NetworkElement element (int kind, int from, int to, double value, int control = NetworkElement::none,
                        Taper taper = Taper::linear, int wiper = 0)
{
    NetworkElement e;
    e.kind = kind;
    e.from = from;
    e.to = to;
    e.wiper = wiper;
    e.value = value;
    e.control = control;
    e.taper = taper;
    return e;
}

// Node 0 is ground and is included in the count, so a network of 3 nodes has the nodes 0, 1 and 2.
ToneNetwork network (int nodes, int input, int output, std::vector<NetworkElement> elements)
{
    ToneNetwork n;
    n.nodes = nodes;
    n.input = input;
    n.output = output;
    n.elements = std::move (elements);
    return n;
}

/** The classic three-knob stack as a network: input 1, output 7 (the treble
    wiper); the bass pot is a rheostat, the mid pot's wiper takes the mid
    capacitor; linear laws so that positions equal the analytic stack's knobs. */
ToneNetwork threeKnobStack (const ToneStackValues& v)
{
    return network (8, 1, 7, {
        element (NetworkElement::capacitor, 1, 2, v.c1),
        element (NetworkElement::resistor, 1, 3, v.r4),
        element (NetworkElement::pot, 2, 4, v.r1, NetworkElement::treble, Taper::linear, 7),
        element (NetworkElement::capacitor, 3, 4, v.c2),
        element (NetworkElement::capacitor, 3, 5, v.c3),
        element (NetworkElement::variableResistor, 4, 6, v.r2, NetworkElement::bass),
        element (NetworkElement::pot, 6, 0, v.r3, NetworkElement::mid, Taper::linear, 5),
    });
}

// Measures the gain of the running filter at one frequency by correlating its output with a
// complex exponential. The window of 0.1 s holds whole cycles for multiples of 10 Hz; other
// frequencies would leave a small remainder in the sum.
double renderedGainDb (PassiveNetwork& net, double hz, double rate)
{
    net.reset();
    // The first quarter of a second is left out, so that the transient of switching on the sine
    // does not count.
    const std::size_t settle = static_cast<std::size_t> (rate * 0.25);
    const std::size_t window = static_cast<std::size_t> (rate * 0.1);
    std::complex<double> sum;
    for (std::size_t i = 0; i < settle + window; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate;
        const float y = net.processSample (static_cast<float> (0.5 * std::sin (phase)));
        if (i >= settle)
            sum += static_cast<double> (y) * std::polar (1.0, -phase);
    }
    // An output of amplitude 0.25 at 48 kHz sums to 0.25 * 4800 / 2 = 600; twice that over 4800 is
    // 0.25 again, and divided by the input's 0.5 it is a gain of 0.5, or -6.02 dB.
    return 20.0 * std::log10 (2.0 * std::abs (sum) / static_cast<double> (window) / 0.5);
}

// The analogue frequency whose response the trapezoidal filter shows at hz. At 48 kHz, 10000 Hz
// maps to about 11724 Hz, while low frequencies hardly move.
double warped (double hz, double rate)
{
    return rate / std::numbers::pi * std::tan (std::numbers::pi * hz / rate);
}
} // namespace

TEST (PassiveNetwork, ResistiveDividerHalvesAtEveryFrequency)
{
    PassiveNetwork net;
    net.prepare (48000.0, network (3, 1, 2, { element (NetworkElement::resistor, 1, 2, 220e3),
                                               element (NetworkElement::resistor, 2, 0, 220e3) }));
    for (const double hz : { 1.0, 100.0, 10000.0 })
        EXPECT_NEAR (net.responseDb (hz), 20.0 * std::log10 (0.5), 1e-9);
    for (const float x : { 1.0f, -0.3f, 0.7f })
        EXPECT_FLOAT_EQ (net.processSample (x), 0.5f * x);
}

TEST (PassiveNetwork, RcLowPassMatchesItsFormula)
{
    const double r = 10e3, c = 100e-9; // corner 159.15 Hz
    PassiveNetwork net;
    net.prepare (48000.0, network (3, 1, 2, { element (NetworkElement::resistor, 1, 2, r),
                                               element (NetworkElement::capacitor, 2, 0, c) }));
    const auto analogueDb = [&] (double hz)
    {
        const double wrc = 2.0 * std::numbers::pi * hz * r * c;
        return -10.0 * std::log10 (1.0 + wrc * wrc);
    };

    for (const double hz : { 10.0, 159.15494, 1000.0, 10000.0 })
        EXPECT_NEAR (net.responseDb (hz), analogueDb (hz), 1e-6) << hz << " Hz";
    // 159.15 Hz is 1 / (2 pi R C), where the power is halved: 10 log10 (2) = 3.0103 dB.
    EXPECT_NEAR (net.responseDb (159.15494), -3.0103, 1e-3);

    // responseDb above is compared at the plain frequency, but the rendered signal has to be
    // compared at the warped one. At 10 kHz the difference is about 1.4 dB, far beyond the
    // tolerance.
    for (const double hz : { 100.0, 1000.0, 10000.0 })
        EXPECT_NEAR (renderedGainDb (net, hz, 48000.0), analogueDb (warped (hz, 48000.0)), 0.005) << hz << " Hz";

    // Step response: 1 - exp(-t / RC).
    net.reset();
    // RC is 1 ms, so this is 48 samples, after which the step should have reached 1 - 1/e = 0.632.
    const int tauSamples = static_cast<int> (std::lround (r * c * 48000.0));
    float y = 0.0f;
    for (int i = 0; i <= tauSamples; ++i)
        y = net.processSample (1.0f);
    EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 0.01);
}

TEST (PassiveNetwork, SeriesCapacitorIntoGridLeakIsAHighPass)
{
    const double r = 1e6, c = 22e-9;
    PassiveNetwork net;
    net.prepare (48000.0, network (3, 1, 2, { element (NetworkElement::capacitor, 1, 2, c),
                                               element (NetworkElement::resistor, 2, 0, r) }));
    // 1 / (2 pi R C) is 7.23 Hz for 1 MOhm and 22 nF.
    EXPECT_NEAR (net.responseDb (7.23), -3.0, 0.02);
    EXPECT_NEAR (net.responseDb (1000.0), 0.0, 1e-3);

    // A step decays with the time constant RC (22 ms).
    const int tauSamples = static_cast<int> (std::lround (r * c * 48000.0));
    float y = 0.0f;
    for (int i = 0; i <= tauSamples; ++i)
        y = net.processSample (1.0f);
    EXPECT_NEAR (y, std::exp (-1.0), 0.01);
    // Another second is about 45 time constants, long enough for the capacitor to block the
    // constant input completely.
    for (int i = 0; i < 48000; ++i)
        y = net.processSample (1.0f);
    EXPECT_NEAR (y, 0.0f, 1e-6f);
}

// The three-knob stack built from parts agrees with the closed-form response,
// and its filter with the analytic stack's filter.
TEST (PassiveNetwork, ThreeKnobStackMatchesAnalyticToneStack)
{
    struct Knobs { float bass, mid, treble; };
    for (const auto& values : { toneStackTweed(), toneStackBritish(), toneStackBoutique() })
        for (const auto& k : { Knobs { 0.5f, 0.5f, 0.5f }, Knobs { 0.2f, 0.8f, 0.7f }, Knobs { 1.0f, 0.1f, 1.0f } })
        {
            SCOPED_TRACE (testing::Message() << "r1 " << values.r1 << ", knobs " << k.bass << " " << k.mid << " " << k.treble);
            PassiveNetwork net;
            net.prepare (48000.0, threeKnobStack (values));
            // setControls takes the positions by control index: bass, mid, then treble.
            const float positions[] = { k.bass, k.mid, k.treble };
            net.setControls (positions);

            const auto c = toneStackAnalogCoefficients (values, k.bass, k.mid, k.treble);
            for (const double hz : { 30.0, 100.0, 400.0, 1000.0, 3000.0, 10000.0 })
                EXPECT_NEAR (net.responseDb (hz), toneStackMagnitudeDb (c, hz), 0.01) << hz << " Hz";

            ToneStack stack;
            stack.prepare (48000.0, values);
            stack.setKnobs (k.bass, k.mid, k.treble);
            double worst = 0.0;
            for (int i = 0; i < 4800; ++i)
            {
                // Two tones, about 237 Hz and 5.9 kHz at this rate, exercise the low and high
                // branches of the stack at the same time.
                const float x = static_cast<float> (std::sin (0.031 * i) + 0.3 * std::sin (0.77 * i));
                worst = std::max (worst, std::abs (static_cast<double> (net.processSample (x) - stack.processSample (x))));
            }
            EXPECT_LT (worst, 1e-4);
        }
}

TEST (PassiveNetwork, DegenerateOutputs)
{
    // A network that was never prepared must give silence.
    PassiveNetwork silent;
    EXPECT_EQ (silent.processSample (1.0f), 0.0f);

    const auto divider = [] (int output)
    {
        return network (3, 1, output, { element (NetworkElement::resistor, 1, 2, 1e3),
                                        element (NetworkElement::resistor, 2, 0, 1e3) });
    };

    PassiveNetwork net;
    // The output is the input node itself, which the source holds, so the signal passes unchanged
    // whatever the divider does.
    net.prepare (48000.0, divider (1));
    EXPECT_EQ (net.responseDb (1000.0), 0.0);
    EXPECT_EQ (net.processSample (0.25f), 0.25f);

    // Ground, a node one past the last of three, and a negative number all leave nothing to listen
    // to. Such outputs read as -240 dB and silence.
    for (const int output : { 0, 3, -2 })
    {
        net.prepare (48000.0, divider (output));
        EXPECT_EQ (net.responseDb (1000.0), -240.0) << "output " << output;
        EXPECT_EQ (net.processSample (1.0f), 0.0f);
    }

    // Node 3 hangs in the air: the system is singular.
    PassiveNetwork floating;
    // Four nodes are declared but the parts touch 0, 1 and 2, so the equation for node 3 is empty
    // and the system cannot be solved.
    floating.prepare (48000.0, network (4, 1, 2, { element (NetworkElement::resistor, 1, 2, 1e3),
                                                    element (NetworkElement::resistor, 2, 0, 1e3) }));
    EXPECT_EQ (floating.responseDb (1000.0), -240.0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (floating.processSample (1.0f), 0.0f);

    // Nodes beyond 14 are clamped away and count as ground.
    PassiveNetwork large;
    large.prepare (48000.0, network (40, 1, 2, { element (NetworkElement::resistor, 1, 2, 1e3),
                                                  element (NetworkElement::resistor, 2, 20, 1e3) }));
    // Node 20 lies beyond the limit, so the second resistor goes to ground.
    EXPECT_EQ (large.nodes, 14);
}

// A variable resistor under a fixed 100 kOhm: the control index, the taper and
// the position set the lower leg.
TEST (PassiveNetwork, ControlsAndTapers)
{
    // The level of the divider for a given lower leg: 10 kOhm under 100 kOhm gives 10 / 110, or
    // -20.8 dB.
    const auto legDb = [] (double lower) { return 20.0 * std::log10 (lower / (100e3 + lower)); };
    const auto leg = [] (int control, Taper taper)
    {
        return network (3, 1, 2, { element (NetworkElement::resistor, 1, 2, 100e3),
                                   element (NetworkElement::variableResistor, 2, 0, 100e3, control, taper) });
    };

    PassiveNetwork net;
    // Neither index names a knob, so the resistor stays at the middle position. None of the
    // positions passed below is 0.5, so picking up a wrong entry would change the level.
    for (const int control : { -1, 5 })
    {
        net.prepare (48000.0, leg (control, Taper::audio));
        const float positions[] = { 0.0f, 1.0f, 0.2f, 0.9f };
        net.setControls (positions);
        EXPECT_NEAR (net.responseDb (1000.0), legDb (10e3), 1e-4) << "control " << control; // audio taper at 0.5 is 0.1
    }

    net.prepare (48000.0, leg (NetworkElement::treble, Taper::switched));
    // A switched taper flips at 0.5: 0.49 gives no resistance and exactly 0.5 the full 100 kOhm.
    const float below[] = { 0.0f, 0.0f, 0.49f };
    net.setControls (below);
    EXPECT_NEAR (net.responseDb (1000.0), legDb (1.0), 1e-3); // no resistance floors at 1 Ohm
    const float above[] = { 0.0f, 0.0f, 0.5f };
    net.setControls (above);
    EXPECT_NEAR (net.responseDb (1000.0), legDb (100e3), 1e-6);

    net.prepare (48000.0, leg (NetworkElement::bass, Taper::reverseAudio));
    const float quarter[] = { 0.25f };
    net.setControls (quarter);
    // The reverse law is the audio law mirrored at both ends. 81^0.75 is 27, so the audio law at
    // 0.75 gives 26 / 80 = 0.325 and the reverse 0.675, a leg of 67.5 kOhm.
    const double reverse = 1.0 - (std::pow (81.0, 0.75) - 1.0) / 80.0;
    EXPECT_NEAR (net.responseDb (1000.0), legDb (reverse * 100e3), 1e-3);

    // A pot at position 1 puts the wiper at its from end.
    PassiveNetwork pot;
    pot.prepare (48000.0, network (3, 1, 2, { element (NetworkElement::pot, 1, 0, 100e3, NetworkElement::bass, Taper::linear, 2) }));
    const float top[] = { 1.0f };
    pot.setControls (top);
    EXPECT_NEAR (pot.responseDb (1000.0), 0.0, 1e-3);
    const float quarterWay[] = { 0.25f };
    pot.setControls (quarterWay);
    // At 0.25 a quarter of the track lies between wiper and ground, so a quarter of the input
    // remains, -12.04 dB.
    EXPECT_NEAR (pot.responseDb (1000.0), 20.0 * std::log10 (0.25), 1e-6);
}

TEST (PassiveNetwork, SetControlsRebuildsOnlyOnChange)
{
    PassiveNetwork net;
    net.prepare (48000.0, threeKnobStack (toneStackTweed()));
    // A copy of the filter as prepare leaves it, with the knobs at their middle positions; the
    // last check needs it.
    const auto built = net.stateSpace;

    net.stateSpace[0][0] = 42.0; // marks the filter: a rebuild would overwrite it
    // These equal the positions in force after prepare, so this call must find nothing to do.
    const float same[] = { 0.5f, 0.5f, 0.5f, 0.5f };
    net.setControls (same);
    EXPECT_EQ (net.stateSpace[0][0], 42.0);

    // The NaN must not reach the coefficients, as one bad entry would stay in the filter's state;
    // the loop below checks each of them.
    const float withNaN[] = { std::numeric_limits<float>::quiet_NaN() };
    net.setControls (withNaN);
    EXPECT_NE (net.stateSpace[0][0], 42.0);
    for (const auto& row : net.stateSpace)
        for (const double v : row)
            EXPECT_TRUE (std::isfinite (v));

    net.stateSpace[0][0] = 42.0;
    net.setControls (withNaN); // NaN never equals itself
    EXPECT_NE (net.stateSpace[0][0], 42.0);

    net.setControls (same);
    // Returning to the middle positions must give the same matrix to the last bit, so nothing of
    // the NaN or of the earlier rebuilds may linger.
    EXPECT_EQ (net.stateSpace, built);
}

// Beyond ten capacitors the rest act as fixed resistors of 1 / (2 fs C).
TEST (PassiveNetwork, EleventhCapacitorActsAsResistor)
{
    std::vector<NetworkElement> parts;
    // The limit goes by the order of the list, so these ten use up the capacitor states and the
    // one across the output comes too late.
    for (int i = 0; i < 10; ++i)
        parts.push_back (element (NetworkElement::capacitor, 1, 0, 1e-9)); // across the source: no effect
    parts.push_back (element (NetworkElement::resistor, 1, 2, 10e3));
    parts.push_back (element (NetworkElement::capacitor, 2, 0, 100e-9));

    PassiveNetwork net;
    net.prepare (48000.0, network (3, 1, 2, std::move (parts)));
    EXPECT_EQ (net.capacitorCount, 10);

    const double companion = 1.0 / (2.0 * 48000.0 * 100e-9);
    const double gain = companion / (10e3 + companion);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (net.processSample (1.0f), gain, 1e-6);
}

TEST (PassiveNetwork, KnobMovesAndProcessingAllocateNothing)
{
    PassiveNetwork net;
    net.prepare (48000.0, threeKnobStack (toneStackTweed()));
    // Counting starts after prepare, which may allocate.
    quarn::test::AllocationScope scope;
    float sum = 0.0f;
    for (int i = 0; i < 500; ++i)
    {
        // The bass position moves from 0 to 0.998 in steps of 0.002, so the calls keep rebuilding
        // the filter instead of returning early on equal positions.
        const float positions[] = { 0.002f * static_cast<float> (i), 0.5f, 0.3f };
        net.setControls (positions);
        sum += net.processSample (0.1f);
    }
    net.reset();
    // The count is read before the checks, so that anything they allocate themselves is not
    // included.
    const auto allocations = scope.allocations();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sum));
}
