// In-place radix-2 complex transforms on doubles, driven by a twiddle
// recurrence the caller seeds: no plan, no table, no allocation.
//
// X[k] = sum_j x[j] e^{s 2 pi i jk / n}, unscaled, with s the sign of the
// step (s = -1 forward, s = +1 inverse before scaleByInverse).
// A natural-order transform is bitReverse + fftDit, or fftDif + bitReverse.
// n is a power of two. Any thread; the data must not be shared while it runs.
#pragma once

#include <cstddef>

namespace analyzer {

struct Complex {
    double re;
    double im;
};
static_assert(sizeof(Complex) == 16, "two doubles, real part first");

// (cos theta - 1, s sin theta) with theta = 2 pi / n. The real part is formed
// as -2 sin^2(theta / 2), which avoids the cancellation of cos theta - 1.
struct TwiddleStep {
    double wpr;
    double wpi;
};
TwiddleStep twiddleStep(std::size_t n, int sign);

// Swaps element i with the one at i's low log2(n) bits reversed.
void bitReverse(Complex* data, std::size_t n);
// Decimation in time: bit-reversed input, natural-order output.
void fftDit(Complex* data, std::size_t n, TwiddleStep step);
// Decimation in frequency: natural-order input, bit-reversed output.
void fftDif(Complex* data, std::size_t n, TwiddleStep step);
// Multiplies every value by 1 / n.
void scaleByInverse(Complex* data, std::size_t n);

}  // namespace analyzer
