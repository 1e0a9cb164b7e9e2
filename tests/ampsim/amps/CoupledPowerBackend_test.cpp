/*
 * Drives the coupled power stage one sample at a time and checks level, sag, grid behaviour and
 * robustness, often with the classic stage as the reference. Settings come from the factory
 * amplifier models, go into `prepare`, and the results are read from the returned samples, the sag
 * figures and the telemetry. A stage has to be prepared successfully before it plays, and keeps
 * its state from sample to sample, so settling time and resets matter to the measurements. The
 * tests share only the cached model list, and copy a model or its settings before changing them.
 */
#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/CoupledPowerBackend.h"
#include "ampsim/amps/LegacyPowerStage.h"

#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn::ampsim;

namespace
{
    // Sample counts below derive from this rate: `(int) rate` samples are one second, and 480
    // samples are 5 ms.
    constexpr double rate = 96000.0;
    constexpr double pi = 3.14159265358979323846;

    // The list is loaded on the first call and lives until the program ends, so the returned
    // reference stays valid. An unknown id records a failure and falls back to the first model,
    // which needs a list that is not empty.
    const AmpModel& factoryModel (const char* id)
    {
        static const auto models = loadFactoryAmps();
        for (const auto& m : models)
            if (m.id == id)
                return m;
        ADD_FAILURE() << "no factory model " << id;
        return models.front();
    }

    // Returns a fresh value with the rectifier switch at 0, so a test can edit the result without
    // touching the cached model.
    PowerStageSettings settingsOf (const char* id, bool highQuality = false)
    {
        return makePowerStageSettings (factoryModel (id), 0, 0.0f, {}, highQuality);
    }

    /** Amplitude of the fundamental of a sine of `hz` through a stage, after settling. */
    template <typename Stage>
    double sineLevel (Stage& stage, double hz, float amplitude, double sampleRate = rate)
    {
        // At 96 kHz this skips 28800 samples and measures 9600. A frequency that is a multiple of
        // 10 Hz fits whole cycles into the 0.1 s window (60 Hz gives 6), which keeps DC and
        // harmonics out of the result.
        const int settle = (int) (0.3 * sampleRate);
        const int measured = (int) (0.1 * sampleRate);
        double c = 0.0, s = 0.0;
        for (int n = 0; n < settle + measured; ++n)
        {
            const double phase = 2.0 * pi * hz * n / sampleRate;
            const float y = stage.processSample (amplitude * (float) std::sin (phase));
            if (n >= settle)
            {
                // Correlating with both cosine and sine catches the fundamental whatever phase
                // shift the stage adds.
                c += y * std::cos (phase);
                s += y * std::sin (phase);
            }
        }
        // A sine of amplitude A sums to A * measured / 2, so the factor 2 / measured restores A.
        return 2.0 * std::hypot (c, s) / measured;
    }

    // An amplitude ratio of 2 gives about 6.02 dB. The ratio must be above 0, as a silent stage in
    // it would give an infinite or undefined result.
    double db (double ratio)
    {
        return 20.0 * std::log10 (ratio);
    }
}

TEST (CoupledPowerStage, RegisteredAfterTheClassicStage)
{
    const auto& entries = powerStageBackends();
    // Stops the test here if the list is too short, because the lines below index entry 1.
    ASSERT_GE (entries.size(), 2u);
    EXPECT_EQ (entries[1].id, "coupled");
    EXPECT_EQ (entries[1].displayName, "Coupled (experimental)");
    EXPECT_EQ (entries[1].flag, 1);

    auto backend = createPowerStageBackend ("coupled");
    ASSERT_NE (dynamic_cast<CoupledPowerBackend*> (backend.get()), nullptr);
    EXPECT_TRUE (backend->usesSpeakerLoad());
    EXPECT_EQ (backend->processSample (0.5f), 0.0f); // nothing plays before prepare
}

