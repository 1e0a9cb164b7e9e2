#include "ampsim/cabs/PartitionedConvolution.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

namespace quarn::ampsim
{
namespace
{
using Vec = float __attribute__ ((vector_size (16)));
constexpr int lanes = 4;

inline Vec load (const float* p) noexcept
{
    Vec v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store (float* p, Vec v) noexcept { std::memcpy (p, &v, sizeof v); }

/** y += a x b over `count` complex values (a multiple of the lane count). */
void multiplyAdd (const float* ar, const float* ai, const float* br, const float* bi, float* yr, float* yi,
                  int count) noexcept
{
    for (int k = 0; k < count; k += lanes)
    {
        const Vec xr = load (ar + k), xi = load (ai + k), hr = load (br + k), hi = load (bi + k);
        store (yr + k, load (yr + k) + xr * hr - xi * hi);
        store (yi + k, load (yi + k) + xr * hi + xi * hr);
    }
}

int roundUpToLanes (int count) noexcept { return (count + lanes - 1) / lanes * lanes; }
} // namespace

RealFft::RealFft (int size) : n (size), half (size / 2)
{
    assert (size >= 8 && (size & (size - 1)) == 0);
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    stageCount = 2 * parts + bits; // the gather or fold, the passes (the 4-point one in halves), the split or read-out
    middleGroup = half / 8 * 4;
    reversed.resize ((std::size_t) half);
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed[(std::size_t) i] = r;
    }
    twiddleRe.assign ((std::size_t) half, 1.0f);
    twiddleIm.assign ((std::size_t) half, 0.0f);
    for (int h = 1; h < half; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            const double a = -std::numbers::pi * j / h;
            twiddleRe[(std::size_t) (h + j)] = (float) std::cos (a);
            twiddleIm[(std::size_t) (h + j)] = (float) std::sin (a);
        }
    splitCos.resize ((std::size_t) (half / 2 + 1));
    splitSin.resize ((std::size_t) (half / 2 + 1));
    for (int k = 0; k <= half / 2; ++k)
    {
        const double a = 2.0 * std::numbers::pi * k / n;
        splitCos[(std::size_t) k] = (float) std::cos (a);
        splitSin[(std::size_t) k] = (float) std::sin (a);
    }
}

void RealFft::firstPassInTime (int from, int to, float* re, float* im) const noexcept
{
    // Input in bit-reversed order; kernel e^(-i ...). The spans 1 and 2 together as
    // 4-point transforms, whose twiddles are 1 and -i; those of the points from `from`
    // to `to` (multiples of 4).
    for (int base = from; base < to; base += 4)
    {
        float* r = re + base;
        float* i = im + base;
        const float a0r = r[0] + r[1], a0i = i[0] + i[1], a1r = r[0] - r[1], a1i = i[0] - i[1];
        const float a2r = r[2] + r[3], a2i = i[2] + i[3], a3r = r[2] - r[3], a3i = i[2] - i[3];
        r[0] = a0r + a2r;
        i[0] = a0i + a2i;
        r[2] = a0r - a2r;
        i[2] = a0i - a2i;
        r[1] = a1r + a3i; // a1 + a3 (-i)
        i[1] = a1i - a3r;
        r[3] = a1r - a3i;
        i[3] = a1i + a3r;
    }
}

void RealFft::passInTime (int h, float* re, float* im) const noexcept
{
    // One of the wider spans (h of at least a lane group), a lane group at a time.
    const float* wr = twiddleRe.data() + h;
    const float* wi = twiddleIm.data() + h;
    for (int base = 0; base < half; base += 2 * h)
    {
        float* ar = re + base;
        float* ai = im + base;
        float* br = ar + h;
        float* bi = ai + h;
        for (int j = 0; j < h; j += lanes)
        {
            const Vec xr = load (br + j), xi = load (bi + j), cr = load (wr + j), ci = load (wi + j);
            const Vec tr = xr * cr - xi * ci, ti = xr * ci + xi * cr;
            const Vec ur = load (ar + j), ui = load (ai + j);
            store (br + j, ur - tr);
            store (bi + j, ui - ti);
            store (ar + j, ur + tr);
            store (ai + j, ui + ti);
        }
    }
}

void RealFft::passInFrequency (int h, float* re, float* im) const noexcept
{
    // Input in natural order; kernel e^(+i ...). One span of at least a lane group.
    static_assert (lanes == 4);
    const float* wr = twiddleRe.data() + h;
    const float* wi = twiddleIm.data() + h;
    for (int base = 0; base < half; base += 2 * h)
    {
        float* ar = re + base;
        float* ai = im + base;
        float* br = ar + h;
        float* bi = ai + h;
        for (int j = 0; j < h; j += lanes)
        {
            const Vec ur = load (ar + j), ui = load (ai + j), vr = load (br + j), vi = load (bi + j);
            const Vec cr = load (wr + j), ci = load (wi + j);
            const Vec dr = ur - vr, di = ui - vi;
            store (ar + j, ur + vr);
            store (ai + j, ui + vi);
            store (br + j, dr * cr + di * ci); // times the conjugate twiddle
            store (bi + j, di * cr - dr * ci);
        }
    }
}

void RealFft::lastPassInFrequency (int from, int to, float* re, float* im) const noexcept
{
    // The spans 2 and 1 together as 4-point transforms, whose twiddles are 1 and +i,
    // for the points from `from` to `to` (multiples of 4); output in bit-reversed order.
    for (int base = from; base < to; base += 4)
    {
        float* r = re + base;
        float* i = im + base;
        const float a0r = r[0] + r[2], a0i = i[0] + i[2], a1r = r[1] + r[3], a1i = i[1] + i[3];
        const float a2r = r[0] - r[2], a2i = i[0] - i[2];
        const float a3r = i[3] - i[1], a3i = r[1] - r[3]; // (x1 - x3) i
        r[0] = a0r + a1r;
        i[0] = a0i + a1i;
        r[1] = a0r - a1r;
        i[1] = a0i - a1i;
        r[2] = a2r + a3r;
        i[2] = a2i + a3i;
        r[3] = a2r - a3r;
        i[3] = a2i - a3i;
    }
}

void RealFft::gather (const float* first, const float* second, int from, int to, float* re, float* im) const noexcept
{
    // Even samples as the real part, odd ones as the imaginary part, in bit-reversed
    // order, for the points from `from` to `to` (within one half of the input).
    const float* x = from < half / 2 ? first : second - half;
    for (int m = from; m < to; ++m)
    {
        const auto r = (std::size_t) reversed[(std::size_t) m];
        re[r] = x[2 * m];
        im[r] = x[2 * m + 1];
    }
}

void RealFft::split (int from, int to, float* re, float* im) const noexcept
{
    // The half-size transform's bins k from `from` to `to` (and half - k) into the
    // spectrum of the real signal; bin 0 and the middle bin with the first of them.
    if (from == 0)
    {
        const float r0 = re[0], i0 = im[0];
        re[0] = r0 + i0;
        im[0] = 0.0f;
        re[half] = r0 - i0;
        im[half] = 0.0f;
        from = 1;
    }
    for (int k = from; k < to; ++k)
    {
        const int j = half - k;
        const float ar = re[k], ai = im[k], br = re[j], bi = im[j];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi); // even samples' spectrum
        const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br); // odd samples' spectrum
        const float c = splitCos[(std::size_t) k], s = splitSin[(std::size_t) k];
        const float tr = c * orr + s * oi, ti = c * oi - s * orr; // times e^(-2 pi i k / n)
        re[k] = er + tr;
        im[k] = ei + ti;
        re[j] = er - tr;
        im[j] = -(ei - ti);
    }
}

