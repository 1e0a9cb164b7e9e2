/*
 * Turns circuit records into running solvers and plays audio through them. compileRuntime builds
 * one set of solvers per record at the oversampled rate and resetRuntime brings them to rest;
 * processRuntime then plays the selected record block by block. Within a sample, a control circuit
 * first yields a drive, the main circuit runs next, and its output passes through the record's
 * divider or delay if it has one. The solvers carry their state from sample to sample, so a change
 * of model has to go through a restart before the new one sounds.
 */
#include "ampsim/pedals/CircuitRuntime.h"
#include "ampsim/QualityParameter.h"
#include "ampsim/pedals/CircuitPedalModule.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

// Gives how many audio samples one control step lasts, rounded to the nearest whole number and at
// least 1. At 88200 Hz with a 12000 Hz control circuit, 7.35 becomes 7, so compileRuntime runs the
// control solver at 12600 Hz instead.
int controlRatio (double oversampledRate, double controlSampleRate) noexcept
{
    // The comparisons are negated so that a NaN rate also lands here and gives 1. A control rate
    // above twice the audio rate would round to 0.
    if (! (controlSampleRate > 0.0) || ! (controlSampleRate <= 2.0 * oversampledRate))
        return 1;
    const double ratio = std::round (oversampledRate / controlSampleRate);
    // The cap keeps a very large ratio inside the range of int before the cast.
    return ratio >= 1.0 ? static_cast<int> (std::min (ratio, 1.0e6)) : 1;
}

// Counts elements, not models: two elements that share one externally biased model count as two.
// The result tells the solver how many biases to set.
int externallyBiasedOtaCount (const CircuitNetlist& netlist) noexcept
{
    int count = 0;
    for (const auto& e : netlist.elements)
        if (e.kind == kindOta && e.model >= 0 && e.model < (int) netlist.otas.size() && netlist.otas[(size_t) e.model].externalBias)
            ++count;
    return count;
}

// Turns the two comparator results into a trigger and divides it. The probe side sets the latch,
// the other side alone clears it, and with neither above, the trigger follows the inverted latch.
// So a signal that falls back between the thresholds after `above` alone keeps the trigger high
// and causes no second toggle.
void DividerFlipFlops::step (bool above, bool probeAbove) noexcept
{
    bool trigger;
    if (probeAbove)
    {
        latch = true;
        trigger = above;
    }
    else if (above)
    {
        latch = false;
        trigger = true;
    }
    else
    {
        trigger = ! latch;
    }

    // Only a rising trigger toggles q1, so a trigger that stays high for many samples counts once.
    if (trigger && ! previousTrigger)
        q1 = ! q1;
    previousTrigger = trigger;

    // q2 toggles when q1 falls, which halves the rate again. From q1 = q2 = 0 with previousQ1Low
    // set, four triggers give q1 = 1, 0, 1, 0 and q2 = 0, 1, 1, 0.
    if (! q1 && ! previousQ1Low)
        q2 = ! q2;
    previousQ1Low = ! q1;
}

// Runs one sample with the bias taken from the level of earlier samples, then updates that level
// from the probe. Using the old level avoids solving the circuit and its detector together.
// Without a rectifier the circuit runs plainly and the state is left alone.
double processCompanderStage (CircuitSolver& solver, const double* inputs,
                              const std::optional<RectifierProbe>& rectifier, RectifierState& state) noexcept
{
    if (! rectifier)
        return solver.processInputs (inputs);

    double probe = 0.0;
    const double out = solver.processBiasedSample (inputs, state.count, rectifier->floor + state.level, probe);
    // One-pole smoothing of the rectified probe current: a probe at 2.0 V against a 1.8 V
    // reference over 10000 ohms pulls the level towards 0.2 / 10000 = 20 microamps.
    const double next = state.level + (std::abs (probe - rectifier->reference) / rectifier->ohms - state.level) * state.coefficient;
    // The level feeds its own next value, so a NaN or infinity would stay in it for good;
    // restarting from 0 lets the stage recover.
    state.level = std::isfinite (next) ? next : 0.0;
    return out;
}