// Each refusal is checked from three sides: `prepare` returns false, `isPrepared` agrees, and the
// stage plays exact silence. The classic stage must accept the same settings and rate, even a rate
// of 0 or below, since it takes over.
TEST (CoupledPowerStage, RefusesWhatItCannotModel)
{
    const auto good = settingsOf ("plexi-100");

    auto noTube = good;
    noTube.power.hasPowerTube = false;
    auto singleEnded = good;
    singleEnded.power.tubes.topology = 1;

    // The member `rate` belongs to the case, while the initialisers below read the file's 96 kHz
    // constant.
    struct Case
    {
        const char* name;
        PowerStageSettings settings;
        double rate;
        bool accepted;
    };
    const Case cases[] = {
        { "push-pull with tube", good, rate, true },
        { "no power tube", noTube, rate, false },
        { "single-ended", singleEnded, rate, false },
        { "rate 0", good, 0.0, false },
        { "negative rate", good, -48000.0, false },
    };

    for (const auto& c : cases)
    {
        CoupledPowerBackend stage;
        EXPECT_EQ (stage.prepare (c.rate, c.settings), c.accepted) << c.name;
        EXPECT_EQ (stage.isPrepared(), c.accepted) << c.name;
        if (! c.accepted)
        {
            EXPECT_EQ (stage.processSample (1.0f), 0.0f) << c.name;
            LegacyPowerStage fallback; // what the amplifier plays instead
            EXPECT_TRUE (fallback.prepare (c.rate, c.settings)) << c.name;
        }
    }

    // A refused prepare leaves the stage unusable until a later one succeeds.
    CoupledPowerBackend stage;
    ASSERT_TRUE (stage.prepare (rate, good));
    // The refusal comes after a successful prepare on purpose: the stage must not go on playing
    // with the settings it accepted before.
    EXPECT_FALSE (stage.prepare (rate, singleEnded));
    EXPECT_EQ (stage.processSample (1.0f), 0.0f);
    EXPECT_TRUE (stage.prepare (rate, good));
}

TEST (CoupledPowerStage, SilenceIsSilentAndTheSupplyIdlesAtThePlateVoltage)
{
    for (const char* id : { "plexi-100", "blackface-deluxe", "class-a-30", "german-savage", "tweed-59" })
    {
        for (float rectifier : { 0.0f, 1.0f })
        {
            // A copy, because the rectifier flag is changed on the next line and the cached model
            // is shared with the other tests.
            auto model = factoryModel (id);
            model.controls.rectifier = true; // the switch chooses tube (5U4GB) or silicon
            const auto settings = makePowerStageSettings (model, 0, rectifier, {}, false);
            CoupledPowerBackend stage;
            ASSERT_TRUE (stage.prepare (rate, settings)) << id;

            float largest = 0.0f;
            for (int n = 0; n < (int) rate; ++n)
            {
                const float y = stage.processSample (0.0f);
                // An assertion that ends the test at the first bad sample, instead of reporting up
                // to 96000 failures.
                ASSERT_TRUE (quarn::test::isCleanSample (y)) << id << " at " << n;
                // Only the second half of the one-second run counts, so a small start-up transient
                // is allowed to die away first.
                if (n > (int) (0.5 * rate))
                    largest = std::max (largest, std::abs (y));
            }
            EXPECT_LT (largest, 1.0e-6f) << id;

            PowerStageTelemetry t;
            stage.telemetry (t);
            EXPECT_TRUE (t.valid);
            const double plateVolts = model.powerAmp.tubes.plateVolts;
            EXPECT_NEAR (t.plateSupplyVolts, plateVolts, 0.01 * plateVolts) << id << " rectifier " << rectifier;
            EXPECT_NEAR (stage.supply().plateSupply(), plateVolts, 0.01 * plateVolts) << id;
            EXPECT_LT (stage.powerSag(), 0.01f) << id;
            EXPECT_LT (stage.supplySag(), 0.01f) << id;
            EXPECT_LT (std::abs (t.plateToPlateVolts), 0.05f) << id;
            EXPECT_EQ (stage.mostSubSteps(), 1) << id; // quiet passages take one solve per sample
        }
    }
}

