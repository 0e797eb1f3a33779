// The raster primitives against slow, obvious references on seeded random
// shapes (exact: both sides follow the same integer rules), plus the edge
// cases: clipping, huge coordinates and degenerate input must never touch
// memory outside the picture (720 x 300, and the editor's larger sizes).
#include "display/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace QarnNUT;

namespace {

constexpr int kPattern[16] = {1, 8, 4, 15, 11, 2, 6, 14, 10, 3, 7, 12, 0, 9, 5, 13};

struct Size {
    int width, height;
    int pixels() const { return width * height; }
};
constexpr Size k100{kPictureWidth, kPictureHeight};
// The editor's picture at 200 % and 300 %.
constexpr Size kLarger[] = {{1440, 600}, {kMaxPictureWidth, kMaxPictureHeight}};
// A width that is no multiple of four: the last columns are painted alone.
constexpr Size kOdd{723, 301};

// A picture with guard zones before and after it.
struct GuardedPicture {
    static constexpr std::size_t kGuard = 4096;
    static constexpr std::uint32_t kGuardValue = 0xDEADBEEF;
    Size size;
    std::vector<std::uint32_t> storage;
    explicit GuardedPicture(std::uint32_t fill = 0, Size size_ = k100)
        : size(size_), storage(static_cast<std::size_t>(size_.pixels()) + 2 * kGuard, kGuardValue) {
        std::fill(pixels(), pixels() + size.pixels(), fill);
    }
    std::uint32_t* pixels() { return storage.data() + kGuard; }
    std::uint32_t at(int x, int y) const { return storage[kGuard + static_cast<std::size_t>(y * size.width + x)]; }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (storage[i] != kGuardValue || storage[kGuard + static_cast<std::size_t>(size.pixels()) + i] != kGuardValue)
                return false;
        return true;
    }
    int changedPixels(std::uint32_t fill) const {
        int n = 0;
        for (int i = 0; i < size.pixels(); ++i) n += storage[kGuard + static_cast<std::size_t>(i)] != fill;
        return n;
    }
};

// Per-byte formula of the colour scaling, one byte at a time.
std::uint32_t scaleReference(std::uint32_t c, std::uint32_t k) {
    if (k == 0) return 0;
    if (k == 255) return c;
    const std::uint32_t kk = k >= 128 ? k + 1 : k;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((c >> shift) & 255) * kk + 128;
        out |= ((t + (t >> 8)) >> 8) << shift;
    }
    return out;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// y of a segment after n whole sub-column steps from its left end.
std::int64_t yAfter(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t n) {
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    return y0 + (dy >= 0 ? 1 : -1) * ((n * (dy >= 0 ? dy : -dy)) / dx);
}

// fillArea written the obvious way: each of the 16 samples of each pixel is
// inside when the windings of the crossings at or above it do not cancel.
void referenceFill(const EdgeQueue& edges, std::uint32_t* pixels, std::uint32_t colour, Size size = k100) {
    struct Crossing {
        std::int64_t row;
        int winding;
    };
    std::vector<Crossing> crossings;
    for (int c = 0; c < size.width; ++c) {
        std::vector<int> coverage(static_cast<std::size_t>(size.height), 0);
        for (int s = 0; s < 16; ++s) {
            const std::int64_t X = 16 * c + s;
            crossings.clear();
            for (const AreaEdge& e : edges) {
                std::int64_t x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1;
                int w = 1;
                if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1), w = -1;
                if (!(x0 <= X && X < x1)) continue;
                const std::int64_t y = yAfter(x0, y0, x1, y1, X - x0);
                crossings.push_back({floorDiv(y + kPattern[s], 16), w});
            }
            for (int row = 0; row < size.height; ++row) {
                int sum = 0;
                for (const Crossing& k : crossings)
                    if (k.row <= row) sum += k.winding;
                coverage[static_cast<std::size_t>(row)] += sum != 0;
            }
        }
        for (int row = 0; row < size.height; ++row) {
            const int n = coverage[static_cast<std::size_t>(row)];
            if (n == 0) continue;
            const std::uint32_t k = static_cast<std::uint32_t>(n * 255) >> 4;
            std::uint32_t& p = pixels[row * size.width + c];
            p = blendOver(p, k == 255 ? colour : scaleColour(colour, k));
        }
    }
}

