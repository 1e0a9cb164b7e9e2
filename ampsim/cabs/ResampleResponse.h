#pragma once

#include <vector>

namespace quarn::ampsim
{

/** An impulse response sampled at `fromRate`, resampled to `toRate` by a
    Kaiser-windowed sinc band-limited below the lower of the two Nyquist
    frequencies. The duration is kept (the count scales with the rates, rounded),
    and so is the level of what is convolved with it: the samples are scaled by
    fromRate / toRate. Renderer thread; it allocates. */
std::vector<float> resampleResponse (const float* samples, int count, double fromRate, double toRate);

} // namespace quarn::ampsim