//==============================================================================
int CircuitPedalModule::oversamplingFactor() const noexcept
{
    const int quality = nonRealtime ? 3 : playingQuality (qualityValue);
    static constexpr double qualityScale[] = { 0.5, 1.0, 2.0, 4.0 };
    // The factor of 0.99 lets a sample rate slightly below a multiple of 44100 Hz still meet the
    // target. With rate 2 and scale 1.0 the target is 87318 Hz, so 48000 Hz gets factor 2.
    const double target = rate * 44100.0 * qualityScale[quality] * 0.99;
    int f = 1;
    // Tries 1, 2, 4 and 8 and stops at 8 even if the target is still higher.
    while (f < 8 && f * sampleRate < target)
        f *= 2;
    return f;
}

// Converts the control circuit's output voltage into what it drives: a clock frequency if the
// record's control drives the clock, otherwise a bias current in amps. Callers have to keep the
// two meanings apart by the same drivesClock flag.
double CircuitPedalModule::controlDrive (int recordIndex, double volts) const noexcept
{
    if (recordIndex < 0 || recordIndex >= (int) records.size())
        return 0.0;
    const auto& r = records[(size_t) recordIndex];
    if (! r.control)
        return 0.0;
    if (r.control->drivesClock)
        return r.delay ? clockFrequency (r.delay->clock, volts) : 0.0;

    // Exponential junction law; expm1 stays accurate for voltages near 0. Negative voltages give a
    // small negative current, which the clamp below turns into 0.
    const double amps = r.control->biasIs * std::expm1 (volts / (solverThermalVoltage * r.control->biasEmission));
    return std::isnan (amps) ? 0.0 : std::max (0.0, amps);
}

// Builds a complete runtime for one oversampling factor, holding buildLock throughout, including
// the settling of the oscillators. That loop simulates two seconds per control circuit, so this is
// far too slow for the audio callback.
std::unique_ptr<CircuitRuntime> CircuitPedalModule::compileRuntime (int factor)
{
    const std::lock_guard lock (buildLock);
    auto rt = std::make_unique<CircuitRuntime>();
    rt->factor = factor;
    // Each build gets its own number, which restartPlaying compares so that solver states saved
    // from one runtime are not restored into another.
    rt->generation = nextGeneration++;
    rt->editCount = editCount;
    rt->playsEdited = ! factoryCompare;
    rt->oversampler.init (factor, (size_t) std::max (1, blockSize), 90.0);

    const double r = factor * sampleRate;
    const auto count = records.size();
    // All four vectors have one slot per record, so one index serves them all; a null unit slot
    // means the record has no such unit.
    rt->solvers.resize (count);
    rt->controls.resize (count);
    rt->delays.resize (count);
    rt->dividers.resize (count);
    const auto controls = knobValues();

    for (size_t i = 0; i < count; ++i)
    {
        const auto& record = records[i];
        rt->solvers[i].prepare (r, netlistWithGuitar (factoryCompare ? record : editedRecords[i]));

        // The units always play the unedited record: edits address the main circuit only.
        if (record.divider)
        {
            auto unit = std::make_unique<OctaveDivider>();
            unit->detector.prepare (r, record.divider->detector);
            unit->voice.prepare (r, record.divider->voice);
            rt->dividers[i] = std::move (unit);
        }
        if (record.delay)
        {
            const auto& spec = *record.delay;
            auto unit = std::make_unique<BucketBrigadeDelay>();
            unit->send.prepare (r, spec.send);
            unit->mixer.prepare (r, spec.mixer);
            if (spec.post)
            {
                unit->post.prepare (r, *spec.post);
                unit->hasPost = true;
            }
            // Per-sample smoothing factor for a time constant in seconds. At 96000 Hz and 0.0022 s
            // it is 1 - exp(-1 / 211.2), about 0.0047. Without a probe it is 0 and goes unused.
            auto coefficient = [r] (const std::optional<RectifierProbe>& probe) {
                return probe ? std::clamp (1.0 - std::exp (-1.0 / (r * probe->seconds)), 0.0, 1.0) : 0.0;
            };
            unit->sendState.coefficient = coefficient (spec.sendRectifier);
            unit->postState.coefficient = coefficient (spec.postRectifier);
            unit->sendState.count = externallyBiasedOtaCount (spec.send);
            unit->postState.count = spec.post ? externallyBiasedOtaCount (*spec.post) : 0;
            unit->line.prepare (r, { spec.bbd.stages, 0.0, 9.0, spec.bbd.gain });
            rt->delays[i] = std::move (unit);
        }
        if (record.control)
        {
            auto unit = std::make_unique<ControlCircuit>();
            unit->ratio = controlRatio (r, record.control->sampleRate);
            // The rate follows from the rounded ratio, not from the record, so that control steps
            // fall on whole audio samples and the oscillator keeps its pitch.
            const double controlRate = r / unit->ratio;
            unit->solver.prepare (controlRate, record.control->netlist);
            unit->solver.setControls (controls);
            unit->solver.solveOperatingPoint();
            double v = unit->solver.nodeVoltage (record.control->netlist.output);
            // Two seconds of control time let the oscillator settle into its cycle.
            const auto settling = static_cast<long> (2.0 * controlRate);
            for (long n = 0; n < settling; ++n)
                v = unit->solver.processSample (0.0);
            // The settled state is kept so that restartModel can resume the oscillator mid-cycle
            // without repeating the two seconds. startingDrive is taken from the same moment, so
            // the two belong together.
            unit->solver.saveState (unit->snapshot);
            unit->startingDrive = controlDrive ((int) i, v);
            unit->externalBiasCount = externallyBiasedOtaCount (record.netlist);
            rt->controls[i] = std::move (unit);
        }
    }
    resetRuntime (*rt);
    return rt;
}

