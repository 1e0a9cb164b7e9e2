#pragma once

#include <JuceHeader.h>

#include "plugins/Result.h"

#include <utility>
#include <vector>

namespace quarn::ampsim
{

/** What the offline render tool plays: an amplifier model and channel at a quality with
    knob settings, from one WAV file into another. */
struct AmpRenderSettings
{
    juce::String model;   // a model id or a number from 1; empty plays the first model
    int channel = 1;      // from 1
    int quality = 1;      // 0 Eco, 1 Standard, 2 High, 3 Render
    std::vector<std::pair<juce::String, float>> controls; // parameter name and value, in order
    juce::File input;
    juce::File output;
};

/** The command line's help text. */
juce::String ampRenderUsage();

/** Reads the command line (without the program name): --model, --channel, --quality,
    any number of --set name=value, then the input and output WAV files. */
Result<AmpRenderSettings> parseAmpRenderArguments (const juce::StringArray& arguments);

/** Plays mono samples through a fresh amplifier at a rate. The result has the input's
    length and is aligned with it: the amplifier's latency is taken out. */
Result<std::vector<float>> renderThroughAmp (const AmpRenderSettings& settings, const std::vector<float>& mono, double sampleRate);

/** Reads the input file (its channels folded to mono), renders and writes a mono 32-bit
    float WAV file at the input's rate. Returns the number of samples written. */
Result<int> renderAmpFile (const AmpRenderSettings& settings);

/** The whole tool: parses, renders, and returns the exit code (0 done, 1 bad command
    line, 2 file or render failure) with the text to print. */
int runAmpRenderTool (const juce::StringArray& arguments, juce::String& report);

} // namespace quarn::ampsim
