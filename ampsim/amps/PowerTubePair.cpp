/*
 * Solves the plate and screen currents of a set of power tubes against their load and samples the
 * result into two tables. prepareOperatingPoint finds the bias first, because solve reads it, then
 * the idle currents and the scale; prepare runs it and fills the tables from solve. After that
 * transfer and supplyCurrent interpolate without solving anything. After prepareOperatingPoint
 * alone the tables are empty and both lookups give 0, while solve already works.
 */
#include "ampsim/amps/PowerTubePair.h"

#include "ampsim/dsp/TablePosition.h"
#include "ampsim/amps/TubeMath.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

double korenPentodePlateCurrent (double vgk, double vpk, double vg2k, const PentodeConstants& t, const TubeSpread& s) noexcept
{
    // The negated form also sends NaN to the zero branch, and it keeps the divisions by vg2k below
    // away from 0.
    if (! (vpk > 0.0) || ! (vg2k > 0.0))
        return 0.0;

    const double z = t.kp * (1.0 / (s.muScale * t.mu) + (vgk + s.biasOffsetVolts) / vg2k);
    const double e1 = (vg2k / t.kp) * softplus (z);
    if (! (e1 > 0.0))
        return 0.0;

    // Koren's formula has a factor 1 + sgn(e1), which is 2 here because e1 is above 0. The
    // arctangent forms the knee: at vpk equal to kvb it has reached half of its final value.
    return std::atan (vpk / t.kvb) * 2.0 * s.currentScale * std::pow (e1, t.ex) / t.kg1;
}

double korenScreenCurrent (double vgk, double vg2k, const PentodeConstants& t, const TubeSpread& s) noexcept
{
    const double b = vg2k / (s.muScale * t.mu) + vgk + s.biasOffsetVolts;
    // A negative base with a fractional exponent would make std::pow return NaN. With mu 8.7, 435
    // V at the screen and no deviation, b reaches 0 at a grid voltage of -50 V.
    if (! (b > 0.0))
        return 0.0;

    return s.currentScale * std::pow (b, t.ex) / t.kg2;
}

double gaussianDeviate (std::uint64_t& state) noexcept
{
    constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;
    const std::uint64_t z1 = state + golden;
    const std::uint64_t z2 = z1 + golden;
    state = z2;

    const auto mix = [] (std::uint64_t z)
    {
        z ^= z >> 30;
        z *= 0xbf58476d1ce4e5b9ull;
        z ^= z >> 27;
        z *= 0x94d049bb133111ebull;
        z ^= z >> 31;
        return z;
    };

    constexpr double unit = 1.0 / 9007199254740992.0; // 2^-53
    // The upper 53 bits fit a double. Adding 0.5 keeps u1 above 0, so the logarithm stays finite.
    const double u1 = (static_cast<double> (mix (z1) >> 11) + 0.5) * unit;
    const double u2 = (static_cast<double> (mix (z2) >> 11) + 0.5) * unit;
    const double g = std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * juce::MathConstants<double>::pi * u2);
    return std::clamp (g, -2.5, 2.5);
}

std::vector<TubeSpread> makeTubeSpread (std::uint64_t seed, int count, int matchingClass)
{
    std::vector<TubeSpread> spread;
    if (count <= 0)
        return spread;

    double sigmaCurrent = 0.12, sigmaBias = 3.0, sigmaMu = 0.05;
    if (matchingClass == 0)
    {
        sigmaCurrent = 0.02;
        sigmaBias = 0.3;
        sigmaMu = 0.01;
    }
    else if (matchingClass == 1)
    {
        sigmaCurrent = 0.05;
        sigmaBias = 1.0;
        sigmaMu = 0.02;
    }

    spread.reserve (static_cast<size_t> (count));
    // Three deviates per tube in a fixed order make the list depend on the seed alone; a larger
    // count leaves the earlier tubes as they were.
    std::uint64_t state = seed;
    for (int i = 0; i < count; ++i)
    {
        const double g1 = gaussianDeviate (state);
        const double g2 = gaussianDeviate (state);
        const double g3 = gaussianDeviate (state);
        spread.push_back ({ 1.0 + g1 * sigmaCurrent, g2 * sigmaBias, 1.0 + g3 * sigmaMu });
    }
    return spread;
}

