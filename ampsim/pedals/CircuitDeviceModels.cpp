#include "ampsim/pedals/CircuitSolverData.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
const double exp40 = std::exp (40.0);

// Slope of limitedExp at x from its value there: below 40 the exponential is its own slope.
inline double limitedExpSlope (double x, double value) noexcept { return x < 40.0 ? value : exp40; }
constexpr double otaInputScale = 0.051704; // 2 Vt

void clearOutputs (double* currents, double (*rows)[3], int ports)
{
    for (int k = 0; k < ports; ++k)
    {
        currents[k] = 0.0;
        rows[k][0] = rows[k][1] = rows[k][2] = 0.0;
    }
}

// A junction exponential that is cut off far in reverse: value and slope.
void junctionExp (double x, double& value, double& slope)
{
    if (x < -36.0)
        value = slope = 0.0;
    else if (x < 40.0)
        value = slope = std::exp (x);
    else
    {
        value = limitedExp (x);
        slope = exp40;
    }
}

void addSoftRailCurrent (double z, double sign, double& current, double& derivative)
{
    if (z < -36.0)
        return;
    if (z > 36.0)
    {
        current += sign * 0.005 * z;
        derivative += 0.1;
        return;
    }
    const double e = std::exp (z);
    current += sign * 0.005 * std::log1p (e);
    derivative += 0.1 * e / (e + 1.0);
}

void evaluateJfet (const DeviceGroup& g, const double* p, double* currents, double (*rows)[3])
{
    const double polarity = g.polarity;
    const double vgs = polarity * p[0];
    const double vds = polarity * p[1];
    const double vgd = vgs - vds;
    const double vth = g.jfetThreshold, beta = g.jfetBeta, lambda = g.jfetLambda;

    double id = 0.0, gm = 0.0, gds = 0.0;
    if (vds >= 0.0)
    {
        const double ov = vgs - vth;
        if (ov > 0.0)
        {
            const double k = 1.0 + lambda * vds;
            if (vds < ov)
            {
                const double shape = 2.0 * ov * vds - vds * vds;
                id = beta * shape * k;
                gm = 2.0 * beta * vds * k;
                gds = beta * (2.0 * (ov - vds) * k + shape * lambda);
            }
            else
            {
                id = beta * ov * ov * k;
                gm = 2.0 * beta * ov * k;
                gds = beta * ov * ov * lambda;
            }
        }
    }
    else
    {
        const double w = -vds;
        const double ov = vgd - vth;
        double ir = 0.0, a = 0.0, c = 0.0;
        if (ov > 0.0)
        {
            const double k = 1.0 + lambda * w;
            if (ov > w)
            {
                const double shape = 2.0 * ov * w - w * w;
                ir = beta * shape * k;
                a = beta * (2.0 * (ov - w) * k + shape * lambda);
                c = 2.0 * beta * w * k;
            }
            else
            {
                ir = beta * ov * ov * k;
                a = beta * ov * ov * lambda;
                c = 2.0 * beta * ov * k;
            }
        }
        id = -ir;
        gds = a + c;
        gm = -c;
    }

    double igs = 0.0, igd = 0.0, ggs = 0.0, ggd = 0.0;
    if (g.saturationCurrent > 0.0)
    {
        const double is = g.saturationCurrent, m = g.inverseThermalVoltage;
        const double xs = vgs * m, xd = vgd * m;
        const double es = limitedExp (xs), ed = limitedExp (xd);
        igs = is * (es - 1.0);
        igd = is * (ed - 1.0);
        ggs = is * m * limitedExpSlope (xs, es);
        ggd = is * m * limitedExpSlope (xd, ed);
    }

    currents[0] = polarity * (igs + igd);
    currents[1] = polarity * (id - igd);
    rows[0][0] = ggd + ggs;
    rows[0][1] = -ggd;
    rows[0][2] = 0.0;
    rows[1][0] = gm - ggd;
    rows[1][1] = ggd + gds;
    rows[1][2] = 0.0;
}
} // namespace

double limitedExp (double x) noexcept
{
    return x < 40.0 ? std::exp (x) : exp40 * (x - 39.0);
}

