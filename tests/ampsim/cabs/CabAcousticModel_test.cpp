/*
 * Checks the cabinet model against figures worked out by hand and against physical relations such
 * as 1 / r decay. A `CabAcousticModel` is built from a speaker, a cabinet and a room. It turns a
 * microphone placement into a pose, and the pose, a microphone and the settings into a complex
 * spectrum. The tests follow that path, from derived box and load figures through poses and helper
 * functions to whole spectra, where two runs differing in one input are compared. Positions are in
 * metres, with z running from the cabinet towards the room.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "ampsim/cabs/CabAcousticModel.h"

namespace quarn::ampsim
{
namespace
{
// The models are loaded once and kept for the whole run, so the returned reference stays valid. An
// unknown id marks the test as failed but still returns a default speaker, which lets the caller
// carry on without a null check.
const SpeakerModel& speaker (const char* id)
{
    static const auto speakers = loadSpeakerModels();
    for (const auto& s : speakers)
        if (s.id == id)
            return s;
    static const SpeakerModel fallback;
    ADD_FAILURE() << "no speaker " << id;
    return fallback;
}

// Works like `speaker`. Tests that change a cabinet must take a copy, as the stored one is shared.
const CabinetModel& cabinet (const char* id)
{
    static const auto cabinets = loadCabinetModels();
    for (const auto& c : cabinets)
        if (c.id == id)
            return c;
    static const CabinetModel fallback;
    ADD_FAILURE() << "no cabinet " << id;
    return fallback;
}

// The index is not checked. Preset 0 is the one the tests use for "no room".
const RoomPreset& room (int index)
{
    return roomPresets()[(std::size_t) index];
}

// A microphone with as little character of its own as possible: one pattern value of 1.0, no
// proximity effect and a 3 mm diaphragm radius. What remains in a spectrum then comes from the
// speaker, cabinet and room.
MicrophoneModel measurementMic()
{
    MicrophoneModel m;
    m.pattern = { { 1000.0, 1.0 } };
    m.proximity = 0.0;
    m.diaphragmRadius = 0.003;
    return m;
}

TEST (CabAcousticModel, ClosedBoxAndSpeakerLoadReferenceFigures)
{
    const CabAcousticModel model (speaker ("brit-lead-60"), cabinet ("2x12-closed"), room (0));
    // The factor is the square root of one plus the ratio of two volumes: 0.04 / 0.0378 = 1.058,
    // and the root of 2.058 is 1.435. The same factor raises the resonance, 75 * 1.435 = 107.6 Hz.
    EXPECT_NEAR (model.closedBoxFactor(), std::sqrt (1.0 + 0.04 / 0.0378), 1.0e-12);
    EXPECT_NEAR (model.closedBoxFactor(), 1.435, 0.0005);

    const auto load = model.speakerLoad();
    EXPECT_DOUBLE_EQ (load.reOhms, 7.3);
    EXPECT_DOUBLE_EQ (load.leHenry, 0.0005);
    EXPECT_NEAR (load.resonanceHz, 107.6, 0.05);
    EXPECT_NEAR (load.mechanicalQ, 7.17, 0.005);
    EXPECT_NEAR (load.electricalQ, 0.797, 0.0005);
    // The nominal impedance is the DC resistance times 1.15: 7.3 * 1.15 = 8.395.
    EXPECT_NEAR (load.nominalOhms, 8.395, 1.0e-9);

    // An open back has no air spring; Qm never drops below 1.05 x Qts.
    const CabAcousticModel open (speaker ("brit-lead-60"), cabinet ("1x12-open"), room (0));
    EXPECT_EQ (open.closedBoxFactor(), 1.0);
    EXPECT_DOUBLE_EQ (open.speakerLoad().resonanceHz, 75.0);

    SpeakerModel lowQm = speaker ("bass-15-300");
    // 0.5 lies below this speaker's total Q of 0.751, so the floor of 1.05 * 0.751 = 0.789
    // applies.
    lowQm.mechanicalQ = 0.5;
    const auto bass = CabAcousticModel (lowQm, cabinet ("1x12-open"), room (0)).speakerLoad();
    EXPECT_NEAR (bass.mechanicalQ, 1.05 * 0.751, 1.0e-12);
    // The electrical Q is Qm * Qts / (Qm - Qts). The floor keeps the difference positive at 0.05 *
    // 0.751, which gives 15.77; with the raw 0.5 it would be negative.
    EXPECT_NEAR (bass.electricalQ, 1.05 * 0.751 * 0.751 / (0.05 * 0.751), 1.0e-9);
}

TEST (CabAcousticModel, ConstructionAndPlacementLimits)
{
    CabinetModel bare;
    // A cabinet without speakers must still radiate, so the model puts one at the centre.
    bare.speakers.clear();
    bare.depth = 0.6;
    const CabAcousticModel model (speaker ("brit-lead-60"), bare, room (1));
    ASSERT_EQ (model.speakerPositions.size(), 1u);
    EXPECT_EQ (model.speakerPositions[0], std::make_pair (0.0, 0.0));
    EXPECT_DOUBLE_EQ (model.cabinetZ, 0.65); // raised from the booth's 0.5 to depth + 0.05

    const CabAcousticModel two (speaker ("brit-lead-60"), cabinet ("2x12-closed"), room (2));
    // This room has the cabinet's centre at x 2.5 and its front at z 1.0, with the two speakers
    // 0.17 to either side.
    const double x1 = 2.5 + 0.17, y = 0.25, front = 1.0;

    struct Case
    {
        MicPlacement placement;
        double x, z, ax, az;
    };
    const double s30 = 0.5, c30 = std::cos (30.0 * std::numbers::pi / 180.0);
    const double s89 = std::sin (89.0 * std::numbers::pi / 180.0), c89 = std::cos (89.0 * std::numbers::pi / 180.0);
    // A positive angle turns the microphone back towards the speaker's centre, so the sign of `ax`
    // is opposite to that of the offset. At 30 degrees and offset 0.05, `ax` is -0.5, and at
    // offset -0.05 it is 0.5. The 89 degree limit keeps the microphone facing the cabinet at least
    // slightly.
    const std::vector<Case> cases {
        { { 5, 0.0, 0.03, 0.0 }, x1, front + 0.03, 0.0, -1.0 },        // speaker 5 of two: the last one
        { { -3, 0.0, 0.03, 0.0 }, 2.5 - 0.17, front + 0.03, 0.0, -1.0 }, // below 0: the first
        { { 1, 0.0, 0.0, 0.0 }, x1, front + 0.002, 0.0, -1.0 },        // distance 0 -> 2 mm
        { { 1, 0.0, 0.1, 30.0 }, x1, front + 0.1, -s30, -c30 },        // offset 0 turns like a positive one
        { { 1, 0.05, 0.1, 30.0 }, x1 + 0.05, front + 0.1, -s30, -c30 },
        { { 1, -0.05, 0.1, 30.0 }, x1 - 0.05, front + 0.1, s30, -c30 },
        { { 1, 0.05, 0.1, 120.0 }, x1 + 0.05, front + 0.1, -s89, -c89 }, // angle limited to 89
    };
    for (const auto& c : cases)
    {
        const auto pose = two.closeMicrophonePose (c.placement);
        SCOPED_TRACE (::testing::Message() << "speaker " << c.placement.speaker << " offset " << c.placement.offset
                                           << " angle " << c.placement.angle);
        EXPECT_NEAR (pose.x, c.x, 1.0e-12);
        EXPECT_NEAR (pose.y, y, 1.0e-12);
        EXPECT_NEAR (pose.z, c.z, 1.0e-12);
        EXPECT_NEAR (pose.ax, c.ax, 1.0e-12);
        EXPECT_EQ (pose.ay, 0.0);
        EXPECT_NEAR (pose.az, c.az, 1.0e-12);
    }

    // Room microphones: 1.5 m high, half the spacing left and right, facing the cabinet's front.
    const auto left = two.roomMicrophonePose (0, 2.0, 0.6);
    const auto right = two.roomMicrophonePose (1, 2.0, 0.6);
    // Half of the 0.6 m spacing goes to each side of 2.5, giving 2.2 and 2.8. The distance counts
    // from the front, so z is 1.0 + 2.0 = 3.0.
    EXPECT_DOUBLE_EQ (left.x, 2.2);
    EXPECT_DOUBLE_EQ (right.x, 2.8);
    EXPECT_DOUBLE_EQ (left.y, 1.5);
    EXPECT_DOUBLE_EQ (left.z, 3.0);
    EXPECT_NEAR (std::hypot (left.ax, left.ay, left.az), 1.0, 1.0e-12);
    // The pair is turned inwards: the left microphone looks to the right and the right one to the
    // left.
    EXPECT_GT (left.ax, 0.0);
    EXPECT_LT (right.ax, 0.0);
    EXPECT_LT (left.az, 0.0);
    // A distance of 6 would put the microphone at z 7.0, so it is held at 3.8.
    EXPECT_DOUBLE_EQ (two.roomMicrophonePose (0, 6.0, 0.6).z, 3.8); // never closer than 0.2 m to the wall
}

TEST (CabAcousticModel, FreeFunctionsReferenceValues)
{
    // The function is 2 J1(x) / x. It is even, tends to 1 at zero, where the division needs care,
    // and vanishes at J1's first root near 3.83. At 10 the expected value is the large-argument
    // cosine form and not the exact Bessel value, so the tight tolerance also pins that
    // approximation.
    const std::vector<std::pair<double, double>> piston {
        { 0.0, 1.0 }, { 1.0e-7, 1.0 }, { -1.0, 2.0 * 0.44005058574493355 }, { 1.0, 2.0 * 0.44005058574493355 },
        { 3.8317059702075125, 0.0 }, { 5.0, 2.0 * -0.3275791375914652 / 5.0 },
        { 10.0, 2.0 * std::sqrt (2.0 / (std::numbers::pi * 10.0)) * std::cos (10.0 - 2.356194490192345) / 10.0 },
    };
    for (const auto& [x, expected] : piston)
        EXPECT_NEAR (pistonDirectivity (x), expected, 1.0e-12) << x;

    const std::array<double, 3> bands { 0.1, 0.3, 0.7 };
    // The three values belong to 125, 1000 and 8000 Hz and are joined linearly over octaves. One
    // and a half octaves above 125 Hz is halfway to 1000, so the result is (0.1 + 0.3) / 2 = 0.2.
    // Outside the range the end values hold.
    const std::vector<std::pair<double, double>> absorption {
        { 0.0, 0.1 }, { 50.0, 0.1 }, { 125.0, 0.1 }, { 125.0 * std::pow (2.0, 1.5), 0.2 }, { 1000.0, 0.3 },
        { 1000.0 * std::pow (2.0, 1.5), 0.5 }, { 8000.0, 0.7 }, { 40000.0, 0.7 },
    };
    for (const auto& [f, expected] : absorption)
        EXPECT_NEAR (bandAbsorption (bands, f), expected, 1.0e-12) << f;
    // Results are limited to 0 to 0.99, so a surface reflects a little even with values above 1.
    EXPECT_EQ (bandAbsorption ({ 1.2, 1.5, 2.0 }, 1000.0), 0.99);
    EXPECT_EQ (bandAbsorption ({ -0.5, -0.5, -0.5 }, 1000.0), 0.0);
}

TEST (CabAcousticModel, RadiatingAreaShrinksAboveDecoupling)
{
    const auto& s = speaker ("brit-lead-60");
    const CabAcousticModel model (s, cabinet ("1x12-open"), room (0));
    const double full = std::numbers::pi * s.coneRadius * s.coneRadius;

    // Up to 1000 Hz the whole cone counts. Above that each step must be strictly smaller than the
    // one before.
    EXPECT_NEAR (model.effectiveArea (100.0), full, 1.0e-12 * full);
    EXPECT_NEAR (model.effectiveArea (1000.0), full, 1.0e-12 * full);
    double previous = full;
    for (double f : { 1500.0, 3000.0, 6000.0, 12000.0, 20000.0 })
    {
        const double area = model.effectiveArea (f);
        EXPECT_LT (area, previous) << f;
        previous = area;
    }
    // Far above decoupling the radiating radius is the dust cap (plus the soft edge).
    const double cap = std::numbers::pi * s.dustCapRadius * s.dustCapRadius;
    EXPECT_GT (model.effectiveArea (1.0e6), cap);
    EXPECT_LT (model.effectiveArea (1.0e6), 4.0 * cap);

    EXPECT_EQ (model.ringWeight (0.05, 500.0), 1.0);
    // At 4000 Hz the radiating radius is 0.0625, half the cone's 0.125. The rim lies 0.0625 beyond
    // it, 3.33 times the soft edge of 0.15 * 0.125, so its weight is exp(-11.1), about 0.000015.
    EXPECT_NEAR (model.ringWeight (s.coneRadius, 4000.0), std::exp (-std::pow ((0.125 - 0.0625) / (0.15 * 0.125), 2.0)),
                 1.0e-12);
}

TEST (CabAcousticModel, NearFieldRingsAndFarFieldPiston)
{
    const CabAcousticModel model (speaker ("brit-lead-60"), cabinet ("1x12-closed"), room (0));
    // Close distances sum over rings and far ones use a single piston, with the switch between 1.0
    // and 1.2 m for this speaker. A true second argument selects the piston even close up.
    EXPECT_TRUE (model.usesRingModel (0.03 + 0.012, false));
    EXPECT_TRUE (model.usesRingModel (1.0, false));
    EXPECT_FALSE (model.usesRingModel (1.2, false));
    EXPECT_FALSE (model.usesRingModel (0.03, true));

    // On axis far away the piston has no directivity and the pressure falls as 1 / r.
    const auto settings = synthesisSettingsForTier (1, 48000.0);
    const auto mic = measurementMic();
    const auto near = model.microphoneSpectrum (mic, model.closeMicrophonePose ({ 0, 0.0, 1.5, 0.0 }), settings, 4096, false);
    const auto far = model.microphoneSpectrum (mic, model.closeMicrophonePose ({ 0, 0.0, 3.0, 0.0 }), settings, 4096, false);
    // The model adds 0.012 m to both distances, so the ratio is 3.012 / 1.512 = 1.992 and not
    // exactly 2. It must be the same in low and high bins.
    for (std::size_t bin : { 20u, 100u, 400u })
        EXPECT_NEAR (std::abs (near[bin]) / std::abs (far[bin]), (3.0 + 0.012) / (1.5 + 0.012), 1.0e-9) << bin;
    EXPECT_EQ (near[0], std::complex<double> (0.0, 0.0));

    // Close up, the rings: the dust cap's neighbourhood dominates, so moving 3 cm off axis loses treble.
    const auto onAxis = model.microphoneSpectrum (mic, model.closeMicrophonePose ({ 0, 0.0, 0.03, 0.0 }), settings, 4096, false);
    const auto offAxis = model.microphoneSpectrum (mic, model.closeMicrophonePose ({ 0, 0.1, 0.03, 0.0 }), settings, 4096, false);
    // Integer division gives bin 682, which is about 7992 Hz.
    const std::size_t bin8k = 8000 * 4096 / 48000;
    EXPECT_GT (std::abs (onAxis[bin8k]), 1.5 * std::abs (offAxis[bin8k]));

    // Sound arriving after nine tenths of the window is dropped, not wrapped:
    // 1024 samples at 48 kHz hold 6.58 m, 2048 hold 13.2 m.
    const auto sevenMetres = model.closeMicrophonePose ({ 0, 0.0, 7.0, 0.0 });
    // Seven metres take about 980 samples at 343 m/s. Nine tenths of 1024 is 921, so the sound is
    // too late here, while nine tenths of 2048 is 1843 and leaves room.
    const auto shortWindow = model.microphoneSpectrum (mic, sevenMetres, settings, 1024, false);
    for (const auto& bin : shortWindow)
        ASSERT_EQ (bin, std::complex<double> (0.0, 0.0));
    const auto longWindow = model.microphoneSpectrum (mic, sevenMetres, settings, 2048, false);
    EXPECT_GT (std::abs (longWindow[50]), 0.0);
}

TEST (CabAcousticModel, BackAndBoxOnlyWhereTheCabinetHasThem)
{
    const auto settings = synthesisSettingsForTier (1, 48000.0);
    const auto mic = measurementMic();
    const auto& s = speaker ("brit-lead-60");
    const MicPlacement far { 0, 0.0, 1.5, 0.0 };

    // Takes the cabinet by value so that callers can pass variants and keep their own. Speaker,
    // room, microphone and placement stay fixed, so two results differ through the cabinet or the
    // transform length.
    const auto spectrumOf = [&] (CabinetModel c, std::size_t n = 4096)
    {
        const CabAcousticModel model (s, std::move (c), room (0));
        return model.microphoneSpectrum (mic, model.closeMicrophonePose (far), settings, n, false);
    };

    // Closed: the open share changes nothing (no rear source).
    CabinetModel closed = cabinet ("2x12-closed");
    // A single centred speaker leaves one direct path, with no interference between two cones to
    // blur the comparison.
    closed.speakers = { { 0.0, 0.0 } };
    auto closedOther = closed;
    closedOther.openFraction = 0.2;
    EXPECT_EQ (spectrumOf (closed), spectrumOf (closedOther));

    // Open: the rear source is there, and the share scales it.
    CabinetModel open = closed;
    open.openBack = true;
    // An open share of 0 silences the rear source while the back still counts as open, so this
    // case isolates the air spring from the back wave.
    open.openFraction = 0.0;
    auto openHalf = open;
    openHalf.openFraction = 0.5;
    const auto withoutRear = spectrumOf (open);
    const auto withRear = spectrumOf (openHalf);
    // Truncates to bin 4, about 47 Hz.
    const std::size_t bin50 = 50 * 4096 / 48000;
    EXPECT_LT (std::abs (withRear[bin50]), 0.9 * std::abs (withoutRear[bin50])); // the back wave cancels lows

    // Below resonance the air spring of the closed box costs 1 / c^2 against the same cabinet open.
    const CabAcousticModel closedModel (s, closed, room (0));
    const double c = closedModel.closedBoxFactor();
    open.damping = closed.damping;
    // The longer transform brings the bins down to 0.73 Hz apart, so bin 1 lies far below
    // resonance, where stiffness alone sets the level. With c * c = 2.058 the closed box should
    // give about 0.486 of the open one.
    const auto lowOpen = spectrumOf (open, 65536);
    const auto lowClosed = spectrumOf (closed, 65536);
    const double ratio = std::abs (lowClosed[1]) / std::abs (lowOpen[1]); // bin 1 counts as 1 Hz
    EXPECT_NEAR (ratio, 1.0 / (c * c), 0.002 / (c * c));
}

TEST (CabAcousticModel, RoomImagesByOrder)
{
    // The counts are the grid points whose steps along the three axes add up to at most the order,
    // less the source itself: 7 - 1 = 6, then 25 - 1 = 24.
    const std::vector<std::pair<int, std::size_t>> counts { { 0, 0 }, { 1, 6 }, { 2, 24 }, { 3, 62 }, { 4, 128 } };
    for (const auto& [order, count] : counts)
    {
        const auto images = CabAcousticModel::imageLattice (order);
        EXPECT_EQ (images.size(), count) << order;
        // Catches an image listed twice, which would leave the count plausible but double one
        // reflection.
        std::set<std::tuple<int, int, int, int>> distinct;
        for (const auto& image : images)
        {
            const int total = image.sideWalls + image.floor + image.ceiling + image.endWalls;
            EXPECT_GE (total, 1);
            EXPECT_LE (total, order);
            distinct.insert ({ image.i, image.j, image.l, image.q });
        }
        EXPECT_EQ (distinct.size(), images.size());
    }

    // Order 1: one image per surface.
    int sides = 0, floors = 0, ceilings = 0, ends = 0;
    for (const auto& image : CabAcousticModel::imageLattice (1))
        sides += image.sideWalls, floors += image.floor, ceilings += image.ceiling, ends += image.endWalls;
    // Side walls and end walls come in pairs, floor and ceiling singly, which makes the six images
    // of order 1.
    EXPECT_EQ (sides, 2);
    EXPECT_EQ (floors, 1);
    EXPECT_EQ (ceilings, 1);
    EXPECT_EQ (ends, 2);

    // "No room" adds no image whatever the order; a real room does.
    const auto mic = measurementMic();
    // Builds a fresh model per call, so room and reflection order are the two things that vary.
    const auto spectrumIn = [&] (int roomIndex, int order)
    {
        auto settings = synthesisSettingsForTier (1, 48000.0);
        settings.reflectionOrder = order;
        const CabAcousticModel model (speaker ("brit-lead-60"), cabinet ("1x12-closed"), room (roomIndex));
        return model.microphoneSpectrum (mic, model.closeMicrophonePose ({ 0, 0.0, 0.5, 0.0 }), settings, 4096, false);
    };
    // Exact equality is intended: without a room the order must not touch the result at all, not
    // even by rounding.
    EXPECT_EQ (spectrumIn (0, 1), spectrumIn (0, 4));
    EXPECT_NE (spectrumIn (2, 1), spectrumIn (2, 2));
    EXPECT_NE (spectrumIn (2, 1), spectrumIn (0, 1));
}

} // namespace
} // namespace quarn::ampsim