const TubeSpread& PowerTubePair::spreadOf (int tube) const noexcept
{
    static const TubeSpread nominal;
    return tube >= 0 && tube < static_cast<int> (tubes.spread.size()) ? tubes.spread[static_cast<size_t> (tube)] : nominal;
}

double PowerTubePair::gridOf (double vgk) const noexcept
{
    // Grid current limits positive swing: with a knee of 2 V, 2 V becomes 2 * tanh(1) = 1.52 V.
    // The slope is 1 at 0, so both branches join smoothly.
    if (vgk > 0.0)
    {
        const double knee = std::max (tubes.gridLimitVolts, 1.0e-3);
        return knee * std::tanh (vgk / knee);
    }
    return vgk;
}

void PowerTubePair::prepareOperatingPoint (const PowerTubeSettings& settings)
{
    transferTable.clear();
    supplyTable.clear();
    tubes = settings;
    tubes.plateLoadOhms = std::max (100.0, tubes.plateLoadOhms);
    const auto constants = PentodeConstants::of (tubes);
    const TubeSpread nominal;

    double b = tubes.biasVolts;
    if (tubes.idleAmps > 0.0)
    {
        // Bisection works because current falls as the bias grows: too much current raises lo.
        // Forty halvings of 199 V leave well under a microvolt, and an unreachable idle current
        // ends at one edge of the range.
        double lo = 1.0, hi = 200.0;
        for (int step = 0; step < 40; ++step)
        {
            b = 0.5 * (lo + hi);
            double current = korenPentodePlateCurrent (-b, tubes.plateVolts, tubes.screenVolts, constants, nominal);
            const double screenDrive = tubes.screenVolts / tubes.mu - b;
            if (screenDrive > 0.0)
                current += std::pow (screenDrive, tubes.ex) / tubes.kg2;

            if (tubes.idleAmps < current)
                lo = b;
            else
                hi = b;
        }
    }
    bias = std::max (1.0, std::isfinite (b) ? b : 1.0);
    tubes.biasVolts = bias;

    // The columns span four times the bias either way and the rows 0 to 0.6 times the bias. A bias
    // of 40 V gives -160 to 160 V in steps of 0.313 V, and shifts up to 24 V.
    driveOffset = static_cast<float> (4.0 * bias);
    driveStep = static_cast<float> (4.0 * bias) * 2.0f / 1023.0f;
    shiftMax = static_cast<float> (0.6 * bias);
    shiftStep = shiftMax / 7.0f;

    const int n = std::max (1, tubes.tubesPerSide);
    // Must be set before the first solve, which takes it as the current at which a single-ended
    // plate sits at plateVolts.
    idlePlate = 0.0;
    if (tubes.topology == 1)
        for (int i = 0; i < n; ++i)
            idlePlate += korenPentodePlateCurrent (-bias, tubes.plateVolts, tubes.screenVolts, constants, spreadOf (i));

    double supply = 0.0;
    solve (0.0, 0.0, supply);
    idleSupply = supply;
    idleSupplyPerTube = idleSupply / (tubes.topology == 1 ? n : 2 * n);

    // Drive equal to the bias brings the grid of side A to 0 V; the output there becomes 1 in the
    // transfer table.
    norm = std::max (std::abs (solve (bias, 0.0, supply)), 1.0e-6);
}

void PowerTubePair::prepare (const PowerTubeSettings& settings)
{
    prepareOperatingPoint (settings);

    double supply = 0.0;
    transferTable.assign (static_cast<size_t> (shiftRows * driveColumns), 0.0f);
    supplyTable.assign (static_cast<size_t> (shiftRows * driveColumns), 0.0f);
    for (int i = 0; i < shiftRows; ++i)
    {
        const float shift = static_cast<float> (i) * shiftStep;
        for (int j = 0; j < driveColumns; ++j)
        {
            const float drive = static_cast<float> (j) * driveStep - driveOffset;
            const double out = solve (drive, shift, supply);
            const auto at = static_cast<size_t> (i * driveColumns + j);
            transferTable[at] = static_cast<float> (out / norm);
            supplyTable[at] = static_cast<float> ((supply - idleSupply) / norm);
        }
    }
}

