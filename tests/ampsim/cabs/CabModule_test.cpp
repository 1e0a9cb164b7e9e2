/*
 * Drives a CabModule through small rigs and checks what it plays against values worked out in the
 * tests or against a second rig. Two paths run through the tests: setting files or parameters
 * leads to a render, and the rendered responses are then taken up in process(), after which
 * impulses, noise or tones measure the output. In offline mode prepare() finishes the render
 * itself, while a live rig has to wait for the render and then process a stereo block before the
 * new set plays. Generation numbers tell the requested, completed and installed sets apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <sys/stat.h>

#include "ampsim/cabs/CabModule.h"
#include "ampsim/cabs/CabTestRig.h"
#include "plugins/Format.h"
#include "support/AllocationCounter.h"
#include "support/BandLevels.h"
#include "support/SignalChecks.h"
#include "support/TestEnvironment.h"

namespace quarn::ampsim
{
namespace
{
using test::CabTestRig;
using test::writeResponseFile;

// Sums the samples against one complex exponential, so the frequency need not fall on the grid of
// a transform. The sum is not scaled by the length: a lone 1.0 at index 0 gives 1 at any
// frequency, and callers compare levels by dividing two results.
double magnitudeAt (const std::vector<float>& x, double frequency, double rate)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += (double) x[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    return std::abs (sum);
}

// Walks the length of the first vector, so the second must be at least as long. Two empty vectors
// give 0, which is why tests also assert that a signal is loud enough before they trust a small
// difference.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

// Largest absolute sample, 0 for an empty vector. It sets the scale for relative tolerances and
// guards against comparisons that would pass on silence.
float peak (const std::vector<float>& a)
{
    float p = 0.0f;
    for (auto x : a)
        p = std::max (p, std::abs (x));
    return p;
}

/** A rig whose two microphones play known file responses, prepared offline so the
    responses are in place at once. */
struct FileRig : CabTestRig
{
    // The order matters: both files and the offline mode are set before prepare(), which then
    // renders from those files before it returns. The checks are EXPECT because the fatal ASSERT
    // macros return from the function and cannot be used in a constructor.
    FileRig (std::vector<float> first, std::vector<float> second, double rate = 48000.0)
    {
        EXPECT_TRUE (cab.setImpulseResponseFile (0, writeResponseFile (folder.child ("one.wav"), { first })).ok);
        EXPECT_TRUE (cab.setImpulseResponseFile (1, writeResponseFile (folder.child ("two.wav"), { second })).ok);
        cab.setNonRealtime (true);
        cab.prepare (rate, 64);
    }

    // The files have to outlast the constructor, since a later prepare() renders from them again
    // and plays the built-in recipe if one is gone.
    test::TemporaryFolder folder;
};

// Instances 0 and -1 share the plain "cab" prefix, while instance 1 becomes "cab2", so two
// cabinets in one host keep separate parameters and state.
TEST (CabModule, IdentityParametersAndFileProperties)
{
    struct Case
    {
        int instance;
        const char* id;
        const char* name;
    };
    for (const auto& c : { Case { 0, "cab", "Cab" }, Case { -1, "cab", "Cab" }, Case { 1, "cab2", "Cab B" } })
    {
        CabTestRig rig (c.instance);
        const auto& info = rig.cab.info();
        EXPECT_EQ (info.id, c.id);
        EXPECT_EQ (info.type, "cab");
        EXPECT_EQ (info.name, c.name);
        EXPECT_EQ (info.kind, ModuleInfo::cabinet);
        EXPECT_FALSE (info.stereo);

        auto& params = rig.host.parameters();
        const juce::String id (c.id);
        auto* mic2Type = dynamic_cast<juce::AudioParameterChoice*> (params.getParameter (id + ".mic2Type"));
        ASSERT_NE (mic2Type, nullptr);
        // The second microphone defaults to the third model, index 2, or to the last one when
        // fewer are loaded. With two models the expected index is 1.
        EXPECT_EQ (mic2Type->getIndex(), std::min ((int) rig.cab.microphones().size() - 1, 2));
        EXPECT_EQ (mic2Type->getName (100), "Mic 2");
        EXPECT_EQ (params.getParameter (id + ".mic1Axis")->getName (100), "Mic 1 axis");
        EXPECT_NEAR (rig.host.raw (id + ".mic1Axis"), 0.2f, 1e-6f);
        EXPECT_FLOAT_EQ (rig.host.raw (id + ".mic2Distance"), 20.0f);
        EXPECT_FLOAT_EQ (rig.host.raw (id + ".highCut"), 12000.0f);
        EXPECT_FLOAT_EQ (rig.host.raw (id + ".roomMix"), 25.0f);
        auto* speaker = dynamic_cast<juce::AudioParameterChoice*> (params.getParameter (id + ".speaker"));
        EXPECT_EQ (speaker->choices[0], "As built");
        // Choice 0 is "As built", so the list is one longer than the speaker models and a named
        // choice k stands for speaker k - 1.
        EXPECT_EQ (speaker->choices.size(), (int) rig.cab.speakers().size() + 1);

        test::TemporaryFolder folder;
        const auto file = writeResponseFile (folder.child ("DI-Cab.wav"), { { 1.0f, 0.5f } });
        ASSERT_TRUE (rig.cab.setImpulseResponseFile (1, file).ok);
        // Microphones are counted from 0 in calls but from 1 in the state, so index 1 is stored
        // under irFile2. The state holds the full path, needed to find the file again, while the
        // accessor gives just the file name.
        EXPECT_EQ (params.state.getProperty (id + ".irFile2").toString(), file.getFullPathName());
        EXPECT_EQ (rig.cab.impulseResponseFile (1), "DI-Cab.wav");
        EXPECT_EQ (rig.cab.impulseResponseFile (0), "");
    }
}