// drawPolyline the obvious way: the span of every sub-column from the exact
// line positions, a brute-force dilation by the pen, and the coverage of
// every pixel of the picture.
void referencePolyline(std::uint32_t* pixels, std::uint32_t colour, const std::vector<SubPoint>& pts, float width,
                       float heightScale, Size size = k100) {
    if (pts.size() < 2) return;
    const int kSubWidth = size.width * kSubUnits;
    constexpr std::int64_t kNone = INT64_MAX / 4;
    std::vector<std::int64_t> top(kSubWidth, kNone), bottom(kSubWidth, -kNone);
    auto merge = [&](std::int64_t X, std::int64_t y) {
        top[static_cast<std::size_t>(X)] = std::min(top[static_cast<std::size_t>(X)], y);
        bottom[static_cast<std::size_t>(X)] = std::max(bottom[static_cast<std::size_t>(X)], y);
    };
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        SubPoint a = pts[i], b = pts[i + 1];
        if (a.x > b.x) std::swap(a, b);
        if (a.x == b.x) {
            if (a.x >= 0 && a.x < kSubWidth) merge(a.x, a.y), merge(a.x, b.y);
            continue;
        }
        for (std::int64_t X = std::max<std::int64_t>(a.x, 0); X < std::min<std::int64_t>(b.x, kSubWidth); ++X) {
            merge(X, yAfter(a.x, a.y, b.x, b.y, X - a.x));
            merge(X, yAfter(a.x, a.y, b.x, b.y, X - a.x + 1));
        }
    }
    const float r = width * 0.5f;
    const int n = std::max(1, static_cast<int>(r * 16.0f));
    std::vector<std::int64_t> profile(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float d = static_cast<float>(i) * r / static_cast<float>(n);
        profile[static_cast<std::size_t>(i)] =
            static_cast<std::int64_t>(std::sqrt(std::max(0.0f, r * r - d * d)) * heightScale * 16.0f);
    }
    std::vector<std::int64_t> t2(kSubWidth, kNone), b2(kSubWidth, -kNone);
    for (int X = 0; X < kSubWidth; ++X)
        for (int i = -(n - 1); i <= n - 1; ++i) {
            const int j = X + i;
            if (j < 0 || j >= kSubWidth || top[static_cast<std::size_t>(j)] == kNone) continue;
            const std::int64_t p = profile[static_cast<std::size_t>(std::abs(i))];
            t2[static_cast<std::size_t>(X)] = std::min(t2[static_cast<std::size_t>(X)], top[static_cast<std::size_t>(j)] - p);
            b2[static_cast<std::size_t>(X)] = std::max(b2[static_cast<std::size_t>(X)], bottom[static_cast<std::size_t>(j)] + p);
        }
    for (int c = 0; c < size.width; ++c)
        for (int row = 0; row < size.height; ++row) {
            std::int64_t coverage = 0;
            for (int s = 0; s < 16; ++s) {
                const std::size_t X = static_cast<std::size_t>(16 * c + s);
                if (t2[X] == kNone) continue;
                coverage += std::max<std::int64_t>(0, std::min<std::int64_t>(b2[X], 16 * row) -
                                                          std::max<std::int64_t>(t2[X], 16 * (row - 1)));
            }
            const std::uint32_t k = static_cast<std::uint32_t>(coverage * 255) >> 8;
            if (k == 0) continue;
            std::uint32_t& p = pixels[row * size.width + c];
            p = blendOver(p, k == 255 ? colour : scaleColour(colour, k));
        }
}

std::vector<std::uint32_t> randomBackground(std::mt19937& rng, Size size = k100) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(size.pixels()));
    std::uniform_int_distribution<std::uint32_t> any;
    for (auto& p : px) p = any(rng) & 0x3F3F3F3Fu;
    return px;
}

