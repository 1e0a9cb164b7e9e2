#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ampsim/SpeakerLoad.h"
#include "ampsim/cabs/CabCatalogue.h"
#include "ampsim/cabs/CabCatalogue.h"
#include "ampsim/cabs/ComplexFft.h"
#include "ampsim/dsp/Biquad.h"

namespace quarn::ampsim
{

/** What one render asks of the acoustic model. */
struct CabSynthesisSettings
{
    double sampleRate = 48000.0;
    double irSeconds = 0.043;      // length of a close-microphone response
    int coneRings = 10;            // rings of the near-field cone source
    int ringPoints = 20;           // point sources of a full-radius ring
    int reflectionOrder = 2;       // highest order of room reflections
    double roomTailSeconds = 0.35; // diffuse tail of the room pair
    double ampDamping = 0.0;       // amplifier output resistance / nominal impedance; <= 0 is ideal
};

/** The settings of a quality tier (0 Eco, 1 Standard, 2 High, 3 Render; others
    are limited to that range) at a sample rate and amplifier damping. */
CabSynthesisSettings synthesisSettingsForTier (int tier, double sampleRate, double ampDamping = 0.0);

/** A close microphone relative to one speaker of the cabinet. */
struct MicPlacement
{
    int speaker = 0;        // index into the cabinet's speaker positions
    double offset = 0.0;    // m, sideways from the speaker's centre, + to the right facing the cabinet
    double distance = 0.03; // m, from the baffle
    double angle = 0.0;     // degrees, turned towards the speaker's centre line
};

/** A microphone in the room frame: position and unit axis (where it points). */
struct MicPose
{
    double x = 0.0, y = 0.0, z = 0.0;
    double ax = 0.0, ay = 0.0, az = -1.0;
};

/** Far-field directivity 2 J1(x) / x of a rigid circular piston. */
double pistonDirectivity (double x) noexcept;

/** Absorption at a frequency from the values at 125 Hz, 1 kHz and 8 kHz, limited to 0..0.99. */
double bandAbsorption (const std::array<double, 3>& bands, double frequency) noexcept;

/** One speaker type in one cabinet in one room: computes the pressure spectrum
    at a microphone from point sources (cone rings or pistons, open back, room
    images, cabinet resonances) and the impulse responses made from it. Built per
    render; const after construction. Renderer thread (or message thread for the
    speaker load). */
class CabAcousticModel
{
public:
    using Complex = std::complex<double>;

    CabAcousticModel (SpeakerModel speaker, CabinetModel cabinet, RoomPreset room);

    SpeakerLoad speakerLoad() const;

    std::vector<float> renderMicrophone (const MicrophoneModel& microphone, const MicPlacement& placement,
                                         const CabSynthesisSettings& settings) const;

    /** Left and right room microphones. */
    std::pair<std::vector<float>, std::vector<float>> renderRoomPair (const MicrophoneModel& microphone,
                                                                      double distance, double spacing,
                                                                      const CabSynthesisSettings& settings) const;

    /** The pressure at the microphone for bins 0 to n / 2 of a transform of size n. */
    std::vector<Complex> microphoneSpectrum (const MicrophoneModel& microphone, const MicPose& pose,
                                             const CabSynthesisSettings& settings, std::size_t n,
                                             bool roomMode) const;

    /** Adds speaker and microphone responses (minimum phase), the amplifier's
        damping, the fade-out, a room tail when asked, and normalises the level
        in 700 to 1400 Hz. Returns max(n, tail samples) samples. */
    std::vector<float> spectrumToImpulse (const std::vector<Complex>& spectrum, const MicrophoneModel& microphone,
                                          const CabSynthesisSettings& settings, std::size_t n,
                                          double tailSeconds, std::uint64_t seed) const;

    /** |Z / (Z + Rs)|: the voltage across the speaker relative to an ideal source. */
    double impedanceTerm (double frequency, double sourceResistance) const;

    /** The amplifier's damping as a gain relative to 1 kHz: 1 for an ideal source. */
    double amplifierTerm (double frequency, double ampDamping) const;

    double effectiveArea (double frequency) const;
    double ringWeight (double radius, double frequency) const;
    double closedBoxFactor() const;

    /** The pose renderMicrophone uses for a placement. */
    MicPose closeMicrophonePose (const MicPlacement& placement) const;

    /** The room-pair microphone i (0 left, 1 right). */
    MicPose roomMicrophonePose (int index, double distance, double spacing) const;

    /** One mirror image of the room: lattice cell (i, j, l), mirror bits q and
        its reflection counts on side walls, floor, ceiling and back/front walls. */
    struct ImageIndex
    {
        int i = 0, j = 0, l = 0, q = 0;
        int sideWalls = 0, floor = 0, ceiling = 0, endWalls = 0;
    };

    /** Every image up to a reflection order (the direct sound excluded). */
    static std::vector<ImageIndex> imageLattice (int order);

    /** Whether a microphone this far from a speaker's acoustic centre hears the
        cone as rings (outside room mode). */
    bool usesRingModel (double distanceToSpeaker, bool roomMode) const;

    // The speaker's numbers.
    double coneRadius, dustCapRadius, coneDepth, decouplingHz, resonanceHz, totalQ, vasLitres, reOhms, leHenry,
        mechanicalQ;
    NumberPairs speakerResponse;

    // The cabinet's.
    bool openBack;
    double width, height, depth, openFraction, damping;
    NumberPairs speakerPositions;

    // The room's.
    bool roomEnabled;
    double roomWidth, roomHeight, roomDepth;
    std::array<double, 3> wallAbsorption, floorAbsorption;
    double cabinetX, cabinetZ;

private:
    struct SpectrumContext;

    void addSource (SpectrumContext& context, double px, double py, double pz, const double* amplitudes,
                    double sourceRadius, const double* sourceAxis) const;

    double radiatingRadius (double frequency) const;
};

} // namespace quarn::ampsim
