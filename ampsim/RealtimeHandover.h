#pragma once

#include "ampsim/dsp/CrossFade.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::ampsim
{

/** Hands objects built off the audio thread (engines, programs, response sets) to the
    audio thread without locks, waits or frees on the audio thread.

    The owner publishes each new object; the object it replaces is retired and kept alive
    until the audio thread acknowledges a newer generation, so the audio thread may go on
    using whatever it acquired (to fade from it, say) until it says it is done. Objects
    carry their generation in a member `generation` that grows with every object the owner
    makes; the audio thread acknowledges generation g when it no longer touches any object
    older than g.

    Threads:
    - publish, freeRetired, withdraw, clear, clearRetired, newest, hasRetired and
      retiredCount belong to the publishing side: one thread at a time (the owner
      serialises them, never the audio thread); clear and clearRetired only while the
      audio thread does not run the owner;
    - acquire and acknowledge belong to the audio thread;
    - published and acknowledgedGeneration may be read from any thread. */
template <typename Object>
class RealtimeHandover
{
public:
    RealtimeHandover() = default;
    RealtimeHandover (const RealtimeHandover&) = delete;
    RealtimeHandover& operator= (const RealtimeHandover&) = delete;

    // Publishing side ---------------------------------------------------------

    /** Makes next the newest object; the one it replaces is retired. */
    void publish (std::unique_ptr<Object> next)
    {
        static_assert (alignof (Object) >= 2, "the lowest address bit marks an acquired object");
        slot.store (reinterpret_cast<std::uintptr_t> (next.get()), std::memory_order_release);
        if (owned != nullptr)
            retired.push_back (std::move (owned));
        owned = std::move (next);
    }

    /** Frees the retired objects older than the generation acknowledged last. */
    void freeRetired()
    {
        const auto done = acknowledged.load (std::memory_order_acquire);
        std::erase_if (retired, [done] (const std::unique_ptr<Object>& o) { return o->generation < done; });
    }

    /** Takes the newest object back while the audio thread has not acquired it, so that
        nothing is published until the next publish; null once the audio thread has it. */
    std::unique_ptr<Object> withdraw()
    {
        auto expected = reinterpret_cast<std::uintptr_t> (owned.get());
        if (owned == nullptr || ! slot.compare_exchange_strong (expected, 0, std::memory_order_acq_rel))
            return nullptr;
        return std::move (owned);
    }

    /** Drops every object, published and retired. */
    void clear()
    {
        slot.store (0, std::memory_order_release);
        owned.reset();
        retired.clear();
    }

    /** Frees every retired object. */
    void clearRetired() { retired.clear(); }

    /** The newest object as the publishing side holds it (null after withdraw or clear). */
    Object* newest() const noexcept { return owned.get(); }

    bool hasRetired() const noexcept { return ! retired.empty(); }
    std::size_t retiredCount() const noexcept { return retired.size(); }

    // Any thread --------------------------------------------------------------

    /** The newest published object, acquired or not; null when there is none. */
    Object* published() const noexcept { return objectAt (slot.load (std::memory_order_acquire)); }

    std::int64_t acknowledgedGeneration() const noexcept { return acknowledged.load (std::memory_order_acquire); }

    // Audio thread ------------------------------------------------------------

    /** The newest published object, from now on out of reach of withdraw. */
    Object* acquire() noexcept
    {
        auto value = slot.load (std::memory_order_acquire);
        while (value != 0 && (value & acquiredBit) == 0)
            if (slot.compare_exchange_weak (value, value | acquiredBit, std::memory_order_acq_rel, std::memory_order_acquire))
                value |= acquiredBit;
        return objectAt (value);
    }

    /** Nothing older than this generation is in use any more. */
    void acknowledge (std::int64_t generation) noexcept { acknowledged.store (generation, std::memory_order_release); }

private:
    static constexpr std::uintptr_t acquiredBit = 1;

    static Object* objectAt (std::uintptr_t value) noexcept { return reinterpret_cast<Object*> (value & ~acquiredBit); }

    std::atomic<std::uintptr_t> slot { 0 };
    std::atomic<std::int64_t> acknowledged { 0 };
    std::unique_ptr<Object> owned;
    std::vector<std::unique_ptr<Object>> retired;
};

/** The audio side of a hand-over whose objects each play the signal (mono, in place):
    follows the newest object and cross-fades from the one it replaced. While a fade runs
    the replaced object plays a copy of the input beside the new one. Audio thread, except
    prepare. */
template <typename Object>
class ChangeOver
{
public:
    /** Room for the copy of blocks of up to maximumBlock samples and the fade length in
        samples; forgets both objects (while the audio thread does not run the owner). */
    void prepare (int maximumBlock, int fadeSamples)
    {
        fade.prepare (1, maximumBlock, fadeSamples);
        playing = fadingFrom = nullptr;
    }

    /** A different object becomes the current one and the fade from the one it replaced
        starts (none when there was none), after holdSamples samples in which the new one
        plays along unheard. True when the current object changed. */
    bool follow (Object* newest, int holdSamples = 0) noexcept
    {
        if (newest == playing)
            return false;
        fadingFrom = playing;
        playing = newest;
        if (fadingFrom != nullptr)
            fade.start (holdSamples);
        else
            fade.stop();
        return true;
    }

    /** The object becomes the current one at once; a running fade ends. True when the
        current object changed. */
    bool adopt (Object* newest) noexcept
    {
        const bool changed = newest != playing;
        playing = newest;
        fadingFrom = nullptr;
        fade.stop();
        return changed;
    }

    Object* current() const noexcept { return playing; }

    /** The object faded from, null when no fade runs. */
    Object* previous() const noexcept { return fadingFrom; }

    /** While a fade runs, copies the block's input for the object faded from and returns
        the copy; null when no fade runs. A block longer than the copy's room ends the fade. */
    float* keepInput (const float* samples, int n) noexcept
    {
        if (fadingFrom == nullptr)
            return nullptr;
        if (! fade.holds (n))
        {
            fadingFrom = nullptr;
            fade.stop();
            return nullptr;
        }
        float* copy = fade.oldSignal (0);
        std::copy (samples, samples + n, copy);
        return copy;
    }

    /** Mixes what the replaced object made of the copy into the block; the fade ends
        with its last sample. */
    void mixPrevious (float* samples, int n) noexcept
    {
        fade.mix (&samples, 1, n);
        if (! fade.isRunning())
            fadingFrom = nullptr;
    }

    /** True while no fade runs: nothing older than the current object is in use. */
    bool settled() const noexcept { return fadingFrom == nullptr; }

private:
    dsp::CrossFade fade;
    Object* playing = nullptr;
    Object* fadingFrom = nullptr;
};

} // namespace quarn::ampsim
