#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "ampsim/cabs/CabAcousticModel.h"

namespace quarn::ampsim
{
namespace
{
using Complex = std::complex<double>;

const std::vector<SpeakerModel>& speakers()
{
    static const auto s = loadSpeakerModels();
    return s;
}

const std::vector<CabinetModel>& cabinets()
{
    static const auto c = loadCabinetModels();
    return c;
}

const std::vector<MicrophoneModel>& mics()
{
    static const auto m = loadMicrophoneModels();
    return m;
}

const RoomPreset& room (int index)
{
    return roomPresets()[(std::size_t) index];
}

/** Transform of a response padded to a power of two. */
std::vector<Complex> spectrumOf (const std::vector<float>& response, std::size_t size = 0)
{
    const auto n = nextPowerOfTwo (std::max (size, response.size()));
    std::vector<Complex> x (n);
    for (std::size_t i = 0; i < response.size(); ++i)
        x[i] = response[i];
    ComplexFft (n).forward (x);
    return x;
}

double bandRms (const std::vector<Complex>& x, double fs, double low, double high)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t j = 1; j <= x.size() / 2; ++j)
    {
        const double f = (double) j * fs / (double) x.size();
        if (f >= low && f <= high)
            sum += std::norm (x[j]), ++count;
    }
    return std::sqrt (sum / count);
}

TEST (CabImpulseShaping, RenderLengthByTierAndRate)
{
    const CabAcousticModel close (speakers()[0], cabinets()[8], room (0));
    struct Case
    {
        int tier;
        double fs;
        std::size_t length;
    };
    const std::vector<Case> closeCases {
        { 0, 44100, 1024 }, { 1, 44100, 2048 }, { 2, 44100, 4096 }, { 3, 44100, 8192 },
        { 0, 48000, 1024 }, { 1, 48000, 4096 }, { 2, 48000, 4096 }, { 3, 48000, 8192 },
        { 0, 96000, 2048 }, { 1, 96000, 8192 }, { 2, 96000, 8192 }, { 3, 96000, 16384 },
        { -2, 48000, 1024 }, { 7, 48000, 8192 },
    };
    for (const auto& c : closeCases)
    {
        const auto settings = synthesisSettingsForTier (c.tier, c.fs);
        EXPECT_EQ (close.renderMicrophone (mics()[0], { 0, 0.02, 0.03, 0.0 }, settings).size(), c.length)
            << "tier " << c.tier << " at " << c.fs;
    }

    // Room pairs: the window covers the reflections; a longer tail extends it.
    struct RoomCase
    {
        int room, tier;
        double fs;
        std::size_t length;
    };
    const std::vector<RoomCase> roomCases {
        { 4, 1, 48000, 16800 }, // window 16384, tail 0.35 s
        { 4, 2, 48000, 32768 }, // tail 0.6 s is shorter than the window: no tail
        { 4, 1, 44100, 16384 },
        { 1, 0, 48000, 12000 }, // booth: window 2048, tail 0.25 s
    };
    for (const auto& c : roomCases)
    {
        const CabAcousticModel model (speakers()[0], cabinets()[8], room (c.room));
        const auto [left, right] = model.renderRoomPair (mics()[1], 2.0, 0.6, synthesisSettingsForTier (c.tier, c.fs));
        EXPECT_EQ (left.size(), c.length) << "room " << c.room << " tier " << c.tier;
        EXPECT_EQ (right.size(), c.length) << "room " << c.room << " tier " << c.tier;
    }
}

