/*
 * Turns the pressure spectrum at a microphone into a level-matched impulse response, and works out
 * the gain that an amplifier's output resistance adds. spectrumToImpulse builds a minimum-phase
 * filter from the speaker curve, the microphone curve and amplifierTerm, multiplies it into the
 * spectrum and goes back to time. amplifierTerm is itself a ratio of two impedanceTerm calls. The
 * order of the later steps matters: the room tail is added after the fade so that it is not cut,
 * and the level is measured last so that it covers both parts. The noise state is local, so the
 * same seed gives the same tail.
 */
#include "ampsim/cabs/CabAcousticModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
std::size_t truncatedSamples (double seconds, double sampleRate) noexcept
{
    const double samples = seconds * sampleRate;
    // The negated test also sends NaN to zero, and the cap below keeps the integer cast defined.
    if (! (samples > 0.0))
        return 0;
    return (std::size_t) std::min (samples, 1.0e9);
}

double dbToGain (double db) noexcept
{
    return std::pow (10.0, db / 20.0);
}

/** The published SplitMix64 generator. */
struct SplitMix64
{
    std::uint64_t state;

    std::uint64_t next() noexcept
    {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in -1 to 1 from the top 53 bits. */
    double nextBipolar() noexcept
    {
        // Zero maps to -1 and the largest 53-bit value to just under 1, so 1 itself is not
        // reached.
        return 2.0 * ((double) (next() >> 11) * 0x1.0p-53) - 1.0;
    }
};

} // namespace

double CabAcousticModel::impedanceTerm (double f, double sourceResistance) const
{
    using Complex = std::complex<double>;
    const double c = closedBoxFactor();
    // Keeps qm above totalQ so that qe stays positive and finite. It follows from 1/totalQ = 1/qm
    // + 1/qe: totalQ 0.5 and qm 4 give qe 0.571.
    const double qm = std::max (1.05 * totalQ, mechanicalQ);
    const double qe = qm * totalQ / (qm - totalQ);
    const double fc = c * resonanceHz;

    // At f = fc the bracket is zero and this part is purely resistive, qm / qe times reOhms: 7 *
    // reOhms for the values above. The 0.001 floor avoids dividing by zero at f = 0.
    const Complex motional = (qm * reOhms / qe)
                             / Complex (1.0, (qm * c) * (f / fc - fc / std::max (0.001, f)));
    const Complex z = reOhms + motional + Complex (0.0, 2.0 * std::numbers::pi * f * leHenry);
    return std::abs (z / (z + sourceResistance));
}

double CabAcousticModel::amplifierTerm (double f, double ampDamping) const
{
    if (ampDamping <= 0.0)
        return 1.0;
    // The damping is a ratio to the nominal impedance, taken here as 1.15 * reOhms: 0.1 with 7
    // ohms gives 0.805 ohms.
    const double rs = ampDamping * 1.15 * reOhms;
    return impedanceTerm (f, rs) / impedanceTerm (1000.0, rs);
}

