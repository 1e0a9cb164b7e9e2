#include "ampsim/amps/AmpRender.h"

#include "ampsim/amps/AmpModule.h"
#include "plugins/Format.h"
#include "plugins/ParameterOwner.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
constexpr double longestInputSeconds = 3600.0;

Error invalid (const char* text, std::initializer_list<std::pair<const char*, juce::String>> values = {})
{
    return makeError (ErrorCode::invalidInput, formatPlaceholders (TRANS (text), values));
}

bool parseNumber (const juce::String& text, double& out)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return false;
    out = t.getDoubleValue();
    return std::isfinite (out);
}

/** A parameter state holding one amplifier's parameters. */
struct AmpHost
{
    explicit AmpHost (AmpModule& amp)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        amp.addParameters (layout);
        state = std::make_unique<juce::AudioProcessorValueTreeState> (owner, nullptr, "PARAMETERS", std::move (layout));
        amp.attachParameters (*state);
    }

    plugins::ParameterOwner owner;
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
};

int findModel (const AmpModule& amp, const juce::String& model)
{
    const auto& models = amp.models();
    if (model.isEmpty())
        return 0;
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].id == model)
            return (int) i;
    double number = 0.0;
    if (parseNumber (model, number) && number == std::floor (number) && number >= 1.0 && number <= (double) models.size())
        return (int) number - 1;
    return -1;
}
} // namespace

juce::String ampRenderUsage()
{
    return "quarn_amp_render [--model ID|NUMBER] [--channel N] [--quality eco|standard|high|render]\n"
           "                 [--set NAME=VALUE]... INPUT.wav OUTPUT.wav\n"
           "Plays INPUT.wav (folded to mono) through the amplifier and writes OUTPUT.wav\n"
           "(mono, 32-bit float, aligned with the input). NAME is a control of the\n"
           "amplifier: gain, bass, mid, treble, presence, resonance, master, tight (0 to 10),\n"
           "bright (0 or 1), rectifier (0 tube, 1 silicon), powerEngine (0 classic).\n";
}

Result<AmpRenderSettings> parseAmpRenderArguments (const juce::StringArray& arguments)
{
    AmpRenderSettings settings;
    juce::StringArray files;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        const bool takesValue = a == "--model" || a == "--channel" || a == "--quality" || a == "--set";
        if (takesValue && i + 1 >= arguments.size())
            return invalid ("The option {option} needs a value", { { "option", a } });

        if (a == "--model")
            settings.model = arguments[++i];
        else if (a == "--channel")
        {
            double n = 0.0;
            if (! parseNumber (arguments[++i], n) || n != std::floor (n) || n < 1.0 || n > 3.0)
                return invalid ("The channel must be 1, 2 or 3, not \"{value}\"", { { "value", arguments[i] } });
            settings.channel = (int) n;
        }
        else if (a == "--quality")
        {
            const auto q = arguments[++i].toLowerCase();
            const juce::StringArray names { "eco", "standard", "high", "render" };
            settings.quality = names.indexOf (q);
            if (settings.quality < 0)
                return invalid ("Unknown quality \"{value}\": use eco, standard, high or render", { { "value", arguments[i] } });
        }
        else if (a == "--set")
        {
            const auto assignment = arguments[++i];
            const auto name = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            double value = 0.0;
            if (! assignment.contains ("=") || name.isEmpty() || ! parseNumber (assignment.fromFirstOccurrenceOf ("=", false, false), value))
                return invalid ("\"{value}\" is not of the form name=number", { { "value", assignment } });
            settings.controls.emplace_back (name, (float) value);
        }
        else if (a.startsWith ("--"))
            return invalid ("Unknown option {option}", { { "option", a } });
        else
            files.add (a);
    }

    if (files.size() != 2)
        return invalid ("Give one input and one output WAV file");
    settings.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    settings.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return settings;
}