// A file is checked when it is chosen, and a refusal must leave the earlier choice in force. The
// cases cover a path with no file, a folder, readable text that is not audio, a pipe and a file
// over the size limit.
TEST (CabModule, UserFilesAreCheckedBeforeTheyAreKept)
{
    test::TemporaryFolder folder;
    const auto good = writeResponseFile (folder.child ("good.wav"), { { 1.0f } });
    const auto text = folder.child ("notes.wav");
    text.replaceWithText ("not audio at all");
    const auto missing = folder.child ("gone.wav");
    const auto pipe = folder.child ("pipe.wav");
    // Opening a pipe for reading blocks until something opens it for writing. The type therefore
    // has to be checked before the file is opened, and the .wav ending makes sure that the name
    // alone does not reveal it.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.child ("huge.wav");
    huge.create();
    // Sets the length to one byte over the limit without writing the contents, which puts the case
    // right at the boundary.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) CabModule::maximumFileBytes + 1);

    struct Case
    {
        const char* name;
        juce::File file;
        int code;
        juce::String message;
    };
    const Case cases[] = {
        { "missing", missing, notFound, "File not found: " + missing.getFullPathName() },
        { "folder", folder.file(), notFound, "File not found: " + folder.file().getFullPathName() },
        { "text", text, notPossible, "Unreadable audio format: notes.wav" },
        { "pipe", pipe, notPossible, "Not a regular file: pipe.wav" },
        { "huge", huge, notPossible, "Impulse response file larger than 64 MB: huge.wav" },
    };

    CabTestRig rig;
    // A good file goes in first, so that each refusal has an earlier choice it could wrongly
    // replace.
    ASSERT_TRUE (rig.cab.setImpulseResponseFile (0, good).ok);
    for (const auto& c : cases)
    {
        const auto result = rig.cab.setImpulseResponseFile (0, c.file);
        // Fatal, because the error is read from the result just below and there is none after a
        // success.
        ASSERT_FALSE (result.ok) << c.name;
        EXPECT_EQ (result.code(), c.code) << c.name;
        EXPECT_EQ (messageText (result.error()), c.message) << c.name;
        // Nothing changes, and the refusal is shown in the status line.
        EXPECT_EQ (rig.cab.impulseResponseFile (0), "good.wav") << c.name;
        EXPECT_EQ (rig.cab.statusText(), c.message) << c.name;
    }

    // An empty File is a valid request that clears the choice. It also removes the last refusal
    // from the status line, which goes back to the text about the render.
    ASSERT_TRUE (rig.cab.setImpulseResponseFile (0, {}).ok);
    EXPECT_EQ (rig.host.parameters().state.getProperty ("cab.irFile1").toString(), "");
    EXPECT_EQ (rig.cab.statusText(), rig.cab.renderStatusText());

    // Without a host there is no state to hold the path, so even a good file is refused and the
    // module keeps no name for it.
    CabModule loose (0);
    const auto unattached = loose.setImpulseResponseFile (0, good);
    ASSERT_FALSE (unattached.ok);
    EXPECT_EQ (unattached.code(), invalidInput);
    EXPECT_EQ (unattached.message(), "Module not connected");
    EXPECT_EQ (loose.impulseResponseFile (0), "");
}

// With m = mix / 100 and w = width / 100, the left side is (1 - m) of microphone 1 plus m(1 - w)
// of microphone 2, and the right side is (1 - m)(1 - w) of microphone 1 plus m of microphone 2.
// For mix 30 and width 50 that gives 0.7, 0.15, 0.35 and 0.3. The phase switch negates both
// microphone 2 terms.
TEST (CabModule, MixMatrixOfBalanceWidthAndPolarity)
{
    // The two responses differ in shape, not just in level, so that a gain applied to the wrong
    // microphone shows up in the sample comparison.
    FileRig rig ({ 1.0f }, { 0.6f, 0.8f, -0.3f });
    rig.set ("room", 0);
    rig.set ("mix", 0);
    rig.set ("width", 100);
    const auto first = rig.impulseResponse (512).first; // microphone 1 alone, left
    rig.set ("mix", 100);
    const auto second = rig.impulseResponse (512).second; // microphone 2 alone, right
    // If either signal were silent or both were alike, the matrix comparison below could pass with
    // wrong gains.
    ASSERT_GT (peak (first), 0.01f);
    ASSERT_GT (largestDifference (first, second), 0.01f);

    struct Case
    {
        float mix, width;
        bool phase;
        float left1, left2, right1, right2;
    };
    const Case cases[] = {
        { 30, 50, false, 0.7f, 0.15f, 0.35f, 0.3f }, // defaults
        { 30, 100, false, 0.7f, 0.0f, 0.0f, 0.3f },  // full width: one microphone per side
        { 30, 0, false, 0.7f, 0.3f, 0.7f, 0.3f },    // no width: both sides the same
        { 0, 50, false, 1.0f, 0.0f, 0.5f, 0.0f },    // microphone 2 silent
        { 100, 50, false, 0.0f, 0.5f, 0.0f, 1.0f },  // microphone 1 silent
        { 30, 50, true, 0.7f, -0.15f, 0.35f, -0.3f },
    };
    // No prepare() is called between the cases: balance, width and polarity must act on responses
    // that are already in place.
    for (const auto& c : cases)
    {
        rig.set ("mix", c.mix);
        rig.set ("width", c.width);
        rig.set ("phase", c.phase ? 1.0f : 0.0f);
        const auto [left, right] = rig.impulseResponse (512);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_NEAR (left[i], c.left1 * first[i] + c.left2 * second[i], 2e-6f) << c.mix << " " << c.width << " " << i;
            ASSERT_NEAR (right[i], c.right1 * first[i] + c.right2 * second[i], 2e-6f) << c.mix << " " << c.width << " " << i;
        }
    }
}

