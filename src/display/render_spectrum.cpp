// Spectrum and bargraph pictures: a shared grid and vertical scale
// (y = 1 - 3 x dB, 0 dB at row 1, 10 dB per 30 rows) and shared finishing
// steps (inversion for the light background, then the crosshair).
#include "display/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QarnNUT {

namespace {

constexpr std::uint32_t kGridColour = 0x00404040;
constexpr std::uint32_t kMidAreaColour = 0x80404080;
constexpr std::uint32_t kPeakColour = 0x00FFFFFF;
constexpr std::uint32_t kGreenCurve = 0x0000FF33;
constexpr std::uint32_t kRedCurve = 0x00FF0033;
constexpr std::uint32_t kMarkColour = 0xFFFFFFFF;
constexpr float kEmpty = 600.0f;
// Pixels per bin with the linear scale: 20 kHz at the right edge.
constexpr float kLinearBinX = 0.19379883f;

// Display rows far beyond the picture are all the same; keeps the
// conversion to sub-pixels defined for any level, NaN included (below).
inline std::int32_t toSubPixels(double y) {
    if (!(y < 1.0e6)) y = 1.0e6;
    if (y < -1.0e6) y = -1.0e6;
    return static_cast<std::int32_t>(y * 16.0);
}

// The cleared picture with its grid. Lines one pixel wide at 100 % are
// `line` whole pixels at any scale, from the scaled position of their 100 %
// pixel, so their edges stay crisp. Written row by row from one prepared row
// (a column line is a stride-long walk through every row otherwise, as many
// cache lines again as the clearing).
void drawBackground(std::uint32_t* pixels, const PictureGeometry& g, bool linearColumns) {
    const int width = g.width, height = g.height;
    std::uint32_t plain[kMaxPictureWidth];
    std::fill(plain, plain + width, 0u);
    auto column = [&plain, width, &g](int c) {
        if (c >= 0 && c < width) std::fill(plain + c, plain + std::min(c + g.line, width), kGridColour);
    };
    if (linearColumns) {
        for (int c = 36; c < kPictureWidth; c += 36) column(g.at(c));
    } else {
        for (int m = 0; m < 4; ++m)
            for (int d = 0; d < 9; ++d) column(g.gridX[m][d]);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    int row = 0;
    for (int r = 30; r <= kPictureHeight; r += 30) {
        // The last step only copies the rows below the last grid row.
        const int top = r < kPictureHeight ? std::min(g.at(r), height) : height;
        const int end = r < kPictureHeight ? std::min(top + g.line, height) : height;
        for (; row < top; ++row) std::memcpy(pixels + row * width, plain, rowBytes);
        if (end > row) {
            std::fill(pixels + row * width, pixels + end * width, kGridColour);
            row = end;
        }
    }
}

void finish(std::uint32_t* pixels, const PictureGeometry& g, const PictureInput& in, bool invert) {
    const int width = g.width, height = g.height;
    if (invert)
        for (int i = 0; i < width * height; ++i) pixels[i] = ~pixels[i];
    if (!in.pointerInside) return;
    // A crosshair one line wide, after the inversion: magenta on black, green
    // on white.
    const std::int32_t px = in.pointerX, py = in.pointerY;
    for (std::int32_t y = std::max(py, 0); y < std::min(py + g.line, height); ++y)
        for (int c = 0; c < width; ++c) pixels[y * width + c] ^= 0x00FF00FFu;
    for (std::int32_t x = std::max(px, 0); x < std::min(px + g.line, width); ++x)
        for (int row = 0; row < height; ++row)
            if (row < py || row >= py + g.line) pixels[row * width + x] ^= 0x00FF00FFu;
}

}  // namespace

void renderSpectrum(PictureState& st, const PictureInput& in) {
    const analyzer::DisplayTables& tables = *in.tables;
    const bool logScale = in.on(kRoleFrequencyScale);
    const bool peaksOn = in.on(kRolePeaks);
    const int row = analyzer::weightingRow(in.param(kRoleWeighting));
    const bool invert = in.param(kRoleBackground) < 0.5f;

    analyzer::spectralFrame(tables, *in.capture, st.work, st.levels);
    analyzer::updatePeakHold(st.peakHold, st.levels, peaksOn);

    // One vertex per half pixel of width; each keeps the loudest (smallest
    // y) of its bins so narrow peaks stay visible.
    st.leftCurve.clear();
    st.rightCurve.clear();
    st.peakCurve.clear();
    st.outline.clear();
    const PictureGeometry& g = st.geometry;
    const float width = static_cast<float>(g.width);
    const float linearBinX = kLinearBinX * g.scale;
    const double scale = g.scale;  // display units to rows
    const float* weight = tables.weighting[row];
    float lastX = logScale ? tables.logX[1] * width - 1.0f : 0.0f;
    double gL = kEmpty, gR = kEmpty, gM = kEmpty, gP = kEmpty;
    bool haveMid = false;
    SubPoint mid{0, 0};
    for (int k = 1; k <= analyzer::kBins - 2; ++k) {
        const float x = logScale ? tables.logX[k] * width : static_cast<float>(k) * linearBinX;
        gL = std::min(gL, 1.0 - 3.0 * st.levels.left[k]);
        gR = std::min(gR, 1.0 - 3.0 * st.levels.right[k]);
        gM = std::min(gM, 1.0 - 3.0 * static_cast<double>(st.levels.mid[k]));
        gP = std::min(gP, static_cast<double>(st.peakHold[k]));
        if (!(x - lastX >= 0.5f)) continue;
        const std::int32_t X = static_cast<std::int32_t>(x * 16.0f);
        const double w = weight[k];
        st.leftCurve.push_back({X, toSubPixels((gL - w) * scale)});
        st.rightCurve.push_back({X, toSubPixels((gR - w) * scale)});
        if (peaksOn) st.peakCurve.push_back({X, toSubPixels((gP - w) * scale)});
        const SubPoint m{X, toSubPixels((gM - w) * scale)};
        if (haveMid) st.outline.push_back({mid.y, mid.x, m.y, m.x});
        mid = m;
        haveMid = true;
        gL = gR = gM = gP = kEmpty;
        lastX = x;
    }
    // Close below the bottom edge so every column under the curve fills.
    if (haveMid) {
        const std::int32_t below = (g.height + 2) * kSubUnits, right = (g.width + 2) * kSubUnits;
        st.outline.push_back({mid.y, mid.x, below, right});
        st.outline.push_back({below, right, below, -32});
    }

    std::uint32_t* pixels = st.pixels.data();
    drawBackground(pixels, g, !logScale);
    fillArea(st.outline, pixels, kMidAreaColour, st.raster);
    if (peaksOn && !st.peakCurve.empty())
        drawPolyline(pixels, kPeakColour, st.peakCurve.data(), st.peakCurve.size(), 0.5f * g.scale, 1.0f, st.raster);
    drawPolyline(pixels, invert ? kRedCurve : kGreenCurve, st.leftCurve.data(), st.leftCurve.size(), 1.5f * g.scale,
                 1.0f, st.raster);
    drawPolyline(pixels, invert ? kGreenCurve : kRedCurve, st.rightCurve.data(), st.rightCurve.size(),
                 1.5f * g.scale, 1.0f, st.raster);
    finish(pixels, g, in, invert);
}

void renderBargraph(PictureState& st, const PictureInput& in) {
    const analyzer::DisplayTables& tables = *in.tables;
    const bool invert = in.param(kRoleBackground) < 0.5f;
    const bool cold = in.param(kRolePalette) < 0.5f;

    analyzer::bandEnergies(tables, *in.capture, st.work, st.energies);
    analyzer::barLevels(st.energies, st.barLevels);
    analyzer::updateBars(st.bars, st.barLevels, st.barTop);

    const PictureGeometry& g = st.geometry;
    const int width = g.width, height = g.height;
    std::uint32_t* pixels = st.pixels.data();
    drawBackground(pixels, g, false);

    // Each bar starts dark at its top and brightens downward over the rows
    // of the 300-row view; the ramp is steeper on the light background so
    // that it keeps its character there.
    std::uint32_t ramp[kMaxPictureHeight];
    const int step = invert ? 4 : 3;
    for (int i = 0; i < height; ++i) {
        const int v = -384 + step * i * 100 / g.percent;
        const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        const std::uint32_t b = static_cast<std::uint32_t>(std::clamp(v + 192, 0, 255));
        const std::uint32_t c = static_cast<std::uint32_t>(std::clamp(v + 384, 0, 255));
        ramp[i] = cold != invert ? (a << 16 | b << 8 | c) : (c << 16 | b << 8 | a);
    }
    for (int j = 0; j < analyzer::kBars; ++j) {
        const int top = std::max(0, st.barTop[j]);
        const std::uint32_t mark = st.bars.barFall[j];
        const int markEnd = static_cast<int>(std::min<std::uint32_t>(mark + static_cast<std::uint32_t>(g.line),
                                                                      static_cast<std::uint32_t>(height)));
        for (int col = g.at(6 * j); col < g.at(6 * j + 6); ++col) {
            for (int r = top; r < height; ++r) {
                std::uint32_t& p = pixels[r * width + col];
                p = blendOver(p, ramp[r - top]);
            }
            for (int r = static_cast<int>(std::min<std::uint32_t>(mark, static_cast<std::uint32_t>(height)));
                 r < markEnd; ++r)
                pixels[r * width + col] = kMarkColour;
        }
    }
    finish(pixels, g, in, invert);
}

}  // namespace QarnNUT
