// Software raster primitives for the display picture: packed-colour
// arithmetic, an anti-aliased filled area, a round-pen polyline and the
// scope's waveform. They draw into a picture of 32-bit pixels (0xAARRGGBB,
// row 0 at the top, row pitch its width) of the size their RasterScratch
// was made for, 720 x 300 at the editor's 100 %, and clip to it: no
// coordinate, however large, makes them touch memory outside the picture.
//
// Colours are premultiplied. Alpha 255 replaces what lies below; alpha 0
// adds light (a saturating add).
//
// Geometry is in sixteenths of a pixel. After the set-up of a call all
// per-pixel work is integer arithmetic.
//
// Threading: any thread; a RasterScratch must not be shared by two calls
// running at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QarnNUT {

constexpr int kPictureWidth = 720;
constexpr int kPictureHeight = 300;
constexpr int kPicturePixels = kPictureWidth * kPictureHeight;
constexpr int kSubUnits = 16;  // sub-pixels per pixel, both directions
constexpr int kSubWidth = kPictureWidth * kSubUnits;    // 11520
constexpr int kSubHeight = kPictureHeight * kSubUnits;  // 4800
// The largest picture: the editor at 300 %.
constexpr int kMaxPictureWidth = 3 * kPictureWidth;
constexpr int kMaxPictureHeight = 3 * kPictureHeight;

// Packed-colour arithmetic, inline: the renderers call it per pixel.
// Every byte of c times k / 255, rounded; k = 255 returns c exactly.
inline std::uint32_t scaleColour(std::uint32_t c, std::uint32_t k) {
    if (k == 0) return 0;
    if (k >= 255) return c;
    const std::uint32_t kk = k >= 128 ? k + 1 : k;
    // Two bytes at a time; b * k' + 128 + its high byte stays below 2^16.
    std::uint32_t rb = (c & 0x00FF00FFu) * kk + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((c >> 8) & 0x00FF00FFu) * kk + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Per-byte sum limited to 255.
inline std::uint32_t addSaturate(std::uint32_t a, std::uint32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    std::uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
    std::uint32_t ag = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu);
    std::uint32_t over = rb & 0x01000100u;
    rb = (rb | (over - (over >> 8))) & 0x00FF00FFu;
    over = ag & 0x01000100u;
    ag = (ag | (over - (over >> 8))) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// b weighted by w plus a weighted by 255 - w (w in 0..255).
inline std::uint32_t mixColours(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    if (w == 0) return a;
    if (w >= 255) return b;
    return addSaturate(scaleColour(a, 255 - w), scaleColour(b, w));
}

// Hue wrapped into 0..1, saturation and value 0..1: packed 0x00RRGGBB.
std::uint32_t hsvToRgb(float h, float s, float v);
// src over dst, src premultiplied.
inline std::uint32_t blendOver(std::uint32_t dst, std::uint32_t src) {
    const std::uint32_t alpha = src >> 24;
    if (alpha == 255 || dst == 0) return src;
    if (src == 0) return dst;
    if (alpha == 0) return addSaturate(src, dst);
    return addSaturate(src, scaleColour(dst, 255 - alpha));
}

#if defined(__SSE2__)
// Four pixels at once, the same bytes as the per-pixel functions above.
// scaleColour(c[i], k[i]) for four colours and factors 0..255 in 32-bit
// lanes.
inline __m128i scaleColours4(__m128i c, __m128i k) {
    // scaleColour's factor: 128..254 count one more; 255 rounds exactly as
    // it is. b * k' + 128 plus its high byte stays below 2^16 for k' <= 255.
    const __m128i kk = _mm_add_epi32(_mm_sub_epi32(k, _mm_cmpgt_epi32(k, _mm_set1_epi32(127))),
                                     _mm_cmpeq_epi32(k, _mm_set1_epi32(255)));
    const __m128i k16 = _mm_packs_epi32(kk, kk);
    const __m128i pairs = _mm_unpacklo_epi16(k16, k16);
    const __m128i zero = _mm_setzero_si128();
    auto scale = [](__m128i bytes, __m128i f) {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(bytes, f), _mm_set1_epi16(128));
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    return _mm_packus_epi16(scale(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi32(pairs, pairs)),
                            scale(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi32(pairs, pairs)));
}

// blendOver(dst[i], src[i]) for four pixels. Its shortcuts give the same
// bytes as the general case, which is all this does.
inline __m128i blendOver4(__m128i dst, __m128i src) {
    const __m128i keep = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(src, 24));
    return _mm_adds_epu8(src, scaleColours4(dst, keep));
}
#endif

