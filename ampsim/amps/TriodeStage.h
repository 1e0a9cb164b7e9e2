#pragma once

#include "ampsim/amps/AmpModel.h"
#include "ampsim/dsp/Biquad.h"
#include "ampsim/dsp/TptOnePole.h"

#include <vector>

namespace quarn::ampsim
{

/** Koren triode plate current in amperes. */
double korenTriodeCurrent (double vgk, double vpk, const TubeConstants& tube) noexcept;

struct GridCurrent
{
    double current = 0.0;
    double derivative = 0.0;
};

/** Grid current of a tube and its derivative by Vgk; exactly 0 below -3.38 V. */
GridCurrent gridCurrent (double vgk) noexcept;

/** The grid current law as a table of cubic Hermite segments (values and slopes of
    gridCurrent at the knots) from Vgk = -1.5 V, where the per-sample solve starts to
    evaluate it, up to the end of its softplus knee at 1.9 V; above that the closed form
    holds. The current is within 1e-12 A of gridCurrent (relative 1e-6 where it exceeds
    1e-6 A) and the derivative is the exact slope of the interpolated current, so Newton
    converges on the tabulated law as on the original. 0 below -1.5 V and for NaN. */
class GridCurrentTable
{
public:
    static constexpr double start = -1.5;
    static constexpr double end = 1.9;
    static constexpr int segmentsPerVolt = 128;
    static constexpr int segments = 436; // (end - start) * segmentsPerVolt, rounded up

    GridCurrentTable() noexcept;

    GridCurrent at (double vgk) const noexcept;

    /** The integral of the tabulated current from -1.5 V up to vgk (exact for the cubic
        segments and the closed form beyond them); 0 below -1.5 V. */
    double integral (double vgk) const noexcept;

    /** The integrals from -1.5 V up to vgk of the integral above and of the squared
        current (exact for the segments and the closed form beyond them), and the
        integral itself from the same lookup; 0 below. */
    struct HigherIntegrals
    {
        double ofIntegral = 0.0, ofSquare = 0.0, integral = 0.0;
    };
    HigherIntegrals higherIntegrals (double vgk) const noexcept;

    /** The shared table, built on first use (call it on the message thread first). */
    static const GridCurrentTable& instance() noexcept;

private:
    friend class TriodeStage;
    HigherIntegrals evaluateHigherIntegrals (double vgk) const noexcept;

    struct Segment
    {
        double c0, c1, c2, c3; // current = c0 + t (c1 + t (c2 + t c3)), t in 0..1
    };
    Segment table[segments];
    struct IntegralSegment
    {
        double start, k1, k2, k3, k4; // start + t (k1 + t (k2 + t (k3 + t k4)))
    };
    IntegralSegment integrals[segments];
    struct HigherSegment
    {
        double ofIntegral[6]; // start, then the coefficients of t .. t^5
        double ofSquare[8];   // start, then the coefficients of t .. t^7
    };
    HigherSegment higher[segments];
};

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
    prepare time, the grid node solved per sample, the curve applied with antiderivative
    anti-aliasing (second-order at four times the usual host rates and above, or when the
    engine asks for it). */
class TriodeStage
{
public:
    static constexpr int transferSize = 1024;
    static constexpr int swingSize = 4096;

    /** From this inner rate on the stage anti-aliases with second order by itself. */
    static constexpr double secondOrderRate = 150000.0;

    /** Solves the rest point and builds the tables. Message thread; allocates. With
        secondOrderAtAnyRate the curve and grid conduction are anti-aliased with second
        order below secondOrderRate too. Without smoothGridConduction the grid drive is
        the solved grid voltage itself: cheaper, with more aliasing of grid conduction,
        and the grid solve settles on a coarser step (within about 1e-4 V of the root). */
    void prepare (double sampleRate, const StageParameters& parameters, const TubeConstants& tube,
                  bool secondOrderAtAnyRate = false, bool smoothGridConduction = true);

    /** How many samples (of its own rate) the anti-aliasing delays the signal: half a
        sample per first-order average, one per second-order one, for the grid drive (when
        smoothed) and for the curve. */
    double antiAliasingDelay() const noexcept { return (secondOrder ? 1.0 : 0.5) * (smoothGrid ? 2.0 : 1.0); }

    /** Change of the plate voltage from rest for a grid input in volts. No allocation. */
    float processSample (float input) noexcept;

    /** processSample in three steps for a row of count independent stages, each step
        for all of them before the next one (so that the processor overlaps their work),
        called in this order for each sample: the grid nodes' solve for one input each,
        the anti-aliased grid drives, and the anti-aliased curves with the cathodes and
        one output each. */
    static void solveSamples (TriodeStage* stages, const float* inputs, int count) noexcept;
    static void smoothSamples (TriodeStage* stages, int count) noexcept;
    static void finishSamples (TriodeStage* stages, float* outputs, int count) noexcept;

    /** The same step with the grid current law evaluated in closed form and plain Newton
        from the last grid voltage: the reference that processSample is checked against. */
    float processSampleReference (float input) noexcept;

    /** Back to the rest state. */
    void reset() noexcept;

    /** Resistance driving the stage (at least 1 ohm); recomputes the input network. */
    void setSourceOhms (double ohms) noexcept;

    double cutoffGridVolts() const noexcept { return cutoffGrid; }
    float gridVolts() const noexcept { return lastGrid; }
    double outputOhms() const noexcept { return outputResistance; }
    double sourceResistance() const noexcept { return sourceOhms; }
    double idleCathodeVolts() const noexcept { return restCathode; }