TEST (CabImpulseShaping, WindowFadesOutOverItsLastTenth)
{
    // Flat speaker and microphone; a spectrum that makes the window constant before the fade.
    SpeakerModel flat = speakers()[0];
    flat.response.clear();
    const CabAcousticModel model (flat, cabinets()[8], room (0));
    const MicrophoneModel mic;
    const auto settings = synthesisSettingsForTier (0, 48000.0);
    const std::size_t n = 1024;

    std::vector<double> magnitudes (n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
        magnitudes[i] = 1.0 / std::max (model.effectiveArea (std::max (1.0, (double) i * 48000.0 / (double) n)), 1.0e-9);
    const auto minimum = ComplexFft (n).minimumPhase (magnitudes);
    std::vector<Complex> spectrum (n / 2 + 1);
    spectrum[0] = 1.0 / minimum[0];

    const auto out = model.spectrumToImpulse (spectrum, mic, settings, n, 0.0, 1);
    ASSERT_EQ (out.size(), n);
    EXPECT_EQ (out[n - 1], 0.0f);
    const std::size_t v = n / 10;
    for (std::size_t i = 0; i < n - v; ++i)
        ASSERT_NEAR (out[i] / out[0], 1.0, 1.0e-5) << i;
    for (std::size_t l = 0; l < v; ++l)
        ASSERT_NEAR (out[n - 1 - l] / out[0], (double) l / (double) v, 1.0e-5) << l;

    // A real render ends on zero too.
    const auto rendered = model.renderMicrophone (mics()[0], { 0, 0.02, 0.03, 0.0 }, settings);
    EXPECT_EQ (rendered.back(), 0.0f);
}

TEST (CabImpulseShaping, LevelIsUnityBetween700And1400Hz)
{
    for (int tier : { 0, 1, 2 })
    {
        const auto settings = synthesisSettingsForTier (tier, 48000.0);
        const CabAcousticModel model (speakers()[4], cabinets()[2], room (2));
        const auto closeMic = model.renderMicrophone (mics()[0], { 0, 0.025, 0.03, 0.0 }, settings);
        EXPECT_NEAR (bandRms (spectrumOf (closeMic), 48000.0, 700.0, 1400.0), 1.0, 1.0e-4) << tier;

        const auto [left, right] = model.renderRoomPair (mics()[1], 2.0, 0.6, settings);
        EXPECT_NEAR (bandRms (spectrumOf (left), 48000.0, 700.0, 1400.0), 1.0, 1.0e-4) << tier;
        EXPECT_NEAR (bandRms (spectrumOf (right), 48000.0, 700.0, 1400.0), 1.0, 1.0e-4) << tier;
    }
}

TEST (CabImpulseShaping, AmplifierDampingAndFlatMicrophone)
{
    const CabAcousticModel model (speakers()[0], cabinets()[1], room (0));
    for (double f : { 20.0, 107.6, 1000.0, 8000.0 })
    {
        EXPECT_EQ (model.amplifierTerm (f, 0.0), 1.0) << f;
        EXPECT_EQ (model.amplifierTerm (f, -1.0), 1.0) << f;
        EXPECT_NEAR (model.impedanceTerm (f, 0.0), 1.0, 1.0e-12) << f;
    }
    EXPECT_DOUBLE_EQ (model.amplifierTerm (1000.0, 0.5), 1.0);
    // A soft source lifts the impedance peak at the box resonance and the inductive treble.
    EXPECT_GT (model.amplifierTerm (model.speakerLoad().resonanceHz, 0.5), 1.3);
    EXPECT_GT (model.amplifierTerm (10000.0, 0.5), 1.05);
    EXPECT_GT (model.amplifierTerm (model.speakerLoad().resonanceHz, 2.0),
               model.amplifierTerm (model.speakerLoad().resonanceHz, 0.5));

    auto settings = synthesisSettingsForTier (1, 48000.0);
    const MicPlacement placement { 0, 0.02, 0.05, 0.0 };
    const auto ideal = model.renderMicrophone (mics()[6], placement, settings);
    settings.ampDamping = -1.0;
    EXPECT_EQ (model.renderMicrophone (mics()[6], placement, settings), ideal);
    settings.ampDamping = 0.5;
    EXPECT_NE (model.renderMicrophone (mics()[6], placement, settings), ideal);
    settings.ampDamping = 0.0;

    // The measurement microphone's empty curve is 0 dB; a constant curve is normalised away.
    auto zeroDb = mics()[6];
    ASSERT_TRUE (zeroDb.response.empty());
    zeroDb.response = { { 1000.0, 0.0 } };
    EXPECT_EQ (model.renderMicrophone (zeroDb, placement, settings), ideal);
    zeroDb.response = { { 1000.0, 6.0 } };
    const auto louder = model.renderMicrophone (zeroDb, placement, settings);
    ASSERT_EQ (louder.size(), ideal.size());
    for (std::size_t i = 0; i < ideal.size(); ++i)
        ASSERT_NEAR (louder[i], ideal[i], 1.0e-5f * (1.0f + std::abs (ideal[i]))) << i;
}

TEST (CabImpulseShaping, RoomTailsAreDeterministicAndDifferBySeed)
{
    const auto settings = synthesisSettingsForTier (1, 48000.0);
    const CabAcousticModel model (speakers()[0], cabinets()[1], room (2));
    const auto first = model.renderRoomPair (mics()[1], 2.0, 0.6, settings);
    const auto second = model.renderRoomPair (mics()[1], 2.0, 0.6, settings);
    EXPECT_EQ (first.first, second.first);
    EXPECT_EQ (first.second, second.second);
    EXPECT_NE (first.first, first.second);

    // With both microphones at one place only the tail's seed differs: before the
    // tail starts the two responses are the same up to their level factors.
    const auto [left, right] = model.renderRoomPair (mics()[1], 2.0, 0.0, settings);
    ASSERT_EQ (left.size(), right.size());
    const std::size_t n = 4096; // the window of the studio at this tier
    ASSERT_GT (left.size(), n);
    const std::size_t tailStart = (std::size_t) (0.6 * (double) n);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < tailStart; ++i)
        if (std::abs (left[i]) > std::abs (left[peak]))
            peak = i;
    const double scale = (double) right[peak] / (double) left[peak];
    // (The colouring of the tail is zero phase, so it reaches a little before its start.)
    for (std::size_t i = 0; i < tailStart / 2; ++i)
        ASSERT_NEAR (right[i], scale * left[i], 1.0e-4 * std::abs (left[peak])) << i;
    double difference = 0.0;
    for (std::size_t i = tailStart + 480; i < left.size(); ++i)
        difference = std::max (difference, std::abs (right[i] - scale * left[i]));
    EXPECT_GT (difference, 1.0e-2 * std::abs (left[peak]));
}

