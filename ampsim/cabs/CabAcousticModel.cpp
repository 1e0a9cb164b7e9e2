/*
 * Computes impulse responses of a guitar cabinet picked up by one close or two room microphones. A
 * render call derives a microphone pose and a transform length, then microphoneSpectrum sums point
 * sources through addSource: the speakers, an open back and their mirror images in the room. The
 * sum is multiplied by the cabinet's own resonances and passed to spectrumToImpulse. Lengths are
 * in metres, with x across, y up from the floor and z from the rear wall towards the front.
 * SpectrumContext carries the running sum and scratch arrays, so each call works on its own state.
 */
#include "ampsim/cabs/CabAcousticModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
constexpr double speedOfSound = 343.0;
constexpr double twoPi = 2.0 * std::numbers::pi;

struct TierRow
{
    double irSeconds;
    int coneRings;
    int ringPoints;
    int reflectionOrder;
    double roomTailSeconds;
};

// Each row costs more than the one before: longer responses, a finer cone and higher reflection
// orders. The row number is the tier, and the clamp in synthesisSettingsForTier relies on there
// being exactly four.
constexpr std::array<TierRow, 4> tierRows { {
    { 0.021, 6, 12, 1, 0.25 },
    { 0.043, 10, 20, 2, 0.35 },
    { 0.085, 14, 28, 3, 0.6 },
    { 0.17, 18, 36, 4, 1.5 },
} };

double patternShare (const NumberPairs& pattern, double f) noexcept
{
    // With no data the share is 1, which leaves nothing for the dipole part, so the microphone
    // hears all directions alike.
    if (pattern.empty())
        return 1.0;
    if (f <= pattern.front().first)
        return pattern.front().second;
    if (f >= pattern.back().first)
        return pattern.back().second;

    // The two range checks above guarantee a neighbour on both sides of f. The pairs must be
    // sorted by rising frequency for the search to work.
    const auto upper = std::upper_bound (pattern.begin(), pattern.end(), f,
                                         [] (double v, const std::pair<double, double>& p) { return v < p.first; });
    const auto& [f1, s1] = *upper;
    const auto& [f0, s0] = *(upper - 1);
    // Keeps the logarithms below defined when the lower frequency is zero or two entries coincide.
    if (f0 <= 0.0 || f1 <= f0)
        return s1;
    // Interpolates along log frequency: between 1.0 at 100 Hz and 0.5 at 10000 Hz, 1000 Hz is
    // halfway and gives 0.75.
    return s0 + (s1 - s0) * std::log (f / f0) / std::log (f1 / f0);
}

std::size_t truncatedLength (double seconds, double sampleRate) noexcept
{
    const double samples = seconds * sampleRate;
    // Written as a negated comparison so that NaN is caught along with zero and negative lengths.
    // The cap below keeps the conversion to an integer within range.
    if (! (samples > 0.0))
        return 0;
    return (std::size_t) std::min (samples, 1.0e9);
}

/** pistonDirectivity read from a table with cubic Hermite interpolation: the
    source loops evaluate it once per source and bin. Nodes every 1/64; the
    series and the large-argument form each get their own table so the jump at
    x = 6 stays where it is. Deviates from the direct evaluation by < 1e-10. */
class PistonTable
{
public:
    static const PistonTable& instance()
    {
        // Built on first use and only read afterwards; C++ guarantees that concurrent first calls
        // initialise it once.
        static const PistonTable table;
        return table;
    }

    double operator() (double x) const noexcept
    {
        // The function is even, so one table side serves both signs. Beyond the tables the direct
        // form is evaluated.
        x = std::fabs (x);
        if (x < 1.0e-6)
            return 1.0;
        if (x < split)
            return interpolate (low, x * perStep);
        if (x < upperEnd)
            return interpolate (high, (x - split) * perStep);
        return pistonDirectivity (x);
    }

private:
    static constexpr double perStep = 64.0;
    // Must equal the limit in pistonDirectivity, because the two tables meet exactly where that
    // function changes its formula.
    static constexpr double split = 6.0;
    static constexpr double upperEnd = 160.0;

    struct Node
    {
        // Derivatives are divided by perStep so that interpolate can work with t from 0 to 1
        // inside a step.
        double value, slope; // slope per step
    };

