#include "meters/true_peak.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace meters {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kChunk = 256;  // frames converted to float at a time

// Eight input times a vector with fused multiply-adds, where the CPU has
// them (chosen at run time: the modules run on any SSE2 machine), one phase
// at a time so that its taps stay in registers. Returns the frames done, a
// multiple of 8; the peak goes into *peak.
template <int kTapCount>
__attribute__((target("avx2,fma"))) int peakEight(const float* buffer, int keep, int frames,
                                                   const float (*coeff)[TruePeak::kMaxTaps][4], int phases,
                                                   float* peak) {
    const __m256 signMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 top = _mm256_setzero_ps();
    const int end = frames & ~7;
    for (int p = 0; p < phases; ++p) {
        __m256 c[kTapCount];
        for (int e = 0; e < kTapCount; ++e) c[e] = _mm256_broadcast_ss(&coeff[p][e][0]);
        for (int i = 0; i < end; i += 8) {
            const float* at = buffer + keep + i;
            __m256 acc = _mm256_mul_ps(c[0], _mm256_loadu_ps(at));
            for (int e = 1; e < kTapCount; ++e) acc = _mm256_fmadd_ps(c[e], _mm256_loadu_ps(at - e), acc);
            top = _mm256_max_ps(top, _mm256_and_ps(acc, signMask));
        }
    }
    const __m128 half = _mm_max_ps(_mm256_castps256_ps128(top), _mm256_extractf128_ps(top, 1));
    float lanes[4];
    _mm_storeu_ps(lanes, half);
    *peak = std::max({*peak, lanes[0], lanes[1], lanes[2], lanes[3]});
    return end;
}

}  // namespace

bool TruePeak::wideAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void TruePeak::prepare(double rate, bool wide) {
    wide_ = wide && wideAvailable();
    factor_ = rate < 96000.0 ? 4 : rate < 192000.0 ? 2 : 1;
    phases_ = factor_ - 1;
    taps_ = factor_ == 2 ? 24 : 12;
    std::memset(coeff_, 0, sizeof coeff_);
    const int half = taps_ / 2, span = factor_ * half;
    // The point p / factor of a sample after x[n - half] takes x[n - e]
    // times the prototype at m / factor, m = factor (e - half) + p.
    for (int p = 1; p <= phases_; ++p) {
        double h[kMaxTaps], sum = 0.0;
        for (int e = 0; e < taps_; ++e) {
            const int m = factor_ * (e - half) + p;
            const double t = static_cast<double>(m) / factor_;
            h[e] = std::sin(kPi * t) / (kPi * t) * 0.5 * (1.0 + std::cos(kPi * m / span));
            sum += h[e];
        }
        for (int e = 0; e < taps_; ++e)
            for (int lane = 0; lane < 4; ++lane) coeff_[p - 1][e][lane] = static_cast<float>(h[e] / sum);
    }
    clear();
}

void TruePeak::clear() {
    std::memset(history_, 0, sizeof history_);
    skip_[0] = skip_[1] = 0;
}

float TruePeak::process(int channel, const double* x, int frames) {
    if (phases_ == 0 || frames <= 0)
        return 0.0f;
    const int keep = taps_ - 1;
    float buffer[kMaxTaps - 1 + kChunk];
    float* hist = history_[channel];
    std::memcpy(buffer, hist, sizeof(float) * static_cast<std::size_t>(keep));
    const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    float scalarPeak = 0.0f;
    for (int done = 0; done < frames;) {
        const int n = std::min(kChunk, frames - done);
        for (int i = 0; i < n; ++i) buffer[keep + i] = static_cast<float>(x[done + i]);
        // Four consecutive input times per vector: lane l of the load at
        // offset -e is x[i + l - e].
        int i = 0;
        for (int& skip = skip_[channel]; skip > 0 && i < n; ++i) --skip;
        // 24 taps would not fit the registers: 2x stays with the four lanes.
        if (wide_ && taps_ == 12)
            i += peakEight<12>(buffer + i, keep, n - i, coeff_, phases_, &scalarPeak);
        for (; i + 4 <= n; i += 4) {
            const float* at = buffer + keep + i;
            for (int p = 0; p < phases_; ++p) {
                __m128 acc = _mm_mul_ps(_mm_load_ps(coeff_[p][0]), _mm_loadu_ps(at));
                for (int e = 1; e < taps_; ++e)
                    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(coeff_[p][e]), _mm_loadu_ps(at - e)));
                peak = _mm_max_ps(peak, _mm_and_ps(acc, signMask));
            }
        }
        for (; i < n; ++i) {
            const float* at = buffer + keep + i;
            for (int p = 0; p < phases_; ++p) {
                float acc = 0.0f;
                for (int e = 0; e < taps_; ++e) acc += coeff_[p][e][0] * at[-e];
                scalarPeak = std::max(scalarPeak, std::fabs(acc));
            }
        }
        std::memmove(buffer, buffer + n, sizeof(float) * static_cast<std::size_t>(keep));
        done += n;
    }
    std::memcpy(hist, buffer, sizeof(float) * static_cast<std::size_t>(keep));
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    return std::max({scalarPeak, lanes[0], lanes[1], lanes[2], lanes[3]});
}

}  // namespace meters