TEST (CoupledPowerStage, SmallSignalLevelMatchesTheClassicStage)
{
    for (const char* id : { "plexi-100", "blackface-twin", "german-four", "class-a-15" })
    {
        const auto settings = settingsOf (id);
        CoupledPowerBackend coupled;
        LegacyPowerStage classic;
        ASSERT_TRUE (coupled.prepare (rate, settings)) << id;
        ASSERT_TRUE (classic.prepare (rate, settings)) << id;

        // A very small input keeps both stages close to linear, so that their gains are compared
        // and not the way they clip.
        const float amplitude = 0.002f;
        const double a = sineLevel (coupled, 1000.0, amplitude);
        const double b = sineLevel (classic, 1000.0, amplitude);
        EXPECT_GT (b, 0.0) << id;
        // A tolerance of 1 dB lets the ratio a / b lie between about 0.89 and 1.12.
        EXPECT_NEAR (db (a / b), 0.0, 1.0) << id << ": coupled " << a << ", classic " << b;
    }
}

TEST (CoupledPowerStage, FeedbackLowersTheGainAsInTheClassicStage)
{
    // Negative feedback around the whole stage lowers the gain, with and without an
    // inverter, by as much as the classic stage's loop of the same factor does.
    for (const char* id : { "plexi-100", "blackface-deluxe" })
    {
        for (bool inverter : { true, false })
        {
            // The control ranges are set to 0 as well, so the open and closed settings differ in
            // the feedback alone.
            auto open = settingsOf (id);
            open.power.hasInverterDesign = inverter;
            open.power.feedbackDb = 0.0;
            open.power.presenceMaxDb = 0.0;
            open.power.resonanceMaxDb = 0.0;
            auto closed = open;
            closed.power.feedbackDb = 12.0;

            // Takes stages of either type, the first without feedback and the second with 12 dB.
            // The result is positive when feedback lowers the level. It uses EXPECT because the
            // fatal ASSERT macros cannot be used in a function that returns a value.
            auto dropOf = [&] (auto& a, auto& b)
            {
                EXPECT_TRUE (a.prepare (rate, open));
                EXPECT_TRUE (b.prepare (rate, closed));
                return db (sineLevel (a, 1000.0, 0.002f) / sineLevel (b, 1000.0, 0.002f));
            };
            CoupledPowerBackend ca, cb;
            LegacyPowerStage la, lb;
            const double coupledDrop = dropOf (ca, cb);
            const double classicDrop = dropOf (la, lb);
            const char* what = inverter ? " with inverter" : " without inverter";
            EXPECT_GT (coupledDrop, 4.0) << id << what;
            EXPECT_NEAR (coupledDrop, classicDrop, 1.0) << id << what;
        }
    }
}

// The number of sub-steps doubles up to `maxDoublings` times, so 2 doublings allow 1 * 2 * 2 = 4
// sub-steps and the 3 of high quality allow 8. A square wave is the hard case, since its input
// jumps across the full range within one sample.
TEST (CoupledPowerStage, SubStepsStayWithinTheCapOnAFullScaleSquare)
{
    struct Case
    {
        bool high;
        int cap;
    };
    for (const Case c : { Case { false, 4 }, Case { true, 8 } })
    {
        for (const char* id : { "plexi-100", "class-a-30", "blackface-deluxe" })
        {
            CoupledPowerBackend stage;
            ASSERT_TRUE (stage.prepare (rate, settingsOf (id, c.high))) << id;
            EXPECT_EQ (stage.setup().maxDoublings, c.high ? 3 : 2);
            EXPECT_EQ (stage.setup().antiAliasing, c.high);

            for (float amplitude : { 1.0f, 20.0f })
            {
                stage.reset();
                long total = 0;
                const int samples = (int) (0.5 * rate);
                for (int n = 0; n < samples; ++n)
                {
                    // The sign flips every 480 samples, which makes a 100 Hz square wave that
                    // starts on its negative half.
                    const float y = stage.processSample ((n / 480) % 2 != 0 ? amplitude : -amplitude);
                    ASSERT_TRUE (quarn::test::isCleanSample (y)) << id;
                    ASSERT_LE (stage.lastSubSteps(), c.cap) << id;
                    total += stage.lastSubSteps();
                }
                // The edges take the most sub-steps; the flat tops go back to one per sample.
                EXPECT_EQ (stage.mostSubSteps(), c.cap) << id << " amplitude " << amplitude;
                // An average of 1.2 leaves 96 extra sub-steps for each 480-sample half-wave. With
                // a cap of 4, that is 32 samples at the full count before the test fails.
                EXPECT_LT ((double) total / samples, 1.2) << id;
            }
        }
    }
}

