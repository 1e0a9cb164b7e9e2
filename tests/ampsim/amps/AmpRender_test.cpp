/*
 * Tests the command-line renderer from argument parsing to the finished WAV file. The parser is
 * checked alone first; the other tests run the whole tool on files in a temporary folder and look
 * at its exit code, its report and what is left on disk. The rendered sound is compared sample by
 * sample with the same amplifier played directly. The last test lowers a process-wide file size
 * limit and must restore it before it checks anything.
 */
#include "AmpTestSupport.h"

#include "ampsim/amps/AmpRender.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace quarn::ampsim
{
namespace
{
juce::StringArray split (const char* line)
{
    return juce::StringArray::fromTokens (line, " ", "");
}

TEST (AmpRenderTool, ReadsItsCommandLine)
{
    const auto parsed = parseAmpRenderArguments (split ("--model plexi-100 --channel 2 --quality HIGH --set gain=7.5 --set bright=1 in.wav out.wav"));
    ASSERT_TRUE (parsed) << parsed.message();
    const auto& s = parsed.value();
    EXPECT_EQ (s.model, "plexi-100");
    EXPECT_EQ (s.channel, 2);
    // The quality is stored as its place in eco, standard, high, render, counted from 0, and the
    // name matches in upper case too.
    EXPECT_EQ (s.quality, 2);
    ASSERT_EQ (s.controls.size(), 2u);
    EXPECT_EQ (s.controls[0].first, "gain");
    EXPECT_FLOAT_EQ (s.controls[0].second, 7.5f);
    EXPECT_EQ (s.controls[1].first, "bright");
    EXPECT_EQ (s.input.getFileName(), "in.wav");
    EXPECT_EQ (s.output.getFileName(), "out.wav");

    const auto defaults = parseAmpRenderArguments (split ("a.wav b.wav"));
    ASSERT_TRUE (defaults);
    EXPECT_TRUE (defaults.value().model.isEmpty());
    EXPECT_EQ (defaults.value().channel, 1);
    EXPECT_EQ (defaults.value().quality, 1);

    struct Case { const char* line; const char* message; };
    // These faults show without a model or a file. Control names and ranges are not among them:
    // they depend on the model, so the tool reports them when it runs.
    const Case errors[] = {
        { "a.wav", "Give one input and one output WAV file" },
        { "a.wav b.wav c.wav", "Give one input and one output WAV file" },
        { "--model", "The option --model needs a value" },
        { "--channel 4 a.wav b.wav", "The channel must be 1, 2 or 3, not \"4\"" },
        { "--channel 1.5 a.wav b.wav", "The channel must be 1, 2 or 3, not \"1.5\"" },
        { "--quality best a.wav b.wav", "Unknown quality \"best\": use eco, standard, high or render" },
        { "--set gain a.wav b.wav", "\"gain\" is not of the form name=number" },
        { "--set gain=loud a.wav b.wav", "\"gain=loud\" is not of the form name=number" },
        { "--set gain=nan a.wav b.wav", "\"gain=nan\" is not of the form name=number" },
        { "--fast a.wav b.wav", "Unknown option --fast" },
    };
    for (const auto& e : errors)
    {
        const auto r = parseAmpRenderArguments (split (e.line));
        ASSERT_FALSE (r) << e.line;
        EXPECT_EQ (r.code(), ErrorCode::invalidInput);
        EXPECT_EQ (r.message(), e.message) << e.line;
    }
}

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
// calling test carries on.
void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    juce::WavAudioFormat wav;
    // A JUCE file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels.size(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created. Releasing before the check above would
    // leak the stream on failure, and not releasing would delete it twice.
    stream.release();
    std::vector<const float*> data;
    for (const auto& c : channels)
        data.push_back (c.data());
    ASSERT_TRUE (writer->writeFromFloatArrays (data.data(), (int) data.size(), (int) channels[0].size()));
}

TEST (AmpRenderTool, RendersAWavFileAlignedWithItsInput)
{
    test::TemporaryFolder folder;
    const auto pluck = test::pluck (9000, 500, 0.4f, 44100.0);
    // Two unequal channels tell an average from other ways to mono: (1 + 0.5) / 2 = 0.75, where
    // the first channel alone would give 1 and a sum 1.5.
    std::vector<float> quiet (pluck.size());
    for (size_t i = 0; i < pluck.size(); ++i)
        quiet[i] = 0.5f * pluck[i];
    writeWav (folder.child ("in.wav"), { pluck, quiet }, 44100.0); // folds to 0.75 x pluck

    juce::String report;
    // Built as an array and not with split(), since a folder path may contain spaces.
    const auto args = juce::StringArray { "--model", "plexi-100", "--channel", "2", "--quality", "eco", "--set", "gain=7",
                                          folder.child ("in.wav").getFullPathName(), folder.child ("out.wav").getFullPathName() };
    ASSERT_EQ (runAmpRenderTool (args, report), 0) << report;
    EXPECT_TRUE (report.startsWith ("Wrote 9000 samples to ")) << report;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (folder.child ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 9000);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    juce::AudioBuffer<float> written (1, 9000);
    ASSERT_TRUE (reader->read (&written, 0, 9000, 0, true, false));

    // The same amplifier played directly, its latency taken out.
    test::AmpRig rig (0, 44100.0, 512);
    rig.set ("model", 2.0f); // plexi-100
    // Guards the fixed index above: a reordered catalogue fails here and not as a puzzling sample
    // mismatch.
    ASSERT_EQ (rig.amp->models()[2].id, "plexi-100");
    // The rig counts channels from 0, so 1 here is the tool's --channel 2.
    rig.set ("channel", 1.0f);
    rig.set ("quality", 0.0f);
    rig.set ("gain", 7.0f);
    rig.amp->prepare (44100.0, 512);
    const int latency = rig.amp->latencySamples();
    EXPECT_EQ (latency, 20); // the oversampler's 20; the anti-aliasing's half sample lines up with none
    // Extra zeros push the delayed tail out: with a latency of 20 the render has 9020 samples, and
    // file sample 8999 is compared with direct sample 9019.
    std::vector<float> input (9000 + (size_t) latency, 0.0f);
    for (size_t i = 0; i < pluck.size(); ++i)
        input[i] = 0.75f * pluck[i];
    const auto direct = rig.render (input);
    for (int i = 0; i < 9000; ++i)
        ASSERT_NEAR (written.getSample (0, i), direct[(size_t) (i + latency)], 1e-6f) << i;
    // Two silent renders would agree as well, so the signal must also be audible.
    EXPECT_GT (test::rms (direct, 1000), 0.01);
}

TEST (AmpRenderTool, ReportsBadFilesModelsAndControls)
{
    test::TemporaryFolder folder;
    writeWav (folder.child ("in.wav"), { test::sine (2000, 440.0, 0.3f) }, 48000.0);
    folder.child ("text.wav").replaceWithText ("not audio");
    const auto in = folder.child ("in.wav").getFullPathName();
    const auto out = folder.child ("out.wav").getFullPathName();

    // Code 1 marks a command line the parser refuses, code 2 a fault found while running. Channel
    // 0 gives 1, but channel 3 gives 2 on a model that lacks it.
    struct Case { juce::StringArray args; int code; juce::String message; };
    const Case cases[] = {
        { { folder.child ("missing.wav").getFullPathName(), out }, 2, "The file " + folder.child ("missing.wav").getFullPathName() + " does not exist" },
        { { folder.child ("text.wav").getFullPathName(), out }, 2, "The file " + folder.child ("text.wav").getFullPathName() + " is not a WAV file" },
        { { "--model", "no-such-amp", in, out }, 2, "No amplifier model \"no-such-amp\"" },
        { { "--model", "tweed-59", "--channel", "3", in, out }, 2, "The model tweed-59 has no channel 3" },
        { { "--set", "gain=11", in, out }, 2, "gain must be between 0 and 10" },
        { { "--set", "volume=3", in, out }, 2, "Unknown control \"volume\"" },
        { { "--set", "quality=3", in, out }, 2, "Unknown control \"quality\"" },
        { { "--channel", "0", in, out }, 1, "The channel must be 1, 2 or 3, not \"0\"" },
        { { folder.child ("in.wav").getFullPathName(), folder.file().getChildFile ("no/such/dir/out.wav").getFullPathName() }, 2,
          "The file " + folder.file().getChildFile ("no/such/dir/out.wav").getFullPathName() + " could not be written" },
    };
    for (const auto& c : cases)
    {
        juce::String report;
        EXPECT_EQ (runAmpRenderTool (c.args, report), c.code) << c.args.joinIntoString (" ");
        EXPECT_TRUE (report.startsWith (c.message)) << report;
    }
    // Has to come before the successful run below, which creates this file.
    EXPECT_FALSE (folder.child ("out.wav").exists());

    // A model given by its number from 1 plays.
    juce::String report;
    EXPECT_EQ (runAmpRenderTool ({ "--model", "1", "--quality", "render", in, out }, report), 0) << report;
    EXPECT_TRUE (folder.child ("out.wav").existsAsFile());
}

// A render whose output cannot be written in full (here: a file size limit, as a
// full disk would) leaves the previous output file whole and no partial file.
TEST (AmpRenderTool, AFailedWriteLeavesTheOldOutputFile)
{
    test::TemporaryFolder folder;
    writeWav (folder.child ("in.wav"), { test::sine (4000, 440.0, 0.3f) }, 48000.0);
    const auto out = folder.child ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("the previous render"));

    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; when it is ignored, the write past the limit
    // fails with an error the tool can report.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again without privileges.
    small.rlim_cur = 4096; // below the 16 kB of the rendered file
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    juce::String report;
    const int code = runAmpRenderTool ({ "--quality", "eco", folder.child ("in.wav").getFullPathName(), out.getFullPathName() }, report);
    ::setrlimit (RLIMIT_FSIZE, &saved);
    // The handler comes back after the limit, so no write in between can raise a fatal signal.
    // Both precede the checks, whose own output could otherwise hit the limit.
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (code, 2);
    EXPECT_TRUE (report.startsWith ("The file " + out.getFullPathName() + " could not be written")) << report;
    EXPECT_EQ (out.loadFileAsString(), "the previous render");
    EXPECT_EQ (folder.file().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    // Counts hidden files as well, so a temporary file with a leading dot, which the line above
    // skips, is noticed. The two expected are in.wav and out.wav.
    EXPECT_EQ (folder.file().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "a partial file stayed behind";
}

} // namespace
} // namespace quarn::ampsim
