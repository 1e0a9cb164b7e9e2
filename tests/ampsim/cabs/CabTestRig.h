#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

#include "ampsim/Module.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/cabs/CabModule.h"
#include "support/ParameterHost.h"
#include "support/QualityParameter.h"

namespace quarn::test
{

/** A cabinet in a parameter host with the quality parameter. */
struct CabTestRig
{
    explicit CabTestRig (int instance = 0) : cab (instance), host ({ &cab, &quality }) {}

    void set (const juce::String& key, float value) { host.set (cab.deviceId() + "." + key, value); }

    /** Both output channels for a unit impulse at the first sample, from cleared
        signal state, in blocks of `block` samples. */
    std::pair<std::vector<float>, std::vector<float>> impulseResponse (int length, int block = 64)
    {
        cab.reset();
        std::vector<float> left, right;
        juce::AudioBuffer<float> buffer (2, block);
        for (int done = 0; done < length; done += block)
        {
            buffer.clear();
            if (done == 0)
                buffer.setSample (0, 0, 1.0f);
            juce::dsp::AudioBlock<float> b (buffer);
            cab.process (b);
            for (int i = 0; i < block; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }
        left.resize ((std::size_t) length);
        right.resize ((std::size_t) length);
        return { left, right };
    }

    /** Plays silence so that published responses are taken and the
        change-over to them (a 50 ms fade) has ended. */
    void settle (double seconds = 0.4, int block = 64)
    {
        juce::AudioBuffer<float> buffer (2, block);
        const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        do
        {
            buffer.clear();
            juce::dsp::AudioBlock<float> b (buffer);
            cab.process (b);
            juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounterHiRes() < until);
    }

    ampsim::CabModule cab;
    QualityParameter quality;
    ParameterHost host;
};

/** Writes a response file in the format the extension names (wav, aiff, flac). */
inline juce::File writeResponseFile (const juce::File& file, const std::vector<std::vector<float>>& channels,
                                     double sampleRate = 48000.0, int bits = 24)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned) channels.size(), bits, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        juce::AudioBuffer<float> b ((int) channels.size(), (int) channels[0].size());
        for (int ch = 0; ch < (int) channels.size(); ++ch)
            b.copyFrom (ch, 0, channels[(std::size_t) ch].data(), (int) channels[(std::size_t) ch].size());
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    return file;
}

} // namespace quarn::test