// Brings every model to rest, not just the selected one. Setting lastPlayed to the current
// selection keeps processRuntime from restarting it again on the first block.
void CircuitPedalModule::resetRuntime (CircuitRuntime& rt) noexcept
{
    rt.oversampler.reset();
    const auto controls = knobValues();
    for (int i = 0; i < (int) rt.solvers.size(); ++i)
        restartModel (rt, i, controls);
    rt.lastPlayed = playingRecordIndex();
    rt.atRest = true;
}

void CircuitPedalModule::restartModel (CircuitRuntime& rt, int i) noexcept
{
    restartModel (rt, i, knobValues());
}

// Puts one model into its resting state, either by solving each circuit or by copying saved states
// from `from`. The order follows the signal: control, main, then divider or delay, because each
// solve needs the resting output of the circuit before it.
void CircuitPedalModule::restartModel (CircuitRuntime& rt, int i, const std::array<float, controlCount>& controls,
                                       const RestartPoint* from) noexcept
{
    if (i < 0 || i >= (int) rt.solvers.size())
        return;
    const auto& record = records[(size_t) i];
    auto& main = rt.solvers[(size_t) i];
    // Each circuit either restores its state from `from` or solves its operating point.
    auto start = [from] (CircuitSolver& solver, const CircuitSolverState RestartPoint::* state, std::span<const double> inputs) {
        if (from != nullptr)
            solver.restoreState (from->*state);
        else
            solver.settle (inputs);
    };

    auto* control = rt.controls[(size_t) i].get();
    if (control != nullptr)
    {
        // The biases set at the end of this block have to be in place before the main circuit is
        // solved, since its operating point depends on them.
        control->solver.setControls (controls);
        control->solver.restoreState (control->snapshot);
        control->previousDrive = control->currentDrive = control->startingDrive;
        // A countdown of 0 makes the first nextDrive call run a control step; with both drives
        // equal, the ramp begins at startingDrive.
        control->countdown = 0;
        if (! record.control->drivesClock)
            main.setExternalBiases (control->externalBiasCount, control->startingDrive);
    }

    main.setControls (controls);
    if (from != nullptr)
        main.restoreState (from->main);
    else
        main.solveOperatingPoint();
    // Only the solves read it.
    const double vm = from != nullptr ? 0.0 : main.nodeVoltage (record.netlist.output);

    if (auto* divider = rt.dividers[(size_t) i].get())
    {
        const auto& spec = *record.divider;
        divider->bits.restart();
        divider->detector.setControls (controls);
        start (divider->detector, &RestartPoint::detector, { &vm, 1 });
        divider->voice.setControls (controls);
        // These inputs match what dividerSample feeds the voice with both flip-flops low: q1 low
        // gives logicVolts, q2 low gives 0 V.
        const double inputs[] = { vm, spec.logicVolts, 0.0 };
        start (divider->voice, &RestartPoint::voice, inputs);
    }

    if (auto* delay = rt.delays[(size_t) i].get())
    {
        const auto& spec = *record.delay;
        // With the level at 0 the bias is the floor alone, just as processCompanderStage computes
        // it for the first sample. It is set before the solves below so that they use it.
        auto restState = [] (CircuitSolver& solver, const std::optional<RectifierProbe>& rectifier, RectifierState& state) {
            state.level = 0.0;
            if (rectifier)
                solver.setExternalBiases (state.count, rectifier->floor);
        };
        restState (delay->send, spec.sendRectifier, delay->sendState);
        if (delay->hasPost)
            restState (delay->post, spec.postRectifier, delay->postState);

        // A restored send circuit takes its final state at once: the one it settles to
        // with the post circuit's output below.
        delay->send.setControls (controls);
        start (delay->send, &RestartPoint::send, { &vm, 1 });
        const double sv = from != nullptr ? from->sendVoltage : delay->send.nodeVoltage (spec.send.output);
        delay->restingSend = sv;
        // The line's range is centred on the send circuit's resting output: 4.5 V with a swing of
        // 1.75 V gives 2.75 to 6.25 V. Filling the line with the same voltage avoids a step when
        // the first real samples come out.
        delay->line.setRange (sv - spec.bbd.swing, sv + spec.bbd.swing);
        delay->line.fill (sv);
        double b = sv * spec.bbd.gain;
        delay->feedback = 0.0;
        if (delay->hasPost)
        {
            delay->post.setControls (controls);
            start (delay->post, &RestartPoint::post, { &b, 1 });
            const double pv = from != nullptr ? from->feedback : delay->post.nodeVoltage (spec.post->output);
            if (from == nullptr)
            {
                // The send circuit was first solved without the post circuit's output, which was
                // not known yet. Now that it is, the send circuit settles again with both inputs.
                const double sendInputs[] = { vm, pv };
                delay->send.settle (sendInputs);
            }
            b = pv;
            delay->feedback = pv;
        }
        delay->mixer.setControls (controls);
        const double mixerInputs[] = { b, vm };
        start (delay->mixer, &RestartPoint::mixer, mixerInputs);
        delay->clock = control != nullptr ? control->startingDrive : clockFrequency (spec.clock, 0.0);
    }
}

