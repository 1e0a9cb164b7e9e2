#pragma once

#include "plugins/ParameterOwner.h"

namespace quarn::test
{

/** An audio processor that does nothing: the owner of parameter states in tests
    and benchmarks. Derived hosts override what they need. */
using BareProcessor = plugins::ParameterOwner;

} // namespace quarn::test
