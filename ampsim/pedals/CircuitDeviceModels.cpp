/*
 * Evaluates the device equations with the standard library's exponential and turns a photocell's
 * drive current into a resistance along its curve. The evaluation by index fetches the group from
 * the solver and passes it to the overload taking the group itself.
 */
#include "ampsim/pedals/CircuitDeviceEquations.h"
#include "ampsim/pedals/CircuitSolverData.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
double limitedExp (double x) noexcept { return equations::limitedExp<equations::LibraryMath> (x); }

double clampedTanh (double x) noexcept { return equations::clampedTanh<equations::LibraryMath> (x); }

double photocellResistance (const PhotocellModel& model, double light) noexcept
{
    const auto& curve = model.curve;
    const size_t count = curve.size();
    // The negated comparison also sends a NaN to the dark resistance.
    if (count < 2 || ! (light > 0.0))
        return model.darkOhms;
    if (light >= curve.back().first)
        return curve.back().second;

    size_t segment = count - 2;
    for (size_t s = 0; s + 1 < count; ++s)
        if (light <= curve[s + 1].first)
        {
            segment = s;
            break;
        }
    const double i0 = curve[segment].first, r0 = curve[segment].second;
    const double i1 = curve[segment + 1].first, r1 = curve[segment + 1].second;
    // A straight line in log-log: from 1000 ohms at 1 mA to 100 at 10 mA the exponent is -1, so 2
    // mA gives 500. Light below the first point extends the first segment.
    const double exponent = std::log (r1 / r0) / std::log (i1 / i0);
    const double r = r0 * std::pow (light / i0, exponent);
    if (! std::isfinite (r))
        return std::isfinite (r0) ? std::min (model.darkOhms, r0) : model.darkOhms; // a degenerate segment
    return std::min (model.darkOhms, r);
}

void evaluateDeviceGroup (const DeviceGroup& g, const double* p, double* currents, double (*rows)[3]) noexcept
{
    equations::evaluateGroup<equations::LibraryMath> (g, p, currents, rows);
}

void evaluateDeviceGroup (const CircuitSolver& solver,
                          int groupIndex,
                          const double* portVoltages,
                          double* portCurrents,
                          double (*jacobianRows)[3]) noexcept
{
    // An index out of range leaves both outputs as they were.
    if (groupIndex < 0 || groupIndex >= solver.deviceGroupCount())
        return;
    evaluateDeviceGroup (solver.deviceGroup (groupIndex), portVoltages, portCurrents, jacobianRows);
}
} // namespace quarn::ampsim