int firstMismatch(const std::vector<std::uint32_t>& a, const std::uint32_t* b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(PackedColour, ArithmeticCases) {
    EXPECT_EQ(scaleColour(0x12345678, 255), 0x12345678u);
    EXPECT_EQ(scaleColour(0xFFFFFFFF, 127), 0x7F7F7F7Fu);
    EXPECT_EQ(scaleColour(0xFFFFFFFF, 128), 0x81818181u);  // 128 counts as 129
    EXPECT_EQ(scaleColour(0xFFFFFFFF, 0), 0u);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t c = any(rng), k = any(rng) & 255;
        ASSERT_EQ(scaleColour(c, k), scaleReference(c, k)) << std::hex << c << " " << k;
    }

    // Additive light saturates instead of wrapping.
    EXPECT_EQ(addSaturate(0x00FFFFFF, 0x00808080), 0x00FFFFFFu);
    EXPECT_EQ(addSaturate(0x0000C033, 0x0000C033), 0x0000FF66u);
    EXPECT_EQ(addSaturate(0x01020304, 0), 0x01020304u);
    EXPECT_EQ(blendOver(0x00123456, 0x00FFFFFF), 0x00FFFFFFu);  // alpha 0: white over anything
    EXPECT_EQ(blendOver(0x0000C033, 0x0000C033), 0x0000FF66u);  // two green curves crossing
    EXPECT_EQ(blendOver(0x00123456, 0xFF010203), 0xFF010203u);  // alpha 255 replaces
    EXPECT_EQ(blendOver(0x00123456, 0), 0x00123456u);
    EXPECT_EQ(blendOver(0x00FFFFFF, 0x80404080), addSaturate(0x80404080, scaleColour(0x00FFFFFF, 127)));
    EXPECT_EQ(mixColours(0x00102030, 0x00FFFFFF, 0), 0x00102030u);
    EXPECT_EQ(mixColours(0x00102030, 0x00FFFFFF, 255), 0x00FFFFFFu);
    EXPECT_EQ(mixColours(0, 0x00FFFFFF, 84), scaleColour(0x00FFFFFF, 84));
}

// The four-pixel splat against the per-pixel arithmetic: every weight
// 0..254 in every position, random colours and pixels below, and only the
// 2 x 2 pixels change.
TEST(PackedColour, AddScaledQuadIsFourScaledAdds) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> any;
    constexpr int width = 5;
    for (int i = 0; i < 4 * 255 * 4; ++i) {
        std::uint32_t picture[3 * width], expected[3 * width];
        for (std::uint32_t& p : picture) p = any(rng);
        const std::uint32_t colour = any(rng) & 0x00FFFFFFu;
        std::uint32_t w[4];
        for (std::uint32_t& k : w) k = any(rng) % 255;
        w[i % 4] = static_cast<std::uint32_t>(i / 4) % 255;
        std::copy(picture, picture + 3 * width, expected);
        for (int j = 0; j < 4; ++j) {
            std::uint32_t& p = expected[width + 1 + (j / 2) * width + j % 2];
            p = addSaturate(p, scaleColour(colour, w[j]));
        }
        addScaledQuad(picture + width + 1, width, colour, w);
        for (int j = 0; j < 3 * width; ++j)
            ASSERT_EQ(picture[j], expected[j]) << std::hex << "colour " << colour << " weights " << w[0] << " "
                                               << w[1] << " " << w[2] << " " << w[3] << ", pixel " << std::dec << j;
    }
}

