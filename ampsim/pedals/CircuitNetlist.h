#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::ampsim
{
// Element kinds of a circuit netlist. 11, 12 and 13 are derived by the solver
// when it expands op-amps and transconductance amplifiers; records never hold them.
enum CircuitElementKind : int32_t
{
    kindResistor = 0,
    kindCapacitor = 1,
    kindInductor = 2,
    kindPot = 3,
    kindVariableResistor = 4,
    kindInput = 5,
    kindSupply = 6,
    kindDiode = 7,
    kindBjt = 8,
    kindJfet = 9,
    kindOpAmp = 10,
    kindTransconductance = 11,
    kindFollower = 12,
    kindRailClamp = 13,
    kindPhotoresistor = 14,
    kindOta = 15
};

enum CircuitTaper : int32_t
{
    taperLinear = 0,
    taperAudio = 1,
    taperReverseAudio = 2,
    taperToggle = 3
};

struct CircuitElement
{
    int32_t kind = kindResistor;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
    double value = 0.0;       // ohms, farads, henries or volts by kind
    int32_t control = -1;     // control slot 0..5, -1 for a fixed value
    int32_t taper = taperLinear;
    int32_t model = 0;        // index into the netlist's model list of this kind
    double auxValue = 0.0;    // set only on elements the solver derives
    bool backwardEuler = false;
};

struct TransistorModel
{
    bool pnp = false;
    double is = 1e-14;
    double betaF = 100.0;
    double betaR = 2.0;
    double emission = 1.0;
    double leakage = 0.0;
};

struct DiodeModel
{
    double is = 2.52e-9;
    double emission = 1.752;
};

struct OpAmpModel
{
    double gain = 100000.0;
    bool limitToRails = false;
    double railHigh = 9.0;
    double railLow = 0.0;
    double bandwidthHz = 0.0;
    double slewRate = 0.0;
};

struct JfetModel
{
    bool pChannel = false;
    double pinchOff = -3.0;
    double idss = 0.005;
    double lambda = 0.0;
    double gateSaturation = 1e-14;
};

struct PhotocellModel
{
    int32_t source = 0;          // which diode element (counting every diode) lights the cell
    double onTime = 0.0025;
    double offTime = 0.01;
    double darkOhms = 10000000.0;
    std::vector<std::pair<double, double>> curve; // (drive current in A, resistance in ohms)
};

struct OtaModel
{
    double biasIs = 5.9e-16;
    double biasEmission = 1.0;
    bool limitToRails = false;
    double railHigh = 7.5;
    double railLow = 0.6;
    bool externalBias = false;
    double cellOhms = 0.0;
    double cellAmps = 0.00014;
};

// Starting voltage of a capacitor or inductor.
struct InitialValue
{
    int32_t element = 0;
    double value = 0.0;
};

struct CircuitNetlist
{
    int32_t nodes = 2;    // including ground, node 0
    int32_t output = 1;
    int32_t probe = -1;
    std::vector<CircuitElement> elements;
    std::vector<DiodeModel> diodes;
    std::vector<TransistorModel> transistors;
    std::vector<OpAmpModel> opAmps;
    std::vector<JfetModel> jfets;
    std::vector<PhotocellModel> photocells;
    std::vector<OtaModel> otas;
    std::vector<InitialValue> initialValues;
};
} // namespace quarn::ampsim
