#pragma once

#include <span>
#include <vector>

namespace quarn::ampsim
{

/** Real FFT of a power-of-two size (at least 8) on split spectra: bins 0 to
    size / 2 in separate real and imaginary arrays. */
class RealFft
{
public:
    explicit RealFft (int size);

    int size() const noexcept { return n; }

    /** The spectrum of `size` real samples. `re` and `im` hold size / 2 + 1 values. */
    void forward (const float* input, float* re, float* im) const noexcept;

    /** `size` real samples from bins 0 to size / 2, unscaled (size times the
        signal). Uses `re` and `im` as work space. */
    void inverse (float* re, float* im, float* output) const noexcept;

private:
    void decimateInTime (float* re, float* im) const noexcept;
    void decimateInFrequency (float* re, float* im) const noexcept;

    int n, half;
    std::vector<int> reversed;                           // bit reversal of the half-size transform
    std::vector<float> twiddleRe, twiddleIm;              // span h at [h, 2h): e^(-i pi j / h)
    std::vector<float> splitCos, splitSin;                // cos, sin of 2 pi k / n for k <= n / 4
};

/** Zero-latency convolution of one input with several responses, which share
    the transforms of the input. The responses are cut into partitions of 64
    samples up to sample 1024 and of 1024 samples beyond; the first partition
    follows every input sample at once, so blocks of any length give the same
    result. The work of the long partitions is spread over the samples of each
    long block, so that no short block carries it at once. Built off the audio thread; `process` and `reset` neither allocate
    nor wait. */
class PartitionedConvolution
{
public:
    explicit PartitionedConvolution (const std::vector<std::span<const float>>& responses);

    int numResponses() const noexcept { return responseCount; }

    /** Clears the input history. */
    void reset() noexcept;

    /** Places an engine with no input history at the block positions it would
        have after `samples` samples, so that engines started at different moments
        of one stream cut it into the same blocks and, once a response length has
        passed, give the same output sample for sample. */
    void alignTo (long long samples) noexcept;

    /** Convolves `n` input samples into one output per response (none of them the input). */
    void process (const float* input, float* const* outputs, int n) noexcept;

    static constexpr int headBlock = 64;
    static constexpr int tailBlock = 1024;

private:
    struct Level
    {
        Level (int blockSize, int partitionCount, int responses);

        int block, bins, partitions;
        RealFft fft;
        std::vector<float> window;                  // previous block, then the current one
        std::vector<float> responseRe, responseIm;  // [response][partition][bin], scaled by 1 / (2 block)
        std::vector<float> inputRe, inputIm;        // block spectra, [slot][bin], newest at `newest`
        std::vector<float> sumRe, sumIm;            // [response][bin]
        std::vector<float> spectrumRe, spectrumIm;  // the current window's spectrum
        std::vector<float> workRe, workIm;
        std::vector<float> output;                  // [response][2 block]
        int newest = 0, position = 0;
        int pendingPartition = 1; // the tail's next partition to gather into the next block's output

        void load (int response, std::span<const float> samples, int offset);
        void clear() noexcept;
    };

    void runTail (Level& level) noexcept;
    void accumulateTail (Level& level, int upTo) noexcept;
    static int tailPartitionsDue (const Level& level) noexcept;

    int responseCount = 0;
    std::vector<Level> levels; // the head, then the tail when the responses are longer than it
};

} // namespace quarn::ampsim