void RealFft::fold (int from, int to, float* re, float* im) const noexcept
{
    // The real spectrum's bins k from `from` to `to` (and half - k) folded into a
    // transform of half the size; bin 0 and the middle bin with the first of them.
    if (from == 0)
    {
        const float x0 = re[0], xh = re[half];
        re[0] = x0 + xh;
        im[0] = x0 - xh;
        from = 1;
    }
    for (int k = from; k < to; ++k)
    {
        const int j = half - k;
        const float ar = re[k], ai = im[k], br = re[j], bi = im[j];
        const float er = ar + br, ei = ai - bi;
        const float dr = ar - br, di = ai + bi;
        const float c = splitCos[(std::size_t) k], s = splitSin[(std::size_t) k];
        const float orr = dr * c - di * s, oi = dr * s + di * c; // times e^(+2 pi i k / n)
        re[k] = er - oi;
        im[k] = ei + orr;
        re[j] = er + oi;
        im[j] = orr - ei;
    }
}

void RealFft::readOut (int from, int to, const float* re, const float* im, float* output) const noexcept
{
    for (int m = from; m < to; ++m)
    {
        const auto r = (std::size_t) reversed[(std::size_t) m];
        output[2 * m] = re[r];
        output[2 * m + 1] = im[r];
    }
}

