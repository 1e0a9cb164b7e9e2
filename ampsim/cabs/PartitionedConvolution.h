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

    /** Each transform in stages of about equal work (a pass over the values), so
        that work can be spread over time: running stages 0 to stages() - 1 of
        `forwardStage` or `inverseStage` in order is `forward` or `inverse`. */
    int stages() const noexcept { return stageCount; }
    /** `first` holds the input's first size / 2 samples, `second` the others. */
    void forwardStage (int stage, const float* first, const float* second, float* re, float* im) const noexcept;
    void inverseStage (int stage, float* re, float* im, float* output) const noexcept;

private:
    void gather (const float* first, const float* second, int from, int to, float* re, float* im) const noexcept;
    void split (int from, int to, float* re, float* im) const noexcept;
    void fold (int from, int to, float* re, float* im) const noexcept;
    void readOut (int from, int to, const float* re, const float* im, float* output) const noexcept;
    void firstPassInTime (int from, int to, float* re, float* im) const noexcept;
    void passInTime (int span, float* re, float* im) const noexcept;
    void passInFrequency (int span, float* re, float* im) const noexcept;
    void lastPassInFrequency (int from, int to, float* re, float* im) const noexcept;

    static constexpr int parts = 4; // stages of the gather, split, fold and read-out
    int n, half, stageCount = 0;
    int middleGroup = 0;                                  // where the 4-point pass's second stage starts
    std::vector<int> reversed;                           // bit reversal of the half-size transform
    std::vector<float> twiddleRe, twiddleIm;              // span h at [h, 2h): e^(-i pi j / h)
    std::vector<float> splitCos, splitSin;                // cos, sin of 2 pi k / n for k <= n / 4
};

/** Zero-latency convolution of one input with several responses, which share
    the transforms of the input. The first samples of the responses are cut into
    partitions of 64 samples that follow every input sample at once, so blocks of
    any length give the same result. The rest goes to levels of longer partitions,
    each starting at twice its partition length into the responses: a level's block
    of input is then complete one block before its output is due, and the level's
    work for it (the passes of its transforms, and its products) is spread evenly
    over the samples of the next block, so that no block carries a whole transform. Built off the audio thread;
    `process` and `reset` neither allocate nor wait. */
class PartitionedConvolution
{
public:
    explicit PartitionedConvolution (const std::vector<std::span<const float>>& responses);

    int numResponses() const noexcept { return responseCount; }

    /** Clears the input history. */
    void reset() noexcept;

    /** On a new or just reset engine: places the partitions' edges as if `samples`
        samples of silence had been convolved, so that engines following one clock
        give the same output sample for sample, whenever they started. */
    void alignTo (long long samples) noexcept;

    /** Convolves `n` input samples into one output per response (none of them the input). */
    void process (const float* input, float* const* outputs, int n) noexcept;

    static constexpr int headBlock = 64;
    /** Partition lengths of the later levels; each starts at twice its length. */
    static constexpr int levelBlocks[] = { 512, 4096 };

private:
    struct Level
    {
        Level (int blockSize, int partitionCount, int responses);

        int block, bins, partitions;
        int start = 0;                              // the first response sample it holds
        RealFft fft;
        std::vector<float> window;                  // the head: previous block, then the current one; a later
                                                    // level: three blocks in turn, the one at `filling` filling
        std::vector<float> responseRe, responseIm;  // [response][partition][bin], scaled by 1 / (2 block)
        std::vector<float> inputRe, inputIm;        // block spectra, [slot][bin], newest at `newest`
        std::vector<float> sumRe, sumIm;            // [response][bin]
        std::vector<float> spectrumRe, spectrumIm;  // the head's current window's spectrum
        std::vector<float> workRe, workIm;
        std::vector<float> output;                  // [2][response][2 block]: a later level's playing and next
        int newest = 0, position = 0;
        int playing = 0;                            // a later level's playing half of `output`
        int doneSteps = 0;                          // of the work for its next block
        int filling = 1;

        void load (int response, std::span<const float> samples);
        void clear() noexcept;
        /** The stages of the input's transform, the products and the stages of the
            inverse transforms. */
        int steps (int responses) const noexcept { return fft.stages() * (1 + responses) + responses * partitions; }
        /** The steps due once `position` samples of the block are in. */
        int stepsDue (int responses) const noexcept
        {
            return (int) (((long long) steps (responses) * position + block - 1) / block);
        }
    };

    void runSteps (Level& level, int upTo) noexcept;
    void endBlock (Level& level) noexcept;

    int responseCount = 0;
    std::vector<Level> levels; // the head, then the later levels the responses reach
};

} // namespace quarn::ampsim