std::vector<float> CabAcousticModel::spectrumToImpulse (const std::vector<Complex>& spectrum,
                                                        const MicrophoneModel& microphone,
                                                        const CabSynthesisSettings& settings, std::size_t n,
                                                        double tailSeconds, std::uint64_t seed) const
{
    const double fs = settings.sampleRate;
    n = std::max<std::size_t> (1, n);
    const std::size_t half = n / 2;

    // 1-2. Speaker and microphone responses with the amplifier's damping, given a minimum phase.
    std::vector<double> magnitudes (half + 1);
    for (std::size_t i = 0; i <= half; ++i)
    {
        const double f = std::max (1.0, (double) i * fs / (double) n);
        const double s = dbToGain (interpolateCurve (speakerResponse, f));
        const double m = dbToGain (interpolateCurve (microphone.response, f));
        // The floor keeps a vanishing area from making the magnitude infinite.
        const double a = std::max (effectiveArea (f), 1.0e-9);
        magnitudes[i] = m * (s / a) * amplifierTerm (f, settings.ampDamping);
    }

    const auto& plan = ComplexFft::forSize (n);
    const auto minimum = plan.minimumPhase (magnitudes);

    // 3-4. Hermitian full spectrum, back to time.
    std::vector<Complex> x (n);
    // Bins that the caller's spectrum does not reach count as silence.
    for (std::size_t u = 0; u <= half && u < n; ++u)
        x[u] = minimum[u] * (u < spectrum.size() ? spectrum[u] : Complex {});
    for (std::size_t u = 1; u < half; ++u)
        x[n - u] = std::conj (x[u]);
    // Bin half is its own mirror when n is even, so it has to be real for a real signal.
    if (half < n)
        x[half].imag (0.0);
    plan.inverse (x);

    // 5. The buffer: the window, then room for the tail.
    const std::size_t tailLength = truncatedSamples (std::max (tailSeconds, 0.0), fs);
    std::vector<double> buffer (std::max (n, tailLength), 0.0);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = x[i].real();

    // 6. Fade out the last tenth of the window.
    const std::size_t fade = n / 10;
    // For n = 1024, fade is 102: sample 1023 becomes 0, sample 1022 is scaled by 1/102 and sample
    // 922 by 101/102.
    for (std::size_t l = 0; l < fade; ++l)
        buffer[n - 1 - l] *= (double) l / (double) fade;

    // 7. Diffuse room tail: band-filtered noise decaying by the room's reverberation times.
    if (roomEnabled && tailLength > n)
    {
        const double floorArea = roomWidth * roomDepth;
        // The last product is the ceiling, which shares the walls' absorption.
        const double wallArea = 2.0 * (roomHeight * roomDepth + roomHeight * roomWidth) + roomWidth * roomDepth;
        const double surface = wallArea + floorArea;
        const double volume = roomWidth * roomHeight * roomDepth;
        const double tailStart = 0.6 * (double) n / fs;

        std::vector<double> tail (tailLength, 0.0);
        constexpr std::array<std::pair<int, double>, 3> bandFilters { {
            { (int) dsp::BiquadType::lowPass, 355.0 },
            { (int) dsp::BiquadType::bandPass, 1000.0 },
            { (int) dsp::BiquadType::highPass, 2800.0 },
        } };

        // The index pairs each filter with the same entry of the absorption arrays, so both must
        // run from low to high.
        for (std::size_t b = 0; b < 3; ++b)
        {
            const double absorption = wallArea * wallAbsorption[b] + floorArea * floorAbsorption[b];
            const double rt = 0.161 * volume / std::max (0.001, absorption);
            const double roomConstant = absorption / std::max (0.001, 1.0 - absorption / surface);
            // roomConstant grows with absorption while rt shrinks, so in their product only the
            // factor 1 - absorption / surface remains.
            const double level = std::sqrt ((50.26548245743669 / (2.0 * roomConstant)) * 13.8 / (fs * rt) * 3.0);

            dsp::BasicBiquadSection<double> filter;
            filter.setCoefficients (dsp::designBiquad (bandFilters[b].first, fs, bandFilters[b].second, 0.7, 0.0));
            SplitMix64 noise { seed + 7919ull * (std::uint64_t) b };

            for (std::size_t i = 0; i < tailLength; ++i)
            {
                // The filter runs from sample 0, before the skip below, so it has settled when the
                // tail starts.
                const double y = filter.processUnflushed (noise.nextBipolar());
                const double t = (double) i / fs;
                if (t < tailStart)
                    continue;
                const double since = t - tailStart;
                // Falls by about 60 dB after rt seconds, with a 10 ms linear rise so that the tail
                // does not start with a click.
                const double envelope = std::exp (-6.91 * since / rt) * std::min (1.0, since / 0.01);
                tail[i] += envelope * level * y;
            }
        }

        // Colour it with the speaker and the microphone (zero phase; not divided by the area).
        const std::size_t e = nextPowerOfTwo (tailLength);
        const auto& tailPlan = ComplexFft::forSize (e);
        std::vector<Complex> coloured (e);
        for (std::size_t i = 0; i < tailLength; ++i)
            coloured[i] = tail[i];
        tailPlan.forward (coloured);
        for (std::size_t j = 0; j <= e / 2; ++j)
        {
            const double f = std::max (1.0, (double) j * fs / (double) e);
            const double gain = dbToGain (interpolateCurve (microphone.response, f))
                                * dbToGain (interpolateCurve (speakerResponse, f)) * amplifierTerm (f, settings.ampDamping);
            coloured[j] *= gain;
            // The mirrored bin needs the same gain to keep the signal real. Bins 0 and e / 2
            // mirror themselves and would get it twice.
            if (j > 0 && j < e / 2)
                coloured[e - j] *= gain;
        }
        tailPlan.inverse (coloured);
        for (std::size_t i = 0; i < tailLength; ++i)
            buffer[i] += coloured[i].real();
    }

    // 8-9. Level: unity root-mean-square magnitude in 700 to 1400 Hz.
    const std::size_t d = nextPowerOfTwo (buffer.size());
    double level = 1.0;
    if (d >= 2)
    {
        const auto& levelPlan = ComplexFft::forSize (d);
        std::vector<Complex> padded (d);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            padded[i] = buffer[i];
        levelPlan.forward (padded);

        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t j = 1; j <= d / 2; ++j)
        {
            const double f = (double) j * fs / (double) d;
            if (f >= 700.0 && f <= 1400.0)
            {
                sum += std::norm (padded[j]);
                ++count;
            }
        }
        // If no bin falls in the band, level stays 1 and the output is unscaled: 32 points at 48
        // kHz are 1500 Hz apart.
        if (count > 0)
            level = std::sqrt (sum / (double) count);
    }

    // The floor keeps a silent buffer at zero instead of dividing by zero.
    const double scale = 1.0 / std::max (level, 1.0e-12);
    std::vector<float> out (buffer.size());
    for (std::size_t i = 0; i < buffer.size(); ++i)
        out[i] = (float) (buffer[i] * scale);
    return out;
}

} // namespace quarn::ampsim