TEST (CoupledPowerStage, NonFiniteAndHugeInputsGiveFiniteOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (bool high : { false, true })
    {
        CoupledPowerBackend stage;
        ASSERT_TRUE (stage.prepare (rate, settingsOf ("plexi-100", high)));

        // The stage is not reset between these values, so damage left in its state by one of them
        // would show up under the next.
        for (float bad : { nan, inf, -inf, 1.0e30f, -1.0e30f, std::numeric_limits<float>::max() })
        {
            for (int n = 0; n < 2000; ++n)
            {
                // One bad sample is followed by six ordinary ones, so the test also sees how the
                // stage carries on after the bad input.
                const float x = n % 7 == 0 ? bad : 0.5f * (float) std::sin (0.05 * n);
                const float y = stage.processSample (x);
                ASSERT_TRUE (quarn::test::isCleanSample (y)) << bad << " at " << n;
                ASSERT_TRUE (std::isfinite (stage.supplySag()));
                ASSERT_TRUE (std::isfinite (stage.powerSag()));
            }
            EXPECT_TRUE (std::isfinite (stage.gridDrive (bad))) << bad;

            PowerStageTelemetry t;
            stage.telemetry (t);
            EXPECT_TRUE (std::isfinite (t.plateSupplyVolts) && std::isfinite (t.plateToPlateVolts) && std::isfinite (t.gridCurrent));
        }

        // It plays on afterwards.
        stage.reset();
        // A NaN level would fail too, because a comparison with NaN is false.
        EXPECT_GT (sineLevel (stage, 1000.0, 0.002f), 1.0e-5);
    }
}

// The stage is driven hard before cloning, so the clone has to take over a state far from idle as
// well as the settings and the control position.
TEST (CoupledPowerStage, CloneRendersIdenticallyAndIndependently)
{
    CoupledPowerBackend stage;
    ASSERT_TRUE (stage.prepare (rate, settingsOf ("class-a-30", true)));
    stage.setPresence (0.8f);
    for (int n = 0; n < 5000; ++n)
        stage.processSample (2.0f * (float) std::sin (0.03 * n));

    auto copy = stage.clone();
    auto* coupled = dynamic_cast<CoupledPowerBackend*> (copy.get());
    ASSERT_NE (coupled, nullptr);
    EXPECT_EQ (coupled->presencePosition(), 0.8f);

    for (int n = 0; n < 5000; ++n)
    {
        // The offset of 5000 continues the sine where the warm-up stopped, so neither stage sees a
        // jump.
        const float x = 2.0f * (float) std::sin (0.03 * (n + 5000));
        // Exact equality is intended: the same state and the same input must give the same bits,
        // and a tolerance would hide a state variable that was not copied.
        ASSERT_EQ (stage.processSample (x), copy->processSample (x)) << n;
        ASSERT_EQ (stage.supplySag(), copy->supplySag());
    }

    // Driving the copy leaves the original where it was.
    for (int n = 0; n < 1000; ++n)
        copy->processSample (5.0f);
    PowerStageTelemetry a, b;
    stage.telemetry (a);
    copy->telemetry (b);
    EXPECT_NE (a.plateSupplyVolts, b.plateSupplyVolts);
}

// `prepare` stays outside the counted block, as only the calls made while playing have to do
// without allocation. The loud square wave in high quality makes the loop run through its
// sub-steps too.
TEST (CoupledPowerStage, SampleLoopAndControlsDoNotAllocate)
{
    CoupledPowerBackend stage;
    ASSERT_TRUE (stage.prepare (rate, settingsOf ("plexi-100", true)));
    PowerStageTelemetry t;
    const auto allocations = quarn::test::countAllocations ([&]
    {
        for (int n = 0; n < 4000; ++n)
        {
            // Moves the controls four times: presence goes through 0, 0.25, 0.5 and 0.75 while
            // resonance falls from 1 to 0.25.
            if (n % 1000 == 0)
            {
                stage.setPresence ((float) n / 4000.0f);
                stage.setResonance (1.0f - (float) n / 4000.0f);
            }
            stage.supplySag();
            stage.processSample ((n / 100) % 2 != 0 ? 3.0f : -3.0f);
            stage.powerSag();
        }
        stage.gridDrive (3.0f);
        stage.telemetry (t);
        stage.reset();
    });
    EXPECT_EQ (allocations, 0u);
}

