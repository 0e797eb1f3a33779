#include "display/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QarnNUT {

namespace {

// Sub-row offset of the sample in each sub-column; every sub-row once.
constexpr int kPattern[16] = {1, 8, 4, 15, 11, 2, 6, 14, 10, 3, 7, 12, 0, 9, 5, 13};

// Spans are 16-bit. Sub-rows beyond +-24575 are as invisible as any other
// outside -16..14416 (the tallest picture), and a pen reaches at most 8192
// sub-rows up or down, so clamping coordinates and pens to these limits
// changes no pixel, and the saturating 16-bit arithmetic of the dilation
// stays exact.
constexpr std::int32_t kCoordLimit = 24575;
// Byte patterns 0x7F and 0x80, so that a memset clears the spans. Empty
// spans start far outside, for every pen: starting values just outside the
// picture would clamp a curve held above it (a thin pen then marks row 0)
// and, under tall pens, dilate into a band.
constexpr std::int16_t kEmptyTop = 0x7F7F;
constexpr std::int16_t kEmptyBottom = -0x7F80;
constexpr std::int32_t kProfileLimit = 8192;
// Widest pen (64 pixels): sub-columns it reaches on either side.
constexpr std::int32_t kPenReach = 512;
// Columns of at most this many rows are painted row by row.
constexpr int kShortColumn = 24;

inline std::int16_t clampCoord(std::int64_t v) {
    return static_cast<std::int16_t>(std::min<std::int64_t>(std::max<std::int64_t>(v, -kCoordLimit), kCoordLimit));
}

// Integer walk of y along a line, one sub-column per step: y = y0 +
// sign * floor(n * |dy| / dx) after n steps, as exact as the endpoints.
// The end points are 32-bit, so |dy| and dx fit 32 unsigned bits.
struct LineWalk {
    std::int64_t y, error, dx, ady;
    // Per step y moves by sign * whole, and the error grows by part; the
    // division is done once per line, in 32 bits (a 64-bit one costs a
    // curve of 1440 segments tens of microseconds).
    std::int64_t whole, part;
    int sign;

    LineWalk(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
        : y(y0),
          error(0),
          dx(static_cast<std::int64_t>(x1) - x0),
          ady(y1 >= y0 ? static_cast<std::int64_t>(y1) - y0 : static_cast<std::int64_t>(y0) - y1),
          whole(static_cast<std::uint32_t>(ady) / static_cast<std::uint32_t>(dx)),
          part(static_cast<std::uint32_t>(ady) % static_cast<std::uint32_t>(dx)),
          sign(y1 >= y0 ? 1 : -1) {}

    // Moves the start to x = 0 when it lies left of it (x0 < 0 < x1).
    // -x0 < 2^31 and ady < 2^32, so the product fits in 63 bits.
    void skip(std::int64_t steps) {
        const std::int64_t p = steps * ady;
        y += sign * (p / dx);
        error = p % dx;
    }
    // One sub-column to the right: the error collects |dy| and whole
    // multiples of dx move y. Without a branch: whether the error wraps is
    // as good as random along a line.
    void step() {
        error += part;
        const std::int64_t wrap = -static_cast<std::int64_t>(error >= dx);  // all ones or zero
        error -= dx & wrap;
        y += sign * whole + (sign & wrap);
    }
};

// The pen's widening of `count` spans (a multiple of 16): out[X] is the
// extreme over j of in[X + j] -/+ kernel[j], saturated to 16 bits. The hot
// loop of a polyline.
void dilate(const std::int16_t* top, const std::int16_t* bottom, const std::int32_t* kernel, int taps,
            std::int16_t* outTop, std::int16_t* outBottom, int count) {
#if defined(__SSE2__)
    auto load = [](const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (int X = 0; X < count; X += 16) {
        __m128i t0 = _mm_set1_epi16(kEmptyTop), t1 = t0;
        __m128i b0 = _mm_set1_epi16(kEmptyBottom), b1 = b0;
        for (int j = 0; j < taps; ++j) {
            const __m128i k = _mm_set1_epi16(static_cast<std::int16_t>(kernel[j]));
            t0 = _mm_min_epi16(t0, _mm_subs_epi16(load(top + X + j), k));
            t1 = _mm_min_epi16(t1, _mm_subs_epi16(load(top + X + 8 + j), k));
            b0 = _mm_max_epi16(b0, _mm_adds_epi16(load(bottom + X + j), k));
            b1 = _mm_max_epi16(b1, _mm_adds_epi16(load(bottom + X + 8 + j), k));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outTop + X), t0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outTop + X + 8), t1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outBottom + X), b0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outBottom + X + 8), b1);
    }
