/*
 * Mixes two sources, each mono or stereo, into one stereo output. Each block, level, pan and mute
 * of an input become one set of gains, which is handed to that input's ramp; the sources are then
 * summed chunk by chunk into scratch buffers and copied out. The ramps are the state kept between
 * blocks, and `reset` invalidates them.
 */
#include "ampsim/stomps/MixModule.h"

#include <algorithm>

namespace quarn::ampsim
{

namespace
{
// The letters become part of the parameter keys ("aLevel", "bPan"), the capitals part of the
// display names.
constexpr const char* inputLetters[] = { "a", "b" };
constexpr const char* inputNames[] = { "A", "B" };
} // namespace

MixModule::MixModule (int instance)
    : EffectModule ("mix", TRANS ("Mixer"), TRANS ("Brings two paths together: level, pan and mute per input"),
                    instance, ModuleInfo::mixerOrPanner, false)
{
    std::vector<ParameterSpec> table;
    // The order level, pan, mute must agree with the offsets `describe` and `processMix` add to `i
    // * perInput`; input B's entries start at index 3.
    for (int i = 0; i < 2; ++i)
    {
        const juce::String letter (inputLetters[i]);
        const juce::String prefix = info().name + " " + inputNames[i] + " ";
        table.push_back (ParameterSpec::number (letter + "Level", prefix + TRANS ("Level"), { -60.0f, 12.0f, 0.1f }, 0.0f, "dB", 0.0f));
        table.push_back (ParameterSpec::number (letter + "Pan", prefix + TRANS ("Pan"), { -1.0f, 1.0f, 0.01f }, 0.0f, {}, 0.0f));
        table.push_back (ParameterSpec::toggle (letter + "Mute", prefix + TRANS ("Mute"), false, false));
    }
    declareParameters (std::move (table));
}

// Neither rate nor block size is needed: a ramp spans whatever block `processMix` is given, and
// the scratch buffers have a fixed size.
void MixModule::prepare (double, int)
{
    reset();
}

void MixModule::reset()
{
    for (auto& ramp : ramps)
        ramp.invalidate();
}

plugins::ui::PanelDescription MixModule::describe()
{
    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    const juce::String titles[] = { TRANS ("Input A"), TRANS ("Input B") };
    for (int i = 0; i < 2; ++i)
    {
        const int first = i * perInput;
        plugins::ui::PanelDescription::Section section;
        section.title = titles[i];
        section.controls.push_back (parameterControl (first + level, TRANS ("Level of this path. Two equal signals in the centre add up to +3 dB")));
        section.controls.push_back (parameterControl (first + pan, TRANS ("Position in the stereo image: left, centre, right")));
        section.controls.push_back (parameterControl (first + mute));
        panel.sections.push_back (std::move (section));
    }
    return panel;
}

// Overwrites both outputs rather than adding to them. A source without a left channel is silent,
// one without a right channel is mono. With n below 1 it returns before touching outputs or ramps.
void MixModule::processMix (MixModule& mixer, Source a, Source b, float* outLeft, float* outRight, int n) noexcept
{
    if (n < 1)
        return;

    const Source sources[] = { a, b };
    bool ramping[2];
    for (int i = 0; i < 2; ++i)
    {
        const int first = i * perInput;
        const bool muted = mixer.parameterValue (first + mute) > 0.5f;
        // Mute is just a gain of zero, so it takes the same way through the ramp as a level
        // change.
        const float gain = muted ? 0.0f : levelGain (mixer.parameterValue (first + level));
        const bool stereo = sources[i].right != nullptr;
        // Runs once per block for each input, even one without a signal, and tells whether the
        // gains have to be interpolated below.
        ramping[i] = mixer.ramps[(size_t) i].begin (panGains (gain, mixer.parameterValue (first + pan), stereo));
    }

    float scratchLeft[chunkSize];
    float scratchRight[chunkSize];

    for (int offset = 0; offset < n; offset += chunkSize)
    {
        // The last chunk takes the remainder: n = chunkSize + 10 gives a second pass of 10
        // samples.
        const int length = std::min (chunkSize, n - offset);
        std::fill_n (scratchLeft, length, 0.0f);
        std::fill_n (scratchRight, length, 0.0f);

        for (int i = 0; i < 2; ++i)
        {
            const Source& s = sources[i];
            if (s.left == nullptr)
                continue;
            const PanRamp& ramp = mixer.ramps[(size_t) i];
            const float* inL = s.left + offset;
            const float* inR = s.right != nullptr ? s.right + offset : nullptr;

            if (! ramping[i])
            {
                // Gains that stand still need no interpolation. c[0] and c[1] send the left input
                // to the left and right output, c[2] and c[3] do so for the right input; 1, 0, 0,
                // 1 would pass a stereo source straight through.
                const auto& c = ramp.target();
                if (inR == nullptr)
                    for (int k = 0; k < length; ++k)
                    {
                        scratchLeft[k] += c[0] * inL[k];
                        scratchRight[k] += c[1] * inL[k];
                    }
                else
                    for (int k = 0; k < length; ++k)
                    {
                        scratchLeft[k] += c[0] * inL[k] + c[2] * inR[k];
                        scratchRight[k] += c[1] * inL[k] + c[3] * inR[k];
                    }
                continue;
            }

            for (int k = 0; k < length; ++k)
            {
                // The position counts from the start of the block, not of the chunk, so the ramp
                // runs on smoothly across chunk borders.
                const auto c = ramp.at (offset + k, n);
                if (inR == nullptr)
                {
                    scratchLeft[k] += c[0] * inL[k];
                    scratchRight[k] += c[1] * inL[k];
                }
                else
                {
                    scratchLeft[k] += c[0] * inL[k] + c[2] * inR[k];
                    scratchRight[k] += c[1] * inL[k] + c[3] * inR[k];
                }
            }
        }

        // Written only after both sources were read for this chunk, so an output may be the same
        // buffer as an input.
        std::copy_n (scratchLeft, length, outLeft + offset);
        std::copy_n (scratchRight, length, outRight + offset);
    }
}

} // namespace quarn::ampsim