TEST (CoupledPowerStage, PresenceAndResonanceActInsideTheLoopOrAsShelves)
{
    // With feedback larger than their gains the controls shape the loop; without feedback
    // they are input shelves. Either way presence lifts the highs and resonance the lows.
    for (double feedbackDb : { 0.0, 12.0 })
    {
        auto s = settingsOf ("plexi-100");
        s.power.feedbackDb = feedbackDb;
        s.power.presenceMaxDb = 8.0;
        s.power.resonanceMaxDb = 6.0;

        // Builds a new stage for each reading, so no charge or sag carries over. Dividing two
        // readings at the same frequency leaves just the effect of the control.
        auto levelAt = [&] (float presence, float resonance, double hz)
        {
            CoupledPowerBackend stage;
            EXPECT_TRUE (stage.prepare (rate, s));
            stage.setPresence (presence);
            stage.setResonance (resonance);
            return sineLevel (stage, hz, 0.002f);
        };

        const double highs = db (levelAt (1.0f, 0.0f, 6000.0) / levelAt (0.0f, 0.0f, 6000.0));
        const double lows = db (levelAt (0.0f, 1.0f, 60.0) / levelAt (0.0f, 0.0f, 60.0));
        // Both controls are at full here: 700 Hz lies between the two ranges and should hardly
        // move. The upper limits above are the set maxima of 8 and 6 dB plus 0.5 dB.
        const double mids = db (levelAt (1.0f, 1.0f, 700.0) / levelAt (0.0f, 0.0f, 700.0));
        EXPECT_GT (highs, 4.0) << feedbackDb;
        EXPECT_LT (highs, 8.5) << feedbackDb;
        EXPECT_GT (lows, 2.5) << feedbackDb;
        EXPECT_LT (lows, 6.5) << feedbackDb;
        EXPECT_LT (std::abs (mids), 2.0) << feedbackDb;
    }
}

TEST (CoupledPowerStage, TubeRectifierSagsMoreThanSilicon)
{
    auto model = factoryModel ("plexi-100");
    model.controls.rectifier = true;
    float sag[2] {};
    float supplyDrop[2] {};
    // Index 0 is the tube rectifier (switch at 0, type 2) and index 1 is silicon (switch at 1,
    // type 0).
    for (int silicon = 0; silicon < 2; ++silicon)
    {
        CoupledPowerBackend stage;
        ASSERT_TRUE (stage.prepare (rate, makePowerStageSettings (model, 0, silicon != 0 ? 1.0f : 0.0f, {}, false)));
        EXPECT_EQ (stage.supply().parts().rectifierType, silicon != 0 ? 0 : 2);
        for (int n = 0; n < (int) (0.5 * rate); ++n)
        {
            stage.processSample (4.0f * (float) std::sin (2.0 * pi * 110.0 * n / rate));
            // Keeps the deepest sag of the run, since the value moves with the signal and the last
            // sample could miss it.
            sag[silicon] = std::max (sag[silicon], stage.powerSag());
            supplyDrop[silicon] = std::max (supplyDrop[silicon], stage.supplySag());
        }
    }
    EXPECT_GT (sag[1], 0.0f);
    EXPECT_GT (sag[0], 1.5f * sag[1]);
    EXPECT_GT (supplyDrop[0], supplyDrop[1]);
    EXPECT_LT (sag[0], 0.5f);
}

