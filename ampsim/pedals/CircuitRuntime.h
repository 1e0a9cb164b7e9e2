#pragma once

#include "ampsim/dsp/HalfBandOversampler.h"
#include "ampsim/pedals/BucketBrigadeLine.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/CircuitSolver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quarn::ampsim
{

/** Oversampled samples per control-circuit sample: the oversampled rate over the
    control rate, rounded (halves away from zero), at least 1; 1 for a control rate
    that is not above 0 or is more than twice the oversampled rate. */
int controlRatio (double oversampledRate, double controlSampleRate) noexcept;

/** How many transconductance amplifiers of the netlist take their bias from outside
    (elements of kind OTA whose model exists and has the external-bias flag). */
int externallyBiasedOtaCount (const CircuitNetlist& netlist) noexcept;

/** A record's control circuit, run at its own lower rate. */
struct ControlCircuit
{
    CircuitSolver solver;
    int ratio = 1;
    int countdown = 0;
    int externalBiasCount = 0; // of the record's main circuit
    double previousDrive = 0.0;
    double currentDrive = 0.0;
    CircuitSolverState snapshot;
    double startingDrive = 0.0;
};

/** Envelope of a compander stage: a one-pole smoother of the rectified current. */
struct RectifierState
{
    double level = 0.0;
    double coefficient = 0.0;
    int count = 0; // externally biased transconductance amplifiers of the stage
};

struct BucketBrigadeDelay
{
    CircuitSolver send;
    CircuitSolver post;
    bool hasPost = false;
    CircuitSolver mixer;
    BucketBrigadeLine line;
    double clock = 0.0;
    double feedback = 0.0;
    double restingSend = 0.0; // the send circuit's output the line was filled with at the restart
    RectifierState sendState;
    RectifierState postState;
};

/** The two toggle flip-flops of an octave divider in their ripple chain. */
struct DividerFlipFlops
{
    bool latch = false;
    bool q1 = false;
    bool q2 = false;
    bool previousTrigger = true;
    bool previousQ1Low = true;

    void restart() noexcept { *this = {}; }

    /** One sample: `above` is the detector output above the threshold, `probeAbove`
        the detector's probe above it. */
    void step (bool above, bool probeAbove) noexcept;
};

struct OctaveDivider
{
    CircuitSolver detector;
    CircuitSolver voice;
    DividerFlipFlops bits;
};

/** Everything the audio thread needs to play one circuit pedal device: the
    oversampler and, per record of the family, the main circuit and the record's
    control circuit, bucket-brigade delay and octave divider where it has them.
    Built on the message thread; never resized afterwards. */
struct CircuitRuntime
{
    int factor = 1;
    int generation = 0;
    dsp::HalfBandOversampler oversampler;
    std::vector<CircuitSolver> solvers;
    std::vector<std::unique_ptr<ControlCircuit>> controls;
    std::vector<std::unique_ptr<BucketBrigadeDelay>> delays;
    std::vector<std::unique_ptr<OctaveDivider>> dividers;
    int lastPlayed = -1;
    bool atRest = true; // nothing played since the last restart of the playing record
    int editCount = 0;
    bool playsEdited = true;
    std::atomic<bool> ranAway { false };
};

/** A record's starting state (the main circuit's and its units' operating points)
    for one set of control values, taken on the message thread so that a restart on
    the audio thread restores it instead of solving. */
struct RestartPoint
{
    bool valid = false; // false when a circuit started on a supply ramp
    CircuitSolverState main, detector, voice, send, post, mixer;
    double sendVoltage = 0.0; // the send circuit's resting output: the delay line's fill
    double feedback = 0.0;
};

/** The starting states of every record of one runtime at the control values given. */
struct RestartPoints
{
    std::int64_t generation = 0;
    int runtimeGeneration = 0;
    std::array<float, 6> controls {};
    std::vector<RestartPoint> records;
};

/** One sample of the three inputs through a compander stage: the stage's bias
    follows the rectified probe current of the previous sample. */
double processCompanderStage (CircuitSolver& solver, const double* inputs,
                              const std::optional<RectifierProbe>& rectifier, RectifierState& state) noexcept;

} // namespace quarn::ampsim
