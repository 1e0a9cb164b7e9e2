#pragma once

#include "ampsim/amps/AmpModel.h"

#include <array>
#include <span>
#include <vector>

namespace quarn::ampsim
{

/** A passive tone network (resistors, capacitors, pots, variable resistors)
    between a driven input node and an output node, compiled per knob setting
    into a small state-space filter (nodal analysis, trapezoidal capacitors).
    Silent until prepared. */
class PassiveNetwork
{
public:
    static constexpr int maxNodes = 14;
    static constexpr int maxUnknowns = maxNodes - 1;
    static constexpr int maxCapacitors = 10;
    static constexpr int stateSize = maxCapacitors + 1;

    /** Message thread: takes the network, numbers its nodes, builds the
        filter for mid positions and clears the history. */
    void prepare (double sampleRate, ToneNetwork network);

    /** Knob positions 0..1 by control index (bass, mid, treble, ...); rebuilds
        when any changed. Allocates nothing. */
    void setControls (std::span<const float> positions) noexcept;

    float processSample (float x) noexcept;

    /** Clears the capacitor history. */
    void reset() noexcept;

    /** Magnitude response at a frequency by a complex nodal solve; -240 when
        the output cannot be solved. */
    double responseDb (double hz) const noexcept;

    double sampleRate = 48000.0;
    int nodes = 2;
    int input = 1;
    int output = 1;
    std::vector<NetworkElement> elements;
    std::array<float, 4> controls {};
    std::array<int, maxNodes> nodeIndex {};
    int unknownCount = 0;
    std::array<int, maxCapacitors> capacitors {};
    int capacitorCount = 0;
    std::array<std::array<double, stateSize>, stateSize> stateSpace {};
    std::array<double, maxCapacitors> history {};

private:
    void rebuild() noexcept;
    int unknownOf (int node) const noexcept;
    bool isInput (int node) const noexcept;
    float positionOf (const NetworkElement& element) const noexcept;

    /** Calls fn (from, to, conductance, capacitance) for every two-terminal branch. */
    template <typename Fn>
    void forEachBranch (Fn&& fn) const;
};

} // namespace quarn::ampsim