#else
    auto saturate16 = [](std::int32_t v) { return static_cast<std::int16_t>(std::min(std::max(v, -32768), 32767)); };
    for (int X = 0; X < count; ++X) {
        std::int16_t tm = kEmptyTop, bm = kEmptyBottom;
        for (int j = 0; j < taps; ++j) {
            tm = std::min(tm, saturate16(top[X + j] - kernel[j]));
            bm = std::max(bm, saturate16(bottom[X + j] + kernel[j]));
        }
        outTop[X] = tm;
        outBottom[X] = bm;
    }
#endif
}

// Number of non-zero 8-bit winding counters of a column (0..16).
inline int nonZero(const std::int8_t* counters) {
#if defined(__SSE2__)
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(counters));
    // Bit count of the 16-bit mask of zero counters, without a library call.
    unsigned x = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_setzero_si128())));
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return 16 - static_cast<int>((x + (x >> 8)) & 0x1Fu);
#else
    int n = 0;
    for (int k = 0; k < 16; ++k) n += counters[k] != 0;
    return n;
#endif
}

// Adds one row of crossings to the counters and clears the row.
inline void addRow(std::int8_t* counters, std::int8_t* row) {
#if defined(__SSE2__)
    __m128i* c = reinterpret_cast<__m128i*>(counters);
    __m128i* r = reinterpret_cast<__m128i*>(row);
    _mm_store_si128(c, _mm_add_epi8(_mm_load_si128(c), _mm_loadu_si128(r)));
    _mm_storeu_si128(r, _mm_setzero_si128());
#else
    for (int k = 0; k < 16; ++k) {
        counters[k] = static_cast<std::int8_t>(counters[k] + row[k]);
        row[k] = 0;
    }
#endif
}

// Paints up to four neighbouring pixel columns c0 .. c0 + lanes - 1 over
// rows rowFrom .. rowTo - 1: each pixel p becomes blendOver(p,
// scaleColour(colour, w)) with its weight w = weights[row * stride + lane]
// (a weight 0 leaves it alone). Stride 4 reads a weight per row, stride 0
// one weight per column for every row. Four columns go four pixels a row
// at once: a row of the picture is touched once, not four times.
void paintFour(std::uint32_t* pixels, int pictureWidth, int c0, int lanes, std::uint32_t colour,
               const std::int32_t* weights, int stride, int rowFrom, int rowTo) {
    if (rowFrom >= rowTo) return;
    std::uint32_t* p = pixels + rowFrom * pictureWidth + c0;
#if defined(__SSE2__)
    if (lanes == 4) {
        const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
        // Colours of alpha 0 (light) scale to alpha 0: a plain saturating add.
        const bool light = (colour >> 24) == 0;
        auto blend = [light](__m128i* q, __m128i src) {
            const __m128i dst = _mm_loadu_si128(q);
            _mm_storeu_si128(q, light ? _mm_adds_epu8(dst, src) : blendOver4(dst, src));
        };
        if (stride == 0) {
            const __m128i src = scaleColours4(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
            for (int row = rowFrom; row < rowTo; ++row, p += pictureWidth) blend(reinterpret_cast<__m128i*>(p), src);
        } else {
            const std::int32_t* w = weights + rowFrom * stride;
            for (int row = rowFrom; row < rowTo; ++row, p += pictureWidth, w += stride)
                blend(reinterpret_cast<__m128i*>(p),
                      scaleColours4(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))));
        }
        return;
    }
#endif
    for (int row = rowFrom; row < rowTo; ++row, p += pictureWidth)
        for (int i = 0; i < lanes; ++i) {
            const std::int32_t w = weights[row * stride + i];
            if (w > 0)
                p[i] = blendOver(p[i], scaleColour(colour, static_cast<std::uint32_t>(w)));
        }
}

}  // namespace

