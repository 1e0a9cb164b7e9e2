#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>

#include "ampsim/Module.h"

namespace quarn::ampsim::routing
{

/** How the routing compiler and the cable channel count reach the rig's devices.
    The rig chain builds one bound to itself. */
struct ModuleAccess
{
    /** The device with that id, or null. */
    std::function<Module* (const juce::String& deviceId)> findModule;

    /** The device's bypass value, or null when it has no bypass parameter. */
    std::function<std::atomic<float>* (const Module& device)> bypassValue;

    /** True when the device processes two channels. */
    std::function<bool (const Module& device)> isStereo;
};

} // namespace quarn::ampsim::routing