#if defined(__SSE2__)
// The four-pixel arithmetic against the per-pixel functions: every factor in
// every lane over random colours, blends of every alpha over black, white
// and random pixels, and four pixels' added light.
TEST(PackedColour, FourAtOnceAreFourOneAtATime) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> any;
    auto load = [](const std::uint32_t* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
    std::uint32_t a[4], b[4], out[4];
    for (int i = 0; i < 256 * 4 * 4; ++i) {
        for (int j = 0; j < 4; ++j) a[j] = any(rng), b[j] = any(rng) & 255;
        b[i % 4] = static_cast<std::uint32_t>(i / 4) % 256;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), scaleColours4(load(a), load(b)));
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ(out[j], scaleColour(a[j], b[j])) << std::hex << a[j] << " by " << std::dec << b[j];
    }
    const std::uint32_t below[] = {0, 0xFFFFFFFF, 0x00FFFFFF, 0xFF000000};
    for (int i = 0; i < 256 * 4 * 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[j] = i % 5 < 4 ? below[(i / 5 + j) % 4] : any(rng);
            b[j] = (any(rng) & 0x00FFFFFFu) | (any(rng) & 255) << 24;
        }
        b[i % 4] = (b[i % 4] & 0x00FFFFFFu) | static_cast<std::uint32_t>(i / 4) % 256 << 24;
        if (i % 7 == 0) b[(i + 1) % 4] = 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), blendOver4(load(a), load(b)));
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ(out[j], blendOver(a[j], b[j])) << std::hex << b[j] << " over " << a[j];
    }
    // A row of the phase plot's splat: light added to four pixels, and to
    // nothing beside them.
    for (int i = 0; i < 256 * 4; ++i) {
        std::uint32_t row[6], expected[6];
        for (std::uint32_t& p : row) p = any(rng);
        const std::uint32_t colour = any(rng) & 0x00FFFFFFu;
        for (std::uint32_t& k : b) k = any(rng) & 255;
        b[i % 4] = static_cast<std::uint32_t>(i / 4);
        std::copy(row, row + 6, expected);
        for (int j = 0; j < 4; ++j) expected[1 + j] = addSaturate(expected[1 + j], scaleColour(colour, b[j]));
        addScaledFour(row + 1, colour, b);
        for (int j = 0; j < 6; ++j) ASSERT_EQ(row[j], expected[j]) << std::hex << colour << " pixel " << j;
    }
}
#endif

TEST(PackedColour, HsvCases) {
    struct Case {
        float h, s, v;
        std::uint32_t rgb;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 0xFF0000},   {1.0f / 3.0f, 1.0f, 1.0f, 0x00FF00}, {2.0f / 3.0f, 1.0f, 1.0f, 0x0000FF},
        {0.5f, 0.0f, 1.0f, 0xFFFFFF},   {0.25f, 0.0f, 0.5f, 0x7F7F7F},       {1.0f, 1.0f, 1.0f, 0xFF0000},
        {-0.25f, 1.0f, 1.0f, 0x7F00FF}, {1.5f, 1.0f, 1.0f, 0x00FFFF},        {0.0f, 0.0f, 0.0f, 0x000000},
    };
    for (const Case& c : cases) EXPECT_EQ(hsvToRgb(c.h, c.s, c.v), c.rgb) << c.h << " " << c.s << " " << c.v;
    for (float s : {0.0f, 0.3f, 1.0f})
        for (float v : {0.2f, 1.0f}) EXPECT_EQ(hsvToRgb(1.0f, s, v), hsvToRgb(0.0f, s, v));
    // Nonsense stays a colour without alpha.
    EXPECT_EQ(hsvToRgb(NAN, 1.0f, 1.0f) >> 24, 0u);
    EXPECT_EQ(hsvToRgb(0.2f, 1.0f, 7.0f) >> 24, 0u);
    EXPECT_EQ(hsvToRgb(0.2f, NAN, NAN), 0u);
}

