#pragma once

// Checks the circuit solver against an independent simulator: a netlist is written
// as a SPICE deck (pots at fixed knob positions, op-amps as the same macro model the
// solver expands them to), ngspice runs a transient analysis in batch mode, and its
// output node is compared with the solver's, sample by sample.

#include "ampsim/pedals/CircuitNetlist.h"
#include "ampsim/pedals/CircuitSolver.h"

#include <JuceHeader.h>

#include <array>
#include <fstream>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quarn::ampsim::test::spice
{
inline constexpr const char* ngspicePath = "/usr/bin/ngspice";

inline bool ngspiceAvailable()
{
    return juce::File (ngspicePath).existsAsFile();
}

/** The solver's taper law, in single precision as the solver computes it. */
inline double taperedPosition (float t, int32_t taper)
{
    t = juce::jlimit (0.0f, 1.0f, t);
    switch (taper)
    {
        case taperAudio:        return (std::pow (81.0f, t) - 1.0f) / 80.0f;
        case taperReverseAudio: return 1.0f - (std::pow (81.0f, 1.0f - t) - 1.0f) / 80.0f;
        case taperToggle:       return t < 0.5f ? 0.0f : 1.0f;
        default:                return t;
    }
}

inline std::string number (double v)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%.10g", v);
    return text;
}

inline std::string node (int32_t n)
{
    return n == 0 ? std::string ("0") : "n" + std::to_string (n);
}

/** A test signal: its samples for the solver and the same signal as a SPICE
    expression of `time`, so that the reference sees it without breakpoints. */
struct Signal
{
    std::vector<double> samples;
    std::string expression;
};

/** The deck, or an error text when the netlist holds an element without a SPICE
    equivalent here (photoresistors, externally biased OTAs with a linear
    cell). The signal drives the "input" element; the analysis runs as long as the
    signal's samples at `sampleRate`. Externally biased OTAs run at `externalBias` amps. */
struct Deck
{
    std::string text;
    std::string error;
};

enum class Analysis
{
    transient,     // the output node per sample, driven by the signal
    operatingPoint // every node of the netlist at rest, the input at 0 V
};