// Saves the states of a model's circuits so that a later restart can skip the solves. It should be
// taken while the model is at rest, because delaySample overwrites the feedback with every sample.
// An index out of range returns a default point.
RestartPoint CircuitPedalModule::takeRestartPoint (const CircuitRuntime& rt, int i) const noexcept
{
    RestartPoint point;
    if (i < 0 || i >= (int) rt.solvers.size())
        return point;
    bool ramped = false;
    auto take = [&ramped] (const CircuitSolver& solver, CircuitSolverState& state) {
        solver.saveState (state);
        ramped = ramped || solver.rampSamplesLeft() > 0;
    };
    take (rt.solvers[(size_t) i], point.main);
    if (const auto* divider = rt.dividers[(size_t) i].get())
    {
        take (divider->detector, point.detector);
        take (divider->voice, point.voice);
    }
    if (const auto* delay = rt.delays[(size_t) i].get())
    {
        take (delay->send, point.send);
        if (delay->hasPost)
            take (delay->post, point.post);
        take (delay->mixer, point.mixer);
        // restingSend is the output of the first send solve, which set the line's range and fill.
        // The send circuit has settled again since if there is a post circuit, so its present node
        // voltage may differ.
        point.sendVoltage = delay->restingSend;
        point.feedback = delay->feedback;
    }
    // A supply ramp is not part of the state: such a circuit restarts by solving.
    point.valid = ! ramped;
    return point;
}

