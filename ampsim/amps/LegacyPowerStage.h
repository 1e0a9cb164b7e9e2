#pragma once

#include "ampsim/amps/PowerStage.h"
#include "ampsim/amps/PowerTubePair.h"
#include "ampsim/dsp/EnvelopeFollower.h"
#include "ampsim/dsp/Biquad.h"
#include "ampsim/dsp/TptOnePole.h"

#include <vector>

namespace quarn::ampsim
{

/** Long-tailed-pair phase inverter: operating point solved once, AC transfer to each
    power-tube grid kept as a table over -0.6..0.6 x the supply. */
class LongTailedPairInverter
{
public:
    static constexpr int tableSize = 1024;

    /** Message thread; allocates. gridClipVolts is floored at 0.05. */
    void prepare (const LongTailedPairDesign& design, double gridClipVolts);

    /** Grid volts at each power tube for an input (half the plate-to-plate swing). */
    double transfer (double input) const noexcept;

    /** Plate swings in volts of the driven triode (first, against the input) and of the
        other triode (second, with the input) for an input. */
    void plateSwings (double input, double& first, double& second) const noexcept;

    /** Table lookup with its slope (0 outside the table's range). */
    float lookup (float input, float& slope) const noexcept;
    float lookup (float input) const noexcept { float s; return lookup (input, s); }

    double gain() const noexcept { return smallGain; }
    double gridRestVolts() const noexcept { return vg0; }
    double tailCurrent() const noexcept { return tail; }

private:
    double halfCurrent (double vg, double vk, double vth, double i0, double rth) const noexcept;

    LongTailedPairDesign design;
    double clip = 1.0;
    double ra = 100000.0, ra2 = 100000.0;
    double vg0 = 0.0, tail = 0.0, i1 = 0.0, i2 = 0.0, vp1 = 0.0, vp2 = 0.0, r1 = 1.0, r2 = 1.0;
    double smallGain = 1.0;
    double range = 1.0, step = 1.0;
    std::vector<float> table;
};

/** The table-driven classic push-pull power stage. Three modes: with a power tube and an
    inverter design the whole inverter/tube/feedback loop is solved into tables; with a power
    tube alone the feedback loop is solved per sample; without one, a normalised saturation
    with crossover distortion. */
class LegacyPowerStage final : public PowerStageBackend
{
public:
    static constexpr int rows = 8;
    static constexpr int columns = 8192;

    LegacyPowerStage();

    bool prepare (double sampleRate, const PowerStageSettings& settings) override;
    void reset() override;
    void setPresence (float position) override;
    void setResonance (float position) override;
    float processSample (float input) override;
    float supplySag() override;
    float gridDrive (float peakInput) override;
    float powerSag() override;
    bool usesSpeakerLoad() const override { return false; }
    void telemetry (PowerStageTelemetry&) const override {}
    double antiAliasingDelay() const override { return tableMode && ! plainTable ? (secondOrder ? 1.0 : 0.5) : 0.0; }
    std::unique_ptr<PowerStageBackend> clone() const override;

    bool isTableMode() const noexcept { return tableMode; }
    bool isTubeMode() const noexcept { return tubeMode; }
    float currentBiasShift() const noexcept { return biasShift; }
    const AmpModel::PowerAmp& powerSettings() const noexcept { return settings; }

    /** Plain table output of row 0 at a table input (no anti-aliasing). */
    float tableValue (double tableInput) const noexcept { return rowValue (outputTable, 0, tableInput); }

private:
    void buildTables();
    double rowIntegral (int row, double u) const noexcept;
    double rowSecondIntegral (int row, double u) const noexcept;
    /** rowIntegral and rowSecondIntegral of a row and the row above it at one input,
        from one table position. */
    void rowIntegralPair (int row, double u, double out[2]) const noexcept;
    void rowSecondIntegralPair (int row, double u, double out[2]) const noexcept;
    /** rowValue of a table between a row and the row above it (fraction f). */
    float valueBetween (const std::vector<float>& table, int row, float f, double u) const noexcept;
    double rowQuotient (int row, double a, double b, double fa, double fb) const noexcept;
    double firstOrderTableOutput (int row, float fraction, double u) noexcept;
    double secondOrderTableOutput (int row, float fraction, double u) noexcept;
    float rowValue (const std::vector<float>& table, int row, double u) const noexcept;
    void updateBiasShift (float drive) noexcept;

    AmpModel::PowerAmp settings;
    double sampleRate = 44100.0;
    float inputScale = 20.0f;
    float fullSwing = 40.0f;
    float crossover = 1.0f;
    float sagAmount = 0.25f;
    float sagEnvelope = 0.0f;
    float feedback = 0.0f;
    float lastOutput = 0.0f;

    PowerTubePair pair;
    LongTailedPairInverter inverter;
    bool tableMode = false;
    float inverterGain = 1.0f;
    double inputRange = 1.0;
    double inputStep = 1.0;
    float shiftStep = 1.0f;
    float inverseShiftStep = 1.0f;
    std::vector<float> outputTable;
    std::vector<float> gridTable;
    std::vector<double> integralTable;
    double lastTableInput = 0.0;
    // The integrals of the two rows at lastTableInput, valid while the row stays lastRow.
    int lastRow = -1;
    double lastRowIntegral[2] = { 0.0, 0.0 };
    // Second-order anti-aliasing (from four times the usual host rates on, or when the
    // settings ask for it): each row's second integral, counted like its integral from
    // the rest input; the input before the last, and for the two rows the second integral
    // at the last input and the difference quotient of the second integral over the last
    // step.
    static constexpr double secondOrderRate = 150000.0;
    bool secondOrder = false;
    bool plainTable = false; // the table read without anti-aliasing
    std::vector<double> secondIntegralTable;
    double rowRestIntegral[rows] = {};
    double olderTableInput = 0.0;
    double lastRowSecondIntegral[2] = { 0.0, 0.0 };
    double lastRowQuotient[2] = { 0.0, 0.0 };
    double inverseInputStep = 1.0;
    // Each row's output and the supply current at rest (no input, no bias shift), which
    // the output and the cathode bias shift are measured from: at rest the stage gives 0.
    float restRowOutput[rows] = {};
    float restSupply = 0.0f;

    bool tubeMode = false;
    float biasVolts = 1.0f;
    float biasShift = 0.0f;
    float cathodeRatio = 0.0f;
    bool cathodeBias = false;
    dsp::EnvelopeFollower biasFollower;
    dsp::TptOnePole cathodeFilter;

    // Double precision: at the inner rates the resonance corner lies so close to DC that
    // single precision coefficients and states would misplace the shelf and hum on silence.
    dsp::BasicBiquadSection<double> presence, resonance;
    dsp::TptOnePole lowCorner, highCorner;
    dsp::EnvelopeFollower sagFollower;
    dsp::TptOnePole sagSmoother;
};

} // namespace quarn::ampsim
