#pragma once

#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/EditableCircuit.h"
#include "ampsim/chain/RigChain.h"
#include "support/SinePlayer.h"

#include <vector>

namespace quarn::test
{

/** Prepares the processor at 48 kHz, applies pending circuit rebuilds, lets the rig settle
    over four message-thread ticks, then plays 64 blocks of the sine and returns the first
    output channel (a test failure when it is not finite). */
inline std::vector<float> playSettled (ampsim::AmpSimProcessor& p)
{
    constexpr int blockSize = 256;
    p.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    for (const auto& device : p.rigChain().modules())
        if (auto* editable = dynamic_cast<ampsim::EditableCircuit*> (device.get()))
            editable->rebuildNow();
    for (int round = 0; round < 4; ++round)
    {
        p.rigChain().messageThreadTick();
        (void) playSine (p, 48000.0, blockSize, 16 * blockSize);
    }
    const auto played = playSine (p, 48000.0, blockSize, 64 * blockSize);
    EXPECT_TRUE (played.finite);
    return played.output;
}

/** How many samples of two equally long renders differ. */
inline std::size_t differingSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        n += a[i] != b[i] ? 1u : 0u;
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

} // namespace quarn::test