std::uint32_t hsvToRgb(float h, float s, float v) {
    // Out-of-range inputs must not reach the float-to-integer conversions.
    auto channel = [](float x) -> std::uint32_t {
        const float c = x * 255.0f;
        if (!(c > 0.0f)) return 0;
        if (c >= 255.0f) return 255;
        return static_cast<std::uint32_t>(c);
    };
    if (!std::isfinite(h)) h = 0.0f;
    if (h < 0.0f) {
        h = 1.0f - std::fmod(-h, 1.0f);
    } else if (h > 1.0f) {
        h = std::fmod(h, 1.0f);
    }
    float r, g, b;
    if (s == 0.0f) {
        r = g = b = v;
    } else {
        float h6 = h * 6.0f;
        if (h6 >= 6.0f) h6 = 0.0f;
        const float fi = std::floor(h6);
        const int i = static_cast<int>(fi);
        const float f = h6 - fi;
        const float p = v * (1.0f - s);
        const float q = v * (1.0f - f * s);
        const float t = v * (1.0f - (1.0f - f) * s);
        switch (i) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
        }
    }
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

RasterScratch::RasterScratch(int width, int height)
    : bucket_(static_cast<std::size_t>(std::clamp(width, 1, kMaxPictureWidth)) * kSubUnits, -1),
      accum_(static_cast<std::size_t>(std::clamp(height, 1, kMaxPictureHeight)) * kSubUnits, 0),
      spanTop_(bucket_.size() + 2 * kPenReach),
      spanBottom_(bucket_.size() + 2 * kPenReach),
      top_(bucket_.size()),
      bottom_(bucket_.size()),
      weights_(static_cast<std::size_t>(std::clamp(height, 1, kMaxPictureHeight)) * 4, 0),
      wavePoints_(kWaveformSamples),
      width_(std::clamp(width, 1, kMaxPictureWidth)),
      height_(std::clamp(height, 1, kMaxPictureHeight)) {
    edges_.reserve(4096);
    active_.reserve(4096);
}

namespace {

// Queues each edge, left to right, in the bucket of the sub-column it
// starts at; an edge left of the picture starts at 0, one outside it or
// upright is dropped. Returns the first sub-column that starts one
// (subWidth: none). The edge type is the scratch's own.
template <class Edge>
std::int32_t bucketEdges(EdgeQueue& queue, std::int32_t subWidth, std::vector<Edge>& edges,
                         std::vector<std::int32_t>& bucket) {
    edges.clear();
    std::int32_t firstBucket = subWidth;
    for (const AreaEdge& in : queue) {
        std::int64_t x0 = in.x0, y0 = in.y0, x1 = in.x1, y1 = in.y1;
        std::int32_t winding = 1;
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            winding = -1;
        }
        if (x1 == x0 || x0 >= subWidth || x1 <= 0) continue;
        LineWalk walk(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                      static_cast<std::int32_t>(y1));
        if (x0 < 0) {
            walk.skip(-x0);
            x0 = 0;
        }
        Edge e;
        e.y = walk.y;
        e.error = walk.error;
        e.dx = walk.dx;
        e.whole = walk.whole;
        e.part = walk.part;
        e.end = static_cast<std::int32_t>(std::min<std::int64_t>(x1, subWidth));
        e.x = static_cast<std::int32_t>(x0);
        e.sign = walk.sign;
        e.winding = winding;
        e.next = bucket[static_cast<std::size_t>(x0)];
        bucket[static_cast<std::size_t>(x0)] = static_cast<std::int32_t>(edges.size());
        edges.push_back(e);
        firstBucket = std::min(firstBucket, static_cast<std::int32_t>(x0));
    }
    queue.clear();
    return firstBucket;
}

// The first column from `from` on where an edge starts (the width: none).
int nextStartingColumn(const std::vector<std::int32_t>& bucket, int from, int pictureWidth) {
    int next = from;
    while (next < pictureWidth) {
        bool any = false;
        for (int k = 0; k < 16 && !any; ++k) any = bucket[static_cast<std::size_t>(next * 16 + k)] >= 0;
        if (any) break;
        ++next;
    }
    return next;
}