void RealFft::forward (const float* input, float* re, float* im) const noexcept
{
    gather (input, input + half, 0, half / 2, re, im);
    gather (input, input + half, half / 2, half, re, im);
    firstPassInTime (0, half, re, im);
    for (int h = 4; h < half; h *= 2)
        passInTime (h, re, im);
    split (0, half / 2 + 1, re, im);
}

void RealFft::inverse (float* re, float* im, float* output) const noexcept
{
    fold (0, half / 2 + 1, re, im);
    for (int h = half / 2; h >= 4; h /= 2)
        passInFrequency (h, re, im);
    lastPassInFrequency (0, half, re, im);
    readOut (0, half, re, im, output);
}

void RealFft::forwardStage (int stage, const float* first, const float* second, float* re, float* im) const noexcept
{
    // The gather (the first `parts` stages, a share of the points each, as it costs
    // more than a pass), the first pass in two halves (its 4-point transforms cost about
    // twice a pass), the other passes, the split (the last `parts` stages).
    const int bins = half / 2;
    if (stage < parts)
        return gather (first, second, stage * half / parts, (stage + 1) * half / parts, re, im);
    if (stage < parts + 2)
        return stage == parts ? firstPassInTime (0, middleGroup, re, im) : firstPassInTime (middleGroup, half, re, im);
    if (stage < stageCount - parts)
        return passInTime (4 << (stage - parts - 2), re, im);
    const int part = stage - (stageCount - parts);
    split (part == 0 ? 0 : 1 + part * bins / parts, 1 + (part + 1) * bins / parts, re, im);
}

void RealFft::inverseStage (int stage, float* re, float* im, float* output) const noexcept
{
    // The fold (the first `parts` stages), the passes, the last pass in two halves,
    // the read-out (the last `parts`).
    const int bins = half / 2;
    if (stage < parts)
        return fold (stage == 0 ? 0 : 1 + stage * bins / parts, 1 + (stage + 1) * bins / parts, re, im);
    if (stage < stageCount - parts - 2)
        return passInFrequency (half >> (stage - parts + 1), re, im);
    if (stage < stageCount - parts)
        return stage == stageCount - parts - 2 ? lastPassInFrequency (0, middleGroup, re, im)
                                               : lastPassInFrequency (middleGroup, half, re, im);
    const int part = stage - (stageCount - parts);
    readOut (part * half / parts, (part + 1) * half / parts, re, im, output);
}

PartitionedConvolution::Level::Level (int blockSize, int partitionCount, int responses)
    : block (blockSize), bins (roundUpToLanes (blockSize + 1)), partitions (partitionCount), fft (2 * blockSize)
{
    const auto b = (std::size_t) bins;
    const auto p = (std::size_t) partitions;
    const auto r = (std::size_t) responses;
    window.assign ((std::size_t) (3 * block), 0.0f);
    responseRe.assign (r * p * b, 0.0f);
    responseIm.assign (r * p * b, 0.0f);
    inputRe.assign (p * b, 0.0f);
    inputIm.assign (p * b, 0.0f);
    sumRe.assign (r * b, 0.0f);
    sumIm.assign (r * b, 0.0f);
    spectrumRe.assign (b, 0.0f);
    spectrumIm.assign (b, 0.0f);
    workRe.assign (b, 0.0f);
    workIm.assign (b, 0.0f);
    output.assign (2 * r * (std::size_t) (2 * block), 0.0f);
}

void PartitionedConvolution::Level::load (int response, std::span<const float> samples)
{
    std::vector<float> data ((std::size_t) (2 * block));
    const float scale = 1.0f / (float) (2 * block); // the inverse transform is unscaled
    for (int j = 0; j < partitions; ++j)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        const int first = start + j * block;
        const int count = std::clamp ((int) samples.size() - first, 0, block);
        for (int k = 0; k < count; ++k)
            data[(std::size_t) k] = samples[(std::size_t) (first + k)] * scale;
        const auto at = ((std::size_t) response * (std::size_t) partitions + (std::size_t) j) * (std::size_t) bins;
        fft.forward (data.data(), responseRe.data() + at, responseIm.data() + at);
    }
}