// Uses a saved point only if it came from this very runtime, was taken with exactly these knob
// values and is marked valid; in every other case the circuits are solved afresh.
void CircuitPedalModule::restartPlaying (CircuitRuntime& rt, int i, const std::array<float, controlCount>& controls,
                                         const RestartPoints* points) noexcept
{
    if (points != nullptr && points->runtimeGeneration == rt.generation && points->controls == controls
        && i >= 0 && i < (int) points->records.size() && points->records[(size_t) i].valid)
        restartModel (rt, i, controls, &points->records[(size_t) i]);
    else
        restartModel (rt, i, controls);
}

namespace
{
// One sample through a bucket-brigade delay after the main circuit's output y.
[[gnu::always_inline]] inline double delaySample (BucketBrigadeDelay& delay, const DelayBlockSpec& spec, double y) noexcept
{
    // The feedback is the post circuit's output from the previous sample, so the loop from post
    // back to send closes with one sample of delay and needs no joint solve.
    const double sendInputs[] = { y, delay.hasPost ? delay.feedback : 0.0, 0.0 };
    const double s = processCompanderStage (delay.send, sendInputs, spec.sendRectifier, delay.sendState);
    double b = delay.line.process (s, delay.clock);
    if (delay.hasPost)
    {
        const double postInputs[] = { b, 0.0, 0.0 };
        b = processCompanderStage (delay.post, postInputs, spec.postRectifier, delay.postState);
        delay.feedback = b;
    }
    // The mixer gets the delayed signal first and the dry main output second, the same order as in
    // restartModel.
    const double mixerInputs[] = { b, y, 0.0 };
    return delay.mixer.processInputs (mixerInputs);
}

// One sample through an octave divider after the main circuit's output y.
[[gnu::always_inline]] inline double dividerSample (OctaveDivider& divider, const DividerBlockSpec& spec, double y) noexcept
{
    const double d = divider.detector.processSample (y);
    divider.bits.step (d > spec.threshold, divider.detector.probeVoltage() > spec.threshold);
    // q1 is passed on inverted and q2 directly: with 9 V logic, a set q1 gives 0 V and a set q2
    // gives 9 V.
    const double inputs[] = { y, divider.bits.q1 ? 0.0 : spec.logicVolts, divider.bits.q2 ? spec.logicVolts : 0.0 };
    return divider.voice.processInputs (inputs);
}
} // namespace

double CircuitPedalModule::processSample (CircuitRuntime& rt, int i, double x, std::optional<double> drive) noexcept
{
    const auto& record = records[(size_t) i];
    auto& main = rt.solvers[(size_t) i];
    // The drive is a frequency in this case and a bias current otherwise. A bias is set before the
    // main circuit runs so that it acts on the same sample.
    const bool clockDriven = drive && record.control && record.control->drivesClock;
    if (drive && ! clockDriven)
        if (const auto* control = rt.controls[(size_t) i].get())
            main.setExternalBiases (control->externalBiasCount, *drive);

    const double y = main.processSample (x);

    if (auto* divider = rt.dividers[(size_t) i].get())
        return dividerSample (*divider, *record.divider, y);

    if (auto* delay = rt.delays[(size_t) i].get())
    {
        // Without the control circuit the clock stays at its 0 V value, set at the restart.
        if (clockDriven)
            delay->clock = *drive;
        return delaySample (*delay, *record.delay, y);
    }
    return y;
}

// Advances the control circuit once every `ratio` audio samples and moves the drive in a straight
// line between two steps, so that clock or bias does not jump at the control rate.
double CircuitPedalModule::nextDrive (ControlCircuit& control, int recordIndex) const noexcept
{
    if (control.countdown == 0)
    {
        control.previousDrive = control.currentDrive;
        const double v = control.solver.processSample (0.0);
        control.currentDrive = controlDrive (recordIndex, v);
        control.countdown = control.ratio;
    }
    --control.countdown;
    // With a ratio of 4 the countdown reads 3, 2, 1, 0 here, so the fraction runs 0.25, 0.5, 0.75,
    // 1 and meets currentDrive on the last sample before the next step.
    const double along = 1.0 - (double) control.countdown / control.ratio;
    return control.previousDrive + along * (control.currentDrive - control.previousDrive);
}

