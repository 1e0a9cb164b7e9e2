// Every primitive, fed silence, full-scale noise and a full-scale impulse with its
// parameters at the ends of their ranges, puts out only finite, normal samples and
// allocates nothing while processing. Denormals are not disabled here, so a
// decaying state that reached the subnormal range would show.

#include "ampsim/dsp/EnvelopeFollower.h"
#include "ampsim/dsp/FractionalDelayLine.h"
#include "ampsim/dsp/LookaheadLimiter.h"
#include "ampsim/dsp/NoiseGate.h"
#include "ampsim/dsp/ReverbNetwork.h"
#include "ampsim/dsp/SoftKneeCompressor.h"
#include "ampsim/dsp/StateVariableFilter.h"
#include "ampsim/dsp/TptOnePole.h"

#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quarn::ampsim;
using namespace quarn::ampsim::dsp;
using quarn::test::AllocationScope;

namespace
{
constexpr double rate = 48000.0;
// Largest block passed to `run`. A total that is no multiple of it ends in a shorter block: 9600
// samples make 37 blocks of 256 and one of 128, so both sizes are covered.
constexpr std::size_t block = 256;

enum class Input { silence, noise, impulse };

std::vector<float> makeInput (Input kind, std::size_t n)
{
    switch (kind)
    {
        case Input::silence: return std::vector<float> (n, 0.0f);
        case Input::noise: return quarn::test::fullScaleNoise (n);
        case Input::impulse: return quarn::test::fullScaleImpulse (n);
    }
    // Reached only if `kind` holds none of the enumerators; it gives that path a return value too.
    return {};
}

const char* name (Input kind)
{
    return kind == Input::silence ? "silence" : kind == Input::noise ? "noise" : "impulse";
}

/** A primitive under test: `setup` prepares and sets the parameters (may allocate),
    `run` processes one stereo block in place (must not allocate). */
struct Subject
{
    std::string label;
    // Called once per `exercise`, so the same object is set up again for each input kind and must
    // not depend on being new.
    std::function<void()> setup;
    std::function<void (std::span<float>, std::span<float>)> run;
    std::function<float()> extra; // a reading that must stay finite (meters), may be empty
};

/** Runs `seconds` of input through the subject in blocks; the impulse is followed by
    silence, long enough for recursive states to decay through the float range. */
void exercise (Subject& s, Input kind, double seconds)
{
    // An ASSERT in here returns from this function alone and the caller goes on with its next
    // input, so the trace has to tell which subject and input a failure belongs to.
    SCOPED_TRACE (s.label + ", " + name (kind));
    s.setup();
    const auto total = (std::size_t) (seconds * rate);
    auto source = makeInput (kind, total);
    std::vector<float> left (block), right (block);
    std::size_t allocations = 0;
    for (std::size_t start = 0; start < total; start += block)
    {
        const std::size_t n = std::min (block, total - start);
        // Both channels get copies because `run` works in place, while the noise case below still
        // reads `source` at scattered positions for later blocks.
        std::copy_n (source.begin() + (long) start, n, left.begin());
        std::copy_n (source.begin() + (long) start, n, right.begin());
        // The right channel walks the source in steps of 7919, negated and wrapped to its length.
        // With `start` 256 and `i` 2 in 48000 samples it takes -source[16094]; at `i` 0 it is the
        // exact negative of the left sample.
        if (kind == Input::noise) // decorrelate the channels
            for (std::size_t i = 0; i < n; ++i)
                right[i] = -source[(start + i * 7919) % total];

        {
            // The scope covers `run` alone: the buffers, the checks and their messages may
            // allocate and must stay outside it. The counts add up over the blocks and are judged
            // once at the end.
            AllocationScope scope;
            s.run ({ left.data(), n }, { right.data(), n });
            allocations += scope.allocations();
        }

        // A result of -1 means no unclean sample was found. Only the first `n` samples are
        // checked, as a short last block leaves older data behind them.
        const long badL = quarn::test::firstUncleanSample ({ left.data(), n });
        const long badR = quarn::test::firstUncleanSample ({ right.data(), n });
        // The message is evaluated only on failure, so the buffer is not indexed with -1. Adding
        // `start` gives the position in the whole run.
        ASSERT_EQ (badL, -1) << "left sample " << start + (std::size_t) badL << " is " << left[(std::size_t) badL];
        ASSERT_EQ (badR, -1) << "right sample " << start + (std::size_t) badR << " is " << right[(std::size_t) badR];
        if (s.extra)
            ASSERT_TRUE (std::isfinite (s.extra()));
    }
    EXPECT_EQ (allocations, 0u);
}

// Builds 87 subjects. Each holds its primitives through shared_ptrs that the [=] lambdas copy, so
// the objects outlive this function and keep their state from block to block. Nothing is prepared
// here; that is left to `setup`.
std::vector<Subject> subjects()
{
    std::vector<Subject> list;

    for (const double attack : { 0.0, 0.01, 1000.0 })
        for (const double release : { 0.0, 0.01, 5000.0 })
        {
            auto f = std::make_shared<EnvelopeFollower>();
            list.push_back ({ "envelope follower " + std::to_string (attack) + "/" + std::to_string (release),
                              [=] { f->prepare (rate); f->setAttack (attack); f->setRelease (release); },
                              [=] (std::span<float> l, std::span<float> r)
                              {
                                  // One follower takes both channels in turn, so it advances two
                                  // steps per sample pair and its state carries over from one
                                  // channel to the other.
                                  for (std::size_t i = 0; i < l.size(); ++i)
                                  {
                                      l[i] = f->process (std::abs (l[i]));
                                      r[i] = f->process (r[i]); // signed input too
                                  }
                              },
                              {} });
        }

    struct CompSetting { float threshold, ratio, knee, makeup; double attack, release; };
    // Rows are filled by position, so they depend on the field order above. The last one has a
    // ratio below 1 and a negative knee. [=] copies the row that `c` refers to, because the list's
    // own array is gone after the loop.
    for (const auto& c : { CompSetting { -60.0f, 20.0f, 12.0f, 30.0f, 0.0, 0.0 },
                           CompSetting { 0.0f, 1.0f, 0.0f, -100.0f, 500.0, 5000.0 },
                           CompSetting { -100.0f, 1000.0f, 0.0f, 0.0f, 0.1, 10.0 },
                           CompSetting { 20.0f, 0.2f, -6.0f, 12.0f, 10.0, 100.0 } })
    {
        auto comp = std::make_shared<SoftKneeCompressor>();
        // The gain reduction is read after each block, so a NaN or infinity in the meter fails the
        // test even when the audio is finite.
        list.push_back ({ "compressor threshold " + std::to_string (c.threshold),
                          [=] {
                              comp->prepare (rate);
                              comp->setThresholdDb (c.threshold);
                              comp->setRatio (c.ratio);
                              comp->setKneeDb (c.knee);
                              comp->setMakeupDb (c.makeup);
                              comp->setAttack (c.attack);
                              comp->setRelease (c.release);
                          },
                          [=] (std::span<float> l, std::span<float> r) { comp->process (l, r); },
                          [=] { return comp->gainReductionDb(); } });
    }

    struct GateSetting { float threshold, hysteresis; double hold, attack, release; };
    // The 2000 ms hold of the second row outlasts the silence and noise runs but not the 6 s
    // impulse run. The last row passes a negative hysteresis and a negative hold.
    for (const auto& g : { GateSetting { -100.0f, 0.0f, 0.0, 0.0, 0.0 },
                           GateSetting { 0.0f, 40.0f, 2000.0, 100.0, 4000.0 },
                           GateSetting { -40.0f, 6.0f, 50.0, 1.0, 60.0 },
                           GateSetting { -80.0f, -5.0f, -10.0, 0.01, 0.01 } })
    {
        auto gate = std::make_shared<NoiseGate>();
        list.push_back ({ "gate threshold " + std::to_string (g.threshold),
                          [=] {
                              // The hold is set ahead of `prepare`, so `prepare` already runs with
                              // it; the other settings follow afterwards.
                              gate->setHoldMs (g.hold);
                              gate->prepare (rate);
                              gate->setThresholdDb (g.threshold);
                              gate->setHysteresisDb (g.hysteresis);
                              gate->setAttack (g.attack);
                              gate->setRelease (g.release);
                          },
                          [=] (std::span<float> l, std::span<float> r)
                          {
                              gate->process (r, l); // keyed by the other channel
                              // The second pass works on what the first one left in `l`, as key
                              // and signal at once, so one gate runs twice per block.
                              gate->process (l, l);
                          },
                          [=] { return gate->gain(); } });
    }

    struct LimiterSetting { double lookahead, release; float threshold; };
    // A threshold of -100 dB is 0.00001 of full scale, so a full-scale peak lies 100 dB above it.
    for (const auto& s : { LimiterSetting { 0.0, 0.0, 0.0f }, LimiterSetting { 2.0, 80.0, -0.3f },
                           LimiterSetting { 10.0, 5000.0, -100.0f }, LimiterSetting { 5.0, 1.0, -40.0f } })
    {
        auto lim = std::make_shared<LookaheadLimiter>();
        // The look-ahead is an argument of `prepare`, so changing it means preparing again;
        // threshold and release have setters of their own.
        list.push_back ({ "limiter look-ahead " + std::to_string (s.lookahead) + " threshold " + std::to_string (s.threshold),
                          [=] { lim->prepare (rate, s.lookahead); lim->setThresholdDb (s.threshold); lim->setRelease (s.release); },
                          [=] (std::span<float> l, std::span<float> r) { lim->process (l, r); },
                          [=] { return lim->gainReductionDb(); } });
    }

    // 1.0e6 lies far above the Nyquist frequency of 24000 Hz, and 0.0 is the other extreme. Each
    // channel has its own filter, since a filter carries one running state.
    for (const double cutoff : { 0.0, 1.0, 20000.0, 1.0e6 })
        for (const int highPass : { 0, 1 })
        {
            auto a = std::make_shared<TptOnePole>();
            auto b = std::make_shared<TptOnePole>();
            list.push_back ({ "one-pole " + std::to_string (cutoff) + (highPass ? " high-pass" : " low-pass"),
                              [=] {
                                  for (auto* f : { a.get(), b.get() })
                                  {
                                      f->sampleRate = rate;
                                      f->highPass = highPass;
                                      // The three input kinds reuse these filters, so what the
                                      // noise run left in them is cleared by hand before the
                                      // impulse run.
                                      f->state = 0.0f;
                                      f->setCutoff (cutoff);
                                  }
                              },
                              [=] (std::span<float> l, std::span<float> r)
                              {
                                  for (std::size_t i = 0; i < l.size(); ++i)
                                  {
                                      l[i] = a->process (l[i]);
                                      r[i] = b->process (r[i]);
                                  }
                              },
                              {} });
        }

    // Four cutoffs, four resonances and three modes make 48 subjects. 21600 is 0.45 of the sample
    // rate, while 1.0e6 is beyond Nyquist.
    for (const double cutoff : { 0.0, 20.0, 21600.0, 1.0e6 })
        for (const float resonance : { -1.0f, 0.0f, 0.98f, 2.0f })
            for (const int mode : { 0, 1, 2 })
            {
                auto a = std::make_shared<StateVariableFilter>();
                auto b = std::make_shared<StateVariableFilter>();
                list.push_back ({ "state-variable " + std::to_string (cutoff) + " r " + std::to_string (resonance) + " mode " + std::to_string (mode),
                                  [=] {
                                      for (auto* f : { a.get(), b.get() })
                                      {
                                          f->prepare (rate);
                                          f->setMode (mode);
                                          f->setParameters (cutoff, resonance);
                                      }
                                  },
                                  [=] (std::span<float> l, std::span<float> r) { a->processBlock (l); b->processBlock (r); },
                                  {} });
            }

    // `prepare` is given 4800, so the list covers a negative delay, that length itself and one
    // vastly beyond it.
    for (const float delay : { -5.0f, 0.0f, 1.0f, 17.3f, 4800.0f, 1.0e9f })
    {
        auto a = std::make_shared<FractionalDelayLine>();
        list.push_back ({ "delay line read " + std::to_string (delay),
                          [=] { a->prepare (4800); },
                          [=] (std::span<float> l, std::span<float> r)
                          {
                              for (std::size_t i = 0; i < l.size(); ++i)
                              {
                                  // The push comes before both reads, so they see the current
                                  // sample in the line. The right input is overwritten unheard.
                                  // Its delay differs from the left one: 17.3 gives 6.901, and -5
                                  // gives -1.35.
                                  a->push (l[i]);
                                  l[i] = a->read (delay);
                                  r[i] = a->read (delay * 0.37f + 0.5f);
                              }
                          },
                          {} });
    }

    ReverbNetwork::Parameters low, high, odd;
    // Values are positional and follow the field order of `Parameters`. `low` and `high` start
    // with the ends to which the reverb's own tests see pre-delay, decay and size clamped: 0 and
    // 250 ms, 0.2 and 20 s, 0.5 and 1.5.
    low = { 0.0f, 0.2f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    high = { 250.0f, 20.0f, 1.5f, 24000.0f, 24000.0f, 1.0f, 1.0f, 1.0f };
    odd = { -100.0f, 1000.0f, 5.0f, -10.0f, 1.0e6f, 3.0f, 4.0f, -2.0f }; // beyond the ends
    for (const auto& p : { low, high, odd, ReverbNetwork::Parameters {} })
    {
        auto reverb = std::make_shared<ReverbNetwork>();
        // The same spans serve as inputs and outputs, so the network is tested in place.
        list.push_back ({ "reverb decay " + std::to_string (p.decaySeconds) + " size " + std::to_string (p.size),
                          [=] { reverb->prepare (rate); reverb->setParameters (p); },
                          [=] (std::span<float> l, std::span<float> r) { reverb->process (l, r, l, r); },
                          {} });
    }
    return list;
}
} // namespace

// The objects are shared by the three runs of a subject, so the impulse run also starts on
// primitives that have just been through a second of noise.
TEST (PrimitiveSafety, SilenceNoiseAndImpulsesStayFiniteAndNormalWithoutAllocating)
{
    for (auto& s : subjects())
    {
        exercise (s, Input::silence, 0.2);
        exercise (s, Input::noise, 1.0);
        // Long enough for a 60 ms smoother (the gate's) to fall through the whole
        // float range; shorter times get there sooner, longer ones only decay.
        exercise (s, Input::impulse, 6.0);
    }
}

TEST (PrimitiveSafety, LongestReverbTailDecaysWithoutDenormals)
{
    // At the longest decay (20 s) the tail needs minutes to fall below the
    // smallest normal float; render it fully once.
    ReverbNetwork::Parameters p;
    p.decaySeconds = 20.0f;
    p.size = 1.5f;
    p.dampingHz = 1.0f; // slowest damping decay path too
    auto reverb = std::make_shared<ReverbNetwork>();
    Subject s { "reverb 20 s tail",
                [=] { reverb->prepare (rate); reverb->setParameters (p); },
                [=] (std::span<float> l, std::span<float> r) { reverb->process (l, r, l, r); },
                {} };
    // A 20 s decay loses 3 dB per second, and the smallest normal float lies about 759 dB below 1,
    // so the tail gets there near 253 s. The 280 s source holds 13.44 million samples, about 54
    // MB.
    exercise (s, Input::impulse, 280.0);
}
