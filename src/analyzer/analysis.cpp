#include "analyzer/analysis.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace analyzer {

namespace {

constexpr double kDbPerLn = 4.342944819032518;  // 10 / ln 10

// z[i] = (left_i x w[i], right_i x w[i]) with the frames in time order.
void packWindowed(const CaptureBuffer& capture, const double* w, Complex* z) {
    const std::uint32_t start = capture.writeIndex & (kRingFrames - 1);
    std::uint32_t i = 0;
    for (std::uint32_t src = start; src < kRingFrames; ++src, ++i)
        z[i] = {capture.frames[src].left * w[i], capture.frames[src].right * w[i]};
    for (std::uint32_t src = 0; src < start; ++src, ++i)
        z[i] = {capture.frames[src].left * w[i], capture.frames[src].right * w[i]};
}

inline double norm(double re, double im) {
    return re * re + im * im;
}

// ln x for the levels, exact to about 1e-14: the analysis takes some 12,000
// logarithms a picture, and the C runtime's log costs eight times as much on
// Windows as this. x is at least 1e-40 (a normal double); infinities and
// NaN go to the runtime.
inline double lnLevel(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (e == 1024 || e == -1023)
        return std::log(x);
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172.
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    const double series =
        1.0 +
        s2 * (1.0 / 3 +
              s2 * (1.0 / 5 + s2 * (1.0 / 7 + s2 * (1.0 / 9 + s2 * (1.0 / 11 + s2 * (1.0 / 13 + s2 * (1.0 / 15)))))));
    return e * 0.6931471805599453 + 2.0 * s * series;
}

#if defined(__SSE2__)
// lnLevel of two values: the same operations in the same order, so the same
// bits (no lane is contracted into a fused multiply-add on SSE2). When
// either lane is one lnLevel hands to the runtime, both go through lnLevel.
inline __m128d lnLevel2(__m128d x) {
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i high = _mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128i field = _mm_and_si128(_mm_srli_epi32(high, 20), _mm_set1_epi32(0x7FF));
    const __m128i odd =
        _mm_or_si128(_mm_cmpeq_epi32(field, _mm_set1_epi32(0x7FF)), _mm_cmpeq_epi32(field, _mm_setzero_si128()));
    if (_mm_movemask_epi8(odd) & 0xFF) {
        alignas(16) double v[2];
        _mm_store_pd(v, x);
        return _mm_set_pd(lnLevel(v[1]), lnLevel(v[0]));
    }
    __m128d e = _mm_cvtepi32_pd(_mm_sub_epi32(field, _mm_set1_epi32(1023)));
    __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                              _mm_set1_epi64x(0x3FF0000000000000ll)));
    const __m128d big = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
    m = _mm_or_pd(_mm_and_pd(big, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(big, m));
    const __m128d one = _mm_set1_pd(1.0);
    e = _mm_add_pd(e, _mm_and_pd(big, one));
    const __m128d s = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one)), s2 = _mm_mul_pd(s, s);
    __m128d p = _mm_set1_pd(1.0 / 15);
    for (const double c : {1.0 / 13, 1.0 / 11, 1.0 / 9, 1.0 / 7, 1.0 / 5, 1.0 / 3})
        p = _mm_add_pd(_mm_set1_pd(c), _mm_mul_pd(s2, p));
    const __m128d series = _mm_add_pd(one, _mm_mul_pd(s2, p));
    return _mm_add_pd(_mm_mul_pd(e, _mm_set1_pd(0.6931471805599453)),
                      _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), s), series));
}
#endif

}  // namespace

int weightingRow(float weightValue) {
    float x = weightValue * 6.0f;
    if (x > 5.0f)
        x = 5.0f;
    return x > 0.0f ? static_cast<int>(x) : 0;  // NaN and negatives give row 0
}