// Does the same work per sample as processSample does for a delay record, with the lookups taken
// out of the loop. A change to how the drive is applied has to be made in both. The record must
// have a delay.
void CircuitPedalModule::playDelay (CircuitRuntime& rt, int i, ControlCircuit* control, BucketBrigadeDelay& delay,
                                    std::span<float> raised) noexcept
{
    const auto& record = records[(size_t) i];
    const auto& spec = *record.delay;
    auto& main = rt.solvers[(size_t) i];
    const bool clockDriven = control != nullptr && record.control->drivesClock;
    for (auto& sample : raised)
    {
        if (control != nullptr)
        {
            const double drive = nextDrive (*control, i);
            if (clockDriven)
                delay.clock = drive;
            else
                main.setExternalBiases (control->externalBiasCount, drive);
        }
        sample = static_cast<float> (delaySample (delay, spec, main.processSample ((double) sample)));
    }
}

void CircuitPedalModule::processRuntime (CircuitRuntime& rt, float* samples, int n, const RestartPoints* restartPoints) noexcept
{
    if (n <= 0)
        return;
    // Once the runtime is flagged as run away it outputs silence and leaves its circuits
    // untouched.
    if (rt.ranAway.load())
    {
        std::fill (samples, samples + n, 0.0f);
        return;
    }
    const int i = playingRecordIndex();
    if (i < 0 || i >= (int) rt.solvers.size())
        return;

    const auto controls = knobValues();
    rt.solvers[(size_t) i].setControls (controls);
    // Only the selected model is advanced, so another one still holds the state from when it last
    // played. It is restarted on a switch so that this old state is not heard.
    if (i != rt.lastPlayed)
    {
        restartPlaying (rt, i, controls, restartPoints);
        rt.lastPlayed = i;
    }
    rt.atRest = false;

    auto* control = rt.controls[(size_t) i].get();
    if (auto* divider = rt.dividers[(size_t) i].get())
    {
        // Each unit has its own solver with its own copy of the knobs, so all of them are updated
        // per block and not only at a restart.
        divider->detector.setControls (controls);
        divider->voice.setControls (controls);
    }
    auto* delay = rt.delays[(size_t) i].get();
    if (delay != nullptr)
    {
        delay->send.setControls (controls);
        delay->mixer.setControls (controls);
        if (delay->hasPost)
            delay->post.setControls (controls);
    }
    if (control != nullptr)
        control->solver.setControls (controls);

    auto& main = rt.solvers[(size_t) i];
    const bool alone = control == nullptr && rt.dividers[(size_t) i] == nullptr && rt.delays[(size_t) i] == nullptr;
    // The solvers were prepared for the oversampled rate, so they run inside this callback on the
    // raised samples, which are overwritten in place.
    rt.oversampler.process (samples, (size_t) n, [&] (std::span<float> raised) {
        // A main circuit without units: the sample goes through it alone.
        if (alone)
        {
            main.processSamples (raised.data(), raised.size());
            return;
        }
        // A bucket-brigade record: its units' path without the checks of every other kind.
        if (delay != nullptr && rt.dividers[(size_t) i] == nullptr)
        {
            playDelay (rt, i, control, *delay, raised);
            return;
        }
        // So is an octave divider's without a control circuit.
        if (auto* divider = rt.dividers[(size_t) i].get(); divider != nullptr && control == nullptr && delay == nullptr)
        {
            const auto& spec = *records[(size_t) i].divider;
            for (auto& sample : raised)
                sample = static_cast<float> (dividerSample (*divider, spec, main.processSample ((double) sample)));
            return;
        }
        // The general path for what remains, such as a main circuit whose biases are driven by a
        // control circuit. The drive stays empty without a control circuit, and processSample then
        // leaves the biases as they are.
        for (auto& sample : raised)
        {
            std::optional<double> drive;
            if (control != nullptr)
                drive = nextDrive (*control, i);
            sample = static_cast<float> (processSample (rt, i, sample, drive));
        }
    });
}

} // namespace quarn::ampsim
