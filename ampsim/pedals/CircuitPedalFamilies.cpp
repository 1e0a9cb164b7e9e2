/*
 * Builds the setups of twelve pedal families: their ids, shown texts, rate multiples and knobs
 * with default values. Each setup function hands its literals to one helper, which translates the
 * shown texts and adds the knobs in the order given. A shared table lists the functions rather
 * than finished setups, so a setup is built anew, in the language current at that moment, each
 * time an entry is called.
 */
#include "ampsim/pedals/CircuitPedalModule.h"

namespace quarn::ampsim
{

namespace
{
struct KnobText
{
    // Stays as written in every language, unlike the label.
    const char* id;
    const char* label;
    float defaultValue;
};

// Only the name, the description and the knob labels are translated; the type id, family and knob
// ids pass through unchanged. The English texts are the lookup keys: rewording one shows it in
// English until the translations have the new wording.
CircuitPedalModule::Setup makeSetup (const char* typeId, const char* name, const char* family, int rateMultiple,
                                     const char* description, std::initializer_list<KnobText> knobs)
{
    CircuitPedalModule::Setup s;
    s.typeId = typeId;
    s.name = TRANS (name);
    s.description = TRANS (description);
    s.family = family;
    s.rateMultiple = rateMultiple;
    // The labels reach TRANS as variables, so searching the sources for TRANS with a literal does
    // not find them.
    for (const auto& k : knobs)
        s.knobs.push_back ({ k.id, TRANS (k.label), k.defaultValue });
    return s;
}
} // namespace

CircuitPedalModule::Setup fuzzSetup()
{
    // The highest rate multiple of these setups; the others use 1 or 2.
    return makeSetup ("fuzz", "Fuzz", "fuzz", 4, "Germanium fuzz and treble booster, calculated from the circuit diagram",
                      { { "fuzz", "Fuzz", 7.0f }, { "volume", "Volume", 5.0f } });
}

CircuitPedalModule::Setup overdriveSetup()
{
    // Type id and family are separate strings and can differ, as here with "overdrive" and
    // "drive".
    return makeSetup ("overdrive", "Overdrive", "drive", 2, "Overdrive pedals calculated from the circuit diagram",
                      { { "drive", "Drive", 5.0f }, { "tone", "Tone", 5.0f }, { "level", "Level", 6.0f }, { "bass", "Bass", 5.0f } });
}

CircuitPedalModule::Setup distortionSetup()
{
    return makeSetup ("distortion", "Distortion", "distortion", 2, "Distortion pedals calculated from the circuit diagram",
                      { { "distortion", "Distortion", 5.0f }, { "filter", "Filter", 4.0f }, { "level", "Level", 5.0f } });
}

CircuitPedalModule::Setup muffSetup()
{
    return makeSetup ("muff", "Sustain Fuzz", "muff", 2, "Sustain fuzz calculated from the circuit diagram",
                      { { "sustain", "Sustain", 6.0f }, { "tone", "Tone", 5.0f }, { "volume", "Volume", 5.0f } });
}

CircuitPedalModule::Setup vintagePhaserSetup()
{
    return makeSetup ("vintage-phaser", "Vintage Phaser", "phaser", 1, "Phasers calculated from the circuit diagram, with their LFO",
                      { { "speed", "Speed", 5.0f }, { "bias", "Bias", 6.2f }, { "color", "Color", 0.0f }, { "level", "Level", 5.0f } });
}

CircuitPedalModule::Setup tremoloSetup()
{
    return makeSetup ("tremolo", "Tremolo", "tremolo", 2, "Optical tremolo calculated from the circuit diagram, with LFO and vactrol",
                      { { "rate", "Rate", 5.0f }, { "depth", "Depth", 7.0f }, { "level", "Level", 6.0f } });
}

CircuitPedalModule::Setup vintageCompSetup()
{
    return makeSetup ("vintage-comp", "Vintage Comp", "comp", 1, "OTA compressor calculated from the circuit diagram",
                      { { "sustain", "Sustain", 5.0f }, { "level", "Level", 5.0f } });
}

CircuitPedalModule::Setup vintageChorusSetup()
{
    return makeSetup ("vintage-chorus", "Vintage Chorus", "chorus", 2, "Bucket brigade chorus calculated from the circuit diagram",
                      { { "rate", "Rate", 3.0f }, { "depth", "Depth", 5.0f }, { "mix", "Mix", 10.0f } });
}

CircuitPedalModule::Setup vintageFlangerSetup()
{
    // The knob id is "speed" here and in the phaser, but "rate" in the tremolo, chorus and vibe.
    return makeSetup ("vintage-flanger", "Vintage Flanger", "flanger", 2, "Bucket brigade flanger calculated from the circuit diagram",
                      { { "speed", "Speed", 3.0f }, { "manual", "Manual", 5.0f }, { "depth", "Depth", 5.0f }, { "resonance", "Resonance", 5.0f } });
}

CircuitPedalModule::Setup vintageDelaySetup()
{
    // Id and label differ for the first knob: "time" is shown as "Delay".
    return makeSetup ("vintage-delay", "Vintage Delay", "delay", 2, "Bucket brigade delay with compander calculated from the circuit diagram",
                      { { "time", "Delay", 5.0f }, { "feedback", "Feedback", 3.0f }, { "level", "Level", 6.0f } });
}

CircuitPedalModule::Setup vintageOctaveSetup()
{
    return makeSetup ("vintage-octave", "Vintage Octave", "octave", 1, "Analog octave divider calculated from the circuit diagram",
                      { { "direct", "Direct", 7.0f }, { "oct1", "Oct 1", 7.0f }, { "oct2", "Oct 2", 0.0f } });
}

CircuitPedalModule::Setup vintageVibeSetup()
{
    return makeSetup ("vintage-vibe", "Vintage Vibe", "vibe", 1, "Optical vibe calculated from the circuit diagram, with LED and photocells",
                      { { "rate", "Rate", 4.0f }, { "intensity", "Intensity", 7.0f }, { "voice", "Voice", 5.0f }, { "throb", "Throb", 5.0f }, { "level", "Level", 5.0f } });
}

// The order is the table's own, not that of the definitions above. The size is part of the type: a
// thirteenth entry does not compile until it is raised, while a missing one compiles and leaves a
// value-initialised entry at the end.
const std::array<CircuitPedalSetupFunction, 12>& circuitPedalSetups()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<CircuitPedalSetupFunction, 12> setups {
        overdriveSetup, distortionSetup, fuzzSetup, muffSetup, vintagePhaserSetup, tremoloSetup,
        vintageCompSetup, vintageChorusSetup, vintageFlangerSetup, vintageDelaySetup, vintageOctaveSetup, vintageVibeSetup,
    };
    return setups;
}

} // namespace quarn::ampsim