// Four neighbouring columns of the filled area, painted row by row
// (paintFour) once all four are walked: each column's head and tail weights
// and the rows of its crossings, first .. last (none: first = height,
// last = -1), whose weights are in `weights` (four a row).
struct FourColumns {
    std::uint32_t* pixels;
    int pictureWidth, pictureHeight;
    std::uint32_t colour;
    std::int32_t* weights;
    int group = -1;
    std::int32_t head[4], tail[4];
    int first[4], last[4];

    void start(int g) {
        group = g;
        for (int i = 0; i < 4; ++i) {
            head[i] = tail[i] = 0;
            first[i] = pictureHeight;
            last[i] = -1;
        }
    }

    void flush() {
        if (group < 0) return;
        const int c0 = group * 4, lanes = std::min(4, pictureWidth - c0);
        int top = pictureHeight, bottom = -1;  // the crossings' rows of all four
        for (int i = 0; i < 4; ++i) {
            top = std::min(top, first[i]);
            bottom = std::max(bottom, last[i]);
        }
        auto any = [](const std::int32_t* w) { return (w[0] | w[1] | w[2] | w[3]) != 0; };
        if (any(head))
            paintFour(pixels, pictureWidth, c0, lanes, colour, head, 0, 0, top);
        if (top <= bottom) {
            // Between, each column's own rows: head and tail around its crossings.
            for (int i = 0; i < 4; ++i) {
                for (int row = top; row < std::min(first[i], bottom + 1); ++row) weights[row * 4 + i] = head[i];
                for (int row = std::max(last[i] + 1, top); row <= bottom; ++row) weights[row * 4 + i] = tail[i];
            }
            paintFour(pixels, pictureWidth, c0, lanes, colour, weights, 4, top, bottom + 1);
            std::memset(weights + top * 4, 0, static_cast<std::size_t>(bottom + 1 - top) * 4 * sizeof(std::int32_t));
        }
        if (any(tail))
            paintFour(pixels, pictureWidth, c0, lanes, colour, tail, 0, std::max(top, bottom + 1), pictureHeight);
        group = -1;
    }
};

}  // namespace