void spectralFrame(const DisplayTables& tables, const CaptureBuffer& capture, Complex* work, SpectrumLevels& out) {
    packWindowed(capture, tables.window, work);
    fftDif(work, kFftSize, twiddleStep(kFftSize, -1));
    bitReverse(work, kFftSize);
    out.left[0] = out.right[0] = -100.0;
    out.mid[0] = -400.0f;
    // The packed transform splits into the two real spectra:
    // L = (Z[k] + conj Z[-k]) / 2, R = (Z[k] - conj Z[-k]) / 2i.
    // The powers of bin k: left, right and mid.
    auto powers = [work](int k, double* p) {
        const Complex z = work[k];
        const Complex c = {work[kFftSize - k].re, -work[kFftSize - k].im};
        const double lr = 0.5 * (z.re + c.re), li = 0.5 * (z.im + c.im);
        const double dr = z.re - c.re, di = z.im - c.im;
        const double rr = 0.5 * di, ri = -0.5 * dr;
        const double mr = 0.5 * (lr + rr), mi = 0.5 * (li + ri);
        p[0] = norm(lr, li) + 1e-40;
        p[1] = norm(rr, ri) + 1e-40;
        p[2] = norm(mr, mi) + 1e-40;
    };
    int k = 1;
#if defined(__SSE2__)
    // Two bins at a time: the logarithms' divisions and polynomials are most
    // of the analysis' time.
    const __m128d dbPerLn = _mm_set1_pd(kDbPerLn);
    for (; k + 1 < kBins - 1; k += 2) {
        double a[3], b[3];
        powers(k, a);
        powers(k + 1, b);
        _mm_storeu_pd(out.left + k, _mm_mul_pd(dbPerLn, lnLevel2(_mm_set_pd(b[0], a[0]))));
        _mm_storeu_pd(out.right + k, _mm_mul_pd(dbPerLn, lnLevel2(_mm_set_pd(b[1], a[1]))));
        const __m128 mid = _mm_cvtpd_ps(_mm_mul_pd(dbPerLn, lnLevel2(_mm_set_pd(b[2], a[2]))));
        _mm_storel_pi(reinterpret_cast<__m64*>(out.mid + k), mid);
    }
#endif
    for (; k < kBins - 1; ++k) {
        double p[3];
        powers(k, p);
        out.left[k] = kDbPerLn * lnLevel(p[0]);
        out.right[k] = kDbPerLn * lnLevel(p[1]);
        out.mid[k] = static_cast<float>(kDbPerLn * lnLevel(p[2]));
    }
    out.left[kBins - 1] = out.right[kBins - 1] = -400.0;
    out.mid[kBins - 1] = -400.0f;
}

void clearPeakHold(float* peakHold) {
    for (int k = 0; k < kBins; ++k) peakHold[k] = kEmptyHold;
}

void updatePeakHold(float* peakHold, const SpectrumLevels& levels, bool peaksOn) {
    if (!peaksOn) {
        clearPeakHold(peakHold);
        return;
    }
    for (int k = 1; k < kBins - 1; ++k) {
        const float l = static_cast<float>(1.0 - 3.0 * levels.left[k]);
        const float r = static_cast<float>(1.0 - 3.0 * levels.right[k]);
        float v = peakHold[k];
        if (l < v)
            v = l;
        if (r < v)
            v = r;
        peakHold[k] = v;
    }
}

void bandEnergiesFull(const DisplayTables& tables, const CaptureBuffer& capture, Complex* work, double* energies) {
    packWindowed(capture, tables.window, work);
    fftDif(work, kFftSize, twiddleStep(kFftSize, -1));
    // Signal and kernels are both in bit-reversed order; the products
    // pair the same bins either way.
    for (int b = 0; b < kBands; ++b) {
        const Complex* kernel = tables.bandKernels[b];
        double e = 0.0;
        for (int j = 0; j < kFftSize; ++j) {
            const double pr = work[j].re * kernel[j].re - work[j].im * kernel[j].im;
            const double pi = work[j].re * kernel[j].im + work[j].im * kernel[j].re;
            e += norm(pr, pi);
        }
        energies[b] = e;
    }
}

