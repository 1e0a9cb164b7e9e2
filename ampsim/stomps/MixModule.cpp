#include "ampsim/stomps/MixModule.h"

#include <algorithm>

namespace quarn::ampsim
{

namespace
{
constexpr const char* inputLetters[] = { "a", "b" };
constexpr const char* inputNames[] = { "A", "B" };
} // namespace

MixModule::MixModule (int instance)
    : EffectModule ("mix", TRANS ("Mixer"), TRANS ("Brings two paths together: level, pan and mute per input"),
                    instance, ModuleInfo::mixerOrPanner, false)
{
}

void MixModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    const auto& name = info().name;
    for (int i = 0; i < 2; ++i)
    {
        const juce::String letter (inputLetters[i]);
        const juce::String prefix = name + " " + inputNames[i] + " ";
        layout.add (makeFloatParameter (deviceId(), letter + "Level", prefix + TRANS ("Level"),
                                        juce::NormalisableRange<float> (-60.0f, 12.0f, 0.1f), 0.0f, "dB"));
        layout.add (makeFloatParameter (deviceId(), letter + "Pan", prefix + TRANS ("Pan"),
                                        juce::NormalisableRange<float> (-1.0f, 1.0f, 0.01f), 0.0f, {}));
        layout.add (makeBoolParameter (deviceId(), letter + "Mute", prefix + TRANS ("Mute"), false));
    }
}

void MixModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    for (int i = 0; i < 2; ++i)
    {
        const juce::String letter (inputLetters[i]);
        inputs[(size_t) i].level = findRawValue (state, letter + "Level");
        inputs[(size_t) i].pan = findRawValue (state, letter + "Pan");
        inputs[(size_t) i].mute = findRawValue (state, letter + "Mute");
    }
}

void MixModule::prepare (double, int)
{
    reset();
}

void MixModule::reset()
{
    for (auto& input : inputs)
        input.ramp.invalidate();
}

plugins::ui::PanelDescription MixModule::describe()
{
    plugins::ui::PanelDescription panel;
    panel.title = info().name;
    const juce::String titles[] = { TRANS ("Input A"), TRANS ("Input B") };
    for (int i = 0; i < 2; ++i)
    {
        const juce::String letter (inputLetters[i]);
        plugins::ui::PanelDescription::Section section;
        section.title = titles[i];
        section.controls.push_back (parameterControl (letter + "Level", TRANS ("Level of this path. Two equal signals in the centre add up to +3 dB")));
        section.controls.push_back (parameterControl (letter + "Pan", TRANS ("Position in the stereo image: left, centre, right")));
        section.controls.push_back (parameterControl (letter + "Mute"));
        panel.sections.push_back (std::move (section));
    }
    return panel;
}

void MixModule::processMix (MixModule& mixer, Source a, Source b, float* outLeft, float* outRight, int n) noexcept
{
    if (n < 1)
        return;

    const Source sources[] = { a, b };
    bool ramping[2];
    for (int i = 0; i < 2; ++i)
    {
        auto& input = mixer.inputs[(size_t) i];
        const bool muted = readRaw (input.mute, 0.0f) > 0.5f;
        const float gain = muted ? 0.0f : levelGain (readRaw (input.level, 0.0f));
        const bool stereo = sources[i].right != nullptr;
        ramping[i] = input.ramp.begin (panGains (gain, readRaw (input.pan, 0.0f), stereo));
    }

    float scratchLeft[chunkSize];
    float scratchRight[chunkSize];

    for (int offset = 0; offset < n; offset += chunkSize)
    {
        const int length = std::min (chunkSize, n - offset);
        std::fill_n (scratchLeft, length, 0.0f);
        std::fill_n (scratchRight, length, 0.0f);

        for (int i = 0; i < 2; ++i)
        {
            const Source& s = sources[i];
            if (s.left == nullptr)
                continue;
            const PanRamp& ramp = mixer.inputs[(size_t) i].ramp;
            const float* inL = s.left + offset;
            const float* inR = s.right != nullptr ? s.right + offset : nullptr;

            if (! ramping[i])
            {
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

        std::copy_n (scratchLeft, length, outLeft + offset);
        std::copy_n (scratchRight, length, outRight + offset);
    }
}

} // namespace quarn::ampsim