void fillArea(EdgeQueue& queue, std::uint32_t* pixels, std::uint32_t colour, RasterScratch& s) {
    const int pictureWidth = s.width_, pictureHeight = s.height_;
    const std::int32_t firstBucket = bucketEdges(queue, pictureWidth * kSubUnits, s.edges_, s.bucket_);
    if (s.edges_.empty()) return;

    std::vector<std::int32_t>& active = s.active_;
    std::int8_t* accum = s.accum_.data();
    active.clear();

    // The weight of a coverage of n of 16 samples is n * 255 / 16.
    auto weightOf = [](int n) { return static_cast<std::int32_t>(n * 255) >> 4; };
    std::int32_t* weights = s.weights_.data();
    FourColumns four;
    four.pixels = pixels;
    four.pictureWidth = pictureWidth;
    four.pictureHeight = pictureHeight;
    four.colour = colour;
    four.weights = weights;
    for (int c = firstBucket >> 4; c < pictureWidth; ++c) {
        // 8-bit winding counters, one per sub-column; more than 127 edges
        // crossing one sub-column is outside the design.
        alignas(16) std::int8_t counters[16] = {};
        int firstRow = pictureHeight, lastRow = -1;
        const std::int32_t columnX = c * 16;
        for (int sub = 0; sub < 16; ++sub) {
            std::int32_t& starts = s.bucket_[static_cast<std::size_t>(columnX + sub)];
            for (std::int32_t i = starts; i >= 0; i = s.edges_[static_cast<std::size_t>(i)].next) active.push_back(i);
            starts = -1;
        }
        // Each edge through its sub-columns of this column in one go, its
        // walk in registers: the byte stores into the counters may alias
        // anything, which kept the edge in memory when the walk went
        // sub-column by sub-column over all edges. Sums do not depend on
        // the order.
        std::size_t kept = 0;
        for (std::size_t a = 0; a < active.size(); ++a) {
            RasterScratch::ActiveEdge& e = s.edges_[static_cast<std::size_t>(active[a])];
            std::int64_t y = e.y, error = e.error;
            const std::int64_t dx = e.dx, part = e.part, sign = e.sign, step = e.sign * e.whole;
            const std::int32_t end = std::min(e.end, columnX + 16);
            const std::int32_t winding = e.winding;
            std::int32_t X = e.x;
            for (; X < end; ++X) {
                const int sub = X - columnX;
                const std::int64_t row = (y + kPattern[sub]) >> 4;  // floor
                if (row < 0) {
                    counters[sub] = static_cast<std::int8_t>(counters[sub] + winding);
                } else if (row < pictureHeight) {
                    const int r = static_cast<int>(row);
                    std::int8_t& sum = accum[r * 16 + sub];
                    sum = static_cast<std::int8_t>(sum + winding);
                    firstRow = std::min(firstRow, r);
                    lastRow = std::max(lastRow, r);
                }
                error += part;
                const std::int64_t wrap = -static_cast<std::int64_t>(error >= dx);  // as in LineWalk::step
                error -= dx & wrap;
                y += step + (sign & wrap);
            }
            e.y = y;
            e.error = error;
            e.x = X;
            if (X < e.end) active[kept++] = active[a];
        }
        active.resize(kept);

        // A column is its rows above the crossings (all at the head's
        // coverage), the rows of its crossings and the rows below (all at
        // the tail's).
        const int g = c >> 2, lane = c & 3;
        if (g != four.group) {
            four.flush();
            four.start(g);
        }
        four.head[lane] = weightOf(nonZero(counters));
        four.tail[lane] = four.head[lane];
        if (lastRow >= 0) {
            four.first[lane] = firstRow;
            four.last[lane] = lastRow;
            for (int row = firstRow; row <= lastRow; ++row) {
                addRow(counters, accum + row * 16);
                weights[row * 4 + lane] = weightOf(nonZero(counters));
            }
            four.tail[lane] = weightOf(nonZero(counters));
        }
        if (active.empty())
            c = nextStartingColumn(s.bucket_, c + 1, pictureWidth) - 1;  // skip to it
    }
    four.flush();
}