inline Deck makeDeck (const CircuitNetlist& net,
                      const std::array<float, 6>& controls,
                      const Signal& input,
                      double sampleRate,
                      const std::string& outputFile,
                      double externalBias = 0.0,
                      Analysis analysis = Analysis::transient)
{
    Deck deck;
    std::string& d = deck.text;
    d += "* circuit solver reference\n";
    const double dt = 1.0 / sampleRate;
    auto control = [&] (const CircuitElement& e) {
        const float t = (e.control >= 0 && e.control < 6) ? controls[(size_t) e.control] : 0.5f;
        return taperedPosition (t, e.taper);
    };
    auto resistor = [&] (const std::string& name, int32_t a, int32_t b, double ohms) {
        if (a == b)
            return;
        d += name + " " + node (a) + " " + node (b) + " " + number (std::max (1.0, ohms)) + "\n";
    };
    bool inputUsed = false;

    for (size_t i = 0; i < net.elements.size(); ++i)
    {
        const auto& e = net.elements[i];
        const std::string id = std::to_string (i);
        switch (e.kind)
        {
            case kindResistor: resistor ("R" + id, e.a, e.b, e.value); break;
            case kindCapacitor:
                if (e.value > 0.0)
                    d += "C" + id + " " + node (e.a) + " " + node (e.b) + " " + number (e.value) + "\n";
                break;
            case kindInductor:
                d += "L" + id + " " + node (e.a) + " " + node (e.b) + " " + number (e.value) + "\n";
                break;
            case kindPot:
            {
                const double t = control (e);
                resistor ("RA" + id, e.a, e.c, (1.0 - t) * e.value);
                resistor ("RB" + id, e.c, e.b, t * e.value);
                break;
            }
            case kindVariableResistor: resistor ("R" + id, e.a, e.b, control (e) * e.value); break;
            case kindSupply:
                d += "V" + id + " " + node (e.a) + " " + node (e.b) + " DC " + number (e.value) + "\n";
                break;
            case kindInput:
            {
                if (inputUsed)
                {
                    deck.error = "more than one input";
                    return deck;
                }
                inputUsed = true;
                d += "BIN" + id + " " + node (e.a) + " " + node (e.b) + " V=" + input.expression + "\n";
                break;
            }
            case kindDiode:
            {
                const auto& m = net.diodes[(size_t) juce::jlimit (0, (int) net.diodes.size() - 1, (int) e.model)];
                d += "D" + id + " " + node (e.a) + " " + node (e.b) + " DM" + id + "\n";
                d += ".model DM" + id + " D(IS=" + number (m.is) + " N=" + number (m.emission) + ")\n";
                break;
            }
            case kindBjt:
            {
                const auto& m = net.transistors[(size_t) juce::jlimit (0, (int) net.transistors.size() - 1, (int) e.model)];
                d += "Q" + id + " " + node (e.a) + " " + node (e.b) + " " + node (e.c) + " QM" + id + "\n";
                d += ".model QM" + id + (m.pnp ? " PNP" : " NPN") + "(IS=" + number (m.is) + " BF=" + number (m.betaF)
                     + " BR=" + number (m.betaR) + " NF=" + number (m.emission) + " NR=" + number (m.emission) + ")\n";
                if (m.leakage > 0.0)
                {
                    // Collector-base leakage, odd in the junction voltage: from base into collector.
                    const double p = m.pnp ? -1.0 : 1.0;
                    const double m2 = 0.5 / (m.emission * 0.025852);
                    d += "BL" + id + " " + node (e.b) + " " + node (e.a) + " I=" + number (p * m.leakage) + "*tanh("
                         + number (p * m2) + "*V(" + node (e.b) + "," + node (e.a) + "))\n";
                }
                break;
            }
            case kindJfet:
            {
                if (net.jfets.empty())
                {
                    deck.error = "JFET without model";
                    return deck;
                }
                // The level-1 law of both simulators: square law with channel-length
                // modulation and two gate junctions of emission 1.
                const auto& m = net.jfets[(size_t) juce::jlimit (0, (int) net.jfets.size() - 1, (int) e.model)];
                const double pinchOff = std::abs (m.pinchOff);
                d += "J" + id + " " + node (e.a) + " " + node (e.b) + " " + node (e.c) + " JM" + id + "\n";
                d += ".model JM" + id + (m.pChannel ? " PJF" : " NJF") + "(VTO=" + number (-pinchOff)
                     + " BETA=" + number (m.idss / (pinchOff * pinchOff)) + " LAMBDA=" + number (m.lambda)
                     + " IS=" + number (std::max (0.0, m.gateSaturation)) + ")\n";
                break;
            }
            case kindOpAmp:
            {
                if (e.model < 0 || e.model >= (int32_t) net.opAmps.size())
                {
                    deck.error = "op-amp without model";
                    return deck;
                }
                const auto& m = net.opAmps[(size_t) e.model];
                const std::string n = "a" + id;
                const std::string plus = node (e.a), minus = node (e.b);
                double farads = 0.0;
                if (m.bandwidthHz > 0.0)
                    farads = 0.001 / (2.0 * juce::MathConstants<double>::pi * m.bandwidthHz);
                const double limit = (farads > 0.0 && m.slewRate > 0.0) ? m.slewRate * farads : 0.0;
                if (limit > 0.0)
                    d += "BG" + id + " 0 " + n + " I=" + number (limit) + "*tanh(" + number (0.001 / limit) + "*V(" + plus + ","
                         + minus + "))\n";
                else
                    d += "G" + id + " 0 " + n + " " + plus + " " + minus + " 0.001\n";
                d += "RO" + id + " " + n + " 0 " + number (m.gain / 0.001) + "\n";
                if (farads > 0.0)
                    d += "CO" + id + " " + n + " 0 " + number (farads) + "\n";
                d += "E" + id + " " + node (e.c) + " 0 " + n + " 0 1\n";
                if (m.limitToRails)
                {
                    // Soft clamps to both rails: 10 ohms beyond a rail with a 50 mV knee.
                    auto softplus = [&] (const std::string& z) {
                        return "(max(" + z + ",0)+ln(1+exp(-abs(" + z + "))))";
                    };
                    const std::string up = "((V(" + n + ")-" + number (m.railHigh) + ")/0.05)";
                    const std::string down = "((" + number (m.railLow) + "-V(" + n + "))/0.05)";
                    d += "BC" + id + " " + n + " 0 I=0.005*" + softplus (up) + "-0.005*" + softplus (down) + "\n";
                }
                // The solver's internal node has the same tiny conductance to ground as every node.
                d += "RG" + id + " " + n + " 0 1e12\n";
                break;
            }
            case kindOta:
            {
                if (e.model < 0 || e.model >= (int32_t) net.otas.size())
                {
                    deck.error = "OTA without model";
                    return deck;
                }
                const auto& m = net.otas[(size_t) e.model];
                if (m.externalBias)
                {
                    if (m.cellOhms > 0.0)
                    {
                        deck.error = "OTA with a linear cell has no SPICE equivalent here";
                        return deck;
                    }
                    // The held bias current sets the output current, a tanh of the input over twice Vt.
                    d += "BO" + id + " 0 " + node (e.c) + " I=" + number (externalBias) + "*tanh(V(" + node (e.a) + ","
                         + node (e.b) + ")/0.051704)\n";
                }
                else
                {
                    // The bias pin is a diode to ground; its forward current, never negative,
                    // sets the output current, a tanh of the input over twice Vt.
                    const std::string bias = node (e.d);
                    d += "DB" + id + " " + bias + " 0 DBM" + id + "\n";
                    d += ".model DBM" + id + " D(IS=" + number (m.biasIs) + " N=" + number (m.biasEmission) + ")\n";
                    d += "BO" + id + " 0 " + node (e.c) + " I=max(0," + number (m.biasIs) + "*(exp(V(" + bias + ")/"
                         + number (m.biasEmission * 0.025852) + ")-1))*tanh(V(" + node (e.a) + "," + node (e.b) + ")/0.051704)\n";
                }
                if (m.limitToRails)
                {
                    auto softplus = [&] (const std::string& z) {
                        return "(max(" + z + ",0)+ln(1+exp(-abs(" + z + "))))";
                    };
                    const std::string out = node (e.c);
                    const std::string up = "((V(" + out + ")-" + number (m.railHigh) + ")/0.05)";
                    const std::string down = "((" + number (m.railLow) + "-V(" + out + "))/0.05)";
                    d += "BC" + id + " " + out + " 0 I=0.005*" + softplus (up) + "-0.005*" + softplus (down) + "\n";
                }
                break;
            }
            default:
                deck.error = "element kind " + std::to_string (e.kind) + " has no SPICE equivalent here";
                return deck;
        }
    }
    for (int32_t n = 1; n < net.nodes; ++n)
        d += "RG_" + std::to_string (n) + " " + node (n) + " 0 1e12\n";

    d += ".options temp=26.85 tnom=26.85 reltol=1e-4 abstol=1e-12 vntol=1e-7 method=trap interp itl4=200\n";
    if (analysis == Analysis::operatingPoint)
    {
        d += ".control\nset filetype=ascii\nset wr_singlescale\nset wr_vecnames\nset numdgt=12\nop\nwrdata " + outputFile;
        for (int32_t n = 1; n < net.nodes; ++n)
            d += " v(" + node (n) + ")";
        d += "\nquit\n.endc\n.end\n";
        return deck;
    }
    const double stop = (double) (input.samples.size() - 1) * dt;
    d += ".tran " + number (dt) + " " + number (stop) + " 0 " + number (dt) + "\n";
    d += ".control\nset filetype=ascii\nset wr_singlescale\nset wr_vecnames\nrun\nwrdata " + outputFile + " v("
         + node (net.output) + ")\nquit\n.endc\n.end\n";
    return deck;
}