    double restPlateVolts() const noexcept { return restPlate; }
    double screenVolts() const noexcept { return screen; }
    double gain() const noexcept { return smallGain; }

    /** The static curve: plate voltage for a grid voltage, by table lookup. */
    float transferAt (float gridVolts) const noexcept;

private:
    void solveSample (float input) noexcept;
    void smoothSample() noexcept;
    float finishSample() noexcept;
    double integralAt (double u) const noexcept;
    double secondIntegralAt (double u) const noexcept;
    double swingAt (double u) const noexcept;
    double swingSlopeAt (double u) const noexcept;
    double antiAliasedSwing (double u) noexcept;
    void updateInputNetwork() noexcept;
    void solveRest() noexcept;
    double solveGridReference (double vth, double& ig) const noexcept;
    double solveGrid (double vth, double& ig) noexcept;

    double gridDropIntegral (double gridCathode, double drop) const noexcept;
    struct DropIntegrals
    {
        double first = 0.0, second = 0.0;
    };
    DropIntegrals gridDropIntegrals (double gridCathode, double drop) const noexcept;
    double secondOrderGridDrop (double x, double integral, double secondIntegral, double& quotient) const noexcept;
    double antiAliasedGrid (double vth, double vg) noexcept;

    std::vector<float> transferTable;
    // The swing table and its running integral, interleaved so that one lookup reads a
    // single entry: the integral up to the point, the swing there and at the next point.
    // The second integral rides along for the second-order anti-aliasing.
    struct SwingPoint
    {
        double integral;
        float value, next;
        double secondIntegral;
    };
    std::vector<SwingPoint> swingTable;
    double swingStart = 0.0, swingStep = 1.0;
    // The anti-aliasing state: the last two drives, the integral and the second integral
    // at the last one, and the difference quotient of the second integral over the last
    // step. From an inner rate of four times the usual host rates on, or when asked for,
    // the curve is applied with second-order anti-aliasing, else with first-order.
    bool secondOrder = false;
    bool smoothGrid = true;
    // The grid solve stops once a Newton step is below this.
    double settleStep = fineSettleStep;
    static constexpr double fineSettleStep = 4.0e-5, coarseSettleStep = 3.0e-3;
    bool resting = true; // nothing played since the last reset
    double previousDrive = 0.0, olderDrive = 0.0, previousIntegral = 0.0, previousSecondIntegral = 0.0, previousQuotient = 0.0;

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

    // Per-sample constants of the input network, kept in step by updateInputNetwork.
    double inverseCouplingConductance = 0.0;
    double gridOhms = 1.0;            // grid stopper + Thevenin resistance
    double inverseGridOhms = 1.0;
    double linearConductance = 1.0;   // 1 / gridOhms + input capacitance conductance
    double inverseLinearConductance = 1.0;
    double theveninShare = 1.0;       // Thevenin resistance / gridOhms
    double inverseSeriesOhms = 1.0;
    double inverseSwingStep = 1.0;
    double inverseCathodeResistor = 1.0;
    double inversePlateResistor = 1.0e-5;
    const GridCurrentTable* gridTable = nullptr;

    double inputFarads = 0.0;
    double inputConductance = 0.0;
    double inputHistory = 0.0;

    double grid = 0.0;

    // What one step of a sample hands to the next: the coupling capacitor's source side,
    // the Thevenin source, the solved grid voltage and grid current, and the drive.
    struct Pending
    {
        double e = 0.0, vth = 0.0, vg = 0.0, ig = 0.0, drive = 0.0;
    } pending;

    // Anti-aliasing of grid conduction. Per sample the grid node is a static map from
    // the grid-cathode voltage it would take without grid current, x, to the one it
    // takes, z: x = z + d with the drop d = Ig(z) / G. The drive takes the drop's
    // antiderivative difference quotient over the step and the mean of the open grid
    // voltage. The previous step: x, the drop's integral there, the drop, and the open
    // grid voltage.
    struct GridStep
    {
        double open = 0.0, dropIntegral = 0.0, drop = 0.0, openGrid = 0.0;
        // Second order: the drop's second integral there and the difference quotient of
        // the second integral over the step that ended there.
        double dropSecondIntegral = 0.0, quotient = 0.0;
    } previous, older; // the last step and the one before

    // The last grid solve as a point on the grid-cathode law: the node current it was
    // driven by (source minus the linear current at the cathode voltage), the grid-cathode
    // voltage and the inverse slope there (0 after a solve without grid current).
    // Predicts the next solve's start.
    double lastNodeCurrent = 0.0, lastGridCathode = 0.0, lastInverseSlope = 1.0;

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

    dsp::TptOnePole plateLowPass; // the plate bypass capacitor
    bool plateLowPassOn = false;

    // In double precision: its corner lies so far below the inner rate that single
    // precision coefficients and states would misplace its gain and leave it humming.
    dsp::BasicBiquadSection<double> shelf; // a partly bypassed cathode
    bool shelfOn = false;

    // The operating point with nothing at the input, as the per-sample step itself
    // holds it: what reset restores, and the plate swing there, which the output is
    // measured from so that a stage at rest gives exactly 0.
    struct Rest
    {
        double cathode = 0.0, grid = 0.0, couplingHistory = 0.0, inputHistory = 0.0;
        double drive = 0.0, nodeCurrent = 0.0;
        double shelf1 = 0.0, shelf2 = 0.0;
        double swing = 0.0;
    } rest;
};

} // namespace quarn::ampsim
