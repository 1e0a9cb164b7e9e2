#pragma once

#include "support/AllocationCounter.h"
#include "support/SignalChecks.h"

#include <JuceHeader.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace quarn::test
{

/** Plays a processor on an audio thread of its own, as a host does, until `stop`: the
    signal, looped, in stereo blocks; every block's output checked for samples that
    are not clean; what that thread allocates and frees counted. `paced`: the thread
    rests about a block's duration after each block, so that the message thread's
    work meets many blocks. The processor must be prepared for the block size. */
class AudioThreadPlayer
{
public:
    AudioThreadPlayer (juce::AudioProcessor& processor, int blockSize, std::vector<float> signal, bool paced)
        : thread ([this, &processor, blockSize, signal = std::move (signal), paced] { play (processor, blockSize, signal, paced); })
    {
    }

    ~AudioThreadPlayer() { stop(); }

    AudioThreadPlayer (const AudioThreadPlayer&) = delete;
    AudioThreadPlayer& operator= (const AudioThreadPlayer&) = delete;

    void stop()
    {
        playing = false;
        if (thread.joinable())
            thread.join();
    }

    std::size_t blocks() const noexcept { return playedBlocks.load(); }
    std::size_t uncleanBlocks() const noexcept { return unclean.load(); }
    /** What the audio thread allocated and freed; read after `stop`. */
    std::size_t allocations() const noexcept { return allocated.load(); }
    std::size_t frees() const noexcept { return freed.load(); }

private:
    void play (juce::AudioProcessor& processor, int blockSize, const std::vector<float>& signal, bool paced)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::size_t position = 0;
        AllocationScope scope;
        while (playing.load())
        {
            for (int i = 0; i < blockSize; ++i, position = (position + 1) % signal.size())
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, signal[position]);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                if (firstUncleanSample ({ buffer.getReadPointer (c), (std::size_t) blockSize }) >= 0)
                {
                    unclean.fetch_add (1);
                    break;
                }
            playedBlocks.fetch_add (1);
            if (paced)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        allocated = scope.allocations();
        freed = scope.deallocations();
    }

    std::atomic<bool> playing { true };
    std::atomic<std::size_t> playedBlocks { 0 }, unclean { 0 }, allocated { 0 }, freed { 0 };
    std::thread thread; // last: it starts once the counters exist
};

} // namespace quarn::test