// Shapes in a picture of `size`, coordinates spread as at 720 x 300 times
// the size's scale.
void fillRandomShapes(Size size, std::uint32_t seed, int shapes) {
    std::mt19937 rng(seed);
    const int f = size.width / kPictureWidth;
    const int subWidth = size.width * kSubUnits, subHeight = size.height * kSubUnits;
    std::uniform_int_distribution<int> xs(-1500 * f, subWidth + 1500 * f), ys(-1500 * f, subHeight + 1500 * f);
    const std::uint32_t colours[] = {0x80404080, 0x00FF0033, 0xFFFFFFFF, 0x40102030};
    for (int shape = 0; shape < shapes; ++shape) {
        EdgeQueue edges;
        const int n = 3 + shape % 9;
        std::vector<AreaEdge> outline;
        if (shape % 3 == 2) {
            // An open curve closed below the bottom edge, as the spectrum does.
            int x = -40, y = ys(rng);
            for (int i = 0; i < n; ++i) {
                const int nx = x + 40 + static_cast<int>(rng() % 2400) * f, ny = ys(rng);
                edges.push_back({y, x, ny, nx});
                x = nx, y = ny;
            }
            edges.push_back({y, x, subHeight + 32, subWidth + 32});
            edges.push_back({subHeight + 32, subWidth + 32, subHeight + 32, -32});
        } else {
            std::vector<SubPoint> p(static_cast<std::size_t>(n));
            for (auto& q : p) q = {xs(rng), ys(rng)};
            if (shape % 4 == 1) p[1].x = p[0].x;  // a vertical edge
            for (int i = 0; i < n; ++i) {
                const SubPoint a = p[static_cast<std::size_t>(i)], b = p[static_cast<std::size_t>((i + 1) % n)];
                edges.push_back({a.y, a.x, b.y, b.x});
            }
        }
        const std::uint32_t colour = colours[shape % 4];
        std::vector<std::uint32_t> expected = randomBackground(rng, size);
        GuardedPicture actual(0, size);
        std::copy(expected.begin(), expected.end(), actual.pixels());
        referenceFill(edges, expected.data(), colour, size);
        RasterScratch scratch(size.width, size.height);
        fillArea(edges, actual.pixels(), colour, scratch);
        EXPECT_TRUE(edges.empty());
        const int at = firstMismatch(expected, actual.pixels());
        EXPECT_EQ(at, -1) << size.width << " x " << size.height << " shape " << shape << " pixel ("
                          << at % size.width << ", " << at / size.width << ")";
        EXPECT_TRUE(actual.guardsIntact());
    }
}

TEST(FillArea, MatchesReferenceOnRandomShapes) {
    fillRandomShapes(k100, 1234, 24);
    for (const Size& size : kLarger) fillRandomShapes(size, 4321, 6);
    fillRandomShapes(kOdd, 2468, 12);
}

TEST(FillArea, CoverageCases) {
    RasterScratch scratch;
    {
        // A pixel-aligned square is solid inside and untouched outside.
        GuardedPicture pic;
        EdgeQueue q = {{160, 160, 160, 480}, {160, 480, 480, 480}, {480, 480, 480, 160}, {480, 160, 160, 160}};
        fillArea(q, pic.pixels(), 0xFF0000FF, scratch);
        EXPECT_EQ(pic.changedPixels(0), 20 * 20);
        EXPECT_EQ(pic.at(10, 10), 0xFF0000FFu);
        EXPECT_EQ(pic.at(29, 29), 0xFF0000FFu);
        EXPECT_EQ(pic.at(30, 10), 0u);
    }
    {
        // A curve ending below the bottom fills every column under it to the
        // last row; columns without a crossing stay untouched.
        GuardedPicture pic(0x00010101);
        EdgeQueue q = {{1600, 1600, 1600, 3200}, {1600, 3200, 4832, 11552}};
        fillArea(q, pic.pixels(), 0xFFFFFFFF, scratch);
        EXPECT_EQ(pic.at(99, 200), 0x00010101u);
        EXPECT_EQ(pic.at(100, 100), 0xFFFFFFFFu);
        EXPECT_EQ(pic.at(150, 299), 0xFFFFFFFFu);
        EXPECT_EQ(pic.at(150, 99), 0x00010101u);
        EXPECT_EQ(pic.at(719, 299), 0x00010101u) << "the return edge lies below the picture";
    }
    {
        // A half-covered row: a horizontal edge through the middle of row 10.
        GuardedPicture pic;
        EdgeQueue q = {{168, 0, 168, 160}};
        fillArea(q, pic.pixels(), 0x00FFFFFF, scratch);
        EXPECT_EQ(pic.at(5, 9), 0u);
        EXPECT_EQ(pic.at(5, 10), scaleColour(0x00FFFFFF, (8 * 255) >> 4));
        EXPECT_EQ(pic.at(5, 11), 0x00FFFFFFu);
    }
}