    PistonTable()
    {
        const auto fill = [] (std::vector<Node>& nodes, double start, double end, bool series)
        {
            // The extra node closes the last interval: 6 times 64 steps need 385 nodes.
            const auto count = (std::size_t) std::lround ((end - start) * perStep) + 1;
            nodes.resize (count);
            for (std::size_t i = 0; i < count; ++i)
            {
                const double x = start + (double) i / perStep;
                // The low table calls the series directly because its last node lies at x = 6,
                // where pistonDirectivity already uses the other formula. Mixing them would bend
                // the final interval.
                nodes[i] = series ? Node { seriesValue (x), seriesSlope (x) / perStep }
                                  : Node { pistonDirectivity (x), asymptoticSlope (x) / perStep };
            }
        };
        fill (low, 0.0, split, true);
        fill (high, split, upperEnd, false);
    }

    /** The series form of 2 J1(x) / x at any x (used up to 6 and at 6 itself). */
    static double seriesValue (double x) noexcept
    {
        if (std::fabs (x) < 1.0e-6)
            return 1.0;
        const double half = 0.5 * x;
        // Each term follows from the previous one by the factor -(x/2)^2 / (k (k + 1)). For x = 2
        // the terms are 1, -0.5, 0.0833, -0.0069 and so on; they sum to about 0.5767, which is
        // also the result since 2 / x is 1.
        const double factor = -half * half;
        double term = half, sum = half;
        for (int k = 1; k < 30; ++k)
        {
            term *= factor / (double) (k * (k + 1));
            sum += term;
        }
        return 2.0 * sum / x;
    }

    /** d/dx of 2 J1(x) / x, which is -2 J2(x) / x, by its series. */
    static double seriesSlope (double x) noexcept
    {
        const double half = 0.5 * x;
        const double factor = -half * half;
        double term = half * half / 2.0, sum = term; // (x/2)^2 / (0! 2!)
        for (int k = 1; k < 30; ++k)
        {
            term *= factor / (double) (k * (k + 2));
            sum += term;
        }
        // Near zero the quotient is replaced by its limit, -x / 4, to avoid dividing by zero.
        return x < 1.0e-6 ? -0.25 * x : -2.0 * sum / x;
    }

    /** d/dx of the large-argument form 2 sqrt(2 / pi) x^-1.5 cos(x - 3 pi / 4). */
    static double asymptoticSlope (double x) noexcept
    {
        const double c = 2.0 * std::sqrt (2.0 / std::numbers::pi);
        const double phase = x - 2.356194490192345;
        // Product rule: the first part differentiates the power of x, the second the cosine.
        return c * (-1.5 * std::pow (x, -2.5) * std::cos (phase) - std::pow (x, -1.5) * std::sin (phase));
    }

    static double interpolate (const std::vector<Node>& nodes, double position) noexcept
    {
        // The index stops one node short of the end so that a right neighbour exists; a position
        // on the last node then gives t = 1 and returns its value. Positions must not be negative.
        const auto index = std::min ((std::size_t) (int) position, nodes.size() - 2);
        const double t = position - (double) index;
        const auto& a = nodes[index];
        const auto& b = nodes[index + 1];
        const double t2 = t * t, t3 = t2 * t;
        return (2.0 * t3 - 3.0 * t2 + 1.0) * a.value + (t3 - 2.0 * t2 + t) * a.slope + (-2.0 * t3 + 3.0 * t2) * b.value
               + (t3 - t2) * b.slope;
    }

    std::vector<Node> low, high;
};
} // namespace

CabSynthesisSettings synthesisSettingsForTier (int tier, double sampleRate, double ampDamping)
{
    // Out-of-range tiers use the nearest row: -1 reads the first and 7 the last.
    const auto& row = tierRows[(std::size_t) std::clamp (tier, 0, 3)];
    CabSynthesisSettings s;
    s.sampleRate = sampleRate;
    s.irSeconds = row.irSeconds;
    s.coneRings = row.coneRings;
    s.ringPoints = row.ringPoints;
    s.reflectionOrder = row.reflectionOrder;
    s.roomTailSeconds = row.roomTailSeconds;
    s.ampDamping = ampDamping;
    return s;
}

double pistonDirectivity (double x) noexcept
{
    x = std::fabs (x);
    if (x < 1.0e-6)
        return 1.0;

    // The convergent series serves small arguments and the asymptotic cosine form the rest. They
    // do not quite meet: at x = 6 the series gives about -0.0922 and the cosine form -0.0952.
    // PistonTable reproduces this step, so a change here must be matched there.
    if (x < 6.0)
    {
        const double half = 0.5 * x;
        const double factor = -half * half;
        double term = half;
        double sum = term;
        for (int k = 1; k < 30; ++k)
        {
            term *= factor / (double) (k * (k + 1));
            sum += term;
            // The remaining terms no longer change the sum.
            if (std::fabs (term) < 1.0e-18)
                break;
        }
        return 2.0 * sum / x;
    }

    return 2.0 * std::sqrt (2.0 / (std::numbers::pi * x)) * std::cos (x - 2.356194490192345) / x;
}