TEST (CoupledPowerStage, GridConductionChargesTheCouplingCapacitors)
{
    CoupledPowerBackend stage;
    ASSERT_TRUE (stage.prepare (rate, settingsOf ("blackface-deluxe")));
    PowerStageTelemetry t;
    float largestShift = 0.0f;
    for (int n = 0; n < (int) (0.2 * rate); ++n)
    {
        stage.processSample (8.0f * (float) std::sin (2.0 * pi * 220.0 * n / rate));
        // Read after each sample to catch the peak of the shift, which a single reading at the end
        // could miss.
        stage.telemetry (t);
        largestShift = std::max (largestShift, t.biasShiftVolts);
    }
    EXPECT_GT (largestShift, 5.0f);        // the grids are pushed further negative
    EXPECT_GT (t.plateCurrent, 0.0f);
    EXPECT_GT (t.screenCurrent, 0.0f);
    EXPECT_LT (t.plateSupplyVolts, 415.0f); // and the supply sags under the load

    // The capacitors discharge through the grid leak once the playing stops.
    for (int n = 0; n < (int) (0.5 * rate); ++n)
        stage.processSample (0.0f);
    stage.telemetry (t);
    // Falling to 1 % within 0.5 s needs a time constant below roughly 0.11 s, because an
    // exponential takes about 4.6 time constants to get there.
    EXPECT_LT (std::abs (t.biasShiftVolts), 0.01f * largestShift);
    EXPECT_EQ (t.gridCurrent, 0.0f);
}

TEST (CoupledPowerStage, GridDriveDividesOutTheFeedback)
{
    auto open = settingsOf ("plexi-100");
    open.power.feedbackDb = 0.0;
    auto closed = open;
    closed.power.feedbackDb = 6.0;
    CoupledPowerBackend a, b;
    ASSERT_TRUE (a.prepare (rate, open));
    ASSERT_TRUE (b.prepare (rate, closed));
    // 6 dB is a factor of about 1.995, and the ratio must be the same for small and large peaks.
    for (float peak : { 0.01f, 0.1f, 0.5f })
        EXPECT_NEAR (a.gridDrive (peak) / b.gridDrive (peak), std::pow (10.0, 6.0 / 20.0), 1e-4) << peak;
    // 1 means the grids swing by their bias: the classic stage's figure for the same peak agrees.
    LegacyPowerStage classic;
    ASSERT_TRUE (classic.prepare (rate, open));
    EXPECT_NEAR (a.gridDrive (0.05f), classic.gridDrive (0.05f), 0.05 * classic.gridDrive (0.05f));
}

// The rectifiers are listed by rising voltage drop. The winding voltage has to rise with the drop
// so that the reservoir idles at the model's plate voltage whichever rectifier is fitted.
TEST (CoupledPowerStage, RectifierTypesOrderTheWindingVoltageAndAllIdleAtThePlateVoltage)
{
    for (const char* id : { "plexi-100", "blackface-princeton" })
    {
        double lastPeak = 0.0;
        for (const char* rectifier : { "silicon", "GZ34", "5U4GB", "5Y3GT" })
        {
            auto settings = settingsOf (id);
            settings.rectifier = rectifier;
            CoupledPowerBackend stage;
            ASSERT_TRUE (stage.prepare (rate, settings));
            const double plateVolts = settings.power.tubes.plateVolts;
            EXPECT_GT (stage.supply().peakVolts(), lastPeak) << id << " " << rectifier;
            lastPeak = stage.supply().peakVolts();

            for (int n = 0; n < (int) (0.5 * rate); ++n)
                stage.processSample (0.0f);
            EXPECT_NEAR (stage.supply().plateSupply(), plateVolts, 0.01 * plateVolts) << id << " " << rectifier;
        }
    }
}

// Positions set before the first prepare must outlast it, and a later prepare at another rate.
// Values are limited to 0..1, so 1.7 reads back as 1 and -3 as 0.
TEST (CoupledPowerStage, ControlPositionsSurviveAPrepare)
{
    CoupledPowerBackend stage;
    EXPECT_EQ (stage.presencePosition(), 0.5f);
    EXPECT_EQ (stage.resonancePosition(), 0.5f);
    stage.setPresence (1.7f);
    stage.setResonance (0.2f);
    ASSERT_TRUE (stage.prepare (rate, settingsOf ("plexi-100")));
    EXPECT_EQ (stage.presencePosition(), 1.0f);
    EXPECT_EQ (stage.resonancePosition(), 0.2f);
    stage.setResonance (-3.0f);
    ASSERT_TRUE (stage.prepare (2.0 * rate, settingsOf ("plexi-100")));
    EXPECT_EQ (stage.resonancePosition(), 0.0f);
}
