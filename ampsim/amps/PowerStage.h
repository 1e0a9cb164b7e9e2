#pragma once

#include "ampsim/SpeakerLoad.h"
#include "ampsim/amps/AmpModel.h"

#include <functional>
#include <memory>
#include <vector>

namespace quarn::ampsim
{

/** Everything a power-stage back end is configured with. */
struct PowerStageSettings
{
    AmpModel::PowerAmp power;
    bool tubeRectifier = true;    // the rectifier control stands on "Tube"
    bool rectifierSwitch = false; // the face has a rectifier switch
    juce::String powerTube;
    double plateResistanceOhms = 22500.0;
    double coupledKg1 = 0.0;
    double coupledKg2 = 0.0;
    double screenResistorOhms = 470.0;
    juce::String rectifier;
    double windingOhms = 0.0;     // 0: the rectifier type's default
    double reservoirFarads = 0.0; // 0: the rectifier type's default
    std::vector<SpeakerLoad> speakerLoads;
    bool highQuality = false;
    bool secondOrderAntiAliasing = false; // below the back end's own threshold rate too

    /** 0 silicon, 1 GZ34, 2 5U4GB, 3 5Y3GT. */
    int rectifierType() const;

    bool operator== (const PowerStageSettings&) const = default;
};

/** Settings for a model's power amp on one channel. rectifierControl is the panel's
    rectifier value (below 0.5 = tube); channel is clamped to the model's channels. */
PowerStageSettings makePowerStageSettings (const AmpModel& model, int channel, float rectifierControl,
                                           std::vector<SpeakerLoad> loads, bool highQuality);

/** A driver sample held to the range a power stage can meet: NaN becomes 0, and anything
    beyond +-1e4 (far above any driver level) is held at that edge. */
inline float clampPowerStageInput (float x) noexcept
{
    constexpr float limit = 1.0e4f;
    return x > -limit ? (x < limit ? x : limit) : (x <= -limit ? -limit : 0.0f);
}

/** Voltages and currents of a back end for display; valid tells whether it filled them. */
struct PowerStageTelemetry
{
    bool valid = false;
    float plateSupplyVolts = 0.0f;
    float screenSupplyVolts = 0.0f;
    float plateCurrent = 0.0f;
    float screenCurrent = 0.0f;
    float gridCurrent = 0.0f;
    float biasShiftVolts = 0.0f;
    float plateToPlateVolts = 0.0f;
};

/** The power section behind the preamp: inverter, power tubes, transformer, feedback
    and supply sag. prepare runs on the message thread; everything else is real-time safe. */
class PowerStageBackend
{
public:
    virtual ~PowerStageBackend() = default;

    /** Builds tables and state for the inner rate; false = this power amp cannot be modelled. */
    virtual bool prepare (double sampleRate, const PowerStageSettings& settings) = 0;
    virtual void reset() = 0;
    virtual void setPresence (float position) = 0;
    virtual void setResonance (float position) = 0;
    virtual float processSample (float input) = 0;
    /** Drop of the preamp's supply, 0..1; one call per sample. */
    virtual float supplySag() = 0;
    /** Drive figure of the power tube grids for the peak input of a block (1 = bias voltage). */
    virtual float gridDrive (float peakInput) = 0;
    /** Momentary droop of the power tubes' own supply, 0..1. */
    virtual float powerSag() = 0;
    virtual bool usesSpeakerLoad() const = 0;
    virtual void telemetry (PowerStageTelemetry& out) const = 0;
    /** How many samples of the inner rate the stage's anti-aliasing delays the signal. */
    virtual double antiAliasingDelay() const { return 0.0; }
    /** Deep copy with prepared tables and running state. */
    virtual std::unique_ptr<PowerStageBackend> clone() const = 0;
};

/** One entry of the power-stage registry. */
struct PowerStageBackendInfo
{
    juce::String id;
    int flag = 1;
    juce::String displayName; // English; translated by the user interface
    std::function<std::unique_ptr<PowerStageBackend>()> create;
};

/** Every registered back end in registration order; "legacy" comes first. */
const std::vector<PowerStageBackendInfo>& powerStageBackends();

/** The first entry with this id (case-sensitive), or nullptr. */
const PowerStageBackendInfo* findPowerStageBackend (const juce::String& id);

/** Appends an entry unless its id is taken (the first registration wins) or it has no
    create function. Message thread, before other threads read the registry. Returns
    whether the entry was added. */
bool registerPowerStageBackend (PowerStageBackendInfo info);

/** A new back end for an id; the classic stage when the id is unknown or its create
    function yields nothing. Message thread. */
std::unique_ptr<PowerStageBackend> createPowerStageBackend (const juce::String& id);

/** Power supply parts of one rectifier type. */
struct SupplySettings
{
    int rectifierType = 1;
    double windingOhms = 80.0;
    double reservoirFarads = 4e-5;
    double droppingOhms = 100.0;
    double chokeHenry = 0.0;
    double screenNodeFarads = 2e-5;
    double preampOhms1 = 4700.0;
    double preampFarads1 = 2.2e-5;
    double preampOhms2 = 10000.0;
    double preampFarads2 = 2.2e-5;
    double preampAmps1 = 0.002;
    double preampAmps2 = 0.003;

    bool operator== (const SupplySettings&) const = default;
};

/** Default supply of a rectifier type (0 silicon, 1 GZ34, 2 5U4GB, 3 5Y3GT; others clamp). */
SupplySettings supplyDefaults (int rectifierType);

/** The supply for these settings: the defaults of their rectifier type with the edited
    winding resistance and reservoir capacitor where those are above 0. */
SupplySettings supplyFor (const PowerStageSettings& settings);

} // namespace quarn::ampsim