double bandAbsorption (const std::array<double, 3>& bands, double frequency) noexcept
{
    // The three values apply at 125, 1000 and 8000 Hz, which map to t = 0, 1 and 2, with straight
    // lines per octave between them. At 500 Hz t is 2/3, so bands of 0.1 and 0.4 give 0.3.
    // Frequencies outside the range take the end values.
    const double t = std::clamp (std::log2 (std::max (1.0, frequency) / 125.0) / 3.0, 0.0, 2.0);
    const double value = t < 1.0 ? bands[0] + (bands[1] - bands[0]) * t : bands[1] + (bands[2] - bands[1]) * (t - 1.0);
    // The upper limit of 0.99 means a surface still reflects a tenth of the pressure.
    return std::clamp (value, 0.0, 0.99);
}

//==============================================================================
CabAcousticModel::CabAcousticModel (SpeakerModel speaker, CabinetModel cabinet, RoomPreset room)
    : coneRadius (speaker.coneRadius),
      dustCapRadius (speaker.dustCapRadius),
      coneDepth (speaker.coneDepth),
      decouplingHz (speaker.decouplingHz),
      resonanceHz (speaker.resonanceHz),
      totalQ (speaker.totalQ),
      vasLitres (speaker.vasLitres),
      reOhms (speaker.reOhms),
      leHenry (speaker.leHenry),
      mechanicalQ (speaker.mechanicalQ),
      speakerResponse (std::move (speaker.response)),
      openBack (cabinet.openBack),
      width (cabinet.width),
      height (cabinet.height),
      depth (cabinet.depth),
      openFraction (cabinet.openFraction),
      damping (cabinet.damping),
      speakerPositions (std::move (cabinet.speakers)),
      roomEnabled (room.enabled),
      roomWidth (room.width),
      roomHeight (room.height),
      roomDepth (room.depth),
      wallAbsorption (room.wallAbsorption),
      floorAbsorption (room.floorAbsorption),
      cabinetX (room.cabinetX),
      cabinetZ (std::max (room.cabinetZ, cabinet.depth + 0.05))
{
    // At least one speaker must exist: closedBoxFactor divides by the count and
    // closeMicrophonePose clamps its index to the count minus one.
    if (speakerPositions.empty())
        speakerPositions.emplace_back (0.0, 0.0);
}

double CabAcousticModel::closedBoxFactor() const
{
    if (openBack)
        return 1.0;
    // Three quarters of the outer volume is shared equally among the speakers, in cubic metres;
    // the factor 0.001 brings the litres to the same unit. A cabinet of 0.8 by 0.5 by 0.2 gives
    // one speaker 0.06, so 60 litres of compliance yield sqrt(2). The floor of 0.002 bounds the
    // factor for tiny boxes.
    const double boxVolume = width * 0.75 * height * depth / (double) speakerPositions.size();
    return std::sqrt (1.0 + vasLitres * 0.001 / std::max (boxVolume, 0.002));
}

SpeakerLoad CabAcousticModel::speakerLoad() const
{
    const double c = closedBoxFactor();
    // Keeps the mechanical Q at least 5 percent above the total Q, so the difference in the next
    // line stays positive.
    const double qm = std::max (1.05 * totalQ, mechanicalQ);
    // Solves 1 / Qt = 1 / Qm + 1 / Qe for the electrical Q: 0.5 and 5 give about 0.556. The box
    // factor then raises the resonance and both Qs alike.
    const double qe = qm * totalQ / (qm - totalQ);
    return { reOhms, leHenry, c * resonanceHz, qm * c, qe * c, 1.15 * reOhms };
}

double CabAcousticModel::radiatingRadius (double f) const
{
    // The moving part of the cone shrinks with the square root of frequency, but never below the
    // dust cap. With decoupling at 1000 Hz, a 0.14 cone radiates from 0.07 at 4000 Hz.
    return std::max (std::min (std::sqrt (decouplingHz / std::max (1.0, f)), 1.0) * coneRadius, dustCapRadius);
}

double CabAcousticModel::ringWeight (double radius, double f) const
{
    const double r = radiatingRadius (f);
    if (radius <= r)
        return 1.0;
    // Outside the radiating radius the weight falls off as a Gaussian, to 0.37 after 15 percent of
    // the cone radius, which avoids a hard edge.
    const double e = (radius - r) / (0.15 * coneRadius);
    return std::exp (-e * e);
}

