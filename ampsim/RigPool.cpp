/*
 * Builds the devices of the rig in one fixed order and wraps them in a chain. The list opens with
 * the input, continues with two passes of effects, amplifier and cabinet, and closes with the
 * mixers and panners. The list owns its devices until makeRigChain moves it into the new RigChain.
 */
#include "ampsim/RigPool.h"

#include "ampsim/amps/AmpModule.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/input/InputModule.h"
#include "ampsim/output/OutputModule.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/stomps/CompressorModule.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "ampsim/stomps/DelayModule.h"
#include "ampsim/stomps/GraphicEqModule.h"
#include "ampsim/stomps/MixModule.h"
#include "ampsim/stomps/ModulationModule.h"
#include "ampsim/stomps/NoiseGateModule.h"
#include "ampsim/stomps/PanModule.h"
#include "ampsim/stomps/PhaserModule.h"
#include "ampsim/stomps/ReverbModule.h"
#include "ampsim/stomps/WahModule.h"

namespace quarn::ampsim
{

std::vector<std::unique_ptr<Module>> makeRigDevices()
{
    std::vector<std::unique_ptr<Module>> devices;
    devices.push_back (std::make_unique<InputModule>());

    // With twelve pedal setups the first pass adds 24 devices and the second 22, as the custom
    // pedal and the output exist once; with the input, three mixers and four panners the pool
    // holds 54.
    for (int instance = 0; instance < 2; ++instance)
    {
        // Per instance, in this order: noise gate, compressor, wah, the twelve
        // circuit pedals, graphic equaliser, custom pedal (instance 0 only),
        // modulation, phaser, delay, reverb, amplifier, cabinet, output
        // (instance 0 only).
        devices.push_back (std::make_unique<NoiseGateModule> (instance));
        devices.push_back (std::make_unique<CompressorModule> (instance));
        devices.push_back (std::make_unique<WahModule> (instance));
        // The list holds functions, so each pass calls them again and every pedal is built from
        // the result of its own call.
        for (auto makeSetup : circuitPedalSetups())
            devices.push_back (std::make_unique<CircuitPedalModule> (makeSetup(), instance));
        devices.push_back (std::make_unique<GraphicEqModule> (instance));
        if (instance == 0)
            devices.push_back (std::make_unique<CustomPedalModule>());
        devices.push_back (std::make_unique<ModulationModule> (instance));
        devices.push_back (std::make_unique<PhaserModule> (instance));
        devices.push_back (std::make_unique<DelayModule> (instance));
        devices.push_back (std::make_unique<ReverbModule> (instance));
        devices.push_back (std::make_unique<AmpModule> (instance));
        devices.push_back (std::make_unique<CabModule> (instance));
        if (instance == 0)
            devices.push_back (std::make_unique<OutputModule>());
    }

    // Mixers and panners count their own instances, independent of the two passes above.
    for (int instance = 0; instance < 3; ++instance)
        devices.push_back (std::make_unique<MixModule> (instance));
    for (int instance = 0; instance < 4; ++instance)
        devices.push_back (std::make_unique<PanModule> (instance));
    return devices;
}

std::unique_ptr<RigChain> makeRigChain()
{
    return std::make_unique<RigChain> (makeRigDevices());
}

} // namespace quarn::ampsim
