#pragma once

#include <JuceHeader.h>

#include <optional>
#include <vector>

namespace quarn::ampsim
{

/** The law that maps a control position to a setting. Values outside the list act as audio. */
enum class Taper : int
{
    linear = 0,
    audio = 1,
    reverseAudio = 2,
    switched = 3
};

/** Evaluates a taper on a position clamped to 0..1 (a NaN position counts as 0). */
float applyTaper (Taper taper, float position) noexcept;

/** Koren constants and capacitances of a preamp tube. Default: 12AX7. */
struct TubeConstants
{
    double mu = 100.0;
    double ex = 1.4;
    double kg1 = 1060.0;
    double kp = 600.0;
    double kvb = 300.0;
    double cgk = 1.6e-12;
    double cgp = 1.7e-12;
    bool pentode = false;
    double kg2 = 0.0; // screen constant, pentodes only

    bool operator== (const TubeConstants&) const = default;
};

/** The preamp tube row for a name (case ignored); unknown names give the 12AX7 row. */
TubeConstants preampTubeConstants (const juce::String& name);

/** The type name of preamp tube constants: "EF86" for a pentode, else by the gain factor
    (below 30 "12AU7", below 50 "12AY7", below 80 "12AT7", else "12AX7"). */
juce::String preampTubeName (const TubeConstants& tube);

/** A power tube type with its Koren pentode constants and usual operating values. */
struct PowerTubeSpec
{
    juce::String name;
    double mu = 0.0;
    double ex = 0.0;
    double kg1 = 0.0;
    double kg2 = 0.0;
    double kp = 0.0;
    double kvb = 0.0;
    double idleAmps = 0.0;          // usual idle current per tube
    double typicalPlateVolts = 0.0;
    double plateLoadOhms = 0.0;     // usual plate-to-plate load of one pair
    bool measuredCurves = false;
    double plateResistanceOhms = 0.0;
    double coupledKg1 = 0.0;        // coupled power stage only, when above 0
    double coupledKg2 = 0.0;
    double screenResistorOhms = 0.0;
};

/** Every known power tube type, built once on first use. */
const std::vector<PowerTubeSpec>& powerTubeTable();

/** The entry for a name (case ignored, "5881" is a 6L6GC); unknown names give the first entry. */
const PowerTubeSpec& powerTubeSpec (const juce::String& name);

/** Deviation of one power tube from its nominal curves. */
struct TubeSpread
{
    double currentScale = 1.0;
    double biasOffsetVolts = 0.0;
    double muScale = 1.0;

    bool operator== (const TubeSpread&) const = default;
};

/** The power tubes of an amp: Koren pentode constants (6L6GC by default) and their operating point. */
struct PowerTubeSettings
{
    double mu = 8.7;
    double ex = 1.35;
    double kg1 = 1460.0;
    double kg2 = 4500.0;
    double kp = 48.0;
    double kvb = 12.0;
    int topology = 0;       // 0 push-pull, 1 single-ended
    int tubesPerSide = 2;   // single-ended: tubes in parallel
    double plateVolts = 450.0;
    double screenVolts = 440.0;
    double biasVolts = 45.0;   // magnitude of the negative grid bias, used when idleAmps is 0
    double idleAmps = 0.0;     // idle current per tube that the bias is searched for
    int biasMode = 0;          // 0 fixed, 1 cathode
    double plateLoadOhms = 4000.0;
    double gridLimitVolts = 3.0;
    std::vector<TubeSpread> spread; // empty: all tubes nominal

    bool operator== (const PowerTubeSettings&) const = default;
};

/** A series resistor (optionally bypassed) into a shunt resistor to ground (optionally bypassed). */
struct InputNetwork
{
    double seriesOhms = 0.0;
    double seriesBypassFarads = 0.0;
    double shuntOhms = 1000000.0;
    double shuntBypassFarads = 0.0;

    bool operator== (const InputNetwork&) const = default;
};

/** The seven parts of the classic three-knob tone stack, in ohms and farads. */
struct ToneStackValues
{
    double r1 = 250000.0;  // treble pot
    double r2 = 1000000.0; // bass pot
    double r3 = 25000.0;   // mid pot
    double r4 = 56000.0;   // slope resistor
    double c1 = 250e-12;   // treble capacitor
    double c2 = 20e-9;     // bass capacitor
    double c3 = 20e-9;     // mid capacitor

    bool operator== (const ToneStackValues&) const = default;
};

/** One part of a passive tone network. */
struct NetworkElement
{
    enum Kind : int
    {
        resistor = 0,
        capacitor = 1,
        pot = 2,
        variableResistor = 3
    };

    enum Control : int
    {
        none = -1,
        bass = 0,
        mid = 1,
        treble = 2
    };

    int kind = resistor;
    int from = 0;
    int to = 0;
    int wiper = 0;        // pots only
    double value = 0.0;   // ohms, farads, or the pot's total ohms
    int control = none;
    Taper taper = Taper::linear;

    bool operator== (const NetworkElement&) const = default;
};

/** A free passive circuit between a driven input node and an output node; node 0 is ground. */
struct ToneNetwork
{
    int nodes = 2;
    int input = 1;
    int output = 1;
    std::vector<NetworkElement> elements;