double CabAcousticModel::effectiveArea (double f) const
{
    const double a = coneRadius;
    // Sums 64 rings by the midpoint rule; with full weight everywhere this gives the cone's whole
    // disc area. The weighting repeats ringWeight with the radius computed once, so both have to
    // change together.
    const double ringWidth = a / 64.0;
    const double radiating = radiatingRadius (f);
    const double edge = 0.15 * coneRadius;
    double area = 0.0;
    for (int j = 0; j < 64; ++j)
    {
        const double rho = ((double) j + 0.5) / 64.0 * a;
        // Inside the radiating radius the weight is 1; far beyond it below 1e-18.
        const double e = (rho - radiating) / edge;
        if (e > 6.5)
            break;
        area += twoPi * rho * (rho <= radiating ? 1.0 : std::exp (-e * e)) * ringWidth;
    }
    return area;
}

bool CabAcousticModel::usesRingModel (double distanceToSpeaker, bool roomMode) const
{
    // Within eight cone radii (1.2 m for a radius of 0.15) the cone cannot be treated as a single
    // point, so it is split into rings. Room microphones use the single source at any distance.
    return ! roomMode && distanceToSpeaker <= 8.0 * coneRadius;
}

std::vector<CabAcousticModel::ImageIndex> CabAcousticModel::imageLattice (int order)
{
    std::vector<ImageIndex> images;
    for (int i = -order; i <= order; ++i)
        for (int j = -order; j <= order; ++j)
            for (int l = -order; l <= order; ++l)
                for (int q = 0; q < 8; ++q)
                {
                    // The bits of q say on which axes the source is mirrored, and i, j, l shift it
                    // by whole double room lengths.
                    const int qx = q & 1, qy = (q >> 1) & 1, qz = (q >> 2) & 1;
                    // Counts the bounces per surface. On the x axis, i = 0 with qx = 1 is one
                    // bounce off the wall at 0, i = 1 with qx = 1 one bounce off the opposite
                    // wall, and i = 1 with qx = 0 two bounces. Floor and ceiling are counted apart
                    // because they absorb differently.
                    ImageIndex image { i, j, l, q,
                                       std::abs (i - qx) + std::abs (i),
                                       std::abs (j - qy),
                                       std::abs (j),
                                       std::abs (l - qz) + std::abs (l) };
                    const int total = image.sideWalls + image.floor + image.ceiling + image.endWalls;
                    // Zero bounces is the real source, which microphoneSpectrum adds separately.
                    // Order 1 leaves six images, one per surface.
                    if (total != 0 && total <= order)
                        images.push_back (image);
                }
    return images;
}

//==============================================================================
struct CabAcousticModel::SpectrumContext
{
    std::size_t n = 0;
    std::size_t bins = 0;
    double sampleRate = 48000.0;
    // All the arrays here hold one entry per bin and are sized before the first addSource call.
    std::vector<double> frequency, wavenumber, pattern;
    double mx = 0, my = 0, mz = 0;        // microphone position
    double axisX = 0, axisY = 0, axisZ = -1; // and axis
    double proximity = 1.0;
    double diaphragmRadius = 0.01;
    std::vector<double> dipoleShare;  // 1 - pattern share
    std::vector<double> re, im;         // the spectrum being summed
    std::vector<double> termRe, termIm; // scratch of addSource
};