void PartitionedConvolution::Level::clear() noexcept
{
    std::fill (window.begin(), window.end(), 0.0f);
    filling = 1;
    std::fill (inputRe.begin(), inputRe.end(), 0.0f);
    std::fill (inputIm.begin(), inputIm.end(), 0.0f);
    std::fill (output.begin(), output.end(), 0.0f);
    std::fill (sumRe.begin(), sumRe.end(), 0.0f);
    std::fill (sumIm.begin(), sumIm.end(), 0.0f);
    newest = 0;
    position = 0;
    playing = 0;
    doneSteps = 0;
}

PartitionedConvolution::PartitionedConvolution (const std::vector<std::span<const float>>& responses)
    : responseCount ((int) responses.size())
{
    std::size_t longest = 1;
    for (const auto& r : responses)
        longest = std::max (longest, r.size());
    const int length = (int) longest;
    constexpr int levelCount = (int) std::size (levelBlocks);
    auto partitionsOf = [] (int samples, int block) { return (samples + block - 1) / block; };

    levels.reserve ((std::size_t) levelCount + 1);
    levels.emplace_back (headBlock, partitionsOf (std::min (length, 2 * levelBlocks[0]), headBlock), responseCount);
    for (int k = 0; k < levelCount && length > 2 * levelBlocks[k]; ++k)
    {
        const int first = 2 * levelBlocks[k];
        const int end = k + 1 < levelCount ? std::min (length, 2 * levelBlocks[k + 1]) : length;
        levels.emplace_back (levelBlocks[k], partitionsOf (end - first, levelBlocks[k]), responseCount);
        levels.back().start = first;
    }
    for (auto& level : levels)
        for (int r = 0; r < responseCount; ++r)
            level.load (r, responses[(std::size_t) r]);
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& level : levels)
        level.clear();
}

void PartitionedConvolution::alignTo (long long samples) noexcept
{
    // The work for blocks of silence is all zeros: only the positions move.
    for (auto& level : levels)
    {
        level.position = (int) (std::max (samples, 0LL) % level.block);
        level.doneSteps = level.stepsDue (responseCount);
    }
}

void PartitionedConvolution::runSteps (Level& level, int upTo) noexcept
{
    // The work for the level's next output block, in order: the stages of the
    // transform of the last complete window, its products with every partition
    // (partition p meets the block p before it), the stages of the inverse transforms.
    const auto b = (std::size_t) level.bins;
    const int slots = level.partitions;
    const int products = responseCount * slots;
    const int stages = level.fft.stages();
    for (; level.doneSteps < upTo; ++level.doneSteps)
    {
        const int step = level.doneSteps;
        if (step < stages)
        {
            // the last complete window: the block before the one filling, then the one before that
            const auto blockAt = [&level] (int back) { return level.window.data() + (std::size_t) (((level.filling + 3 - back) % 3) * level.block); };
            level.fft.forwardStage (step, blockAt (2), blockAt (1), level.inputRe.data() + (std::size_t) level.newest * b,
                                    level.inputIm.data() + (std::size_t) level.newest * b);
        }
        else if (step < stages + products)
        {
            const int r = (step - stages) / slots, p = (step - stages) % slots;
            const auto slot = (std::size_t) ((level.newest - p + slots) % slots);
            const auto at = ((std::size_t) r * (std::size_t) slots + (std::size_t) p) * b;
            multiplyAdd (level.inputRe.data() + slot * b, level.inputIm.data() + slot * b, level.responseRe.data() + at,
                         level.responseIm.data() + at, level.sumRe.data() + (std::size_t) r * b,
                         level.sumIm.data() + (std::size_t) r * b, level.bins);
        }
        else
        {
            const int r = (step - stages - products) / stages, stage = (step - stages - products) % stages;
            float* sr = level.sumRe.data() + (std::size_t) r * b;
            float* si = level.sumIm.data() + (std::size_t) r * b;
            const auto half = (std::size_t) (1 - level.playing) * (std::size_t) responseCount + (std::size_t) r;
            level.fft.inverseStage (stage, sr, si, level.output.data() + half * (std::size_t) (2 * level.block));
            if (stage == stages - 1)
            {
                std::fill (sr, sr + b, 0.0f);
                std::fill (si, si + b, 0.0f);
            }
        }
    }
}