// Light added to the four pixels p[0] .. p[3]: colour scaled by w[0] ..
// w[3] (each 0..255), the same bytes as addSaturate(pixel, scaleColour(
// colour, w)). A row of the phase plot's larger splats.
inline void addScaledFour(std::uint32_t* p, std::uint32_t colour, const std::uint32_t* w) {
#if defined(__SSE2__)
    __m128i* q = reinterpret_cast<__m128i*>(p);
    const __m128i light =
        scaleColours4(_mm_set1_epi32(static_cast<int>(colour)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    _mm_storeu_si128(q, _mm_adds_epu8(_mm_loadu_si128(q), light));
#else
    for (int i = 0; i < 4; ++i) p[i] = addSaturate(p[i], scaleColour(colour, w[i]));
#endif
}

// Light added to the 2 x 2 pixels p[0], p[1], p[width], p[width + 1]:
// colour scaled by w[0] .. w[3] (each 0..255), the same bytes as
// addSaturate(pixel, scaleColour(colour, w)). The phase plot's splat.
inline void addScaledQuad(std::uint32_t* p, int width, std::uint32_t colour, const std::uint32_t* w) {
#if defined(__SSE2__)
    const __m128i light = scaleColours4(_mm_set1_epi32(static_cast<int>(colour)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    __m128i* top = reinterpret_cast<__m128i*>(p);
    __m128i* bottom = reinterpret_cast<__m128i*>(p + width);
    const __m128i sum =
        _mm_adds_epu8(_mm_unpacklo_epi64(_mm_loadl_epi64(top), _mm_loadl_epi64(bottom)), light);
    _mm_storel_epi64(top, sum);
    _mm_storel_epi64(bottom, _mm_unpackhi_epi64(sum, sum));
#else
    p[0] = addSaturate(p[0], scaleColour(colour, w[0]));
    p[1] = addSaturate(p[1], scaleColour(colour, w[1]));
    p[width] = addSaturate(p[width], scaleColour(colour, w[2]));
    p[width + 1] = addSaturate(p[width + 1], scaleColour(colour, w[3]));
#endif
}

// One edge of a filled area in sub-pixels. Note the order: y before x.
struct AreaEdge {
    std::int32_t y0, x0, y1, x1;
};
using EdgeQueue = std::vector<AreaEdge>;

// A polyline vertex in sub-pixels.
struct SubPoint {
    std::int32_t x, y;
};

// Working memory of the primitives for pictures of one size, kept by the
// caller so that drawing a picture does not allocate (about 300 KB once
// grown at 720 x 300, growing with the width).
class RasterScratch {
public:
    // A size beyond 1 .. kMaxPictureWidth x kMaxPictureHeight is clamped.
    explicit RasterScratch(int width = kPictureWidth, int height = kPictureHeight);
    int width() const { return width_; }
    int height() const { return height_; }

private:
    friend void fillArea(EdgeQueue&, std::uint32_t*, std::uint32_t, RasterScratch&);
    friend void drawPolyline(std::uint32_t*, std::uint32_t, const SubPoint*, std::size_t, float, float,
                             RasterScratch&);
    friend void drawWaveform(std::uint32_t*, std::uint32_t, const float*, float, float, RasterScratch&);
    struct ActiveEdge {
        std::int64_t y;
        std::int64_t error;
        std::int64_t dx;
        std::int64_t whole, part;  // y step per sub-column: whole + part / dx
        std::int32_t x;  // the next sub-column of the walk
        std::int32_t end;
        std::int32_t next;  // bucket chain, -1 ends it
        std::int32_t sign;
        std::int32_t winding;
    };
    std::vector<ActiveEdge> edges_;
    std::vector<std::int32_t> bucket_;   // kSubWidth heads into edges_
    std::vector<std::int32_t> active_;   // indices into edges_
    std::vector<std::int8_t> accum_;     // kSubHeight winding sums of one column
    // Spans of the walked segments with kPenReach sentinels on both sides,
    // and the spans after the pen has widened them.
    std::vector<std::int16_t> spanTop_, spanBottom_, top_, bottom_;
    std::vector<std::int32_t> profile_, kernel_;
    // Weights (scaleColour's factor 0..255) of four neighbouring pixel
    // columns, row by row, painted four pixels at once; zero between uses.
    std::vector<std::int32_t> weights_;
    std::vector<SubPoint> wavePoints_;
    int width_, height_;
};

// Fills the area below the edges of the queue, anti-aliased with 16 samples
// per pixel, by columns with the non-zero winding rule; a column is filled
// from its crossings downward, so an open curve followed by a return edge
// below the bottom fills everything under the curve. Empties the queue.
void fillArea(EdgeQueue& edges, std::uint32_t* pixels, std::uint32_t colour, RasterScratch& scratch);

// Connected segments through `points` drawn with a round pen of `width`
// pixels whose vertical extent is stretched by `heightScale`. One point, or
// none, draws nothing.
void drawPolyline(std::uint32_t* pixels, std::uint32_t colour, const SubPoint* points, std::size_t count, float width,
                  float heightScale, RasterScratch& scratch);

constexpr int kWaveformSamples = 2205;
// A polyline of kWaveformSamples values across the full width; value 0 is
// the top row, 1 is 298 rows down (times the picture's width / 720), values
// outside 0..1 are clamped.
void drawWaveform(std::uint32_t* pixels, std::uint32_t colour, const float* samples, float width, float heightScale,
                  RasterScratch& scratch);

}  // namespace QarnNUT