void CabAcousticModel::addSource (SpectrumContext& c, double px, double py, double pz, const double* amplitudes,
                                  double sourceRadius, const double* sourceAxis) const
{
    const double dx = px - c.mx, dy = py - c.my, dz = pz - c.mz;
    const double r = std::sqrt (dx * dx + dy * dy + dz * dz);
    // The floor of 1 mm keeps the 1 / r gain finite for a source at the microphone.
    const double r1 = std::max (0.001, r);
    // Drops sources that arrive after 90 percent of the transform length, as a later arrival would
    // wrap round to the start of the response. For 1024 samples at 48 kHz the limit is about 6.6
    // m.
    if (r1 / speedOfSound * c.sampleRate > 0.9 * (double) c.n)
        return;

    const double inv = 1.0 / std::max (r, 1.0e-12);
    const double ux = dx * inv, uy = dy * inv, uz = dz * inv;
    // The direction runs from the microphone to the source, so 1 means on axis. The axis is
    // expected to have unit length; the clamp only absorbs rounding before the square root.
    const double cosTheta = std::clamp (ux * c.axisX + uy * c.axisY + uz * c.axisZ, -1.0, 1.0);
    const double sinTheta = std::sqrt (std::max (0.0, 1.0 - cosTheta * cosTheta));

    double sinPhi = 0.0;
    if (sourceAxis != nullptr)
    {
        // The sign is flipped because the source looks from itself towards the microphone,
        // opposite to u. Without an axis the source radiates equally in all directions.
        const double cosPhi = std::clamp (-(ux * sourceAxis[0] + uy * sourceAxis[1] + uz * sourceAxis[2]), -1.0, 1.0);
        sinPhi = std::sqrt (std::max (0.0, 1.0 - cosPhi * cosPhi));
    }

    const auto& piston = PistonTable::instance();
    const double micRadiusSin = c.diaphragmRadius * sinTheta;
    const double sourceRadiusSin = sourceRadius * sinPhi;
    const double invR1 = 1.0 / r1;
    const std::size_t bins = c.bins;

    // Per bin, independent of the others: the microphone's response to this
    // direction times directivity and amplitude over distance.
    double* termRe = c.termRe.data();
    double* termIm = c.termIm.data();
    for (std::size_t i = 0; i < bins; ++i)
    {
        const double k = c.wavenumber[i];
        // Proximity effect: the dipole part carries a factor 1 - jq that grows as distance or
        // frequency falls. At 100 Hz and 5 cm, k r is about 0.092, so a proximity of 1 gives q
        // near 10.9.
        const double q = c.proximity / std::max (1.0e-6, k * r1);
        const double dipole = c.dipoleShare[i] * cosTheta;
        double directivity = piston (k * micRadiusSin);
        if (sourceAxis != nullptr)
            directivity *= piston (k * sourceRadiusSin);
        const double s = amplitudes[i] * invR1 * directivity;
        // The omnidirectional share plus the dipole share times cos theta forms the pattern; only
        // the dipole part gets the imaginary near-field term.
        termRe[i] = (c.pattern[i] + dipole) * s;
        termIm[i] = -dipole * q * s;
    }

    // The delay e^(-j k r1) by running multiplication from bin 0, in four
    // interleaved chains (each stepping four bins) to keep the pipeline busy.
    const double k1 = bins > 1 ? c.wavenumber[1] : 0.0;
    const double stepRe = std::cos (k1 * r1), stepIm = -std::sin (k1 * r1);
    double phRe[4], phIm[4];
    phRe[0] = 1.0, phIm[0] = 0.0;
    // Seeds the chains with the phases of bins 0 to 3; one more step gives the rotation by four
    // bins.
    for (int j = 1; j < 4; ++j)
    {
        phRe[j] = phRe[j - 1] * stepRe - phIm[j - 1] * stepIm;
        phIm[j] = phRe[j - 1] * stepIm + phIm[j - 1] * stepRe;
    }
    const double step4Re = phRe[3] * stepRe - phIm[3] * stepIm;
    const double step4Im = phRe[3] * stepIm + phIm[3] * stepRe;

    double* re = c.re.data();
    double* im = c.im.data();
    std::size_t i = 0;
    for (; i + 4 <= bins; i += 4)
    {
        for (int j = 0; j < 4; ++j)
        {
            re[i + j] += phRe[j] * termRe[i + j] - phIm[j] * termIm[i + j];
            im[i + j] += phRe[j] * termIm[i + j] + phIm[j] * termRe[i + j];
            // The new real part is held back because the imaginary part still needs the old one.
            const double nextRe = phRe[j] * step4Re - phIm[j] * step4Im;
            phIm[j] = phRe[j] * step4Im + phIm[j] * step4Re;
            phRe[j] = nextRe;
        }
    }
    // The chains have already advanced to the first leftover bin, so they are used as they stand.
    // With 513 bins this covers the last one.
    for (int j = 0; i < bins; ++i, ++j)
    {
        re[i] += phRe[j] * termRe[i] - phIm[j] * termIm[i];
        im[i] += phRe[j] * termIm[i] + phIm[j] * termRe[i];
    }
}

