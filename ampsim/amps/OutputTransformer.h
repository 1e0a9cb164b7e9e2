#pragma once

#include "ampsim/amps/PowerStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quarn::ampsim
{

/** What the output transformer and its loudspeakers are built from. */
struct TransformerDesign
{
    double plateLoadOhms = 4000.0;   // plate-to-plate
    double lowHz = 40.0;
    double highHz = 9000.0;
    double plateVolts = 450.0;
    double sampleRate = 96000.0;
    double windingFraction = 0.05;   // primary winding resistance / plate load
    double coreLossFactor = 100.0;   // core-loss resistance / plate load
    double saturationHz = 60.0;      // 0: no saturation
    double windingFarads = 0.0;      // 0: 4e-6 / plate load
    double leakageHenry = 0.0;       // 0: from the winding capacitance and the reflected load
    bool outputFilter = true;
    bool antiAliasing = false;
    std::vector<SpeakerLoad> loads;  // 1 or 2 used
    std::vector<double> eddyOhms;    // per load; 0 or missing: 5 x the voice-coil resistance
};

/** The output transformer with its loudspeaker loads as a linear state-space network,
    referred to the primary and discretised with the trapezoidal rule for seven step sizes
    (the sample period halved 0..6 times). The primary voltage and the load voltage are
    affine in the tube current of a step: V = V0 + Z I and y = y0 + Gy I. */
class OutputTransformer
{
public:
    static constexpr int maxStates = 9;
    static constexpr int maxLoads = 2;
    static constexpr int configurationCount = 7;

    struct Configuration
    {
        double h = 0.0;
        std::array<double, maxStates * maxStates> ad {};        // row by row
        std::array<double, maxStates * maxStates> adColumns {}; // the same, column by column
        std::array<double, maxStates> bd {};
        std::array<double, maxStates> c {};
        std::array<double, maxStates> cAd {}; // C Ad: the output of a prediction straight from the states
        double z = 0.0;
        double gy = 0.0;
        double gyOverZ = 0.0;
        double inverseZ = 0.0;
    };

    /** Element values, the seven configurations and the output filter. Message thread. */
    void prepare (const TransformerDesign& design);

    int stateCount() const noexcept { return states; }
    int loadCount() const noexcept { return loads; }
    const Configuration& configuration (int index) const noexcept { return configs[(size_t) index]; }

    /** Extra magnetising current of the saturating core at a magnetising current. */
    double saturationCurrent (double magnetisingCurrent) const noexcept
    {
        if (! (lambda > 0.0))
            return 0.0;
        const double ratio = std::min (saturationScale * std::abs (magnetisingCurrent), 2.5);
        const double r2 = ratio * ratio;
        return magnetisingCurrent * r2 * r2;
    }

    /** Continuous-time derivatives of the states for a tube current (for tests and the build). */
    void derivatives (const double* x, double current, double* dx) const noexcept;
    /** Load voltage of a state vector. */
    double loadVoltage (const double* x) const noexcept;

    bool hasOutputFilter() const noexcept { return filterOn; }
    double outputFilterB() const noexcept { return filterB; }
    double outputFilterA() const noexcept { return filterA; }
    /** Corner of the output filter in Hz (before the bilinear warp). */
    double outputFilterHz() const noexcept { return filterHz; }

    double windingOhms() const noexcept { return rw; }
    double coreLossOhms() const noexcept { return rc; }
    double reflectedOhms() const noexcept { return rrefl; }
    double magnetisingHenry() const noexcept { return lp; }
    double windingCapacitance() const noexcept { return cw; }
    double leakageInductance() const noexcept { return ls; }
    double saturationFlux() const noexcept { return lambda; }
    double impedanceRatio() const noexcept { return n2; }

    struct LoadElements
    {
        double re = 0.0, le = 0.0, eddy = 0.0, res = 0.0, lces = 0.0, cmes = 0.0;
    };
    const LoadElements& loadElements (int index) const noexcept { return elements[(size_t) index]; }

private:
    int states = 3;
    int loads = 0;
    double rw = 0.0, rc = 1.0, rrefl = 1.0, lp = 1.0, cw = 1.0, ls = 1.0, lambda = 0.0, n2 = 1.0;
    double saturationScale = 0.0; // Lp / lambda
    std::array<LoadElements, maxLoads> elements {};
    std::array<Configuration, configurationCount> configs {};
    bool filterOn = false;
    double filterB = 1.0, filterA = 0.0, filterHz = 0.0;
};

} // namespace quarn::ampsim