TEST(FillArea, NothingOutsideThePicture) {
    RasterScratch scratch;
    const std::int32_t big = INT32_MAX, small = INT32_MIN;
    struct Case {
        const char* what;
        EdgeQueue edges;
        bool drawsInside;
    } cases[] = {
        {"far left", {{0, -90000, 4000, -20000}, {4000, -20000, 0, -90000}}, false},
        {"far right", {{0, 12000, 4000, 90000}, {4000, 90000, 0, 12000}}, false},
        {"far below", {{5000, 0, 9000, 11520}, {9000, 11520, 5000, 0}}, false},
        {"huge coordinates", {{small, small, big, big}, {big, big, small, big}, {big, small, small, small}}, true},
        {"huge slope", {{small, 0, big, 11519}, {big, 11519, small, 0}}, true},
        {"vertical only", {{0, 100, 4000, 100}}, false},
        {"empty", {}, false},
    };
    for (Case& c : cases) {
        GuardedPicture pic;
        fillArea(c.edges, pic.pixels(), 0xFFFFFFFF, scratch);
        EXPECT_TRUE(pic.guardsIntact()) << c.what;
        if (!c.drawsInside) {
            EXPECT_EQ(pic.changedPixels(0), 0) << c.what;
        }
    }
}

// Lines in a picture of `size`, spread and drawn as at 720 x 300 times the
// size's scale.
void drawRandomLines(Size size, std::uint32_t seed, int lines) {
    std::mt19937 rng(seed);
    const int f = size.width / kPictureWidth;
    const int subHeight = size.height * kSubUnits;
    std::uniform_int_distribution<int> ys(-800 * f, subHeight + 800 * f);
    struct Pen {
        float width, heightScale;
    } pens[] = {{1.5f, 1.0f}, {0.5f, 1.0f}, {1.25f, 1.0f}, {0.25f, 16.0f}, {3.0f, 2.0f}, {0.0f, 1.0f}};
    for (int line = 0; line < lines; ++line) {
        std::vector<SubPoint> pts;
        int x = -300 + static_cast<int>(rng() % 600);
        const int n = 2 + static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            pts.push_back({x, ys(rng)});
            // Mostly rightward like the renderers' curves, sometimes back or
            // straight down.
            const int r = static_cast<int>(rng() % 10);
            x += (r == 0 ? 0 : r == 1 ? -static_cast<int>(rng() % 200) : static_cast<int>(rng() % 700)) * f;
        }
        const Pen pen = pens[line % 6];
        const float width = pen.width * static_cast<float>(f);
        const std::uint32_t colour = line % 2 ? 0x0000FF33 : 0xC0808080;
        std::vector<std::uint32_t> expected = randomBackground(rng, size);
        GuardedPicture actual(0, size);
        std::copy(expected.begin(), expected.end(), actual.pixels());
        referencePolyline(expected.data(), colour, pts, width, pen.heightScale, size);
        RasterScratch scratch(size.width, size.height);
        drawPolyline(actual.pixels(), colour, pts.data(), pts.size(), width, pen.heightScale, scratch);
        const int at = firstMismatch(expected, actual.pixels());
        EXPECT_EQ(at, -1) << size.width << " x " << size.height << " line " << line << " pixel (" << at % size.width
                          << ", " << at / size.width << ")";
        EXPECT_TRUE(actual.guardsIntact());
    }
}

TEST(DrawPolyline, MatchesReferenceOnRandomLines) {
    drawRandomLines(k100, 99, 18);
    for (const Size& size : kLarger) drawRandomLines(size, 77, 6);
    drawRandomLines(kOdd, 55, 12);
}