std::vector<CabAcousticModel::Complex> CabAcousticModel::microphoneSpectrum (const MicrophoneModel& microphone,
                                                                           const MicPose& pose,
                                                                           const CabSynthesisSettings& settings,
                                                                           std::size_t n, bool roomMode) const
{
    SpectrumContext c;
    c.n = std::max<std::size_t> (1, n);
    c.bins = c.n / 2 + 1;
    c.sampleRate = settings.sampleRate;
    c.mx = pose.x;
    c.my = pose.y;
    c.mz = pose.z;
    c.axisX = pose.ax;
    c.axisY = pose.ay;
    c.axisZ = pose.az;
    c.proximity = microphone.proximity;
    c.diaphragmRadius = microphone.diaphragmRadius;
    c.frequency.resize (c.bins);
    c.wavenumber.resize (c.bins);
    c.pattern.resize (c.bins);
    c.dipoleShare.resize (c.bins);
    c.re.assign (c.bins, 0.0);
    c.im.assign (c.bins, 0.0);
    c.termRe.resize (c.bins);
    c.termIm.resize (c.bins);

    std::vector<double> area (c.bins), effectiveRadius (c.bins), rear (c.bins);
    for (std::size_t i = 0; i < c.bins; ++i)
    {
        // Bin 0 is evaluated as 1 Hz, which keeps the logarithms and divisions that follow
        // defined.
        const double f = std::max (1.0, (double) i * settings.sampleRate / (double) c.n);
        c.frequency[i] = f;
        c.wavenumber[i] = twoPi * f / speedOfSound;
        c.pattern[i] = patternShare (microphone.pattern, f);
        c.dipoleShare[i] = 1.0 - c.pattern[i];
        area[i] = effectiveArea (f);
        effectiveRadius[i] = std::sqrt (area[i] / std::numbers::pi);
        // An open back radiates half the cone area times the open fraction, falling above 800 Hz,
        // where it is down to 0.71. A closed back radiates nothing.
        rear[i] = openBack ? openFraction * 0.5 * std::numbers::pi * coneRadius * coneRadius
                                 / std::sqrt (1.0 + (f / 800.0) * (f / 800.0))
                           : 0.0;
    }

    std::vector<double> amplitudes (c.bins);
    // Speaker positions are offsets from the baffle's centre, and the cabinet stands on the floor
    // at y = 0.
    const double baffleY = height / 2.0;

    // Direct sound.
    for (const auto& [sx, sy] : speakerPositions)
    {
        const double cx = cabinetX + sx, cy = baffleY + sy, cz = cabinetZ - 0.012;
        const double d = std::sqrt ((cx - pose.x) * (cx - pose.x) + (cy - pose.y) * (cy - pose.y)
                                    + (cz - pose.z) * (cz - pose.z));

        if (usesRingModel (d, roomMode))
        {
            const int rings = std::max (2, settings.coneRings);
            const double ringWidth = coneRadius / (double) rings;
            for (int j = 0; j < rings; ++j)
            {
                const double share = ((double) j + 0.5) / (double) rings;
                const double rho = share * coneRadius;
                // Outer rings get more points, in proportion to their radius, with at least 4. Six
                // rings and 12 ring points give 4, 4, 5, 7, 9 and 11, so 40 sources per speaker.
                const int points = std::max (4, (int) std::lround ((double) settings.ringPoints * share));
                // The cone is deepest at its centre and ends 12 mm behind the baffle at its rim.
                // These depth differences shape the sound close up.
                const double z = cabinetZ - (0.012 + (1.0 - rho / coneRadius) * coneDepth);

                for (std::size_t i = 0; i < c.bins; ++i)
                    amplitudes[i] = ringWeight (rho, c.frequency[i]) * rho * ringWidth * twoPi / (double) points;

                for (int t = 0; t < points; ++t)
                {
                    const double angle = ((double) t + 0.5) * twoPi / (double) points;
                    addSource (c, cx + rho * std::cos (angle), cy + rho * std::sin (angle), z, amplitudes.data(), 0.0,
                               nullptr);
                }
            }
        }
        else
        {
            const double cosTheta = std::clamp ((pose.z - cz) / std::max (d, 1.0e-12), -1.0, 1.0);
            const double sinTheta = std::sqrt (std::max (0.0, 1.0 - cosTheta * cosTheta));
            for (std::size_t i = 0; i < c.bins; ++i)
                amplitudes[i] = area[i] * PistonTable::instance() (c.wavenumber[i] * effectiveRadius[i] * sinTheta);
            addSource (c, cx, cy, cz, amplitudes.data(), 0.0, nullptr);
        }
    }

    // The back of the cone radiates through an open back in opposite polarity.
    std::vector<double> negativeRear (c.bins);
    for (std::size_t i = 0; i < c.bins; ++i)
        negativeRear[i] = -rear[i];

    if (openBack)
        for (const auto& [sx, sy] : speakerPositions)
            addSource (c, cabinetX + sx, baffleY + sy, cabinetZ - depth, negativeRear.data(), 0.0, nullptr);

    // Mirror images in walls, floor and ceiling.
    const int order = settings.reflectionOrder;
    if (roomEnabled && order >= 1)
    {
        // Entry p holds the pressure factor after p bounces and entry 0 is all ones. The lattice
        // keeps the total within order, so the index stays in range.
        std::vector<std::vector<double>> wallPower ((std::size_t) order + 1, std::vector<double> (c.bins, 1.0));
        std::vector<std::vector<double>> floorPower ((std::size_t) order + 1, std::vector<double> (c.bins, 1.0));
        for (std::size_t i = 0; i < c.bins; ++i)
        {
            // Absorption is a share of energy, so pressure scales with the square root: 0.36
            // absorbed leaves 0.8 per bounce and 0.64 after two.
            const double rw = std::sqrt (1.0 - bandAbsorption (wallAbsorption, c.frequency[i]));
            const double rf = std::sqrt (1.0 - bandAbsorption (floorAbsorption, c.frequency[i]));
            for (int p = 1; p <= order; ++p)
            {
                wallPower[(std::size_t) p][i] = wallPower[(std::size_t) p - 1][i] * rw;
                floorPower[(std::size_t) p][i] = floorPower[(std::size_t) p - 1][i] * rf;
            }
        }

        struct RealSource
        {
            double x, y, z;
            bool rear;
        };
        std::vector<RealSource> sources;
        for (const auto& [sx, sy] : speakerPositions)
        {
            sources.push_back ({ cabinetX + sx, baffleY + sy, cabinetZ - 0.012, false });
            if (openBack)
                sources.push_back ({ cabinetX + sx, baffleY + sy, cabinetZ - depth, true });
        }

        // For the images one radius, taken at 2 kHz, serves all bins, so addSource can apply the
        // source directivity from each image's own angle.
        const double frontRadius = std::sqrt (effectiveArea (2000.0) / std::numbers::pi);
        const double axisForward[3] { 0.0, 0.0, 1.0 };
        const double axisBackward[3] { 0.0, 0.0, -1.0 };
        std::vector<double> frontAmplitudes (c.bins), rearAmplitudes (c.bins);

        for (const auto& image : imageLattice (order))
        {
            // The ceiling shares the walls' absorption; only the floor has its own.
            const auto& wall = wallPower[(std::size_t) (image.sideWalls + image.ceiling + image.endWalls)];
            const auto& floor = floorPower[(std::size_t) image.floor];
            for (std::size_t i = 0; i < c.bins; ++i)
            {
                const double gain = wall[i] * floor[i];
                frontAmplitudes[i] = area[i] * gain;
                rearAmplitudes[i] = -rear[i] * gain;
            }

            const int qx = image.q & 1, qy = (image.q >> 1) & 1, qz = (image.q >> 2) & 1;
            for (const auto& s : sources)
            {
                // In a room 4 wide, a source at x = 1 has its images at -1 for i = 0 and at 7 for
                // i = 1, both mirrored.
                const double x = 2.0 * image.i * roomWidth + (1 - 2 * qx) * s.x;
                const double y = 2.0 * image.j * roomHeight + (1 - 2 * qy) * s.y;
                const double z = 2.0 * image.l * roomDepth + (1 - 2 * qz) * s.z;
                if (s.rear)
                    addSource (c, x, y, z, rearAmplitudes.data(), 0.0, nullptr);
                else
                    addSource (c, x, y, z, frontAmplitudes.data(), frontRadius, qz == 1 ? axisBackward : axisForward);
            }
        }
    }

    // The cabinet's own response: box air spring and panel resonances.
    std::vector<Complex> spectrum (c.bins);
    const double boxFactor = closedBoxFactor();
    const double lining = std::clamp (damping, 0.0, 1.0);
    // Lining weakens the box modes, down to none at full damping, and an open back starts from a
    // smaller gain than a closed one.
    const double modeGain = (1.0 - lining) * (openBack ? 0.1 : 0.25);
    const double modeQ = (1.0 - damping) * 6.0 + 4.0;
    const std::array<double, 3> dimensions { width, height, depth };
    const Complex j1 (0.0, 1.0);

    for (std::size_t i = 0; i < c.bins; ++i)
    {
        const double f = c.frequency[i];
        Complex h (1.0, 0.0);
        if (! openBack)
        {
            const double v = f / resonanceHz;
            const Complex free = -v * v / (1.0 - v * v + j1 * (v / totalQ));
            const double zb = f / (boxFactor * resonanceHz);
            const Complex box = -zb * zb / (1.0 - zb * zb + j1 * (zb / (totalQ * boxFactor)));
            // Divides out the free-air resonance and puts in the one raised by the box. Far above
            // resonance the ratio tends to 1; far below it tends to 1 / boxFactor^2, which is 0.5
            // for a factor of sqrt(2).
            h = box / free;
        }
        for (const double dimension : dimensions)
        {
            // Each dimension resonates where it is half a wavelength long: 0.5 m gives 343 Hz.
            // Exactly there the factor is 1 + modeGain, and it returns to 1 away from it.
            const double fm = speedOfSound / (2.0 * dimension);
            const double z = f / fm;
            h *= 1.0 + (j1 * (modeGain * z / modeQ)) / (1.0 - z * z + j1 * (z / modeQ));
        }
        spectrum[i] = Complex (c.re[i], c.im[i]) * h;
    }

    // Removes the constant component, whose bin was computed as if at 1 Hz.
    spectrum[0] = 0.0;
    return spectrum;
}