double clampedTanh (double x) noexcept
{
    if (x > 19.0)
        return 1.0;
    if (x < -19.0)
        return -1.0;
    const double e = std::exp (2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

double photocellResistance (const PhotocellModel& model, double light) noexcept
{
    const auto& curve = model.curve;
    const size_t count = curve.size();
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
    const double exponent = std::log (r1 / r0) / std::log (i1 / i0);
    const double r = r0 * std::pow (light / i0, exponent);
    if (! std::isfinite (r))
        return std::isfinite (r0) ? std::min (model.darkOhms, r0) : model.darkOhms; // a degenerate segment
    return std::min (model.darkOhms, r);
}

void evaluateDeviceGroup (const DeviceGroup& g, const double* p, double* currents, double (*rows)[3]) noexcept
{
    const double is = g.saturationCurrent;
    const double m = g.inverseThermalVoltage;
    switch (g.type)
    {
        case groupDiode:
        {
            double e, slope;
            junctionExp (m * p[0], e, slope);
            currents[0] = is * (e - 1.0);
            rows[0][0] = is * m * slope;
            rows[0][1] = rows[0][2] = 0.0;
            return;
        }
        case groupDiodePair:
        {
            const double x = m * p[0];
            const double ePlus = limitedExp (x);
            const double eMinus = std::abs (x) < 39.0 ? 1.0 / ePlus : limitedExp (-x);
            currents[0] = is * (ePlus - eMinus);
            rows[0][0] = is * m * (limitedExpSlope (x, ePlus) + limitedExpSlope (-x, eMinus));
            rows[0][1] = rows[0][2] = 0.0;
            return;
        }
        case groupBjt:
        {
            const double polarity = g.polarity;
            double ef, sf, er, sr;
            junctionExp (polarity * p[0] * m, ef, sf);
            junctionExp (polarity * p[1] * m, er, sr);
            const double forward = is * (ef - 1.0);
            const double reverse = is * (er - 1.0);
            const double t = (1.0 - er) / (1.0 + er);
            currents[0] = polarity * (forward * g.forwardFactor - reverse);
            currents[1] = polarity * (reverse * g.reverseFactor - forward - t * g.leakage);
            rows[0][0] = is * m * sf * g.forwardFactor;
            rows[0][1] = -is * m * sr;
            rows[0][2] = 0.0;
            rows[1][0] = -is * m * sf;
            rows[1][1] = is * m * sr * g.reverseFactor + 2.0 * g.leakage * m * sr / ((1.0 + er) * (1.0 + er));
            rows[1][2] = 0.0;
            return;
        }
        case groupJfet: evaluateJfet (g, p, currents, rows); return;
        case groupLimitedTransconductance:
        {
            const double d = clampedTanh (p[0] * g.jfetBeta / g.currentLimit);
            currents[0] = g.currentLimit * d;
            rows[0][0] = (1.0 - d * d) * g.jfetBeta;
            rows[0][1] = rows[0][2] = 0.0;
            return;
        }
        case groupRailClamp:
        {
            double current = 0.0, derivative = 0.0;
            addSoftRailCurrent ((p[0] - g.upperRail) / 0.05, 1.0, current, derivative);
            addSoftRailCurrent ((g.currentLimit - p[0]) / 0.05, -1.0, current, derivative);
            currents[0] = current;
            rows[0][0] = derivative;
            rows[0][1] = rows[0][2] = 0.0;
            return;
        }
        case groupPhotoresistor:
            currents[0] = g.conductance * p[0];
            rows[0][0] = g.conductance;
            rows[0][1] = rows[0][2] = 0.0;
            return;
        case groupOta:
        {
            clearOutputs (currents, rows, g.portCount);
            if (g.externalBias)
            {
                const double ib = g.externalBiasCurrent;
                if (g.cellGain > 0.0)
                {
                    currents[1] = g.cellGain * ib * p[0];
                    rows[1][0] = g.cellGain * ib;
                }
                else
                {
                    const double t = clampedTanh (p[0] / otaInputScale);
                    currents[1] = t * ib;
                    rows[1][0] = (1.0 - t * t) * ib / otaInputScale;
                }
                return;
            }
            const double x = p[1] * m;
            const double e = limitedExp (x);
            const double slope = limitedExpSlope (x, e);
            const double bias = is * (e - 1.0);
            const double abc = std::max (0.0, bias);
            const double t = clampedTanh (p[0] / otaInputScale);
            currents[1] = bias;
            currents[2] = abc * t;
            rows[1][1] = is * m * slope;
            rows[2][0] = (1.0 - t * t) * abc / otaInputScale;
            rows[2][1] = bias > 0.0 ? t * is * m * slope : 0.0;
            return;
        }
        default: clearOutputs (currents, rows, g.portCount); return;
    }
}

void evaluateDeviceGroup (const CircuitSolver& solver,
                          int groupIndex,
                          const double* portVoltages,
                          double* portCurrents,
                          double (*jacobianRows)[3]) noexcept
{
    if (groupIndex < 0 || groupIndex >= solver.deviceGroupCount())
        return;
    evaluateDeviceGroup (solver.deviceGroup (groupIndex), portVoltages, portCurrents, jacobianRows);
}
} // namespace quarn::ampsim
