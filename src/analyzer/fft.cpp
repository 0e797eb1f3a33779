#include "analyzer/fft.h"

#include <emmintrin.h>

#include <cmath>
#include <utility>

namespace analyzer {

namespace {

// Runs whose data exceed this many values are split per block, so the
// levels below work inside the cache; smaller ones are run level by level.
constexpr std::size_t kCacheSpan = 16384;

// The recurrence w' = w + w x (wpr, wpi), evaluated as
// (wr + wpr wr) - wpi wi and (wi + wpi wr) + wpr wi.
struct Twiddle {
    __m128d w = _mm_set_pd(0.0, 1.0);
    __m128d a;  // (wpr, wpi)
    __m128d b;  // (-wpi, wpr)
    explicit Twiddle(TwiddleStep s) : a(_mm_set_pd(s.wpi, s.wpr)), b(_mm_set_pd(s.wpr, -s.wpi)) {}
    void advance() {
        const __m128d re = _mm_unpacklo_pd(w, w);
        const __m128d im = _mm_unpackhi_pd(w, w);
        w = _mm_add_pd(_mm_add_pd(w, _mm_mul_pd(a, re)), _mm_mul_pd(b, im));
    }
};

// x times w: (xr wr - xi wi, xi wr + xr wi). `wr` holds (wr, wr), `wi` (-wi, wi).
inline __m128d mul(__m128d x, __m128d wr, __m128d wi) {
    const __m128d swapped = _mm_shuffle_pd(x, x, 1);
    return _mm_add_pd(_mm_mul_pd(x, wr), _mm_mul_pd(swapped, wi));
}

inline void split(__m128d w, __m128d& wr, __m128d& wi) {
    wr = _mm_unpacklo_pd(w, w);
    const __m128d im = _mm_unpackhi_pd(w, w);
    wi = _mm_xor_pd(im, _mm_set_pd(0.0, -0.0));
}

// The step of the half-size level: (cos 2 theta - 1, s sin 2 theta).
inline TwiddleStep halfStep(TwiddleStep s) { return {-2.0 * s.wpi * s.wpi, 2.0 * s.wpi * (s.wpr + 1.0)}; }

// One level of `blocks` adjacent transforms of n values each. The blocks
// share the twiddle sequence, so each twiddle is formed once and used in
// every block: the same values the block-by-block recursion forms.
void difLevel(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    double* d = &data->re;
    const std::size_t half = n / 2;
    Twiddle tw(step);
    for (std::size_t k = 0; k < half; ++k) {
        __m128d wr, wi;
        split(tw.w, wr, wi);
        for (std::size_t b = 0; b < blocks; ++b) {
            double* lo = d + 2 * (b * n + k);
            double* hi = lo + 2 * half;
            const __m128d x = _mm_loadu_pd(lo);
            const __m128d y = _mm_loadu_pd(hi);
            _mm_storeu_pd(lo, _mm_add_pd(x, y));
            _mm_storeu_pd(hi, mul(_mm_sub_pd(x, y), wr, wi));
        }
        tw.advance();
    }
}

void ditLevel(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    double* d = &data->re;
    const std::size_t half = n / 2;
    Twiddle tw(step);
    for (std::size_t k = 0; k < half; ++k) {
        __m128d wr, wi;
        split(tw.w, wr, wi);
        for (std::size_t b = 0; b < blocks; ++b) {
            double* lo = d + 2 * (b * n + k);
            double* hi = lo + 2 * half;
            const __m128d x = _mm_loadu_pd(lo);
            const __m128d t = mul(_mm_loadu_pd(hi), wr, wi);
            _mm_storeu_pd(lo, _mm_add_pd(x, t));
            _mm_storeu_pd(hi, _mm_sub_pd(x, t));
        }
        tw.advance();
    }
}

void difRun(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    if (blocks > 1 && n * blocks > kCacheSpan) {
        for (std::size_t b = 0; b < blocks; ++b) difRun(data + b * n, n, step, 1);
        return;
    }
    difLevel(data, n, step, blocks);
    if (n / 2 > 1) difRun(data, n / 2, halfStep(step), 2 * blocks);
}

void ditRun(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    if (blocks > 1 && n * blocks > kCacheSpan) {
        for (std::size_t b = 0; b < blocks; ++b) ditRun(data + b * n, n, step, 1);
        return;
    }
    if (n / 2 > 1) ditRun(data, n / 2, halfStep(step), 2 * blocks);
    ditLevel(data, n, step, blocks);
}

}  // namespace

TwiddleStep twiddleStep(std::size_t n, int sign) {
    const double theta = 6.283185307179586 / static_cast<double>(n);
    const double s = std::sin(0.5 * theta);
    return {-2.0 * s * s, (sign < 0 ? -1.0 : 1.0) * std::sin(theta)};
}

void bitReverse(Complex* data, std::size_t n) {
    if (n < 2) return;
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    // j runs through the reversed indices by adding 1 at the top bit.
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (j > i && j < n) std::swap(data[i], data[j]);  // j < n: n not a power of two
        std::size_t bit = std::size_t{1} << (bits - 1);
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

void fftDif(Complex* data, std::size_t n, TwiddleStep step) {
    if (n < 2) return;
    difRun(data, n, step, 1);
}

void fftDit(Complex* data, std::size_t n, TwiddleStep step) {
    if (n < 2) return;
    ditRun(data, n, step, 1);
}

void scaleByInverse(Complex* data, std::size_t n) {
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        data[i].re *= scale;
        data[i].im *= scale;
    }
}

}  // namespace analyzer
