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
// (wr + wpr wr) - wpi wi and (wi + wpi wr) + wpr wi. Scalar: its latency
// bounds the large levels, and the vector form adds a shuffle to it.
struct Twiddle {
    double wr = 1.0, wi = 0.0;
    double wpr, wpi;
    explicit Twiddle(TwiddleStep s) : wpr(s.wpr), wpi(s.wpi) {}
    void advance() {
        const double r = wr + wpr * wr - wpi * wi;
        wi = wi + wpi * wr + wpr * wi;
        wr = r;
    }
};

// x times w: (xr wr - xi wi, xi wr + xr wi). `wr` holds (wr, wr), `wi` (-wi, wi).
inline __m128d mul(__m128d x, __m128d wr, __m128d wi) {
    const __m128d swapped = _mm_shuffle_pd(x, x, 1);
    return _mm_add_pd(_mm_mul_pd(x, wr), _mm_mul_pd(swapped, wi));
}

inline void split(const Twiddle& t, __m128d& wr, __m128d& wi) {
    wr = _mm_set1_pd(t.wr);
    wi = _mm_set_pd(t.wi, -t.wi);
}

// The step of the half-size level: (cos 2 theta - 1, s sin 2 theta).
inline TwiddleStep halfStep(TwiddleStep s) {
    return {-2.0 * s.wpi * s.wpi, 2.0 * s.wpi * (s.wpr + 1.0)};
}

// Twiddles are formed a few at a time and used in every block before the
// next few: each cache line of the data is then used whole, where a
// twiddle-major walk at a power-of-two stride would keep evicting it.
constexpr std::size_t kTile = 8;

// The next m (at most kTile) twiddles of a recurrence, ready for mul().
struct Tile {
    __m128d wr[kTile], wi[kTile];
    void fill(Twiddle& tw, std::size_t m) {
        for (std::size_t j = 0; j < m; ++j) {
            split(tw, wr[j], wi[j]);
            tw.advance();
        }
    }
};

// One level of `blocks` adjacent transforms of n values each. The blocks
// share the twiddle sequence, so each twiddle is formed once and used in
// every block: the same values the block-by-block recursion forms.
// `butterfly(lo, hi, wr, wi)` updates one pair in place.
template <typename Butterfly>
void levelPass(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks, Butterfly butterfly) {
    double* d = &data->re;
    const std::size_t half = n / 2;
    Twiddle tw(step);
    Tile w;
    for (std::size_t k0 = 0; k0 < half; k0 += kTile) {
        const std::size_t m = half - k0 < kTile ? half - k0 : kTile;
        w.fill(tw, m);
        for (std::size_t b = 0; b < blocks; ++b) {
            double* lo = d + 2 * (b * n + k0);
            double* hi = lo + 2 * half;
            for (std::size_t j = 0; j < m; ++j) butterfly(lo + 2 * j, hi + 2 * j, w.wr[j], w.wi[j]);
        }
    }
}

void difLevel(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    levelPass(data, n, step, blocks, [](double* lo, double* hi, __m128d wr, __m128d wi) {
        const __m128d x = _mm_loadu_pd(lo), y = _mm_loadu_pd(hi);
        _mm_storeu_pd(lo, _mm_add_pd(x, y));
        _mm_storeu_pd(hi, mul(_mm_sub_pd(x, y), wr, wi));
    });
}

void ditLevel(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    levelPass(data, n, step, blocks, [](double* lo, double* hi, __m128d wr, __m128d wi) {
        const __m128d x = _mm_loadu_pd(lo), t = mul(_mm_loadu_pd(hi), wr, wi);
        _mm_storeu_pd(lo, _mm_add_pd(x, t));
        _mm_storeu_pd(hi, _mm_sub_pd(x, t));
    });
}