void PartitionedConvolution::endBlock (Level& level) noexcept
{
    // The next output block is complete and plays now; the block of input just
    // complete is the one its work during the coming block starts from.
    runSteps (level, level.steps (responseCount));
    level.playing = 1 - level.playing;
    level.filling = (level.filling + 1) % 3;
    level.newest = (level.newest + 1) % level.partitions;
    level.doneSteps = 0;
    level.position = 0;
}

void PartitionedConvolution::process (const float* input, float* const* outputs, int n) noexcept
{
    auto& head = levels[0];
    const auto later = std::span (levels).subspan (1);
    const auto b = (std::size_t) head.bins;
    const int slots = head.partitions;
    const int q = head.block;

    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, q - head.position);
        std::copy (input + done, input + done + m, head.window.begin() + q + head.position);
        for (auto& level : later)
            std::copy (input + done, input + done + m,
                       level.window.begin() + (std::ptrdiff_t) (level.filling * level.block + level.position));

        if (head.position == 0)
        {
            // The older blocks' share of this block's output, once per block.
            for (int r = 0; r < responseCount; ++r)
            {
                float* sr = head.sumRe.data() + (std::size_t) r * b;
                float* si = head.sumIm.data() + (std::size_t) r * b;
                std::fill (sr, sr + b, 0.0f);
                std::fill (si, si + b, 0.0f);
                int slot = head.newest;
                for (int j = 1; j < slots; ++j)
                {
                    const auto at = ((std::size_t) r * (std::size_t) slots + (std::size_t) j) * b;
                    multiplyAdd (head.inputRe.data() + (std::size_t) slot * b, head.inputIm.data() + (std::size_t) slot * b,
                                 head.responseRe.data() + at, head.responseIm.data() + at, sr, si, head.bins);
                    slot = slot == 0 ? slots - 1 : slot - 1;
                }
            }
        }

        // The current block so far (zeros after it) through the first partition.
        head.fft.forward (head.window.data(), head.spectrumRe.data(), head.spectrumIm.data());
        for (int r = 0; r < responseCount; ++r)
        {
            const auto at = (std::size_t) r * (std::size_t) slots * b;
            std::copy_n (head.sumRe.data() + (std::size_t) r * b, b, head.workRe.data());
            std::copy_n (head.sumIm.data() + (std::size_t) r * b, b, head.workIm.data());
            multiplyAdd (head.spectrumRe.data(), head.spectrumIm.data(), head.responseRe.data() + at,
                         head.responseIm.data() + at, head.workRe.data(), head.workIm.data(), head.bins);
            float* y = head.output.data() + (std::size_t) r * (std::size_t) (2 * q);
            head.fft.inverse (head.workRe.data(), head.workIm.data(), y);
            float* out = outputs[r] + done;
            std::copy (y + q + head.position, y + q + head.position + m, out);
            for (const auto& level : later)
            {
                const auto half = (std::size_t) level.playing * (std::size_t) responseCount + (std::size_t) r;
                const float* t = level.output.data() + half * (std::size_t) (2 * level.block) + level.block + level.position;
                for (int i = 0; i < m; ++i)
                    out[i] += t[i];
            }
        }

        head.position += m;
        if (head.position == q)
        {
            head.newest = (head.newest + 1) % slots;
            std::copy_n (head.spectrumRe.data(), b, head.inputRe.data() + (std::size_t) head.newest * b);
            std::copy_n (head.spectrumIm.data(), b, head.inputIm.data() + (std::size_t) head.newest * b);
            std::copy (head.window.begin() + q, head.window.end(), head.window.begin());
            std::fill (head.window.begin() + q, head.window.end(), 0.0f);
            head.position = 0;
        }
        for (auto& level : later)
        {
            level.position += m;
            if (level.position == level.block)
                endBlock (level);
            else // by this sample, its share of the work for the next block
                runSteps (level, level.stepsDue (responseCount));
        }
        done += m;
    }
}

} // namespace quarn::ampsim
