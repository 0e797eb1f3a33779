#include "meters/true_peak.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace meters {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kChunk = 256;  // frames converted to float at a time

}  // namespace

void TruePeak::prepare(double rate) {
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
