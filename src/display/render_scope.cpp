// Scope (two traces of 50 ms, kept still by the alignment) and phase
// (8192 frames splatted as points into a 290-pixel square).
#include "display/picture.h"

#include <algorithm>
#include <cmath>

namespace QarnNUT {

namespace {

struct TraceStyle {
    std::uint32_t left, right;
    float width, heightScale;
};
constexpr TraceStyle kLines = {0x0000FF80, 0x00FF0080, 1.25f, 1.0f};
// Thin, tall and dim: traces add up over pictures while the halving fades
// them.
constexpr TraceStyle kPhosphor = {0x00118080, 0x00801180, 0.25f, 16.0f};

constexpr std::uint32_t kAxisColour = 0x00202020;

void fillTrace(float* out, const analyzer::CaptureBuffer& cap, std::uint32_t start, bool right) {
    for (int i = 0; i < kWaveformSamples; ++i) {
        const analyzer::StereoFrame& f = cap.frames[(start + static_cast<std::uint32_t>(i)) & (analyzer::kRingFrames - 1)];
        out[i] = 0.5f - 0.5f * static_cast<float>(right ? f.right : f.left);
    }
}

}  // namespace

void renderScope(PictureState& st, const PictureInput& in) {
    const analyzer::CaptureBuffer& cap = *in.capture;
    const bool lines = in.on(kRoleScopeDraw);
    analyzer::alignScope(*in.tables, cap, st.scope, in.on(kRoleScopeSync));

    std::uint32_t* pixels = st.pixels.data();
    if (lines) {
        std::fill(st.pixels.begin(), st.pixels.end(), 0u);
    } else {
        for (std::uint32_t& p : st.pixels) p = (p >> 1) & 0x007F7F7Fu;
    }
    const TraceStyle& style = lines ? kLines : kPhosphor;
    const float pen = style.width * st.geometry.scale;
    fillTrace(st.trace, cap, analyzer::scopeLeftStart(cap, st.scope), false);
    drawWaveform(pixels, style.left, st.trace, pen, style.heightScale, st.raster);
    fillTrace(st.trace, cap, analyzer::scopeRightStart(cap, st.scope), true);
    drawWaveform(pixels, style.right, st.trace, pen, style.heightScale, st.raster);
}

void renderPhase(PictureState& st, const PictureInput& in) {
    const analyzer::CaptureBuffer& cap = *in.capture;
    const bool zoom = in.on(kRolePhaseZoom);
    const int type = choiceOf(in.param(kRolePhaseType), 3);
    const bool cold = in.param(kRolePalette) < 0.5f;

    const PictureGeometry& g = st.geometry;
    const int width = g.width, height = g.height;
    std::uint32_t* pixels = st.pixels.data();
    std::fill(st.pixels.begin(), st.pixels.end(), 0u);
    // The axes: lines through the square's centre, one line wide.
    const int axis = g.at(150), from = g.at(5), to = g.at(295);
    for (int r = axis; r < axis + g.line; ++r)
        for (int c = from; c < to; ++c) pixels[r * width + c] = kAxisColour;
    for (int r = from; r < to; ++r)
        for (int c = axis; c < axis + g.line; ++c) pixels[r * width + c] = kAxisColour;

    // Automatic zoom fits the loudest frame into the square; it only ever
    // enlarges the fixed zoom of 0.25.
    float s = 0.25f;
    if (zoom) {
        if (type == 1) {
            float m = 1e-10f;
            for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
                const float l = std::fabs(static_cast<float>(cap.frames[i].left));
                const float r = std::fabs(static_cast<float>(cap.frames[i].right));
                if (l > m) m = l;
                if (r > m) m = r;
            }
            s = 0.25f / m;
        } else {
            float q = 1e-10f;
            for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
                const float l = static_cast<float>(cap.frames[i].left);
                const float r = static_cast<float>(cap.frames[i].right);
                const float e = l * l + r * r;
                if (e > q) q = e;
            }
            s = 0.5f / std::sqrt(2.0f * q);
        }
        if (!(s >= 0.25f)) s = 0.25f;
    }
    // Zooming in grows by at most 10 % per picture; zooming out is immediate.
    if (st.phaseLimit < s) s = st.phaseLimit;
    st.phaseZoom = s;
    st.phaseLimit = s * 1.1f;

    const std::uint32_t normal = cold ? 0x002266FFu : 0x00FF6622u;
    const std::uint32_t clipped = cold ? 0x00FFFF00u : 0x0000FFFFu;
    auto splat = [pixels, width, height](int row, int col, std::uint32_t colour, std::uint32_t weight) {
        if (weight == 0 || row < 0 || row >= height || col < 0 || col >= width) return;
        std::uint32_t& p = pixels[row * width + col];
        p = blendOver(p, scaleColour(colour, weight));
    };
    // Above 100 % a point covers a square of the scale's side (in 256ths of
    // a pixel), so the plot keeps its brightness per area.
    const std::int32_t side = static_cast<std::int32_t>(256.0f * g.scale + 0.5f);
    const float square = 290.0f * g.scale, margin = 5.0f * g.scale;
    auto clampSample = [](double v, bool& clip) {
        if (v >= -1.0 && v <= 1.0) return static_cast<float>(v);
        clip = true;
        if (v > 1.0) return 1.0f;
        if (v < -1.0) return -1.0f;
        return 0.0f;  // NaN
    };
    for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
        const analyzer::StereoFrame& f = cap.inTimeOrder(i);
        bool clip = false;
        const float l = clampSample(f.left, clip);
        const float r = clampSample(f.right, clip);
        const std::uint32_t intensity = i >> 5;  // newest brightest
        float X, Y;
        switch (type) {
            case 0: X = (l - r) * s, Y = (l + r) * s; break;
            case 1: X = -2.0f * s * r, Y = 2.0f * s * l; break;
            default: {
                const float s2 = s * s;
                X = 4.0f * s2 * (l * l - r * r);
                Y = 8.0f * s2 * l * r;
                break;
            }
        }
        const float fc = ((0.5f - X) * square + margin) * 256.0f;
        const float fr = ((0.5f - Y) * square + margin) * 256.0f;
        if (!(fc >= 0.0f && fc < static_cast<float>(width) * 256.0f && fr >= 0.0f &&
              fr < static_cast<float>(height) * 256.0f))
            continue;
        const int column = static_cast<int>(fc), row = static_cast<int>(fr);
        const std::uint32_t c = clip ? clipped : normal;
        if (g.percent == 100) {
            const std::uint32_t fx = static_cast<std::uint32_t>(column) & 255u;
            const std::uint32_t fy = static_cast<std::uint32_t>(row) & 255u;
            const int px = column >> 8, py = row >> 8;
            if (px + 1 < width && py + 1 < height) {
                const std::uint32_t w[4] = {((255 - fy) * (255 - fx) * intensity) >> 16,
                                            ((255 - fy) * fx * intensity) >> 16, (fy * (255 - fx) * intensity) >> 16,
                                            (fx * fy * intensity) >> 16};
                addScaledQuad(pixels + py * width + px, width, c, w);
                continue;
            }
            splat(py, px, c, ((255 - fy) * (255 - fx) * intensity) >> 16);
            splat(py, px + 1, c, ((255 - fy) * fx * intensity) >> 16);
            splat(py + 1, px, c, (fy * (255 - fx) * intensity) >> 16);
            splat(py + 1, px + 1, c, (fx * fy * intensity) >> 16);
            continue;
        }
        // Each pixel takes the square's overlap with it (256 x 256 = all).
        // The square is at most 3 pixels wide (300 %), so it touches at most
        // four columns: a row of them is one step where all four lie inside
        // (the colours are light, alpha 0, so the blend is a saturating add).
        const std::int32_t left = column >> 8, right = (column + side - 1) >> 8;
        std::uint32_t wx[4] = {};
        for (std::int32_t x = left; x <= right && x < left + 4; ++x)
            wx[x - left] = static_cast<std::uint32_t>(std::min(column + side, (x + 1) << 8) - std::max(column, x << 8));
        for (std::int32_t y = row >> 8; y <= (row + side - 1) >> 8; ++y) {
            const std::uint32_t wy =
                static_cast<std::uint32_t>(std::min(row + side, (y + 1) << 8) - std::max(row, y << 8));
            const std::uint32_t w[4] = {(wy * wx[0] * intensity) >> 16, (wy * wx[1] * intensity) >> 16,
                                        (wy * wx[2] * intensity) >> 16, (wy * wx[3] * intensity) >> 16};
            if (y < height && left + 3 < width) {
                addScaledFour(pixels + y * width + left, c, w);
                continue;
            }
            for (std::int32_t x = left; x <= right && x < left + 4; ++x) splat(y, x, c, w[x - left]);
        }
    }
}

}  // namespace QarnNUT