// All twiddles of the levels 8, 4 and 2.
struct SmallLevels {
    Tile w8, w4, w2;
    explicit SmallLevels(TwiddleStep step8) {
        const TwiddleStep step4 = halfStep(step8);
        Twiddle t8(step8), t4(step4), t2(halfStep(step4));
        w8.fill(t8, 4);
        w4.fill(t4, 2);
        w2.fill(t2, 1);
    }
};

// The three smallest levels (8, 4, 2) of each 8-value block in registers:
// the butterflies and twiddles of the recursion, one load and store each.
void difLast8(Complex* data, TwiddleStep step8, std::size_t blocks) {
    const SmallLevels w(step8);
    double* d = &data->re;
    for (std::size_t b = 0; b < blocks; ++b, d += 16) {
        __m128d x[8];
        for (int k = 0; k < 8; ++k) x[k] = _mm_loadu_pd(d + 2 * k);
        for (int k = 0; k < 4; ++k) {
            const __m128d a = x[k], c = x[k + 4];
            x[k] = _mm_add_pd(a, c);
            x[k + 4] = mul(_mm_sub_pd(a, c), w.w8.wr[k], w.w8.wi[k]);
        }
        for (int h = 0; h < 8; h += 4) {
            for (int k = 0; k < 2; ++k) {
                const __m128d a = x[h + k], c = x[h + k + 2];
                x[h + k] = _mm_add_pd(a, c);
                x[h + k + 2] = mul(_mm_sub_pd(a, c), w.w4.wr[k], w.w4.wi[k]);
            }
        }
        for (int h = 0; h < 8; h += 2) {
            const __m128d a = x[h], c = x[h + 1];
            x[h] = _mm_add_pd(a, c);
            x[h + 1] = mul(_mm_sub_pd(a, c), w.w2.wr[0], w.w2.wi[0]);
        }
        for (int k = 0; k < 8; ++k) _mm_storeu_pd(d + 2 * k, x[k]);
    }
}

void ditFirst8(Complex* data, TwiddleStep step8, std::size_t blocks) {
    const SmallLevels w(step8);
    double* d = &data->re;
    for (std::size_t b = 0; b < blocks; ++b, d += 16) {
        __m128d x[8];
        for (int k = 0; k < 8; ++k) x[k] = _mm_loadu_pd(d + 2 * k);
        for (int h = 0; h < 8; h += 2) {
            const __m128d a = x[h], t = mul(x[h + 1], w.w2.wr[0], w.w2.wi[0]);
            x[h] = _mm_add_pd(a, t);
            x[h + 1] = _mm_sub_pd(a, t);
        }
        for (int h = 0; h < 8; h += 4) {
            for (int k = 0; k < 2; ++k) {
                const __m128d a = x[h + k], t = mul(x[h + k + 2], w.w4.wr[k], w.w4.wi[k]);
                x[h + k] = _mm_add_pd(a, t);
                x[h + k + 2] = _mm_sub_pd(a, t);
            }
        }
        for (int k = 0; k < 4; ++k) {
            const __m128d a = x[k], t = mul(x[k + 4], w.w8.wr[k], w.w8.wi[k]);
            x[k] = _mm_add_pd(a, t);
            x[k + 4] = _mm_sub_pd(a, t);
        }
        for (int k = 0; k < 8; ++k) _mm_storeu_pd(d + 2 * k, x[k]);
    }
}

// Two levels in one pass: level n and then level n/2 on both halves, for
// each quarter index k together. Level n needs its twiddles at k and at
// k + n/4; the second run of its recurrence starts from the value the first
// reaches at n/4, so all values are those of the single run. The three
// recurrences advance side by side, which hides most of their latency.
struct PairTwiddles {
    Twiddle a, b, c;  // level n from 0, level n from n/4, level n/2 from 0
    PairTwiddles(TwiddleStep level, TwiddleStep half, std::size_t quarter) : a(level), b(level), c(half) {
        for (std::size_t k = 0; k < quarter; ++k) b.advance();
    }
    // Interleaved, so that the three recurrences overlap.
    void fill(Tile& ta, Tile& tb, Tile& tc, std::size_t m) {
        for (std::size_t j = 0; j < m; ++j) {
            split(a, ta.wr[j], ta.wi[j]);
            split(b, tb.wr[j], tb.wi[j]);
            split(c, tc.wr[j], tc.wi[j]);
            a.advance();
            b.advance();
            c.advance();
        }
    }
};