namespace {

// The sub-columns a polyline reached, minX .. maxX; maxX < 0 when none.
struct SpanRange {
    std::int32_t minX, maxX;
};

// Step 1 of a polyline: walks every segment one sub-column at a time and
// widens each sub-column's span to the sub-rows the line passes through.
SpanRange walkSegments(const SubPoint* points, std::size_t count, std::int32_t subWidth, std::int16_t* spanTop,
                       std::int16_t* spanBottom) {
    SpanRange range{subWidth, -1};
    auto widen = [&](std::int32_t X, std::int64_t y) {
        const std::int16_t v = clampCoord(y);
        spanTop[X] = std::min(spanTop[X], v);
        spanBottom[X] = std::max(spanBottom[X], v);
    };
    for (std::size_t i = 0; i + 1 < count; ++i) {
        SubPoint a = points[i], b = points[i + 1];
        if (a.x > b.x) std::swap(a, b);
        if (a.x == b.x) {
            if (a.x < 0 || a.x >= subWidth) continue;
            widen(a.x, a.y);
            widen(a.x, b.y);
            range.minX = std::min(range.minX, a.x);
            range.maxX = std::max(range.maxX, a.x);
            continue;
        }
        if (a.x >= subWidth || b.x <= 0) continue;
        LineWalk walk(a.x, a.y, b.x, b.y);
        std::int32_t X = a.x;
        if (X < 0) {
            walk.skip(-static_cast<std::int64_t>(X));
            X = 0;
        }
        const std::int32_t end = std::min(b.x, subWidth);
        // Right of every sub-column reached so far (the renderers' curves
        // run left to right) the spans are still empty: stored, not merged.
        const bool fresh = X > range.maxX;
        range.minX = std::min(range.minX, X);
        range.maxX = std::max(range.maxX, end - 1);
        // Each sub-column spans y before and after its step. y stays between
        // the end points, so a segment inside the 16-bit range needs no
        // clamping on the way.
        std::int16_t before = clampCoord(walk.y);
        if (std::abs(static_cast<std::int64_t>(a.y)) <= kCoordLimit &&
            std::abs(static_cast<std::int64_t>(b.y)) <= kCoordLimit) {
            for (; fresh && X < end; ++X) {
                walk.step();
                const std::int16_t after = static_cast<std::int16_t>(walk.y);
                spanTop[X] = std::min(before, after);
                spanBottom[X] = std::max(before, after);
                before = after;
            }
            for (; X < end; ++X) {
                walk.step();
                const std::int16_t after = static_cast<std::int16_t>(walk.y);
                spanTop[X] = std::min(spanTop[X], std::min(before, after));
                spanBottom[X] = std::max(spanBottom[X], std::max(before, after));
                before = after;
            }
        }
        for (; X < end; ++X) {
            walk.step();
            const std::int16_t after = clampCoord(walk.y);
            spanTop[X] = std::min(spanTop[X], std::min(before, after));
            spanBottom[X] = std::max(spanBottom[X], std::max(before, after));
            before = after;
        }
    }
    return range;
}

// Step 2: the round pen as a dilation kernel, kernel[j] being the pen's
// half-height in sub-rows at distance |j - (n - 1)| sub-columns. Returns n;
// the kernel has 2 n - 1 taps.
int penKernel(float width, float heightScale, std::vector<std::int32_t>& profile, std::vector<std::int32_t>& kernel) {
    const float r = width * 0.5f;
    const int n = std::max(1, static_cast<int>(r * 16.0f));
    profile.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float d = static_cast<float>(i) * r / static_cast<float>(n);
        const float h = std::sqrt(std::max(0.0f, r * r - d * d)) * heightScale * 16.0f;
        profile[static_cast<std::size_t>(i)] = h < static_cast<float>(kProfileLimit) ? static_cast<std::int32_t>(h)
                                                                                    : kProfileLimit;
    }
    kernel.resize(static_cast<std::size_t>(2 * n - 1));
    for (int j = 0; j < 2 * n - 1; ++j)
        kernel[static_cast<std::size_t>(j)] = profile[static_cast<std::size_t>(std::abs(j - (n - 1)))];
    return n;
}

// Takes a pixel column's rows at a coverage of 0..256 sub-pixels and paints
// four neighbouring columns together (paintFour).
struct ColumnPainter {
    std::uint32_t* pixels;
    int pictureWidth;
    std::uint32_t colour;
    std::int32_t* weights;  // zero outside the rows of the group
    int group = -1, groupFrom = 0, groupTo = 0;

    ColumnPainter(std::uint32_t* p, int width, std::uint32_t c, std::int32_t* w)
        : pixels(p), pictureWidth(width), colour(c), weights(w) {}
    // Column c's rows rowFrom .. rowTo - 1 follow, each of them once.
    void column(int c, int rowFrom, int rowTo) {
        if (c >> 2 != group) {
            flush();
            group = c >> 2;
            groupFrom = rowFrom;
            groupTo = rowTo;
        }
        groupFrom = std::min(groupFrom, rowFrom);
        groupTo = std::max(groupTo, rowTo);
    }
    void paintRow(int c, int row, std::int32_t coverage) const {
        // Coverage 256 gives 255, the colour itself.
        weights[row * 4 + (c & 3)] = coverage < 1 ? 0 : static_cast<std::int32_t>((coverage * 255) >> 8);
    }
    void flush() {
        if (group < 0) return;
        const int c0 = group * 4;
        paintFour(pixels, pictureWidth, c0, std::min(4, pictureWidth - c0), colour, weights, 4, groupFrom, groupTo);
        std::memset(weights + groupFrom * 4, 0,
                    static_cast<std::size_t>(groupTo - groupFrom) * 4 * sizeof(std::int32_t));
        group = -1;
    }
};