/** The solver's output for the input at `sampleRate`, from the operating point at
    the given controls and external OTA bias; empty when the solver cannot solve the
    netlist. */
inline std::vector<double> solverOutput (const CircuitNetlist& net,
                                         const std::array<float, 6>& controls,
                                         const Signal& input,
                                         double sampleRate,
                                         double externalBias = 0.0)
{
    CircuitSolver solver;
    solver.prepare (sampleRate, net);
    solver.setControls (controls);
    for (int k = 0; k < 32; ++k)
        solver.setExternalBias (k, externalBias);
    solver.solveOperatingPoint();
    if (! solver.isSolvable())
        return {};
    std::vector<double> out;
    out.reserve (input.samples.size());
    for (double x : input.samples)
        out.push_back (solver.processSample (std::span<const double> (&x, 1)));
    return out;
}

/** The netlist with its light held still: every photoresistor becomes a resistor of
    the value it has at the operating point for the given controls, and the initial
    values that would start an oscillator are dropped, so that both simulators start
    from the same resting point. */
inline CircuitNetlist withLightHeldStill (const CircuitNetlist& net, const std::array<float, 6>& controls)
{
    auto still = net;
    still.initialValues.clear();
    CircuitSolver solver;
    solver.prepare (48000.0, still);
    solver.setControls (controls);
    solver.solveOperatingPoint();
    std::vector<double> ohms;
    for (int g = 0; g < solver.deviceGroupCount(); ++g)
        if (solver.deviceGroup (g).type == groupPhotoresistor)
            ohms.push_back (1.0 / solver.deviceGroup (g).conductance);
    size_t next = 0;
    for (auto& e : still.elements)
        if (e.kind == kindPhotoresistor && next < ohms.size())
        {
            e.kind = kindResistor;
            e.value = ohms[next++];
        }
    return still;
}