//==============================================================================
MicPose CabAcousticModel::closeMicrophonePose (const MicPlacement& placement) const
{
    // A speaker number outside the list selects the nearest existing one.
    const auto index = (std::size_t) std::clamp (placement.speaker, 0, (int) speakerPositions.size() - 1);
    const auto [sx, sy] = speakerPositions[index];
    const double a = std::clamp (placement.angle, 0.0, 89.0) * std::numbers::pi / 180.0;

    MicPose pose;
    pose.x = cabinetX + sx + placement.offset;
    pose.y = height / 2.0 + sy;
    // The microphone stays at least 2 mm in front of the baffle plane.
    pose.z = cabinetZ + std::max (0.002, placement.distance);
    // The sideways tilt points back towards the speaker's centre: to the right of it the axis
    // leans left. Together with az this is a unit vector.
    pose.ax = placement.offset >= 0.0 ? -std::sin (a) : std::sin (a);
    pose.ay = 0.0;
    pose.az = -std::cos (a);
    return pose;
}

MicPose CabAcousticModel::roomMicrophonePose (int index, double distance, double spacing) const
{
    MicPose pose;
    pose.x = index == 0 ? cabinetX - 0.5 * spacing : cabinetX + 0.5 * spacing;
    pose.y = 1.5;
    // Stops the microphone 0.2 m before the far wall, however large the distance.
    pose.z = std::min (roomDepth - 0.2, cabinetZ + distance);

    const double dx = cabinetX - pose.x, dy = height / 2.0 - pose.y, dz = cabinetZ - pose.z;
    // The axis aims at the middle of the cabinet's front; the small floor avoids a division by
    // zero if the two points coincide.
    const double length = std::max (std::sqrt (dx * dx + dy * dy + dz * dz), 1.0e-12);
    pose.ax = dx / length;
    pose.ay = dy / length;
    pose.az = dz / length;
    return pose;
}

