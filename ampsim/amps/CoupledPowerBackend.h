#pragma once

#include "ampsim/amps/CoupledSupply.h"
#include "ampsim/amps/OutputTransformer.h"
#include "ampsim/amps/CoupledTubes.h"
#include "ampsim/amps/LegacyPowerStage.h"
#include "ampsim/amps/PowerStage.h"

#include <array>

namespace quarn::ampsim
{

/** The parts and options of the coupled power stage beyond the power-amp record. */
struct CoupledSetup
{
    SupplySettings supply;
    double coupledKg1 = 0.0;
    double coupledKg2 = 0.0;
    double plateResistanceOhms = 22500.0;
    double screenResistorOhms = 470.0;
    CoupledGridSetup grid;
    double cathodeFarads = 2.5e-4;
    double windingFraction = 0.05;
    double coreLossFactor = 100.0;
    double saturationHz = 60.0;
    double windingFarads = 0.0;
    double leakageHenry = 0.0;
    bool antiAliasing = false;
    int maxDoublings = 2;
    bool outputFilter = true;
    std::vector<SpeakerLoad> loads;
};

/** The setup for a settings record: supply of its rectifier, tube-table values, at most
    two speaker loads (one default load when there is none), High quality options. */
CoupledSetup makeCoupledSetup (const PowerStageSettings& settings);

/** The circuit-level push-pull power stage: both sides of pentodes with screen and grid
    current, coupling capacitors charged by grid conduction, cathode bias, the output
    transformer with its loudspeakers, feedback with presence and resonance inside the
    loop, and the supply with its rectifier, all integrated together in time with 1 to
    2^maxDoublings sub-steps per sample. */
class CoupledPowerBackend final : public PowerStageBackend
{
public:
    CoupledPowerBackend() = default;

    bool prepare (double sampleRate, const PowerStageSettings& settings) override;
    void reset() override;
    void setPresence (float position) override;
    void setResonance (float position) override;
    float processSample (float input) override;
    float supplySag() override;
    float gridDrive (float peakInput) override;
    float powerSag() override;
    bool usesSpeakerLoad() const override { return true; }
    void telemetry (PowerStageTelemetry& out) const override;
    double antiAliasingDelay() const override { return config.antiAliasing ? 0.5 : 0.0; }
    std::unique_ptr<PowerStageBackend> clone() const override;

    bool isPrepared() const noexcept { return prepared; }
    const CoupledSetup& setup() const noexcept { return config; }
    const CoupledTubes& tubes() const noexcept { return sides; }
    const CoupledSupply& supply() const noexcept { return psu; }
    const OutputTransformer& transformer() const noexcept { return network; }
    double biasVolts() const noexcept { return bias; }
    double calibrationBiasVolts() const noexcept { return calibrationBias; }
    double inverterGain() const noexcept { return invGain; }
    double outputCalibration() const noexcept { return calib; }
    double feedbackFactor() const noexcept { return loopGain; }
    double cathodeResistorOhms() const noexcept { return cathodeOhms; }
    float presencePosition() const noexcept { return presencePos; }
    float resonancePosition() const noexcept { return resonancePos; }

    /** Sub-steps taken for the last sample, and the most taken for one sample since the
        last reset. */
    int lastSubSteps() const noexcept { return subStepsLast; }
    int mostSubSteps() const noexcept { return subStepsMost; }

    /** The two grid drives of the inverter (or of the plain drive) for a table input. */
    void inverterOutputs (double input, double& a, double& b) const noexcept;

    /** Static plate-to-plate voltage for a constant grid drive, side A +x and side B -x,
        without grid current, with the screens settled from the idle screen node. */
    double staticPlateToPlate (double drive) const noexcept;

private:
    struct FeedbackFilters
    {
        double bp = 0.0, ap = 0.0, br = 0.0, ar = 0.0, direct = 1.0;
        // What a sub-step reads: the loop gain of the direct path (output calibration
        // included) and the filter coefficients weighted by 1 - fP and 1 - fQ.
        double loop = 0.0, presenceA = 0.0, presenceB = 0.0, resonanceA = 0.0, resonanceB = 0.0;
    };

    /** Rates of the explicit updates for the step of one configuration. */
    struct StepRates
    {
        double charge = 0.0;           // coupling capacitor: per ampere of grid current
        double discharge[2] {};        // coupling capacitor: per volt, side A and B
        double cathode = 0.0;          // cathode node: per ampere
    };

    struct Solution
    {
        double plate[2] {};
        double screen[2] {};
        double grid[2] {};
        double drive[2] {};
        double v = 0.0;
        double y = 0.0;
    };

    void updateFeedback() noexcept;
    double subStep (double input) noexcept;

    bool prepared = false;
    AmpModel::PowerAmp power;
    double fs = 96000.0;
    double period = 1.0 / 96000.0;
    CoupledSetup config;

    CoupledTubes sides;
    double bias = 1.0;
    bool cathodeBias = false;
    bool hasInverter = false;
    CurveTable inverterA, inverterB;
    CoupledSupply psu;
    OutputTransformer network;
    std::array<FeedbackFilters, OutputTransformer::configurationCount> feedback {};
    std::array<StepRates, OutputTransformer::configurationCount> rates {};
    double fP = 1.0, fQ = 1.0;

    double invGain = 1.0;
    double inputScale = 20.0;
    double calibrationBias = 1.0;
    double loopGain = 0.0;
    double calib = 1.0;
    double chargeRate = 1.0;
    double dischargeRate[2] { 0.0, 0.0 };
    double driveThreshold = 0.25;
    double plateThreshold = 100.0;
    double cathodeOhms = 1000.0;
    double screenOhms = 470.0;
    int maxDoublings = 2;
    double idleScreenGrid[2] { 440.0, 440.0 };
    double idleDifference = 0.0;

    dsp::BasicBiquadSection<double> presenceShelf, resonanceShelf; // double precision, as in the classic stage
    bool presenceShelfOn = false, resonanceShelfOn = false;
    float presencePos = 0.5f, resonancePos = 0.5f;

    // Running state.
    std::array<double, OutputTransformer::maxStates> x {};
    double lastCurrent = 0.0;
    double v1 = 0.0, v2 = 0.0, v3 = 0.0;
    int history = 0;
    double coupling[2] {};
    double screenGrid[2] { 440.0, 440.0 };
    double cathode = 0.0;
    double sP = 0.0, sQ = 0.0, lastOutput = 0.0;
    double previousInput = 0.0, previousSubOutput = 0.0, carry = 0.0;
    double filterIn = 0.0, filterOut = 0.0;
    double previousInverter[2] {};
    double previousDrive[2] {};
    Solution solution;
    int active = 0;
    int subStepsLast = 0, subStepsMost = 0;
};

} // namespace quarn::ampsim