// At mix 50 and width 0 each side is half of one microphone plus half of the other, so equal
// responses with one negated sum to zero. Any difference in delay or level between the two paths
// would leave a remainder.
TEST (CabModule, SameResponseInOppositePolarityCancels)
{
    FileRig rig ({ 0.9f, -0.2f, 0.1f }, { 0.9f, -0.2f, 0.1f });
    rig.set ("mix", 50);
    rig.set ("width", 0);
    rig.set ("phase", 1);
    rig.set ("room", 0);
    const auto [left, right] = rig.impulseResponse (1024);
    EXPECT_LT (peak (left), 1e-7f);
    EXPECT_LT (peak (right), 1e-7f);
    // The same setup without the inversion must sound, which shows that the silence came from
    // cancellation and not from a rig that plays nothing.
    rig.set ("phase", 0);
    EXPECT_GT (peak (rig.impulseResponse (1024).first), 0.01f);
}

TEST (CabModule, RoomPairAddsAtItsLevelAndOnlyWhenChosen)
{
    FileRig rig ({ 1.0f }, { 0.5f, 0.5f });
    rig.set ("room", 1);
    // The rig was prepared by its constructor before the room was chosen, so it is prepared again,
    // still offline, to have the room pair ready at once.
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.roomPairReady());
    const int n = 4096;
    rig.set ("roomMix", 0);
    const auto dry = rig.impulseResponse (n);
    rig.set ("roomMix", 25);
    const auto quarter = rig.impulseResponse (n);
    rig.set ("roomMix", 100);
    const auto full = rig.impulseResponse (n);

    float roomPeak = 0.0f, sideDifference = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto k = (std::size_t) i;
        // Subtracting the dry output leaves the room part alone. At 25 it must be a quarter of
        // what it is at 100, sample by sample, so the level is linear and does not turn the close
        // microphones down.
        ASSERT_NEAR (quarter.first[k] - dry.first[k], 0.25f * (full.first[k] - dry.first[k]), 1e-5f) << i;
        ASSERT_NEAR (quarter.second[k] - dry.second[k], 0.25f * (full.second[k] - dry.second[k]), 1e-5f) << i;
        roomPeak = std::max (roomPeak, std::abs (full.first[k] - dry.first[k]));
        sideDifference = std::max (sideDifference, std::abs ((full.first[k] - dry.first[k]) - (full.second[k] - dry.second[k])));
    }
    EXPECT_GT (roomPeak, 1e-4f);
    EXPECT_GT (sideDifference, 1e-5f); // a stereo pair, not one response twice

    // "No room" at full room level adds nothing.
    rig.set ("room", 0);
    // roomMix is still at 100 here, so silence from the room can come only from the missing pair
    // and not from its level.
    rig.cab.prepare (48000.0, 64);
    EXPECT_FALSE (rig.cab.roomPairReady());
    EXPECT_LT (largestDifference (rig.impulseResponse (n).first, dry.first), 1e-7f);
}

// The second rig starts at the new distance and supplies the target. The first one is changed
// while it plays and has to end on the same output, with the render done outside the counted
// section.
TEST (CabModule, RoomPairChangesOverWithoutAllocatingAndEndsOnTheNewPair)
{
    FileRig changed ({ 1.0f }, { 0.5f, 0.5f }), reference ({ 1.0f }, { 0.5f, 0.5f });
    for (auto* rig : { &changed, &reference })
    {
        rig->set ("room", 1);
        rig->set ("roomMix", 100);
    }
    reference.set ("roomDistance", 1.0f);
    changed.cab.prepare (48000.0, 64);
    reference.cab.prepare (48000.0, 64);
    const int n = 4096;
    const auto target = reference.impulseResponse (n);
    // Makes sure that the old distance sounds different from the target; otherwise a change-over
    // that never happened would pass.
    ASSERT_GT (largestDifference (changed.impulseResponse (n).first, target.first), 1e-4f);

    changed.set ("roomDistance", 1.0f);
    ASSERT_TRUE (changed.cab.waitForRender (20000));
    // Taking the new pair and the 50 ms change-over from the old one, in blocks.
    const auto noise = test::fullScaleNoise (64);
    // The buffer is built before the counting starts, as its own allocation would otherwise be
    // blamed on process().
    juce::AudioBuffer<float> buffer (2, 64);
    juce::dsp::AudioBlock<float> block (buffer);
    std::size_t allocations = 0, frees = 0;
    {
        test::AllocationScope scope;
        // 48 blocks of 64 are 3072 samples, 64 ms at 48 kHz. The 50 ms change-over takes 2400
        // samples, or 37.5 blocks, so it ends inside the counted section and its last step is
        // covered too.
        for (int i = 0; i < 48; ++i)
        {
            buffer.copyFrom (0, 0, noise.data(), 64);
            changed.cab.process (block);
        }
        allocations = scope.allocations();
        frees = scope.deallocations();
    }
    EXPECT_EQ (allocations, 0u);
    // Freeing counts as well: the audio thread has to set the replaced pair aside and leave its
    // release to messageThreadUpdate().
    EXPECT_EQ (frees, 0u);
    EXPECT_EQ (changed.cab.installedGeneration(), changed.cab.requestedGeneration());
    changed.cab.messageThreadUpdate(); // frees the old pair

    const auto after = changed.impulseResponse (n);
    EXPECT_LT (largestDifference (after.first, target.first), 1e-6f);
    EXPECT_LT (largestDifference (after.second, target.second), 1e-6f);
}

