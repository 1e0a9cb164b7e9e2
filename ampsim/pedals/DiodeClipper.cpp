/*
 * Turns a diode clipper into a voltage table ahead of time, so clipping a sample costs one
 * interpolated read. A diode and arrangement number become a settings struct, from which the
 * solver fills the curve that lookups read. Until it has run, the table holds zeros and lookups
 * return silence.
 */
#include "ampsim/pedals/DiodeClipper.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{

ClipperDiode clipperDiodeOfType (int type) noexcept
{
    switch (type)
    {
        case 1: return germaniumClipperDiode;
        case 2: return ledClipperDiode;
        case 3: return mosfetClipperDiode;
        default: return siliconClipperDiode;
    }
}

ClipperSettings setupClipperStage (int diodeType, int arrangement, double seriesOhms) noexcept
{
    ClipperSettings s;
    s.diode = clipperDiodeOfType (diodeType);
    // An arrangement outside 0 to 2 acts like 1: one diode forward, two in reverse.
    s.forwardCount = arrangement == 2 ? 2 : 1;
    s.reverseCount = arrangement != 0 ? 2 : 1;
    s.seriesOhms = seriesOhms;
    return s;
}

void ClipperTable::build (const ClipperSettings& settings)
{
    const double range = settings.rangeVolts;
    offset = static_cast<float> (range);
    step = static_cast<float> (range) * 2.0f / 2047.0f;
    table.resize ((std::size_t) size);

    const double nVt = settings.diode.thermalVoltage * settings.diode.emission;
    const double is = settings.diode.saturationCurrent;
    const double r = settings.seriesOhms;
    // Bounds the exponent; beyond it the current is flat, but the added mid still keeps the
    // bisected sum rising.
    constexpr double cap = 40.0;

    const auto current = [&] (double u)
    {
        double i = 0.0;
        if (settings.forwardCount > 0)
            i += is * std::expm1 (std::min (cap, u / (settings.forwardCount * nVt)));
        if (settings.reverseCount > 0)
            i -= is * std::expm1 (std::min (cap, -u / (settings.reverseCount * nVt)));
        return i;
    };

    for (int j = 0; j < size; ++j)
    {
        const double v = static_cast<double> (step) * j - range;
        double lo = -std::abs (v);
        double hi = std::abs (v);
        // Finds u where v = r * current (u) + u. 50 halvings shrink a 24 V bracket to about 2e-14
        // V.
        for (int k = 0; k < 50; ++k)
        {
            const double mid = 0.5 * (lo + hi);
            if (v < r * current (mid) + mid)
                hi = mid;
            else
                lo = mid;
        }
        table[(std::size_t) j] = static_cast<float> (0.5 * (lo + hi));
    }
}

} // namespace quarn::ampsim