/** Decay time of one band of a stereo pair from the slope of their summed energy
    in 40 ms frames (the two tails are independent noise, which halves the spread). */
double measuredDecaySeconds (const std::vector<float>& left, const std::vector<float>& right, double fs,
                             dsp::BiquadType type, double frequency, double from, double to)
{
    const auto design = dsp::designBiquad (type, fs, frequency, type == dsp::BiquadType::bandPass ? 2.0 : 0.7071, 0.0);
    const auto filtered = [&] (const std::vector<float>& response)
    {
        std::vector<double> y (response.begin(), response.end());
        for (int pass = 0; pass < 2; ++pass)
        {
            double s1 = 0, s2 = 0;
            for (auto& v : y)
            {
                const double x = v;
                v = design.b0 * x + s1;
                s1 = design.b1 * x - design.a1 * v + s2;
                s2 = design.b2 * x - design.a2 * v;
            }
        }
        return y;
    };
    const auto l = filtered (left), r = filtered (right);

    const auto frame = (std::size_t) (0.04 * fs);
    std::vector<std::pair<double, double>> points;
    for (auto start = (std::size_t) (from * fs); start + frame <= (std::size_t) (to * fs); start += frame)
    {
        double energy = 0.0;
        for (std::size_t i = start; i < start + frame; ++i)
            energy += l[i] * l[i] + r[i] * r[i];
        points.emplace_back ((double) start / fs, 10.0 * std::log10 (energy));
    }

    double mt = 0, md = 0;
    for (const auto& [t, d] : points)
        mt += t, md += d;
    mt /= (double) points.size(), md /= (double) points.size();
    double num = 0, den = 0;
    for (const auto& [t, d] : points)
        num += (t - mt) * (d - md), den += (t - mt) * (t - mt);
    return -60.0 / (num / den); // the slope is in dB per second
}