// Responses longer than the convolution's head partitions, played from files:
// each side is the direct convolution of its file's (normalised) response with
// the cut filters, which a unit response measures.
TEST (CabModule, CloseMicrophonesPlayTheDirectConvolutionOfTheirResponses)
{
    // A fixed seed gives the same responses in every run, so a failure can be repeated.
    juce::Random random (5);
    auto decayingNoise = [&] (int length)
    {
        std::vector<float> r ((std::size_t) length);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(double) i / 900.0);
        r.front() = 0.4f; // nothing to trim at either end
        r.back() = 0.01f;
        return r;
    };
    const auto first = decayingNoise (3000), second = decayingNoise (1500);
    constexpr int n = 8192;

    // At mix 0 and width 100 the left side is microphone 1 alone at full level. With a single 1.0
    // as its response, what comes out is the effect of the cut filters.
    FileRig unit ({ 1.0f }, { 1.0f });
    unit.set ("mix", 0);
    unit.set ("width", 100);
    const auto filters = unit.impulseResponse (n).first; // the cuts at the level of a unit file

    // 64 is the prepared block size. 37 is smaller and shares no factor with it, so the block
    // borders keep shifting against the 64-sample grid and samples have to be carried over
    // correctly.
    for (int block : { 64, 37 })
    {
        FileRig rig (first, second);
        // Half of microphone 1 goes to the left and half of microphone 2 to the right, which is
        // where the 0.5 in the gain below comes from. With full width neither side hears the
        // other's response.
        rig.set ("mix", 50);
        rig.set ("width", 100);
        const auto [left, right] = rig.impulseResponse (n, block);
        const std::pair<const std::vector<float>*, const std::vector<float>*> sides[] = { { &first, &left },
                                                                                        { &second, &right } };
        for (const auto& [response, played] : sides)
        {
            double energy = 0.0;
            for (auto x : *response)
                energy += (double) x * x;
            // A file's response is normalised to the energy of the unit file's.
            const double gain = 0.5 / std::sqrt (energy);
            float worst = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                double sum = 0.0;
                // Stopping at k = i keeps the filter index i - k from going negative, and the
                // second limit ends the sum with the response.
                for (int k = 0; k <= i && k < (int) response->size(); ++k)
                    sum += (double) (*response)[(std::size_t) k] * filters[(std::size_t) (i - k)];
                worst = std::max (worst, std::abs ((float) (gain * sum) - (*played)[(std::size_t) i]));
            }
            // The tolerance below is relative to this peak, so the peak itself has to be well
            // above silence.
            EXPECT_GT (peak (*played), 1e-3f);
            EXPECT_LT (worst, 1e-4f * peak (*played)) << block;
        }
    }
}

