#pragma once

#include <cmath>

namespace quarn::ampsim
{

/** ln(1 + e^z), or z itself above 30. */
inline double softplus (double z) noexcept
{
    return z > 30.0 ? z : std::log1p (std::exp (z));
}

/** Illinois (modified regula falsi) root of a falling residual g on [lo, hi].
    Returns lo when g(lo) <= 0 and hi when g(hi) > 0. Stops after 60 evaluations
    inside the bracket or when the bracket is narrower than the tolerance. */
template <typename Residual>
double illinoisRoot (Residual&& g, double lo, double hi, double tolerance)
{
    double gLo = g (lo);
    if (! (gLo > 0.0))
        return lo;

    double gHi = g (hi);
    if (gHi > 0.0)
        return hi;

    int lastSide = 0; // +1 when the last step moved lo, -1 when it moved hi

    for (int evaluation = 0; evaluation < 60 && hi - lo > tolerance; ++evaluation)
    {
        double x = (gHi * lo - gLo * hi) / (gHi - gLo);
        if (! (lo < x && x < hi))
            x = 0.5 * (lo + hi);

        const double gx = g (x);

        if (gx > 0.0)
        {
            lo = x;
            gLo = gx;
            if (lastSide == 1)
                gHi *= 0.5;
            lastSide = 1;
        }
        else if (gx < 0.0)
        {
            hi = x;
            gHi = gx;
            if (lastSide == -1)
                gLo *= 0.5;
            lastSide = -1;
        }
        else if (gx == 0.0)
        {
            return x;
        }
    }

    return 0.5 * (lo + hi);
}

} // namespace quarn::ampsim