double PowerTubePair::solve (double drive, double biasShift, double& supplyCurrent) const noexcept
{
    const auto constants = PentodeConstants::of (tubes);
    const int n = std::max (1, tubes.tubesPerSide);
    const double load = tubes.plateLoadOhms;
    const double plateVolts = tubes.plateVolts;
    const double screenVolts = tubes.screenVolts;
    const double vgkA = gridOf (-(bias + biasShift) + drive);

    if (tubes.topology == 1)
    {
        const auto plateAt = [&] (double h) { return plateVolts - (h - idlePlate) * load; };
        const auto residual = [&] (double h)
        {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += korenPentodePlateCurrent (vgkA, plateAt (h), screenVolts, constants, spreadOf (i));
            return sum - h;
        };

        // The residual falls as h rises, since more current lowers the plate voltage, so there is
        // a single crossing to find.
        double upper = plateVolts / load;
        for (int i = 0; i < n; ++i)
            upper += 2.0 * korenPentodePlateCurrent (vgkA, plateVolts, screenVolts, constants, spreadOf (i));

        const double h = illinoisRoot (residual, 0.0, upper, 1.0e-12);

        double screen = 0.0;
        for (int i = 0; i < n; ++i)
            screen += korenScreenCurrent (vgkA, screenVolts, constants, spreadOf (i));

        supplyCurrent = h + screen;
        return h - idlePlate;
    }

    const double vgkB = gridOf (-(bias + biasShift) - drive);
    const auto sides = [&] (double m, double& sumA, double& sumB)
    {
        sumA = 0.0;
        sumB = 0.0;
        const double plateA = plateVolts - m * load * 0.25;
        const double plateB = plateVolts + m * load * 0.25;
        for (int i = 0; i < n; ++i)
        {
            sumA += korenPentodePlateCurrent (vgkA, plateA, screenVolts, constants, spreadOf (i));
            sumB += korenPentodePlateCurrent (vgkB, plateB, screenVolts, constants, spreadOf (n + i));
        }
    };
    const auto residual = [&] (double m)
    {
        double sumA, sumB;
        sides (m, sumA, sumB);
        return sumA - sumB - m;
    };

    // At either limit one plate reaches 0 V and its side stops conducting, so the residual changes
    // sign between them. With 400 V and 4000 ohms the limit is 0.4 A, and 0.4 * 4000 / 4 takes all
    // 400 V.
    const double limit = 4.0 * plateVolts / load;
    const double m = illinoisRoot (residual, -limit, limit, 1.0e-12);

    double sumA, sumB;
    sides (m, sumA, sumB);
    double screen = 0.0;
    for (int i = 0; i < n; ++i)
    {
        screen += korenScreenCurrent (vgkA, screenVolts, constants, spreadOf (i));
        screen += korenScreenCurrent (vgkB, screenVolts, constants, spreadOf (n + i));
    }

    supplyCurrent = sumA + sumB + screen;
    return m;
}

float PowerTubePair::lookup (const std::vector<float>& table, float drive, float biasShift, float* slope) const noexcept
{
    if (table.empty())
    {
        if (slope != nullptr)
            *slope = 0.0f;
        return 0.0f;
    }

    // The limits just below 1023 and 7 leave a neighbour in the next column and row for the
    // interpolation.
    const auto x = dsp::tablePosition ((drive + driveOffset) / driveStep, 1022.999f);
    const auto y = dsp::tablePosition (biasShift / shiftStep, 6.999f);
    const float* row = table.data() + y.index * driveColumns;
    const float* next = row + driveColumns;

    const float g = row[x.index] + (next[x.index] - row[x.index]) * y.fraction;
    const float g1 = row[x.index + 1] + (next[x.index + 1] - row[x.index + 1]) * y.fraction;

    if (slope != nullptr)
        *slope = (g1 - g) / driveStep;
    return g + x.fraction * (g1 - g);
}

float PowerTubePair::transfer (float drive, float biasShift, float& slope) const noexcept
{
    return lookup (transferTable, drive, biasShift, &slope);
}

float PowerTubePair::supplyCurrent (float drive, float biasShift) const noexcept
{
    return lookup (supplyTable, drive, biasShift, nullptr);
}

} // namespace quarn::ampsim