// Moving a microphone while playing: the output fades linearly over 50 ms from
// the old engine to the new one (which starts from silence), without a jump and
// without allocating, then plays the new responses alone.
TEST (CabModule, CloseMicrophoneChangeFadesWithoutAClickOrAllocation)
{
    // The change comes after 6400 of 19200 samples, so there is settled sound before it and plenty
    // left once the fade has ended.
    constexpr int block = 64, changeAt = 100 * block, total = 300 * block;
    // No files are set, so the responses are rendered from the microphone positions and a new
    // distance calls for a new render.
    auto makeRig = [] (float mic2Distance)
    {
        auto rig = std::make_unique<CabTestRig>();
        rig->set ("lowCut", 20.0f);
        rig->set ("highCut", 20000.0f);
        rig->set ("mic2Distance", mic2Distance);
        rig->cab.setNonRealtime (true);
        rig->cab.prepare (48000.0, block);
        return rig;
    };
    auto changed = makeRig (20.0f), before = makeRig (20.0f), after = makeRig (45.0f);
    auto input = test::fullScaleNoise ((std::size_t) total, 3);
    for (auto& x : input)
        x *= 0.25f;
    juce::AudioBuffer<float> buffer (2, block);
    juce::dsp::AudioBlock<float> b (buffer);
    // Silent blocks are still processed, so the rig's time runs on while its memory stays empty.
    // The output is appended, which lets the changed rig be played in two calls that continue one
    // signal.
    auto play = [&] (CabTestRig& rig, int from, int to, bool silentBefore, std::vector<float>& out)
    {
        for (int start = from; start < to; start += block)
        {
            buffer.clear();
            if (! silentBefore || start >= changeAt)
                buffer.copyFrom (0, 0, input.data() + start, block);
            rig.cab.process (b);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
    };
    std::vector<float> oldOut, newOut, out;
    // Space for the whole output is taken now because play() appends to it inside the counted
    // section, where a growing vector would show up as an allocation.
    out.reserve ((std::size_t) total);
    play (*before, 0, total, false, oldOut);
    play (*after, 0, total, true, newOut); // the new engine starts empty at the change

    play (*changed, 0, changeAt, false, out);
    changed->set ("mic2Distance", 45.0f);
    // The new engine has to be ready before the next block: the expected fade starts exactly at
    // changeAt, and the render's own allocations must fall outside the count.
    ASSERT_TRUE (changed->cab.waitForRender (20000));
    std::size_t allocations = 0, frees = 0;
    {
        test::AllocationScope scope;
        play (*changed, changeAt, total, false, out);
        allocations = scope.allocations();
        frees = scope.deallocations();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    changed->cab.messageThreadUpdate(); // frees the old engine

    // 50 ms at 48 kHz.
    const int fade = 2400;
    float apart = 0.0f, beforeError = 0.0f, fadeError = 0.0f, afterError = 0.0f;
    for (int i = 0; i < total; ++i)
    {
        const auto k = (std::size_t) i;
        // Weight of the old engine: 1 at changeAt, 0.5 after 1200 samples and 0 from 2400 on,
        // where max() stops it going negative.
        const float w = i < changeAt ? 1.0f : std::max (0.0f, (float) (changeAt + fade - i) / (float) fade);
        const float expected = w * oldOut[k] + (1.0f - w) * newOut[k];
        const float error = std::abs (out[k] - expected);
        if (i >= changeAt)
            apart = std::max (apart, std::abs (oldOut[k] - newOut[k]));
        // Files the error under the stretch the sample belongs to, as each stretch has its own
        // tolerance.
        float& worst = i < changeAt ? beforeError : i < changeAt + fade ? fadeError : afterError;
        worst = std::max (worst, error);
    }
    // The two limits below scale with this distance. If the engines sounded almost alike, a jump
    // between them could not be told from a fade.
    ASSERT_GT (apart, 0.01f);
    // Exact equality holds because both rigs have had the same settings, input and block sizes up
    // to the change.
    EXPECT_EQ (beforeError, 0.0f);
    EXPECT_LT (fadeError, 0.01f * apart);  // a jump would be of the order of `apart`
    EXPECT_LT (afterError, 0.002f * apart); // only the cut filters' memory of the fade
}

// Measures the level at the cut against a frequency well inside the passband, so the overall gain
// drops out. Half the power is 10 log10(0.5) = -3.01 dB. In the last case 0.45 * 44100 = 19845 Hz,
// so the requested 20000 Hz is held at that frequency.
TEST (CabModule, CutFiltersAreThreeDecibelsDownAtTheirFrequencies)
{
    struct Case
    {
        float lowCut, highCut;
        double rate, probe, passband;
    };
    const Case cases[] = {
        { 100, 20000, 48000, 100, 2000 },
        { 400, 20000, 48000, 400, 3000 },
        { 60, 12000, 48000, 12000, 1000 },
        { 20, 2000, 48000, 2000, 300 },
        { 20, 20000, 44100, 19845, 1000 }, // the high cut stays below 0.45 of the rate
    };
    for (const auto& c : cases)
    {
        FileRig rig ({ 1.0f }, { 1.0f }, c.rate);
        rig.set ("room", 0);
        rig.set ("mix", 0);
        rig.set ("width", 100);
        rig.set ("lowCut", c.lowCut);
        rig.set ("highCut", c.highCut);
        // 32768 samples are about 0.7 s at 48 kHz, long enough for the slow decay of a low cut at
        // 100 Hz to be included in the sum.
        const auto left = rig.impulseResponse (1 << 15).first;
        const double db = juce::Decibels::gainToDecibels (magnitudeAt (left, c.probe, c.rate)
                                                          / magnitudeAt (left, c.passband, c.rate));
        EXPECT_NEAR (db, -3.01, 0.05) << c.lowCut << " " << c.highCut << " at " << c.rate;
    }
}

TEST (CabModule, SilentFromPrepareUntilTheAudioThreadHasTakenTheResponses)
{
    test::TemporaryFolder folder;
    CabTestRig rig;
    ASSERT_TRUE (rig.cab.setImpulseResponseFile (0, writeResponseFile (folder.child ("a.wav"), { { 1.0f } })).ok);
    // The rig is left in live mode, so prepare() requests a render and the result has to be waited
    // for.
    rig.cab.prepare (48000.0, 64);
    ASSERT_TRUE (rig.cab.waitForRender (20000));
    EXPECT_FALSE (rig.cab.responsesReady()); // rendered, not yet installed

    auto noise = test::fullScaleNoise (64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.copyFrom (0, 0, noise.data(), 64);
    buffer.copyFrom (1, 0, noise.data(), 64);
    // Neither this reset nor the one-channel block below may install the waiting set; the
    // readiness check after them covers both.
    rig.cab.reset();
    // The responses are never taken in a block that cannot play them.
    juce::AudioBuffer<float> mono (1, 64);
    mono.copyFrom (0, 0, noise.data(), 64);
    juce::dsp::AudioBlock<float> monoBlock (mono);
    rig.cab.process (monoBlock);
    // A block that cannot carry two sides passes through untouched instead of being silenced.
    EXPECT_EQ (mono.getSample (0, 10), noise[10]);
    EXPECT_FALSE (rig.cab.responsesReady());

    // This block takes them (without allocating): it starts the change-over.
    juce::dsp::AudioBlock<float> block (buffer);
    test::AllocationScope scope;
    rig.cab.process (block);
    // Read before the next EXPECT, because the test macros may allocate and would add to the
    // count.
    const auto allocations = scope.allocations();
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (rig.cab.responsesReady());
    EXPECT_EQ (rig.cab.installedGeneration(), rig.cab.requestedGeneration());
    // The first responses fade in from silence: no step into the running signal.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    // A linear fade over 50 ms has reached 7 / 2400, about 0.003, at the eighth sample, so even
    // full-scale input stays below this limit.
    EXPECT_LT (buffer.getMagnitude (0, 0, 8), 0.01f); // of full-scale noise

    // A new preparation silences the device again, on every channel, until the
    // block that takes the set rendered for it. The renderer may finish that set
    // before the next block starts, so either is correct; repeat until the block
    // right after a preparation has found nothing to take.
    bool sawSilentBlock = false;
    // Twenty tries bound the loop, and the check after it fails if the silent state was never
    // seen, so the test cannot pass without having examined it.
    for (int attempt = 0; attempt < 20 && ! sawSilentBlock; ++attempt)
    {
        rig.cab.prepare (48000.0, 64);
        buffer.copyFrom (0, 0, noise.data(), 64);
        buffer.copyFrom (1, 0, noise.data(), 64);
        rig.cab.process (block);
        if (rig.cab.responsesReady())
        {
            EXPECT_EQ (rig.cab.installedGeneration(), rig.cab.requestedGeneration());
            continue;
        }
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
        sawSilentBlock = true;
    }
    EXPECT_TRUE (sawSilentBlock);
}

// The live rig and the offline rig get the same file and settings. The offline one is measured
// straight after prepare() without settling, so a fade or a late installation would show as a
// difference.
TEST (CabModule, OfflinePrepareAlreadyPlaysTheNewResponsesInTheFirstBlock)
{
    test::TemporaryFolder folder;
    const auto file = writeResponseFile (folder.child ("a.wav"), { { 0.5f, 0.3f, -0.2f, 0.1f } });

    // The reference: played in real time until the change-over has ended.
    // Microphone 1 alone, whose response does not depend on the quality.
    CabTestRig live;
    live.set ("mix", 0);
    live.set ("width", 100);
    ASSERT_TRUE (live.cab.setImpulseResponseFile (0, file).ok);
    live.cab.prepare (48000.0, 64);
    ASSERT_TRUE (live.cab.waitForRender (20000));
    // Runs the live rig past its fade-in; measured earlier, the reference would carry the fade's
    // changing level.
    live.settle();
    const auto reference = live.impulseResponse (256);
    ASSERT_GT (peak (reference.first), 0.01f);

    CabTestRig offline;
    offline.set ("mix", 0);
    offline.set ("width", 100);
    ASSERT_TRUE (offline.cab.setImpulseResponseFile (0, file).ok);
    offline.cab.setNonRealtime (true);
    offline.cab.prepare (48000.0, 64);
    // Equal generations show that the render asked for by prepare() was finished before it
    // returned.
    EXPECT_EQ (offline.cab.completedGeneration(), offline.cab.requestedGeneration());
    EXPECT_TRUE (offline.cab.responsesReady());
    const auto first = offline.impulseResponse (256);
    EXPECT_LT (largestDifference (first.first, reference.first), 1e-6f);
    EXPECT_LT (largestDifference (first.second, reference.second), 1e-6f);
}

// The channels of a file are averaged, not summed or cut down to the first. For the first sample
// (0.9 + 0.3) / 2 = 0.6, which is the mono value, while a sum would give 1.2.
TEST (CabModule, FileFormatsAndChannelsFoldToOneResponse)
{
    test::TemporaryFolder folder;
    const std::vector<float> mono { 0.6f, 0.8f, -0.25f, 0.1f };
    const std::vector<float> a { 0.9f, 0.7f, -0.5f, 0.3f }, b { 0.3f, 0.9f, 0.0f, -0.1f }; // mean is `mono`
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        double rate;
    };
    const Case cases[] = {
        { "mono.wav", { mono }, 48000 },
        { "mono.aiff", { mono }, 48000 },
        { "mono.flac", { mono }, 48000 },
        { "stereo.wav", { a, b }, 48000 },
        { "stereo.flac", { a, b }, 48000 },
    };
    std::vector<float> reference;
    for (const auto& c : cases)
    {
        CabTestRig rig;
        ASSERT_TRUE (rig.cab.setImpulseResponseFile (0, writeResponseFile (folder.child (c.name), c.channels, c.rate)).ok)
            << c.name;
        rig.set ("mix", 0);
        rig.set ("width", 100);
        rig.cab.setNonRealtime (true);
        rig.cab.prepare (48000.0, 64);
        const auto left = rig.impulseResponse (256).first;
        // The first case, the mono WAV, becomes the reference for the others, so it has to stay at
        // the head of the list.
        if (reference.empty())
            reference = left;
        EXPECT_LT (largestDifference (left, reference), 2e-4f) << c.name; // 16-bit FLAC rounding at most
    }
}

TEST (CabModule, MissingFileAtRenderTimePlaysTheRecipeAndKeepsThePath)
{
    test::TemporaryFolder folder;
    const auto file = writeResponseFile (folder.child ("DI-Cab.wav"), { { 1.0f } });
    FileRig rig ({ 1.0f }, { 1.0f });
    ASSERT_TRUE (rig.cab.setImpulseResponseFile (0, file).ok);
    rig.set ("mix", 0);
    rig.set ("width", 100);
    rig.set ("room", 0);
    // The constructor rendered its own file for microphone 1, so another prepare() is needed to
    // bring in the one chosen here.
    rig.cab.prepare (48000.0, 64);
    const auto fromFile = rig.impulseResponse (2048).first;

    ASSERT_TRUE (file.deleteFile());
    // The chosen path is read again at this render. With the file gone the render must not fail:
    // it falls back to the modelled response and leaves the choice alone.
    rig.cab.prepare (48000.0, 64);
    const auto recipe = rig.impulseResponse (2048).first;
    EXPECT_GT (peak (recipe), 1e-3f);
    // Shows that the fallback was really rendered and that the earlier file response was not
    // simply kept.
    EXPECT_GT (largestDifference (recipe, fromFile), 1e-3f);
    EXPECT_EQ (test::firstUncleanSample (recipe), -1);
    EXPECT_EQ (rig.cab.impulseResponseFile (0), "DI-Cab.wav");

    // The file is used again once it is back.
    writeResponseFile (file, { { 1.0f } });
    rig.cab.prepare (48000.0, 64);
    EXPECT_LT (largestDifference (rig.impulseResponse (2048).first, fromFile), 1e-7f);
}

// A user's response recorded at 44.1 kHz plays in a 96 kHz session as it does at
// 44.1 kHz: the same band levels up to 14 kHz and the same length, cut at 0.2 s
// of the file.
TEST (CabModule, UserFileKeepsItsResponseAndLengthAtAnotherRate)
{
    test::TemporaryFolder folder;
    constexpr double fileRate = 44100.0;
    // At 0.3 s the file is longer than the 0.2 s that are kept, so the cut has something to
    // remove.
    std::vector<float> response ((size_t) (0.3 * fileRate));
    juce::Random random (17);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-(double) i / (0.065 * fileRate));
    const auto file = writeResponseFile (folder.child ("recorded.wav"), { response }, fileRate);

    struct Played
    {
        std::vector<double> bands;
        double seconds = 0.0; // until the response has fallen 40 dB below its peak for good
    };
    auto playAt = [&] (double rate)
    {
        // Both microphones get the same file, so the left side is that one response at a fixed
        // level whatever the balance.
        CabTestRig rig;
        EXPECT_TRUE (rig.cab.setImpulseResponseFile (0, file).ok);
        EXPECT_TRUE (rig.cab.setImpulseResponseFile (1, file).ok);
        rig.set ("room", 0);
        rig.set ("lowCut", 20.0f);
        rig.set ("highCut", 20000.0f);
        rig.cab.setNonRealtime (true);
        rig.cab.prepare (rate, 64);

        Played played;
        const auto h = rig.impulseResponse ((int) (0.5 * rate)).first;
        // 40 dB below the peak is a factor of 0.01. The noise decays with a time constant of 65
        // ms, so at 0.2 s its envelope is still exp(-3.08), about 0.046, and above this limit. The
        // last loud sample therefore marks the cut; uncut, the envelope would reach 0.01 only at
        // about 0.3 s.
        const float limit = peak (h) * 1.0e-2f;
        // Searches from the end, so the first hit is the last sample above the limit. The
        // decrement inside the condition lets the unsigned index reach 0 without wrapping round.
        for (size_t i = h.size(); i-- > 0;)
            if (std::abs (h[i]) > limit)
            {
                played.seconds = (double) i / rate;
                break;
            }

        const auto x = test::denseTones (rate, 1.5);
        std::vector<float> y (x.size());
        // Clears what the impulse measurement left behind, so that the tones are measured from an
        // empty state.
        rig.cab.reset();
        juce::AudioBuffer<float> buffer (2, 64);
        // Only whole blocks are played. Up to 63 samples at the end of y stay 0, too few to matter
        // in 1.5 s of tones.
        for (size_t start = 0; start + 64 <= x.size(); start += 64)
        {
            buffer.clear();
            buffer.copyFrom (0, 0, x.data() + start, 64);
            juce::dsp::AudioBlock<float> b (buffer);
            rig.cab.process (b);
            std::copy_n (buffer.getReadPointer (0), 64, y.begin() + (std::ptrdiff_t) start);
        }
        played.bands = test::thirdOctaveLevels (y, rate);
        return played;
    };

    const auto native = playAt (fileRate);
    const auto converted = playAt (96000.0);
    EXPECT_NEAR (native.seconds, 0.2, 0.002);
    EXPECT_NEAR (converted.seconds, native.seconds, 0.002);
    // Reports each band that is too far off as a separate failure with both levels, which shows at
    // once where in the spectrum the conversion goes wrong.
    for (auto b : test::bandsApart (converted.bands, native.bands))
        ADD_FAILURE() << "the " << juce::roundToInt (test::centreOfBandAt (b)) << " Hz band at "
                      << juce::String (converted.bands[b], 2) << " dB, at 44.1 kHz " << juce::String (native.bands[b], 2) << " dB";
}

TEST (CabModule, OneChannelBlocksBypassAndBadInput)
{
    FileRig rig ({ 1.0f }, { 1.0f });
    auto noise = test::fullScaleNoise (64);

    juce::AudioBuffer<float> mono (1, 64);
    mono.copyFrom (0, 0, noise.data(), 64);
    juce::dsp::AudioBlock<float> monoBlock (mono);
    // Both calls run on the same buffer before the comparison, so neither the active nor the
    // bypassed path may alter a one-channel block.
    rig.cab.process (monoBlock);
    rig.cab.processBypassed (monoBlock);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (mono.getSample (0, i), noise[(std::size_t) i]);

    juce::AudioBuffer<float> stereo (2, 64);
    stereo.copyFrom (0, 0, noise.data(), 64);
    // The right side starts silent, so finding the noise there proves that bypass copies the left
    // input to both sides.
    stereo.clear (1, 0, 64);
    juce::dsp::AudioBlock<float> block (stereo);
    rig.cab.processBypassed (block);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (stereo.getSample (1, i), noise[(std::size_t) i]);

    // Non-finite input never reaches the convolutions' memory.
    stereo.clear();
    stereo.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    stereo.setSample (0, 7, std::numeric_limits<float>::infinity());
    rig.cab.process (block);
    // A NaN that got into a recursive filter would feed back and stay for good, and one in a
    // convolution would return with later blocks. Twenty blocks, 1280 samples, of good input are
    // checked one by one on both sides.
    for (int round = 0; round < 20; ++round)
    {
        stereo.copyFrom (0, 0, noise.data(), 64);
        rig.cab.process (block);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (test::firstUncleanSample ({ stereo.getReadPointer (ch), 64 }), -1) << round;
    }
}

TEST (CabModule, RenderSettingsFromParametersQualityAndDamping)
{
    CabTestRig rig;
    const auto& cabinets = rig.cab.cabinets();
    const auto& speakers = rig.cab.speakers();

    // Speaker: a named choice k is speaker k - 1; "As built" the cabinet's own one.
    for (int c = 0; c < (int) cabinets.size(); ++c)
    {
        rig.set ("model", (float) c);
        rig.set ("speaker", 0);
        const auto s = rig.cab.currentRenderSettings();
        EXPECT_EQ (s.cabinet, c);
        const auto& wanted = cabinets[(std::size_t) c].defaultSpeaker;
        // A cabinet may name no speaker of its own, and then there is nothing to compare. Where it
        // does, the speaker is looked up by id, not by position.
        if (wanted.isNotEmpty())
        {
            EXPECT_EQ (speakers[(std::size_t) s.speaker].id, wanted) << c;
        }
        rig.set ("speaker", 3);
        EXPECT_EQ (rig.cab.currentRenderSettings().speaker, 2);
    }
    rig.set ("speaker", 5);
    // The loop above leaves the last cabinet selected, hence cabinets.back(), and choice 5 is
    // speaker index 4.
    const auto expected = CabAcousticModel (speakers[4], cabinets.back(), roomPresets()[0]).speakerLoad();
    EXPECT_DOUBLE_EQ (rig.cab.speakerLoad().reOhms, speakers[4].reOhms);
    EXPECT_DOUBLE_EQ (rig.cab.speakerLoad().resonanceHz, expected.resonanceHz);

    struct QualityCase
    {
        int choice;
        bool offline;
        int tier;
    };
    // In live use choices 0 to 3 give tiers 0, 1, 2 and 2, so the top tier is out of reach.
    // Offline rendering uses tier 3 whatever the choice, even for choice 0.
    for (const auto& q : { QualityCase { 0, false, 0 }, QualityCase { 1, false, 1 }, QualityCase { 2, false, 2 },
                           QualityCase { 3, false, 2 }, QualityCase { 3, true, 3 }, QualityCase { 0, true, 3 } })
    {
        rig.host.set ("amp.quality", (float) q.choice);
        rig.cab.setNonRealtime (q.offline);
        EXPECT_EQ (rig.cab.currentRenderSettings().quality, q.tier) << q.choice << " " << q.offline;
    }
    rig.cab.setNonRealtime (false);

    struct DampingCase
    {
        double source;
        float damping;
    };
    EXPECT_EQ (rig.cab.currentRenderSettings().ampDamping, 0.0f); // no source
    // Damping is rounded to steps of 0.05, with halves going up: 0.537 is 10.74 steps and becomes
    // 11, or 0.55, while 0.025 is half a step and becomes 0.05. Negative values and NaN give 0, so
    // a bad source cannot reach the render settings.
    for (const auto& d : { DampingCase { 0.537, 0.55f }, DampingCase { 0.512, 0.5f }, DampingCase { 0.025, 0.05f },
                           DampingCase { 0.0, 0.0f }, DampingCase { -0.3, 0.0f },
                           DampingCase { std::numeric_limits<double>::quiet_NaN(), 0.0f } })
    {
        // The value is captured by copy, so the source held by the module does not refer to a loop
        // variable that is gone.
        rig.cab.setAmpDampingSource ([v = d.source] { return v; });
        EXPECT_FLOAT_EQ (rig.cab.currentRenderSettings().ampDamping, d.damping) << d.source;
    }

    // An unattached device reads its fallbacks.
    CabModule loose (0);
    // These differ from the defaults of an attached module, where microphone 1 has an axis of 0.2
    // and microphone 2 stands at 20 instead of 3.
    const auto s = loose.currentRenderSettings();
    EXPECT_EQ (s.quality, 1);
    EXPECT_EQ (s.mics[0].axis, 0.0f);
    EXPECT_EQ (s.mics[1].distanceCm, 3.0f);
    EXPECT_EQ (s.mics[1].type, std::min ((int) loose.microphones().size() - 1, 2));
    EXPECT_EQ (s.room, 0);
}

} // namespace
} // namespace quarn::ampsim