void bandEnergies(const DisplayTables& tables, const CaptureBuffer& capture, Complex* work, double* energies) {
    packWindowed(capture, tables.window, work);
    fftDif(work, kFftSize, twiddleStep(kFftSize, -1));
    bitReverse(work, kFftSize);
    // |Z K|^2 = |Z|^2 |K|^2, and |K[k]| = |K[-k]| for a real filter: fold
    // the signal's power onto bins 0..4096, in place over the real parts.
    double* folded = &work[0].re;  // folded[2k] for bin k
    folded[0] = norm(work[0].re, work[0].im);
    const double nyquist = norm(work[kBins].re, work[kBins].im);
    for (int k = 1; k < kBins; ++k)
        folded[2 * k] = norm(work[k].re, work[k].im) + norm(work[kFftSize - k].re, work[kFftSize - k].im);
    folded[2 * kBins] = nyquist;
    for (int b = 0; b < kBands; ++b) {
        const BandSpan& span = tables.bandSpans[b];
        const double* power = tables.bandPower + span.offset;
        const double* signal = folded + 2 * span.first;
        double e0 = 0.0, e1 = 0.0;
        std::uint32_t i = 0;
        for (; i + 1 < span.count; i += 2) {
            e0 += signal[2 * i] * power[i];
            e1 += signal[2 * i + 2] * power[i + 1];
        }
        if (i < span.count)
            e0 += signal[2 * i] * power[i];
        energies[b] = e0 + e1;
    }
}

void barLevels(const double* energies, double* levels) {
    const double floor = static_cast<double>(1e-20f);
    for (int m = 0; m < kBars; ++m) levels[m] = kDbPerLn * std::log(energies[2 * m] + energies[2 * m + 1] + floor);
}

BarState::BarState(int percent_)
    : height(static_cast<std::uint32_t>((kViewHeight * percent_ + 50) / 100)),
      percent(static_cast<std::uint32_t>(percent_)) {
    clear();
}

void BarState::clear() {
    for (std::uint32_t& f : barFall) f = height;
    tick = 0;
}

void updateBars(BarState& state, const double* levels, int* barTop) {
    const std::uint32_t height = state.height;
    const double scale = static_cast<double>(state.percent) / 100.0;
    // A row of the view is scale rows here: the marks fall that far per
    // picture on average, in whole rows.
    const std::uint32_t step = ((state.tick + 1) * state.percent) / 100 - (state.tick * state.percent) / 100;
    state.tick = (state.tick + 1) % 100;
    for (int m = 0; m < kBars; ++m) {
        const double y = (1.0 - 3.0 * levels[m]) * scale;
        int top = 0;
        if (!(y < 1e6))
            top = 1000000;  // NaN or far below the view: the bottom, without overflow
        else if (y > 0.0)
            top = static_cast<int>(y);
        barTop[m] = top;
        std::uint32_t fall = state.barFall[m] + step;
        if (static_cast<std::uint32_t>(top) < fall)
            fall = static_cast<std::uint32_t>(top);
        if (fall > height)
            fall = height;
        state.barFall[m] = fall;
    }
}

// ---- scope -----------------------------------------------------------------

void ScopeAlignment::clear() {
    std::memset(scopeHistory, 0, sizeof scopeHistory);
    std::memset(work, 0, sizeof work);
    scopeCounter = 0;
    rightLag = 0;
}

namespace {

std::uint32_t reversed13(std::uint32_t i) {
    std::uint32_t r = 0;
    for (int bit = 0; bit < 13; ++bit, i >>= 1) r = (r << 1) | (i & 1u);
    return r;
}

inline Complex mulConj(Complex a, Complex b) {  // a x conj(b)
    return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}

}  // namespace