// `quad(p0, p1, p2, p3, a, b, c)` updates the four values at k, k + n/4,
// k + n/2 and k + 3n/4 with the twiddles a = w_n[k], b = w_n[k + n/4] and
// c = w_n/2[k].
template <typename Quad>
void pairPass(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks, Quad quad) {
    double* d = &data->re;
    const std::size_t q = n / 4;
    PairTwiddles tw(step, halfStep(step), q);
    Tile a, b, c;
    for (std::size_t k0 = 0; k0 < q; k0 += kTile) {
        const std::size_t m = q - k0 < kTile ? q - k0 : kTile;
        tw.fill(a, b, c, m);
        for (std::size_t blk = 0; blk < blocks; ++blk) {
            double* p0 = d + 2 * (blk * n + k0);
            for (std::size_t j = 0; j < m; ++j) {
                double* x = p0 + 2 * j;
                quad(x, x + 2 * q, x + 4 * q, x + 6 * q, j, a, b, c);
            }
        }
    }
}

void difPair(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    pairPass(
        data, n, step, blocks,
        [](double* p0, double* p1, double* p2, double* p3, std::size_t j, const Tile& a, const Tile& b, const Tile& c) {
            const __m128d x0 = _mm_loadu_pd(p0), x1 = _mm_loadu_pd(p1);
            const __m128d x2 = _mm_loadu_pd(p2), x3 = _mm_loadu_pd(p3);
            const __m128d y0 = _mm_add_pd(x0, x2), y2 = mul(_mm_sub_pd(x0, x2), a.wr[j], a.wi[j]);
            const __m128d y1 = _mm_add_pd(x1, x3), y3 = mul(_mm_sub_pd(x1, x3), b.wr[j], b.wi[j]);
            _mm_storeu_pd(p0, _mm_add_pd(y0, y1));
            _mm_storeu_pd(p1, mul(_mm_sub_pd(y0, y1), c.wr[j], c.wi[j]));
            _mm_storeu_pd(p2, _mm_add_pd(y2, y3));
            _mm_storeu_pd(p3, mul(_mm_sub_pd(y2, y3), c.wr[j], c.wi[j]));
        });
}

// Level n/2 on both halves, then level n.
void ditPair(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    pairPass(
        data, n, step, blocks,
        [](double* p0, double* p1, double* p2, double* p3, std::size_t j, const Tile& a, const Tile& b, const Tile& c) {
            const __m128d x0 = _mm_loadu_pd(p0), x2 = _mm_loadu_pd(p2);
            const __m128d t1 = mul(_mm_loadu_pd(p1), c.wr[j], c.wi[j]);
            const __m128d t3 = mul(_mm_loadu_pd(p3), c.wr[j], c.wi[j]);
            const __m128d y0 = _mm_add_pd(x0, t1), y1 = _mm_sub_pd(x0, t1);
            const __m128d y2 = _mm_add_pd(x2, t3), y3 = _mm_sub_pd(x2, t3);
            const __m128d u2 = mul(y2, a.wr[j], a.wi[j]);
            const __m128d u3 = mul(y3, b.wr[j], b.wi[j]);
            _mm_storeu_pd(p0, _mm_add_pd(y0, u2));
            _mm_storeu_pd(p2, _mm_sub_pd(y0, u2));
            _mm_storeu_pd(p1, _mm_add_pd(y1, u3));
            _mm_storeu_pd(p3, _mm_sub_pd(y1, u3));
        });
}