TEST(DrawPolyline, EdgeCases) {
    RasterScratch scratch;
    const std::int32_t big = INT32_MAX, small = INT32_MIN;
    struct Case {
        const char* what;
        std::vector<SubPoint> points;
        float width, heightScale;
        bool drawsInside;
    } cases[] = {
        {"one point", {{5000, 2000}}, 1.5f, 1.0f, false},
        {"no points", {}, 1.5f, 1.0f, false},
        {"left of the picture", {{-5000, 100}, {-200, 4000}}, 1.5f, 1.0f, false},
        {"right of the picture", {{11600, 100}, {20000, 4000}}, 1.5f, 1.0f, false},
        {"above the picture", {{0, -9000}, {11519, -9000}}, 1.5f, 1.0f, false},
        {"below the picture", {{0, 9000}, {11519, 9000}}, 1.5f, 1.0f, false},
        {"huge coordinates", {{small, small}, {big, big}, {small, big}, {big, small}}, 1.5f, 1.0f, true},
        {"huge steep slope", {{-1, small}, {1, big}}, 1.5f, 1.0f, true},
        {"huge pen", {{100, 100}, {11000, 4700}}, 1e30f, 1e30f, true},
        {"NaN pen", {{100, 100}, {11000, 4700}}, NAN, 1.0f, false},
        {"NaN height", {{100, 100}, {11000, 4700}}, 1.5f, NAN, true},
        {"wide empty sub-columns", {{5000, 2000}, {5000, 2000}}, 40.0f, 16.0f, true},
    };
    for (Case& c : cases) {
        GuardedPicture pic;
        drawPolyline(pic.pixels(), 0x00FFFFFF, c.points.data(), c.points.size(), c.width, c.heightScale, scratch);
        EXPECT_TRUE(pic.guardsIntact()) << c.what;
        if (!c.drawsInside) {
            EXPECT_EQ(pic.changedPixels(0), 0) << c.what;
        }
    }
    {
        // A pen wide and tall around one point stays a round blot: the empty
        // sub-columns around it do not grow into a band.
        GuardedPicture pic;
        const SubPoint p[] = {{5000, 2000}, {5000, 2000}};
        drawPolyline(pic.pixels(), 0x00FFFFFF, p, 2, 10.0f, 16.0f, scratch);
        EXPECT_EQ(pic.at(50, 0), 0u);
        EXPECT_NE(pic.at(312, 100), 0u);
        EXPECT_EQ(pic.at(330, 125), 0u);
    }
}

TEST(DrawPolyline, CurvesBeyondTheTopLeaveRowZeroAlone) {
    // The renderers' pens (peak hold, curves, scope lines, phosphor traces)
    // with a curve held above the view on the left and inside it on the
    // right: row 0 stays untouched wherever the curve is out of sight.
    RasterScratch scratch;
    const struct { float width, heightScale; } pens[] = {{0.5f, 1.0f}, {1.5f, 1.0f}, {1.25f, 1.0f}, {0.25f, 16.0f}};
    for (const auto& pen : pens) {
        for (const std::int32_t y : {-9000, -400}) {
            GuardedPicture pic;
            const SubPoint pts[] = {{-100, y}, {4000, y}, {6000, 1600}, {11600, 1600}};
            drawPolyline(pic.pixels(), 0x00FFFFFF, pts, 4, pen.width, pen.heightScale, scratch);
            int marked = 0;
            for (int c = 0; c < 240; ++c) marked += pic.at(c, 0) != 0;
            EXPECT_EQ(marked, 0) << pen.width << " x " << pen.heightScale << " at " << y;
            EXPECT_NE(pic.at(600, 100), 0u) << pen.width << " x " << pen.heightScale;  // the visible part
        }
    }
}