void alignScope(const DisplayTables& tables, const CaptureBuffer& capture, ScopeAlignment& state, bool alignMode) {
    Complex* p = state.work;
    Complex* z = state.scopeHistory;
    std::memcpy(p, z, sizeof state.work);
    packWindowed(capture, tables.scopeWindow, z);
    fftDif(z, kFftSize, twiddleStep(kFftSize, -1));

    if (!alignMode) {
        // Both spectra in bit-reversed order; weight 1/f by the bin each
        // slot holds. DC and Nyquist get no weight: 1/f has none to give,
        // and an offset must not pull the picture.
        for (std::uint32_t t = 0; t < static_cast<std::uint32_t>(kFftSize); ++t) {
            const std::uint32_t k = reversed13(t);
            double w = 0.0;
            if (k != 0 && k != static_cast<std::uint32_t>(kBins))
                w = tables.inverseFrequency[k < static_cast<std::uint32_t>(kBins) ? k : kFftSize - k];
            const Complex c = mulConj(p[t], z[t]);
            p[t] = {c.re * w, c.im * w};
        }
    } else {
        bitReverse(z, kFftSize);
        p[0] = {p[0].re, z[0].im};
        p[kBins] = {p[kBins].re, z[kBins].im};
        for (int k = 1; k < kBins; ++k) {
            const Complex pk = p[k], pn = p[kFftSize - k], zk = z[k], zn = z[kFftSize - k];
            const Complex lPrev = {0.5 * (pk.re + pn.re), 0.5 * (pk.im - pn.im)};
            const Complex l = {0.5 * (zk.re + zn.re), 0.5 * (zk.im - zn.im)};
            // (Z[k] - conj Z[-k]) / 2i
            const Complex r = {0.5 * (zk.im + zn.im), -0.5 * (zk.re - zn.re)};
            const double w = tables.inverseFrequency[k];
            Complex a = mulConj(lPrev, l), bb = mulConj(r, l);
            a = {a.re * w, a.im * w};
            bb = {bb.re * w, bb.im * w};
            p[k] = {a.re - bb.im, a.im + bb.re};              // A + iB
            p[kFftSize - k] = {a.re + bb.im, -a.im + bb.re};  // conj A + i conj B
        }
        bitReverse(p, kFftSize);
    }
    fftDit(p, kFftSize, twiddleStep(kFftSize, +1));
    scaleByInverse(p, kFftSize);

    float best = static_cast<float>(p[0].re);
    std::int32_t lag = 0;
    for (std::int32_t m = 1; m < kFftSize; ++m) {
        const std::int32_t candidate = m < kBins ? -m : kFftSize - m;
        const float v = static_cast<float>(p[m].re);
        const std::int32_t moved = state.scopeCounter + candidate;
        if (v > best && moved < kScopeLimit && moved > -kScopeLimit) {
            best = v;
            lag = candidate;
        }
    }
    state.scopeCounter += lag;

    state.rightLag = 0;
    if (!alignMode)
        return;
    best = static_cast<float>(p[0].im);
    for (std::int32_t m = 1; m < kFftSize; ++m) {
        const std::int32_t candidate = m < kBins ? m : m - kFftSize;
        const float v = static_cast<float>(p[m].im);
        const std::int32_t moved = state.scopeCounter + candidate;
        if (v > best && moved < kScopeLimit && moved > -kScopeLimit) {
            best = v;
            state.rightLag = candidate;
        }
    }
}

std::uint32_t scopeLeftStart(const CaptureBuffer& capture, const ScopeAlignment& state) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(capture.writeIndex) + state.scopeCounter +
                                      kScopeLimit) &
           (kRingFrames - 1);
}

std::uint32_t scopeRightStart(const CaptureBuffer& capture, const ScopeAlignment& state) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(capture.writeIndex) + state.scopeCounter +
                                      state.rightLag + kScopeLimit) &
           (kRingFrames - 1);
}

}  // namespace analyzer
