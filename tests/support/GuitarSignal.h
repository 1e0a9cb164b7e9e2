#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace quarn::test
{

/** One plucked string added into `out` from sample `start`: a Karplus-Strong loop
    excited by a short burst of low-passed noise (the pick), with a fractional delay
    for the pitch and a loop gain that sets the decay. */
inline void addPluckedString (std::vector<float>& out, double sampleRate, std::size_t start,
                              double frequency, double seconds, double decaySeconds,
                              float level, std::mt19937& rng)
{
    const double period = sampleRate / frequency;
    const auto delay = (std::size_t) std::max (2.0, std::floor (period - 0.5));
    const double fraction = period - 0.5 - (double) delay; // the loop's averaging adds half a sample
    const double allpass = (1.0 - fraction) / (1.0 + fraction);
    // Loop gain for a fall of 60 dB over decaySeconds.
    const double loopGain = std::pow (10.0, -3.0 / (decaySeconds * frequency));

    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> line (delay, 0.0);
    double smooth = 0.0;
    for (auto& v : line)
    {
        smooth += 0.5 * (noise (rng) - smooth);
        v = smooth;
    }

    const auto length = std::min (out.size() - std::min (out.size(), start),
                                  (std::size_t) (seconds * sampleRate));
    std::size_t pos = 0;
    double previous = 0.0, apIn = 0.0, apOut = 0.0;
    const auto fadeLength = (std::size_t) (0.004 * sampleRate);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double current = line[pos];
        const double averaged = 0.5 * (current + previous);
        previous = current;
        apOut = allpass * (averaged - apOut) + apIn;
        apIn = averaged;
        line[pos] = loopGain * apOut;
        pos = (pos + 1) % delay;

        // A player's release: the note is damped over the last few milliseconds.
        double gain = 1.0;
        if (length - i < fadeLength)
            gain = (double) (length - i) / (double) fadeLength;
        out[start + i] += (float) (level * gain * current);
    }
}

/** A guitar-like phrase: single notes, strummed chords and short rests, each with its
    attack and decay, from the low E string to the 12th fret of the high E, peaking at
    `peakDb` dBFS. The same arguments give the same samples. */
inline std::vector<float> guitarPhrase (double sampleRate, double seconds, double peakDb = -12.0,
                                        unsigned seed = 2024)
{
    std::vector<float> out ((std::size_t) std::max (0.0, seconds * sampleRate), 0.0f);
    if (out.empty())
        return out;

    struct Event
    {
        double length;                 // seconds until the next event
        std::vector<double> notes;     // Hz; more than one is a strummed chord
        double ring;                   // how long the notes sound
    };
    const std::vector<Event> phrase {
        { 0.30, { 82.41 }, 0.28 },                                   // E2
        { 0.30, { 110.0 }, 0.28 },                                   // A2
        { 0.30, { 146.83 }, 0.28 },                                  // D3
        { 0.45, { 196.0 }, 0.40 },                                   // G3
        { 1.20, { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 }, 1.15 }, // E major
        { 0.25, { 329.63 }, 0.22 },                                  // E4
        { 0.25, { 392.0 }, 0.22 },                                   // G4
        { 0.25, { 440.0 }, 0.22 },                                   // A4
        { 0.60, { 493.88 }, 0.55 },                                  // B4
        { 0.30, {}, 0.0 },                                           // rest
        { 1.00, { 110.0, 164.81, 220.0, 277.18, 329.63 }, 0.95 },    // A major
        { 0.40, { 82.41, 123.47, 164.81 }, 0.35 },                   // E5 power chord
        { 0.40, { 98.0, 146.83, 196.0 }, 0.35 },                     // G5
        { 0.80, { 659.26 }, 0.75 },                                  // E5, 12th fret
        { 0.35, {}, 0.0 },                                           // rest
    };

    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> velocity (0.7, 1.0);
    std::size_t at = 0;
    for (std::size_t e = 0; at < out.size(); e = (e + 1) % phrase.size())
    {
        const auto& event = phrase[e];
        for (std::size_t n = 0; n < event.notes.size(); ++n)
        {
            const auto strum = at + (std::size_t) ((double) n * 0.012 * sampleRate);
            if (strum >= out.size())
                break;
            const double f = event.notes[n];
            addPluckedString (out, sampleRate, strum, f, event.ring, 0.6 + 200.0 / f,
                              (float) velocity (rng), rng);
        }
        at += (std::size_t) (event.length * sampleRate);
    }

    float peak = 0.0f;
    for (auto x : out)
        peak = std::max (peak, std::abs (x));
    if (peak > 0.0f)
    {
        const auto scale = (float) std::pow (10.0, peakDb / 20.0) / peak;
        for (auto& x : out)
            x *= scale;
    }
    return out;
}

} // namespace quarn::test
