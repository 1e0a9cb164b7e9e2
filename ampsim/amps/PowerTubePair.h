#pragma once

#include "ampsim/amps/AmpModel.h"

#include <cstdint>
#include <vector>

namespace quarn::ampsim
{

/** Koren pentode constants in the order mu, ex, kg1, kg2, kp, kvb. */
struct PentodeConstants
{
    double mu = 8.7;
    double ex = 1.35;
    double kg1 = 1460.0;
    double kg2 = 4500.0;
    double kp = 48.0;
    double kvb = 12.0;

    static PentodeConstants of (const PowerTubeSettings& s) noexcept { return { s.mu, s.ex, s.kg1, s.kg2, s.kp, s.kvb }; }
    static PentodeConstants of (const TubeConstants& t) noexcept { return { t.mu, t.ex, t.kg1, t.kg2, t.kp, t.kvb }; }
};

/** Plate current in amperes of one pentode (beam tetrode) with its deviation. */
double korenPentodePlateCurrent (double vgk, double vpk, double vg2k, const PentodeConstants& tube, const TubeSpread& spread) noexcept;

/** Screen current in amperes of one pentode with its deviation. */
double korenScreenCurrent (double vgk, double vg2k, const PentodeConstants& tube, const TubeSpread& spread) noexcept;

/** One Gaussian deviate in -2.5..2.5 from a SplitMix64 state, which it advances. */
double gaussianDeviate (std::uint64_t& state) noexcept;

/** Reproducible per-tube deviations: class 0 matched, 1 typical, any other unmatched. */
std::vector<TubeSpread> makeTubeSpread (std::uint64_t seed, int count, int matchingClass);

/** The power tubes of a push-pull or single-ended stage, solved against their plate load
    and kept as normalised transfer and supply-current tables over drive and bias shift. */
class PowerTubePair
{
public:
    static constexpr int driveColumns = 1024;
    static constexpr int shiftRows = 8;

    /** Copies the settings, finds the bias and builds the tables. Message thread; allocates. */
    void prepare (const PowerTubeSettings& settings);

    /** Copies the settings, finds the bias, the idle currents and the normalisation, and
        leaves the tables empty: enough for `solve`. Message thread. */
    void prepareOperatingPoint (const PowerTubeSettings& settings);

    /** Output current for a grid drive and bias shift (differential current in push-pull,
        plate current above idle single-ended); supplyCurrent receives the total supply current. */
    double solve (double drive, double biasShift, double& supplyCurrent) const noexcept;

    /** Normalised output from the table, with its slope per volt of drive. */
    float transfer (float drive, float biasShift, float& slope) const noexcept;

    /** Normalised supply current above idle from the table. */
    float supplyCurrent (float drive, float biasShift) const noexcept;

    double biasVolts() const noexcept { return bias; }
    double idleSupplyCurrent() const noexcept { return idleSupply; }
    double idleSupplyCurrentPerTube() const noexcept { return idleSupplyPerTube; }
    float shiftMaximum() const noexcept { return shiftMax; }
    double normalisation() const noexcept { return norm; }
    const PowerTubeSettings& settings() const noexcept { return tubes; }

private:
    const TubeSpread& spreadOf (int tube) const noexcept;
    double gridOf (double vgk) const noexcept;
    float lookup (const std::vector<float>& table, float drive, float biasShift, float* slope) const noexcept;

    PowerTubeSettings tubes;
    double bias = 1.0;
    std::vector<float> transferTable;
    std::vector<float> supplyTable;
    float driveOffset = 0.0f;
    float driveStep = 1.0f;
    float shiftMax = 0.0f;
    float shiftStep = 1.0f;
    double idleSupplyPerTube = 0.0;
    double norm = 1.0;
    double idlePlate = 0.0;
    double idleSupply = 0.0;
};

} // namespace quarn::ampsim