TEST(DrawPolyline, TallPensMatchTheReference) {
    // Pens far taller than wide: empty sub-columns within the pen's reach
    // must not widen the blot into a band.
    const struct {
        float width, heightScale;
    } pens[] = {{4.0f, 100.0f}, {10.0f, 16.0f}, {40.0f, 16.0f}, {2.0f, 400.0f}};
    // The tallest picture too, with a blot far below it whose pen reaches
    // in: coordinates clamped too close would show there.
    for (const Size size : {k100, kLarger[1]}) {
        const int f = size.width / kPictureWidth;
        for (const auto& pen : pens) {
            for (const SubPoint at : {SubPoint{5000 * f, 2400 * f}, SubPoint{5000 * f, 30000}}) {
                const std::vector<SubPoint> pts = {at, at};
                std::vector<std::uint32_t> expected(static_cast<std::size_t>(size.pixels()), 0);
                GuardedPicture actual(0, size);
                referencePolyline(expected.data(), 0x00FFFFFF, pts, pen.width, pen.heightScale, size);
                RasterScratch scratch(size.width, size.height);
                drawPolyline(actual.pixels(), 0x00FFFFFF, pts.data(), pts.size(), pen.width, pen.heightScale,
                             scratch);
                const int bad = firstMismatch(expected, actual.pixels());
                EXPECT_EQ(bad, -1) << size.width << ": " << pen.width << " x " << pen.heightScale << " at y "
                                   << at.y << " pixel (" << bad % size.width << ", " << bad / size.width << ")";
            }
        }
    }
}

TEST(DrawWaveform, RowsOfKnownSamples) {
    RasterScratch scratch;
    std::vector<float> samples(kWaveformSamples, 0.5f);
    GuardedPicture pic;
    drawWaveform(pic.pixels(), 0x00FFFFFF, samples.data(), 1.25f, 1.0f, scratch);
    // y = 0.5 x 4768 = 2384 sub-rows; the pen covers 2374..2394, drawn in
    // rows 149 (2368..2384 seen as row 149's span) and 150.
    for (int c : {0, 360, 719}) {
        EXPECT_EQ(pic.at(c, 148), 0u) << c;
        EXPECT_NE(pic.at(c, 149), 0u) << c;
        EXPECT_NE(pic.at(c, 150), 0u) << c;
        EXPECT_EQ(pic.at(c, 151), 0u) << c;
    }
    // Values beyond 0..1 are clamped to the edges, NaN sits on the zero line;
    // each alone, so that one cannot pass for another.
    const struct {
        float value;
        bool top, middle, bottom;
    } wildCases[] = {{-1e30f, true, false, false}, {NAN, false, true, false}, {1e30f, false, false, true}};
    for (const auto& c : wildCases) {
        const std::vector<float> wild(kWaveformSamples, c.value);
        GuardedPicture wildPic;
        drawWaveform(wildPic.pixels(), 0x00FFFFFF, wild.data(), 1.25f, 1.0f, scratch);
        EXPECT_TRUE(wildPic.guardsIntact());
        EXPECT_EQ(wildPic.at(100, 0) != 0u, c.top) << c.value;
        EXPECT_EQ(wildPic.at(100, 150) != 0u, c.middle) << c.value;
        EXPECT_EQ(wildPic.at(100, 299) != 0u, c.bottom) << c.value;
    }

    // At 200 % the zero line lies twice as far down (4768 sub-rows, the pen
    // 2374 .. 2394 doubled to 4748 .. 4788) and spans the whole width.
    const Size twice = kLarger[0];
    RasterScratch large(twice.width, twice.height);
    GuardedPicture big(0, twice);
    drawWaveform(big.pixels(), 0x00FFFFFF, samples.data(), 2.5f, 1.0f, large);
    for (int c : {0, 720, 1439}) {
        EXPECT_EQ(big.at(c, 296), 0u) << c;
        EXPECT_NE(big.at(c, 298), 0u) << c;
        EXPECT_NE(big.at(c, 299), 0u) << c;
        EXPECT_EQ(big.at(c, 301), 0u) << c;
    }
    EXPECT_TRUE(big.guardsIntact());
}