#if defined(__SSE2__)
// Step 3, a short column (the usual case): sums each row's overlap with the
// column's 16 spans directly, all spans at once; the same coverage as
// paintTallColumn.
void paintShortColumn(const ColumnPainter& painter, int c, const std::int16_t* t, const std::int16_t* b, int rowFrom,
                      int rowTo) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8));
    const __m128i zero = _mm_setzero_si128();
    for (int row = rowFrom; row < rowTo; ++row) {
        // Pixel row r holds the sub-rows 16 (r - 1) .. 16 r.
        const __m128i rowTop = _mm_set1_epi16(static_cast<std::int16_t>(16 * (row - 1)));
        const __m128i rowBottom = _mm_set1_epi16(static_cast<std::int16_t>(16 * row));
        // Saturated, so that empty spans (far-apart sentinels) give 0.
        const __m128i o0 =
            _mm_max_epi16(_mm_subs_epi16(_mm_min_epi16(b0, rowBottom), _mm_max_epi16(t0, rowTop)), zero);
        const __m128i o1 =
            _mm_max_epi16(_mm_subs_epi16(_mm_min_epi16(b1, rowBottom), _mm_max_epi16(t1, rowTop)), zero);
        // Each lane is at most 32: a byte sum adds them up.
        const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(o0, o1), zero);
        painter.paintRow(c, row, _mm_cvtsi128_si32(_mm_sad_epu8(bytes, zero)));
    }
}
#endif

// Step 3, any column: the coverage of pixel row r is the overlap of the
// column's 16 spans with the sub-rows 16 (r - 1) .. 16 r. A span adds
// partial overlaps at its two end rows and 16 to every row between, which a
// running sum collects, so a tall column costs no more than a short one.
// `partial` and `full` have rows -1 .. height, zero on entry and on return:
// rows -1 and `height` collect the ends that lie outside the picture, and
// every entry read is cleared again.
void paintTallColumn(const ColumnPainter& painter, int c, const std::int16_t* t, const std::int16_t* b, int rowFrom,
                     int rowTo, int pictureHeight, std::int32_t* partial, std::int32_t* full) {
    auto sink = [pictureHeight](std::int32_t row) { return std::min(std::max(row, -1), pictureHeight); };
    for (int k = 0; k < 16; ++k) {
        if (t[k] >= b[k]) continue;
        const std::int32_t first = (t[k] >> 4) + 1, last = (b[k] >> 4) + 1;
        // The first row holds the top end (and the bottom one when both
        // share it); the last row the bottom end; full rows lie between.
        partial[sink(first)] += std::min<std::int32_t>(b[k], 16 * first) - t[k];
        partial[sink(last)] += (last > first) * (b[k] - 16 * (last - 1));
        const std::int32_t from = std::min(std::max(first + 1, rowFrom), rowTo);
        const std::int32_t to = std::max(std::min(last, rowTo), rowFrom);
        const std::int32_t step = (from < to) * 16;
        full[from] += step;
        full[to] -= step;
    }
    std::int32_t inner = 0;
    for (int row = rowFrom; row < rowTo; ++row) {
        inner += full[row];
        const std::int32_t coverage = partial[row] + inner;
        full[row] = 0;
        partial[row] = 0;
        painter.paintRow(c, row, coverage);
    }
    full[rowTo] = 0;
    partial[-1] = partial[pictureHeight] = 0;
}

// The topmost and bottommost sub-rows of a column's 16 spans.
inline void columnExtent(const std::int16_t* t, const std::int16_t* b, std::int16_t& topMost,
                         std::int16_t& bottomMost) {
#if defined(__SSE2__)
    auto load = [](const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i lo = _mm_min_epi16(load(t), load(t + 8)), hi = _mm_max_epi16(load(b), load(b + 8));
    lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    topMost = static_cast<std::int16_t>(_mm_cvtsi128_si32(lo));
    bottomMost = static_cast<std::int16_t>(_mm_cvtsi128_si32(hi));
#else
    topMost = kEmptyTop;
    bottomMost = kEmptyBottom;
    for (int k = 0; k < 16; ++k) {
        topMost = std::min(topMost, t[k]);
        bottomMost = std::max(bottomMost, b[k]);
    }
#endif
}

// Step 3: paints the pixel columns lo / 16 .. hi / 16 from the widened spans.
void paintColumns(std::uint32_t* pixels, std::uint32_t colour, const std::int16_t* top, const std::int16_t* bottom,
                  std::int32_t lo, std::int32_t hi, int pictureWidth, int pictureHeight, std::int32_t* weights) {
    std::int32_t partialRows[kMaxPictureHeight + 2] = {}, fullRows[kMaxPictureHeight + 2] = {};
    ColumnPainter painter(pixels, pictureWidth, colour, weights);
    for (int c = lo >> 4; c <= (hi >> 4); ++c) {
        const std::int16_t* t = top + c * 16;
        const std::int16_t* b = bottom + c * 16;
        // Empty spans hold sentinels far outside, so they move neither end.
        std::int16_t topMost, bottomMost;
        columnExtent(t, b, topMost, bottomMost);
        const int rowFrom = std::max(0, (topMost >> 4) + 1);
        const int rowTo = std::min(pictureHeight, (bottomMost >> 4) + 2);
        if (rowFrom >= rowTo) continue;
        painter.column(c, rowFrom, rowTo);
#if defined(__SSE2__)
        if (rowTo - rowFrom <= kShortColumn) {
            paintShortColumn(painter, c, t, b, rowFrom, rowTo);
            continue;
        }
#endif
        paintTallColumn(painter, c, t, b, rowFrom, rowTo, pictureHeight, partialRows + 1, fullRows + 1);
    }
    painter.flush();
}

}  // namespace

