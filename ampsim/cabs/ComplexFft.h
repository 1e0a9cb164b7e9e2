#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::ampsim
{

/** A radix-2 complex transform plan for one size (a power of two). The plan is
    constant after construction and may be shared between threads. */
class ComplexFft
{
public:
    using Complex = std::complex<double>;

    explicit ComplexFft (std::size_t size);

    /** A shared plan for a size, built on first use and kept for the program's
        life (thread-safe). */
    static const ComplexFft& forSize (std::size_t size);

    std::size_t size() const noexcept { return n; }

    /** In place, kernel e^(-2 pi i k m / n), unscaled. The span holds n values. */
    void forward (std::span<Complex> data) const noexcept;

    /** In place, kernel e^(+2 pi i k m / n), then scaled by 1 / n. */
    void inverse (std::span<Complex> data) const noexcept;

    /** The n-bin spectrum of the minimum-phase filter whose magnitudes at bins
        0 to n / 2 are given (real-cepstrum method). */
    std::vector<Complex> minimumPhase (std::span<const double> magnitudes) const;

private:
    void transform (std::span<Complex> data, bool conjugateTwiddles) const noexcept;

    std::size_t n;
    std::vector<std::uint32_t> bitReversal;
    std::vector<Complex> twiddles;
};

/** The smallest power of two that is not below n (1 for 0 and 1). */
std::size_t nextPowerOfTwo (std::size_t n) noexcept;

} // namespace quarn::ampsim
