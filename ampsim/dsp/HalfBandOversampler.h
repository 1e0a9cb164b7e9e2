#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::ampsim::dsp
{

/** One 2x step of the oversampler: a linear-phase half-band lowpass kept in
    polyphase form (only the odd taps are stored; the centre tap is 0.5). A block
    is laid out in a line after the window its ring holds, and several outputs are
    computed side by side. */
struct HalfBandStage
{
    std::vector<float> coefficients;   // h[1], h[3], ..., h[4d-1]
    std::vector<float> upDelay;        // ring of 2d samples, stored twice over
    std::vector<float> downDelay;      // ring of the last 2d second samples, stored twice over
    std::vector<float> downCentre;     // ring of the last d + 1 first samples
    std::uint64_t branchLength = 0;
    std::uint64_t upPosition = 0;
    std::uint64_t downPosition = 0;
    std::uint64_t centrePosition = 0;
    int halfLength = 0;

    /** Interpolates n input samples into 2n output samples. `line` holds at least
        2d + 2n floats. `in` and `out` may overlap. */
    void upsampleBlock (const float* in, std::size_t n, float* out, float* line) noexcept;

    /** Filters 2n input samples (pairs, older first) into n output samples. `line`
        holds at least 3d + 2n floats. `in` and `out` may overlap. */
    void downsampleBlock (const float* in, std::size_t n, float* out, float* line) noexcept;

    /** Clears both rings and their positions. */
    void clear() noexcept;
};

/** Modified Bessel function of the first kind, order 0 (power series). */
double besselI0 (double x);

/** Designs a Kaiser-windowed half-band stage for a transition width (in
    cycles per sample of the stage's raised rate) and a stop-band attenuation. */
void designHalfBand (HalfBandStage& stage, double transitionWidth, double stopBandDb, double windowMarginDb = 0.0);

/** Raises a mono block to 1, 2, 4 or 8 times its rate through a cascade of
    half-band stages and brings it back down through the mirror cascade.

    init() allocates and runs on the message thread; upsample(), downsample(),
    process() and reset() allocate nothing. */
class HalfBandOversampler
{
public:
    /** factor is rounded down to a power of two (1 for values below 2). */
    void init (int factor, std::size_t maxBlock, double stopBandDb);

    /** Copies n input samples in and raises them. Returns the raised block
        (inside this object, n x factor samples) for the caller to process in
        place. More than maxBlock samples are never taken: the block is cut to
        maxBlock, which the returned size shows; process() splits long blocks. */
    std::span<float> upsample (const float* input, std::size_t n) noexcept;

    /** Brings the raised block down and writes the block length given to the
        last upsample() call to destination. */
    void downsample (float* destination) noexcept;

    /** As above, writing at most n samples. */
    void downsample (float* destination, std::size_t n) noexcept;

    /** Runs a block of any length in place through upsample, fn (raised span)
        and downsample, in chunks of at most maxBlock samples. */
    template <typename Fn>
    void process (float* block, std::size_t n, Fn&& fn)
    {
        if (maxBlock == 0)
            return;

        while (n > 0)
        {
            const auto chunk = n < maxBlock ? n : maxBlock;
            fn (upsample (block, chunk));
            downsample (block);
            block += chunk;
            n -= chunk;
        }
    }

    /** Clears every stage's delay rings and the raised block. */
    void reset() noexcept;

    /** Round-trip delay of upsample plus downsample in base-rate samples. */
    int latencySamples() const noexcept;

    int factor = 1;
    std::uint64_t blockLength = 0;
    std::vector<HalfBandStage> upStages;
    std::vector<HalfBandStage> downStages;
    std::vector<float> work;
    std::vector<float> scratch; // the stages' windows laid out in a line
    std::size_t maxBlock = 0;
};

} // namespace quarn::ampsim::dsp