/** One ngspice run, started at once and collected later, so that several run side by side. */
class SpiceRun
{
public:
    SpiceRun (const std::string& deckText, const juce::File& folder, const juce::String& name)
        : deckFile (folder.getChildFile (name + ".cir")), outFile (folder.getChildFile (name + ".txt"))
    {
        juce::String text (deckText);
        // The deck names the output file; keep it in the folder of this run.
        deckFile.replaceWithText (text.replace ("@OUT@", outFile.getFullPathName()));
        started = process.start (juce::StringArray { ngspicePath, "-b", deckFile.getFullPathName() },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    /** The output node's voltage per sample, or nothing when ngspice failed. */
    std::optional<std::vector<double>> collect (juce::String& log)
    {
        auto columns = finish (log);
        if (! columns)
            return std::nullopt;
        std::vector<double> values; // time, value pairs
        for (size_t k = 1; k < columns->size(); k += 2)
            values.push_back ((*columns)[k]);
        return values;
    }

    /** The node voltages of an operating-point run (node 1 first), or nothing
        when ngspice failed. */
    std::optional<std::vector<double>> collectOperatingPoint (juce::String& log)
    {
        auto columns = finish (log);
        if (! columns || columns->empty())
            return std::nullopt;
        columns->erase (columns->begin()); // the scale column
        return columns;
    }

private:
    /** Waits for ngspice and reads every number of its output file after the
        header line. */
    std::optional<std::vector<double>> finish (juce::String& log)
    {
        if (! started)
        {
            log = "ngspice did not start";
            return std::nullopt;
        }
        log = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        std::ifstream in (outFile.getFullPathName().toStdString());
        if (! in)
            return std::nullopt;
        std::string header;
        std::getline (in, header);
        std::vector<double> values;
        double value = 0.0;
        while (in >> value)
            values.push_back (value);
        return values;
    }

    juce::File deckFile, outFile;
    juce::ChildProcess process;
    bool started = false;
};

/** Energy of the difference over the energy of the reference, each signal taken
    relative to its value at the first sample (the operating point). */
inline double errorToSignal (const std::vector<double>& solver, const std::vector<double>& reference)
{
    const size_t n = std::min (solver.size(), reference.size());
    if (n == 0)
        return std::numeric_limits<double>::infinity();
    double err = 0.0, sig = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        const double s = solver[k] - solver[0];
        const double r = reference[k] - reference[0];
        err += (s - r) * (s - r);
        sig += r * r;
    }
    return sig > 0.0 ? err / sig : std::numeric_limits<double>::infinity();
}

/** 100 mV at 200 Hz from zero phase. */
inline Signal testTone (double sampleRate, double seconds)
{
    Signal s;
    s.samples.resize ((size_t) (seconds * sampleRate));
    for (size_t k = 0; k < s.samples.size(); ++k)
        s.samples[k] = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) k / sampleRate);
    s.expression = "0.1*sin(" + number (2.0 * juce::MathConstants<double>::pi * 200.0) + "*time)";
    return s;
}

/** A plucked low A string: six decaying harmonics behind a half-millisecond attack. */
inline Signal pluckedString (double sampleRate, double seconds)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * 110.0;
    Signal s;
    s.samples.resize ((size_t) (seconds * sampleRate));
    for (size_t k = 0; k < s.samples.size(); ++k)
    {
        const double t = (double) k / sampleRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (w * h * t) * std::exp (-t * (3.0 + 4.0 * h)) / h;
        s.samples[k] = 0.15 * v * (1.0 - std::exp (-t / 0.0005));
    }
    s.expression = "0.15*(1-exp(-time/0.0005))*(";
    for (int h = 1; h <= 6; ++h)
        s.expression += (h > 1 ? "+" : "") + std::string ("sin(") + number (w * h) + "*time)*exp(-time*" + number (3.0 + 4.0 * h)
                        + ")/" + std::to_string (h);
    s.expression += ")";
    return s;
}
} // namespace quarn::ampsim::test::spice