std::vector<float> CabAcousticModel::renderMicrophone (const MicrophoneModel& microphone,
                                                       const MicPlacement& placement,
                                                       const CabSynthesisSettings& settings) const
{
    const auto pose = closeMicrophonePose (placement);
    const auto n = nextPowerOfTwo (truncatedLength (settings.irSeconds, settings.sampleRate));
    // The false flag permits the ring model for this close position, and the zero in the next call
    // asks for no room tail.
    const auto spectrum = microphoneSpectrum (microphone, pose, settings, n, false);
    return spectrumToImpulse (spectrum, microphone, settings, n, 0.0, 1);
}

std::pair<std::vector<float>, std::vector<float>> CabAcousticModel::renderRoomPair (
    const MicrophoneModel& microphone, double distance, double spacing, const CabSynthesisSettings& settings) const
{
    const double largest = std::max ({ roomWidth, roomHeight, roomDepth });
    // Estimates the longest reflected path and adds 20 percent, so such arrivals stay below the 90
    // percent cut in addSource. Order 2, a largest side of 5 m and a distance of 2 m give 17 m, or
    // about 59 ms.
    const double seconds = std::max (
        1.2 * ((double) (settings.reflectionOrder + 1) * largest + distance) / speedOfSound, settings.irSeconds);
    const auto n = nextPowerOfTwo (truncatedLength (seconds, settings.sampleRate));

    std::pair<std::vector<float>, std::vector<float>> result;
    // Both channels share one transform length, but each has its own pose and a different last
    // argument, 11 or 12. The first result belongs to the microphone at the smaller x.
    for (int i = 0; i < 2; ++i)
    {
        const auto pose = roomMicrophonePose (i, distance, spacing);
        const auto spectrum = microphoneSpectrum (microphone, pose, settings, n, true);
        auto response = spectrumToImpulse (spectrum, microphone, settings, n, settings.roomTailSeconds,
                                           (std::uint64_t) (11 + i));
        (i == 0 ? result.first : result.second) = std::move (response);
    }
    return result;
}

} // namespace quarn::ampsim
