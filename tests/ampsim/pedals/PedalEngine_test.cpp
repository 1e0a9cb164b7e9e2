/*
 * Loads small pedal programs into an engine and checks which blocks come alive, where knobs bind,
 * how values are limited and that playing never allocates memory. Loading builds the live blocks
 * from the program's values; a knob position set afterwards overrides one parameter until the next
 * load starts over. Gains are read by sending ones through an output block, and many comparisons
 * are exact, sample for sample, because the two sides must take the same path. The last test runs
 * the whole catalogue with ordinary, extreme and NaN settings.
 */
#include "ampsim/pedals/PedalEngine.h"
#include "ampsim/pedals/PedalNodeTypes.h"

#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quarn::ampsim
{
namespace
{
constexpr double rate = 96000.0;

// The order matters: one test compares this list with the catalogue index by index, so a new block
// type has to be added at the same position in both. The final test also takes its blocks from
// here.
const char* const allTypes[] = { "input", "opamp", "diodes", "transistor", "tone", "filter", "envelope-filter", "compressor",
                                 "gate", "modulated-delay", "tremolo", "phaser", "delay", "reverb", "blend", "output" };

PedalProgram levelProgram (double levelDb)
{
    PedalProgram p;
    p.blocks.push_back ({ "output", { { "levelDb", levelDb } } });
    return p;
}

/** The gain a program applies to a constant block of ones. */
float gainOf (PedalEngine& engine)
{
    // The buffer is processed in place, and with ones as input the last sample is the gain itself:
    // -20 dB reads 0.1.
    std::vector<float> ones (32, 1.0f);
    engine.process (ones);
    return ones.back();
}

TEST (PedalEngine, EmptyProgramAndUnknownBlocksPassTheBuffer)
{
    PedalEngine engine;
    EXPECT_EQ (engine.program().colour, 0xff4f8cffu);
    EXPECT_EQ (engine.program().templateId, "pedal-template/standard");
    // A block index of -1 marks a knob that is bound to nothing, here because no program has been
    // loaded.
    EXPECT_EQ (engine.knobBinding (0).block, -1);

    auto noise = test::fullScaleNoise (300);
    const auto original = noise;
    engine.process (noise); // never loaded
    EXPECT_EQ (noise, original);

    PedalProgram p;
    p.blocks.push_back ({ "fuzz-box", {} });
    p.blocks.push_back ({ "Output", {} });
    // Type names match by exact case, so "Output" is as unknown as "fuzz-box". Neither becomes a
    // live block, and a program left with none passes the samples through unchanged.
    engine.load (rate, 64, p);
    EXPECT_EQ (engine.blockCount(), 0);
    engine.process (noise);
    EXPECT_EQ (noise, original);
}

TEST (PedalEngine, CreatesEveryCatalogueTypeAndNothingElse)
{
    for (const auto* type : allTypes)
        EXPECT_NE (createBlock (type), nullptr) << type;
    for (const char* other : { "", "Input", "input ", "mixer", "node-icon/fx/opamp" })
        EXPECT_EQ (createBlock (other), nullptr) << other;
    ASSERT_EQ (pedalNodeTypes().size(), std::size (allTypes));
    for (std::size_t i = 0; i < std::size (allTypes); ++i)
        EXPECT_EQ (pedalNodeTypes()[i].type, allTypes[i]);
}

TEST (PedalKnob, ValueAtMapsPositionsLinearOrLogarithmic)
{
    struct Case { double min, max; bool log; double position, expected; };
    // The logarithmic row follows min * (max / min) ^ position: 20 * 100 ^ 0.5 = 200. Positions
    // outside 0 to 1 are clamped and NaN counts as 0. A minimum of zero or less has no such ratio,
    // so -10 to 10 at 0.75 falls back to -10 + 20 * 0.75 = 5.
    const Case cases[] = {
        { -30, 12, false, 0.0, -30 }, { -30, 12, false, 0.5, -9 }, { -30, 12, false, 1.0, 12 },
        { -30, 12, false, -2.0, -30 }, { -30, 12, false, 7.0, 12 }, { -30, 12, false, std::nan (""), -30 },
        { 20, 2000, true, 0.5, 200 }, { 20, 2000, true, 1.5, 2000 }, { 20, 2000, true, -1.0, 20 },
        { 0, 10, true, 0.25, 2.5 }, { -10, 10, true, 0.75, 5 }, // no positive minimum: linear
    };
    for (const auto& c : cases)
    {
        PedalKnob k;
        k.minValue = c.min;
        k.maxValue = c.max;
        k.logarithmic = c.log;
        EXPECT_NEAR (k.valueAt (c.position), c.expected, 1.0e-9) << c.min << " " << c.max << " " << c.position;
    }
}

TEST (PedalEngine, KnobsReachTheirBlockOnlyWhenMoved)
{
    auto p = levelProgram (0.0);
    p.knobs.push_back ({ "Level", 0, "levelDb", -20.0, 0.0, false, 1.0 });
    PedalEngine engine;
    engine.load (rate, 64, p);
    ASSERT_EQ (engine.knobBinding (0).block, 0);
    ASSERT_EQ (engine.knobBinding (0).parameter, 0);
    EXPECT_NEAR (gainOf (engine), 1.0f, 1.0e-6f);

    engine.setKnob (0, 0.5f); // -10 dB
    EXPECT_NEAR (gainOf (engine), std::pow (10.0f, -0.5f), 1.0e-6f);

    // The same position again costs nothing and does not overwrite the slot.
    engine.block (0)->setParameter (0, -6.0);
    // The block now holds -6 dB, written behind the knob's back. If the unchanged position were
    // applied again, the gain would return to 0.316 instead of staying at 0.501.
    engine.setKnob (0, 0.5f);
    EXPECT_NEAR (gainOf (engine), std::pow (10.0f, -0.3f), 1.0e-6f);

    // After a reload the first call applies even the old position.
    engine.load (rate, 64, p);
    // Reloading drops both the direct write and the knob's -10 dB and returns to the program's 0
    // dB. The remembered position must be forgotten as well, or the next call with 0.5 would be
    // skipped as unchanged.
    EXPECT_NEAR (gainOf (engine), 1.0f, 1.0e-6f);
    engine.setKnob (0, 0.5f);
    EXPECT_NEAR (gainOf (engine), std::pow (10.0f, -0.5f), 1.0e-6f);

    // Knob numbers beyond the program's knobs or beyond six change nothing.
    for (int k : { -1, 1, 5, 6, 100 })
        engine.setKnob (k, 0.0f);
    EXPECT_NEAR (gainOf (engine), std::pow (10.0f, -0.5f), 1.0e-6f);
}

TEST (PedalEngine, KnobsThatFindNoBlockStayUnboundAndOthersKeepTheirBlock)
{
    PedalProgram p;
    // The unknown first block shifts the numbering: block 1 of the program becomes live block 0.
    // Knobs name program blocks, so binding has to translate the index, and knob D would miss its
    // target without that step.
    p.blocks.push_back ({ "no-such-block", {} });
    p.blocks.push_back ({ "output", { { "levelDb", 0.0 } } });
    p.knobs.push_back ({ "A", 0, "levelDb", -20, 0, false, 0 });  // unrecognised block
    p.knobs.push_back ({ "B", 1, "nothing", -20, 0, false, 0 });  // unknown parameter
    p.knobs.push_back ({ "C", 7, "levelDb", -20, 0, false, 0 });  // no such block
    p.knobs.push_back ({ "D", 1, "levelDb", -20, 0, false, 0 });
    for (int i = 0; i < 4; ++i)
        p.knobs.push_back ({ "E", 1, "levelDb", -20, 0, false, 0 }); // seventh and eighth are never bound

    PedalEngine engine;
    engine.load (rate, 64, p);
    ASSERT_EQ (engine.blockCount(), 1);
    for (int k : { 0, 1, 2 })
        EXPECT_EQ (engine.knobBinding (k).block, -1) << k;
    EXPECT_EQ (engine.knobBinding (3).block, 0); // the live block of program block 1

    for (int k : { 0, 1, 2 })
        engine.setKnob (k, 0.0f);
    // Knob D has a stored position of 0, which stands for -20 dB, yet the gain is still 1. Loading
    // therefore plays the program's values and leaves stored positions alone until setKnob is
    // called.
    EXPECT_NEAR (gainOf (engine), 1.0f, 1.0e-6f);
    engine.setKnob (3, 0.0f);
    EXPECT_NEAR (gainOf (engine), 0.1f, 1.0e-6f);
}

TEST (PedalEngine, LongBuffersRunWholeInPiecesWithTheirOwnDrySamples)
{
    // +12 dB then a blend of 0: the pedal's own input must come back for every
    // sample, including those beyond the prepared block.
    PedalProgram p;
    p.blocks.push_back ({ "output", { { "levelDb", 12.0 } } });
    p.blocks.push_back ({ "blend", { { "mix", 0.0 } } });
    PedalEngine engine;
    engine.load (rate, 64, p);
    // With blocks of 64 the 200 samples run as three full pieces and one of 8. Each piece needs
    // its own stretch of dry input, since reusing the first would show from sample 64 on.
    auto noise = test::fullScaleNoise (200);
    const auto original = noise;
    engine.process (noise);
    EXPECT_EQ (noise, original);

    p.blocks[1].values["mix"] = 1.0;
    engine.load (rate, 64, p);
    // The buffer still equals the original because the pass with mix 0 gave it back unchanged, so
    // it can serve as input again. With mix 1 the +12 dB remain, a factor of 3.98.
    engine.process (noise);
    const float gain = std::pow (10.0f, 0.6f);
    for (std::size_t i = 0; i < noise.size(); ++i)
        ASSERT_FLOAT_EQ (noise[i], original[i] * gain) << i;
}

TEST (PedalEngine, MissingValuesReadZeroWithinTheirRange)
{
    // No "levelDb": 0 dB. An op-amp without values gets no rail of 0 V but the
    // lowest rail the catalogue allows, so it stays finite.
    PedalProgram p;
    p.blocks.push_back ({ "output", {} });
    PedalEngine engine;
    engine.load (rate, 64, p);
    EXPECT_NEAR (gainOf (engine), 1.0f, 1.0e-6f);

    p.blocks = { { "opamp", {} } };
    engine.load (rate, 64, p);
    std::vector<float> loud (64, 5.0f);
    engine.process (loud);
    // A result of -1 means that no bad sample was found. The limit of 2.0 below is the lowest
    // rail, which the missing value of 0 is raised to.
    EXPECT_EQ (test::firstUncleanSample (loud), -1);
    EXPECT_LE (std::abs (loud.back()), 2.0f);
}

TEST (PedalEngine, ValuesAreHeldWithinTheCatalogueRange)
{
    // Each out-of-range value plays exactly like the end of its range.
    struct Case { const char* type; const char* id; double wild, end; };
    // Selector values such as mode and stages are limited like the others, so 9 plays as the last
    // choice, 2. An infinite level also ends at the maximum of 12 dB.
    const Case cases[] = {
        { "opamp", "gainDb", 1.0e6, 60.0 }, { "opamp", "railVolts", 0.0, 2.0 }, { "opamp", "railVolts", -5.0, 2.0 },
        { "diodes", "driveDb", 1.0e6, 40.0 }, { "transistor", "gainDb", -1.0e6, 0.0 }, { "transistor", "bias", 5.0, 0.9 },
        { "filter", "resonance", 10.0, 0.95 }, { "filter", "mode", 9.0, 2.0 }, { "filter", "mode", -4.0, 0.0 },
        { "phaser", "stages", 17.0, 2.0 }, { "delay", "feedback", 3.0, 0.95 }, { "delay", "timeMs", 1.0e9, 1500.0 },
        { "modulated-delay", "feedback", -7.0, -0.9 }, { "output", "levelDb", -1000.0, -30.0 },
        { "output", "levelDb", std::numeric_limits<double>::infinity(), 12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + c.id + " " + juce::String (c.wild));
        std::vector<float> outputs[2];
        // Each pass builds its own engine, so neither inherits filter or delay state from the
        // other and the outputs can be compared exactly.
        for (int k = 0; k < 2; ++k)
        {
            PedalProgram p;
            p.blocks.push_back ({ c.type, { { c.id, k == 0 ? c.wild : c.end } } });
            PedalEngine engine;
            engine.load (rate, 128, p);
            outputs[k] = test::fullScaleNoise (4096);
            engine.process (outputs[k]);
        }
        EXPECT_EQ (outputs[0], outputs[1]);
    }

    // NaN takes the catalogue default.
    std::vector<float> outputs[2];
    // NaN has no order, so clamping cannot bring it into range and the default of 3000 Hz stands
    // in. This differs from a missing value, which reads as zero and is then limited.
    for (int k = 0; k < 2; ++k)
    {
        PedalProgram p;
        p.blocks.push_back ({ "tone", { { "cutoffHz", k == 0 ? std::nan ("") : 3000.0 } } });
        PedalEngine engine;
        engine.load (rate, 128, p);
        outputs[k] = test::fullScaleNoise (2048);
        engine.process (outputs[k]);
    }
    EXPECT_EQ (outputs[0], outputs[1]);
}

/** Slot values from a catalogue entry: all defaults, all at the wild ends, or NaN. */
std::map<juce::String, double> slotValues (const char* type, int pattern)
{
    std::map<juce::String, double> values;
    // The lookup result is used without a null check, so the type must be in the catalogue, as the
    // names in allTypes are.
    const auto* entry = plugins::graph::findNodeInfo (pedalNodeTypes(), type);
    for (const auto& p : entry->parameters)
    {
        switch (pattern)
        {
            case 0: values[p.id] = p.defaultValue; break;
            case 1: values[p.id] = 1.0e6; break;
            case 2: values[p.id] = -1.0e6; break;
            case 3: values[p.id] = std::nan (""); break;
            case 4: values[p.id] = p.maximum; break;
            default: values[p.id] = p.minimum; break;
        }
    }
    return values;
}

TEST (PedalBlocks, EverySignalAndSettingGivesCleanOutputWithoutAllocating)
{
    constexpr int block = 128;
    for (const auto* type : allTypes)
    {
        for (int pattern = 0; pattern < 6; ++pattern)
        {
            PedalProgram p;
            p.blocks.push_back ({ type, slotValues (type, pattern) });
            const auto& first = plugins::graph::findNodeInfo (pedalNodeTypes(), type)->parameters[0];
            // The knob spans the catalogue range of the first parameter, so its middle position is
            // a valid setting for every type.
            p.knobs.push_back ({ "k", 0, first.id, first.minimum, first.maximum, first.logarithmic, 0 });
            PedalEngine engine;
            engine.load (rate, block, p);

            // Silence, one second of noise, an impulse with its tail and a constant level follow
            // one another through the same engine.
            const std::vector<float> signals[] = { std::vector<float> (8 * block, 0.0f), test::fullScaleNoise (96000),
                                                   test::fullScaleImpulse (8 * block), std::vector<float> (4 * block, 1.0f) };
            for (std::size_t s = 0; s < std::size (signals); ++s)
            {
                auto buffer = signals[s];
                std::size_t allocations = 0;
                {
                    // Counting begins after the buffer has been copied, since that copy allocates.
                    // Knob moves, processing and the reset all fall inside the scope.
                    test::AllocationScope scope;
                    for (std::size_t offset = 0; offset < buffer.size(); offset += block)
                    {
                        // The first call replaces the pattern's value of the first parameter with
                        // the knob's middle position; the repeats in later blocks keep the same
                        // position. The pattern itself is heard through the remaining parameters.
                        engine.setKnob (0, 0.5f);
                        engine.process (std::span<float> (buffer).subspan (offset, std::min<std::size_t> (block, buffer.size() - offset)));
                    }
                    // Clears what this signal left in the blocks so that the next one starts
                    // fresh, and puts the reset itself under the allocation count.
                    engine.reset();
                    // The count is read before the expectations run, because building a failure
                    // message may allocate.
                    allocations = scope.allocations();
                }
                EXPECT_EQ (allocations, 0u) << type << " pattern " << pattern << " signal " << s;
                const auto bad = test::firstUncleanSample (buffer);
                EXPECT_EQ (bad, -1) << type << " pattern " << pattern << " signal " << s << " value " << (bad >= 0 ? buffer[(std::size_t) bad] : 0.0f);
            }
        }
    }
}

} // namespace
} // namespace quarn::ampsim
