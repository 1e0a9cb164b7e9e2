#pragma once

#include "ampsim/amps/AmpModel.h"

#include <vector>

namespace quarn::dsp::nonlinear
{

using ampsim::StageParameters;
using ampsim::TubeConstants;

/** Koren triode plate current in amperes. */
double korenTriodeCurrent (double vgk, double vpk, const TubeConstants& tube) noexcept;

struct GridCurrent
{
    double current = 0.0;
    double derivative = 0.0;
};

/** Grid current of a tube and its derivative by Vgk; exactly 0 below -3.38 V. */
GridCurrent gridCurrent (double vgk) noexcept;

/** Plate voltage of a stage at a grid and cathode voltage (screenVolts: pentodes only). */
double solvePlateVoltage (double gridVolts, double cathodeVolts, const StageParameters& p, const TubeConstants& tube, double screenVolts) noexcept;

/** Self-biased cathode voltage of a stage at a grid voltage. */
double solveCathodeVoltage (double gridVolts, const StageParameters& p, const TubeConstants& tube, double screenVolts) noexcept;

/** Small-signal voltage gain at the rest point, with the cathode bypassed or not. */
double smallSignalGain (const StageParameters& p, const TubeConstants& tube, bool bypassed, double screenVolts) noexcept;

/** Screen current of a preamp pentode (0 for a triode). */
double pentodeScreenCurrent (double vgk, double plateVolts, const TubeConstants& tube, double screenVolts) noexcept;

/** Rest point and side gains of a long-tailed-pair phase inverter. */
struct LongTailedPairPoint
{
    double current = 0.0;     // per tube
    double plateVolts = 0.0;
    double tailVolts = 0.0;
    double mu = 0.0;
    double rp = 0.0;
    double gainA = 0.0;
    double gainB = 0.0;
};

LongTailedPairPoint longTailedPairOperatingPoint (const LongTailedPairDesign& design, const TubeConstants& tube) noexcept;

/** One preamp or driver tube stage: operating point and static transfer curve solved at
    prepare time, the grid node solved per sample, the curve applied with first-order
    antiderivative anti-aliasing. */
class TriodeStage
{
public:
    static constexpr int transferSize = 1024;
    static constexpr int swingSize = 4096;

    /** Solves the rest point and builds the tables. Message thread; allocates. */
    void prepare (double sampleRate, const StageParameters& parameters, const TubeConstants& tube);

    /** Change of the plate voltage from rest for a grid input in volts. No allocation. */
    float processSample (float input) noexcept;

    /** Back to the rest state. */
    void reset() noexcept;

    /** Resistance driving the stage (at least 1 ohm); recomputes the input network. */
    void setSourceOhms (double ohms) noexcept;

    double cutoffGridVolts() const noexcept { return cutoffGrid; }
    float gridVolts() const noexcept { return lastGrid; }
    double outputOhms() const noexcept { return outputResistance; }
    double idleCathodeVolts() const noexcept { return restCathode; }

    double restPlateVolts() const noexcept { return restPlate; }
    double screenVolts() const noexcept { return screen; }
    double gain() const noexcept { return smallGain; }

    /** The static curve: plate voltage for a grid voltage, by table lookup. */
    float transferAt (float gridVolts) const noexcept;

private:
    double integralAt (double u) const noexcept;
    double swingAt (double u) const noexcept;
    void updateInputNetwork() noexcept;

    std::vector<float> transferTable;
    std::vector<float> swingTable;
    std::vector<double> swingIntegral;
    double swingStart = 0.0, swingStep = 1.0;
    double previousDrive = 0.0, previousIntegral = 0.0;

    double sampleRate = 44100.0;
    double sourceOhms = 1.0;
    double gridLeak = 1000000.0;
    double gridStopper = 0.0;

    bool coupled = false;
    double couplingFarads = 0.0;
    double couplingConductance = 0.0;
    double couplingHistory = 0.0;

    double seriesOhms = 1.0;
    double dividerRatio = 1.0;
    double theveninOhms = 1.0;

    double inputFarads = 0.0;
    double inputConductance = 0.0;
    double inputHistory = 0.0;

    double grid = 0.0;

    bool cathodeCapacitor = false;
    double cathode = 0.0;
    double cathodeStep = 0.0;

    double cathodeResistor = 1500.0, plateResistor = 100000.0, supply = 300.0;
    double outputResistance = 100000.0;

    float tableStart = -20.0f, tableEnd = 5.0f, tableStep = 1.0f;

    double restPlate = 0.0;
    float restOutput = 0.0f;
    double restCathode = 0.0;
    double screen = 0.0;
    double cutoffGrid = 0.0;
    double smallGain = 0.0;

    float lastGrid = 0.0f;
    float followerLimit = 0.0f, followerKnee = 1.0f;

    struct PlateLowPass
    {
        double sampleRate = 44100.0;
        int highPass = 0;
        float coefficient = 0.0f;
        float state = 0.0f;
        bool on = false;
    } plateLowPass;

    struct Shelf
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        bool on = false;
    } shelf;
};

} // namespace quarn::dsp::nonlinear