TEST (CabImpulseShaping, HallDecayMeasuredFromTheRenderedTail)
{
    // Sabine with V = 6000 m3, walls and ceiling 1600 m2, floor 600 m2:
    // 125 Hz: A = 252 m2 -> 3.83 s; 1 kHz: A = 338 m2 -> 2.86 s; 8 kHz: A = 430 m2 -> 2.25 s.
    const double fs = 48000.0;
    const CabAcousticModel model (speakers()[4], cabinets()[2], room (4));
    const auto [left, right] = model.renderRoomPair (mics()[1], 2.0, 0.6, synthesisSettingsForTier (3, fs));
    ASSERT_EQ (left.size(), 72000u);

    // After the window (0.68 s) only the tail is left.
    struct Band
    {
        dsp::BiquadType type;
        double frequency, absorption;
    };
    for (const auto& band : { Band { dsp::BiquadType::lowPass, 250.0, 252.0 }, Band { dsp::BiquadType::bandPass, 1000.0, 338.0 },
                              Band { dsp::BiquadType::bandPass, 8000.0, 430.0 } })
    {
        const double expected = 0.161 * 6000.0 / band.absorption;
        EXPECT_NEAR (measuredDecaySeconds (left, right, fs, band.type, band.frequency, 0.72, 1.48), expected,
                     0.15 * expected)
            << band.frequency << " Hz";
    }
}

TEST (CabImpulseShaping, RenderedResponseFollowsEachSpeakerCurve)
{
    // One speaker in an open frame without back wave or panel modes, heard on axis
    // by the measurement microphone 1.5 m away (piston, no directivity): what is
    // left of the geometry is a delay and 1 / r, so the response is the curve's.
    CabinetModel frame;
    frame.openBack = true;
    frame.openFraction = 0.0;
    frame.damping = 1.0;
    frame.speakers = { { 0.0, 0.0 } };
    const double fs = 48000.0;
    const auto settings = synthesisSettingsForTier (2, fs);

    const auto smoothedDb = [] (auto&& magnitudeAt, double f)
    {
        double sum = 0.0;
        for (int k = -8; k <= 8; ++k)
            sum += std::pow (magnitudeAt (f * std::pow (2.0, k / 48.0)), 2.0);
        return 10.0 * std::log10 (sum / 17.0);
    };

    for (const auto& speaker : speakers())
    {
        const CabAcousticModel model (speaker, frame, room (0));
        const auto response = model.renderMicrophone (mics()[6], { 0, 0.0, 1.5, 0.0 }, settings);
        const auto x = spectrumOf (response, 16384);

        const auto rendered = [&] (double f)
        {
            const double bin = f * (double) x.size() / fs;
            const auto j = (std::size_t) bin;
            const double t = bin - (double) j;
            return (1.0 - t) * std::abs (x[j]) + t * std::abs (x[j + 1]);
        };
        const auto authored = [&] (double f) { return std::pow (10.0, interpolateCurve (speaker.response, f) / 20.0); };

        const double renderedAt1k = smoothedDb (rendered, 1000.0);
        const double authoredAt1k = smoothedDb (authored, 1000.0);
        double worst = 0.0, worstAt = 0.0;
        for (double f = 100.0; f <= 5000.0; f *= std::pow (2.0, 1.0 / 6.0))
        {
            const double error = (smoothedDb (rendered, f) - renderedAt1k) - (smoothedDb (authored, f) - authoredAt1k);
            if (std::abs (error) > worst)
                worst = std::abs (error), worstAt = f;
        }
        EXPECT_LT (worst, 1.5) << speaker.id << " at " << worstAt << " Hz";
    }
}

} // namespace
} // namespace quarn::ampsim
