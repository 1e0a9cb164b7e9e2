#pragma once

#include <gtest/gtest.h>

#include "ampsim/Module.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/NetlistBuilder.h"
#include "support/QualityParameter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace quarn::ampsim::test
{
inline CircuitRecord namedRecord (const juce::String& id, const juce::String& family = "test")
{
    CircuitRecord r;
    r.id = id;
    r.name = id;
    r.family = family;
    r.face = "pedal-face/" + id;
    return r;
}

/** Guitar into a 1 MOhm load: the output follows the input. */
inline CircuitRecord followerRecord (const juce::String& id = "follower")
{
    auto r = namedRecord (id);
    r.netlist = NetlistBuilder (2, 1).resistor (1, 0, 1e6).net;
    return r;
}

/** A first-order low-pass: 100 kOhm into 1 uF, output across the capacitor. */
inline CircuitRecord lowPassRecord (const juce::String& id = "low-pass", double farads = 1e-6)
{
    auto r = namedRecord (id);
    r.netlist = NetlistBuilder (3, 2).resistor (1, 2, 1e5).capacitor (2, 0, farads).net;
    return r;
}

/** The output is a fixed supply: it plays `volts` whatever comes in. */
inline CircuitRecord supplyRecord (const juce::String& id, double volts)
{
    auto r = namedRecord (id);
    r.netlist = NetlistBuilder (3, 2).resistor (1, 0, 1e6).supply (2, 0, volts).resistor (2, 0, 1e4).net;
    return r;
}

/** A family Setup with the given rate multiple and two knobs. */
inline CircuitPedalModule::Setup testSetup (int rateMultiple = 1)
{
    CircuitPedalModule::Setup s;
    s.typeId = "test-pedal";
    s.name = "Test Pedal";
    s.description = "A pedal for tests";
    s.family = "test";
    s.knobs = { { "a", "A", 5.0f }, { "b", "B", 5.0f } };
    s.rateMultiple = rateMultiple;
    return s;
}

using quarn::test::QualityParameter;

/** Plays a 0.3 sine through a mono device in 64-sample blocks on an audio thread
    of its own until `stop`, counting the blocks and the samples that are not
    finite or above `limit`. */
class AudioThreadPlayer
{
public:
    AudioThreadPlayer (Module& device, float limit)
        : thread ([this, &device, limit] {
              std::vector<float> buffer (64);
              double phase = 0.0;
              while (running.load())
              {
                  for (auto& x : buffer)
                  {
                      x = (float) (0.3 * std::sin (phase));
                      phase += 0.05;
                  }
                  float* channel = buffer.data();
                  device.process (juce::dsp::AudioBlock<float> (&channel, 1, buffer.size()));
                  for (float x : buffer)
                      if (! std::isfinite (x) || std::abs (x) > limit)
                          bad.fetch_add (1);
                  blocks.fetch_add (1);
              }
          })
    {
    }

    ~AudioThreadPlayer() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> running { true };
    std::atomic<int> bad { 0 };
    std::atomic<long> blocks { 0 };

private:
    std::thread thread;
};

// Rate (Hz) of a swinging sequence sampled at `seriesRate`: rising crossings of its
// midpoint, with a hysteresis of `hysteresis` times its range, counted over whole cycles.
inline double swingRate (const std::vector<double>& e, double seriesRate, double hysteresis = 0.25)
{
    const auto [lo, hi] = std::minmax_element (e.begin(), e.end());
    const double mid = 0.5 * (*lo + *hi), band = hysteresis * (*hi - *lo);
    std::vector<size_t> rises;
    bool high = e.front() > mid;
    for (size_t n = 1; n < e.size(); ++n)
    {
        if (! high && e[n] > mid + band)
        {
            high = true;
            rises.push_back (n);
        }
        else if (high && e[n] < mid - band)
            high = false;
    }
    if (rises.size() < 2)
        return 0.0;
    return seriesRate * (double) (rises.size() - 1) / (double) (rises.back() - rises.front());
}

// The catalogue's record of this id, alone in a list; a test failure when it is missing.
inline std::vector<CircuitRecord> catalogueRecord (const juce::String& id)
{
    for (auto& r : circuitCatalogue())
        if (r.id == id)
            return { r };
    ADD_FAILURE() << "record missing: " << id;
    return {};
}

} // namespace quarn::ampsim::test
