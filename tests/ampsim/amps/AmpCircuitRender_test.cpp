#include <gtest/gtest.h>

#include "AmpTestSupport.h"

#include "ampsim/amps/AmpCircuitConversion.h"
#include "ampsim/amps/AmpCircuitValidation.h"
#include "support/AmpCircuitTestSupport.h"
#include "support/SignalChecks.h"

namespace quarn::ampsim
{
namespace
{
double decibels (double rms) { return 20.0 * std::log10 (std::max (rms, 1e-9)); }

// Every factory channel written as a built amp, compiled back and played through the
// amplifier at its default knobs: clean audio at a level close to the factory channel's
// (a plucked string, level over everything after its onset).
TEST (AmpCircuitRender, EveryFactoryChannelPlaysBackNearItsOwnLevel)
{
    test::AmpRig rig;
    const auto models = rig.amp->models();
    const auto input = test::pluck (48000, 1000);

    for (int m = 0; m < rig.amp->customModelIndex(); ++m)
    {
        const auto& model = models[(size_t) m];

        for (int c = 0; c < (int) model.channels.size(); ++c)
        {
            SCOPED_TRACE ((model.id + " channel " + juce::String (c)).toStdString());
            rig.set ("model", (float) m);
            rig.set ("channel", (float) c);
            rig.amp->prepare (48000.0, 128);
            const auto factory = rig.render (input);

            test::AmpDocument amp;
            writeAmpCircuit (amp.doc, model, c);
            auto compiled = compileAmpCircuit (amp.doc);
            ASSERT_TRUE (compiled.ok);
            rig.amp->setCustomModel (std::move (compiled).value());
            rig.set ("model", (float) rig.amp->customModelIndex());
            rig.set ("channel", 0.0f);
            rig.amp->prepare (48000.0, 128);
            const auto built = rig.render (input);

            EXPECT_EQ (test::firstUncleanSample (built), -1);
            EXPECT_EQ (rig.amp->outputGuardCount(), 0);

            // A built amp keeps no output trim, so the factory level is compared without
            // it. What else a built amp cannot keep (the fixed master of amps without a
            // master control, the inverter design, a second gain control) moves the level
            // by up to about 4 dB; a channel that plays a tone network comes back with a
            // tone stack of different insertion loss, which a clean channel passes on in full.
            const auto& channel = model.channels[(size_t) c];
            const double untrimmedFactoryDb = decibels (test::rms (factory, 1000)) - model.outputTrimDb - channel.outputTrimDb;
            const double builtDb = decibels (test::rms (built, 1000));
            const double tolerance = channel.toneNetwork ? 8.0 : 5.0;
            EXPECT_NEAR (builtDb, untrimmedFactoryDb, tolerance);
            EXPECT_GT (builtDb, -40.0);
        }
    }
}

} // namespace
} // namespace quarn::ampsim