void difRun(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    if (blocks > 1 && n * blocks > kCacheSpan) {
        for (std::size_t b = 0; b < blocks; ++b) difRun(data + b * n, n, step, 1);
        return;
    }
    if (n == 8) {
        difLast8(data, step, blocks);
        return;
    }
    if (n >= 32) {
        difPair(data, n, step, blocks);
        difRun(data, n / 4, halfStep(halfStep(step)), 4 * blocks);
        return;
    }
    difLevel(data, n, step, blocks);
    if (n / 2 > 1)
        difRun(data, n / 2, halfStep(step), 2 * blocks);
}

void ditRun(Complex* data, std::size_t n, TwiddleStep step, std::size_t blocks) {
    if (blocks > 1 && n * blocks > kCacheSpan) {
        for (std::size_t b = 0; b < blocks; ++b) ditRun(data + b * n, n, step, 1);
        return;
    }
    if (n == 8) {
        ditFirst8(data, step, blocks);
        return;
    }
    if (n >= 32) {
        ditRun(data, n / 4, halfStep(halfStep(step)), 4 * blocks);
        ditPair(data, n, step, blocks);
        return;
    }
    if (n / 2 > 1)
        ditRun(data, n / 2, halfStep(step), 2 * blocks);
    ditLevel(data, n, step, blocks);
}

}  // namespace

TwiddleStep twiddleStep(std::size_t n, int sign) {
    const double theta = 6.283185307179586 / static_cast<double>(n);
    const double s = std::sin(0.5 * theta);
    return {-2.0 * s * s, (sign < 0 ? -1.0 : 1.0) * std::sin(theta)};
}

namespace {

std::size_t reverseBits(std::size_t x, unsigned bits) {
    std::size_t r = 0;
    for (unsigned b = 0; b < bits; ++b, x >>= 1) r = (r << 1) | (x & 1);
    return r;
}

// Any n: j runs through the reversed indices by adding 1 at the top bit.
void bitReverseSimple(Complex* data, std::size_t n, unsigned bits) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (j > i && j < n)
            std::swap(data[i], data[j]);  // j < n: n not a power of two
        std::size_t bit = std::size_t{1} << (bits - 1);
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

}  // namespace

// Index i = (a, c, e) with a and e of kEdge bits each goes to
// (rev e, rev c, rev a). Taking all a and e of one middle c at once swaps
// whole cache lines with whole cache lines; the pairs are those of the
// plain walk, each swapped once.
void bitReverse(Complex* data, std::size_t n) {
    if (n < 2)
        return;
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    constexpr unsigned kEdge = 3;
    if ((n & (n - 1)) != 0 || bits < 2 * kEdge + 1) {
        bitReverseSimple(data, n, bits);
        return;
    }
    constexpr std::size_t kSide = std::size_t{1} << kEdge;
    const unsigned middle = bits - 2 * kEdge;
    const unsigned top = bits - kEdge;
    std::size_t reversedEdge[kSide];
    for (std::size_t x = 0; x < kSide; ++x) reversedEdge[x] = reverseBits(x, kEdge);
    for (std::size_t c = 0; c < (std::size_t{1} << middle); ++c) {
        const std::size_t rc = reverseBits(c, middle);
        if (rc < c)
            continue;
        for (std::size_t a = 0; a < kSide; ++a) {
            for (std::size_t e = 0; e < kSide; ++e) {
                const std::size_t i = (a << top) | (c << kEdge) | e;
                const std::size_t j = (reversedEdge[e] << top) | (rc << kEdge) | reversedEdge[a];
                if (rc != c || j > i)
                    std::swap(data[i], data[j]);
            }
        }
    }
}

void fftDif(Complex* data, std::size_t n, TwiddleStep step) {
    if (n < 2)
        return;
    difRun(data, n, step, 1);
}

void fftDit(Complex* data, std::size_t n, TwiddleStep step) {
    if (n < 2)
        return;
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