void drawPolyline(std::uint32_t* pixels, std::uint32_t colour, const SubPoint* points, std::size_t count, float width,
                  float heightScale, RasterScratch& s) {
    if (count < 2 || points == nullptr) return;
    if (!(width >= 0.0f)) return;  // negative or NaN
    width = std::min(width, 64.0f);  // wider pens are outside the design
    if (!(heightScale >= 0.0f)) heightScale = 0.0f;
    heightScale = std::min(heightScale, 1024.0f);

    const int pictureWidth = s.width_, pictureHeight = s.height_;
    const std::int32_t subWidth = pictureWidth * kSubUnits;
    std::memset(s.spanTop_.data(), 0x7F, s.spanTop_.size() * sizeof(std::int16_t));
    std::memset(s.spanBottom_.data(), 0x80, s.spanBottom_.size() * sizeof(std::int16_t));
    std::int16_t* spanTop = s.spanTop_.data() + kPenReach;  // index -kPenReach .. subWidth + kPenReach - 1
    std::int16_t* spanBottom = s.spanBottom_.data() + kPenReach;
    const SpanRange range = walkSegments(points, count, subWidth, spanTop, spanBottom);
    if (range.maxX < 0) return;

    // Dilation: every span grows by the pen around each of its neighbours.
    // The sentinels around the picture keep the window inside the arrays,
    // and empty spans stay far enough out to be invisible.
    const int n = penKernel(width, heightScale, s.profile_, s.kernel_);
    const std::int32_t lo = std::max(0, range.minX - (n - 1)) & ~15;
    const std::int32_t hi = std::min(subWidth - 1, range.maxX + (n - 1)) | 15;
    std::int16_t* top = s.top_.data();
    std::int16_t* bottom = s.bottom_.data();
    dilate(spanTop + lo - (n - 1), spanBottom + lo - (n - 1), s.kernel_.data(), 2 * n - 1, top + lo, bottom + lo,
           hi - lo + 1);

    paintColumns(pixels, colour, top, bottom, lo, hi, pictureWidth, pictureHeight, s.weights_.data());
}

void drawWaveform(std::uint32_t* pixels, std::uint32_t colour, const float* samples, float width, float heightScale,
                  RasterScratch& s) {
    SubPoint* pts = s.wavePoints_.data();
    // The 100 % geometry times the picture's scale (exactly 1 at 720 wide).
    const float scale = static_cast<float>(s.width_) / static_cast<float>(kPictureWidth);
    for (int i = 0; i < kWaveformSamples; ++i) {
        float v = samples[i];
        if (v != v) v = 0.5f;  // NaN: the zero line
        v = std::min(std::max(v, 0.0f), 1.0f);
        pts[i].x = static_cast<std::int32_t>(static_cast<float>(i) * 5.2244897f * scale);
        pts[i].y = static_cast<std::int32_t>(v * 4768.0f * scale);
    }
    drawPolyline(pixels, colour, pts, kWaveformSamples, width, heightScale, s);
}

}  // namespace QarnNUT
