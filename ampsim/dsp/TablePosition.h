#pragma once

namespace quarn::ampsim::dsp
{

/** A clamped table position: its whole index and the fraction towards the next entry. */
template <typename T>
struct TablePosition
{
    int index = 0;
    T fraction = 0;
};

/** Clamps a fractional table position to 0..maxPosition and splits it into index and
    fraction. NaN maps to 0 and infinities to the nearer end, so the index is always
    inside the table and no out-of-range float-to-int conversion can happen. */
template <typename T>
inline TablePosition<T> tablePosition (T position, T maxPosition) noexcept
{
    const T c = position > T (0) ? (position < maxPosition ? position : maxPosition) : T (0);
    const int index = static_cast<int> (c);
    return { index, c - static_cast<T> (index) };
}

} // namespace quarn::ampsim::dsp