Result<std::vector<float>> renderThroughAmp (const AmpRenderSettings& settings, const std::vector<float>& mono, double sampleRate)
{
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return invalid ("The sample rate {rate} Hz is not supported", { { "rate", juce::String (sampleRate) } });

    AmpModule amp (0);
    AmpHost host (amp);
    auto setValue = [&] (const juce::String& id, float value)
    {
        auto* p = host.state->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };

    const int modelIndex = findModel (amp, settings.model);
    if (modelIndex < 0)
        return makeError (ErrorCode::notFound, formatPlaceholders (TRANS ("No amplifier model \"{model}\""), { { "model", settings.model } }));
    const auto& model = amp.models()[(size_t) modelIndex];
    if (settings.channel < 1 || settings.channel > (int) model.channels.size())
        return invalid ("The model {model} has no channel {channel}", { { "model", model.id }, { "channel", juce::String (settings.channel) } });

    setValue ("amp.model", (float) modelIndex);
    setValue ("amp.channel", (float) (settings.channel - 1));
    setValue (qualityParameterId(), (float) std::min (settings.quality, 2));
    for (const auto& [name, value] : settings.controls)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (host.state->getParameter ("amp." + name));
        if (p == nullptr || name == "model" || name == "channel" || name == "quality")
            return invalid ("Unknown control \"{name}\"", { { "name", name } });
        const auto& range = p->getNormalisableRange();
        if (value < range.start || value > range.end)
            return invalid ("{name} must be between {minimum} and {maximum}",
                            { { "name", name }, { "minimum", juce::String (range.start) }, { "maximum", juce::String (range.end) } });
        setValue ("amp." + name, value);
    }

    constexpr int blockSize = 512;
    amp.setNonRealtime (settings.quality >= 3);
    amp.prepare (sampleRate, blockSize);
    const int latency = amp.latencySamples();

    std::vector<float> samples (mono.size() + (size_t) latency, 0.0f);
    std::copy (mono.begin(), mono.end(), samples.begin());
    for (size_t start = 0; start < samples.size(); start += blockSize)
    {
        float* channels[] = { samples.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, std::min<size_t> (blockSize, samples.size() - start));
        amp.process (block);
    }
    return std::vector<float> (samples.begin() + latency, samples.end());
}

Result<int> renderAmpFile (const AmpRenderSettings& settings)
{
    if (! settings.input.existsAsFile())
        return makeError (ErrorCode::notFound, formatPlaceholders (TRANS ("The file {file} does not exist"), { { "file", settings.input.getFullPathName() } }));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (settings.input.createInputStream().release(), true));
    if (reader == nullptr)
        return makeError (ErrorCode::invalidInput, formatPlaceholders (TRANS ("The file {file} is not a WAV file"), { { "file", settings.input.getFullPathName() } }));
    if (reader->numChannels < 1 || (double) reader->lengthInSamples > longestInputSeconds * reader->sampleRate)
        return makeError (ErrorCode::invalidInput, formatPlaceholders (TRANS ("The file {file} is longer than an hour or has no channels"), { { "file", settings.input.getFullPathName() } }));

    const int length = (int) reader->lengthInSamples;
    const int channels = (int) reader->numChannels;
    juce::AudioBuffer<float> buffer (channels, std::max (length, 1));
    buffer.clear();
    if (length > 0 && ! reader->read (&buffer, 0, length, 0, true, true))
        return makeError (ErrorCode::ioFailed, formatPlaceholders (TRANS ("The file {file} could not be read"), { { "file", settings.input.getFullPathName() } }));

    std::vector<float> mono ((size_t) length, 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += buffer.getSample (c, i) / (float) channels;

    auto rendered = renderThroughAmp (settings, mono, reader->sampleRate);
    if (! rendered)
        return rendered.takeError();

    // Written beside the output and moved over it once complete, so that a render
    // that fails leaves an existing output file as it was.
    const auto cannotWrite = [&settings]
    {
        return makeError (ErrorCode::ioFailed, formatPlaceholders (TRANS ("The file {file} could not be written"), { { "file", settings.output.getFullPathName() } }));
    };
    juce::TemporaryFile temporary (settings.output, juce::TemporaryFile::useHiddenFile);
    juce::int64 size = 0;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (! stream->openedOk())
            return cannotWrite();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate, 1, 32, {}, 0));
        if (writer == nullptr)
            return cannotWrite();
        auto* out = stream.release(); // the writer owns the stream now

        const float* data[] = { rendered.value().data() };
        if (! writer->writeFromFloatArrays (data, 1, length) || ! writer->flush())
            return cannotWrite();
        size = out->getPosition();
    }
    // A buffered write that the disk takes only in part goes unreported by the
    // stream: the file on disk must have the size written.
    if (size <= 0 || temporary.getFile().getSize() != size || ! temporary.overwriteTargetFileWithTemporary())
        return cannotWrite();
    return length;
}

int runAmpRenderTool (const juce::StringArray& arguments, juce::String& report)
{
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        report = ampRenderUsage();
        return 0;
    }
    auto settings = parseAmpRenderArguments (arguments);
    if (! settings)
    {
        report = messageText (settings.error()) + "\n" + ampRenderUsage();
        return 1;
    }
    auto written = renderAmpFile (settings.value());
    if (! written)
    {
        report = messageText (written.error()) + "\n";
        return 2;
    }
    report = formatPlaceholders (TRANS ("Wrote {count} samples to {file}"),
                                 { { "count", juce::String (written.value()) }, { "file", settings.value().output.getFullPathName() } })
           + "\n";
    return 0;
}

} // namespace quarn::ampsim
