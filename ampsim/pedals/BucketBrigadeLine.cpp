#include "ampsim/pedals/BucketBrigadeLine.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

void BucketBrigadeLine::prepare (double sampleRate, Parameters p)
{
    parameters = p;
    setRange (p.low, p.high);
    samplePeriod = sampleRate > 0.0 && std::isfinite (sampleRate) ? 1.0 / sampleRate : 1.0 / 48000.0;
    // Longer lines than any real chip are held at 2^20 cells.
    cells_ = std::clamp<int64_t> (p.stages / 2, 1, int64_t (1) << 20);
    cells.assign ((size_t) (cells_ + 2), 0.0);
    fill (0.5 * (parameters.low + parameters.high));
}

void BucketBrigadeLine::setRange (double a, double b) noexcept
{
    parameters.low = std::min (a, b);
    parameters.high = std::max (a, b);
}

void BucketBrigadeLine::fill (double x) noexcept
{
    std::fill (cells.begin(), cells.end(), x);
    previousInput = x;
    writePosition = 0;
    phase = 0.0;
    held = x * parameters.gain;
}

double BucketBrigadeLine::process (double x, double clockHz) noexcept
{
    if (cells.empty())
        return 0.0;

    const auto size = (int64_t) cells.size();
    // A clock that is not finite stops the line; a clock beyond one edge per cell
    // and sample is held there, so the work per sample stays bounded.
    const double edgeLimit = (double) cells_;
    double n = std::isfinite (clockHz) ? std::max (0.0, clockHz) * samplePeriod : 0.0;
    n = std::min (n, edgeLimit);
    if (! std::isfinite (x))
        x = previousInput;

    // The edges fall at t = (1 - phase) / n into the sample and every 1 / n after it.
    double covered = 0.0, sum = 0.0;
    if (n > 0.0 && n + phase >= 1.0)
    {
        // Kept in locals: the cell stores cannot move them. The cell after the next one
        // is the next one of the following edge, and no edge between writes it.
        double* const cell = cells.data();
        const double low = parameters.low, high = parameters.high, halfGain = parameters.gain * 0.5;
        const double period = 1.0 / n;
        const double rise = x - previousInput;
        double t = (1.0 - phase) / n;
        double out = held;
        auto position = writePosition;
        auto next = position + 1 == size ? 0 : position + 1;
        double nextCell = cell[next];
        phase = 0.0;
        for (;;)
        {
            cell[position] = std::clamp (previousInput + rise * t, low, high);
            sum += (t - covered) * out;
            const auto after = next + 1 == size ? 0 : next + 1;
            const double afterCell = cell[after];
            out = halfGain * (nextCell + afterCell);
            position = next;
            next = after;
            nextCell = afterCell;
            covered = t;
            if (! ((1.0 - covered) * n >= 1.0))
                break;
            t = covered + period;
        }
        held = out;
        writePosition = position;
    }
    previousInput = x;
    phase += (1.0 - covered) * n;
    return sum + (1.0 - covered) * held;
}

double clockFrequency (const ClockSpec& clock, double u) noexcept
{
    double halfPeriod = 0.0;
    if (clock.resistance)
    {
        const auto& r = *clock.resistance;
        const double ohms = std::max (0.0, (r.testVolts - u) * r.senseOhms / std::max (u, 1e-12));
        halfPeriod = ohms * r.factor * r.farads + r.switchingSeconds;
    }
    else if (clock.current)
    {
        const auto& c = *clock.current;
        const double amps = std::max (1e-9, (c.senseVolts - u) / c.senseOhms);
        halfPeriod = c.farads * c.swing / amps + c.resetSeconds;
    }
    else
    {
        const double start = std::max (clock.clamp, u - clock.diode);
        const double charge = clock.threshold > start
                                  ? clock.chargeOhms * clock.farads * std::log ((clock.supply - start) / (clock.supply - clock.threshold))
                                  : 0.0;
        halfPeriod = charge + clock.resetSeconds;
    }
    const double f = 0.5 / halfPeriod;
    return std::isfinite (f) && f > 0.0 ? f : 0.0;
}

} // namespace quarn::ampsim
