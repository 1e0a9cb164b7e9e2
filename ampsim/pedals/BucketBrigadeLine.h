#pragma once

#include "ampsim/pedals/CircuitRecord.h"

#include <cstdint>
#include <vector>

namespace quarn::ampsim
{

/** An analog bucket-brigade delay: sample-and-hold cells advanced by a clock of
    continuously variable frequency. Two stages make one cell; the output is the
    average of the two cells after the write position, held between clock edges and
    averaged over each sample period. */
class BucketBrigadeLine
{
public:
    struct Parameters
    {
        int32_t stages = 1024;
        double low = 0.0;
        double high = 9.0;
        double gain = 1.0;
    };

    /** Allocates the cells and fills them with the middle of the range (message thread). */
    void prepare (double sampleRate, Parameters parameters);

    void setRange (double a, double b) noexcept;

    /** Every cell and the previous input become x; the output holds x times the gain. */
    void fill (double x) noexcept;

    /** One sample: input in volts, clock in Hz; returns volts. The clock is taken as
        0 when it is not finite and is held below cellCount() clock edges per sample,
        so one call never writes more than every cell once. */
    double process (double input, double clockHz) noexcept;

    int64_t cellCount() const noexcept { return cells_; }
    double heldOutput() const noexcept { return held; }
    double low() const noexcept { return parameters.low; }
    double high() const noexcept { return parameters.high; }

private:
    Parameters parameters;
    double samplePeriod = 1.0 / 48000.0;
    std::vector<double> cells;
    int64_t writePosition = 0;
    int64_t cells_ = 0;
    double phase = 0.0;
    double previousInput = 0.0;
    double held = 0.0;
};

/** The clock frequency (Hz) that the clock settings give at control voltage u:
    0.5 over the time of one half period of the oscillator or drive in use. A half
    period of 0 or a result that is not finite gives 0. */
double clockFrequency (const ClockSpec& clock, double controlVolts) noexcept;

} // namespace quarn::ampsim