    bool operator== (const ToneNetwork&) const = default;
};

/** The values of one tube stage that its simulation depends on. */
struct StageParameters
{
    double supplyVolts = 300.0;
    double plateResistorOhms = 100000.0;
    double cathodeResistorOhms = 1500.0;
    bool cathodeBypassed = true;
    double cathodeBypassHz = 0.0;      // partial bypass as a shelf corner, 0 = full bypass
    double couplingHz = 20.0;          // coupling capacitor after this stage
    double inputCouplingHz = 0.0;      // coupling capacitor in front of the grid, set by the engine
    double gridLeakOhms = 1000000.0;   // set by the engine
    double cathodeBypassFarads = 0.000022;
    double millerHz = 10000.0;
    double gridStopperOhms = 0.0;
    double sourceOhms = 0.0;
    double plateBypassFarads = 0.0;
    double referencePlateVolts = 0.0;
    double screenResistorOhms = 0.0;
    double followerHeadroomVolts = 0.0; // > 0: a cathode follower limits the swing
    double gridConductionVolts = 1.0;
    double biasShiftAmount = 0.5;
    double biasShiftReleaseMs = 80.0;

    bool operator== (const StageParameters&) const = default;
};

/** A long-tailed-pair phase inverter. */
struct LongTailedPairDesign
{
    double supplyVolts = 300.0;
    double plateResistorOhms = 100000.0;
    double otherPlateResistorOhms = 0.0; // 0 = same as plateResistorOhms
    double cathodeResistorOhms = 1000.0;
    double tailResistorOhms = 47000.0;
    double loadOhms = 220000.0;          // grid leak of the power tubes
    TubeConstants tube;

    bool operator== (const LongTailedPairDesign&) const = default;
};

/** One amplifier model: channels, power amp, face and control layout. */
struct AmpModel
{
    enum class Origin : int
    {
        schematic = 0,
        inspired = 1,
        original = 2
    };

    struct Controls
    {
        bool bass = true;
        bool mid = true;
        bool treble = true;
        bool presence = true;
        bool resonance = false;
        bool master = true;
        bool rectifier = false; // tube/silicon rectifier switch on the face

        bool operator== (const Controls&) const = default;
    };

    /** One tube stage; its simulation values are the StageParameters base. */
    struct Stage : StageParameters
    {
        TubeConstants tube;
        double inputGain = 1.0;
        InputNetwork network;
        bool intoGainPot = false; // the divider loads the gain control instead of the grid

        const StageParameters& parameters() const noexcept { return *this; }

        bool operator== (const Stage&) const = default;
    };

    struct Channel
    {
        juce::String name;
        std::vector<Stage> stages;
        int gainAfterStage = 0;
        int secondGainAfterStage = -1;
        int toneStackAfterStage = -1; // -1: after the last stage
        double brightShelfDb = 0.0;
        bool brightSwitchable = false;
        double brightFarads = 0.0;
        double brightShuntOhms = 0.0;
        double tightHz = 0.0;
        double gainCurve = 0.0;       // 0: the amp's gainCurve
        bool hasToneStack = true;
        ToneStackValues toneStack;
        std::optional<ToneNetwork> toneNetwork; // played instead of toneStack when present
        double presenceMaxDb = -1.0;  // >= 0 replaces the amp's
        double outputTrimDb = 0.0;
        double feedbackDb = -1.0;     // >= 0 replaces the amp's

        bool operator== (const Channel&) const = default;
    };

    struct PowerAmp
    {
        double driverGain = 20.0;
        double supplyVolts = 450.0;
        double fullSwingVolts = 40.0;
        double crossoverVolts = 1.0;
        double sagAmount = 0.25;
        double sagAttackMs = 5.0;
        double sagReleaseMs = 150.0;
        double presenceHz = 3000.0;
        double presenceMaxDb = 8.0;
        double resonanceHz = 90.0;
        double resonanceMaxDb = 6.0;
        double transformerLowHz = 40.0;
        double transformerHighHz = 9000.0;
        double feedbackDb = 0.0;
        bool hasPowerTube = false;
        PowerTubeSettings tubes;
        double powerShiftReleaseMs = 60.0;
        double powerShiftSettleMs = 250.0;
        bool hasInverterDesign = false;
        LongTailedPairDesign inverter;

        bool operator== (const PowerAmp&) const = default;
    };

    juce::String id;
    juce::String name;
    juce::String description;
    juce::String faceKnob { "knob/chicken-head-black" };
    juce::String faceLamp { "lamp/jewel-red" };
    juce::String faceSwitch { "switch/toggle-chrome" };
    juce::Colour labelColour { 0xffe8e8ea };
    double inputVolts = 1.0;
    std::vector<Channel> channels;
    std::vector<Stage> driverStages;
    InputNetwork inverterNetwork;
    Controls controls;
    PowerAmp powerAmp;
    juce::String rectifier;      // empty: from the amp's character
    double windingOhms = 0.0;    // 0: the rectifier's default
    double reservoirFarads = 0.0;
    juce::String powerTube;
    double masterFixed = 0.7;
    Taper gainTaper = Taper::audio;
    double gainCurve = 1.0;
    Taper masterTaper = Taper::audio;
    double masterRange = 1.0;
    double outputTrimDb = 0.0;
    double outputImpedanceRatio = 0.0; // 0: not computed
    double gainPotOhms = 1000000.0;
    double minimumInnerRateHz = 0.0;
    Origin origin = Origin::schematic;

    bool operator== (const AmpModel&) const = default;
};

} // namespace quarn::ampsim
