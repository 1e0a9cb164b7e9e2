#pragma once

#include <memory>
#include <vector>

#include "ampsim/Module.h"

namespace quarn::ampsim
{
class RigChain;

/** The rig's fixed device pool in its order, owned by a new rig chain. */
std::unique_ptr<RigChain> makeRigChain();

/** The pool's devices in order, without the chain (for tests and tools). */
std::vector<std::unique_ptr<Module>> makeRigDevices();

} // namespace quarn::ampsim
